// The metadata summary over files written at test time by h5py.
#include "netcdf4_agent/engine/hdf5_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace netcdf4_agent;

namespace {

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
with h5py.File(path + "/textsnap.h5", "w") as f:
    f.attrs["snapshot"] = "plain text"
    f.attrs["Snapshot"] = '{"k": 2}'
)PY";

class HDF5MetaDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("vardelo-meta-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "make.py") << kScript;
        const std::string cmd = std::string(VARDELO_PYTHON) + " '" + (dir / "make.py").string() + "' '" + dir.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static inline fs::path dir;
};

TEST_F(HDF5MetaDataTest, SnapshotIsTakenOutOfTheAttributes) {
    const auto meta = getHDF5MetaData((dir / "meta.h5").string());
    EXPECT_EQ(meta.snapshot, MetaMap::parse(R"({"a": 1, "b": {"c": "x"}})"));
    EXPECT_FALSE(meta.attributes.contains("snapshot"));
}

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
    EXPECT_EQ(meta.attributes["broken"], "{\"x\": oops}");
    const auto& config = meta.attributes["config"];
    ASSERT_TRUE(config.is_object()) << meta.attributes.dump();
    EXPECT_EQ(config["x"], "NULL");
    EXPECT_TRUE(std::isinf(config["y"].get<double>()) && config["y"].get<double>() > 0);
    EXPECT_TRUE(std::isinf(config["z"].get<double>()) && config["z"].get<double>() < 0);
    // member group and dataset attributes are nested under the root's attributes
    EXPECT_EQ(meta.attributes["/sub/"]["who"], "me");
    EXPECT_EQ(meta.attributes["plain"]["note"], "hello");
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
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "shape", "dataType", "layout", "Compression", "storageSize",
                                              "HDF5 Dimension Scales", "NetCDF4 Attributes"}));
    EXPECT_EQ(plain["shape"], MetaMap::parse("[4]"));
    EXPECT_EQ(plain["Compression"], "No Compression");
    EXPECT_FALSE(plain.contains("Filter"));
    EXPECT_EQ(plain["storageSize"], "16 B");
    EXPECT_EQ(plain["HDF5 Dimension Scales"]["Dimension List"]["0"], MetaMap::parse(R"(["x"])"));
    EXPECT_EQ(plain["NetCDF4 Attributes"]["_FillValue"], -1);

    const auto& x = meta.h5Info["x"];
    EXPECT_EQ(x["HDF5 Dimension Scales"]["Reference List"]["0"], MetaMap::parse(R"(["plain"])"));
    EXPECT_FALSE(x.contains("Internal Attributes"));
    EXPECT_EQ(x["NetCDF4 Attributes"]["units"], "s");

    const auto& shuffled = meta.h5Info["shuffled"];
    EXPECT_EQ(shuffled["layout"], "Chunked");
    EXPECT_EQ(shuffled["chunks"], MetaMap::parse("[10]"));
    EXPECT_EQ(shuffled["Compression"], "No Compression");
    EXPECT_EQ(shuffled["Filter"], "Shuffle");

    const auto& zipped = meta.h5Info["zipped"];
    EXPECT_EQ(zipped["Compression"], "GZIP");
    EXPECT_EQ(zipped["Compression level"], "4");
    EXPECT_TRUE(zipped.contains("Compression ratio"));
    EXPECT_FALSE(zipped.contains("Filter"));
    EXPECT_EQ(zipped["dataType"], "Float64");
}

TEST_F(HDF5MetaDataTest, MissingFileFails) {
    EXPECT_ANY_THROW(getHDF5MetaData((dir / "nope.h5").string()));
}

TEST(HumanReadableSize, Table) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.00 KB"}, {1536, "1.50 KB"},
        {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(convertToHumanReadableSize(n), text) << n;
}

}  // namespace
