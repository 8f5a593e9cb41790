#pragma once

#include "bindings/h5_api.h"
#include "h5_slice.h"
#include "h5_types.h"

#include <cstdint>
#include <vector>

namespace h5 {

struct ChunkReadOptions {
    int threads = 0;                    // 0: one per core, at most 8
    std::int64_t minBytes = 1 << 20;    // smaller selections are left to the library
};

// Reads a selection (steps of 1) of a chunked dataset whose pipeline is deflate, with or
// without shuffle before it, by fetching the stored chunks and undoing the filters on several
// threads; the library inflates one chunk after another. The bytes are those the library's
// read gives: the memory type must equal the file type, and chunks never written are read
// through the library (fill value and all). Answers false, with nothing written that counts,
// when the dataset is not of that kind or a chunk does not inflate as expected: the caller
// then reads the selection through the library.
bool readDeflatedChunks(Id datasetId, Id fileType, Id memoryType, const SpaceInfo& space,
                        const std::vector<Index>& indices, void* storage, const ChunkReadOptions& options);

}  // namespace h5
