/*
 * Reads attributes from fixture files and checks the Value each one turns into, or the exact error
 * it ends in. Most tests share a fixture class that opens one file; the rest open and close a file
 * of their own. Besides the values, they pin down behaviour that callers lean on: the order of
 * names and members, the stored number type, when attributes are opened and closed, and what still
 * answers after a close.
 */
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace h5;
using h5::log::Level;
using h5test::errorOf;
using h5test::fixture;
using h5test::LogCapture;
using testing::ElementsAre;

namespace {

// Gives each test a freshly opened file. TearDown closes it even when the test has done so
// already, so close() has to accept a second call.
class Attributes : public testing::Test {
protected:
    void SetUp() override {
        file = H5File::open(fixture("attrs.h5"));
        root = file->group();
    }
    void TearDown() override { file->close(); }
    // Returns a Value of its own, so references and pointers into it last until the end of the
    // full expression. Tests that look into a result over several statements keep it in a local
    // first.
    Value attr(const std::string& name) { return root->attr()[name]; }

    std::shared_ptr<H5File> file;
    std::shared_ptr<H5Group> root;
};

}  // namespace

TEST_F(Attributes, NamesAreInIncreasingNameOrder) {
    const auto& names = root->attr().names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.size(), root->attr().size());
    // Asks for a superset, so the file may gain attributes without breaking this test.
    EXPECT_THAT(names, testing::IsSupersetOf({"i64", "utf8", "refs", "seqs", "point"}));
}

TEST_F(Attributes, ScalarNumbers) {
    // as<T> throws unless exactly T is stored, so these lines check the type as well: signed
    // widths all widen to int64, unsigned ones to uint64.
    EXPECT_EQ(attr("i8").as<std::int64_t>(), -7);
    EXPECT_EQ(attr("i16").as<std::int64_t>(), -300);
    EXPECT_EQ(attr("i32").as<std::int64_t>(), -70000);
    EXPECT_EQ(attr("i64").as<std::int64_t>(), -5);
    // Unsigned values read as unsigned: a byte 200 is 200.
    EXPECT_EQ(attr("u8").as<std::uint64_t>(), 200u);
    EXPECT_EQ(attr("u16").as<std::uint64_t>(), 65535u);
    EXPECT_EQ(attr("u32").as<std::uint64_t>(), 4000000000u);
    EXPECT_EQ(attr("u64").as<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(attr("u8").toInt64(), 200);
    // The largest uint64 is beyond int64, and toInt64 must fail instead of wrapping to -1.
    EXPECT_THAT(errorOf([&] { attr("u64").toInt64(); }), testing::HasSubstr("does not fit"));
    // 0.5 and 2.25 are exact in binary, so plain equality is enough even after widening from
    // float.
    EXPECT_EQ(attr("f32").as<double>(), 0.5);
    EXPECT_EQ(attr("f64").as<double>(), 2.25);
    EXPECT_EQ(attr("f64").toDouble(), 2.25);
}

TEST_F(Attributes, ArraysBecomeNestedTypedLists) {
    EXPECT_EQ(attr("f32list").as<std::vector<float>>(), (std::vector<float>{1.5f, 2.5f, 3.5f}));
    EXPECT_THAT(attr("f32list").numbers(), ElementsAre(1.5, 2.5, 3.5));
    const auto grid = attr("i64grid");
    // Outer dimensions become plain lists and the innermost a typed one: a 2 x 3 grid is a list of
    // two int64 vectors of three.
    ASSERT_EQ(grid.list().size(), 2u);
    EXPECT_EQ(grid.list()[0].as<std::vector<std::int64_t>>(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(grid.list()[1].as<std::vector<std::int64_t>>(), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(attr("u8list").as<std::vector<std::uint8_t>>(), (std::vector<std::uint8_t>{200, 255}));
    const auto cube = attr("i16cube");
    EXPECT_EQ(cube.toString(), "[[[0, 1], [2, 3]], [[4, 5], [6, 7]]]");
    // Nesting does not widen the elements; the innermost list keeps its 16-bit type.
    EXPECT_TRUE(cube.list()[1].list()[0].is<std::vector<std::int16_t>>());
}

TEST_F(Attributes, Strings) {
    EXPECT_EQ(attr("utf8").text(), "caf\u00e9");
    // Bytes marked ASCII read as UTF-8 where they are UTF-8 (netCDF tools mark their UTF-8 text
    // so), else one character per byte.
    EXPECT_EQ(attr("ascii_bytes").text(), "caf\u00e9");
    EXPECT_EQ(attr("ascii_latin1").text(), "caf\u00e9");
    EXPECT_EQ(attr("fixed_utf8").text(), "\u00b0C");
    // The failure comes from reading the attribute, before any accessor is called on the value.
    EXPECT_THAT(errorOf([&] { attr("bad_utf8"); }), testing::StartsWith("FormatException"));
    EXPECT_EQ(attr("fixed16").text(), "abc");
    EXPECT_EQ(attr("fixed3").text(), "xyz");
    EXPECT_EQ(errorOf([&] { attr("fixedlist"); }), "Rank 1 Non-variable strings are currently not supported");
    const auto list = attr("vlenlist");
    ASSERT_EQ(list.list().size(), 2u);
    EXPECT_EQ(list.list()[0].text(), "one");
    EXPECT_EQ(list.list()[1].text(), "tw\u00f6");
    EXPECT_EQ(errorOf([&] { attr("vlen2d"); }), "H5RankException");
    // A text read as text: a text or a list of one text, nothing else.
    EXPECT_EQ(attr("one_text").list().size(), 1u);
    EXPECT_EQ(attr("one_text").textOrSingle(), "\u00b5m");
    // The pointer aims into the temporary Value, so it is dereferenced within the same expression.
    EXPECT_EQ(*attr("utf8").asText(), "caf\u00e9");
    // Two texts are not taken as one: asText gives null here, and textOrSingle fails below.
    EXPECT_EQ(attr("vlenlist").asText(), nullptr);
    EXPECT_EQ(attr("f32list").asText(), nullptr);
    EXPECT_THAT(errorOf([&] { attr("vlenlist").textOrSingle(); }), testing::StartsWith("Value is not a text"));
}

TEST_F(Attributes, EnumerationsGiveMemberNames) {
    EXPECT_EQ(attr("flag").text(), "TRUE");
    EXPECT_TRUE(attr("flag2").isNull());
    EXPECT_EQ(attr("colour").text(), "BLUE");
}

TEST_F(Attributes, CompoundsBecomeMapsInMemberOrder) {
    const auto point = attr("point");
    ASSERT_EQ(point.map().size(), 3u);
    // A map is a vector of pairs, so the position is part of the result, not just the name.
    EXPECT_EQ(point.map()[0].first, "x");
    EXPECT_EQ(point.member("x").as<double>(), 1.5);
    EXPECT_EQ(point.member("n").as<std::int64_t>(), 7);
    EXPECT_EQ(point.member("label").text(), "p");
    const auto points = attr("points");
    ASSERT_EQ(points.list().size(), 2u);
    EXPECT_EQ(points.list()[1].member("x").as<double>(), 2.0);
    EXPECT_EQ(points.list()[1].member("label").text(), "b");
    // Pins the text form: doubles keep ".0", integers stay bare, texts are quoted and member names
    // are not.
    EXPECT_EQ(points.toString(), "[{x: 1.0, n: 1, label: \"a\"}, {x: 2.0, n: 2, label: \"b\"}]");
}

TEST_F(Attributes, SequencesBecomeOneListEach) {
    const auto seqs = attr("seqs");
    ASSERT_EQ(seqs.list().size(), 3u);
    EXPECT_EQ(seqs.list()[0].as<std::vector<std::int32_t>>(), (std::vector<std::int32_t>{1, 2, 3}));
    // An empty sequence keeps its place, so the third one is still found at index 2.
    EXPECT_EQ(seqs.list()[1].size(), 0u);
    EXPECT_EQ(seqs.list()[2].as<std::vector<std::int32_t>>(), (std::vector<std::int32_t>{4}));
}

TEST_F(Attributes, UnconvertibleClassesFail) {
    EXPECT_EQ(errorOf([&] { attr("opaque"); }), "H5TTypeException");
    EXPECT_EQ(errorOf([&] { attr("arr"); }), "Array attributes currently not supported.");
    // The text above does not show the exception's type, which callers may catch, so it is checked
    // separately.
    EXPECT_THROW(attr("opaque"), H5TTypeException);
}

TEST_F(Attributes, ReferencesOpenTheirObjectsThroughTheFile) {
    // Taken before any reference is read, as the count below is relative to it.
    const auto before = file->objects().size();
    auto target = attr("ref_ds").dataset();
    EXPECT_EQ(target->path(), "/target");
    EXPECT_THAT(target->getSlices({}).values<std::int32_t>(), ElementsAre(1, 2, 3));
    auto group = attr("ref_grp").group();
    EXPECT_EQ(group->path(), "/grp");
    const auto refs = attr("refs");
    ASSERT_EQ(refs.list().size(), 2u);
    EXPECT_EQ(refs.list()[0].dataset()->path(), "/target");
    EXPECT_EQ(refs.list()[1].group()->path(), "/grp");
    // One for ref_ds, one for ref_grp and two for refs. /target and /grp are each reached twice,
    // and each opening counts as an object of its own.
    EXPECT_EQ(file->objects().size(), before + 4);
    // Label and code match the NAMED_DATATYPE row of the object type table.
    EXPECT_EQ(errorOf([&] { attr("ref_type"); }), "object type Named Datatype (2) not supported");
    // Closing the file must also close the objects opened through references, though the test
    // still holds them.
    file->close();
    EXPECT_TRUE(target->isClosed());
    EXPECT_TRUE(group->isClosed());
}

TEST_F(Attributes, MissingNameFailsBeforeAnyLibraryCall) {
    LogCapture logs;
    EXPECT_EQ(errorOf([&] { attr("nope"); }), "AttributeError : nope does not exist.");
    // No record of an opening shows that the name was refused beforehand.
    EXPECT_EQ(logs.count("Opened attribute"), 0u);
}

TEST_F(Attributes, EveryPassReadsTheValuesAgain) {
    auto three = file->openDataset("/three");
    const auto& mgr = three->attr();
    LogCapture logs;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> names;
        std::vector<std::int64_t> values;
        for (const auto& [name, value] : mgr) {
            names.push_back(name);
            values.push_back(value.toInt64());
        }
        EXPECT_THAT(names, ElementsAre("a", "b", "c"));
        EXPECT_THAT(values, ElementsAre(1, 2, 3));
    }
    // Two passes over three attributes make six openings; values kept from the first pass would
    // leave three. The equal count of closings shows that none stays open.
    EXPECT_EQ(logs.count("Opened attribute with the id"), 6u);
    EXPECT_EQ(logs.count("Closed attribute with the id"), 6u);
    // Indices run from 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(errorOf([&] { mgr.entry(3); }), "IndexError : Index out of range.");
    three->close();
    // Names still answer after the dataset is closed, whereas a value needs the attribute opened
    // again and fails.
    EXPECT_THAT(mgr.names(), ElementsAre("a", "b", "c"));
    EXPECT_EQ(errorOf([&] { mgr["a"]; }), "Failed to open attribute");
}

TEST(CAttributes, BitfieldsReadUnsignedAndRankZeroSequencesFail) {
    auto file = H5File::open(fixture("cfixtures.h5"));
    auto root = file->group();
    EXPECT_EQ(root->attr()["bits"].as<std::uint64_t>(), 200u);
    EXPECT_EQ(errorOf([&] { root->attr()["seq_scalar"]; }),
              "IndexError : a variable-length attribute of rank 0 has no first extent");
    // No fixture class closes this file. Failed EXPECT checks do not end the test, so this line is
    // still reached after one.
    file->close();
}

TEST(NullAttributes, EmptyAttributesReadAsNull) {
    auto file = H5File::open(fixture("nullattrs.h5"));
    auto root = file->group();
    for (const char* name : {"empty_f8", "empty_text"}) {
        EXPECT_TRUE(root->attr()[name].isNull()) << name;
    }
    // A real zero stays a number.
    EXPECT_FALSE(root->attr()["zero"].isNull());
    EXPECT_EQ(root->attr()["zero"].as<double>(), 0.0);
    // Indexing a group gives a variant; std::get throws if "d" is not a dataset.
    auto d = std::get<std::shared_ptr<H5Dataset>>((*root)["d"]);
    EXPECT_TRUE(d->attr()["units"].isNull());
    // Iteration reads them the same way.
    std::size_t nulls = 0;
    for (const auto& [name, value] : root->attr()) nulls += value.isNull();
    // The root's two empty attributes; "units" belongs to d and is not met in this loop.
    EXPECT_EQ(nulls, 2u);
    file->close();
}

TEST(Netcdf, DimensionListsAndReferenceListsOpenTheirDatasets) {
    auto file = H5File::open(fixture("demo.nc"));
    auto root = file->group();
    EXPECT_EQ(root->attr()["title"].text(), "demo");
    EXPECT_THAT(root->datasets(), ElementsAre("temp", "time", "x"));

    auto temp = file->openDataset("/temp");
    EXPECT_EQ(temp->attr()["units"].text(), "K");
    const auto dims = temp->attr()["DIMENSION_LIST"];
    // One inner list per dimension of /temp, holding the scales attached to it: /time for the
    // first, /x for the second.
    ASSERT_EQ(dims.list().size(), 2u);
    ASSERT_EQ(dims.list()[0].list().size(), 1u);
    EXPECT_EQ(dims.list()[0].list()[0].dataset()->path(), "/time");
    EXPECT_EQ(dims.list()[1].list()[0].dataset()->path(), "/x");
    EXPECT_THAT(dims.list()[1].list()[0].dataset()->getSlices({}).values<float>(), ElementsAre(0.5, 1.5, 2.5, 3.5));

    auto time = file->openDataset("/time");
    EXPECT_EQ(time->attr()["CLASS"].text(), "DIMENSION_SCALE");
    const auto refs = time->attr()["REFERENCE_LIST"];
    ASSERT_EQ(refs.list().size(), 1u);
    // The link back: each entry pairs a dataset that uses this scale with the index of the
    // dimension it serves. Here that is /temp and 0, which agrees with /time being first in
    // DIMENSION_LIST.
    const auto& entry = refs.list()[0].map();
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry[0].second.dataset()->path(), "/temp");
    EXPECT_EQ(entry[1].second.toInt64(), 0);
    EXPECT_EQ(time->attr()["_Netcdf4Dimid"].toInt64(), 0);
    file->close();
}
