#pragma once

#include "bindings/h5_api.h"
#include "h5_errors.h"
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
// when the dataset is not of that kind or a stored chunk is not as expected (the caller then
// reads the selection through the library). A chunk whose compressed stream ends before the
// chunk is whole fails with DamagedChunkError: the library would leave the rest of it
// uninitialised and hand that out as values.
bool readDeflatedChunks(Id datasetId, Id fileType, Id memoryType, const SpaceInfo& space,
                        const std::vector<Index>& indices, void* storage, const ChunkReadOptions& options);

// For a read that the library does (readDeflatedChunks answered false): inflates each stored
// chunk of the selection of a deflate-compressed dataset once to see that it is whole; fails
// with DamagedChunkError when one is not. Does nothing for other datasets.
void checkDeflatedChunks(Id datasetId, const SpaceInfo& space, const std::vector<Index>& indices);

// "a compressed chunk is damaged"
class DamagedChunkError : public Error {
public:
    DamagedChunkError() : Error("a compressed chunk is damaged") {}
};

}  // namespace h5
