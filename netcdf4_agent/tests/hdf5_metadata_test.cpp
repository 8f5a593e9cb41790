// The metadata summary over files written at test time by h5py.
#include "netcdf4_agent/engine/hdf5_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "python_support.h"

namespace fs = std::filesystem;
using namespace netcdf4_agent;

namespace {

// The script writes meta.h5, zlib.nc and textsnap.h5 into the directory given as its first
// argument. The tests below rely on its exact names, shapes, data types and filter settings, so a
// change here has to be matched in their expected values.
const char* kScript = R"PY(
import sys, h5py, numpy as np
path = sys.argv[1]
with h5py.File(path + "/meta.h5", "w") as f:
    f.attrs["snapshot"] = '{"a": 1, "b": {"c": "x"}}'
    f.attrs["Conventions"] = "CF-1.8"
    f.attrs["config"] = '{"x": NaN, "y": Infinity, "z": -Infinity}'
    f.attrs["broken"] = '{"x": oops}'
    f.attrs["count"] = np.int32(7)
    f.attrs["__shape"] = np.array([2, 3])
    x = f.create_dataset("x", data=np.arange(4.0))
    x.make_scale("x")
    x.attrs["units"] = "s"
    d = f.create_dataset("plain", data=np.zeros((4,), dtype=np.int32))
    d.dims[0].attach_scale(x)
    d.attrs["_FillValue"] = np.int32(-1)
    d.attrs["note"] = "hello"
    f.create_dataset("shuffled", data=np.zeros((100,)), chunks=(10,), shuffle=True)
    f.create_dataset("zipped", data=np.zeros((100, 10)), chunks=(10, 10), compression="gzip", compression_opts=4)
    g = f.create_group("sub")
    g.attrs["who"] = "me"
    g.create_dataset("inner", data=np.ones(3))
    f.create_dataset("gz_shuffled", data=np.arange(1000.0), chunks=(100,), compression="gzip",
                     compression_opts=5, shuffle=True)
    f.create_dataset("gz_fletcher", data=np.arange(1000.0), chunks=(100,), compression="gzip", fletcher32=True)
    f.attrs["quoted"] = '{"s": "a: NaN, b: Infinity]", "n": NaN, "l": [1, {"m": -Infinity}]}'
    f.attrs["deep"] = "[" * 300 + "]" * 300
    f.attrs["nested_ok"] = "[" * 200 + "1" + "]" * 200
    f.attrs["nothing"] = h5py.Empty("f8")
import netCDF4
with netCDF4.Dataset(path + "/zlib.nc", "w") as nc:
    nc.createDimension("t", 500)
    v = nc.createVariable("v", "f8", ("t",), zlib=True, complevel=3)
    v[:] = np.arange(500.0)
with h5py.File(path + "/textsnap.h5", "w") as f:
    f.attrs["snapshot"] = "plain text"
    f.attrs["Snapshot"] = '{"k": 2}'
)PY";

// The files are written once for the whole suite and shared by its tests, which only hand their
// paths to getHDF5MetaData. No test may change them, or the result would depend on the order in
// which tests run.
class HDF5MetaDataTest : public ::testing::Test {
protected:
    // The process id in the directory name keeps test processes that run at the same time from
    // overwriting or deleting each other's files. A nonzero result from the script is reported
    // here, before a test looks for its files.
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("vardelo-meta-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ASSERT_EQ(netcdf4_agent::testing::runScriptIn(dir, kScript, {dir.string()}), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    // Static because the suite's set-up and tear-down run without a fixture object; empty until
    // SetUpTestSuite has assigned it.
    static inline fs::path dir;
};

// A snapshot that holds JSON is decoded into its own field and taken out of the attributes, so it
// appears in one place only.
TEST_F(HDF5MetaDataTest, SnapshotIsTakenOutOfTheAttributes) {
    const auto meta = getHDF5MetaData((dir / "meta.h5").string());
    EXPECT_EQ(meta.snapshot, MetaMap::parse(R"({"a": 1, "b": {"c": "x"}})"));
    EXPECT_FALSE(meta.attributes.contains("snapshot"));
}

// The lower-case attribute is not JSON, so it must stay an ordinary attribute and must not stop
// the search: the capitalised one decodes and becomes the snapshot.
TEST_F(HDF5MetaDataTest, PlainTextSnapshotStaysAndTheOtherSpellingIsUsed) {
    const auto meta = getHDF5MetaData((dir / "textsnap.h5").string());
    EXPECT_EQ(meta.attributes["snapshot"], "plain text");
    EXPECT_EQ(meta.snapshot, MetaMap::parse(R"({"k": 2})"));
    EXPECT_FALSE(meta.attributes.contains("Snapshot"));
}

TEST_F(HDF5MetaDataTest, AttributesAreSortedIntoSections) {
    const auto meta = getHDF5MetaData((dir / "meta.h5").string());
    // root: netCDF-4 and internal sections in h5Info, general ones in attributes
    EXPECT_EQ(meta.h5Info["NetCDF4 Attributes"]["Conventions"], "CF-1.8");
    EXPECT_TRUE(meta.h5Info["Internal Attributes"].contains("__shape"));
    EXPECT_FALSE(meta.attributes.contains("Conventions"));
    EXPECT_FALSE(meta.attributes.contains("__shape"));
    EXPECT_EQ(meta.attributes["count"], 7);
    // The word oops is neither JSON nor one of the non-finite words, so decoding fails and the
    // attribute keeps its raw text unchanged.
    EXPECT_EQ(meta.attributes["broken"], "{\"x\": oops}");
    const auto& config = meta.attributes["config"];
    ASSERT_TRUE(config.is_object()) << meta.attributes.dump();
    // NaN becomes the text "NULL", not a JSON null, while the two infinities below stay numbers
    // with their sign.
    EXPECT_EQ(config["x"], "NULL");
    EXPECT_TRUE(std::isinf(config["y"].get<double>()) && config["y"].get<double>() > 0);
    EXPECT_TRUE(std::isinf(config["z"].get<double>()) && config["z"].get<double>() < 0);
    // member group and dataset attributes are nested under the root's attributes
    EXPECT_EQ(meta.attributes["/sub/"]["who"], "me");
    EXPECT_EQ(meta.attributes["plain"]["note"], "hello");
    // The fill value is filed under the dataset's NetCDF4 Attributes in h5Info instead, which
    // DatasetInformation checks.
    EXPECT_FALSE(meta.attributes["plain"].contains("_FillValue"));
    EXPECT_FALSE(meta.attributes.contains("x"));  // only CLASS, NAME, REFERENCE_LIST and units
    // the sub group's own datasets are not in the root's information
    EXPECT_FALSE(meta.h5Info.contains("inner"));
    EXPECT_FALSE(meta.h5Info.contains("sub"));
}

TEST_F(HDF5MetaDataTest, DatasetInformation) {
    const auto meta = getHDF5MetaData((dir / "meta.h5").string());
    const auto& plain = meta.h5Info["plain"];
    std::vector<std::string> keys;
    for (auto it = plain.begin(); it != plain.end(); ++it) keys.push_back(it.key());
    // The order counts as well as the set: these keys are not alphabetical, so the map has to keep
    // them in the order they were inserted. The exact list also shows that a dataset without
    // chunks or filters gets no entry for either.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "shape", "dataType", "layout", "Compression", "storageSize",
                                              "HDF5 Dimension Scales", "NetCDF4 Attributes"}));
    EXPECT_EQ(plain["shape"], MetaMap::parse("[4]"));
    EXPECT_EQ(plain["Compression"], "No Compression");
    EXPECT_FALSE(plain.contains("Filter"));
    // Four int32 values of 4 bytes each make 16 bytes, below the 1024 at which the size would
    // change to KB.
    EXPECT_EQ(plain["storageSize"], "16 B");
    // Axes are keyed by their number as text, each with a list of the scales attached to it.
    EXPECT_EQ(plain["HDF5 Dimension Scales"]["Dimension List"]["0"], MetaMap::parse(R"(["x"])"));
    EXPECT_EQ(plain["NetCDF4 Attributes"]["_FillValue"], -1);

    const auto& x = meta.h5Info["x"];
    // The same link seen from the scale: x lists the dataset that uses it.
    EXPECT_EQ(x["HDF5 Dimension Scales"]["Reference List"]["0"], MetaMap::parse(R"(["plain"])"));
    EXPECT_FALSE(x.contains("Internal Attributes"));
    EXPECT_EQ(x["NetCDF4 Attributes"]["units"], "s");

    const auto& shuffled = meta.h5Info["shuffled"];
    EXPECT_EQ(shuffled["layout"], "Chunked");
    EXPECT_EQ(shuffled["chunks"], MetaMap::parse("[10]"));
    // Shuffle only rearranges bytes and shrinks nothing by itself, so it counts as a filter and
    // not as compression.
    EXPECT_EQ(shuffled["Compression"], "No Compression");
    EXPECT_EQ(shuffled["Filter"], "Shuffle");

    const auto& zipped = meta.h5Info["zipped"];
    EXPECT_EQ(zipped["Compression"], "GZIP");
    EXPECT_EQ(zipped["Compression level"], "4");
    EXPECT_TRUE(zipped.contains("Compression ratio"));
    EXPECT_FALSE(zipped.contains("Filter"));
    EXPECT_EQ(zipped["dataType"], "Float64");
}

TEST_F(HDF5MetaDataTest, CompressionIsFoundBehindShuffle) {
    // An empty level means that neither level nor ratio is expected, and an empty filter that the
    // Filter key must be absent.
    struct Case {
        std::string file, dataset, compression, level, filter;
    };
    // The script gives gz_fletcher no level, so its 4 is h5py's default for gzip. With shuffle on,
    // gzip is not the first filter in the pipeline, so looking at the first one alone would miss
    // it.
    const std::vector<Case> cases = {
        {"meta.h5", "gz_shuffled", "GZIP", "5", "Shuffle"},
        {"meta.h5", "gz_fletcher", "GZIP", "4", "Fletcher32"},
        {"meta.h5", "zipped", "GZIP", "4", ""},
        {"meta.h5", "shuffled", "No Compression", "", "Shuffle"},
        {"zlib.nc", "v", "GZIP", "3", "Shuffle"},  // netCDF4's zlib=True turns shuffle on too
    };
    for (const auto& c : cases) {
        const auto meta = getHDF5MetaData((dir / c.file).string());
        const auto& info = meta.h5Info[c.dataset];
        EXPECT_EQ(info["Compression"], c.compression) << c.dataset << info.dump();
        if (c.level.empty()) {
            EXPECT_FALSE(info.contains("Compression level")) << c.dataset;
        } else {
            EXPECT_EQ(info["Compression level"], c.level) << c.dataset;
            // The ratio is stored as text. The bounds fit stored size over raw size; the inverse
            // would exceed 1 for data that shrinks.
            const double ratio = std::stod(info["Compression ratio"].get<std::string>());
            EXPECT_GT(ratio, 0.0) << c.dataset;
            EXPECT_LT(ratio, 1.0) << c.dataset;
        }
        if (c.filter.empty()) {
            EXPECT_FALSE(info.contains("Filter")) << c.dataset;
        } else {
            EXPECT_EQ(info["Filter"], c.filter) << c.dataset;
        }
        std::vector<std::string> keys;
        for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
        // An absent key yields keys.size(), behind all present ones, so a missing Compression or
        // Filter also fails the order checks below.
        const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
        if (!c.filter.empty()) {
            EXPECT_LT(at("Compression"), at("Filter")) << c.dataset;
            EXPECT_LT(at("Filter"), at("storageSize")) << c.dataset;
        }
    }
}

TEST_F(HDF5MetaDataTest, NonFiniteWordsAreMappedOnlyOutsideTexts) {
    const auto meta = getHDF5MetaData((dir / "meta.h5").string());
    const auto& quoted = meta.attributes["quoted"];
    ASSERT_TRUE(quoted.is_object()) << quoted.dump();
    // Inside this text, NaN follows a colon and Infinity precedes a bracket, just as real values
    // would. A plain search and replace would alter it, so the mapping has to know where quoted
    // texts begin and end.
    EXPECT_EQ(quoted["s"], "a: NaN, b: Infinity]");
    EXPECT_EQ(quoted["n"], "NULL");
    // The mapping also has to reach values nested in an object within a list.
    const double m = quoted["l"][1]["m"].get<double>();
    EXPECT_TRUE(std::isinf(m) && m < 0);
    // Nesting deeper than the decoder takes stays text; shallower nesting decodes.
    EXPECT_EQ(meta.attributes["deep"], std::string(300, '[') + std::string(300, ']'));
    // 200 levels decode and 300 do not, so the limit lies between them; its exact value is not
    // pinned here.
    EXPECT_TRUE(meta.attributes["nested_ok"].is_array());
    // An empty attribute is null.
    EXPECT_TRUE(meta.attributes["nothing"].is_null());
}

// Only the failure is fixed, not the exception's type: a missing file must not come back as an
// empty summary.
TEST_F(HDF5MetaDataTest, MissingFileFails) {
    EXPECT_ANY_THROW(getHDF5MetaData((dir / "nope.h5").string()));
}

// The cases sit on the unit boundaries: 1023 stays in whole bytes, 1024 becomes 1.00 KB, and 1536
// / 1024 gives 1.50. The last, 5 * 1024^3, does not fit in 32 bits.
TEST(HumanReadableSize, Table) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.00 KB"}, {1536, "1.50 KB"},
        {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(convertToHumanReadableSize(n), text) << n;
}

}  // namespace
