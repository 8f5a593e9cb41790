// File kinds and their mappings, the file-name rules, and the path safety helpers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "utils/file_db_type.h"
#include "test_support.h"
#include "utils/file_name_rules.h"
#include "utils/safe_paths.h"

using namespace vardelo;
using fenlow::LocalFileType;
using kaplet_client::FileType;

namespace {

// Checks how file kinds map between view, server and local table, which kind or rule a file name
// leads to, and how untrusted names and paths are kept inside a folder. One table drives the
// mappings in each direction, and values outside it are tested separately for their error texts.
// The name rules are tried against shared case lists, so a name meant for one rule also proves
// that the others reject it. The plot test installs a shared counter and swaps it step by step, so
// its statements depend on their order.
struct KindRow {
    FileDBType db;
    std::optional<FileType> remote;
    LocalFileType local;
    const char* text;
};

// One row per kind in its three forms, with an empty server form for cache files. A new kind needs
// a row here to be covered by the mapping test.
const KindRow kKinds[] = {
    {FileDBType::HDF5, FileType::hDF5, LocalFileType::HDF5, "FileDBType.HDF5"},
    {FileDBType::HDF5_NETCDF, FileType::hDF5NETCDF, LocalFileType::HDF5_NETCDF, "FileDBType.HDF5_NETCDF"},
    {FileDBType::HDF5_CACHE, std::nullopt, LocalFileType::HDF5_CACHE, "FileDBType.HDF5_CACHE"},
    {FileDBType::NDARRAY, FileType::NDARRAY, LocalFileType::NDARRAY, "FileDBType.NDARRAY"},
    {FileDBType::JSON, FileType::JSON, LocalFileType::JSON, "FileDBType.JSON"},
    {FileDBType::TEXT, FileType::TEXT, LocalFileType::TEXT, "FileDBType.TEXT"},
    {FileDBType::UNKNOWN, FileType::UNKNOWN, LocalFileType::UNKNOWN, "FileDBType.UNKNOWN"},
};

}  // namespace

TEST(FileKinds, MapByNameInEveryDirection) {
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(toString(row.db), row.text);
        EXPECT_EQ(TypeDBConverter::parseFileDBType2Local(row.db), row.local);
        // Going to the local kind and back must return the starting value, so no two kinds may
        // share a local one.
        EXPECT_EQ(TypeDBConverter::parseFileTypeLocal(row.local), row.db);
        if (row.remote) {
            EXPECT_EQ(TypeDBConverter::parseFileDBType2Remote(row.db), *row.remote);
            EXPECT_EQ(TypeDBConverter::parseFileTypeRemote(*row.remote), row.db);
            EXPECT_EQ(TypeRemoteLocal::remote2LocalFileType(*row.remote), row.local);
            // The wire text of the server kind is the value's name.
            EXPECT_EQ("FileDBType." + wire::enumWireText(*row.remote), row.text);
        }
    }
}

TEST(FileKinds, CacheFilesHaveNoServerKind) {
    try {
        TypeDBConverter::parseFileDBType2Remote(FileDBType::HDF5_CACHE);
        // Reached only if nothing was thrown; the explicit try block is there because the message
        // is compared as well as the type.
        FAIL() << "a cache file got a server kind";
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "Unknown file type: FileDBType.HDF5_CACHE");
    }
}

TEST(FileKinds, ValuesOutsideTheTablesFailWithTheirTexts) {
    // The number 42 belongs to no enumerator in these three types, so each conversion has to end
    // in its error branch. With no name to print, the messages show the number.
    const auto badRemote = static_cast<FileType>(42);
    const auto badLocal = static_cast<LocalFileType>(42);
    const auto badDb = static_cast<FileDBType>(42);
    // The inner catch compares the text and throws again, so that EXPECT_THROW still sees the
    // exception and can check its type.
    EXPECT_THROW(
        try { TypeRemoteLocal::remote2LocalFileType(badRemote); } catch (const ArgumentError& e) {
            EXPECT_STREQ(e.what(), "Invalid enum value: 42");
            throw;
        },
        ArgumentError);
    EXPECT_THROW(
        try { TypeDBConverter::parseFileTypeRemote(badRemote); } catch (const FormatException& e) {
            EXPECT_STREQ(e.what(), "Unknown file status: 42");
            throw;
        },
        FormatException);
    EXPECT_THROW(TypeDBConverter::parseFileTypeLocal(badLocal), FormatException);
    EXPECT_THROW(
        try { TypeDBConverter::parseFileDBType2Local(badDb); } catch (const FormatException& e) {
            EXPECT_STREQ(e.what(), "Unknown file type: 42");
            throw;
        },
        FormatException);
}

TEST(FileNameRules, ExtensionDecidesCaseInsensitively) {
    struct Case {
        const char* name;
        const char* rule;  // the one rule that holds, or ""
    };
    // Only the last suffix counts: archive.tar.gz ends in gz and meets no rule, and the dot in the
    // folder of /a.b/c/run.R is ignored. The bare name json, with no dot at all, still counts as
    // JSON.
    const Case cases[] = {
        {"Data.H5", "hdf5"},       {"run.nc", "hdf5"},          {"x.hdf5", "hdf5"},
        {"notes.TXT", "text"},     {"table.csv", "text"},       {"archive.tar.gz", ""},
        {"json", "json"},          {"README", ""},              {"meta.json", "json"},
        {"analysis.ipynb", "nb"},  {"page.html", "html"},       {"figure.svg", "html"},
        {"plot.png", "image"},     {"scan.TIFF", "image"},      {"paper.pdf", "pdf"},
        {"script.py", "code"},     {"/a.b/c/run.R", "code"},    {"notes.md", "md"},
        {"doc.markdown", "md"},    {"dir.with.dots/file", ""},  {"trailing.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString n = QString::fromUtf8(c.name);
        // Converted to std::string so that == below compares characters; on two const char
        // pointers it would compare addresses.
        const std::string rule = c.rule;
        EXPECT_EQ(isHDF5File(n), rule == "hdf5");
        EXPECT_EQ(isSupportedText(n), rule == "text");
        EXPECT_EQ(isJSON(n), rule == "json");
        EXPECT_EQ(isJupyterNb(n), rule == "nb");
        EXPECT_EQ(isHtmlFile(n), rule == "html");
        EXPECT_EQ(isSupportedImage(n), rule == "image");
        EXPECT_EQ(isPdfFile(n), rule == "pdf");
        EXPECT_EQ(isSupportedCode(n), rule == "code");
        EXPECT_EQ(isMarkdown(n), rule == "md");
    }
}

// The kind given to a new file is coarser than the name rules: log.txt satisfies isSupportedText
// and a TEXT kind exists, yet the result is UNKNOWN. An .nc file becomes plain hDF5, not
// hDF5NETCDF.
TEST(FileNameRules, NewFilesAreHdf5JsonOrUnknown) {
    EXPECT_EQ(infearTypeFromExtension("plot.png"), FileType::UNKNOWN);
    EXPECT_EQ(infearTypeFromExtension("page.html"), FileType::UNKNOWN);
    EXPECT_EQ(infearTypeFromExtension("analysis.ipynb"), FileType::UNKNOWN);
    EXPECT_EQ(infearTypeFromExtension("log.txt"), FileType::UNKNOWN);
    EXPECT_EQ(infearTypeFromExtension("meta.json"), FileType::JSON);
    EXPECT_EQ(infearTypeFromExtension("/data/run.NC"), FileType::hDF5);
    EXPECT_EQ(infearTypeFromExtension("x.hdf5"), FileType::hDF5);
    EXPECT_EQ(infearTypeFromExtension("code.py"), FileType::UNKNOWN);
}

TEST(FileNameRules, PlottableFollowsThePlotEngine) {
    vardelo::testing::ensureApp();
    QString askedKey;
    QString askedPath;
    // The lambda writes to askedKey and askedPath by reference, so it must be replaced before this
    // test returns; the calls further down do that.
    setRecommendedPlotCounter([&](const QString& key, const QString& path) {
        askedKey = key;
        askedPath = path;
        return rest::Future<int>::ready(path.endsWith("two.h5") ? 2 : 0);
    });
    // A count of 2 recommended plots makes the file plottable, and the count of 0 for none.h5 does
    // not.
    EXPECT_TRUE(isHDF5plottable("u_1", "/x/two.h5").get(1000));
    EXPECT_EQ(askedKey, "u_1");
    EXPECT_EQ(askedPath, "/x/two.h5");
    EXPECT_FALSE(isHDF5plottable("u_2", "/x/none.h5").get(1000));

    // From here on the counter fails in three ways: a failed future, an exception before a future
    // exists, and no counter at all. Each must read as not plottable instead of reaching the
    // caller as an error.
    setRecommendedPlotCounter([](const QString&, const QString&) -> rest::Future<int> {
        return rest::Future<int>::failed(std::runtime_error("worker gone"));
    });
    EXPECT_FALSE(isHDF5plottable("u_3", "/x/a.h5").get(1000));
    // The return type has to be spelled out, since a body that only throws would be deduced as
    // returning void.
    setRecommendedPlotCounter([](const QString&, const QString&) -> rest::Future<int> {
        throw std::runtime_error("not started");
    });
    EXPECT_FALSE(isHDF5plottable("u_4", "/x/a.h5").get(1000));
    setRecommendedPlotCounter({});
    EXPECT_FALSE(isHDF5plottable("u_5", "/x/a.h5").get(1000));
}

TEST(SafePaths, UuidTextIsChecked) {
    EXPECT_TRUE(isUuidText("5e7c1a00-0000-4000-8000-000000000101"));
    // Upper case is accepted on input, although ioFile2FileDB produces lower case.
    EXPECT_TRUE(isUuidText("5E7C1A00-0000-4000-8000-00000000ABCD"));
    EXPECT_FALSE(isUuidText("5e7c1a0000004000800000000000101"));
    EXPECT_FALSE(isUuidText("../../5e7c1a00-0000-4000-8000-0000000"));
    // Length and dashes are right here and only the last character is wrong, so the digits have to
    // be checked one by one. The next case does the same for a dash position.
    EXPECT_FALSE(isUuidText("5e7c1a00-0000-4000-8000-00000000010/"));
    EXPECT_FALSE(isUuidText("5e7c1a00_0000-4000-8000-000000000101"));
    EXPECT_FALSE(isUuidText(""));
    EXPECT_THROW(requireUuidText("..", "Scope UUID"), UnsafePathException);
}

TEST(SafePaths, FileNamesBecomeOneComponent) {
    EXPECT_EQ(safeFileComponent("notes.txt"), "notes.txt");
    EXPECT_EQ(safeFileComponent("../../x"), "x");
    EXPECT_EQ(safeFileComponent("a/b"), "a_b");
    // Backslashes separate as well: the parts are a, b, .. and c, the dots go, and the rest is
    // joined to a_b_c.
    EXPECT_EQ(safeFileComponent("a\\b\\..\\c"), "a_b_c");
    // When no usable part is left, a fixed name stands in, so the result is never empty.
    EXPECT_EQ(safeFileComponent(".."), "unnamed");
    EXPECT_EQ(safeFileComponent(""), "unnamed");
    EXPECT_EQ(safeFileComponent("/etc/passwd"), "etc_passwd");
    // Assembled from pieces because a plain C string literal would end at the null character.
    EXPECT_EQ(safeFileComponent(QString("a") + QChar(u'\0') + "b"), "a_b");
    // Dots within a name are harmless; only a part that is ".." as a whole is dropped.
    EXPECT_EQ(safeFileComponent("data..h5"), "data..h5");
    EXPECT_TRUE(isSafeFileComponent("data..h5"));
    EXPECT_FALSE(isSafeFileComponent("a/b"));
    EXPECT_FALSE(isSafeFileComponent(".."));
    EXPECT_FALSE(isSafeFileComponent(""));
}

TEST(SafePaths, FileNamesAreNamesOnEveryPlatform) {
    struct Case {
        QString name, expected;
    };
    // Windows reserves device names in any letter case and with any extension, so the text before
    // the first dot decides: lpt9.tar.gz gets an underscore, and so does "Con .txt" despite its
    // space. COM10, CONSOLE and "CON - 5e7c1a00" merely begin like a device and stay. Windows also
    // drops dots and spaces at the end, which are therefore stripped repeatedly until neither is
    // left. A run of 60 spaces shrinks to one, while a double space is kept.
    const std::vector<Case> cases = {
        {"nl\nline.txt", "nl_line.txt"},
        {"cr\rret.txt", "cr_ret.txt"},
        {"tab\tx.txt", "tab_x.txt"},
        {QString("esc") + QChar(0x1B) + "x" + QChar(0x1F) + ".txt", "esc_x_.txt"},
        {"CON", "_CON"},
        {"NUL.txt", "_NUL.txt"},
        {"aux.h5", "_aux.h5"},
        {"COM1.txt", "_COM1.txt"},
        {"LPT1", "_LPT1"},
        {"lpt9.tar.gz", "_lpt9.tar.gz"},
        {"Con .txt", "_Con .txt"},
        {"CON - 5e7c1a00", "CON - 5e7c1a00"},
        {"COM0.txt", "_COM0.txt"},
        {"lpt0", "_lpt0"},
        {QString("COM") + QChar(0x00B9) + ".txt", QString("_COM") + QChar(0x00B9) + ".txt"},
        {QString("LPT") + QChar(0x00B3), QString("_LPT") + QChar(0x00B3)},
        {"CONIN$", "_CONIN$"},
        {"conout$.log", "_conout$.log"},
        {"COM10.txt", "COM10.txt"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"colon:stream.txt", "colon_stream.txt"},
        {"star*q?.txt", "star_q_.txt"},
        {"lt<gt>pipe|quote\".txt", "lt_gt_pipe_quote_.txt"},
        {"trailingdot.pdf.", "trailingdot.pdf"},
        {"trailingspace.pdf ", "trailingspace.pdf"},
        {"mixed.pdf . . ", "mixed.pdf"},
        {"spaces.pdf" + QString(60, ' ') + ".exe", "spaces.pdf .exe"},
        {"two  words.txt", "two  words.txt"},
        {".bashrc", ".bashrc"},
        {"...", "unnamed"},
        {" . ", "unnamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString got = safeFileComponent(c.name);
        EXPECT_EQ(got, c.expected);
        // Cleaning must be repeatable: _CON stays _CON, so a name that passes through twice still
        // points at the same file.
        EXPECT_EQ(safeFileComponent(got), got);
        EXPECT_TRUE(isSafeFileComponent(got));
        // A name counts as safe exactly when cleaning would leave it as it is, which ties the two
        // functions together.
        EXPECT_EQ(isSafeFileComponent(c.name), c.name == c.expected);
        EXPECT_EQ(fittedFileName(c.name), c.expected);
    }
    // A cut that ends on a space or a dot leaves none at the end.
    const QString cut = fittedFileName(QString(254, 'a') + " b");
    EXPECT_FALSE(cut.endsWith(' '));
    // Measured in UTF-8 bytes, not in QString characters, since one character can take several
    // bytes.
    EXPECT_LE(cut.toUtf8().size(), kMaxComponentBytes);
}

TEST(SafePaths, RootContainmentSeesThroughDotsAndLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + "/root";
    ASSERT_TRUE(QDir().mkpath(root + "/inner"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/outside"));
    EXPECT_TRUE(isUnderRoot(root + "/inner/file", root));
    // A file about to be written does not exist yet, and neither may its folders.
    // QFileInfo::canonicalFilePath gives an empty text for such paths, so it cannot supply the
    // answer by itself.
    EXPECT_TRUE(isUnderRoot(root + "/missing/deeper/file", root));
    EXPECT_FALSE(isUnderRoot(root, root));
    EXPECT_FALSE(isUnderRoot(root + "/../outside/file", root));
    // The sibling "rootx" begins with the same text as the root, so a bare prefix comparison would
    // let it in.
    EXPECT_FALSE(isUnderRoot(root + "x/file", root));
    EXPECT_FALSE(isUnderRoot("/etc/passwd", root));
    // A link inside the root that points out of it does not count as inside.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", root + "/escape"));
    EXPECT_FALSE(isUnderRoot(root + "/escape/file", root));
    EXPECT_THROW(requireUnderRoot(root + "/escape/file", root), UnsafePathException);
}

