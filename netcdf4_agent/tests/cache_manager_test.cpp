/*
 * Exercises the read cache that plots share, from the array target the reader fills up to the axis
 * values and raw data built on top. The cache keys arrays by file, dataset and selection, and
 * records which plots use them. An array stays while a plot still selects it, and a dataset and
 * its file stay open while a plot is registered. The static tests read prepared fixture files. The
 * live ones run a second process that moves a write cursor, then poll the cache for the plots to
 * refresh. Array identity is checked through handles or shared storage, since equal values alone
 * would not show that a read was saved.
 */
#include "netcdf4_agent/engine/cache_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <quvo/operations.h>

#include "engine_test_support.h"
#include "h5_reader.h"
#include "netcdf4_agent/engine/ndarray_target.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "netcdf4_agent/engine/raw_data.h"
#include "netcdf4_agent/engine/slice_reading.h"
#include "netcdf4_agent/utility/errors.h"
#include "store_test_support.h"

namespace netcdf4_agent {
namespace {

using testing::fixture;
using Shape = std::vector<std::int64_t>;

// No stop index, so the slice runs to the end of the axis, or to the writer's cursor on a dataset
// still being written. Such a slice keeps its axis in the result.
const AxisSlice kWhole{0, std::nullopt, 1};
// A closed slice of length one, which drops its axis: at(1) on the first axis of (2, 3, 4) gives
// (3, 4). The open form {1, nullopt, 1} can cover the same single index but keeps the axis.
AxisSlice at(std::int64_t i) {
    return {i, i + 1, 1};
}

// Converts to float64 first, so the expected values can be plain doubles whatever the element type
// of the array.
std::vector<double> valuesOf(const quvo::ndarray& a) {
    return toFloat64(a).asTypedList();
}

// The cube fixture holds 0..23 in shape (2, 3, 4).
double cube(int i, int j, int k) {
    // Row-major position: one step in i skips 3 * 4 = 12 elements and one in j skips 4, so cube(1,
    // 2, 3) = 12 + 8 + 3 = 23.
    return 12.0 * i + 4.0 * j + k;
}

TEST(NdarrayTarget, ReadsEveryElementTypeIntoAnArray) {
    auto file = h5::H5File::open(fixture("live.h5"));
    struct Case {
        const char* dataset;
        quvo::DType type;
        Shape shape;
    };
    for (const Case& c :
         {Case{"cube", quvo::DType::float64, {2, 3, 4}}, Case{"ints", quvo::DType::int32, {3}},
          Case{"words", quvo::DType::string, {3}}}) {
        NdarrayTarget target;
        // An empty slice list reads the whole dataset. The target takes its type and shape from
        // the dataset, and take() then hands the array over.
        file->openDataset(c.dataset)->readInto({}, target);
        const quvo::ndarray a = target.take();
        EXPECT_EQ(a.dtype(), c.type) << c.dataset;
        EXPECT_EQ(a.shape(), c.shape) << c.dataset;
    }
    // Text needs a check of its own, because the loop compares only type and shape and not the
    // strings themselves.
    NdarrayTarget words;
    file->openDataset("words")->readInto({}, words);
    EXPECT_EQ(extractCategories(words.take()), (std::vector<std::string>{"a", "b", "c"}));
    file->close();
}

class Cache : public ::testing::Test {
  protected:
    // Reads from the static fixture file. The defaults ask for the whole dataset, unaveraged, as
    // real numbers, so a test names only what it varies.
    quvo::ndarray get(std::int64_t plot, const std::string& dataset,
                      const std::vector<AxisSlice>& slices = {},
                      const std::vector<std::int64_t>& averaged = {},
                      DataType type = DataType::double_) {
        return cache.getData(plot, path, dataset, slices, averaged, type);
    }
    std::string path = fixture("live.h5");
    CacheManager cache;
};

TEST_F(Cache, SelectionsGiveOneAxisPerKeptDimension) {
    // An empty values list means that only the shape is compared.
    struct Case {
        const char* name;
        std::vector<AxisSlice> slices;
        std::vector<std::int64_t> averaged;
        Shape shape;
        std::vector<double> values;
    };
    // The second block of the cube, 12 to 23.
    std::vector<double> row1;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k) row1.push_back(cube(1, j, k));
    // The two blocks differ by 12, so each mean is the first block's value plus 6: the list runs
    // from 6 to 17.
    std::vector<double> meanOverFirst;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k) meanOverFirst.push_back((cube(0, j, k) + cube(1, j, k)) / 2);
    // For k = 1 the means are (1 + 13) / 2 = 7, then 11 and 15.
    std::vector<double> meanColumn1;
    for (int j = 0; j < 3; ++j) meanColumn1.push_back((cube(0, j, 1) + cube(1, j, 1)) / 2);

    // When no dimension is left the result has shape {1}, not an empty shape. The full mean is 276
    // / 24 = 11.5, and the averaged stretch is (0 + 12) / 2 = 6. The last two cases show that an
    // axis is dropped for the form of its slice, not for the length that comes out.
    const std::vector<Case> cases{
        {"no slices: the whole dataset", {}, {}, {2, 3, 4}, {}},
        {"first dimension sliced", {at(1), kWhole, kWhole}, {}, {3, 4}, row1},
        {"first dimension averaged", {kWhole, kWhole, kWhole}, {0}, {3, 4}, meanOverFirst},
        {"averaged and sliced", {kWhole, kWhole, at(1)}, {0}, {3}, meanColumn1},
        {"every dimension sliced", {at(1), at(2), at(3)}, {}, {1}, {cube(1, 2, 3)}},
        {"every dimension averaged", {kWhole, kWhole, kWhole}, {0, 1, 2}, {1}, {11.5}},
        {"an averaged stretch", {{0, 2, 1}, at(0), at(0)}, {0}, {1}, {6.0}},
        {"an open slice of length one keeps its axis",
         {{1, std::nullopt, 1}, at(0), at(0)},
         {},
         {1},
         {12.0}},
        {"a two-index slice keeps its axis", {{0, 2, 1}, at(0), at(0)}, {}, {2}, {0.0, 12.0}},
    };
    std::int64_t plot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new plot id per case, so no case replaces the selection of an earlier one.
        const quvo::ndarray a = get(++plot, "cube", c.slices, c.averaged);
        EXPECT_EQ(a.shape(), c.shape);
        if (!c.values.empty()) {
            EXPECT_EQ(valuesOf(a), c.values);
        }
    }
}

// A plot holds one selection per dataset, and asking for another moves it on. An array is dropped
// when the last plot selecting it moves away.
TEST_F(Cache, PlotsShareOneArrayUntilBothMoveOn) {
    const std::vector<AxisSlice> first{at(0), kWhole, kWhole};
    const std::vector<AxisSlice> second{at(1), kWhole, kWhole};
    const quvo::ndarray a = get(1, "cube", first);
    // Equal handles mean the same underlying array, which equal values would not prove.
    EXPECT_EQ(get(1, "cube", first).handle(), a.handle());  // read once
    EXPECT_EQ(get(2, "cube", first).handle(), a.handle());  // shared
    // The item pointer is kept through the whole test. That works because the dataset has a user
    // throughout, so its item is not removed.
    const CacheItem* item = cache.item(path, "cube");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->arrayCount(), 1u);

    get(1, "cube", second);
    EXPECT_EQ(item->arrayCount(), 2u);  // plot 2 still reads the first selection
    EXPECT_EQ(get(2, "cube", first).handle(), a.handle());
    get(2, "cube", second);
    EXPECT_EQ(item->arrayCount(), 1u);  // nobody reads the first one any more
    // The first selection has to be read again. The test still holds the old array through a, so
    // the new one cannot take over its handle.
    EXPECT_NE(get(2, "cube", first).handle(), a.handle());

    // The data type is part of the selection.
    EXPECT_EQ(item->arrayCount(), 2u);  // first for plot 2, second for plot 1
    get(3, "cube", second, {}, DataType::complex);
    // Plot 2 holds the first selection, plot 1 the second as doubles and plot 3 the second as
    // complex, which makes three.
    EXPECT_EQ(item->arrayCount(), 3u);
    // An array handed out stays whole after the cache dropped it.
    EXPECT_EQ(valuesOf(a)[0], 0.0);
}

// A range is looked up by the array itself, so it is found only while the cache holds that very
// array.
TEST_F(Cache, RangesAreKnownOnlyForTheArraysItHolds) {
    const quvo::ndarray a = get(1, "cube");
    EXPECT_EQ(cache.knownRange(a), (std::optional(std::pair{0.0, 23.0})));
    EXPECT_EQ(cache.knownRange(get(2, "cube")), (std::optional(std::pair{0.0, 23.0})));  // shared
    // The product is a new array the cache has never seen, although it derives from one it holds.
    EXPECT_FALSE(cache.knownRange(a * 2.0));          // a computed array
    EXPECT_FALSE(cache.knownRange(get(1, "ints")));   // int32: not a float64 array
    const quvo::ndarray slice = get(3, "cube", {at(1), kWhole, kWhole});
    // The range is that of the slice, 12 to 23, not that of the whole dataset.
    EXPECT_EQ(cache.knownRange(slice), (std::optional(std::pair{12.0, 23.0})));
    // Plot 3 was the only reader of this slice. The test's own reference keeps the array alive but
    // not its range.
    cache.removePlotId(3);
    EXPECT_FALSE(cache.knownRange(slice));  // dropped with the read
}

TEST_F(Cache, DisposingTheLastPlotClosesDatasetAndFile) {
    get(1, "cube");
    get(1, "ints");
    get(2, "cube");
    // Fetched before the removals, because item() returns null once the last user has gone and the
    // closed state could not be asked for then.
    auto cubeDataset = cache.item(path, "cube")->dataset();
    auto intsDataset = cache.item(path, "ints")->dataset();
    EXPECT_EQ(cache.users(path, "cube"), (std::vector<std::int64_t>{1, 2}));

    // Plot 1 was the only user of "ints" but shares "cube" with plot 2, so one dataset closes
    // while the other, and with it the file, stays open.
    cache.removePlotId(1);
    EXPECT_TRUE(intsDataset->isClosed());
    EXPECT_EQ(cache.item(path, "ints"), nullptr);
    EXPECT_FALSE(cubeDataset->isClosed());
    EXPECT_TRUE(cache.hasFile(path));
    EXPECT_EQ(cache.users(path, "cube"), (std::vector<std::int64_t>{2}));

    // Taken while the cache still has the file, to see afterwards that it was closed and not
    // merely forgotten.
    auto file = cache.file(path);
    cache.removePlotId(2);
    EXPECT_TRUE(cubeDataset->isClosed());
    EXPECT_FALSE(cache.hasFile(path));
    EXPECT_TRUE(file->isClosed());
    cache.removePlotId(99);  // unknown: harmless
}

TEST_F(Cache, RemovedPlotDropsItsSelectionUnlessShared) {
    get(1, "cube", {at(0), kWhole, kWhole});
    get(2, "cube", {at(0), kWhole, kWhole});
    get(2, "ints");
    get(3, "cube", {at(1), kWhole, kWhole});
    const CacheItem* item = cache.item(path, "cube");
    // Three plots but two selections: plots 1 and 2 share the first block.
    EXPECT_EQ(item->arrayCount(), 2u);
    cache.removePlotId(3);
    EXPECT_EQ(item->arrayCount(), 1u);
    cache.removePlotId(1);
    EXPECT_EQ(item->arrayCount(), 1u);  // plot 2 reads it still
    // The array outlives plot 1, yet the plot's own entry must go, or it would keep the selection
    // in use for good.
    EXPECT_EQ(item->plotKeys().count(1), 0u);
}

TEST_F(Cache, OpeningFailures) {
    try {
        cache.getData(1, fixture("missing.h5"), "cube");
        // FAIL() ends the test here when nothing was thrown, so a missing error cannot pass
        // unnoticed.
        FAIL();
    } catch (const h5::Error& e) {
        EXPECT_STREQ(e.what(), "Failed to open file");
        EXPECT_EQ(failureText(e), "Exception: Failed to open file");
    }
    // A failed open must leave neither a file entry nor a registered user behind.
    EXPECT_FALSE(cache.hasFile(fixture("missing.h5")));
    EXPECT_TRUE(cache.users(fixture("missing.h5"), "cube").empty());

    // A file whose dataset failed to open does not stay open without users...
    EXPECT_THROW(get(1, "nope"), h5::Error);
    EXPECT_FALSE(cache.hasFile(path));
    // ...but stays while another plot reads from it.
    get(2, "cube");
    // The failing dataset must undo only its own registration: plot 2 still depends on the open
    // file.
    EXPECT_THROW(get(1, "nope"), h5::Error);
    EXPECT_TRUE(cache.hasFile(path));
    EXPECT_TRUE(cache.users(path, "nope").empty());
}

// The limit applies to the full dataset, not to the selection: the slices here pick a single
// element and are refused all the same.
TEST_F(Cache, WholeDatasetSizeIsCheckedBeforeReading) {
    try {
        get(7, "big", {at(0), at(0)});
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(failureText(e),
                  "Exception: The dataset exceeds the maximum size of 50 million elements");
    }
    // The plot is registered before the size check, so a refused read still counts as a use of the
    // dataset until the plot is removed.
    EXPECT_EQ(cache.users(path, "big"), (std::vector<std::int64_t>{7}));  // still registered
}

TEST_F(Cache, TextArraysAreNeverAveraged) {
    EXPECT_EQ(extractCategories(get(1, "words", {{1, std::nullopt, 1}})),
              (std::vector<std::string>{"b", "c"}));
    // Slicing works on text as on numbers: at(1) drops the first axis and leaves the two labels of
    // that row.
    EXPECT_EQ(get(1, "table", {at(1), kWhole}).shape(), (Shape{2}));
    // Axis 0 is asked to be averaged, which has no meaning for labels, so the read throws instead
    // of returning something made up.
    try {
        get(1, "table", {kWhole, kWhole}, {0});
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(failureText(e),
                  "Exception: Cannot average a text axis: its values are labels, not numbers. "
                  "Slice it instead.");
    }
}

TEST_F(Cache, WriterMarksAreReadWhenTheDatasetOpens) {
    get(1, "live");
    get(1, "no_cursor");
    get(1, "done");
    get(1, "finished");
    const CacheItem* live = cache.item(path, "live");
    // A dataset still being written has a cursor but no completion mark. The live shape replaces
    // the first extent with the cursor: 5 rows of 3.
    EXPECT_FALSE(live->completed());
    EXPECT_EQ(live->cursor(), (std::optional<Shape>(Shape{5})));
    EXPECT_EQ(live->liveShape(), (std::optional<Shape>(Shape{5, 3})));
    EXPECT_FALSE(cache.item(path, "no_cursor")->completed());
    // A missing cursor does not count as completed: the two marks are read independently.
    EXPECT_FALSE(cache.item(path, "no_cursor")->cursor());
    EXPECT_TRUE(cache.item(path, "done")->completed());
    EXPECT_TRUE(cache.item(path, "finished")->completed());
    // A completed dataset may still carry its last cursor, here 4.
    EXPECT_EQ(cache.item(path, "finished")->cursor(), (std::optional<Shape>(Shape{4})));
    // Open slices end where the writer has got to.
    EXPECT_EQ(get(1, "live").shape(), (Shape{5, 3}));
    EXPECT_EQ(get(1, "live", {kWhole, at(0)}).shape(), (Shape{5}));
    // An explicit stop is taken as given: 8 rows come back although the cursor stands at 5. Only
    // open slices follow the writer.
    EXPECT_EQ(get(1, "live", {{0, 8, 1}, at(0)}).shape(), (Shape{8}));
}

// Each test gets a writer process and a file of its own, so cursor moves do not leak between
// tests. Members are destroyed in reverse order: the cache goes first, then the writer, and the
// directory last, after both users of its file.
class LiveFile : public ::testing::Test {
  protected:
    // The LiveWriter constructor waits for the child's "ready", so a test body can open the file
    // at once. In the same way advance() returns only after the step was acknowledged, and no
    // sleeps are needed.
    void SetUp() override { writer = std::make_unique<testing::LiveWriter>(path); }
    // The writer's next step, taken while the cache holds the file open for reading.
    void advance(int n) { writer->step(n); }

    netcdf4_agent::testing::TempDir dir;
    std::string path = (dir.path() / "live.h5").string();
    std::unique_ptr<testing::LiveWriter> writer;
    CacheManager cache;
};

TEST_F(LiveFile, PlotsOfAMovedCursorAreReportedAndReadAnew) {
    const quvo::ndarray before = cache.getData(1, path, "live");
    cache.getData(2, path, "live", {kWhole, at(2)});
    // Plot 3 reads only datasets whose cursor does not move, so it must be missing from the
    // reports below.
    cache.getData(3, path, "done");
    cache.getData(3, path, "no_cursor");
    EXPECT_TRUE(cache.getUpdatedDatasetPlotIds().empty());

    advance(6);
    // The poll compares the cursor with the one last seen. Both users are reported, whatever part
    // of the dataset they select.
    EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(cache.getUpdatedDatasetPlotIds().empty());  // reported once per move
    const CacheItem* live = cache.item(path, "live");
    // The poll drops the stale arrays and selections but keeps the users, so the item pointer
    // stays valid and the plots can read anew.
    EXPECT_EQ(live->arrayCount(), 0u);
    EXPECT_TRUE(live->plotKeys().empty());
    EXPECT_EQ(live->cursor(), (std::optional<Shape>(Shape{6})));

    const quvo::ndarray after = cache.getData(1, path, "live");
    EXPECT_EQ(after.shape(), (Shape{6, 3}));
    const std::vector<double> values = after.asTypedList();
    // The last three values are row 5, the one added by the step to cursor 6.
    EXPECT_EQ(std::vector<double>(values.end() - 3, values.end()),
              (std::vector<double>{600.0, 601.0, 602.0}));
    EXPECT_EQ(before.shape(), (Shape{5, 3}));  // the old array is untouched

    advance(7);  // the writer finishes
    // The move that finishes the dataset is still reported, so that plots get the final data. Only
    // later moves are ignored.
    EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), (std::vector<std::int64_t>{1, 2}));  // users stay
    EXPECT_TRUE(live->completed());
    advance(8);
    EXPECT_TRUE(cache.getUpdatedDatasetPlotIds().empty());  // finished: no longer refreshed
}

TEST_F(LiveFile, KnownRangesFollowTheWriter) {
    const quvo::ndarray before = cache.getData(1, path, "live");
    ASSERT_TRUE(cache.knownRange(before));
    // Five rows of three hold 0 to 14.
    EXPECT_EQ(cache.knownRange(before), (std::optional(std::pair{0.0, 14.0})));
    advance(6);
    cache.getUpdatedDatasetPlotIds();
    // The poll dropped the array, so its range went with it, even though the test still holds the
    // array.
    EXPECT_FALSE(cache.knownRange(before));
    const quvo::ndarray after = cache.getData(1, path, "live");
    EXPECT_EQ(cache.knownRange(after), (std::optional(std::pair{0.0, 602.0})));
}

TEST_F(LiveFile, AxisValuesAreMadeOncePerReadAndStayWhenTheWriterMovesOn) {
    int made = 0;
    // Counts its calls, to tell a reused result from one that was computed again with equal
    // values.
    auto make = [&made](const quvo::ndarray& a) {
        ++made;
        return AxisValues{a.asTypedList(), std::nullopt};
    };
    const AxisValues first = cache.getAxisValues(1, path, "live", 1.0, make);
    const AxisValues again = cache.getAxisValues(1, path, "live", 1.0, make);
    const AxisValues other = cache.getAxisValues(2, path, "live", 1.0, make);
    // The result is kept per read and factor, not per plot, so three requests from two plots cost
    // one call.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(again.values.sharesWith(first.values));
    EXPECT_TRUE(other.values.sharesWith(first.values));
    // Asking for axis values registers the plot as a user just as getData does, so cursor moves
    // are reported to it too.
    EXPECT_EQ(cache.users(path, "live"), (std::vector<std::int64_t>{1, 2}));
    ASSERT_EQ(first.values.size(), 15u);  // 5 rows of 3
    // Another factor is other values, and -0 scales to other zeros than 0.
    const AxisValues scaled = cache.getAxisValues(1, path, "live", 1e-3, [](const quvo::ndarray& a) {
        return AxisValues{(a * 1e-3).asTypedList(), std::nullopt};
    });
    EXPECT_FALSE(scaled.values.sharesWith(first.values));
    EXPECT_DOUBLE_EQ(scaled.values[14], first.values[14] * 1e-3);
    // -0.0 == 0.0 holds for doubles, so a plain comparison of factors would merge these two calls
    // and hand one the zeros of the other sign.
    cache.getAxisValues(1, path, "live", -0.0, make);
    cache.getAxisValues(1, path, "live", 0.0, make);
    // One call for factor 1.0 and one for each zero. The scaled request used a function of its
    // own, which does not count.
    EXPECT_EQ(made, 3);

    advance(6);
    EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), (std::vector<std::int64_t>{1, 2}));
    const AxisValues moved = cache.getAxisValues(1, path, "live", 1.0, make);
    EXPECT_EQ(made, 4);  // the new read is made anew
    // Six rows of three now, after the step to cursor 6.
    ASSERT_EQ(moved.values.size(), 18u);
    EXPECT_EQ(std::vector<double>(moved.values.end() - 3, moved.values.end()),
              (std::vector<double>{600.0, 601.0, 602.0}));
    EXPECT_EQ(first.values.size(), 15u);  // what was handed out is untouched

    // Values handed out outlive the dataset and the file.
    cache.removePlotId(1);
    cache.removePlotId(2);
    // Both plots are gone, so the file is closed. The values checked next live on through the
    // test's own references.
    EXPECT_FALSE(cache.hasFile(path));
    EXPECT_EQ(moved.values[17], 602.0);
    EXPECT_EQ(first.values.useCount(), 3);  // first, again, other: nothing else holds it
}

TEST_F(LiveFile, AFailedMakeKeepsNothing) {
    // Throws in place of making values. The next request with the same factor must call its
    // function, not find a half-made entry.
    auto fails = [](const quvo::ndarray&) -> AxisValues { throw EngineError("bad factor"); };
    EXPECT_THROW(cache.getAxisValues(1, path, "live", 1.0, fails), EngineError);
    int made = 0;
    const AxisValues values = cache.getAxisValues(1, path, "live", 1.0, [&made](const quvo::ndarray& a) {
        ++made;
        return AxisValues{a.asTypedList(), std::nullopt};
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(values.values.size(), 15u);
}

// --- reading a plot item's coordinates ---

class ItemReading : public ::testing::Test {
  protected:
    // Closes the file before returning. The items carry the path and dataset names, so the cache
    // opens the file itself when it reads.
    std::vector<PlotItem> scan(const std::string& name) {
        auto file = h5::H5File::open(fixture(name));
        std::vector<PlotItem> items = getPlotItemsFromH5(file);
        file->close();
        return items;
    }
    // Returns a reference into the given vector, which must therefore outlive the result: keep the
    // scan in a local variable and do not pass a temporary.
    static const PlotItem& find(const std::vector<PlotItem>& items, const std::string& path) {
        for (const PlotItem& i : items)
            if (i.datasetPath == path) return i;
        throw std::runtime_error("no item " + path);
    }
    CacheManager cache;
};

TEST_F(ItemReading, AxisValuesAreInBaseUnits) {
    const auto items = scan("layout.nc");
    const std::vector<AxisValues> axes = fetchAxisData(1, find(items, "/temperature"), cache);
    ASSERT_EQ(axes.size(), 2u);
    EXPECT_EQ(axes[0].values, (std::vector<double>{0.0, 1e-3, 2e-3, 3e-3}));  // ms
    EXPECT_FALSE(axes[0].categories);
    // Integer depths in mm: converted to float64 before scaling, so never rounded to 0.
    ASSERT_EQ(axes[1].values.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(axes[1].values[i], (i + 1) * 1e-3);
    // Coordinates are read through the cache under their own dataset path, so the plot is a user
    // of those too and releases them on removal.
    EXPECT_EQ(cache.users(fixture("layout.nc"), "/time"), (std::vector<std::int64_t>{1}));
}

TEST_F(ItemReading, CoordinatesAreSharedByEveryReadAndOutliveTheirFirstHolder) {
    const auto items = scan("layout.nc");
    const PlotItem& item = find(items, "/temperature");
    std::vector<AxisValues> first = fetchAxisData(1, item, cache);
    const std::vector<AxisValues> second = fetchAxisData(1, item, cache);
    const std::vector<AxisValues> otherPlot = fetchAxisData(2, item, cache);
    ASSERT_EQ(first.size(), 2u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(second[i].values.sharesWith(first[i].values)) << i;
        EXPECT_TRUE(otherPlot[i].values.sharesWith(first[i].values)) << i;
    }
    // Drops the first holder and both plots, so that only second and otherPlot still refer to the
    // values.
    first.clear();
    cache.removePlotId(1);
    cache.removePlotId(2);
    EXPECT_EQ(second[0].values, (std::vector<double>{0.0, 1e-3, 2e-3, 3e-3}));
    EXPECT_DOUBLE_EQ(otherPlot[1].values[2], 3e-3);
    // Read again after the cache let the file go: new arrays, the same values.
    const std::vector<AxisValues> reread = fetchAxisData(3, item, cache);
    EXPECT_FALSE(reread[0].values.sharesWith(second[0].values));
    // Equality compares the contents, so the reread matches although it shares no storage.
    EXPECT_EQ(reread, second);
}

// A float64 coordinate in base units is sent as the cache's own array, not a copy of it: a
// line of 4.9e7 points kept a second 392 MB of its time axis in every result.
TEST_F(ItemReading, AFloat64CoordinateInBaseUnitsIsTheCachedArrayItself) {
    const auto items = scan("layout.nc");
    // A copy of the item, since the factor is changed on the next line and the scanned list is
    // const.
    PlotItem item = find(items, "/temperature");
    item.allDimensions[0].factor = 1.0;  // the time in its own unit
    const std::vector<AxisValues> axes = fetchAxisData(1, item, cache);
    const quvo::ndarray cached = cache.getData(1, fixture("layout.nc"), item.allDimensions[0].datasetName);
    ASSERT_EQ(cached.dtype(), quvo::DType::float64);
    // Compares addresses: a factor of 1 on float64 data needs no new array, so the axis points
    // straight into the cached one.
    EXPECT_EQ(axes[0].values.data(), std::get<double*>(cached.getDataPointer()));
    EXPECT_EQ(axes[0].values, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    // Scaled ones are copies, as before, and outlive the cache's array.
    EXPECT_NE(axes[1].values.data(), nullptr);
    const std::vector<double> depths = axes[1].values.toVector();
    std::vector<AxisValues> kept = axes;
    // After this the cache no longer keeps the array, so the axis values must hold its storage
    // themselves.
    cache.removePlotId(1);
    EXPECT_EQ(kept[0].values, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    EXPECT_EQ(kept[1].values, depths);
}

TEST_F(ItemReading, AFloat32VariableIsConvertedOnceAndCachedAsFloat64) {
    const std::string path = fixture("layout.nc");
    const quvo::ndarray first = cache.getData(1, path, "/temperature");
    EXPECT_EQ(first.dtype(), quvo::DType::float64);
    EXPECT_EQ(first.shape(), (std::vector<std::int64_t>{4, 3}));
    const std::vector<double> values = first.asTypedList();
    // Twelve values, 0 to 11, which float32 represents exactly, so the conversion can be compared
    // without a tolerance.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
    // The next result reads the converted array itself, with nothing converted again.
    EXPECT_EQ(cache.getData(1, path, "/temperature").handle(), first.handle());
    // Complex reads keep the file's type.
    EXPECT_EQ(cache.getData(2, path, "/temperature", {}, {}, DataType::complex).dtype(), quvo::DType::float32);
}

TEST_F(ItemReading, TextCoordinatesGiveCategories) {
    const auto items = scan("xarray.h5");
    const PlotItem& values = find(items, "/values");
    const std::vector<AxisValues> axes = fetchAxisData(4, values, cache);
    ASSERT_EQ(axes.size(), 2u);
    EXPECT_EQ(axes[0].values, (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
    // Labels cannot be plotted as numbers, so the axis gets the positions 0, 1, 2 and the labels
    // travel beside them as categories.
    EXPECT_EQ(axes[1].values, (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(axes[1].categories,
              (std::optional<std::vector<std::string>>({"red", "green", "blue"})));

    // Returns the labels first and the numbers second. For a text coordinate the numbers are the
    // positions.
    auto [labels, index] = _fetchCoordinate(4, values, values.allDimensions[1], cache);
    EXPECT_EQ(labels, (std::optional<std::vector<std::string>>({"red", "green", "blue"})));
    EXPECT_EQ(index.asTypedList(), (std::vector<double>{0.0, 1.0, 2.0}));
    auto [none, micro] = _fetchCoordinate(4, find(items, "/sub/values"),
                                          find(items, "/sub/values").allDimensions[0], cache);
    // A numeric coordinate has no labels, and its numbers come back already scaled by the factor
    // of the dimension.
    EXPECT_FALSE(none);
    ASSERT_EQ(micro.asTypedList().size(), 2u);
    EXPECT_DOUBLE_EQ(micro.asTypedList()[1], 200e-6);
}

TEST_F(ItemReading, SubgroupVariablesReadTheirOwnDataset) {
    const auto items = scan("layout.nc");
    const PlotItem& inner = find(items, "/inner/temperature");
    // The full path is needed because a variable of the same name exists in the root group.
    EXPECT_EQ(variableReadPath(inner), "/inner/temperature");
    EXPECT_EQ(errorVariableReadPath(inner), std::optional<std::string>("/inner/temperature_err"));
    EXPECT_EQ(errorVariableReadPath(find(items, "/profile")),
              std::optional<std::string>("/profile_err"));
    // A variable without an error companion gives an empty optional, which must be tested before
    // it is dereferenced as below.
    EXPECT_FALSE(errorVariableReadPath(find(items, "/temperature")));

    const quvo::ndarray own = cache.getData(1, inner.filePath, variableReadPath(inner));
    EXPECT_EQ(own.asTypedList(), (std::vector<double>{10.0, 20.0, 30.0, 40.0}));
    // The bare name would name the root group's 2-D variable of the same name.
    EXPECT_EQ(cache.getData(1, inner.filePath, inner.mainVariable.datasetName).shape(),
              (Shape{4, 3}));
    const quvo::ndarray errors = cache.getData(1, inner.filePath, *errorVariableReadPath(inner));
    EXPECT_EQ(errors.asTypedList(), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
}

TEST(ScaledToBaseUnit, RealNumbersBecomeFloat64AndComplexKeepTheirType) {
    struct Case {
        quvo::ndarray input;
        quvo::DType type;
    };
    const std::int32_t i32[] = {1, 2, 3};
    const std::int64_t i64[] = {1, 2, 3};
    const float f32[] = {1, 2, 3};
    const double f64[] = {1, 2, 3};
    const std::vector<Case> cases{
        {quvo::ndarray::fromBuffer<std::int32_t>(std::span<const std::int32_t>(i32), {3}),
         quvo::DType::float64},
        {quvo::ndarray::fromBuffer<std::int64_t>(std::span<const std::int64_t>(i64), {3}),
         quvo::DType::float64},
        {quvo::ndarray::fromBuffer<float>(std::span<const float>(f32), {3}), quvo::DType::float64},
        {quvo::ndarray::fromBuffer<double>(std::span<const double>(f64), {3}),
         quvo::DType::float64},
    };
    // Scaling by 1e-3 would truncate integers to 0, so the conversion to float64 has to come
    // before the product: 1, 2, 3 become 0.001, 0.002, 0.003.
    for (const Case& c : cases) {
        const quvo::ndarray scaled = scaledToBaseUnit(c.input, 1e-3);
        EXPECT_EQ(scaled.dtype(), c.type);
        EXPECT_NE(scaled.handle(), c.input.handle());  // always a new array
        const std::vector<double> v = scaled.asTypedList();
        ASSERT_EQ(v.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v[i], (i + 1) * 1e-3);
    }
    const std::complex<double> c128[] = {{1, 2}};
    const quvo::ndarray complex =
        scaledToBaseUnit(quvo::ndarray::fromBuffer<std::complex<double>>(
                             std::span<const std::complex<double>>(c128), {1}),
                         2.0);
    EXPECT_EQ(complex.dtype(), quvo::DType::complex128);
    const quvo::Element e = complex.flat[0];
    // Both parts are scaled: (1, 2) * 2 = (2, 4).
    EXPECT_EQ(std::get<quvo::Complex>(e), (quvo::Complex{2.0, 4.0}));

    // A NaN factor is refused with an exception rather than turning the whole axis into NaN.
    EXPECT_THROW(scaledToBaseUnit(cases[0].input, std::nan("")), quvo::QuvoException);
}

TEST(RawData, DimensionCountAndComplexFlag) {
    RawData raw;
    // Counts the arrays that are set among x, y and values: none gives 0, x with values gives 2,
    // and y added gives 3. Lengths are not compared, as the one-element arrays set later show.
    EXPECT_EQ(raw.nDim(), 0);
    EXPECT_FALSE(raw.hasComplexData());
    raw.x = quvo::arange(3);
    raw.values = quvo::arange(3);
    EXPECT_EQ(raw.nDim(), 2);
    EXPECT_FALSE(raw.hasComplexData());
    const std::complex<float> c64[] = {{1, 2}};
    raw.values = quvo::ndarray::fromBuffer<std::complex<float>>(
        std::span<const std::complex<float>>(c64), {1});
    // The flag follows the element type of the current values, and single precision complex counts
    // as well.
    EXPECT_TRUE(raw.hasComplexData());
    raw.y = quvo::arange(1);
    EXPECT_EQ(raw.nDim(), 3);
}

}  // namespace
}  // namespace netcdf4_agent
