// The rules of which file versions a panel lists and shows.

#include <gtest/gtest.h>

#include <chrono>

#include "screens/opened_dataset/file_selection.h"
#include "services/glob_matcher.h"

namespace vardelo::file_selection {
namespace {

using namespace std::chrono_literals;

// Checks how file versions are grouped, ordered and picked for display, on records held in memory.
// The helpers build one record each, and the tests hand lists of them to the selection functions.
// Some functions take the plain list, while those that step from file to file take the groups made
// by groupFilesByUuid, so their results rest on its order. Picked records are compared by pointer:
// an expectation must name the very object that went in, not an equal copy.
fenlow::DateTime at(int hour, int minute = 0) {
    return fenlow::DateTime(std::chrono::hours(hour) + std::chrono::minutes(minute));
}

// The collected time also fills modified, so two calls with the same arguments differ for
// areFilesDifferent only once a test changes modified. An empty name falls back to the file name.
// A negative ranking makes the version a hidden one.
FileDBPtr version(const std::string& uuid, std::int64_t id, fenlow::DateTime collected,
                  const std::string& filename, FileDBType type = FileDBType::TEXT,
                  std::int64_t ranking = 0, std::string name = {}) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = id;
    f->collected = collected;
    f->modified = collected;
    f->filename = filename;
    f->name = name.empty() ? filename : name;
    f->type = type;
    f->ranking = ranking;
    return f;
}

// "uuid:v1,v2 | uuid:v3" for readable expectations.
std::string describe(const FileGroups& groups) {
    std::string out;
    // Groups and versions are written in the order they come, so comparing the text checks the
    // sorting as well as the content. No groups give an empty string.
    for (const auto& [uuid, versions] : groups) {
        if (!out.empty()) out += " | ";
        out += uuid + ":";
        for (std::size_t i = 0; i < versions.size(); ++i) {
            if (i) out += ",";
            out += std::to_string(versions[i]->versionId);
        }
    }
    return out;
}

TEST(GroupFilesByUuid, Cases) {
    struct Case {
        const char* what;
        FileList files;
        bool showHidden;
        std::string groups;
    };
    // A group's place comes from its earliest version that is listed. With x at 10 and 12 and y at
    // 11, x leads; once the version at 10 is hidden, x counts from 12 and y leads. Inside a group
    // the identifier decides: 30, 10, 20 collected at 8, 9, 7 come out as 10,20,30.
    const Case cases[] = {
        {"empty", {}, false, ""},
        {"same instant: by file name",
         {version("b", 1, at(10), "b.txt"), version("a", 1, at(10), "a.txt")}, false, "a:1 | b:1"},
        {"placed by the earliest version",
         {version("x", 2, at(12), "x.txt"), version("y", 1, at(11), "y.txt"), version("x", 1, at(10), "x.txt")},
         false, "x:1,2 | y:1"},
        {"earliest version hidden: placed by the next one",
         {version("x", 2, at(12), "x.txt"), version("y", 1, at(11), "y.txt"),
          version("x", 1, at(10), "x.txt", FileDBType::TEXT, -1)},
         false, "y:1 | x:2"},
        {"hidden shown when asked",
         {version("x", 2, at(12), "x.txt"), version("y", 1, at(11), "y.txt"),
          version("x", 1, at(10), "x.txt", FileDBType::TEXT, -1)},
         true, "x:1,2 | y:1"},
        {"all versions hidden: no group",
         {version("h", 1, at(9), "h.txt", FileDBType::TEXT, -1), version("h", 2, at(9), "h.txt", FileDBType::TEXT, -2),
          version("v", 1, at(10), "v.txt")},
         false, "v:1"},
        {"versions by identifier, not by time",
         {version("a", 30, at(8), "a.txt"), version("a", 10, at(9), "a.txt"), version("a", 20, at(7), "a.txt")},
         false, "a:10,20,30"},
        {"a cache copy beside its HDF5 file goes",
         {version("m", 1, at(10), "m.h5", FileDBType::HDF5, 0, "run"),
          version("m", 2, at(11), "m.h5", FileDBType::HDF5_CACHE, 0, "run")},
         false, "m:1"},
        {"a lone cache copy stays",
         {version("c", 5, at(10), "c.nc", FileDBType::HDF5_CACHE, 0, "cache")}, false, "c:5"},
        {"two cache copies of one name would drop each other: the newest stays",
         {version("c", 5, at(10), "c.nc", FileDBType::HDF5_CACHE, 0, "cache"),
          version("c", 6, at(11), "c.nc", FileDBType::HDF5_CACHE, 0, "cache")},
         false, "c:6"},
        {"a cache copy of another name stays",
         {version("m", 1, at(10), "m.h5", FileDBType::HDF5, 0, "run"),
          version("m", 2, at(11), "m.nc", FileDBType::HDF5_CACHE, 0, "other")},
         false, "m:1,2"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(groupFilesByUuid(c.files, c.showHidden)), c.groups) << c.what;
}

TEST(AreFilesDifferent, Cases) {
    auto a1 = version("a", 1, at(10), "a.txt");
    auto b1 = version("b", 1, at(11), "b.txt");
    auto a1Starred = version("a", 1, at(10), "a.txt", FileDBType::TEXT, 1);
    auto a1Touched = version("a", 1, at(10), "a.txt");
    // Same uuid and version as a1, but modified at 13 instead of 10, so only the time can tell the
    // two apart.
    a1Touched->modified = at(13);
    auto a2 = version("a", 2, at(12), "a.txt");
    struct Case {
        const char* what;
        FileList before, after;
        bool different;
    };
    // Order and ranking don't count as a difference; the set of keys and the modification times
    // do. The last row has two files on both sides, so comparing counts alone would miss that b
    // was replaced by a second version of a.
    const Case cases[] = {
        {"both empty", {}, {}, false},
        {"same keys and times, other ranking", {a1, b1}, {a1Starred, b1}, false},
        {"other order", {a1, b1}, {b1, a1}, false},
        {"one modification time changed", {a1, b1}, {a1Touched, b1}, true},
        {"one version more", {a1, b1}, {a1, b1, a2}, true},
        {"one version less", {a1, b1}, {a1}, true},
        {"same count, other key", {a1, b1}, {a1, a2}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(areFilesDifferent(c.before, c.after), c.different) << c.what;
}

TEST(IsLatestVersion, Cases) {
    auto a1 = version("a", 1, at(10), "a.txt");
    // Version 2 is collected before version 1, so the identifier decides and not the time. b9 has
    // a higher identifier but belongs to another file and doesn't compete.
    auto a2 = version("a", 2, at(9), "a.txt");
    auto b9 = version("b", 9, at(9), "b.txt");
    EXPECT_TRUE(isLatestVersion(*a2, {a1, a2, b9}));
    EXPECT_FALSE(isLatestVersion(*a1, {a1, a2, b9}));
    EXPECT_TRUE(isLatestVersion(*a1, {a1, b9}));
    // A version whose file has no entry in the list is not the latest, and an empty list gives the
    // same answer.
    EXPECT_FALSE(isLatestVersion(*a1, {b9}));
    EXPECT_FALSE(isLatestVersion(*a1, {}));
}

TEST(ShownVersion, FollowsTheSelectionOfItsOwnFile) {
    auto a1 = version("a", 1, at(10), "a.txt");
    auto a2 = version("a", 2, at(11), "a.txt");
    auto unknown = version("a", 7, at(11), "a.txt");
    auto other = version("b", 1, at(11), "b.txt");
    EXPECT_EQ(shownVersionFor({a1, a2}, a1), a1);
    // A selection that isn't among the listed versions, belongs to another file or is null falls
    // back to the newest version, here a2.
    EXPECT_EQ(shownVersionFor({a1, a2}, unknown), a2);
    EXPECT_EQ(shownVersionFor({a1, a2}, other), a2);
    EXPECT_EQ(shownVersionFor({a1, a2}, nullptr), a2);
    EXPECT_EQ(shownVersionFor({}, a1), nullptr);
}

TEST(NextVisibleFile, Cases) {
    auto a = version("a", 1, at(8), "a.txt");
    auto b1 = version("b", 1, at(9), "b.txt");
    auto b2 = version("b", 2, at(9), "b.txt", FileDBType::TEXT, -1);
    auto c = version("c", 1, at(10), "c.txt");
    auto hiddenOnly = version("h", 1, at(11), "h.txt", FileDBType::TEXT, -1);
    // Hidden versions are kept in these groups (a | b | c | h), so nextVisibleFile has to skip
    // them itself. From a it reaches b, where version 2 is hidden, and returns version 1.
    auto groups = groupFilesByUuid({a, b1, b2, c, hiddenOnly}, true);
    // The next file's newest visible version.
    EXPECT_EQ(nextVisibleFile(groups, "a"), b1);
    // Last visible file hidden: the nearest earlier one.
    EXPECT_EQ(nextVisibleFile(groups, "h"), c);
    // The only later group, h, has no visible version, so the search turns back from c to b.
    EXPECT_EQ(nextVisibleFile(groups, "c"), b1);
    EXPECT_EQ(nextVisibleFile(groups, "unknown"), nullptr);
    // The only visible file hidden: nothing to select.
    EXPECT_EQ(nextVisibleFile(groupFilesByUuid({a, hiddenOnly}, true), "a"), nullptr);
}

TEST(NeighbourFile, WrapsAtBothEnds) {
    auto a = version("a", 1, at(8), "a.txt");
    auto b1 = version("b", 1, at(9), "b.txt");
    auto b2 = version("b", 2, at(10), "b.txt");
    auto c = version("c", 1, at(11), "c.txt");
    auto groups = groupFilesByUuid({a, b1, b2, c}, false);
    // A step moves by whole file and lands on the newest version of the next one: from a to b2,
    // not b1.
    EXPECT_EQ(neighbourFile(groups, a, +1), b2);
    EXPECT_EQ(neighbourFile(groups, c, +1), a);
    EXPECT_EQ(neighbourFile(groups, a, -1), c);
    // The starting point is found through its group, so an older version works as well as the
    // newest.
    EXPECT_EQ(neighbourFile(groups, b1, -1), a);
    EXPECT_EQ(neighbourFile(groupFilesByUuid({a}, false), a, +1), a);
    // Without a starting file, or with one that is in none of the groups, there is no neighbour,
    // and nothing wraps.
    EXPECT_EQ(neighbourFile(groups, nullptr, +1), nullptr);
    EXPECT_EQ(neighbourFile(groups, version("z", 1, at(1), "z"), +1), nullptr);
}

TEST(ChooseInitialFile, Cases) {
    auto netcdf1 = version("n", 1, at(8), "run.nc", FileDBType::HDF5_NETCDF);
    auto netcdf2 = version("n", 2, at(9), "run.nc", FileDBType::HDF5_NETCDF);
    auto text = version("t", 1, at(10), "notes.txt");
    auto plain = version("p", 1, at(7), "plain.h5", FileDBType::HDF5);
    auto image1 = version("i", 1, at(6), "Shot.PNG", FileDBType::UNKNOWN);
    auto image2 = version("i", 2, at(6, 30), "Shot.PNG", FileDBType::UNKNOWN);
    auto hiddenLast = version("x", 1, at(11), "last.txt", FileDBType::TEXT, -1);
    auto png = GlobPattern::compile("*.PNG");
    auto hidden = GlobPattern::compile("last.*");
    auto pngMatch = [&](const QString& n) { return png->matches(n); };
    auto hiddenMatch = [&](const QString& n) { return hidden->matches(n); };
    struct Case {
        const char* what;
        FileList files;
        std::optional<QString> lastViewed;
        // An empty function stands for no pattern set.
        std::function<bool(const QString&)> glob;
        FileDBPtr expected;
    };
    // The order of choice is last viewed, then glob, then the newest HDF5_NETCDF version, then the
    // last group. Where x was last viewed but is hidden, n at 9 wins over t at 10, because the
    // HDF5 pick comes before the last group. With plain at 7 and text at 10 there is no such pick,
    // so text, the later group, is chosen.
    const Case cases[] = {
        {"no files", {}, std::nullopt, {}, nullptr},
        {"last viewed wins over HDF5 and glob", {netcdf1, netcdf2, text, image1}, QStringLiteral("t"), pngMatch, text},
        {"last viewed gives its newest version", {netcdf1, netcdf2, text}, QStringLiteral("n"), {}, netcdf2},
        {"last viewed now hidden: falls through", {netcdf2, text, hiddenLast}, QStringLiteral("x"), {}, netcdf2},
        {"no glob: the HDF5 pick", {netcdf1, netcdf2, text}, std::nullopt, {}, netcdf2},
        {"plain HDF5 does not count", {plain, text}, std::nullopt, {}, text},
        {"glob: first in the record's order, not the newest", {image1, image2, netcdf2}, std::nullopt, pngMatch, image1},
        {"glob may choose a hidden file", {netcdf2, hiddenLast}, std::nullopt, hiddenMatch, hiddenLast},
        {"glob without match: the HDF5 pick", {netcdf2, text}, std::nullopt, pngMatch, netcdf2},
        {"unknown last viewed: the last group", {plain, text}, QStringLiteral("gone"), {}, text},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseInitialFile(c.files, false, c.lastViewed, c.glob), c.expected) << c.what;
}

TEST(ImageFiles, AllImageVersionsHiddenOnesToo) {
    auto a = version("i", 1, at(6), "a.jpg", FileDBType::UNKNOWN, -1);
    auto b = version("i", 2, at(7), "b.TIFF", FileDBType::UNKNOWN);
    auto t = version("t", 1, at(7), "b.txt");
    // The result keeps the input order. The upper-case extension is accepted, and a is included
    // despite its ranking of -1.
    EXPECT_EQ(imageFiles({a, t, b}), (FileList{a, b}));
}

}  // namespace
}  // namespace vardelo::file_selection
