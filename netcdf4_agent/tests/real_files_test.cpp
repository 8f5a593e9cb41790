// Files as netCDF tools, netCDF4-python and h5py write them, read as those tools read them:
// wide groups, packed values and valid ranges, ncecat's record dimension, empty and damaged
// variables, files cut short, a file written anew at its path, coordinates longer than data.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "h5_reader.h"
#include "netcdf4_agent/client/recommended_plots.h"
#include "netcdf4_agent/engine/cache_manager.h"
#include "netcdf4_agent/engine/hdf5_metadata.h"
#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/engine/communicator.h"
#include "netcdf4_agent/engine/plot_worker.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "netcdf4_agent/utility/units.h"
#include "engine_test_support.h"
#include "python_support.h"

namespace netcdf4_agent {
namespace {

namespace fs = std::filesystem;

std::string script() { return std::string(VARDELO_SOURCE_DIR) + "/netcdf4_agent/tests/fixtures/real_files_fixtures.py"; }

// An image of `rows` rows whose values start at `base`, written by h5py without file locks.
void writeImage(const std::string& target, int rows, int base) {
    testing::runFixtureScript(script(), "image '" + target + "' " + std::to_string(rows) + " " + std::to_string(base),
                              "HDF5_USE_FILE_LOCKING=FALSE");
}

std::string fixture(const std::string& name) {
    static const fs::path dir = testing::keyedFixtureDir(script(), "real-files");
    return (dir / name).string();
}

// A fresh folder for one test, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        path_ = fs::temp_directory_path() / ("real-files-" + std::to_string(::getpid()) + "-" + std::to_string(next()++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    static int& next() {
        static int n = 0;
        return n;
    }
    fs::path path_;
};

std::vector<PlotItem> scan(const std::string& path) { return readPlotItems(path); }

// The file's time an hour back: a file that its writer left a while ago, whose reads count.
void leftAlone(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

PlotItem discovered(const std::string& path, const std::string& variable) {
    for (PlotItem& item : scan(path))
        if (item.datasetPath == variable) return item;
    throw std::runtime_error(variable + " not discovered in " + path);
}

// The variable as netCDF4-python reads it (masked, scaled), masked points as NaN, flat order.
std::vector<double> netCDF4Read(const std::string& path, const std::string& variable) {
    testing::PythonChild python(
        "import sys, netCDF4, numpy as np\n"
        "v = netCDF4.Dataset(sys.argv[1])[sys.argv[2]][...]\n"
        "a = np.ma.filled(np.ma.asarray(v).astype('f8'), np.nan).ravel()\n"
        "print(' '.join(repr(float(x)) for x in a))\n",
        {path, variable});
    std::istringstream in(python.readAll());
    std::vector<double> values;
    std::string word;
    while (in >> word) values.push_back(std::strtod(word.c_str(), nullptr));
    return values;
}

void expectSameValues(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
        } else {
            EXPECT_DOUBLE_EQ(got[i], want[i]) << "at " << i;
        }
    }
}

std::string message(const PlotData& d) {
    const auto* e = std::get_if<PlotError>(&d.plotData);
    return e ? e->message : std::string("(no error)");
}

// A replaced or cut file says it changed; one read while it was written says so.
bool saysChangedOrBeingWritten(const PlotData& d) {
    return message(d) == std::string("Exception: ") + kFileChangedOnDisk ||
           message(d) == std::string("Exception: ") + kFileBeingWritten;
}

const HeatMapItemRaw& heatmapOf(const PlotData& d) { return std::get<HeatMapDataRaw>(d.plotData).items.at(0); }

std::vector<double> zOf(const PlotData& d) {
    const HeatMapItemRaw& h = heatmapOf(d);
    return {h.zValues.begin(), h.zValues.end()};
}

// What a result shows, for failure messages: its error, or the heatmap's rows and first value.
std::string describe(const PlotData& d) {
    if (d.plotType != PlotType::heatMap) return message(d);
    const std::vector<double> z = zOf(d);
    return "a heatmap of " + std::to_string(heatmapOf(d).yInfo.nValues) + " rows from " +
           (z.empty() ? std::string("nothing") : std::to_string(z.front()));
}

class RealFiles : public ::testing::Test {
  protected:
    PlotData compute(const PlotItem& item, std::int64_t plotId = 1) {
        return generatePlotData(plotId, PlotState({item}, PlotSettings{}), cache);
    }
    // A file written by the test counts as still being written until leftAlone moves its time
    // back, however slow the machine.
    CacheManager cache{std::chrono::minutes(10)};
};

TEST_F(RealFiles, ATenThousandVariableGroupListsEveryVariableAndItsScale) {
    const std::string path = fixture("wide_10000.h5");
    const std::vector<PlotItem> items = scan(path);
    ASSERT_EQ(items.size(), 10000u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/v%05zu", i);
        ASSERT_EQ(items[i].datasetPath, name);
        ASSERT_EQ(items[i].allDimensions.size(), 1u);
        // Named from the walk's own table: the path of the scale, as the library would name it.
        ASSERT_EQ(items[i].allDimensions[0].datasetName, "/x") << name;
    }
    // The scale lists every variable that uses it, by name.
    const HDF5MetaData meta = getHDF5MetaData(path);
    const MetaMap& referrers = meta.h5Info.at("x").at("HDF5 Dimension Scales").at("Reference List").at("0");
    ASSERT_EQ(referrers.size(), 10000u);
    EXPECT_EQ(referrers.front(), "v00000");
    EXPECT_EQ(referrers.back(), "v09999");
    EXPECT_EQ(meta.h5Info.at("v04321").at("HDF5 Dimension Scales").at("Dimension List").at("0").at(0), "x");
    // And the last of them plots its own values.
    const PlotData d = compute(items.back());
    ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
    EXPECT_EQ(std::get<LinePlotData>(d.plotData).items.at(0).y, (std::vector<double>{9999, 10000, 10001, 10002}));
}

// Packed by netCDF4-python as xarray writes them (int32 and float32 with scale and offset),
// by ncpdq (float64 packed into int32), and ranged: the values netCDF4-python reads.
TEST_F(RealFiles, PackedAndRangedVariablesReadAsNetCDF4ReadsThem) {
    struct Case {
        const char* file;
        const char* variable;
    };
    for (const Case c : {Case{"packed.nc", "/t2m"}, Case{"packed.nc", "/flux"}, Case{"packed.nc", "/ranged"},
                         Case{"packed.nc", "/bounded"}, Case{"packed.nc", "/packed_i8"},
                         Case{"packed.nc", "/packed_u4"}, Case{"packed.nc", "/packed_f8"}, Case{"ncpdq.nc", "/temp"}}) {
        SCOPED_TRACE(std::string(c.file) + c.variable);
        const std::string path = fixture(c.file);
        const PlotData d = compute(discovered(path, c.variable));
        ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
        expectSameValues(zOf(d), netCDF4Read(path, std::string(c.variable).substr(1)));
    }
    // The physical values under the physical name and unit: 253 to 293 K, not the stored numbers.
    const PlotItem t2m = discovered(fixture("packed.nc"), "/t2m");
    EXPECT_EQ(t2m.mainVariable.label, "2 metre temperature");
    EXPECT_EQ(t2m.mainVariable.baseUnit, "K");
    const HeatMapItemRaw& h = heatmapOf(compute(t2m));
    EXPECT_GE(h.zInfo.minVal, 253.0);
    EXPECT_LE(h.zInfo.maxVal, 293.0);
}

// Signed integers marked "_Unsigned" read as the unsigned numbers they hold, before fill
// values, the valid range and packing apply (all given in the signed type): 1,000 to 2.876e9,
// never wrapped to negative numbers.
TEST_F(RealFiles, IntegersMarkedUnsignedReadAsNetCDF4ReadsThem) {
    const std::string path = fixture("unsigned.nc");
    for (const char* variable : {"/counts", "/counts_filled", "/counts64"}) {
        SCOPED_TRACE(variable);
        const PlotData d = compute(discovered(path, variable));
        ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
        expectSameValues(zOf(d), netCDF4Read(path, std::string(variable).substr(1)));
    }
    const HeatMapItemRaw& counts = heatmapOf(compute(discovered(path, "/counts")));
    EXPECT_EQ(counts.zInfo.minVal, 1000.0);
    EXPECT_EQ(counts.zInfo.maxVal, 2876000000.0);
    // The 8- and 16-bit types are refused whether marked or not: no wrong numbers either way.
    for (const char* variable : {"/counts16", "/counts8"}) {
        SCOPED_TRACE(variable);
        EXPECT_EQ(message(compute(discovered(path, variable))),
                  "Exception: Only 32 and 64 bit integer types are supported.");
    }
}

// A filter the library has no plugin for names the variable and the filter; the file's other
// variables plot.
TEST_F(RealFiles, AVariableCompressedWithAFilterThatIsMissingNamesBoth) {
    const std::string path = fixture("filtered.h5");
    EXPECT_EQ(message(compute(discovered(path, "/x"))),
              "Exception: The variable /x is compressed with filter 32001, which this program cannot read");
    const PlotData y = compute(discovered(path, "/y"), 2);
    ASSERT_EQ(y.plotType, PlotType::linePlot) << message(y);
    EXPECT_EQ(std::get<LinePlotData>(y.plotData).items.at(0).y, (std::vector<double>{0, 2, 4, 6, 8, 10, 12, 14}));
}

TEST_F(RealFiles, NcecatsRecordDimensionHasTheLengthOfItsVariables) {
    const std::string path = fixture("ncecat.nc");
    const PlotItem signal = discovered(path, "/signal");
    ASSERT_EQ(signal.allDimensions.size(), 2u);
    const PlotData d = compute(signal);
    ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
    expectSameValues(zOf(d), netCDF4Read(path, "signal"));
    EXPECT_EQ(heatmapOf(d).yInfo.nValues, 3);
    ASSERT_EQ(d.axisValues.size(), 2u);
    EXPECT_EQ(d.axisValues[0].values.toVector(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(d.axisValues[1].values.toVector(), (std::vector<double>{0, 0.5, 1, 1.5}));
}

TEST_F(RealFiles, AnEmptyDatasetOfAFinishedFileSaysItIsEmpty) {
    const std::string path = fixture("empty.h5");
    // A fixed extent of 0 is empty for good; a growable one may still get records.
    EXPECT_EQ(message(compute(discovered(path, "/nothing"))), kDatasetEmpty);
    EXPECT_EQ(message(compute(discovered(path, "/later"), 2)), kNoRecordsYet);
    // A writer that set its records' space aside at a fixed extent is not done until it says so.
    EXPECT_EQ(message(compute(discovered(path, "/preallocated"), 3)), kNoRecordsYet);
}

TEST_F(RealFiles, AChunkThatInflatesShortRefusesItsVariable) {
    const std::string path = fixture("damaged_chunk.h5");
    // The small one is read through the library, the large one chunk by chunk: neither hands
    // out the bytes that the short chunk left unwritten.
    for (const char* name : {"small", "large"}) {
        SCOPED_TRACE(name);
        const PlotData d = compute(discovered(path, std::string("/") + name));
        EXPECT_EQ(message(d),
                  std::string("Exception: The variable /") + name + " cannot be read: a compressed chunk is damaged");
    }
    const PlotData good = compute(discovered(path, "/good"), 2);
    ASSERT_EQ(good.plotType, PlotType::linePlot) << message(good);
    EXPECT_EQ(std::get<LinePlotData>(good.plotData).items.at(0).y.at(999), 999.0);
}

TEST_F(RealFiles, AFileCutShortSaysSoWithTheLibrarysReason) {
    const std::string whole = fixture("whole.nc");
    const PlotItem signal = discovered(whole, "/signal");
    const auto size = static_cast<std::int64_t>(fs::file_size(whole));
    TempFolder folder;
    std::int64_t plotId = 10;
    for (const std::int64_t length : {std::int64_t{1000}, std::int64_t{4096}, size / 2, size - 64}) {
        SCOPED_TRACE(length);
        const std::string cut = folder.file("cut" + std::to_string(length) + ".nc");
        fs::copy_file(whole, cut);
        fs::resize_file(cut, static_cast<std::uintmax_t>(length));
        // The listing: what the screen is told instead of "no plottable items".
        std::optional<std::string> said;
        try {
            scan(cut);
        } catch (const std::exception& e) {
            said = damagedFileFailure(cut, e);
        }
        ASSERT_TRUE(said.has_value());
        EXPECT_EQ(said->rfind("The file is damaged or cut short: truncated file: eof = " + std::to_string(length), 0),
                  0u)
            << *said;
        // A plot of it says the same.
        PlotItem item = signal;
        item.filePath = cut;
        EXPECT_EQ(message(compute(item, plotId++)), "Exception: " + *said);
    }
    // A file that is not there is no damaged file: the system's file calls failed, not the
    // file. One that a writer holds open (with the library's lock) is read as it is.
    try {
        scan(folder.file("missing.nc"));
        FAIL() << "opened a missing file";
    } catch (const std::exception& e) {
        EXPECT_FALSE(damagedFileFailure(folder.file("missing.nc"), e).has_value());
    }
    const std::string held = folder.file("held.nc");
    fs::copy_file(whole, held);
    testing::PythonChild writer(
        "import sys, h5py\n"
        "f = h5py.File(sys.argv[1], 'a')\n"
        "print('ready', flush=True)\n"
        "sys.stdin.readline()\n",
        {held});
    ASSERT_EQ(writer.readLine(), "ready");
    std::vector<std::string> heldPaths, wholePaths;
    for (const PlotItem& item : scan(held)) heldPaths.push_back(item.datasetPath);
    for (const PlotItem& item : scan(whole)) wholePaths.push_back(item.datasetPath);
    EXPECT_FALSE(heldPaths.empty());
    EXPECT_EQ(heldPaths, wholePaths);
    writer.writeLine("done");
}

// h5py in mode "w" under an open plot: the same inode, larger, a new layout. The plot shows
// the new content, never the new bytes read through the old layout; a read that fails on a
// file changed on disk says so and drops the file's handle, and the next request opens it
// afresh (the library shares one view of a file among all its open handles).
TEST_F(RealFiles, AFileWrittenAnewAtItsPathIsReadAgain) {
    TempFolder folder;
    const std::string path = folder.file("image.h5");
    // The writer does not wait for the reader's lock, as writers beside a viewer are set up.
    const auto write = [&](int rows) {
        testing::runFixtureScript(script(), "image '" + path + "' " + std::to_string(rows),
                                  "HDF5_USE_FILE_LOCKING=FALSE");
    };
    const auto inode = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    };
    write(3);
    const auto before = inode();
    const PlotItem image = discovered(path, "/image");
    const PlotData first = compute(image);
    ASSERT_EQ(first.plotType, PlotType::heatMap) << message(first);
    EXPECT_EQ(zOf(first).front(), 3000.0);

    write(6);
    ASSERT_EQ(inode(), before);
    // Written just now: its writer may not be done, so the plot waits for it to settle.
    EXPECT_EQ(message(compute(image)), std::string("Exception: ") + kFileBeingWritten);
    leftAlone(path);
    EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), (std::vector<std::int64_t>{1}));
    const PlotData rewritten = compute(image);
    ASSERT_EQ(rewritten.plotType, PlotType::heatMap) << message(rewritten);
    EXPECT_EQ(heatmapOf(rewritten).yInfo.nValues, 6);
    EXPECT_EQ(zOf(rewritten).front(), 6000.0);

    // Cut short under the open plot: the text, and the handle goes.
    fs::resize_file(path, fs::file_size(path) / 3);
    EXPECT_EQ(message(compute(image)), std::string("Exception: ") + kFileChangedOnDisk);
    EXPECT_FALSE(cache.hasFile(path));

    // Written again, then left and returned to: the new content.
    write(4);
    cache.removePlotId(1);
    const PlotData again = compute(discovered(path, "/image"), 2);
    ASSERT_EQ(again.plotType, PlotType::heatMap) << message(again);
    EXPECT_EQ(heatmapOf(again).yInfo.nValues, 4);
    EXPECT_EQ(zOf(again).front(), 4000.0);
}

// A program writing a new version of the file under its open plots, held half done: the plots
// and the idle passes that look at the file meanwhile say that the file changed, never that it
// is damaged and never the half-written frames; once the writer is done and the file was left
// alone, the idle passes show the new version (or, for a file the writer left cut to nothing,
// that it is cut short).
TEST_F(RealFiles, AFileReadWhileItIsWrittenSaysItChangedUntilTheWriteIsOver) {
    enum class Half { cutAndAFifth, cutAndAHalf, overTheOldBytes, cutToNothing, timeBehind };
    struct Case {
        const char* name;
        Half half;
        int rows;  // of the new version; 3 before
    };
    for (const Case& c : {Case{"cut, a fifth of a longer file", Half::cutAndAFifth, 12},
                          Case{"cut, half of a longer file", Half::cutAndAHalf, 12},
                          Case{"cut, half of a file of the same layout", Half::cutAndAHalf, 3},
                          Case{"over the old bytes, half of the same layout", Half::overTheOldBytes, 3},
                          Case{"over the old bytes, half of a longer file", Half::overTheOldBytes, 12},
                          Case{"cut to nothing and left so", Half::cutToNothing, 0},
                          Case{"cut, its new size seen before its new time", Half::timeBehind, 12}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("image.h5");
        writeImage(path, 3, 3000);
        leftAlone(path);
        const fs::file_time_type oldTime = fs::last_write_time(path);
        const PlotItem image = discovered(path, "/image");
        for (std::int64_t id : {1, 2}) {
            const PlotData first = compute(image, id);
            ASSERT_EQ(first.plotType, PlotType::heatMap) << message(first);
            ASSERT_EQ(zOf(first).front(), 3000.0);
        }

        std::string bytes;
        if (c.rows > 0) {
            const std::string other = folder.file("other.h5");
            writeImage(other, c.rows, 7000);
            std::ifstream in(other, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::size_t done = c.half == Half::cutAndAFifth ? bytes.size() / 5 : bytes.size() / 2;
        {
            // In place, as h5py's mode "w" or cp write (cut first), or over what was there.
            const auto mode = c.half == Half::overTheOldBytes ? std::ios::in | std::ios::out | std::ios::binary
                                                              : std::ios::out | std::ios::trunc | std::ios::binary;
            std::fstream out(path, mode);
            out.write(bytes.data(), static_cast<std::streamsize>(done));
        }
        const fs::file_time_type written = fs::last_write_time(path);
        if (c.half == Half::timeBehind) fs::last_write_time(path, oldTime);
        // A cut file says it changed, a file over its old bytes that it is being written.
        const auto saysChanged = [](const PlotData& d) { return saysChangedOrBeingWritten(d); };
        // The idle pass that notices the file, the plots it computes, and requests meanwhile.
        const std::vector<std::int64_t> noticed = cache.getUpdatedDatasetPlotIds();
        EXPECT_FALSE(noticed.empty());
        for (std::int64_t id : noticed) {
            const PlotData d = compute(image, id);
            EXPECT_TRUE(saysChanged(d)) << "plot " << id << ": " << describe(d);
        }
        // The file's time catches up with the write.
        if (c.half == Half::timeBehind) fs::last_write_time(path, written);
        for (std::int64_t id : {1, 2, 1}) {
            const PlotData asked = compute(image, id);
            EXPECT_TRUE(saysChanged(asked)) << "plot " << id << ": " << message(asked);
        }
        // Nothing is computed again while the file is still being written.
        EXPECT_TRUE(cache.getUpdatedDatasetPlotIds().empty());

        if (c.rows > 0) {
            std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(done));
            out.write(bytes.data() + done, static_cast<std::streamsize>(bytes.size() - done));
        }
        leftAlone(path);
        std::vector<std::int64_t> again = cache.getUpdatedDatasetPlotIds();
        std::sort(again.begin(), again.end());
        EXPECT_EQ(again, (std::vector<std::int64_t>{1, 2}));
        for (std::int64_t id : {1, 2}) {
            const PlotData shown = compute(image, id);
            if (c.rows == 0) {
                EXPECT_EQ(message(shown).rfind("Exception: The file is damaged or cut short: ", 0), 0u) << message(shown);
                continue;
            }
            ASSERT_EQ(shown.plotType, PlotType::heatMap) << message(shown);
            EXPECT_EQ(heatmapOf(shown).yInfo.nValues, c.rows);
            EXPECT_EQ(zOf(shown).front(), 7000.0);
        }
        cache.removePlotId(1);
        cache.removePlotId(2);
    }
}

// The listing and the summary open the file themselves; a second open of a file the cache
// holds shares the library's view of it, so a file written again is opened afresh for them.
TEST(RealFilesWorker, TheListingAndTheSummaryOfAFileWrittenAgainUnderAPlotSeeTheNewFile) {
    TempFolder folder;
    const std::string path = folder.file("image.h5");
    const auto write = [&](int rows) {
        testing::runFixtureScript(script(), "image '" + path + "' " + std::to_string(rows),
                                  "HDF5_USE_FILE_LOCKING=FALSE");
    };
    write(3);
    PlotEngineServices services = makePlotEngineServices();
    PlotState state({discovered(path, "/image")}, PlotSettings{});
    ASSERT_EQ(services.generatePlotData(1, state).plotType, PlotType::heatMap);
    write(6);
    leftAlone(path);
    EXPECT_EQ(services.getMetaData(path).h5Info.at("image").at("shape"), (std::vector<std::int64_t>{6, 5}));
    const std::vector<PlotItem> items = services.getPlotItems(path);
    ASSERT_EQ(items.size(), 1u);
    const PlotData again = services.generatePlotData(1, state);
    ASSERT_EQ(again.plotType, PlotType::heatMap) << message(again);
    EXPECT_EQ(heatmapOf(again).yInfo.nValues, 6);
    services.removePlotId(1);
}

// What the worker posts to one plot's port, in arrival order.
class PlotInbox {
  public:
    SendPort<PlotData> port() {
        return [this](PlotData d) {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(d));
            cv_.notify_all();
        };
    }
    // The first result after the first `seen`, or none within the ceiling.
    std::optional<PlotData> next(std::size_t seen, std::chrono::seconds ceiling = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, ceiling, [&] { return values_.size() > seen; })) return std::nullopt;
        return values_[seen];
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return values_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PlotData> values_;
};

// The worker with its idle passes running: a file written anew at its path under its open
// plots (h5py's mode "w" keeps the inode; cp keeps it too; a temporary file renamed into place
// does not) shows the new content, or says that the file changed, without a request; the next
// request again gives the new content or that text. Never the old frames with no notice, never
// "Failed to open dataset", never a damage found by a read inside the write.
TEST(RealFilesWorker, AFileWrittenAnewUnderItsOpenPlotsShowsTheNewContentOrSaysItChanged) {
    enum class Writer { h5pyInPlace, cp, renamedIntoPlace };
    struct Case {
        const char* name;
        int plots;
        Writer writer;
        int rows;  // after the rewrite; 3 before
    };
    for (const Case& c : {Case{"one plot, h5py, another shape", 1, Writer::h5pyInPlace, 6},
                          Case{"two plots, h5py, another shape", 2, Writer::h5pyInPlace, 6},
                          Case{"one plot, h5py, the same shape", 1, Writer::h5pyInPlace, 3},
                          Case{"two plots, h5py, the same shape", 2, Writer::h5pyInPlace, 3},
                          Case{"one plot, cp, another shape", 1, Writer::cp, 6},
                          Case{"two plots, cp, the same shape", 2, Writer::cp, 3},
                          Case{"two plots, cp, a shorter file", 2, Writer::cp, 1},
                          Case{"two plots, a temporary file renamed into place", 2, Writer::renamedIntoPlace, 6}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("image.h5");
        writeImage(path, 3, 3000);
        NetCDF4EngineCommunicator worker(makePlotEngineServices);
        const PlotState state({discovered(path, "/image")}, PlotSettings{});
        std::vector<std::unique_ptr<PlotInbox>> inboxes;
        for (int id = 1; id <= c.plots; ++id) {
            inboxes.push_back(std::make_unique<PlotInbox>());
            worker.requestStream({id, inboxes.back()->port()});
            worker.requestCompute({id, state});
        }
        for (auto& inbox : inboxes) {
            const std::optional<PlotData> first = inbox->next(0);
            ASSERT_TRUE(first.has_value());
            ASSERT_EQ(first->plotType, PlotType::heatMap) << message(*first);
            EXPECT_EQ(zOf(*first).front(), 3000.0);
        }

        // New values, in as many rows or more or fewer; the old layout does not fit the new bytes.
        if (c.writer == Writer::h5pyInPlace) {
            writeImage(path, c.rows, 7000);
        } else {
            const std::string other = folder.file("other.h5");
            writeImage(other, c.rows, 7000);
            if (c.writer == Writer::cp)
                ASSERT_EQ(std::system(("cp '" + other + "' '" + path + "'").c_str()), 0);
            else
                fs::rename(other, path);
        }
        const auto isNewOrSaysSo = [&](const PlotData& d) {
            if (d.plotType == PlotType::heatMap)
                return heatmapOf(d).yInfo.nValues == c.rows && zOf(d).front() == 7000.0;
            return saysChangedOrBeingWritten(d);
        };
        // No request: the idle passes notice the file.
        std::vector<std::size_t> seen;
        for (auto& inbox : inboxes) {
            const std::optional<PlotData> noticed = inbox->next(1);
            ASSERT_TRUE(noticed.has_value()) << "the old frames stay with no notice";
            EXPECT_TRUE(isNewOrSaysSo(*noticed)) << describe(*noticed);
            seen.push_back(inbox->size());
        }
        // The next request, after those passes.
        for (int id = 1; id <= c.plots; ++id) worker.requestCompute({id, state});
        for (int id = 1; id <= c.plots; ++id) {
            const std::optional<PlotData> asked = inboxes[id - 1]->next(seen[id - 1]);
            ASSERT_TRUE(asked.has_value());
            EXPECT_TRUE(isNewOrSaysSo(*asked)) << describe(*asked);
            EXPECT_EQ(message(*asked).find("Failed to open dataset"), std::string::npos);
        }
        // Whatever was said meanwhile, the new content comes once the write is over, unasked.
        for (auto& inbox : inboxes) {
            bool shown = false;
            for (std::size_t i = 1; !shown; ++i) {
                const std::optional<PlotData> d = inbox->next(i);
                if (!d) break;
                EXPECT_TRUE(isNewOrSaysSo(*d)) << describe(*d);
                shown = d->plotType == PlotType::heatMap && isNewOrSaysSo(*d);
            }
            EXPECT_TRUE(shown) << "the new content is not shown";
        }
        for (int id = 1; id <= c.plots; ++id) worker.disposeStream(id);
    }
}

// Plots of a file written anew under them are shown again without the user closing anything:
// a plot told that its file changed on disk is computed again by the idle passes as soon as
// another file is readable at the path (cp of a shorter file, a fresh download renamed into
// place while the screen is away), with no request. And a program that cuts the file to nothing
// and fails (h5py's mode "w" against the program's lock) is said to have cut it, never a bare
// "Failed to open file".
TEST(RealFilesWorker, PlotsOfAFileWrittenAnewAreShownAgainAndAFileCutToNothingSaysSo) {
    TempFolder folder;
    const std::string path = folder.file("rewrite.h5");
    writeImage(path, 3, 3000);
    NetCDF4EngineCommunicator worker(makePlotEngineServices);
    const PlotState state({discovered(path, "/image")}, PlotSettings{});
    std::vector<std::unique_ptr<PlotInbox>> inboxes;
    std::vector<std::size_t> seen(2, 0);
    for (int id = 1; id <= 2; ++id) {
        inboxes.push_back(std::make_unique<PlotInbox>());
        worker.requestStream({id, inboxes.back()->port()});
        worker.requestCompute({id, state});
    }
    // Waits in each plot's results for one that fits, from the last one looked at on; every
    // result on the way is checked by allowed.
    const auto awaitEach = [&](const std::function<bool(const PlotData&)>& fits,
                               const std::function<bool(const PlotData&)>& allowed, const char* what) {
        for (std::size_t i = 0; i < inboxes.size(); ++i) {
            bool found = false;
            while (!found) {
                const std::optional<PlotData> d = inboxes[i]->next(seen[i]);
                if (!d) break;
                ++seen[i];
                found = fits(*d);
                EXPECT_TRUE(found || allowed(*d)) << "plot " << i + 1 << ", " << what << ": " << describe(*d);
            }
            EXPECT_TRUE(found) << "plot " << i + 1 << ": " << what;
        }
    };
    const auto image = [](int rows, double first) {
        return [rows, first](const PlotData& d) {
            return d.plotType == PlotType::heatMap && heatmapOf(d).yInfo.nValues == rows && zOf(d).front() == first;
        };
    };
    const auto saysChanged = [](const PlotData& d) { return saysChangedOrBeingWritten(d); };
    awaitEach(image(3, 3000.0), [](const PlotData&) { return false; }, "the first image");

    // cp of a shorter file: the same inode. One plot finds the change; none stays on it.
    const std::string small = folder.file("small.h5");
    writeImage(small, 1, 5000);
    ASSERT_EQ(std::system(("cp '" + small + "' '" + path + "'").c_str()), 0);
    awaitEach(image(1, 5000.0), saysChanged, "the copied file is shown");

    // A fresh copy renamed into place while the screen is away, as the download does.
    worker.parkPlots({1, 2});
    const std::string fresh = folder.file("fresh.h5");
    writeImage(fresh, 4, 9000);
    fs::rename(fresh, path);
    worker.bringPlotsToFront({1, 2});
    awaitEach(image(4, 9000.0), saysChanged, "the fresh copy is shown");

    // A writer that cut the file and failed before writing (h5py's mode "w" meeting another
    // program's lock): nothing left.
    fs::resize_file(path, 0);
    const std::string outcome = "cut";
    const bool cutToNothing = fs::file_size(path) == 0;
    const auto saysCut = [](const PlotData& d) {
        return message(d).rfind("Exception: The file is damaged or cut short: ", 0) == 0;
    };
    if (cutToNothing) {
        for (int id = 1; id <= 2; ++id) worker.requestCompute({id, state});
        awaitEach(saysCut, saysChanged, "the file cut to nothing");
        // The listing says the same.
        std::optional<std::string> said;
        try {
            scan(path);
        } catch (const std::exception& e) {
            said = damagedFileFailure(path, e);
        }
        ASSERT_TRUE(said.has_value());
        EXPECT_EQ(said->rfind("The file is damaged or cut short: ", 0), 0u) << *said;
    } else {
        ADD_FAILURE() << "the writer was not refused (" << outcome << "): the scene is not the one under test";
    }
    for (int id = 1; id <= 2; ++id) worker.disposeStream(id);
}

// Counts the library's dataset refreshes while it lives.
class RefreshCount {
  public:
    RefreshCount() : threshold_(h5::log::threshold()) {
        h5::log::setThreshold(h5::log::Level::fine);
        h5::log::setSink([this](h5::log::Level, const std::string& line) {
            if (line.rfind("Refreshed dataset", 0) == 0) ++count_;
        });
    }
    ~RefreshCount() {
        h5::log::setSink({});
        h5::log::setThreshold(threshold_);
    }
    int take() { return std::exchange(count_, 0); }

  private:
    h5::log::Level threshold_;
    int count_ = 0;
};

// A variable on netCDF dimensions without coordinate variables: a fixed one, whose extent
// never moves, and an unlimited one, which moves only when the file changes. Neither is
// refreshed by plots of an unchanged file (each refresh makes the library open the dataset
// anew, which fails the reads of another handle of it); an append is still shown.
TEST_F(RealFiles, ExtentsAreLookedAtAgainOnlyWhenTheyCanGrowAndTheFileChanged) {
    TempFolder folder;
    const std::string path = folder.file("placeholders.nc");
    const auto netCDF4 = [&](const std::string& code) {
        // The writer does not wait for the reader's lock, as writers beside a viewer are set up.
        testing::PythonChild python(
            "import os\nos.environ['HDF5_USE_FILE_LOCKING'] = 'FALSE'\nimport sys, netCDF4, numpy as np\n" + code,
            {path});
        python.readAll();
    };
    netCDF4("with netCDF4.Dataset(sys.argv[1], 'w') as f:\n"
            "    f.createDimension('n', 5)\n"
            "    f.createDimension('t', None)\n"
            "    f.createVariable('fixed', 'f8', ('n',))[:] = np.arange(5.0)\n"
            "    f.createVariable('growing', 'f8', ('t',))[:] = np.arange(3.0)\n");
    // Written a while ago, as a file that is no longer being written.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    const PlotItem fixed = discovered(path, "/fixed");
    const PlotItem growing = discovered(path, "/growing");
    const auto lineLength = [](const PlotData& d) {
        return d.plotType == PlotType::linePlot ? std::get<LinePlotData>(d.plotData).items.at(0).y.size() : 0u;
    };
    RefreshCount refreshes;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lineLength(compute(fixed, 1)), 5u);
        EXPECT_EQ(lineLength(compute(growing, 2)), 3u);
        EXPECT_TRUE(cache.getUpdatedDatasetPlotIds().empty());
        EXPECT_EQ(refreshes.take(), 0);
    }
    netCDF4("with netCDF4.Dataset(sys.argv[1], 'a') as f:\n"
            "    f['growing'][3:6] = np.arange(3.0, 6.0)\n");
    leftAlone(path);
    EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(lineLength(compute(growing, 2)), 6u);
    EXPECT_EQ(lineLength(compute(fixed, 1)), 5u);
}

// A SWMR writer that stores each frame's time before its values: whichever of the two the
// reads catch ahead, the heatmap has one coordinate per row it draws.
TEST_F(RealFiles, ACoordinateThatGrowsBetweenTheReadsStillFitsItsHeatmap) {
    TempFolder folder;
    const std::string path = folder.file("racing.h5");
    testing::LiveWriter writer(path, script());
    writer.step(3);
    const PlotItem image = discovered(path, "/image");
    for (const int frames : {3, 6, 9}) {
        SCOPED_TRACE(frames);
        if (frames > 3) {
            writer.step(frames);
            // The worker's idle pass: the cursor moved, the plot is computed again.
            EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), std::vector<std::int64_t>{1});
        }
        const PlotData d = compute(image);
        ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
        const HeatMapItemRaw& h = heatmapOf(d);
        EXPECT_EQ(h.xInfo.nValues, 200);
        EXPECT_EQ(static_cast<std::int64_t>(zOf(d).size()), h.yInfo.nValues * 200);
        EXPECT_EQ(h.yInfo.nValues, frames);
    }
}

TEST_F(RealFiles, ACoordinateLongerThanItsDataEndsWithTheData) {
    const std::string path = fixture("longer_coordinate.h5");
    const PlotData image = compute(discovered(path, "/image"));
    ASSERT_EQ(image.plotType, PlotType::heatMap) << message(image);
    EXPECT_EQ(heatmapOf(image).yInfo.nValues, 7);
    EXPECT_EQ(heatmapOf(image).xInfo.nValues, 20);
    EXPECT_EQ(zOf(image).size(), 140u);
    const PlotData line = compute(discovered(path, "/line"), 2);
    ASSERT_EQ(line.plotType, PlotType::linePlot) << message(line);
    EXPECT_EQ(std::get<LinePlotData>(line.plotData).items.at(0).x, (std::vector<double>{0, 1, 2, 3, 4}));
}


// Text attributes in the forms netCDF tools write them: netCDF4-python stores every text with
// a character beyond ASCII (and setncattr_string any text) as a one-element array of
// variable-length strings; ncatted's "c" stores the UTF-8 bytes in a fixed-length text marked
// ASCII, its "sng" a string array. Each reads as written, in the axis titles and the panel.
const char* const kTextAttributesWriter = R"PY(
import sys, netCDF4, numpy as np
with netCDF4.Dataset(sys.argv[1], "w") as d:
    d.createDimension("lat", 3)
    lat = d.createVariable("lat", "f8", ("lat",))
    lat[:] = [10.0, 20.0, 30.0]
    lat.units = "\u00b0N"
    t2m = d.createVariable("t2m", "f4", ("lat",))
    t2m[:] = [1.0, 2.0, 3.0]
    t2m.units = "\u00b0C"
    grain = d.createVariable("grain", "f4", ("lat",))
    grain[:] = [20.0, 40.0, 60.0]
    grain.long_name = "grain size"
    grain.units = "\u00b5m"
    t = d.createVariable("t", "f4", ("lat",))
    t[:] = [1.0, 2.0, 3.0]
    t.setncattr_string("long_name", "Temp\u00e9rature \u00e0 2 m")
    t.setncattr_string("units", "K")
    for name in ("edited", "sng"):
        v = d.createVariable(name, "f4", ("lat",))
        v[:] = [1.0, 2.0, 3.0]
        v.units = "m"
)PY";

TEST_F(RealFiles, TextAttributesWrittenAsNetCDFStringsOrUtf8CharsNameTheAxes) {
    TempFolder folder;
    const std::string path = folder.file("texts.nc");
    {
        testing::PythonChild python(kTextAttributesWriter, {path});
        python.readAll();
        ASSERT_EQ(python.wait(), 0);
    }
    const std::string ncatted = "ncatted -h -a units,edited,o,c,'\u00b0C' -a long_name,edited,o,c,'Temp\u00e9rature' "
                                "-a units,sng,o,sng,K -a long_name,sng,o,sng,'lat (\u00b0N)' '" + path + "'";
    ASSERT_EQ(std::system(ncatted.c_str()), 0) << ncatted;
    leftAlone(path);

    // The title as the plot shows it: the label, then the unit with the prefix its values take.
    auto title = [](const AxisInfo& axis) {
        const ScaledNumbers shown = formatNumbers({axis.minVal, axis.maxVal}, axis.unit);
        return axis.label + " (" + shown.unit + ")";
    };
    struct Case {
        const char* variable;
        const char* yTitle;
    };
    for (const Case c : {Case{"/t2m", "t2m (\u00b0C)"}, Case{"/grain", "grain size (\u00b5m)"},
                         Case{"/t", "Temp\u00e9rature \u00e0 2 m (K)"}, Case{"/edited", "Temp\u00e9rature (\u00b0C)"},
                         Case{"/sng", "lat (\u00b0N) (K)"}}) {
        SCOPED_TRACE(c.variable);
        const PlotData d = compute(discovered(path, c.variable));
        ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
        const LinePlotData& line = std::get<LinePlotData>(d.plotData);
        EXPECT_EQ(title(line.yInfo), c.yTitle);
        EXPECT_EQ(title(line.xInfo), "lat (\u00b0N)");
    }
    // The panel shows each as its text, not as a list of one.
    const HDF5MetaData meta = getHDF5MetaData(path);
    const MetaMap& t2m = meta.h5Info.at("t2m").at("NetCDF4 Attributes");
    EXPECT_EQ(t2m.at("units"), "\u00b0C");
    const MetaMap& edited = meta.h5Info.at("edited").at("NetCDF4 Attributes");
    EXPECT_EQ(edited.at("units"), "\u00b0C");
    EXPECT_EQ(edited.at("long_name"), "Temp\u00e9rature");
    EXPECT_EQ(meta.h5Info.at("sng").at("NetCDF4 Attributes").at("units"), "K");
}


// The other texts the reader takes, written as netCDF strings: the coordinates of the labelled
// layout and the "_Unsigned" flag.
const char* const kStringFlagsWriter = R"PY(
import sys, netCDF4, numpy as np
with netCDF4.Dataset(sys.argv[1], "w") as d:
    g = d.createGroup("labelled")
    g.createDimension("dim_0", 3)
    x = g.createVariable("dim_0", "f8", ("dim_0",))
    x[:] = [0.5, 1.5, 2.5]
    v = g.createVariable("v", "f4", ("dim_0",))
    v[:] = [4.0, 5.0, 6.0]
    lon = g.createVariable("lon", "f8", ("dim_0",))
    lon[:] = [7.0, 8.0, 9.0]
    # The labelled layout takes its coordinate from here, not from the dimension.
    v.setncattr_string("coordinates", "lon")
    d.createDimension("n", 3)
    u = d.createVariable("u", "i4", ("n",))
    u.set_auto_maskandscale(False)
    u[:] = np.array([1, -2, -294967296], dtype="i4")
    u.setncattr_string("_Unsigned", "true")
)PY";

TEST_F(RealFiles, CoordinatesAndTheUnsignedFlagWrittenAsNetCDFStringsAreRead) {
    TempFolder folder;
    const std::string path = folder.file("flags.nc");
    {
        testing::PythonChild python(kStringFlagsWriter, {path});
        python.readAll();
        ASSERT_EQ(python.wait(), 0);
    }
    leftAlone(path);
    const PlotItem v = discovered(path, "/labelled/v");
    const PlotData line = compute(v);
    ASSERT_EQ(line.plotType, PlotType::linePlot) << message(line);
    EXPECT_EQ(std::get<LinePlotData>(line.plotData).items.at(0).x, (std::vector<double>{7, 8, 9}));
    const PlotData u = compute(discovered(path, "/u"));
    ASSERT_EQ(u.plotType, PlotType::linePlot) << message(u);
    const std::vector<double> want = netCDF4Read(path, "u");
    EXPECT_EQ(want, (std::vector<double>{1, 4294967294.0, 4000000000.0}));
    expectSameValues(std::get<LinePlotData>(u.plotData).items.at(0).y, want);
}


// An h5py program that made its frame stack and wrote no frame yet, left closed or still
// holding the file in single-writer/multiple-reader mode: the file is offered for plotting and
// its plot says that there are no records yet.
TEST_F(RealFiles, AFileWithNoFramesYetIsOfferedAndSaysNoRecordsYet) {
    for (const std::string how : {"closed", "latest", "held", "open"}) {
        SCOPED_TRACE(how);
        const bool held = how == "held" || how == "open";
        TempFolder folder;
        const std::string path = folder.file("zero.h5");
        testing::PythonChild writer(
            "import sys, h5py, numpy as np\n"
            "f = h5py.File(sys.argv[1], 'w', **({'libver': 'latest'} if sys.argv[2] in ('latest', 'held') else {}))\n"
            "k = f.create_dataset('k', shape=(0,), maxshape=(None,), dtype='f8', chunks=(5,))\n"
            "k.make_scale('k')\n"
            "y = f.create_dataset('y', data=np.arange(4.0))\n"
            "y.make_scale('y')\n"
            "x = f.create_dataset('x', data=np.arange(3.0))\n"
            "x.make_scale('x')\n"
            "d = f.create_dataset('frames', shape=(0, 4, 3), maxshape=(None, 4, 3), chunks=(1, 4, 3), dtype='f8')\n"
            "for axis, scale in enumerate((k, y, x)):\n"
            "    d.dims[axis].attach_scale(scale)\n"
            "if sys.argv[2] == 'held':\n"
            "    f.swmr_mode = True\n"
            "elif sys.argv[2] == 'open':\n"
            "    f.flush()\n"
            "else:\n"
            "    f.close()\n"
            "print('ready', flush=True)\n"
            "sys.stdin.read()\n",
            {path, how});
        ASSERT_EQ(writer.readLine(), "ready");
        if (!held) leftAlone(path);
        const std::vector<PlotItem> items = scan(path);
        std::vector<std::string> paths;
        for (const PlotItem& item : items) paths.push_back(item.datasetPath);
        ASSERT_EQ(paths, (std::vector<std::string>{"/frames"}));
        EXPECT_FALSE(loadRecommendedPlotStates(items).empty());
        EXPECT_EQ(message(compute(items[0])), kNoRecordsYet);
        cache.removePlotId(1);
        writer.closeInput();
        EXPECT_EQ(writer.wait(), 0);
    }
}
}  // namespace
}  // namespace netcdf4_agent
