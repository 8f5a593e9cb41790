/*
 * Compares reads of chunked, compressed datasets made in three ways: by readDeflatedChunks on one
 * or more threads, by the library's own read, and by h5py, whose dump is the independent
 * reference. A Python script writes the file and the dumps before each test; the comparing tests
 * then cut the wanted selection out of a dump and compare bytes. The cases also fix which datasets
 * and selections the chunk reader takes and which it declines. For reads through the dataset
 * object, the log tells which route was chosen.
 */
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bindings/h5_bindings.h"
#include "conversion/chunk_read.h"
#include "conversion/h5_read.h"

using namespace h5;
using h5::log::Level;
using h5test::LogCapture;

namespace {

// Written by h5py at test time; beside each dataset, h5py's own read of it in native order.
const char* const kWriter = R"PY(
import sys, h5py, numpy as np
out = sys.argv[1]
rng = np.random.default_rng(7)
a = (rng.standard_normal((23, 17)) * 1000).astype('f4')
with h5py.File(out + '/chunks.h5', 'w') as f:
    d = f.create_dataset('shuffled', shape=a.shape, dtype='f4', chunks=(5, 4), compression='gzip',
                         shuffle=True, fillvalue=-7.5)
    d[0:10] = a[0:10]
    d[15:] = a[15:]  # the chunks of rows 10 to 14 are never written
    f.create_dataset('deflated', data=rng.standard_normal((7, 9, 11)), chunks=(3, 4, 5), compression='gzip')
    f.create_dataset('integers', data=rng.integers(-2**31, 2**31 - 1, size=(13, 6), dtype='i4'),
                     chunks=(4, 6), compression='gzip', compression_opts=9, shuffle=True)
    f.create_dataset('bigendian', data=a, dtype='>f4', chunks=(5, 4), compression='gzip')
    f.create_dataset('fletcher', data=a, chunks=(5, 4), compression='gzip', fletcher32=True)
    f.create_dataset('contiguous', data=a)
    f.create_dataset('unwritten', shape=(9, 8), dtype='f4', chunks=(4, 4), compression='gzip', fillvalue=2.5)
    e = rng.standard_normal((600, 500)).astype('f4')
    g = f.create_dataset('large', shape=e.shape, dtype='f4', chunks=(64, 64), compression='gzip',
                         shuffle=True, fillvalue=3.25)
    g[:128] = e[:128]
    g[192:] = e[192:]
with h5py.File(out + '/chunks.h5', 'r') as f:
    for name in f:
        v = f[name][...]
        with open(out + '/' + name + '.bin', 'wb') as o:
            o.write(v.astype(v.dtype.newbyteorder('=')).tobytes())
)PY";

class ChunkReads : public testing::Test {
protected:
    // Runs anew for each test, so each has a file of its own. VARDELO_PYTHON must have h5py and
    // numpy; the script's fixed seed keeps the values the same from run to run.
    void SetUp() override {
        const std::string script = dir.file("write.py");
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk when Python starts.
        std::ofstream(script) << kWriter;
        const std::string command = std::string(VARDELO_PYTHON) + " '" + script + "' '" + dir.path() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        file = H5File::open(dir.file("chunks.h5"));
    }
    void TearDown() override {
        // file is null when the script failed, because the ASSERT in SetUp leaves before the open.
        if (file) file->close();
    }

    // h5py's values of the selection, cut from its read of the whole dataset.
    std::vector<unsigned char> h5pyValues(const std::string& name, const std::vector<std::int64_t>& dims,
                                          const std::vector<Index>& indices, std::size_t es) const {
        std::ifstream in(dir.file(name + ".bin"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string whole = s.str();
        // A wrong element size shows up here as a wrong byte count. It is an EXPECT since ASSERT
        // needs a function that returns void.
        EXPECT_EQ(whole.size(), static_cast<std::size_t>(getNElem(dims)) * es) << name;
        const SelectionBounds b = selectionBounds(SpaceInfo(dims), indices);
        std::vector<unsigned char> out;
        std::vector<std::int64_t> at(dims.size(), 0);
        const std::int64_t n = getNElem(b.count);
        // Turns the running number k into a position, last dimension fastest, then into an offset
        // in the whole dump. For 'shuffled' with Slice(3, 20) and Slice(2, 15) the counts are 17
        // and 13: k = 14 gives column 2 + 1 = 3, leaves rest = 1, and so row 3 + 1 = 4. That is
        // flat element 4 * 17 + 3 = 71, at byte 284 for 4-byte floats.
        for (std::int64_t k = 0; k < n; ++k) {
            std::int64_t rest = k, flat = 0;
            for (std::size_t a = dims.size(); a-- > 0;) {
                at[a] = b.start[a] + (rest % b.count[a]) * b.step[a];
                rest /= b.count[a];
            }
            for (std::size_t a = 0; a < dims.size(); ++a) flat = flat * dims[a] + at[a];
            const auto* p = reinterpret_cast<const unsigned char*>(whole.data()) + flat * static_cast<std::int64_t>(es);
            out.insert(out.end(), p, p + es);
        }
        return out;
    }

    // Declared before file so that the file object is destroyed first and the directory after it.
    h5test::TempDir dir;
    std::shared_ptr<H5File> file;
};

// The library's own read of a selection into native memory.
std::vector<unsigned char> libraryValues(Id datasetId, Id memoryType, const SpaceInfo& space,
                                         const std::vector<Index>& indices, std::size_t es) {
    Selection selection = hypersliceData(space, indices);
    // es must be the element size of memoryType as well as of the file type, or the read would not
    // fit the buffer. The datasets here meet that: even the big-endian floats are 4 bytes on both
    // sides.
    std::vector<unsigned char> out(static_cast<std::size_t>(getNElem(selection.memoryShape)) * es);
    HDF5Bindings::instance().H5D.read(datasetId, memoryType, selection.memorySpace, selection.fileSpace, out.data());
    return out;
}

}  // namespace

TEST_F(ChunkReads, ParallelReadEqualsTheLibraryAndH5py) {
    struct Case {
        const char* dataset;
        std::vector<Index> indices;
        bool served;  // false: not a plain deflate pipeline (or not a plain selection), left to the library
    };
    const std::vector<Case> cases = {
        {"shuffled", {}, true},
        {"shuffled", {Slice(3, 20), Slice(2, 15)}, true},
        {"shuffled", {12}, true},                      // a row inside the chunks never written
        {"shuffled", {Slice(9, 16), 16}, true},        // across them, in the partial edge column
        {"shuffled", {Slice(20, 23)}, true},           // the partial edge row only
        {"shuffled", {Slice(0, 23, 2)}, false},        // strided
        {"deflated", {}, true},
        {"deflated", {Slice(1, 6), 4, Slice(3, 11)}, true},
        {"integers", {}, true},
        {"integers", {Slice(5, 13), Slice(1, 4)}, true},
        {"bigendian", {}, false},                      // the values are converted on the way
        {"fletcher", {}, false},
        {"contiguous", {}, false},
        {"unwritten", {}, false},                      // no chunk stored: the library fills it
    };
    auto& b = HDF5Bindings::instance();
    // The cases marked as served need the library's raw chunk call, so there is no point in going
    // on without it.
    ASSERT_TRUE(b.H5D.hasRawChunkReads());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataset + std::string(" case ") + std::to_string(&c - cases.data()));
        auto dataset = file->openDataset(std::string("/") + c.dataset);
        TypeInfo type = getTypeInfo(b.H5D.getType(dataset->datasetId()));
        SpaceInfo space = getSpaceInfo(b.H5D.getSpace(dataset->datasetId()));
        const auto es = static_cast<std::size_t>(type.size);
        const auto expected = h5pyValues(c.dataset, space.dims, c.indices, es);
        // The two references must agree with each other before the chunk reader is held against
        // them.
        EXPECT_EQ(libraryValues(dataset->datasetId(), type.nativeType, space, c.indices, es), expected);
        for (int threads : {1, 3}) {
            // Filled with 0xAB rather than zero, so that an element the threads leave out stands
            // out in the comparison.
            std::vector<unsigned char> got(expected.size(), 0xAB);
            const bool served = readDeflatedChunks(dataset->datasetId(), type.typeId, type.nativeType, space,
                                                   c.indices, got.data(), ChunkReadOptions{threads, 0});
            EXPECT_EQ(served, c.served) << threads << " threads";
            // A false answer means that the caller has to read in another way, so the buffer is
            // not looked at.
            if (served) {
                EXPECT_EQ(got, expected) << threads << " threads";
            }
        }
        // And through the reader, whichever way it goes.
        const ArrayBuffer read = dataset->getSlices(c.indices);
        ASSERT_EQ(static_cast<std::size_t>(read.size()) * es, expected.size());
        EXPECT_EQ(std::memcmp(read.data(), expected.data(), expected.size()), 0);
    }
}

TEST_F(ChunkReads, ChunksNeverWrittenReadAsTheFillValue) {
    auto& b = HDF5Bindings::instance();
    auto dataset = file->openDataset("/shuffled");
    // The fixture is what it claims: the chunks of rows 10 to 14 are not stored.
    EXPECT_EQ(b.H5D.chunkStorageSize(dataset->datasetId(), {10, 0}), 0u);
    // Chunks are 5 by 4, so {15, 16} starts one in the last chunk column, which holds just column
    // 16 of the 17.
    EXPECT_GT(b.H5D.chunkStorageSize(dataset->datasetId(), {15, 16}), 0u);
    TypeInfo type = getTypeInfo(b.H5D.getType(dataset->datasetId()));
    SpaceInfo space = getSpaceInfo(b.H5D.getSpace(dataset->datasetId()));
    // Starts at 0, so a chunk that was skipped instead of filled reads as 0 and not as -7.5.
    std::vector<float> got(static_cast<std::size_t>(getNElem(space.dims)), 0.0f);
    ASSERT_TRUE(readDeflatedChunks(dataset->datasetId(), type.typeId, type.nativeType, space, {}, got.data(),
                                   ChunkReadOptions{2, 0}));
    for (std::size_t row = 0; row < 23; ++row)
        for (std::size_t col = 0; col < 17; ++col)
            if (row >= 10 && row < 15) EXPECT_EQ(got[row * 17 + col], -7.5f) << row << ", " << col;
            else EXPECT_NE(got[row * 17 + col], -7.5f) << row << ", " << col;
}

TEST_F(ChunkReads, LargeReadsGoThroughTheChunksAndEqualH5py) {
    LogCapture log(Level::fine);
    auto dataset = file->openDataset("/large");
    const ArrayBuffer read = dataset->getSlices({});
    // Chunks of 64 by 64 over 600 by 500 make 10 rows of 8. Rows 128 to 191, one row of 8 chunks,
    // were never written, which leaves 72 stored. hardware_concurrency() may return 0, hence the
    // floor of 1.
    EXPECT_TRUE(log.has(Level::fine, "Read 72 stored chunks of dataset " + std::to_string(dataset->datasetId()) +
                                         " on " + std::to_string(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))) +
                                         " threads, 8 through the library"));
    const auto expected = h5pyValues("large", {600, 500}, {}, 4);
    ASSERT_EQ(static_cast<std::size_t>(read.size()) * 4, expected.size());
    EXPECT_EQ(std::memcmp(read.data(), expected.data(), expected.size()), 0);
    EXPECT_EQ(read.values<float>()[150 * 500 + 7], 3.25f);  // a chunk never written
    // A small read of the same dataset stays with the library.
    log.clear();
    const ArrayBuffer small = dataset->getSlices({Slice(0, 10), Slice(0, 10)});
    EXPECT_EQ(log.count("Read "), 0u);
    // 100 floats make the 400 bytes. The temporary vector lives until the end of the full
    // expression, so its data pointer holds through the memcmp.
    EXPECT_EQ(std::memcmp(small.data(), h5pyValues("large", {600, 500}, {Slice(0, 10), Slice(0, 10)}, 4).data(), 400),
              0);
}
