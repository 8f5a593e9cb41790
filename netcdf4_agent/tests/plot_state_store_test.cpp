/*
 * Checks the stored form of plot states byte by byte, and the boxes that keep them on disk.
 * Expected bytes come from the builders Expect and frame(), not from the writer, so a change of
 * format shows up even when writing and reading still agree with each other. The adapter tests
 * encode and decode single objects through a registry; the store tests save through
 * PlotStateStorageManager, then read the files or open the folder again. An open store holds
 * locks, so a test closes or destroys one store before another opens the same folder, except where
 * it checks the refusal.
 */
#include "netcdf4_agent/store/plot_state_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "netcdf4_agent/data_structures/adapters/plot_state_adapters.h"
#include "store_test_support.h"

namespace netcdf4_agent {
namespace {

using netcdf4_agent::testing::PythonChild;
using netcdf4_agent::testing::readFile;
using netcdf4_agent::testing::TempDir;
using netcdf4_agent::testing::writeFile;
using store::BoxReader;
using store::BoxValue;
using store::BoxWriter;
using ::testing::HasSubstr;
using T = AxisSelectionType;
using Bytes = std::vector<std::uint8_t>;

// Stands for a limit that is not set. NaN differs from itself, so tests on such limits use
// std::isnan or compare the stored bytes.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds expected bytes straight from the format table, independently of the writer.
struct Expect {
    Bytes b;
    Expect& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Expect& u32(std::uint32_t v) {
        // Lowest byte first by shifting, whatever the host's byte order: 0x01020304 becomes 04 03
        // 02 01.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Expect& f64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Expect& none() { return u8(0); }
    // An integer takes the same eight-byte double as a float; only the kind byte tells them apart,
    // and a field that needs a float refuses an integer.
    Expect& integer(double v) { return u8(1).f64(v); }
    Expect& float64(double v) { return u8(2).f64(v); }
    Expect& boolean(bool v) { return u8(3).u8(v ? 1 : 0); }
    Expect& text(const std::string& s) {
        // The length counts bytes and no terminator follows: "mV" becomes 04, 02 00 00 00, 6D 56.
        u8(4).u32(static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Expect& list(std::uint32_t n) { return u8(10).u32(n); }
    Expect& axisSelection(T type, double slice, std::optional<double> start,
                          std::optional<double> stop) {
        // An object with fields is its type byte, its field count, then an index before each
        // field's value. The range is a list of two in which an open end is a none, not a left-out
        // element.
        u8(33).u8(3);
        u8(0).u8(32).u8(static_cast<std::uint8_t>(type));
        u8(1).integer(slice);
        u8(2).list(2);
        start ? integer(*start) : none();
        return stop ? integer(*stop) : none();
    }
    Expect& dimInfo(const std::string& name, const std::string& label, const std::string& unit,
                    double factor, T type) {
        u8(34).u8(7);
        u8(0).text(name);
        u8(1).text(label);
        u8(2).text(unit);
        u8(3).float64(factor);
        u8(4).axisSelection(type, 0, 0, std::nullopt);
        u8(5).none();
        return u8(6).none();
    }
    Expect& limits(double min, double max) { return u8(43).u8(2).u8(0).float64(min).u8(1).float64(max); }
};

Bytes frame(const std::string& key, const Bytes& value) {
    // The length covers the whole frame, itself included: 4 for the length, 2 for the key's kind
    // and size, the key, the value and 4 for the checksum. "PlotCollId" with an integer gives 4 +
    // 2 + 10 + 9 + 4 = 29.
    const auto length = static_cast<std::uint32_t>(4 + 2 + key.size() + value.size() + 4);
    Expect f;
    f.u32(length).u8(1).u8(static_cast<std::uint8_t>(key.size()));
    for (char c : key) f.u8(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : value) f.u8(b);
    // The argument is evaluated before u32 appends to the buffer, so the checksum covers
    // everything ahead of itself, the length included.
    return f.u32(store::frameCrc32(f.b)).b;
}

// The value whose bytes smallStateBytes() spells out, so the two have to change together. The y
// limits are left unset and come out as NaN.
PlotState smallState() {
    PlotItem item("/f.nc", "/v", DimInfo("v", "V", "mV", AxisSelection(T::notApplicable)),
                  {DimInfo("/t", "time", "s", AxisSelection(T::xAxis))});
    AxisLimitSelection limits;
    limits.xLimits = {0.0, 1.0};
    limits.zLimits.heatmapColors = {{0.5, 0xFF102030u}};
    return PlotState({item}, PlotSettings{}, {{5, limits}});
}

Bytes smallStateBytes() {
    Expect e;
    e.u8(46).u8(3);
    e.u8(0).list(1);
    e.u8(35).u8(7);
    e.u8(0).text("/f.nc");
    e.u8(1).text("/v");
    // The unit "mV" is stored as its base unit "V" and the factor 0.001.
    e.u8(2).dimInfo("v", "V", "V", 0.001, T::notApplicable);
    e.u8(3).list(1).dimInfo("/t", "time", "s", 1.0, T::xAxis);
    e.u8(4).list(1).dimInfo("/t", "time", "s", 1.0, T::xAxis);
    // An integer list has a kind of its own, 6, whose elements are bare doubles; with no locked
    // dimension it is just an empty head.
    e.u8(5).u8(6).u32(0);
    e.u8(6).integer(1);
    e.u8(1).u8(42).u8(8);
    for (std::uint8_t i = 0; i < 6; ++i) e.u8(i).boolean(false);
    e.u8(6).integer(0);
    e.u8(7).u8(53).u8(2).u8(0).u8(52).u8(2).u8(1).float64(0.0);
    // A map is kind 11 and an entry count, then key and value in turn; the key 5 is the state code
    // the limits belong to.
    e.u8(2).u8(11).u32(1).integer(5);
    e.u8(45).u8(3);
    e.u8(0).limits(0.0, 1.0);
    e.u8(1).limits(kNaN, kNaN);
    e.u8(2).u8(44).u8(3).u8(0).float64(kNaN).u8(1).float64(kNaN);
    // A colour stop holds its position and colour without kind bytes or field indexes, the colour
    // lowest byte first: 0xFF102030 becomes 30 20 10 FF.
    e.u8(2).list(1).u8(231).f64(0.5).u8(0x30).u8(0x20).u8(0x10).u8(0xFF);
    return e.b;
}

class AdapterTest : public ::testing::Test {
  protected:
    AdapterTest() {
        // Both directions look types up in this registry, so the adapters have to be in it before
        // the first encode or decode.
        for (auto& adapter : plotStateAdapters()) registry.registerAdapter(adapter);
    }
    template <class V>
    Bytes encode(const V& v) {
        BoxWriter w(registry);
        w.writeObject(v);
        return w.takeBytes();
    }
    template <class V>
    V decode(const Bytes& bytes) {
        BoxReader r(bytes, registry);
        BoxValue value = r.readValue();
        EXPECT_EQ(r.remaining(), 0u);
        // The pointer reaches into the local value, hence the return by copy. It is null when the
        // bytes held another kind, and the throw then names that kind.
        const V* object = value.asObject<V>();
        if (!object) throw std::runtime_error("decoded a " + value.kindName());
        return *object;
    }

    store::TypeRegistry registry;
};

TEST_F(AdapterTest, RegisteredInTheFixedOrder) {
    // A type byte in these tests is the registered number plus 32: 14 gives 46 for a PlotState, 1
    // gives 33 for an AxisSelection and 201 gives 233 for an IntSet.
    EXPECT_EQ(registry.registrationOrder(),
              (std::vector<int>{14, 10, 11, 12, 13, 200, 199, 201, 3, 2, 1, 0, 20, 21}));
}

TEST_F(AdapterTest, WorkedExampleOfAPlotState) {
    EXPECT_EQ(encode(smallState()), smallStateBytes());
}

TEST_F(AdapterTest, AxisSelectionWithOpenRange) {
    const Bytes expected = Expect().axisSelection(T::average, 0, 0, std::nullopt).b;
    AxisSelection selection(T::average);
    EXPECT_EQ(encode(selection), expected);
    // Range [0, none]: kind 10 with (kind 1, 0.0) and (kind 0).
    const Bytes tail{10, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected.end() - tail.size()));
    EXPECT_EQ(decode<AxisSelection>(expected), selection);
}

TEST_F(AdapterTest, ColoursSetsAndEnumerations) {
    EXPECT_EQ(encode(ArgbColor{0xFF57106Eu}), (Bytes{232, 0x6E, 0x10, 0x57, 0xFF}));
    EXPECT_EQ(decode<ArgbColor>({232, 0x6E, 0x10, 0x57, 0xFF}), ArgbColor{0xFF57106Eu});
    const IntSet set{4, 2, 9};
    EXPECT_EQ(encode(set), Expect().u8(233).u32(3).f64(4).f64(2).f64(9).b);
    EXPECT_EQ(decode<IntSet>(encode(set)).values(), (std::vector<std::int64_t>{4, 2, 9}));
    EXPECT_EQ(encode(ComplexMappingMode::phase), (Bytes{52, 4}));
    EXPECT_EQ(encode(T::show), (Bytes{32, 5}));
}

struct EnumCase {
    std::uint8_t stored;
    T axisType;
    ComplexMappingMode mode;
};

TEST_F(AdapterTest, EnumerationBytesOutOfRangeReadAsTheFirstValue) {
    // One byte is read as both enumerations, whose lengths differ: 6 is still notApplicable for
    // the axis type but lies past the last mode, so there it falls back to real.
    for (const EnumCase& c : std::vector<EnumCase>{{0, T::xAxis, ComplexMappingMode::real},
                                                   {1, T::yAxis, ComplexMappingMode::imaginary},
                                                   {5, T::show, ComplexMappingMode::customAngle},
                                                   {6, T::notApplicable, ComplexMappingMode::real},
                                                   {9, T::xAxis, ComplexMappingMode::real},
                                                   {255, T::xAxis, ComplexMappingMode::real}}) {
        EXPECT_EQ(decode<AxisSelectionType>({32, c.stored}), c.axisType) << int(c.stored);
        EXPECT_EQ(decode<ComplexMappingMode>({52, c.stored}), c.mode) << int(c.stored);
    }
}

// Writes seven fields whatever the count says; a caller that passes 8 appends field 7 itself.
Expect settingsWithoutMapping(std::uint8_t count) {
    Expect e;
    e.u8(42).u8(count);
    e.u8(0).boolean(true).u8(1).boolean(false).u8(2).boolean(false);
    e.u8(3).boolean(true).u8(4).boolean(false).u8(5).boolean(true);
    e.u8(6).integer(30);
    return e;
}

TEST_F(AdapterTest, SettingsWithoutAComplexMappingReadAsMagnitude) {
    // The mapping may be left out of the count or stored as none; both read as magnitude with no
    // rotation.
    for (const Bytes& bytes : {settingsWithoutMapping(7).b, settingsWithoutMapping(8).u8(7).none().b}) {
        const PlotSettings s = decode<PlotSettings>(bytes);
        EXPECT_TRUE(s.returnFFT);
        EXPECT_TRUE(s.xLog);
        EXPECT_TRUE(s.zLog);
        EXPECT_FALSE(s.yLog);
        EXPECT_EQ(s.histBins, 30);
        EXPECT_EQ(s.complexMapping.mode, ComplexMappingMode::magnitude);
        EXPECT_EQ(s.complexMapping.rotationAngle, 0.0);
    }
}

TEST_F(AdapterTest, PlotItemRecomputesItsFreeDimensions) {
    Expect e;
    e.u8(35).u8(6);  // field 3 left out, field 6 disagrees with the dimensions
    e.u8(0).text("/f.nc").u8(1).text("/v");
    e.u8(2).dimInfo("v", "V", "V", 1, T::notApplicable);
    // A sliced dimension is not free, so of x axis, slice and average the first and last remain
    // and the count is 2, not the stored 99.
    e.u8(4).list(3);
    e.dimInfo("/a", "a", "s", 1, T::xAxis).dimInfo("/b", "b", "s", 1, T::slice);
    e.dimInfo("/c", "c", "s", 1, T::average);
    e.u8(5).u8(6).u32(1).f64(1);
    e.u8(6).integer(99);
    const PlotItem item = decode<PlotItem>(e.b);
    EXPECT_EQ(item.nFreeDimensions(), 2);
    EXPECT_EQ(item.freeDimension(0).label, "a");
    EXPECT_EQ(item.freeDimension(1).label, "c");
    EXPECT_EQ(item.lockedDimensions, (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(item.joinPlotDatasetName.has_value());
}

TEST_F(AdapterTest, UnknownFieldIndexesAreSkipped) {
    Expect e;
    // The unknown field 9 stands first, so the reader must step over its whole value to find
    // fields 0 and 1.
    e.u8(43).u8(3).u8(9).text("from a later version").u8(0).float64(-1).u8(1).float64(2);
    const LimitSelection l = decode<LimitSelection>(e.b);
    EXPECT_EQ(l.min, -1.0);
    EXPECT_EQ(l.max, 2.0);
}

TEST_F(AdapterTest, MissingOrMistypedRequiredFieldsFail) {
    // The last entry is an axis selection whose range list holds one element instead of two.
    // Nothing is converted or filled in for these fields, unlike a missing complex mapping.
    const std::vector<Bytes> bad{
        Expect().u8(43).u8(1).u8(0).float64(1).b,                 // max missing
        Expect().u8(43).u8(2).u8(0).integer(1).u8(1).float64(2).b,  // integer where a float belongs
        settingsWithoutMapping(8).u8(7).integer(2).b,              // mapping of another kind
        Expect().u8(53).u8(1).u8(1).float64(0.5).b,                 // mode missing
        Expect().u8(33).u8(3).u8(0).u8(32).u8(3).u8(1).integer(0).u8(2).list(1).none().b,
    };
    for (const Bytes& bytes : bad) {
        BoxReader r(bytes, registry);
        EXPECT_THROW(r.readValue(), store::BoxDecodeError) << "type byte " << int(bytes[0]);
    }
}

TEST_F(AdapterTest, RichStateRoundTrips) {
    DimInfo main("sig", "I", "mV", AxisSelection(T::notApplicable), DataType::complex, "sig__std");
    main.extraName = "extra";
    AxisSelection averaged(T::average);
    averaged.setRange(2, 8);
    AxisSelection sliced(T::slice);
    sliced.sliceIndex = 17;
    PlotItem item("/data/f.h5", "/g/sig", main,
                  {DimInfo("/g/t", "time", "ms", AxisSelection(T::xAxis)),
                   DimInfo("/g/f", "freq", "kHz", sliced), DimInfo("/g/r", "rep", "", averaged)},
                  {1}, "joined");
    PlotSettings settings{true, true, false, false, true, false, 64,
                          ComplexMapping{ComplexMappingMode::customAngle, 0.25}};
    AxisLimitSelection limits;
    limits.yLimits = {-3.5, kNaN};
    limits.zLimits = LimitSelectionWithColorInfo{0.0, 10.0, {{0.0, 0x11223344u}, {1.0, 0xFFFFFFFFu}}};
    PlotState state({item, item}, settings, {{-7, limits}, {12, AxisLimitSelection()}});

    const PlotState back = decode<PlotState>(encode(state));
    ASSERT_EQ(back.plotItems.size(), 2u);
    const PlotItem& b = back.plotItems[0];
    EXPECT_EQ(b.filePath, "/data/f.h5");
    EXPECT_EQ(b.datasetPath, "/g/sig");
    EXPECT_EQ(b.mainVariable, item.mainVariable);
    EXPECT_EQ(b.mainVariable.datasetNameOfYErrVar, std::optional<std::string>("sig__std"));
    EXPECT_EQ(b.mainVariable.extraName, std::optional<std::string>("extra"));
    EXPECT_EQ(b.mainVariable.dType, DataType::double_);  // not stored
    EXPECT_EQ(b.allDimensions, item.allDimensions);
    EXPECT_EQ(b.allDimensions[0].baseUnit, "s");
    EXPECT_EQ(b.allDimensions[0].factor, 0.001);
    EXPECT_EQ(b.lockedDimensions, item.lockedDimensions);
    EXPECT_FALSE(b.joinPlotDatasetName.has_value());  // not stored
    // The decoded items have lost their data type and join name, and the state code still matches,
    // so limits filed under it are found again after a reload.
    EXPECT_EQ(back.stateCode(), state.stateCode());

    EXPECT_EQ(back.plotSettings.histBins, 64);
    EXPECT_TRUE(back.plotSettings.returnFFT && back.plotSettings.returnHistogram &&
                back.plotSettings.yLog);
    EXPECT_FALSE(back.plotSettings.returnCorrelation || back.plotSettings.xLog ||
                 back.plotSettings.zLog);
    EXPECT_EQ(back.plotSettings.complexMapping.mode, ComplexMappingMode::customAngle);
    EXPECT_EQ(back.plotSettings.complexMapping.rotationAngle, 0.25);

    ASSERT_EQ(back.limitsByStateCode.size(), 2u);
    const AxisLimitSelection& l = back.limitsByStateCode.at(-7);
    EXPECT_TRUE(std::isnan(l.xLimits.min) && std::isnan(l.xLimits.max));
    EXPECT_EQ(l.yLimits.min, -3.5);
    EXPECT_TRUE(std::isnan(l.yLimits.max));
    EXPECT_EQ(l.zLimits.max, 10.0);
    EXPECT_EQ(l.zLimits.heatmapColors, limits.zLimits.heatmapColors);
    EXPECT_EQ(back.limitsByStateCode.at(12).zLimits.heatmapColors, initialColorStops());
}

// --- the store ---

class PlotStoreTest : public ::testing::Test {
  protected:
    std::string folder() const { return plotStateStoreFolder((dir.path() / "user_data").string()); }
    std::filesystem::path file(const std::string& name) const {
        return dir.path() / "user_data'hive_store" / name;
    }
    // The policy and the handler are set before initStorage() so that they hold from the moment
    // the boxes open. The handler captures the fixture, which therefore has to outlive the store.
    std::unique_ptr<PlotStateStore> open() {
        auto s = std::make_unique<PlotStateStore>();
        s->setCompactionPolicy({1000000, 1.0});  // keep every frame for the frame counts
        s->setErrorHandler([this](const std::string& m) { errors.push_back(m); });
        s->initStorage(folder());
        return s;
    }

    TempDir dir;
    std::vector<std::string> errors;
};

TEST_F(PlotStoreTest, FolderAndBoxFiles) {
    EXPECT_EQ(plotStateStoreFolder("/base/user_data"), "/base/user_data'hive_store/");
    auto s = open();
    for (const char* name : {"netcdf4plotstatesdata", "netcdf4plotstatesoverview", "netcdf4settings"}) {
        EXPECT_TRUE(std::filesystem::exists(file(std::string(name) + ".box"))) << name;
        EXPECT_TRUE(std::filesystem::exists(file(std::string(name) + ".lock"))) << name;
    }
    EXPECT_THROW(s->initStorage(folder()), PlotStoreError);  // already open
}

TEST_F(PlotStoreTest, CollectionIdsLastAcrossRuns) {
    {
        auto s = open();
        // The call returns the stored number and writes the next one, counting from 0 in a new
        // store: 0 and 1 in this run leave 2 on disk, and the next run starts there.
        EXPECT_EQ(s->plotCollIdGenerator(), 0);
        // The settings box now holds exactly one frame: "PlotCollId" -> 1.
        EXPECT_EQ(readFile(file("netcdf4settings.box")),
                  frame("PlotCollId", Expect().integer(1).b));
        EXPECT_EQ(s->plotCollIdGenerator(), 1);
    }
    auto s = open();
    EXPECT_EQ(s->plotCollIdGenerator(), 2);
    EXPECT_EQ(*s->settingsBox().get(std::string("PlotCollId"))->asInteger(), 3);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PlotStoreTest, CollectionIdThatIsNoIntegerFailsTheCaller) {
    {
        auto s = open();
        s->settingsBox().put(std::string("PlotCollId"), BoxValue::text("7"));
    }
    auto s = open();
    try {
        s->plotCollIdGenerator();
        FAIL() << "took a text as the collection id";
    } catch (const PlotStoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not an integer"));
    }
    PlotStateStore closed;
    EXPECT_THROW(closed.plotCollIdGenerator(), PlotStoreError);
}

TEST_F(PlotStoreTest, SavesWriteDataAndOverviewFrames) {
    const std::string k = "0b5c9d3e-1f2a-4b6c-8d7e-9f0a1b2c3d4e_3";
    auto s = open();
    PlotStateStorageManager manager(*s);
    const PlotState state = smallState();
    manager.savePlotState(k, 2, 4, state);
    // Saving the same state again adds a second data frame but no overview frame, because the set
    // of plots under collection 2 is already {4}.
    manager.savePlotState(k, 2, 4, state);

    const Bytes overview24 = Expect().u8(11).u32(1).integer(2).u8(233).u32(1).f64(4).b;
    const Bytes data = frame(k + "-2-4", smallStateBytes());
    EXPECT_EQ(readFile(file("netcdf4plotstatesoverview.box")), frame(k, overview24));
    Bytes twoFrames = data;
    twoFrames.insert(twoFrames.end(), data.begin(), data.end());
    EXPECT_EQ(readFile(file("netcdf4plotstatesdata.box")), twoFrames);

    manager.savePlotState(k, 2, 5, state);
    EXPECT_EQ(s->overviewBox().frameCountInFile(), 2u);
    EXPECT_EQ(s->dataBox().frameCountInFile(), 3u);
    const BoxValue stored = *s->overviewBox().get(k);
    ASSERT_EQ(stored.asMap()->size(), 1u);
    EXPECT_EQ(*stored.asMap()->at(0).first.asInteger(), 2);
    EXPECT_EQ(stored.asMap()->at(0).second.asObject<IntSet>()->values(),
              (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(PlotStateStorageManager::formatKey(k, 12, 5), k + "-12-5");
    EXPECT_TRUE(errors.empty());
}

TEST_F(PlotStoreTest, OverviewOfANewRunStartsAfresh) {
    const std::string k = "file_1";
    {
        auto s = open();
        PlotStateStorageManager manager(*s);
        manager.savePlotState(k, 2, 4, smallState());
        manager.savePlotState(k, 2, 5, smallState());
    }
    auto s = open();
    PlotStateStorageManager manager(*s);
    // The manager's overview lives in memory and is not loaded from the box, so the first save of
    // a run replaces the stored entry for its key; collection 2 drops out of it.
    EXPECT_TRUE(manager.overview().empty());
    manager.savePlotState(k, 3, 0, smallState());
    manager.savePlotState("other_1", 3, 1, smallState());
    manager.savePlotState(k, 4, 0, smallState());

    const BoxValue stored = *s->overviewBox().get(k);
    ASSERT_EQ(stored.asMap()->size(), 2u);  // collections 3 and 4, not 2
    EXPECT_EQ(*stored.asMap()->at(0).first.asInteger(), 3);
    EXPECT_EQ(stored.asMap()->at(0).second.asObject<IntSet>()->values(), std::vector<std::int64_t>{0});
    EXPECT_EQ(*stored.asMap()->at(1).first.asInteger(), 4);
    // The states of the earlier run are still there, decoded at open.
    EXPECT_TRUE(s->dataBox().getObject<PlotState>(std::string("file_1-2-5")).has_value());
}

TEST_F(PlotStoreTest, StateIsStoredAsItIsAtTheSave) {
    {
        auto s = open();
        PlotStateStorageManager manager(*s);
        PlotState state = smallState();
        manager.savePlotState("f_1", 0, 0, state);
        // The save has already encoded the state, so edits to the caller's object do not reach the
        // file.
        state.plotSettings.histBins = 99;
        state.plotItems[0].allDimensions[0].label = "changed";
    }
    auto s = open();
    const PlotState back = *s->dataBox().getObject<PlotState>(std::string("f_1-0-0"));
    EXPECT_EQ(back.plotSettings.histBins, 0);
    EXPECT_EQ(back.plotItems[0].allDimensions[0].label, "time");
    EXPECT_EQ(back.stateCode(), smallState().stateCode());
}

TEST_F(PlotStoreTest, FailedSavesGoToTheErrorHandlerNotTheCaller) {
    PlotStateStore closed;
    closed.setErrorHandler([this](const std::string& m) { errors.push_back(m); });
    PlotStateStorageManager manager(closed);
    // The manager reports through the store's handler and swallows the failure; a failed overview
    // write does not stop the attempt to write the state.
    EXPECT_NO_THROW(manager.savePlotState("f_1", 0, 0, smallState()));
    ASSERT_EQ(errors.size(), 2u);  // the overview and the state
    EXPECT_THAT(errors[0], HasSubstr("not open"));
}

TEST_F(PlotStoreTest, CutShortDataBoxKeepsTheEarlierStates) {
    {
        auto s = open();
        PlotStateStorageManager manager(*s);
        manager.savePlotState("f_1", 0, 0, smallState());
        manager.savePlotState("f_1", 0, 1, smallState());
    }
    // Both keys have the same length, so both frames have this size; cutting at one frame plus 20
    // bytes leaves the first whole and the second too short for its stated length.
    const std::uint64_t oneFrame = frame("f_1-0-0", smallStateBytes()).size();
    std::filesystem::resize_file(file("netcdf4plotstatesdata.box"), oneFrame + 20);

    ::testing::internal::CaptureStdout();
    auto s = open();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Recovering corrupted box.\n");
    EXPECT_EQ(s->dataBox().keys(), std::vector<store::BoxKey>{std::string("f_1-0-0")});
    // Recovery also cuts the file back to the end of the last whole frame, dropping the 20 stray
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(file("netcdf4plotstatesdata.box")), oneFrame);
    EXPECT_EQ(s->overviewBox().size(), 1u);
}

// The frame's length and checksum are right, so this is no cut-short box to recover from: decoding
// the value fails, and the whole open with it.
TEST_F(PlotStoreTest, UndecodableStoredStateFailsTheOpen) {
    { open(); }
    // A whole frame whose value is a PlotState without its settings and limits.
    writeFile(file("netcdf4plotstatesdata.box"),
              frame("f_1-0-0", Expect().u8(46).u8(1).u8(0).list(0).b));
    PlotStateStore s;
    try {
        s.initStorage(folder());
        FAIL() << "opened a store with an undecodable state";
    } catch (const PlotStoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Could not open the plot-state store in"));
        EXPECT_THAT(e.what(), HasSubstr("Stored PlotState lacks field"));
    }
    EXPECT_FALSE(s.isOpen());
}

TEST_F(PlotStoreTest, SecondOpenerIsRefusedAndReleasesWhatItOpened) {
    auto first = open();
    PlotStateStore second;
    try {
        second.initStorage(folder());
        FAIL() << "opened a store that is in use";
    } catch (const PlotStoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("locked by another process"));
    }
    EXPECT_EQ(first->plotCollIdGenerator(), 0);
    first->close();
    // The same object can be opened again after its failure, once the lock is free. It continues
    // at 1, the number the first store wrote.
    EXPECT_NO_THROW(second.initStorage(folder()));
    EXPECT_EQ(second.plotCollIdGenerator(), 1);
}

TEST_F(PlotStoreTest, BoxHeldByAnotherProcessFailsTheOpenAndFreesTheOthers) {
    { open(); }
    PythonChild holder(netcdf4_agent::testing::kHoldLockScript,
                       {file("netcdf4plotstatesoverview.lock").string()});
    // Waiting for this line makes sure the lock is held before the store tries to take it.
    ASSERT_EQ(holder.readLine(), "locked");
    PlotStateStore s;
    EXPECT_THROW(s.initStorage(folder()), PlotStoreError);
    // The data box, opened before the failure, was let go again.
    store::BoxStore boxes;
    boxes.init(folder());
    // Stored values are decoded while a box opens, so the adapters are registered first.
    registerPlotStateAdapters(boxes);
    EXPECT_NO_THROW(boxes.openBox(kPlotStatesDataBox));
}

TEST_F(PlotStoreTest, ProcessStore) {
    initStorage(folder());
    EXPECT_EQ(plotCollIdGenerator(), 0);
    EXPECT_EQ(plotCollIdGenerator(), 1);
    PlotStateStorageManager manager;
    manager.savePlotState("f_1", 1, 0, smallState());
    EXPECT_TRUE(plotStateStore().dataBox().containsKey(std::string("f_1-1-0")));
    // This store belongs to the process and outlives the test, so it is closed here to let go of
    // the folder.
    plotStateStore().close();
    EXPECT_FALSE(plotStateStore().isOpen());
}

}  // namespace
}  // namespace netcdf4_agent
