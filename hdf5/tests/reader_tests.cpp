/*
 * Drives the reader the way a user does: open a file, reach groups and datasets through it, then
 * read selections, attributes and storage details from prepared fixture files. The file object
 * tracks what was opened through it and closes it all, so many cases check ids, close order and
 * what is left after a failure. Values are compared with formulas that the fixtures follow, and
 * refusals by their exact texts. The last case reads a file while another process is still
 * appending to it, in step with that process line by line.
 */
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bindings/h5_bindings.h"
#include "utility/h5_text.h"

using namespace h5;
using h5::log::Level;
using h5test::errorOf;
using h5test::fixture;
using h5test::LogCapture;
using testing::ElementsAre;

namespace {

// Copies the values out, so the result outlives the buffer, which is often a temporary at the
// call. T has to be the type the reader delivers, not the stored one: half precision floats are
// fetched as float.
template <class T>
std::vector<T> valuesOf(const ArrayBuffer& a) {
    auto v = a.values<T>();
    return std::vector<T>(v.begin(), v.end());
}

std::vector<double> doubles(const ArrayBuffer& a) { return valuesOf<double>(a); }

// The end is exclusive, as in a Slice: iota(60, 80) gives the 20 values 60 to 79.
std::vector<double> iota(double from, double to) {
    std::vector<double> v;
    for (double x = from; x < to; ++x) v.push_back(x);
    return v;
}

// A target that keeps its own storage and records what the reader asked of it.
class RecordingTarget : public ArrayTarget {
public:
    void* create(const std::vector<std::int64_t>& shape_, ElementType type_) override {
        ++creates;
        shape = shape_;
        type = type_;
        // The floor of one byte per element keeps the storage non-empty for a type whose
        // elementSize is 0.
        storage.assign(static_cast<std::size_t>(getNElem(shape_)) * std::max<std::size_t>(elementSize(type_), 1), 0);
        // The marker tells an element the reader left out from one it set to the empty string.
        strings.assign(static_cast<std::size_t>(getNElem(shape_)), "<unset>");
        // A string read gets no block to write into; its elements arrive one by one through
        // setString.
        return type_ == ElementType::string ? nullptr : storage.data();
    }
    void setString(std::int64_t i, const char* bytes, std::int64_t length) override {
        // Adds 1 for a null pointer. Such an element is stored as "", so this counter is what
        // tells it from a real empty string.
        nullElements += bytes == nullptr;
        // The length decides where the text ends, so the bytes need no closing zero.
        strings[static_cast<std::size_t>(i)] = bytes ? std::string(bytes, static_cast<std::size_t>(length)) : "";
        lengths.push_back(length);
    }
    int creates = 0;
    int nullElements = 0;
    std::vector<std::int64_t> shape;
    ElementType type = ElementType::float64;
    std::vector<unsigned char> storage;
    std::vector<std::string> strings;
    std::vector<std::int64_t> lengths;
};

// Opens numbers.h5 anew for each test and closes it afterwards, so an object left open or a failed
// read in one test does not reach the next.
class Numbers : public testing::Test {
protected:
    void SetUp() override { file = H5File::open(fixture("numbers.h5")); }
    void TearDown() override { file->close(); }
    std::shared_ptr<H5File> file;
};

}  // namespace

TEST(Files, OpenKeepsPathAndIdUntilClosed) {
    const auto path = fixture("numbers.h5");
    auto file = H5File::open(path);
    EXPECT_EQ(file->path(), path);
    EXPECT_GT(file->fileId(), 0);
    EXPECT_FALSE(file->isClosed());
    file->close();
    EXPECT_TRUE(file->isClosed());
    // -1 marks a closed object. Using the closed file then fails as an ordinary open error, with
    // the same text as a missing path.
    EXPECT_EQ(file->fileId(), -1);
    EXPECT_EQ(errorOf([&] { file->openDataset("/grid"); }), "Failed to open dataset");
}

TEST(Files, NonHdf5FileFailsToOpen) {
    h5test::TempDir dir;
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the open is tried.
    std::ofstream(dir.file("plain.txt")) << "not hdf5";
    EXPECT_EQ(errorOf([&] { H5File::open(dir.file("plain.txt")); }), "Failed to open file");
    EXPECT_EQ(errorOf([&] { H5File::open(dir.file("missing.h5")); }), "Failed to open file");
}

// The library's own report of a failed call (its error stack) goes to the log as one record
// per failure, never to stderr; the failure still carries the library's reason.
TEST(Files, TheLibrarysErrorStackGoesToTheLogNotToStderr) {
    h5test::TempDir dir;
    std::ofstream(dir.file("plain.txt")) << "not hdf5";
    std::vector<std::string> records;
    // The sink refers to the local records, so it has to be taken out again before this function
    // returns. It keeps just the library's reports and drops the reader's own lines.
    log::setSink([&](log::Level, const std::string& line) {
        if (line.rfind("The HDF5 library reports:", 0) == 0) records.push_back(line);
    });
    const log::Level threshold = log::threshold();
    log::setThreshold(log::Level::fine);
    // Text still buffered for the real stderr has to leave before descriptor 2 is pointed
    // elsewhere, or it would end up in the captured file.
    std::fflush(stderr);
    // The duplicate keeps the real stderr reachable for the way back. The switch is made at the
    // descriptor because the C library writes there without passing through C++ streams.
    const int saved = ::dup(2);
    const std::string captured = dir.file("stderr.txt");
    const int sink = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(sink, 2);
    // Stays empty if the open does not throw, so the check of reason below also covers a missing
    // exception.
    std::string reason;
    try {
        H5File::open(dir.file("plain.txt"));
    } catch (const Error& e) {
        reason = e.libraryReason();
    }
    // Flushed while descriptor 2 still points to the file, so that buffered output of the library
    // is caught and not sent to the real stderr afterwards.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(sink);
    // Threshold and sink are put back before the checks, since a failed ASSERT returns at once and
    // would leave them in place for later tests.
    log::setThreshold(threshold);
    log::setSink({});
    std::ifstream in(captured);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // HDF5-DIAG is how the library's default error printout begins, so finding it would mean that
    // the printout was still switched on.
    EXPECT_EQ(text.find("HDF5-DIAG"), std::string::npos) << text;
    EXPECT_FALSE(reason.empty());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("H5Fopen"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find(reason), std::string::npos) << records[0];
}

TEST(Files, PathWithAccentsOpensAsUtf8) {
    auto file = H5File::open(fixture("caf\u00e9 dir/donn\u00e9es.h5"));
    auto values = file->openDataset("/v")->getSlices({});
    EXPECT_THAT(valuesOf<std::int32_t>(values), ElementsAre(42));
    file->close();
}

TEST(Files, DroppingTheLastReferenceClosesEverything) {
    std::shared_ptr<H5Dataset> dataset;
    {
        // The inner scope holds the one strong reference to the file. The dataset outlives it but
        // does not keep it open: it ends up closed, with no id and a null file().
        auto file = H5File::open(fixture("numbers.h5"));
        dataset = file->openDataset("/ten");
        EXPECT_FALSE(dataset->isClosed());
    }
    EXPECT_TRUE(dataset->isClosed());
    EXPECT_EQ(dataset->datasetId(), -1);
    EXPECT_EQ(dataset->file(), nullptr);
}

TEST(Files, CloseGoesFromLastOpenedToFirstThenTheFile) {
    auto file = H5File::open(fixture("groups.h5"));
    auto group = file->openGroup("/a");
    auto first = file->openDataset("/b");
    auto second = file->openDataset("/a/inner/leaf");
    const auto fileId = file->fileId();
    ASSERT_EQ(file->objects().size(), 3u);
    // The ids are taken before the close, which resets them to -1. They stand in the expected
    // order, the reverse of the opening order.
    const auto ids = std::vector<Id>{second->datasetId(), first->datasetId(), group->groupId()};

    // The capture starts after the opens, and the loop below keeps just the "Closed" lines, so
    // their order is the order of the closing calls.
    LogCapture logs(Level::info);
    file->close();
    std::vector<std::string> closes;
    for (const auto& [level, line] : logs.lines()) {
        if (line.rfind("Closed ", 0) == 0) closes.push_back(line);
    }
    EXPECT_THAT(closes, ElementsAre("Closed dataset with id " + std::to_string(ids[0]),
                                    "Closed dataset with id " + std::to_string(ids[1]),
                                    "Closed group with id " + std::to_string(ids[2]),
                                    "Closed file with id " + std::to_string(fileId)));
    EXPECT_TRUE(group->isClosed() && first->isClosed() && second->isClosed());
    EXPECT_EQ(group->groupId(), -1);

    // A second close does nothing at all, which shows in an empty log.
    logs.clear();
    file->close();
    EXPECT_TRUE(logs.lines().empty());
}

TEST(Files, ObjectsClosedEarlyAreSkippedByTheFileClose) {
    auto file = H5File::open(fixture("groups.h5"));
    auto first = file->openDataset("/b");
    first->close();
    first->close();  // a second close does nothing
    // The capture starts after both early closes, so a "Closed dataset" line could come from the
    // file's close alone, trying the dataset once more.
    LogCapture logs(Level::info);
    file->close();
    EXPECT_EQ(logs.count("Closed dataset"), 0u);
    EXPECT_EQ(logs.count("Closed file"), 1u);
}

// An object whose id the library has dropped (as when its file was written anew) fails to
// close; the rest and the file are closed all the same, and the first failure is reported, so
// the library keeps no old view of the file for the next open.
TEST(Files, AnObjectThatFailsToCloseDoesNotKeepTheFileOpen) {
    const std::string path = fixture("groups.h5");
    auto file = H5File::open(path);
    auto group = file->openGroup("/a");
    auto first = file->openDataset("/b");
    // Each open returns an id of its own, even for the same dataset, so dropping the first id
    // leaves this one valid.
    auto second = file->openDataset("/b");
    // Closed through the binding, so the object still holds an id that the library no longer knows
    // and its own close must fail.
    HDF5Bindings::instance().H5D.close(first->datasetId());  // gone behind the reader's back
    LogCapture logs(Level::info);
    EXPECT_EQ(errorOf([&] { file->close(); }), "Failed to close dataset");
    EXPECT_TRUE(file->isClosed());
    EXPECT_TRUE(second->isClosed());
    EXPECT_TRUE(group->isClosed());
    // The group was opened first and is therefore closed last, after the failing dataset. Its
    // record proves that the loop went on past the failure.
    EXPECT_EQ(logs.count("Closed group"), 1u);
    EXPECT_EQ(logs.count("Closed file"), 1u);
    // The result is the number of ids that had to be released. HDF5 keeps a file open inside the
    // library while ids of its objects remain, so 0 shows that no such id is left.
    EXPECT_EQ(H5File::releaseLibraryHold(path), 0u);  // nothing of it left in the library
    file->close();                                     // closed: nothing more
}

// Ids the reader did not track (opened beside it) keep the library's view of a closed file;
// releasing the path drops them, and only those of that path.
TEST(Files, IdentifiersLeftOpenInAPathAreReleasedAndOthersKept) {
    const std::string path = fixture("groups.h5");
    auto& b = HDF5Bindings::instance();
    auto file = H5File::open(path);
    auto other = H5File::open(fixture("numbers.h5"));
    auto kept = other->group();
    // Opened through the binding, these two ids are not in the file's list, so file->close()
    // leaves them behind. strToChar turns the name into the bytes that the library expects.
    const Id leftover = b.H5D.open(file->fileId(), strToChar("b"));
    const Id leftoverGroup = b.H5G.open(file->fileId(), strToChar("a"));
    file->close();
    // Counts the dataset and the group. The second call finds nothing more, and closing either id
    // by hand afterwards fails because the library has dropped it.
    EXPECT_EQ(H5File::releaseLibraryHold(path), 2u);
    EXPECT_EQ(H5File::releaseLibraryHold(path), 0u);
    EXPECT_EQ(errorOf([&] { b.H5D.close(leftover); }), "Failed to close dataset");
    EXPECT_EQ(errorOf([&] { b.H5G.close(leftoverGroup); }), "Failed to close group");
    EXPECT_THAT(kept->datasets(), testing::Not(testing::IsEmpty()));  // another file's ids stay
    other->close();
}

TEST(Groups, RootListsMembersByKindInNameOrder) {
    auto file = H5File::open(fixture("groups.h5"));
    auto root = file->group();
    EXPECT_EQ(root->path(), "/");
    EXPECT_THAT(root->groups(), ElementsAre("a"));
    // The name stored as UTF-8 bytes reads as written and opens again.
    const std::string accented = "caf\u00e9";
    EXPECT_THAT(root->datasets(), ElementsAre("b", accented));
    EXPECT_TRUE(root->isGroup("a"));
    EXPECT_FALSE(root->isDataset("a"));
    EXPECT_FALSE(root->isDataset("x_DOUBLE_COMPLEX_TYPE"));

    // The index operator returns a variant of group and dataset. std::get throws when the member
    // is of the other kind, which fails the test.
    auto member = std::get<std::shared_ptr<H5Dataset>>((*root)[accented]);
    EXPECT_THAT(valuesOf<std::int32_t>(member->getSlices({})), ElementsAre(7));
    EXPECT_EQ(member->name(), accented);
    file->close();
}

// Link and attribute names in UTF-8 read as written and open again; a name whose bytes are no
// UTF-8 reads one character per byte and opens too.
TEST(Groups, NamesReadAsWrittenAndOpenAgain) {
    auto file = H5File::open(fixture("names.h5"));
    auto root = file->group();
    EXPECT_THAT(root->groups(), ElementsAre("\u6e29\u5ea6"));
    EXPECT_THAT(root->datasets(), testing::UnorderedElementsAre("caf\u00e9", "temp\u00e9rature"));
    auto temperature = std::get<std::shared_ptr<H5Dataset>>((*root)["temp\u00e9rature"]);
    EXPECT_EQ(temperature->name(), "temp\u00e9rature");
    EXPECT_THAT(temperature->attr().names(), ElementsAre("\u6ce8\u91c8"));
    // The attribute name goes in as the same text that names() gave out, so listing and lookup
    // must convert it the same way round.
    EXPECT_EQ(temperature->attr()["\u6ce8\u91c8"].text(), "note");
    auto group = std::get<std::shared_ptr<H5Group>>((*root)["\u6e29\u5ea6"]);
    EXPECT_EQ(group->path(), "/\u6e29\u5ea6/");
    EXPECT_THAT(valuesOf<double>(std::get<std::shared_ptr<H5Dataset>>((*group)["s"])->getSlices({})), ElementsAre(2.0));
    EXPECT_THAT(valuesOf<double>(std::get<std::shared_ptr<H5Dataset>>((*root)["caf\u00e9"])->getSlices({})),
                ElementsAre(3.0));
    file->close();
}

TEST(Groups, MembersOpenWithTheirPaths) {
    auto file = H5File::open(fixture("groups.h5"));
    auto root = file->group();
    auto a = std::get<std::shared_ptr<H5Group>>((*root)["a"]);
    // Group paths end in a slash and dataset paths do not, so a member's path is its group's path
    // plus its name: "/a/" and "inner" give "/a/inner/", and with "leaf" that becomes
    // "/a/inner/leaf".
    EXPECT_EQ(a->path(), "/a/");
    EXPECT_THAT(a->groups(), ElementsAre("inner"));
    EXPECT_THAT(a->attr().names(), ElementsAre("note"));
    EXPECT_EQ(a->attr()["note"].text(), "in a");
    auto inner = std::get<std::shared_ptr<H5Group>>((*a)["inner"]);
    EXPECT_EQ(inner->path(), "/a/inner/");
    auto leaf = std::get<std::shared_ptr<H5Dataset>>((*inner)["leaf"]);
    EXPECT_EQ(leaf->path(), "/a/inner/leaf");
    EXPECT_EQ(leaf->name(), "leaf");
    EXPECT_EQ(leaf->toString(), "Dataset :: leaf");
    EXPECT_THAT(doubles(leaf->getSlices({})), ElementsAre(1.0, 2.0));
    // A failed lookup adds nothing to the file's objects, as the count on the next line shows.
    EXPECT_EQ(errorOf([&] { (*root)["zzz"]; }), "'zzz' is not part of this group");
    EXPECT_EQ(file->objects().size(), 4u);  // root, a, inner, leaf
    file->close();
}

// One pass over the links, whatever the group's format: every member once, in name order.
TEST(Groups, TenThousandMembersListInNameOrderInBothGroupFormats) {
    for (const char* name : {"wide_earliest.h5", "wide_latest.h5"}) {
        SCOPED_TRACE(name);
        auto file = H5File::open(fixture(name));
        auto root = file->group();
        // An ASSERT, because the loop below indexes up to 9999. The one in the loop stops at the
        // first wrong name instead of reporting thousands.
        ASSERT_EQ(root->datasets().size(), 10000u);
        for (std::size_t i = 0; i < 10000; ++i) {
            char expected[32];
            // Five digits with leading zeros make name order equal number order: d00010 comes
            // after d00009.
            std::snprintf(expected, sizeof expected, "d%05zu", i);
            ASSERT_EQ(root->datasets()[i], expected);
        }
        EXPECT_THAT(root->groups(), ElementsAre("g05000x"));
        auto last = std::get<std::shared_ptr<H5Dataset>>((*root)["d09999"]);
        EXPECT_THAT(last->getSlices({}).values<std::int32_t>(), ElementsAre(9999));
        file->close();
    }
}

// A reference names its object by the path under which a listed group holds it; objects of
// groups not listed yet are named by the library, with the same result.
TEST(Groups, ReferencesAreNamedByTheListedGroupsAndOtherwiseByTheLibrary) {
    // No group of this file has been listed, so the path of the referenced object has to come from
    // the library.
    auto unlisted = H5File::open(fixture("demo.nc"));
    const auto byLibrary = unlisted->openDataset("/temp")->attr()["DIMENSION_LIST"];
    // The attribute is a list with one entry per dimension, and each entry is a list of
    // references. [0][0] is the first reference of the first dimension.
    EXPECT_EQ(byLibrary.list()[0].list()[0].dataset()->path(), "/time");
    unlisted->close();

    auto file = H5File::open(fixture("demo.nc"));
    // Opening the root group lists it, and that listing fills the table of known paths. It has to
    // come before knownPath and the second read of the attribute, or those would not test the
    // table.
    auto root = file->group();
    auto time = file->openDataset("/time");
    EXPECT_EQ(file->knownPath(HDF5Bindings::instance().H5O.objectKey(time->datasetId())), "/time");
    const auto byTable = file->openDataset("/temp")->attr()["DIMENSION_LIST"];
    EXPECT_EQ(byTable.list()[0].list()[0].dataset()->path(), "/time");
    EXPECT_EQ(byTable.list()[1].list()[0].dataset()->path(), "/x");
    file->close();
}

TEST(Groups, MissingPathsFailAndAddNothing) {
    auto file = H5File::open(fixture("groups.h5"));
    LogCapture logs;
    EXPECT_EQ(errorOf([&] { file->openGroup("/nope"); }), "Failed to open group");
    // The logged id is that of the file, the place where the search began, because the group
    // itself never got one.
    EXPECT_TRUE(logs.has(Level::severe, "Failed to open group with id " + std::to_string(file->fileId())));
    EXPECT_EQ(errorOf([&] { file->openDataset("/nope"); }), "Failed to open dataset");
    EXPECT_TRUE(file->objects().empty());
    file->close();
}

TEST_F(Numbers, DatasetKnowsRankAndShape) {
    auto grid = file->openDataset("/grid");
    EXPECT_EQ(grid->ndim(), 2);
    EXPECT_THAT(grid->shape(), ElementsAre(10, 20));
    EXPECT_EQ(grid->name(), "grid");
    auto scalar = file->openDataset("/scalar");
    // A scalar has rank 0 and an empty shape, although reading it gives a buffer of shape {1}, as
    // in ScalarDatasetReadsItsOneValue.
    EXPECT_EQ(scalar->ndim(), 0);
    EXPECT_TRUE(scalar->shape().empty());
}

TEST_F(Numbers, SelectionsOfAGrid) {
    auto grid = file->openDataset("/grid");  // element [r, c] holds 20 r + c
    struct Case {
        std::vector<Index> indices;
        std::vector<std::int64_t> shape;
        std::vector<double> values;
    };
    // A plain index drops its dimension and a slice keeps it: {Slice(2, 5), 7} takes 20 r + 7 for
    // rows 2 to 4, so 47, 67 and 87 in shape {3}. With both dimensions dropped the shape is {1}.
    // Negative bounds count from the end: Slice(-2) is rows 8 and 9, and Slice(0, -9) ends at 10 -
    // 9 = 1, so it is row 0 alone.
    const std::vector<Case> cases = {
        {{3}, {20}, iota(60, 80)},
        {{Slice(2, 5), 7}, {3}, {47, 67, 87}},
        {{4, 7}, {1}, {87}},
        {{Slice(1, 3), Slice(18)}, {2, 2}, {38, 39, 58, 59}},
        {{Slice(-2), Slice(0, 20, 9)}, {2, 3}, {160, 169, 178, 180, 189, 198}},
        {{Slice(0, -9), 0}, {1}, {0}},
        {{1, 2, 3}, {1}, {22}},  // indices beyond the rank are ignored
    };
    for (const auto& c : cases) {
        auto a = grid->getSlices(c.indices);
        EXPECT_EQ(a.type(), ElementType::float64);
        EXPECT_EQ(a.shape(), c.shape);
        EXPECT_EQ(doubles(a), c.values);
    }
    EXPECT_EQ(grid->getSlices({}).shape(), (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(doubles((*grid)[9]), iota(180, 200));
}

TEST_F(Numbers, StridedSelections) {
    auto ten = file->openDataset("/ten");
    EXPECT_THAT(doubles((*ten)[Slice(0, 10, 2)]), ElementsAre(0, 2, 4, 6, 8));
    // The end is exclusive and need not be hit by the step: 1, 4 and 7 are taken, and the next
    // would be 10.
    EXPECT_THAT(doubles((*ten)[Slice(1, 10, 3)]), ElementsAre(1, 4, 7));
    EXPECT_THAT(doubles((*ten)[Slice(7)]), ElementsAre(7, 8, 9));
    auto cube = file->openDataset("/cube");
    // Dimensions without an index are taken whole. The cube holds 12 a + 4 b + c, so a = 1 with b
    // = 0 and 2 gives 12 to 15 and 20 to 23, in shape {2, 4}.
    auto a = cube->getSlices({1, Slice(0, 3, 2)});
    EXPECT_EQ(a.shape(), (std::vector<std::int64_t>{2, 4}));
    EXPECT_THAT(valuesOf<std::int64_t>(a), ElementsAre(12, 13, 14, 15, 20, 21, 22, 23));
}

TEST_F(Numbers, InvalidSelectionsFail) {
    auto grid = file->openDataset("/grid");
    const std::string invalid =
        "The provided slice is invalid. Please ensure that the slice parameters are within the valid range.";
    // An end beyond the 10 rows is an error; it is not clamped as a Python slice would be.
    EXPECT_EQ(errorOf([&] { (*grid)[Slice(8, 12)]; }), invalid);
    EXPECT_EQ(errorOf([&] { (*grid)[Slice(5, 3)]; }), invalid);
    EXPECT_EQ(errorOf([&] { (*grid)[Slice(0, 5, 0)]; }), invalid);
    // An empty slice passes the range check, but its count of 0 is refused later, when the
    // dimensions are checked. A dataset that is itself empty fails with the same text.
    EXPECT_EQ(errorOf([&] { (*grid)[Slice(2, 2)]; }), "All dimensions must be positive, got 0 at index 0");
    // A single index beyond the extent gets past the slice check and fails at the read.
    EXPECT_EQ(errorOf([&] { (*grid)[12]; }), "Failed to read dataset");
    EXPECT_EQ(errorOf([&] { file->openDataset("/empty")->getSlices({}); }),
              "All dimensions must be positive, got 0 at index 0");
    // The dataset still reads after failed reads.
    EXPECT_EQ(doubles((*grid)[Slice(0, 1)]).size(), 20u);
}

TEST_F(Numbers, ScalarDatasetReadsItsOneValue) {
    auto a = file->openDataset("/scalar")->getSlices({});
    EXPECT_EQ(a.shape(), (std::vector<std::int64_t>{1}));
    EXPECT_THAT(doubles(a), ElementsAre(2.5));
}

TEST_F(Numbers, IntegerAndFloatWidths) {
    auto read = [&](const std::string& name) { return file->openDataset("/widths/" + name)->getSlices({}); };
    EXPECT_EQ(read("i32").type(), ElementType::int32);
    // The extreme values show that no bits are lost or sign turned on the way.
    EXPECT_THAT(valuesOf<std::int32_t>(read("i32edge")), ElementsAre(INT32_MIN, -1, INT32_MAX));
    EXPECT_THAT(valuesOf<std::int64_t>(read("i64edge")), ElementsAre(INT64_MIN, INT64_MAX));
    // Unsigned 32-bit values read as int64, so none turns negative.
    auto u32 = read("u32big");
    // 4294967295 does not fit int32, so the wider signed type is used for all unsigned 32-bit
    // data, whatever its values.
    EXPECT_EQ(u32.type(), ElementType::int64);
    EXPECT_THAT(valuesOf<std::int64_t>(u32), ElementsAre(0, 2147483648LL, 4294967295LL));
    // Unsigned 64-bit values read as float64 (see UnsignedWide).
    auto u64 = read("u64big");
    EXPECT_EQ(u64.type(), ElementType::float64);
    // The literal 9223372036854775807.0 is 2^63 once it is a double, so the comparison is exact
    // although 2^63 - 1 itself cannot be represented.
    EXPECT_THAT(valuesOf<double>(u64), ElementsAre(0.0, 9223372036854775807.0));
    EXPECT_THAT(valuesOf<float>(read("f32")), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(valuesOf<double>(read("f64")), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(valuesOf<float>(read("f16")), ElementsAre(1, 2, 3, 4));
    // The grid has 4 columns and holds 4 r + c, so column 2 of rows 1 and 2 gives 6 and 10.
    auto grid = file->openDataset("/widths/i32grid")->getSlices({Slice(1, 3), 2});
    EXPECT_THAT(valuesOf<std::int32_t>(grid), ElementsAre(6, 10));
    auto fgrid = file->openDataset("/widths/f32grid")->getSlices({2});
    EXPECT_THAT(valuesOf<float>(fgrid), ElementsAre(2.0f, 2.25f, 2.5f, 2.75f));
    // Narrow integers are refused outright and not widened, unlike half precision floats, which
    // are read as float32.
    for (const auto* name : {"i8", "i16", "u8", "u16"}) {
        EXPECT_EQ(errorOf([&] { read(name); }), "Only 32 and 64 bit integer types are supported.") << name;
    }
    EXPECT_EQ(errorOf([&] { read("f128"); }), "Only 32 and 64 bit float types are supported.");
}

TEST_F(Numbers, ReadGoesStraightIntoTheTargetsStorage) {
    auto grid = file->openDataset("/grid");
    RecordingTarget target;
    LogCapture logs(Level::info);
    grid->readInto({Slice(0, 2), Slice(0, 2)}, target);
    // One create call means that the target sets up its storage once and the library writes
    // straight into it, with no second buffer.
    EXPECT_EQ(target.creates, 1);
    EXPECT_EQ(target.type, ElementType::float64);
    EXPECT_THAT(target.shape, ElementsAre(2, 2));
    std::vector<double> got(4);
    // The storage is a byte vector, so the values are copied into doubles and not read through a
    // cast pointer. Rows 0 and 1 of 20 r + c give 0, 1, 20 and 21.
    std::memcpy(got.data(), target.storage.data(), sizeof(double) * 4);
    EXPECT_THAT(got, ElementsAre(0, 1, 20, 21));
    const auto id = std::to_string(grid->datasetId());
    EXPECT_TRUE(logs.has(Level::info, "Reading data from dataset " + id));
    EXPECT_TRUE(logs.has(Level::info, "Data read from dataset " + id + " successfully (zero-copy, dtype: DType.float64)"));
}

TEST(Complex, CompoundsOfTwoFloatsReadAsComplex) {
    auto file = H5File::open(fixture("complex.h5"));
    auto c64 = file->openDataset("/c64")->getSlices({});
    EXPECT_EQ(c64.type(), ElementType::complex64);
    EXPECT_THAT(valuesOf<std::complex<float>>(c64),
                ElementsAre(std::complex<float>(1, 2), std::complex<float>(3, -4)));
    // Index 1 takes the second row of a two-dimensional dataset and drops that dimension, as it
    // does for plain numbers.
    auto c128 = file->openDataset("/c128")->getSlices({1});
    EXPECT_EQ(c128.type(), ElementType::complex128);
    EXPECT_THAT(valuesOf<std::complex<double>>(c128),
                ElementsAre(std::complex<double>(3, 2), std::complex<double>(4, 1), std::complex<double>(5, 0)));
    EXPECT_EQ(file->openDataset("/c128")->dataType(), "Compound");
    file->close();
}

TEST(Complex, OtherCompoundsFail) {
    auto file = H5File::open(fixture("complex.h5"));
    auto read = [&](const std::string& name) { return errorOf([&] { file->openDataset(name)->getSlices({}); }); };
    // The three texts stand for the three conditions a compound must meet to count as complex:
    // exactly two members, both of them floats, and a supported float width.
    EXPECT_EQ(read("/three"), "Only complex numbers (2-member compounds) are supported. Found 3 members.");
    EXPECT_EQ(read("/mixed"), "Complex type members must be floats.");
    EXPECT_EQ(read("/mixedsize"), "Only float32 (complex64) and float64 (complex128) complex types are supported.");
    file->close();
}

TEST(Complex, PaddedCompoundReadsItsTwoParts) {
    // The file's elements are 24 bytes; the library converts them to the packed native pair.
    auto file = H5File::open(fixture("complex.h5"));
    auto a = file->openDataset("/padded")->getSlices({});
    EXPECT_THAT(valuesOf<std::complex<double>>(a),
                ElementsAre(std::complex<double>(1, -1), std::complex<double>(2, -2), std::complex<double>(3, -3)));
    file->close();
}

TEST(Strings, VariableLengthElementsKeepTheirBytes) {
    auto file = H5File::open(fixture("strings.h5"));
    auto a = file->openDataset("/vlen")->getSlices({});
    EXPECT_EQ(a.type(), ElementType::string);
    // The empty third element keeps its place, so the positions of the strings after it do not
    // shift.
    EXPECT_THAT(a.strings(), ElementsAre("alpha", "b\u00e9ta", "", "delta"));
    auto grid = file->openDataset("/vlen2d");
    EXPECT_EQ(grid->getSlices({}).shape(), (std::vector<std::int64_t>{2, 2}));
    EXPECT_THAT(grid->getSlices({1}).strings(), ElementsAre("ccc", "dddd"));
    // One row and one column of the same grid: strings follow the same selection rules as numbers.
    EXPECT_THAT(grid->getSlices({Slice(0, 2), 1}).strings(), ElementsAre("bb", "dddd"));
    auto scalar = file->openDataset("/vlen_scalar")->getSlices({});
    EXPECT_THAT(scalar.strings(), ElementsAre("only"));
    EXPECT_EQ(errorOf([&] { file->openDataset("/fixed")->getSlices({}); }),
              "Fixed-length string datasets are not yet supported. Please use variable-length (VLEN) strings.");
    file->close();
}

TEST(Strings, ElementNeverWrittenIsSetFromANullPointer) {
    auto file = H5File::open(fixture("cfixtures.h5"));
    RecordingTarget target;
    file->openDataset("/vlen_null")->readInto({}, target);
    EXPECT_EQ(target.type, ElementType::string);
    // One element reaches setString as a null pointer and ends up as "" with length 0. Had the
    // reader skipped it, the string would still be "<unset>".
    EXPECT_EQ(target.nullElements, 1);
    EXPECT_THAT(target.strings, ElementsAre("one", "tw\u00f6", "", "four"));
    // Lengths are in bytes and not characters: the third letter of the second string takes two
    // bytes in UTF-8, which makes 4.
    EXPECT_THAT(target.lengths, ElementsAre(3, 4, 0, 4));
    file->close();
}

TEST(Types, OtherClassesAreNotRead) {
    auto file = H5File::open(fixture("cfixtures.h5"));
    auto bits = file->openDataset("/bits");
    // The dataset is named by its path, which the user can find in the file; never by its id.
    EXPECT_EQ(errorOf([&] { bits->getSlices({}); }),
              "Unsupported HDF5 type class H5T_class_t.BITFIELD (size 1) for dataset /bits"
              ". Supported: integer, float, complex, and variable-length (VLEN) string.");
    // A type that cannot be read can still be described, so a caller can show the label without
    // attempting a read.
    EXPECT_EQ(bits->dataType(), "Binary8");
    EXPECT_EQ(errorOf([&] { file->openDataset("/shorts")->getSlices({}); }),
              "Only 32 and 64 bit integer types are supported.");
    file->close();
}

TEST(Types, DatasetTypeTexts) {
    auto file = H5File::open(fixture("types.h5"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"i8", "Char"},     {"i16", "Int16"},   {"i32", "Int32"},   {"i64", "Int64"},
        {"u8", "UChar"},    {"u16", "Uint16"},  {"u32", "Uint32"},  {"u64", "Uint64"},
        {"f32", "Float32"}, {"f64", "Float64"}, {"compound", "Compound"}, {"string", "String"},
        {"enum", "Enum"},   {"vlen", "Vlen"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(file->openDataset("/" + name)->dataType(), text) << name;
    // Half precision reads as float32 but is labelled as stored.
    auto numbers = H5File::open(fixture("numbers.h5"));
    EXPECT_EQ(numbers->openDataset("/widths/f16")->dataType(), "Float16");
    EXPECT_EQ(numbers->openDataset("/widths/f32")->dataType(), "Float32");
    numbers->close();
    // The enum dataset has a label in the table above, yet reading it is refused. Label and
    // readability are independent of each other.
    auto e = file->openDataset("/enum");
    EXPECT_THAT(errorOf([&] { e->getSlices({}); }),
                testing::StartsWith("Unsupported HDF5 type class H5T_class_t.ENUM (size 1) for dataset "));
    file->close();
}

TEST(Storage, FiltersLayoutsAndChunks) {
    auto file = H5File::open(fixture("filters.h5"));
    auto deflate = file->openDataset("/deflate");
    const auto f = deflate->getFilter();
    EXPECT_EQ(f.filter, H5Z_filter_t::DEFLATE);
    EXPECT_THAT(f.parameters, ElementsAre(6u));
    // The ratio is stored bytes over raw bytes, here 1000 elements of 8 bytes. A smaller value
    // means better compression, and a result below 1 shows that the data shrank.
    const double ratio = static_cast<double>(deflate->storageSize()) / 1000.0 / 8.0;
    EXPECT_DOUBLE_EQ(f.compressionRatio, ratio);
    EXPECT_LT(ratio, 1.0);
    using Info = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(f.compressionInfo(), (Info{{"Compression level", "6"}, {"Compression ratio", formatDouble(ratio)}}));

    auto plain = file->openDataset("/plain");
    const auto none = plain->getFilter();
    EXPECT_EQ(none.filter, H5Z_filter_t::NONE);
    EXPECT_TRUE(none.parameters.empty());
    // Without a filter the ratio is reported as 0.0, although the 8000 stored bytes equal the raw
    // size and would give 1.
    EXPECT_EQ(none.compressionRatio, 0.0);
    EXPECT_EQ(none.compressionInfo(), (Info{{"Compression ratio", "0.0"}}));
    EXPECT_EQ(plain->storageSize(), 8000);
    EXPECT_EQ(plain->layout(), H5D_layout_t::CONTIGUOUS);
    EXPECT_TRUE(plain->getChunkSize().empty());

    // This dataset has shuffle followed by deflate; getFilter answers with the first of them, so
    // the deflate step does not show here. getFilters gives the whole pipeline.
    const auto shuffle = file->openDataset("/shuffle")->getFilter();
    EXPECT_EQ(shuffle.filter, H5Z_filter_t::SHUFFLE);
    EXPECT_THAT(shuffle.parameters, ElementsAre(8u));
    EXPECT_EQ(shuffle.compressionInfo().size(), 1u);
    EXPECT_EQ(file->openDataset("/fletcher")->getFilter().filter, H5Z_filter_t::FLETCHER32);
    // A filter code outside the enumeration makes getFilter throw, while getFilters leaves it out
    // and returns the rest.
    EXPECT_EQ(errorOf([&] { file->openDataset("/lzf")->getFilter(); }), "Invalid index for enum conversion");

    auto grid = file->openDataset("/grid2d");
    EXPECT_EQ(grid->layout(), H5D_layout_t::CHUNKED);
    EXPECT_THAT(grid->getChunkSize(), ElementsAre(10, 25));
    // Chunks are 10 by 25, so rows 8 to 11 and columns 24 and 25 lie across a corner where four
    // chunks meet. The values are 100 r + c, from 824 up to 1125.
    EXPECT_EQ(doubles(grid->getSlices({Slice(8, 12), Slice(24, 26)})),
              (std::vector<double>{824, 825, 924, 925, 1024, 1025, 1124, 1125}));
    EXPECT_EQ(file->openDataset("/chunked")->getFilter().filter, H5Z_filter_t::NONE);
    auto compact = file->openDataset("/compact");
    EXPECT_EQ(compact->layout(), H5D_layout_t::COMPACT);
    EXPECT_EQ(doubles(compact->getSlices({Slice(8)})), (std::vector<double>{8, 9}));
    file->close();
}

TEST(Storage, NetcdfVariableWithShuffleAndDeflate) {
    auto file = H5File::open(fixture("demo.nc"));
    auto temp = file->openDataset("/temp");
    EXPECT_THAT(temp->shape(), ElementsAre(3, 4));
    EXPECT_EQ(temp->layout(), H5D_layout_t::CHUNKED);
    EXPECT_EQ(temp->getFilter().filter, H5Z_filter_t::SHUFFLE);
    // The variable holds 4 r + c, so column 3 of rows 1 and 2 gives 7 and 11. Shuffle and deflate
    // are undone by the read.
    EXPECT_THAT(valuesOf<float>(temp->getSlices({Slice(1, 3), 3})), ElementsAre(7, 11));
    file->close();
}

TEST(Storage, FilterPipelineInOrder) {
    auto file = H5File::open(fixture("filters.h5"));
    struct Case {
        const char* dataset;
        std::vector<H5Z_filter_t> filters;
    };
    const std::vector<Case> cases = {
        {"/shuffle", {H5Z_filter_t::SHUFFLE, H5Z_filter_t::DEFLATE}},
        {"/deflate", {H5Z_filter_t::DEFLATE}},
        {"/fletcher", {H5Z_filter_t::FLETCHER32}},
        {"/lzf", {}},  // a filter the enumeration does not know is left out here
        {"/plain", {}},
    };
    for (const auto& c : cases) {
        auto dataset = file->openDataset(c.dataset);
        std::vector<H5Z_filter_t> got;
        for (const auto& f : dataset->getFilters()) got.push_back(f.filter);
        EXPECT_EQ(got, c.filters) << c.dataset;
    }
    auto shuffled = file->openDataset("/shuffle");
    const auto pipeline = shuffled->getFilters();
    // An ASSERT, because the lines below index the second filter.
    ASSERT_EQ(pipeline.size(), 2u);
    EXPECT_THAT(pipeline[1].parameters, ElementsAre(4u));  // h5py's default gzip level
    // The ratio belongs to the dataset and not to a single step, so each way of asking gives the
    // same number.
    EXPECT_DOUBLE_EQ(pipeline[1].compressionRatio, shuffled->getFilter().compressionRatio);
    file->close();

    auto nc = H5File::open(fixture("demo.nc"));
    std::vector<H5Z_filter_t> got;
    for (const auto& f : nc->openDataset("/temp")->getFilters()) got.push_back(f.filter);
    EXPECT_EQ(got, (std::vector<H5Z_filter_t>{H5Z_filter_t::SHUFFLE, H5Z_filter_t::DEFLATE}));
    nc->close();
}

TEST(UnsignedWide, EightByteUnsignedKeepTheirMagnitude) {
    auto file = H5File::open(fixture("unsigned.h5"));
    auto flat = file->openDataset("/u64")->getSlices({});
    EXPECT_EQ(flat.type(), ElementType::float64);
    // As numpy converts them: 2^63 + 5 rounds to 2^63, 2^64 - 1 to 2^64.
    EXPECT_THAT(doubles(flat), ElementsAre(0.0, 9223372036854775807.0, 9223372036854775813.0,
                                           18446744073709551615.0));
    // Read as signed 64-bit, 2^63 + 5 would come out near -9.2e18. This check catches such a
    // change of sign.
    EXPECT_GT(doubles(flat)[2], 9.2e18);
    EXPECT_THAT(doubles(file->openDataset("/u64grid")->getSlices({1})),
                ElementsAre(9223372036854775808.0, 3.0));
    file->close();
}

TEST(Links, BrokenLinksAreSkippedWithOneWarningEach) {
    // The threshold is warning, so that the exact count of lines below is not disturbed by the
    // info records for opening and reading.
    LogCapture logs(Level::warning);
    auto file = H5File::open(fixture("links.h5"));
    auto root = file->group();
    EXPECT_THAT(root->groups(), ElementsAre("ext_group", "g"));
    EXPECT_THAT(root->datasets(), ElementsAre("a", "ext_ok", "z"));
    EXPECT_EQ(logs.count("Skipping the member dangling of group /"), 1u);
    EXPECT_EQ(logs.count("Skipping the member ext_dangling of group /"), 1u);
    EXPECT_EQ(logs.lines().size(), 2u);

    // A working external link is followed, read-only.
    auto ext = std::get<std::shared_ptr<H5Dataset>>((*root)["ext_ok"]);
    EXPECT_EQ(doubles(ext->getSlices({})), (std::vector<double>{0, 1, 2, 3, 4}));
    auto extGroup = std::get<std::shared_ptr<H5Group>>((*root)["ext_group"]);
    EXPECT_EQ(extGroup->attr()["kind"].text(), "external group");
    EXPECT_EQ(doubles(std::get<std::shared_ptr<H5Dataset>>((*root)["a"])->getSlices({})),
              (std::vector<double>{0, 1, 2}));

    // Cleared so that the check after the next open sees just the records from listing g.
    logs.clear();
    auto g = std::get<std::shared_ptr<H5Group>>((*root)["g"]);
    EXPECT_THAT(g->datasets(), ElementsAre("inner"));
    EXPECT_TRUE(g->groups().empty());
    EXPECT_EQ(logs.count("Skipping the member lost of group /g/"), 1u);
    // A skipped link counts as absent: asking for it gives the same error as a name that does not
    // exist.
    EXPECT_EQ(errorOf([&] { (*root)["dangling"]; }), "'dangling' is not part of this group");
    file->close();
}

TEST(LiveFiles, RefreshFollowsAWriterInAnotherProcess) {
    // Declared first and so destroyed last, after the file object and the writer process that use
    // the directory.
    h5test::TempDir dir;
    const auto path = dir.file("live.h5");
    h5test::ChildProcess writer({H5TEST_WRITER, "swmr", path});
    // The writer's answer is the signal that the file is ready. Opening before it arrives could
    // find no file or an unfinished one.
    ASSERT_EQ(writer.readLine(), "ready 5");

    auto file = H5File::open(path);
    auto data = file->openDataset("/data");
    EXPECT_THAT(data->shape(), ElementsAre(5));
    EXPECT_EQ(doubles(data->getSlices({})), iota(0, 5));

    writer.send("append 3");
    // Waiting for the new size before the refresh removes the race: by then the writer has
    // reported the rows as appended.
    ASSERT_EQ(writer.readLine(), "size 8");
    EXPECT_THAT(data->shape(), ElementsAre(5));  // extents change only on refresh
    LogCapture logs;
    // The dataset stays open and the same object is used again; after the refresh both its shape
    // and its readable range follow the file.
    data->refresh();
    EXPECT_TRUE(logs.has(Level::fine, "Refreshed dataset with id " + std::to_string(data->datasetId())));
    EXPECT_THAT(data->shape(), ElementsAre(8));
    EXPECT_EQ(doubles(data->getSlices({})), iota(0, 8));

    writer.send("append 100");
    ASSERT_EQ(writer.readLine(), "size 108");
    data->refresh();
    EXPECT_EQ(data->ndim(), 1);
    EXPECT_THAT(data->shape(), ElementsAre(108));
    // 8 rows plus 100 make 108, and each row holds its own number, so the last eight are 100 to
    // 107.
    EXPECT_EQ(doubles(data->getSlices({Slice(100, 108)})), iota(100, 108));

    writer.send("quit");
    // The farewell line and the exit status together show that the writer ended in good order with
    // the reader still attached. The reader's file is closed after that.
    EXPECT_EQ(writer.readLine(), "bye");
    EXPECT_EQ(writer.wait(), 0);
    file->close();
}
