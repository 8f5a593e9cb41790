// File actions of the file strip against the loopback server, its object storage and a
// real local database: opening with the system through a temporary copy, saving into the
// downloads folder, thumbnails made from real image files, and the strip's ranking
// writes as the server records them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "dataset_views_support.h"
#include "models/ds_list_notifier.h"
#include "platform/file_opener.h"
#include "screens/browser/dataset_menus.h"
#include "screens/browser/file_actions.h"
#include "screens/browser/file_selection_widget.h"
#include "gateway/thumbnail_generation.h"
#include "utils/safe_paths.h"

using namespace vardelo;
using namespace vardelo::testing;
using platform::OpenFileOutcome;
using platform::OpenFileResult;

namespace {

// Exercises what happens to a dataset's files when they are opened, copied to the downloads
// folder, turned into thumbnails or re-ranked. Most fixture tests seed files on the loopback
// server, build a view of the dataset, await an action, then compare notices, disk, local database
// and server state. Injected functions stand in for the desktop opener, the downloads folder, the
// notices and the thumbnail setting, so their answers can be chosen or recorded. The order
// matters: files must be seeded before the view that should hold them is built, and a change made
// on the server later needs a new view.
const std::string kImage = "5e7c1a00-0000-4000-8000-000000000301";
const std::string kThumb1 = "5e7c1a00-0000-4000-8000-000000000311";
const std::string kThumb4 = "5e7c1a00-0000-4000-8000-000000000314";

// Encodes in memory, so a picture can be seeded as file content without touching the disk. A
// format that cannot be written is reported by the EXPECT, but the function still returns whatever
// bytes it has, possibly none.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A smooth picture: compresses well.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(20, 60, 200));
    g.setColorAt(1, QColor(240, 180, 40));
    p.fillRect(image.rect(), g);
    return image;
}

// Colour noise: compresses badly at any quality.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run. The tests that expect noise to miss the
    // byte budget at the last quality step depend on that.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The top byte is the alpha that Format_RGB32 expects to be 0xff; the mask leaves 24
        // random bits for red, green and blue.
        for (int x = 0; x < width; ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// Creates missing parent folders and truncates an existing file, so a second call on the same path
// replaces the content. The file is flushed and closed when f goes out of scope, before the caller
// uses the returned path.
QString writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Lists files by their path relative to root and walks into folders without listing them. A root
// that does not exist gives an empty list, so an emptiness check also passes for a folder never
// created. Entries the system treats as hidden are left out; everythingBelow includes them.
QStringList filesBelow(const QString& root) {
    QStringList out;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void(const QString&)> walk = [&](const QString& path) {
        for (const QFileInfo& info : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (info.isDir())
                walk(info.filePath());
            else
                out << QDir(root).relativeFilePath(info.filePath());
        }
    };
    walk(root);
    return out;
}

// Answers every open with the outcome it was given and records the paths.
class RecordingOpener : public platform::FileOpener {
public:
    // Returns a future that is already finished, so no program starts and the caller goes on with
    // the chosen answer. Tests that leave answer untouched rely on a default OpenFileResult
    // leading to no notice.
    rest::Future<OpenFileResult> open(const QString& path) override {
        opened << path;
        return rest::Future<OpenFileResult>::ready(answer);
    }
    OpenFileResult answer;
    QStringList opened;
};

// Keeps the notices in the order they were given; texts and durations grow together, so the same
// index in both belongs to the same notice. A test that clears texts between two actions must not
// pair the lists afterwards.
struct Notices {
    QStringList texts;
    std::vector<std::chrono::milliseconds> durations;
    file_actions::Notice notice() {
        // The callback holds a pointer to this object, so the Notices must outlive the action it
        // is passed to. The tests ensure this by waiting for the action before the object leaves
        // scope.
        return [this](const QString& text, std::chrono::milliseconds d) {
            texts << text;
            durations.push_back(d);
        };
    }
};

// Adds a clean temporary folder, a downloads path and seeding helpers to the dataset fixture. The
// parameterised suites below derive from it, so its set-up runs once for every parameter.
class FileActionsTest : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        // Removed both before and after a test, since copies and staged thumbnails land at
        // predictable paths here. One left behind could satisfy an existence check or break an
        // emptiness check.
        QDir(getDataTempDir()).removeRecursively();
        // Sets the path without creating the folder: one test checks that it still does not exist
        // after a save that was given no downloads folder.
        downloads_ = dir_.path() + "/Downloads";
    }
    void TearDown() override {
        // Runs before the base class is torn down, in the reverse order of SetUp.
        QDir(getDataTempDir()).removeRecursively();
        DatasetViewsTest::TearDown();
    }
    // Builds a new view from the server's present state on each call. Tests call it again to play
    // a restart, or to see files added since the last view.
    DatasetDBPtr serverView() { return DatasetDB::fromRemoteDataset(serverDataset()); }
    // Matches by UUID alone and returns the first hit, so with several versions of one file the
    // order of the list decides which one comes back. A missing file throws, which ends the test
    // with the UUID in the message instead of a null pointer further on.
    FileDBPtr fileOf(const DatasetDBPtr& view, const std::string& uuid = kFile) {
        for (const auto& f : *view->files)
            if (f->uuid == uuid) return f;
        throw std::runtime_error("no file " + uuid);
    }
    // Server files of the dataset, by name.
    std::map<std::string, ordered_json> serverFilesByName() {
        std::map<std::string, ordered_json> out;
        // Kept in a local because the loop walks over references into it; a temporary at the head
        // of the loop would be gone before the first pass.
        const ordered_json state = server->state();
        for (const auto& [key, f] : state["files"].items())
            if (f["ds_uuid"] == kDataset) out[f["name"].get<std::string>()] = f;
        return out;
    }
    void seedFile(const std::string& uuid, const std::string& name, const std::string& filename, const QByteArray& content,
                  std::int64_t ranking = 0) {
        // Seeds version 1 of a file together with its stored bytes, which travel as base64 because
        // JSON cannot carry arbitrary binary data. The ranking defaults to 0; the tests pass -1
        // for existing thumbnails.
        server->seed({{"files",
                       {{{"uuid", uuid},
                         {"version_id", 1},
                         {"name", name},
                         {"filename", filename},
                         {"type", "UNKNOWN"},
                         {"status", "secured"},
                         {"ranking", ranking},
                         {"ds_uuid", kDataset},
                         {"content_base64", content.toBase64().toStdString()}}}}});
    }
    // Has to name the same folder that thumbnail creation stages into. If the two drifted apart,
    // the checks that nothing stays staged would pass without looking at anything, since
    // filesBelow returns an empty list for a missing folder.
    QString stagingFolder() { return getDataTempDir() + "/new_thumbnails/" + QString::fromStdString(kDataset); }

    QString downloads_;
};

// ---- the desktop opener ----

TEST(DesktopFileOpener, ChecksTheFileBeforeStartingAnything) {
    ensureApp();
    int launches = 0;
    // The first function replaces starting a program, the second replaces looking one up. Every
    // program counts as installed here, so a missing file is the only thing left that can stop a
    // launch.
    platform::DesktopFileOpener opener(
        [&](const QString&, const QStringList&) {
            ++launches;
            return rest::Future<ProgramResult>::ready({});
        },
        [](const QString& name) { return "/usr/bin/" + name; });
    QTemporaryDir dir;
    // The file does not exist, so the answer has to come from a check made ahead of the launcher;
    // the count staying at 0 proves the order.
    EXPECT_EQ(await(opener.open(dir.filePath("missing.txt"))).outcome, OpenFileOutcome::fileNotFound);
    EXPECT_EQ(launches, 0);
    const QString file = writeBytes(dir.filePath("x.txt"), "x");
    EXPECT_EQ(await(opener.open(file)).outcome, OpenFileOutcome::opened);
    EXPECT_EQ(launches, 1);
}

TEST(DesktopFileOpener, StartsXdgOpenElseGioWithTheAbsolutePath) {
    ensureApp();
    QTemporaryDir dir;
    // The leading dash is deliberate. Handed over as a relative name, "-x.txt" could be read as an
    // option by the program; the absolute path starts with a slash and cannot be.
    const QString file = writeBytes(dir.filePath("-x.txt"), "x");
    struct Case {
        QStringList installed;
        QString program;
        QStringList arguments;
        OpenFileOutcome outcome;
    };
    // With both programs installed xdg-open wins. With gio alone the path needs the "open"
    // subcommand in front of it. With neither, no launch is expected, so program and arguments
    // must stay empty.
    const Case cases[] = {
        {{"xdg-open", "gio"}, "/usr/bin/xdg-open", {file}, OpenFileOutcome::opened},
        {{"gio"}, "/usr/bin/gio", {"open", file}, OpenFileOutcome::opened},
        {{}, "", {}, OpenFileOutcome::noAppToOpen},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each case starts empty. Otherwise the last case would
        // compare against what the gio case left behind.
        QString program;
        QStringList arguments;
        platform::DesktopFileOpener opener(
            [&](const QString& p, const QStringList& a) {
                program = p;
                arguments = a;
                return rest::Future<ProgramResult>::ready({});
            },
            [&](const QString& name) { return c.installed.contains(name) ? "/usr/bin/" + name : QString(); });
        // Makes the relative name below resolve to the file just written. The working directory
        // belongs to the whole process, not to this test.
        QDir::setCurrent(dir.path());
        EXPECT_EQ(await(opener.open("-x.txt")).outcome, c.outcome) << c.installed.join(",").toStdString();
        EXPECT_EQ(program, c.program);
        EXPECT_EQ(arguments, c.arguments);
    }
}

TEST(DesktopFileOpener, MapsTheOpenersAnswers) {
    // One row is a program, its exit code, what it wrote to standard error and the outcome
    // expected from them.
    struct Case {
        const char* program;
        int exitCode;
        const char* said;
        OpenFileOutcome outcome;
    };
    // Exit codes alone do not settle the outcome. Code 4 from xdg-open appears with three results
    // here, permission denied, a plain error and no application, and code 2 from gio with two; the
    // text tells them apart. The last row is gio's wording arriving through xdg-open, so the
    // wording has to be recognised whichever program was started.
    const Case cases[] = {
        {"/usr/bin/xdg-open", 0, "", OpenFileOutcome::opened},
        {"/usr/bin/xdg-open", 2, "file does not exist", OpenFileOutcome::fileNotFound},
        {"/usr/bin/xdg-open", 3, "no method available for opening", OpenFileOutcome::noAppToOpen},
        {"/usr/bin/xdg-open", 4, "Permission denied", OpenFileOutcome::permissionDenied},
        {"/usr/bin/xdg-open", 4, "the viewer crashed", OpenFileOutcome::error},
        {"/usr/bin/gio", 2, "gio: file:///x.abc: No application is registered as handling this file",
         OpenFileOutcome::noAppToOpen},
        {"/usr/bin/gio", 2, "gio: file:///x: Error opening file: No such file or directory", OpenFileOutcome::fileNotFound},
        {"/usr/bin/gio", 1, "", OpenFileOutcome::error},
        {"/usr/bin/gio", 2,
         "gio: file:///tmp/a.xyz: Failed to find default application for content type \u2018application/x-xyz\u2019",
         OpenFileOutcome::noAppToOpen},
        {"/usr/bin/xdg-open", 4, "gio: file:///tmp/a.xyz: Failed to find default application for content type",
         OpenFileOutcome::noAppToOpen},
    };
    for (const auto& c : cases) {
        ProgramResult run;
        run.exitCode = c.exitCode;
        run.standardError = c.said;
        const OpenFileResult result = platform::DesktopFileOpener::interpret(c.program, run);
        EXPECT_EQ(result.outcome, c.outcome) << c.program << " " << c.exitCode << " " << c.said;
        // An error notice shows this message to the user. The gio row with code 1 and no output
        // checks that some text is supplied even when the program said nothing.
        if (c.outcome == OpenFileOutcome::error) {
            EXPECT_FALSE(result.message.isEmpty());
        }
    }
}

// ---- open with the system ----

TEST(CopyFileToTemp, TakesTheLastFiveComponentsBelowTheRoot) {
    QTemporaryDir dir;
    const QString root = dir.filePath("data_temp");
    // The last five components are scope, ds, file, 17 and a.txt; "data" and everything above it
    // are dropped from the copy's path.
    const QString deep = writeBytes(dir.filePath("data/scope/ds/file/17/a.txt"), "deep");
    const QString copy = file_actions::copyFileToTemp(deep, root);
    EXPECT_EQ(copy, root + "/scope/ds/file/17/a.txt");
    EXPECT_EQ(readFile(copy), "deep");
    // A later copy replaces the earlier one.
    writeBytes(deep, "newer");
    // The target depends on the source path alone, so a second open gives the same path and must
    // overwrite the old bytes. Keeping the earlier copy would show the user outdated content.
    EXPECT_EQ(file_actions::copyFileToTemp(deep, root), copy);
    EXPECT_EQ(readFile(copy), "newer");
    // Fewer components: all of them (the empty ones dropped).
    const QString shallow = dir.filePath("b.txt");
    writeBytes(shallow, "b");
    // For a temporary folder such as /tmp/abc the parts are tmp, abc and b.txt: three, so all of
    // them appear below the root.
    const QStringList parts = shallow.split('/', Qt::SkipEmptyParts);
    // With a temporary directory nested more deeply, the copy would lose leading components and
    // the expectation below would no longer describe it, so the test stops here.
    ASSERT_LE(parts.size(), 5);
    EXPECT_EQ(file_actions::copyFileToTemp(shallow, root), root + "/" + parts.join('/'));
}

TEST(CopyFileToTemp, AFileWhoseNameHasHiddenCharactersIsCopiedUnderItsVisibleName) {
    // As another program or an earlier version named it: it opens, and its copy shows no
    // character that could disguise the name.
    QTemporaryDir dir;
    const QString root = dir.filePath("data_temp");
    // Puts hidden characters into a folder name as well as the file name, since both become
    // components of the copy's path. The override character makes the text after it display in
    // reverse order.
    const QString stored = writeBytes(dir.filePath(QString::fromUtf8("data/Run\u200B 9/zero\u200Bwidth\u202Ecsv.txt")), "hidden");
    const QString copy = file_actions::copyFileToTemp(stored, root);
    // Compares the end alone, because the components in front of "data" come from the temporary
    // directory, whose name differs on each run.
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/data/Run 9/zerowidthcsv.txt"))) << copy.toStdString();
    EXPECT_TRUE(copy.startsWith(root + "/"));
    EXPECT_EQ(readFile(copy), "hidden");
    // The component is a zero-width space followed by two dots. It looks harmless until the hidden
    // character is dropped and ".." remains, so the check for climbing has to hold for the cleaned
    // name, not just the stored one.
    EXPECT_THROW(file_actions::copyFileToTemp(dir.filePath(QString::fromUtf8("data/\u200B../b.txt")), root),
                 UnsafePathException);
}

TEST(CopyFileToTemp, RefusesComponentsThatClimbOut) {
    QTemporaryDir dir;
    // The file exists, and both paths below resolve to it. The refusals therefore come from the
    // components as written, not from a missing source.
    writeBytes(dir.filePath("a/b/c/d.txt"), "d");
    const QString root = dir.filePath("data_temp");
    EXPECT_THROW(file_actions::copyFileToTemp(dir.filePath("a/b/../b/c/d.txt"), root), UnsafePathException);
    EXPECT_THROW(file_actions::copyFileToTemp(dir.filePath("a/b/c/./d.txt"), root), UnsafePathException);
    // Shows that the refusal comes before any folder is created for the copy.
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(FileActionsTest, OpeningDownloadsFirstThenHandsOverTheTemporaryCopy) {
    auto view = serverView();
    auto file = fileOf(view);
    // The test needs a file that is not on disk yet; with a local copy present it would no longer
    // cover the download.
    ASSERT_FALSE(file->localFile);
    RecordingOpener opener;
    Notices notices;
    await(file_actions::openFileExternally(file, notices.notice(), &opener));
    const QString managed = DatasetUtils::makeFilePath(kScope, kDataset, kFile, 1, "notes.txt");
    // The managed path ends in scope, dataset, file, version and name, which are exactly the five
    // components the temporary copy keeps.
    const QString copy = getDataTempDir() + "/" + QString::fromStdString(kScope + "/" + kDataset + "/" + kFile) + "/1/notes.txt";
    ASSERT_TRUE(QFileInfo::exists(managed));
    // The opener receives the copy and never the managed file, so a program that writes to what it
    // opened leaves the managed file alone.
    EXPECT_EQ(opener.opened, QStringList{copy});
    EXPECT_EQ(readFile(copy), readFile(managed));
    EXPECT_TRUE(notices.texts.isEmpty());
    EXPECT_TRUE(console_.contains("copyFileToTemp " + copy));
    EXPECT_TRUE(console_.contains("open file externally " + copy));
}

// One opener answer with the notice it should cause. The expected text is only the start, because
// the path of the copy and, for an error, the opener's message are added in the test.
struct OpenCase {
    const char* label;
    OpenFileResult answer;
    const char* noticeStart;  // empty: no notice
    bool logged;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

class OpenOutcomes : public FileActionsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOutcomes, EachOutcomeHasItsNotice) {
    const OpenCase& c = GetParam();
    auto view = serverView();
    auto file = fileOf(view);
    RecordingOpener opener;
    opener.answer = c.answer;
    Notices notices;
    await(file_actions::openFileExternally(file, notices.notice(), &opener));
    // Must hold before opened[0] is read below.
    ASSERT_EQ(opener.opened.size(), 1);
    const QString copy = opener.opened[0];
    if (QString(c.noticeStart).isEmpty()) {
        EXPECT_TRUE(notices.texts.isEmpty());
    } else {
        QString expected = QString(c.noticeStart) + copy;
        // Only the error outcome adds a second line with the opener's own words, giving "Error
        // opening file: ", the copy's path, a line break and "the viewer crashed". The other
        // outcomes explain themselves.
        if (c.answer.outcome == OpenFileOutcome::error) expected += "\n" + c.answer.message;
        EXPECT_EQ(notices.texts, QStringList{expected});
    }
    // The error outcome is also logged, with the very text the user saw; a missing file, a missing
    // application or a denied permission is told but not logged as an error. value(0) is used
    // because the opened case has no notice to index.
    EXPECT_EQ(log_.messages(applog::Level::error).contains(notices.texts.value(0)), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OpenOutcomes,
    ::testing::Values(OpenCase{"opened", {OpenFileOutcome::opened, {}}, "", false},
                      OpenCase{"not_found", {OpenFileOutcome::fileNotFound, {}}, "File not found: ", false},
                      OpenCase{"no_app", {OpenFileOutcome::noAppToOpen, {}}, "No default app available to open this file ",
                               false},
                      OpenCase{"permission", {OpenFileOutcome::permissionDenied, {}}, "Permission denied to open file: ",
                               false},
                      OpenCase{"other", {OpenFileOutcome::error, "the viewer crashed"}, "Error opening file: ", true}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

TEST_F(FileActionsTest, AFailedDownloadIsSaidByOpenAndSave) {
    // The storage refuses the download: nothing is on disk, and both actions say why.
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 403}});
    auto view = serverView();
    auto file = fileOf(view);
    RecordingOpener opener;
    Notices notices;
    // Waited for directly instead of through await, so that the state of the future can be
    // examined. It must finish with a value: the failed download is reported through the notice,
    // and a caller sees no error.
    const auto opening = file_actions::openFileExternally(file, notices.notice(), &opener);
    ASSERT_TRUE(opening.wait(10000));
    EXPECT_TRUE(opening.hasValue());
    EXPECT_TRUE(opener.opened.isEmpty());
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts[0].startsWith("Error opening file: ")) << notices.texts[0].toStdString();
    // The line break separates the heading from the reason, so its presence shows that a reason
    // was given.
    EXPECT_TRUE(notices.texts[0].contains('\n'));
    EXPECT_TRUE(log_.messages(applog::Level::error).contains(notices.texts[0]));

    // Cleared so that the count after the save covers that action alone.
    notices.texts.clear();
    const auto saving = file_actions::saveToDownloads(file, "Run", QString::fromStdString(kDataset), notices.notice(),
                                                      [this] { return std::optional<QString>(downloads_); });
    ASSERT_TRUE(saving.wait(10000));
    EXPECT_TRUE(saving.hasValue());
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts[0].startsWith("Error saving file: ")) << notices.texts[0].toStdString();
    // A refused download must leave neither an empty nor a partial file in the user's folder.
    EXPECT_TRUE(filesBelow(downloads_).isEmpty());
}

// The dataset menu's saves: only files written count as saved; files the storage would not
// give are counted apart with the first failure's text, in the warning tone.
struct MenuSaveCase {
    const char* label;
    const char* value;
    int failingGets;  // storage GETs refused: 0 none, -1 every one
    // Used only to work out how many files the menu should export, so it has to agree with value:
    // true for "latest", false for "all". The "current" cases save one file and do not read it.
    bool latestOnly;
};

class MenuSaves : public FileActionsTest, public ::testing::WithParamInterface<MenuSaveCase> {};

TEST_P(MenuSaves, SayWhatWasWritten) {
    const MenuSaveCase& c = GetParam();
    seedFile(uuidN(731), "s1", "one.txt", "first");
    seedFile(uuidN(732), "s2", "two.txt", "second");
    if (c.failingGets > 0)
        server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 403},
                          {"times", c.failingGets}});
    else if (c.failingGets < 0)
        server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 403}});
    auto view = serverView();
    // The "current" entry saves one chosen file, so the options get that file; the dataset-wide
    // entries get a null file.
    const bool current = QString(c.value) == "current";
    DatasetOptions options(view, current ? fileOf(view, uuidN(731)) : nullptr, DatasetMenuContext(datasets()),
                           [this] { return std::optional<QString>(downloads_); });
    const auto report = await(options.onItemSelected(c.value));
    ASSERT_TRUE(report.has_value());

    const QString folder = downloads_ + "/" + DatasetOptions::exportFolderName(*view);
    // Counted on disk and not taken from the report, so a report that claims more than was written
    // fails the test.
    const int written = int(QDir(folder).entryList(QDir::Files).size());
    const QString refused = "The storage refused the download (status 403)";
    // The dataset may hold files besides the two seeded above, so the total is asked for instead
    // of assumed.
    const int total = current ? 1 : int(DatasetOptions::resolveFilesForExport(*view, c.latestOnly).size());
    ASSERT_GE(total, 1);
    // Turns the -1 marker into a count. With a total of 3, -1 means 3 failures and 0 files
    // written, while 1 means 1 failure and 2 files written.
    const int failed = c.failingGets < 0 ? total : c.failingGets;
    EXPECT_EQ(written, total - failed);
    // Built from the same counts as the check on disk. With 3 files and 1 refusal the text starts
    // "1 could not be saved" only after "2 of 3 files saved to" and the folder. If all fail it
    // still uses this form, with 0 written.
    DatasetSaveReport expected;
    if (current)
        expected = failed ? DatasetSaveReport{"Error saving file: " + refused, ui::SnackTone::warning}
                          : DatasetSaveReport{"Saved to " + folder, ui::SnackTone::neutral};
    else if (failed == 0)
        expected = {QString("%1 files saved to %2").arg(total).arg(folder), ui::SnackTone::neutral};
    else
        expected = {QString("%1 of %2 files saved to %3; %4 could not be saved: %5")
                        .arg(total - failed)
                        .arg(total)
                        .arg(folder)
                        .arg(failed)
                        .arg(refused),
                    ui::SnackTone::warning};
    EXPECT_EQ(report->text, expected.text);
    // The tone is checked apart from the text: a single failure among many files is enough to turn
    // the report into a warning.
    EXPECT_EQ(report->tone, expected.tone);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, MenuSaves,
    ::testing::Values(MenuSaveCase{"all_saved", "latest", 0, true}, MenuSaveCase{"some_failed", "latest", 1, true},
                      MenuSaveCase{"all_failed", "all", -1, false},
                      MenuSaveCase{"current_saved", "current", 0, true},
                      MenuSaveCase{"current_failed", "current", -1, true}),
    [](const ::testing::TestParamInfo<MenuSaveCase>& info) { return std::string(info.param.label); });

// Covers the wording without any transfer. No saves gives the plural "0 files", exactly one gives
// the singular, and both stay neutral as long as nothing failed.
TEST(DatasetSaveTally, CountsOnlyWrittenFilesAndKeepsTheFirstFailure) {
    DatasetSaveTally none;
    EXPECT_EQ(none.report("/d"), (DatasetSaveReport{"0 files saved to /d", ui::SnackTone::neutral}));
    DatasetSaveTally one;
    one.addSaved();
    EXPECT_EQ(one.report("/d"), (DatasetSaveReport{"1 file saved to /d", ui::SnackTone::neutral}));
    DatasetSaveTally mixed;
    // The failure comes before the success on purpose, so the reason has to survive later results.
    // The second failure raises the count but must not replace the first text.
    mixed.addFailed("first reason");
    mixed.addSaved();
    mixed.addFailed("second reason");
    EXPECT_EQ(mixed.saved(), 1);
    EXPECT_EQ(mixed.failed(), 2);
    // The total is saved plus failed, 1 + 2 = 3, not the number of files written.
    EXPECT_EQ(mixed.report("/d"),
              (DatasetSaveReport{"1 of 3 files saved to /d; 2 could not be saved: first reason", ui::SnackTone::warning}));
}

TEST_F(FileActionsTest, DatasetConsoleLinesAreMadeSafeAsLogLinesAre) {
    // Combines two things that must not reach the console as they are: a character that reverses
    // how a file name is displayed, and a signed query string.
    datasetConsole(QString::fromUtf8("adding file to localDB: a\u202Etxt.exe from s3://b/k?X-Amz-Signature=secret1"));
    ASSERT_FALSE(console_.isEmpty());
    // The override appears as visible text, so the real extension can be read, and everything from
    // the question mark on is gone. The rest of the line stays unchanged.
    EXPECT_EQ(console_.last(), QString::fromUtf8("adding file to localDB: a<U+202E>txt.exe from s3://b/k"));
}

TEST_F(FileActionsTest, APathThatClimbsOutOfItsFolderEndsInTheErrorNotice) {
    const QString real = writeBytes(dir_.path() + "/shared/a/b/c.txt", "c");
    // View, file and row are put together by hand, because the test needs a stored path with ".."
    // in it that points to a real file.
    auto view = std::make_shared<DatasetDB>();
    view->uuid = kDataset;
    auto file = std::make_shared<FileDB>();
    file->uuid = kFile;
    file->versionId = 1;
    file->filename = "c.txt";
    file->dataset = view;
    fenlow::File row = localRow(kFile, 1, true, fenlow::LocalFileStatus::complete);
    // Has the same target as the plain path, but carries a ".." among its last five components,
    // which is the part copyFileToTemp works with.
    row.localPath = (dir_.path() + "/shared/a/b/../b/c.txt").toStdString();
    file->localFile = row;
    // Confirms that the system resolves the path. The error below then comes from the refused
    // component and not from a file that is missing.
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(*row.localPath)));
    RecordingOpener opener;
    Notices notices;
    await(file_actions::openFileExternally(file, notices.notice(), &opener));
    EXPECT_TRUE(opener.opened.isEmpty());
    ASSERT_EQ(notices.texts.size(), 1);
    // The notice quotes the path as it is stored, with the ".." still in it, followed by the
    // reason on a line of its own.
    EXPECT_TRUE(notices.texts[0].startsWith("Error opening file: " + QString::fromStdString(*row.localPath) + "\n"));
    EXPECT_EQ(log_.count("Error opening file: "), 1);
    // The source file must be left as it was when the open is refused.
    EXPECT_EQ(readFile(real), "c");
}

// ---- save to the downloads folder ----

TEST_F(FileActionsTest, SavingTwiceReplacesTheCopyInTheDatasetsFolder) {
    auto view = serverView();
    auto file = fileOf(view);
    Notices notices;
    // The downloads folder is asked for through a function returning an optional, so a test can
    // name a folder of its own or none at all.
    const auto downloads = [this] { return std::optional<QString>(downloads_); };
    // The slash and the colon cannot stay in a folder name. Each becomes an underscore, which
    // turns "Run 1/2: test" into "Run 1_2_ test".
    const QString name = "Run 1/2: test";
    // A second back for file systems that keep whole seconds.
    const QDateTime beforeSave = QDateTime::currentDateTime().addSecs(-1);
    await(file_actions::saveToDownloads(file, name, QString::fromStdString(kDataset), notices.notice(), downloads));
    // The dataset's UUID without its hyphens closes the folder name, so two datasets with the same
    // name do not share a folder.
    const QString folder = downloads_ + "/Run 1_2_ test - " + QString::fromStdString(kDataset).remove('-');
    ASSERT_EQ(notices.texts, QStringList{"Saved to " + folder});
    const QString copy = folder + "/notes.txt";
    // Taken from the first save and used as the reference for the second, after the copy has been
    // changed.
    const QByteArray content = readFile(copy).toUtf8();
    EXPECT_FALSE(content.isEmpty());
    // Written by this save, not a stamp taken over from elsewhere.
    EXPECT_GE(QFileInfo(copy).lastModified(), beforeSave);
    EXPECT_LE(QFileInfo(copy).lastModified(), QDateTime::currentDateTime());

    // Stands for a user's change to the saved copy. The second save is expected to replace it
    // without asking and without adding a numbered file.
    writeBytes(copy, "edited by the user");
    await(file_actions::saveToDownloads(file, name, QString::fromStdString(kDataset), notices.notice(), downloads));
    EXPECT_EQ(notices.texts, (QStringList{"Saved to " + folder, "Saved to " + folder}));
    EXPECT_EQ(readFile(copy).toUtf8(), content);
    // The second save must reuse the folder of the first, not create another beside it.
    EXPECT_EQ(QDir(downloads_).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(FileActionsTest, WithoutADownloadsFolderNothingVisibleHappens) {
    auto view = serverView();
    auto file = fileOf(view);
    Notices notices;
    // An empty optional means that no downloads folder is available. The action then ends
    // normally, with no notice and nothing created.
    await(file_actions::saveToDownloads(file, "Run", QString::fromStdString(kDataset), notices.notice(),
                                        [] { return std::optional<QString>(); }));
    EXPECT_TRUE(notices.texts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(downloads_));
}

TEST(FittedFileName, OneHelperNamesEveryFileAsOneComponentOfAtMost255Bytes) {
    // The character takes three bytes in UTF-8, so 90 of them exceed the limit although the name
    // is far below 255 characters. The limit has to be applied to bytes.
    const QString cjk = QString(90, QChar(0x6F22));  // 270 bytes of UTF-8
    // Each symbol takes four bytes in UTF-8 and two UTF-16 units in a QString, so a cut at the
    // wrong place could leave half a symbol.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\xAC").repeated(70) + ".png";  // 284 bytes
    struct Case {
        QString name;
        QString expected;  // empty: only the bounds are checked
        QString ending;
    };
    // The first rows cover separators and climbing, the next ones length, the rest device names.
    // For 90 three-byte characters plus ".txt", the extension leaves 251 bytes, which hold at most
    // 83 whole characters, since 84 would need 252. Such rows leave expected empty and rely on the
    // general checks in the loop. A device name gets a leading underscore, and COM10 shows that
    // one digit is the limit for a match.
    const Case cases[] = {
        {"../../x.txt", "x.txt", ".txt"},
        {"a/b.txt", "a_b.txt", ".txt"},
        {"a\\b.txt", "a_b.txt", ".txt"},
        {"..", "unnamed", ""},
        {"notes.txt", "notes.txt", ".txt"},
        {QString(300, 'n') + ".h5", "", ".h5"},
        {cjk + ".txt", "", ".txt"},
        {emoji, "", ".png"},
        {QString(300, 'z'), QString(255, 'z'), ""},
        // Every device name of Windows, alone or before an extension, in any case; names
        // that only look like one stay as they are.
        {"COM0.txt", "_COM0.txt", ".txt"},
        {"lpt0", "_lpt0", ""},
        {QString::fromUtf8("COM\u00b9.log"), QString::fromUtf8("_COM\u00b9.log"), ".log"},
        {QString::fromUtf8("com\u00b2"), QString::fromUtf8("_com\u00b2"), ""},
        {QString::fromUtf8("LPT\u00b3.h5"), QString::fromUtf8("_LPT\u00b3.h5"), ".h5"},
        {"CONIN$", "_CONIN$", ""},
        {"conout$.txt", "_conout$.txt", ".txt"},
        {"CONIN$ .txt", "_CONIN$ .txt", ".txt"},
        {"COM10.txt", "COM10.txt", ".txt"},
        {QString::fromUtf8("COM\u2074.txt"), QString::fromUtf8("COM\u2074.txt"), ".txt"},
        {"CONIN", "CONIN", ""},
        {"conout$x", "conout$x", ""},
    };
    for (const Case& c : cases) {
        const QString got = fittedFileName(c.name);
        // Shortened to 40 characters, because some of the names run to 300 and would bury the
        // failure message.
        SCOPED_TRACE(c.name.left(40).toStdString());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(got, c.expected);
        }
        EXPECT_LE(got.toUtf8().size(), 255);
        EXPECT_TRUE(got.endsWith(c.ending));
        EXPECT_FALSE(got.contains('/'));
        // Whole characters only: the text survives a round trip through UTF-8.
        EXPECT_EQ(QString::fromUtf8(got.toUtf8()), got);
        // A last unit that is a high surrogate would mean the cut went through the middle of a
        // symbol.
        EXPECT_FALSE(got.isEmpty() || got.back().isHighSurrogate());
        // The same name gives the same result every time, and a fitted name stays as it is.
        EXPECT_EQ(fittedFileName(c.name), got);
        // Fitting has to be stable, since a name that was already cut may pass through the helper
        // again. A second change would point to a different file on disk.
        EXPECT_EQ(fittedFileName(got), got);
    }
}

TEST(FittedFileName, PartialFilesAndFoldersStayWithinOneComponentAndApart) {
    // 260 characters plus ".h5" make 263 bytes, so the fitted name fills the limit exactly: 252
    // characters and the extension.
    const QString longName = QString(260, 'p') + ".h5";
    const QString fitted = fittedFileName(longName);
    ASSERT_EQ(fitted.toUtf8().size(), 255);
    // The name already uses all 255 bytes, and adding ".part" would make 260. The partial file's
    // name therefore has to give up some of the original, while the short name further down simply
    // gets the ending added.
    const QString part = partFilePath("/data/x/" + fitted);
    EXPECT_TRUE(part.startsWith("/data/x/"));
    EXPECT_TRUE(part.endsWith(".part"));
    EXPECT_LE(QFileInfo(part).fileName().toUtf8().size(), 255);
    EXPECT_EQ(partFilePath("/data/x/notes.txt"), "/data/x/notes.txt.part");

    // Two long dataset names that differ only at their end: the UUID ending keeps them apart.
    QTemporaryDir dir;
    // 300 characters of three bytes are 900 bytes, so the "A" and "B" added below lie far beyond
    // any cut and cannot tell the folders apart.
    const QString stem = QString(300, QChar(0x6E2C));
    const QString a = datasetDownloadsFolder(dir.path(), file_actions::downloadsFolderName(stem + "A", "11-22"));
    const QString b = datasetDownloadsFolder(dir.path(), file_actions::downloadsFolderName(stem + "B", "33-44"));
    EXPECT_NE(a, b);
    // The UUID ending has to survive the cut in full, so the shortening must come out of the
    // dataset name in front of it.
    EXPECT_TRUE(a.endsWith(" - 1122"));
    EXPECT_TRUE(b.endsWith(" - 3344"));
    // The same dataset must lead to the same folder again, otherwise a second save would not
    // replace the first.
    EXPECT_EQ(datasetDownloadsFolder(dir.path(), file_actions::downloadsFolderName(stem + "A", "11-22")), a);
}

TEST_F(FileActionsTest, ALongDatasetNameSavesIntoAShortenedFolderAndFailuresAreSaid) {
    auto view = serverView();
    auto file = fileOf(view);
    Notices notices;
    const auto downloads = [this] { return std::optional<QString>(downloads_); };
    const QString longName = QString(120, QChar(0x6E2C)) + " run";  // 364 bytes of UTF-8
    await(file_actions::saveToDownloads(file, longName, QString::fromStdString(kDataset), notices.notice(), downloads));
    ASSERT_EQ(notices.texts.size(), 1);
    ASSERT_TRUE(notices.texts[0].startsWith("Saved to ")) << notices.texts[0].toStdString();
    // Read from the notice instead of rebuilt, so the test also proves that the folder told to the
    // user is the one that was written.
    const QString folder = notices.texts[0].mid(QString("Saved to ").size());
    const QString folderName = QFileInfo(folder).fileName();
    EXPECT_LE(folderName.toUtf8().size(), 255);
    EXPECT_TRUE(folderName.endsWith(" - " + QString::fromStdString(kDataset).remove('-')));
    EXPECT_TRUE(QFileInfo::exists(folder + "/notes.txt"));

    // A downloads folder that is a plain file: the copy cannot be made, and the user reads why.
    const QString blocked = downloads_ + "/blocked";
    // Puts a plain file where a folder is needed, so creating the dataset's folder below it must
    // fail whatever the user's permissions are.
    writeBytes(blocked, "not a folder");
    notices.texts.clear();
    await(file_actions::saveToDownloads(file, "Run", QString::fromStdString(kDataset), notices.notice(),
                                        [blocked] { return std::optional<QString>(blocked); }));
    // One notice and no more: the failure must not be followed by a "Saved to" message.
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts[0].startsWith("Error saving file: ")) << notices.texts[0].toStdString();
}

// Names a server may send that do not fit one path component as they are.
struct LongNameCase {
    const char* label;
    QString datasetName;
    QString fileName;
    // Just the extension where the name must be cut, and the whole visible name where it fits
    // after cleaning.
    QString ending;  // what the stored file name keeps
};
void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.label; }

// Uses a dataset and file of its own, so both the dataset name and the file name can be set by the
// case, and the folder holds a single file.
class LongNames : public FileActionsTest, public ::testing::WithParamInterface<LongNameCase> {
protected:
    const std::string dataset_ = uuidN(701);
    const std::string file_ = uuidN(702);
    void seedCase(const LongNameCase& c, const QByteArray& content) {
        // The dataset is seeded first because the file seeded next refers to it by UUID.
        server->seed({{"datasets", {{{"uuid", dataset_}, {"name", c.datasetName.toStdString()}, {"scope_uuid", kScope}}}}});
        server->seed({{"files",
                       {{{"uuid", file_},
                         {"version_id", 1},
                         {"name", "long"},
                         {"filename", c.fileName.toStdString()},
                         {"type", "UNKNOWN"},
                         {"status", "secured"},
                         {"ds_uuid", dataset_},
                         {"content_base64", content.toBase64().toStdString()}}}}});
    }
    DatasetDBPtr view() { return DatasetDB::fromRemoteDataset(serverDataset(dataset_)); }
};

// Checks every component, folders included, since the limit applies to each one and not to the
// whole path. It uses EXPECT, so all components that are too long are reported.
void expectComponentsFit(const QString& path) {
    for (const QString& part : path.split('/', Qt::SkipEmptyParts))
        EXPECT_LE(part.toUtf8().size(), 255) << part.left(40).toStdString();
}

// Characters that reorder or hide a name: a file manager would show another name or extension.
void expectNoSpoofingCharacters(const QString& path) {
    // The list holds one override, four isolate marks, a zero-width space, a byte order mark and a
    // variation selector. Since none of them can be seen, the failure message gives the code point
    // in hexadecimal.
    for (const char16_t c : {u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069', u'\u200B', u'\uFEFF', u'\uFE0F'})
        EXPECT_FALSE(path.contains(QChar(c))) << "U+" << std::hex << int(c) << " in " << path.toStdString();
}

// Follows one awkward name through the whole life of a file: download with a retry, open, save a
// copy, save the dataset, and find it again from a new view.
TEST_P(LongNames, DownloadOpenAndSaveWorkAndTheCopyIsFoundAgain) {
    const LongNameCase& c = GetParam();
    const QByteArray content = "measured values\n1 2 3\n";
    seedCase(c, content);
    // The first transfer arrives damaged: the digest check runs on the shortened name too.
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "wrong_md5"}, {"times", 1}});
    const DatasetDBPtr first = view();
    const FileDBPtr file = fileOf(first, file_);

    RecordingOpener opener;
    Notices notices;
    await(file_actions::openFileExternally(file, notices.notice(), &opener));
    EXPECT_TRUE(notices.texts.isEmpty()) << notices.texts.join(" | ").toStdString();
    ASSERT_EQ(opener.opened.size(), 1);
    const QString copy = opener.opened[0];
    EXPECT_TRUE(copy.startsWith(getDataTempDir() + "/"));
    expectComponentsFit(copy);
    EXPECT_EQ(readFile(copy).toUtf8(), content);
    // One damaged transfer and one good one. The later save must work from the stored file, so
    // this is also the baseline for the rest of the test.
    EXPECT_EQ(storageGets(), 2);

    // Opening also fills in the local record of the file object; the checks below read the stored
    // path from it.
    ASSERT_TRUE(file->localFile && file->localFile->localPath);
    const QString managed = QString::fromStdString(*file->localFile->localPath);
    // The path function is given the server's name uncut and must arrive at the same path the
    // download used. If the two applied different rules, the file could not be found again.
    EXPECT_EQ(managed, DatasetUtils::makeFilePath(kScope, dataset_, file_, 1, c.fileName.toStdString()));
    expectComponentsFit(managed);
    EXPECT_TRUE(QFileInfo(managed).fileName().endsWith(c.ending));
    EXPECT_EQ(readFile(managed).toUtf8(), content);
    // The managed file is alone in its folder: no partial file and no damaged first transfer
    // remains beside it.
    EXPECT_EQ(filesBelow(QFileInfo(managed).absolutePath()), QStringList{QFileInfo(managed).fileName()});

    await(file_actions::saveToDownloads(file, QString::fromStdString(first->name), QString::fromStdString(dataset_),
                                        notices.notice(), [this] { return std::optional<QString>(downloads_); }));
    ASSERT_EQ(notices.texts.size(), 1);
    ASSERT_TRUE(notices.texts[0].startsWith("Saved to ")) << notices.texts[0].toStdString();
    const QString folder = notices.texts[0].mid(QString("Saved to ").size());
    EXPECT_TRUE(folder.endsWith(" - " + QString::fromStdString(dataset_).remove('-')));
    expectComponentsFit(folder);
    const QStringList saved = filesBelow(folder);
    // Must hold before saved[0] is read, and shows that a single save creates a single file.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].endsWith(c.ending));
    EXPECT_EQ(readFile(folder + "/" + saved[0]).toUtf8(), content);

    // Saving all files of the dataset names its folder and files by the same rule.
    DatasetOptions options(first, nullptr, DatasetMenuContext(datasets()),
                           [this] { return std::optional<QString>(downloads_); });
    // Saves the same file by the second route. The dataset has just this one, so both routes ought
    // to write the same path.
    ASSERT_TRUE(await(options.onItemSelected("latest")).has_value());
    // Sweeps the downloads folder and the data folder, so that a name cleaned in one place but not
    // in the other is noticed.
    for (const QString& below : {downloads_, getDataDir()})
        for (const QString& path : filesBelow(below)) {
            expectNoSpoofingCharacters(below + "/" + path);
            expectComponentsFit(path);
        }
    expectNoSpoofingCharacters(copy);
    const QStringList allSaved = filesBelow(folder);
    // An unchanged list means that the dataset-wide save replaced the earlier copy. A second
    // spelling of the name would have added a file.
    EXPECT_EQ(allSaved, saved);

    // As after a restart: a new view of the same records finds the stored copy again.
    const int gets = storageGets();
    const DatasetDBPtr again = view();
    // The new view was built from the server's answer; after this step it finds the stored copy
    // without a transfer, as the unchanged GET count below shows.
    await(datasets().updateRemoteDsAndSyncToLocalDb(*again));
    const FileDBPtr found = fileOf(again, file_);
    EXPECT_EQ(await(found->getFileFromDisk()), managed);
    EXPECT_EQ(storageGets(), gets);
}

// The first three cases exceed 255 bytes in different ways: 300 letters plus four, 90 three-byte
// characters plus ".csv" (274 bytes), and a dataset name of 364 bytes. The others are short but
// contain characters that must vanish. In the last one a selector follows the extension itself, so
// the ending is correct only once it has been removed.
INSTANTIATE_TEST_SUITE_P(
    Names, LongNames,
    ::testing::Values(
        LongNameCase{"server_file_name_of_304_bytes", "Run 7", QString(300, 'r') + ".txt", ".txt"},
        LongNameCase{"ninety_cjk_characters", "Run 8", QString(90, QChar(0x6F22)) + ".csv", ".csv"},
        LongNameCase{"long_dataset_name", QString(120, QChar(0x6E2C)) + " run", "notes.txt", "notes.txt"},
        // Names that would show another name or extension on disk: the characters are dropped,
        // the real extension stays.
        LongNameCase{"override_in_file_and_folder", QString::fromUtf8("Run \u202E9fdp"),
                     QString::fromUtf8("invoice\u202Efdp.exe"), "invoicefdp.exe"},
        LongNameCase{"isolates", QString::fromUtf8("Run \u20669\u2069"),
                     QString::fromUtf8("a\u2066b\u2067c\u2068d\u2069.txt"), "abcd.txt"},
        LongNameCase{"invisible_characters", QString::fromUtf8("Run\u200B 9\uFEFF"),
                     QString::fromUtf8("zero\u200Bwidth\uFEFF.csv"), "zerowidth.csv"},
        LongNameCase{"selector_after_a_letter", QString::fromUtf8("Run 9\uFE0F"),
                     QString::fromUtf8("report\uFE0F.pdf\uFE0F"), "report.pdf"}),
    [](const ::testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.label); });

// Every file and folder below root, hidden ones too, by its path relative to root.
QStringList everythingBelow(const QString& root) {
    QStringList out;
    std::function<void(const QString&)> walk = [&](const QString& path) {
        for (const QFileInfo& info :
             QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // Folders are listed as well as files, because their names must meet the platform
            // rules too.
            out << QDir(root).relativeFilePath(info.filePath());
            // A symbolic link is listed but not followed, so a link to a parent folder cannot make
            // the walk endless.
            if (info.isDir() && !info.isSymLink()) walk(info.filePath());
        }
    };
    walk(root);
    return out;
}

// Why one path component is no name on some platform: a control character, a character
// Windows refuses or reads as a stream, a trailing dot or space (dropped there), a device
// name, or a run of spaces that pushes the extension out of sight. Empty for a sound name.
std::string whyNoPlatformName(const QString& component) {
    for (const QChar c : component) {
        if (c.unicode() < 0x20) return "a control character";
        if (QStringLiteral("<>:\"|?*\\").contains(c)) return "a character Windows refuses";
    }
    // Applies to every component, so a folder name with such an ending is caught as well as a file
    // name.
    if (component.endsWith('.') || component.endsWith(' ')) return "a trailing dot or space";
    // Compiled once, as the function runs for every component of every path. The name must be
    // followed by optional spaces and then either an extension or the end: "CONIN$ .txt" matches,
    // "COM10.txt" does not. Superscript one, two and three count as digits here.
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3]|conin\\$|conout\\$) *(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(component).hasMatch()) return "a device name";
    // Two spaces or more directly before the last extension are reported; a single space is
    // accepted.
    if (component.contains(QRegularExpression(QStringLiteral("  \\.[^.]*$")))) return "spaces before the extension";
    return {};
}

// Names that a file system of one platform or another refuses or misreads, each in two
// versions, through Save all, Save a copy and the data folder: every name on disk is one
// that every platform takes as it is, and each file keeps a name of its own.
TEST_F(FileActionsTest, HostileNamesAreSavedUnderNamesEveryPlatformTakesAndStayApart) {
    // 21 names, each with a different reason to be refused or misread somewhere: control
    // characters, characters Windows refuses, trailing dots and spaces, device names with and
    // without an extension, an extension pushed out of sight, and a leading dot.
    const std::vector<std::string> names = {
        "nl\nline.txt", "cr\rret.txt", "tab\tx.txt", "CON", "NUL.txt", "aux.h5", "COM1.txt", "LPT1",
        "colon:stream.txt", "star*q?.txt", "lt<gt>pipe|quote\".txt", "trailingdot.pdf.", "trailingspace.pdf ",
        "spaces.pdf" + std::string(60, ' ') + ".exe", ".bashrc", "COM0.txt", "lpt0",
        QString::fromUtf8("COM\u00b9.log").toStdString(), QString::fromUtf8("lpt\u00b3").toStdString(), "CONIN$",
        "conout$.txt"};
    // Counted before seeding, so that the totals below include whatever the dataset already holds.
    const std::size_t seeded = serverView()->files->size();
    ordered_json files = ordered_json::array();
    std::map<std::string, QByteArray> contents;  // by file UUID and version
    for (std::size_t i = 0; i < names.size(); ++i)
        for (const int version : {1, 2}) {
            // Both versions share the UUID and the file name, so the exported names can differ
            // only if the export tells the versions apart.
            const std::string uuid = uuidN(800 + int(i));
            const QByteArray content = QByteArray("version ") + QByteArray::number(version) + " of " + names[i].c_str();
            // The content names its version and file, so bytes saved under the wrong name are
            // noticed.
            contents[uuid + "/" + std::to_string(version)] = content;
            files.push_back({{"uuid", uuid},
                             {"version_id", version},
                             {"name", "hostile " + std::to_string(i)},
                             {"filename", names[i]},
                             {"type", "UNKNOWN"},
                             {"status", "secured"},
                             {"ranking", 0},
                             {"ds_uuid", kDataset},
                             {"content_base64", content.toBase64().toStdString()}});
        }
    server->seed({{"files", files}});
    auto view = serverView();
    // 21 names in two versions add 42 files to those already there.
    const std::size_t total = seeded + 2 * names.size();
    ASSERT_EQ(view->files->size(), total);
    const QString folder = downloads_ + "/" + DatasetOptions::exportFolderName(*view);
    // The paths are relative to root, so the folders above it, whose names the test does not
    // choose, are not judged.
    const auto expectPlatformNames = [](const QString& root) {
        for (const QString& path : everythingBelow(root))
            for (const QString& component : path.split('/'))
                EXPECT_EQ(whyNoPlatformName(component), "") << path.toStdString();
    };

    // Save all: every version under a name of its own, with the bytes of that version.
    DatasetOptions all(view, nullptr, DatasetMenuContext(datasets()), [this] { return std::optional<QString>(downloads_); });
    // Given a longer limit than the other saves, because all versions have to be downloaded one
    // way or another before the report can arrive.
    const auto report = await(all.onItemSelected("all"), 120000);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->text, QString("%1 files saved to %2").arg(total).arg(folder));
    // Asked for again after the save. The pairs of file and name have to come out the same both
    // times, otherwise the checks on disk below would look for the wrong names.
    const auto exported = DatasetOptions::resolveFilesForExport(*view, false);
    ASSERT_EQ(exported.size(), total);
    // Hidden files are included so that a name such as ".bashrc" is counted whether or not it
    // keeps its leading dot.
    QStringList onDisk = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_EQ(onDisk.size(), qsizetype(total)) << onDisk.join(" | ").toStdString();
    for (const auto& [file, name] : exported) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(onDisk.contains(name));
        const auto content = contents.find(file->uuid + "/" + std::to_string(file->versionId));
        // Files that were in the dataset before have no recorded bytes; for them the presence of
        // the name is all that is checked.
        if (content != contents.end()) {
            EXPECT_EQ(readFile(folder + "/" + name).toUtf8(), content->second);
        }
    }
    expectPlatformNames(downloads_);
    // The data folder holds each version once, under such names too.
    expectPlatformNames(getDataDir());
    int stored = 0;
    // Folders are skipped, and the dataset's UUID in the path limits the count to this dataset's
    // files.
    for (const QString& path : everythingBelow(getDataDir()))
        if (QFileInfo(getDataDir() + "/" + path).isFile() && path.contains(QString::fromStdString(kDataset))) ++stored;
    EXPECT_EQ(stored, int(total));

    // Save a copy of each file's newest version: the names Save all gave them.
    QDir(downloads_).removeRecursively();
    for (const auto& [file, name] : exported) {
        // Leaves one pass for each seeded name: version 2 of the files made here. Version 1 and
        // the files the dataset already had are skipped.
        if (file->versionId != 2 || !contents.count(file->uuid + "/2")) continue;
        DatasetOptions one(view, file, DatasetMenuContext(datasets()), [this] { return std::optional<QString>(downloads_); });
        const auto saved = await(one.onItemSelected("current"), 60000);
        ASSERT_TRUE(saved.has_value());
        // The single save must use the same folder as the save of the whole dataset.
        EXPECT_EQ(saved->text, "Saved to " + folder);
    }
    onDisk = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // The downloads folder was emptied before, so 21 files mean that no single save overwrote the
    // result of another.
    EXPECT_EQ(onDisk.size(), qsizetype(names.size())) << onDisk.join(" | ").toStdString();
    expectPlatformNames(downloads_);
}

// Case twins and NFC/NFD twins, each in two versions, through Save all: ten files on disk
// whose names stay apart where case and normalization are ignored, each with its own bytes,
// and the notice counts what the folder holds.
TEST_F(FileActionsTest, SaveAllOfTwinNamesWritesEachVersionUnderANameOfItsOwn) {
    // Three spellings differ in case alone, and two look the same but are encoded differently: one
    // accented letter, or a plain e followed by a combining accent. On a file system that ignores
    // case or normalization, each group would collapse into one file.
    const std::vector<std::string> names = {"Data.h5", "data.h5", "DATA.H5",
                                            QString::fromUtf8("caf\u00e9.txt").toStdString(),
                                            QString::fromUtf8("cafe\u0301.txt").toStdString()};
    ordered_json files = ordered_json::array();
    std::map<std::string, QByteArray> contents;
    for (std::size_t i = 0; i < names.size(); ++i)
        for (const int version : {1, 2}) {
            const std::string uuid = uuidN(860 + int(i));
            const QByteArray content = QByteArray("twin ") + QByteArray::number(int(i)) + " v" + QByteArray::number(version);
            contents[uuid + "/" + std::to_string(version)] = content;
            files.push_back({{"uuid", uuid}, {"version_id", version}, {"name", "twin " + std::to_string(i)},
                             {"filename", names[i]}, {"type", "UNKNOWN"}, {"status", "secured"}, {"ranking", 0},
                             {"ds_uuid", kDataset}, {"content_base64", content.toBase64().toStdString()}});
        }
    server->seed({{"files", files}});
    auto view = serverView();
    std::map<std::string, FileDBPtr> twins;
    // Keyed by UUID and version, since both versions of a twin share the UUID and fileOf would
    // return just one of them.
    for (const auto& f : *view->files)
        if (contents.count(f->uuid + "/" + std::to_string(f->versionId))) twins[f->uuid + "/" + std::to_string(f->versionId)] = f;
    // Five names in two versions. If one were missing here, the replaced list below would hide the
    // loss and later counts would mislead.
    ASSERT_EQ(twins.size(), 10u);
    // Only the twins: the dataset's other files are not part of this.
    view->files = std::make_shared<DatasetDB::FileList>();
    for (const auto& [key, f] : twins) view->files->push_back(f);

    DatasetOptions all(view, nullptr, DatasetMenuContext(datasets()), [this] { return std::optional<QString>(downloads_); });
    const auto report = await(all.onItemSelected("all"), 60000);
    ASSERT_TRUE(report.has_value());
    const QString folder = downloads_ + "/" + DatasetOptions::exportFolderName(*view);
    // The count in the notice has to match the folder, which is listed next; two twins written
    // over each other would leave fewer than ten files.
    EXPECT_EQ(report->text, "10 files saved to " + folder);
    const QStringList onDisk = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(onDisk.size(), 10) << onDisk.join(" | ").toStdString();
    std::set<QString> keys;
    for (const QString& name : onDisk) {
        // Reduces a name to the form in which such file systems compare it: decompose, fold the
        // case, compose again. "Data.h5" and "DATA.H5" both become "data.h5", and the two accented
        // spellings become one.
        const QString key =
            name.normalized(QString::NormalizationForm_D).toCaseFolded().normalized(QString::NormalizationForm_C);
        // insert reports false for a key already in the set, which means that two names on disk
        // would clash.
        EXPECT_TRUE(keys.insert(key).second) << name.toStdString();
    }
    for (const auto& [file, name] : DatasetOptions::resolveFilesForExport(*view, false)) {
        SCOPED_TRACE(name.toStdString());
        // Ties each name back to its file and version, so that ten distinct names with swapped
        // contents would still fail.
        EXPECT_EQ(readFile(folder + "/" + name).toUtf8(), contents[file->uuid + "/" + std::to_string(file->versionId)]);
    }
}

TEST_F(FileActionsTest, TwoLongFileNamesThatDifferOnlyAtTheirEndStayApart) {
    // The digits that tell the names apart follow 300 characters, beyond the 255-byte limit, so
    // cutting removes the difference.
    const QString stem = QString(300, 'm');
    seedFile(uuidN(711), "m1", (stem + "1.txt").toStdString(), "first");
    seedFile(uuidN(712), "m2", (stem + "2.txt").toStdString(), "second");
    auto view = serverView();
    const QString one = *await(fileOf(view, uuidN(711))->getFileFromDisk());
    const QString two = *await(fileOf(view, uuidN(712))->getFileFromDisk());
    // Cut to the same name, but each in its own file's folder.
    EXPECT_EQ(QFileInfo(one).fileName(), QFileInfo(two).fileName());
    // The file's UUID is part of the managed path, so equal names do not lead to the same file.
    EXPECT_NE(one, two);
    EXPECT_EQ(readFile(one), "first");
    EXPECT_EQ(readFile(two), "second");

    // Saved together into the dataset's folder, they keep apart there as well.
    DatasetOptions options(view, nullptr, DatasetMenuContext(datasets()), [this] { return std::optional<QString>(downloads_); });
    // Here both files go into one folder, where the UUID no longer separates them, so the export
    // has to make the names differ itself.
    await(options.onItemSelected("latest"));
    const QString folder = downloads_ + "/" + DatasetOptions::exportFolderName(*view);
    QStringList contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        EXPECT_LE(name.toUtf8().size(), 255);
        // Collects contents instead of names, because the test does not fix how the names are told
        // apart, only that both files survive.
        contents << readFile(folder + "/" + name);
    }
    contents.sort();
    EXPECT_TRUE(contents.contains("first"));
    EXPECT_TRUE(contents.contains("second"));
}

TEST_F(FileActionsTest, ARowStoredWithTheUncutNameIsDownloadedUnderTheCutOne) {
    // 304 bytes, so a path with this name cannot be created on file systems limited to 255 bytes
    // for a component.
    const std::string longName = std::string(300, 'o') + ".txt";
    seedFile(uuidN(721), "old", longName, "kept");
    auto view = serverView();
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    auto file = fileOf(view, uuidN(721));
    ASSERT_TRUE(file->remoteFile.has_value());
    // Creates the local row that is then altered by hand, so everything in it except the path is
    // what the program itself writes.
    await(datasets().insertLocalFileInLocalDbFromRemoteFile(*view, *file->remoteFile));
    // As an earlier version stored it: the server's name whole, which no file system takes.
    const QString fitted = DatasetUtils::makeFilePath(kScope, kDataset, uuidN(721), 1, longName);
    // The folder is the right one; only the last component differs from what the program would
    // choose now.
    const QString uncut = QFileInfo(fitted).absolutePath() + "/" + QString::fromStdString(longName);
    // Only the path is set in this update. The get() on the next line waits for the write, so the
    // row is in place before it is read back.
    fenlow::FilesCompanion old{.localPath = fenlow::OptText(uncut.toStdString())};
    db().fileDao().updateFile(old, uuidN(721), 1).get();
    ASSERT_EQ(storedFile(uuidN(721), 1)->localPath, uncut.toStdString());

    // A new view after the row was altered, so the old path can only come from the database.
    auto again = serverView();
    await(datasets().updateRemoteDsAndSyncToLocalDb(*again));
    auto found = fileOf(again, uuidN(721));
    // The unusable stored path must not end in an error: the file is downloaded and placed under
    // the name that fits.
    EXPECT_EQ(await(found->getFileFromDisk()), fitted);
    EXPECT_EQ(readFile(fitted), "kept");
    // The row has to be corrected as well. With the old path left in it, the next start would look
    // in the wrong place and transfer the file again.
    EXPECT_EQ(storedFile(uuidN(721), 1)->localPath, fitted.toStdString());
    // Found again from the stored row without another transfer.
    const int gets = storageGets();
    auto third = serverView();
    await(datasets().updateRemoteDsAndSyncToLocalDb(*third));
    EXPECT_EQ(await(fileOf(third, uuidN(721))->getFileFromDisk()), fitted);
    // Proves that the corrected row is enough: the third view finds the file with no further
    // storage request.
    EXPECT_EQ(storageGets(), gets);
}

TEST_F(FileActionsTest, ARowStoredWithHiddenCharactersInItsNameIsDownloadedUnderTheVisibleOne) {
    // As earlier versions stored them: the server's name with its hidden characters, or with
    // what another platform refuses.
    struct Case {
        const char* label;
        std::string name;
        const char* visible;
    };
    // Hidden characters are dropped without a trace, while a colon and a line break each become an
    // underscore. The device name loses its trailing dot and gains an underscore in front.
    const std::vector<Case> cases = {
        {"hidden characters", QString::fromUtf8("zero\u200Bwidth\u202Etxt.csv").toStdString(), "zerowidthtxt.csv"},
        {"a colon and a line break", "colon:stream\nx.txt", "colon_stream_x.txt"},
        {"a device name with a trailing dot", "NUL.txt.", "_NUL.txt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own UUID, so the row and folder of an earlier case cannot serve a
        // later one.
        const std::string uuid = uuidN(731 + n++);
        seedFile(uuid, "hidden", c.name, "shown");
        auto view = serverView();
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        auto file = fileOf(view, uuid);
        ASSERT_TRUE(file->remoteFile.has_value());
        await(datasets().insertLocalFileInLocalDbFromRemoteFile(*view, *file->remoteFile));
        const QString visible = DatasetUtils::makeFilePath(kScope, kDataset, uuid, 1, c.name);
        // Checks the path function before its result is used as the expectation, so a wrong rule
        // is reported here and not as a failed download.
        ASSERT_TRUE(visible.endsWith(QString("/") + c.visible)) << visible.toStdString();
        // Rebuilds the path with the server's name untouched, as the altered row is meant to hold
        // it.
        const QString stored = QFileInfo(visible).absolutePath() + "/" + QString::fromStdString(c.name);
        fenlow::FilesCompanion old{.localPath = fenlow::OptText(stored.toStdString())};
        db().fileDao().updateFile(old, uuid, 1).get();
        ASSERT_EQ(storedFile(uuid, 1)->localPath, stored.toStdString());

        auto again = serverView();
        await(datasets().updateRemoteDsAndSyncToLocalDb(*again));
        EXPECT_EQ(await(fileOf(again, uuid)->getFileFromDisk()), visible);
        EXPECT_EQ(readFile(visible), "shown");
        // The row must follow the file to its visible name, as it does for a name that was too
        // long.
        EXPECT_EQ(storedFile(uuid, 1)->localPath, visible.toStdString());
    }
}

TEST(DownloadsFolderName, ReplacesTheCharactersWindowsRefuses) {
    // Nine characters are replaced one for one, so the length of the name does not change. The
    // hyphen disappears from the identifier alone, where "12-34" becomes "1234".
    EXPECT_EQ(file_actions::downloadsFolderName("a\\b/c:d*e?f\"g<h>i|j", "12-34"), "a_b_c_d_e_f_g_h_i_j - 1234");
}

// ---- thumbnails ----

TEST(ThumbnailEncoding, SizesAndQualitiesInTheirOrder) {
    struct Case {
        const char* what;
        QImage image;
        int width, height, quality;
        bool fits;
    };
    // The encoder steps through sizes and qualities until the result fits, so the expected size
    // and quality show where it stopped. A long side of 3200 is halved to 1600; the height of 1
    // would become 0.5, which must not be rounded away to nothing. Noise never fits and ends at
    // the last step, with fitsBudget false and the picture still returned.
    const Case cases[] = {
        // Decoded at 1600 x 1200 already; fits at once.
        {"large smooth", gradient(1600, 1200), 1600, 1200, 85, true},
        // Every size gives the own size: encoded there only.
        {"small smooth", gradient(500, 300), 500, 300, 85, true},
        // Too large even at the end: the last try, 600 px at 55.
        {"noise", noise(600, 600), 600, 600, 55, false},
        // Reduced to 1600 on its long side first; 1 px high stays 1 px high.
        {"long thin", gradient(3200, 1), 1600, 1, 85, true},
    };
    for (const auto& c : cases) {
        // The job takes bare pixel bytes with a width and height. At four bytes a pixel the rows
        // have no padding, so the buffer holds exactly width x height x 4 bytes.
        const QImage rgba = c.image.convertToFormat(QImage::Format_RGBA8888);
        _EncodeJob job{QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes()), rgba.width(),
                       rgba.height()};
        const _EncodeResult r = _encodeJpegWithinBudget(job);
        EXPECT_EQ(r.width, c.width) << c.what;
        EXPECT_EQ(r.height, c.height) << c.what;
        EXPECT_EQ(r.quality, c.quality) << c.what;
        EXPECT_EQ(r.fitsBudget, c.fits) << c.what;
        // The flag has to agree with the real number of bytes, whichever step the encoder stopped
        // at.
        EXPECT_EQ(r.fitsBudget, r.jpeg.size() <= kThumbnailByteBudget) << c.what;
        // Decoding the result shows that the reported size is that of the picture itself and not
        // just a value carried along.
        const QImage back = QImage::fromData(r.jpeg, "JPEG");
        EXPECT_EQ(back.size(), QSize(c.width, c.height)) << c.what;
    }
    // A 4 x 4 picture needs 4 x 4 x 4 = 64 bytes; with 10 the encoder must refuse instead of
    // reading past the end of the buffer.
    EXPECT_THROW(_encodeJpegWithinBudget({QByteArray(10, 0), 4, 4}), std::invalid_argument);
}

TEST(ThumbnailEncoding, TransparencyBecomesWhite) {
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgba(255, 0, 0, 255));
    // One half-transparent black pixel separates blending from a simple replacement of clear
    // pixels.
    image.setPixel(30, 10, qRgba(0, 0, 0, 128));
    const QImage flat = _flattenTransparency(image);
    EXPECT_FALSE(flat.hasAlphaChannel());
    EXPECT_EQ(flat.size(), image.size());
    EXPECT_EQ(flat.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(flat.pixel(35, 5), qRgb(255, 255, 255));
    // An alpha of 128 lets 255 - 128 = 127 of the white through, and black adds nothing to it.
    EXPECT_EQ(qRed(flat.pixel(30, 10)), 127);
}

TEST(ThumbnailEncoding, CubicResizeKeepsFlatColoursAndEdges) {
    QImage image(300, 200, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 90));
    const QImage small = resizeCubic(image, QSize(90, 60));
    EXPECT_EQ(small.size(), QSize(90, 60));
    // Looks at two corners and the middle. Near an edge a cubic filter reaches beyond the picture,
    // and weights that did not add up to one would shift the colour there.
    for (const QPoint p : {QPoint(0, 0), QPoint(45, 30), QPoint(89, 59)}) EXPECT_EQ(small.pixel(p), qRgb(10, 200, 90));
    // Half black, half white: the halves stay apart.
    QImage halves(200, 10, QImage::Format_RGB888);
    halves.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so the drawing is complete before
    // the resize reads the picture.
    QPainter(&halves).fillRect(0, 0, 100, 10, Qt::black);
    // Shrinking from 200 to 50 moves the border from 100 to 25. The columns checked, 10 and 40,
    // are 15 pixels away from it, where the filter should no longer mix the two halves.
    const QImage half = resizeCubic(halves, QSize(50, 5));
    EXPECT_LT(qRed(half.pixel(10, 2)), 5);
    EXPECT_GT(qRed(half.pixel(40, 2)), 250);
}

TEST_F(FileActionsTest, GeneratedThumbnailsByTheSizeOfTheirSource) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QImage image;
        const char* format;
        QSize stored;
        const char* logged;
    };
    const Case cases[] = {
        {"4000x3000", gradient(4000, 3000), "PNG", {1600, 1200}, "Generated a thumbnail of 4000x3000.png (1600x1200, quality 85, "},
        {"500x300", gradient(500, 300), "JPEG", {500, 300}, "Generated a thumbnail of 500x300.jpeg (500x300, quality 85, "},
        {"noise", noise(600, 600), "PNG", {600, 600}, "Could not get the thumbnail of noise.png below 100 kB, using the smallest version ("},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because the check below expects exactly one message.
        log_.clear();
        // The log message quotes this file name, so it is built from the case: the description, a
        // dot and the format in lower case.
        const QString source = writeBytes(dir.filePath(QString(c.what) + "." + QString(c.format).toLower()), encoded(c.image, c.format));
        // Two levels that do not exist at first, so the generator has to create them. Later cases
        // find the folder there and replace the earlier picture.
        const QString folder = dir.filePath("stage/deeper");
        const QString out = await(generateThumbnail(source, folder, "__thumbnail_3"));
        EXPECT_EQ(out, folder + "/__thumbnail_3.jpg") << c.what;
        // Asks for the format found in the file's content and for its size, without trusting the
        // extension.
        QImageReader reader(out);
        EXPECT_EQ(reader.format(), "jpeg") << c.what;
        EXPECT_EQ(reader.size(), c.stored) << c.what;
        const QStringList infos = log_.messages(applog::Level::info);
        ASSERT_EQ(infos.size(), 1) << c.what;
        EXPECT_TRUE(infos[0].startsWith(c.logged)) << infos[0].toStdString();
        // Whole units of 1024 bytes, rounded down, as the message states them.
        const qint64 kb = QFileInfo(out).size() / 1024;
        EXPECT_TRUE(infos[0].endsWith(QString("%1 kB).").arg(kb))) << infos[0].toStdString();
    }
}

TEST_F(FileActionsTest, ATransparentPngGivesWhiteWhereItWasClear) {
    QTemporaryDir dir;
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(0, 0, 100, 100, QColor(0, 0, 255));
    const QString source = writeBytes(dir.filePath("clear.png"), encoded(image, "PNG"));
    const QImage jpeg(await(generateThumbnail(source, dir.filePath("out"), "t")));
    // Both points lie 70 pixels from the border at x = 100, away from the smearing that JPEG
    // causes along a hard edge. The limits below leave room for its small colour errors.
    const QColor clear = jpeg.pixelColor(170, 50), blue = jpeg.pixelColor(30, 50);
    EXPECT_GT(clear.red(), 245);
    EXPECT_GT(clear.green(), 245);
    EXPECT_GT(clear.blue(), 245);
    EXPECT_LT(blue.red(), 20);
    EXPECT_GT(blue.blue(), 230);
}

// The picture comes through a named pipe, and its bytes are written only once the UI thread's
// loop has found the conversion reading at the other end: the conversion cannot end unless the
// loop turned while a worker held it. Done on the UI thread, the call would wait in the pipe's
// open with the loop stopped; the bytes then come after the writer's ceiling and the test fails.
TEST_F(FileActionsTest, ALargePictureIsConvertedWhileTheUiThreadKeepsItsTimers) {
    QTemporaryDir dir;
    QByteArray bytes;
    {
        // Stored without compression: quick to write, still a full-size decode to make.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(100);
        // 6000 x 4000 pixels stored without compression are far more than a pipe can buffer, so
        // the writer has to wait for the reader again and again.
        ASSERT_TRUE(writer.write(gradient(6000, 4000))) << writer.errorString().toStdString();
    }
    const QString source = dir.filePath("large.png");
    const QByteArray pipePath = QFile::encodeName(source);
    // Opening a named pipe for reading blocks until a writer opens it too. This holds the
    // conversion at a known point.
    ASSERT_EQ(::mkfifo(pipePath.constData(), 0600), 0) << std::strerror(errno);
    // A reader that stops early must not end the test program.
    struct PipeSignalIgnored {
        // Writing to a pipe whose reader has gone raises SIGPIPE, which ends the process by
        // default. Ignored, the write returns an error that the writer's loop can handle; the
        // destructor restores the earlier handler on every way out of the test.
        void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~PipeSignalIgnored() { std::signal(SIGPIPE, before); }
    } ignored;

    // Guards writeEnd, the one value passed from the UI thread to the writer.
    std::mutex lock;
    std::condition_variable handed;
    int writeEnd = -1;
    std::thread writer([&] {
        int fd = -1;
        {
            std::unique_lock<std::mutex> held(lock);
            // The predicate covers a hand-over that happened before this wait began, when the
            // notification would otherwise be missed. After 60 seconds the thread goes on without
            // a descriptor, so a blocked UI thread leads to a failed test and not to one that
            // hangs.
            handed.wait_for(held, std::chrono::seconds(60), [&] { return writeEnd >= 0; });
            fd = writeEnd;
        }
        // Not handed over: the reader waits in its open; opening here lets it go on.
        if (fd < 0) fd = ::open(pipePath.constData(), O_WRONLY);
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A write may accept fewer bytes than offered, so the loop continues from where it
        // stopped. It depends on the descriptor being in blocking mode again: with O_NONBLOCK
        // still set, a full pipe would return an error and the break would cut the picture short.
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + at, std::size_t(bytes.size() - at));
            if (n <= 0) break;
            at += n;
        }
        ::close(fd);
    });

    // Declared before the timer's callback, which refers to it, and given its real value once the
    // conversion has been started.
    rest::Future<QString> made;
    bool loopFoundTheWorkerReading = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The timer keeps firing until it is stopped. Without this, later ticks would open further
        // write ends that nobody closes, and the reader would never see the end of the data.
        if (loopFoundTheWorkerReading) return;
        // Opens only while a reader holds the pipe: the conversion, inside its work.
        const int fd = ::open(pipePath.constData(), O_WRONLY | O_NONBLOCK);
        // No reader yet: a non-blocking open for writing fails at once, and the next tick tries
        // again 10 ms later.
        if (fd < 0) return;
        loopFoundTheWorkerReading = !made.isFinished();
        {
            const std::lock_guard<std::mutex> held(lock);
            // From here the writer thread owns the descriptor and closes it.
            writeEnd = fd;
        }
        handed.notify_one();
    });
    // Started before the conversion, but it can fire only when the event loop turns. If the call
    // below did the work itself, no tick would arrive while it ran.
    timer.start();
    made = generateThumbnail(source, dir.filePath("out"), "t");
    // The call hands the work over: it comes back before the picture is made.
    EXPECT_FALSE(made.isFinished());
    // The limit is well above the writer's 60 seconds, so the fallback has time to release a
    // blocked reader before this gives up.
    const bool ended = made.wait(240000);
    timer.stop();
    // Joined before the ASSERTs, which return from the function when they fail. Destroying a
    // thread that is still joinable ends the whole program.
    writer.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(made.hasError());
    // 6000 is reduced to 1600, and 4000 x 1600 / 6000 = 1066.7 is rounded to 1067.
    EXPECT_EQ(QImageReader(made.value()).size(), QSize(1600, 1067));
    EXPECT_TRUE(loopFoundTheWorkerReading);
}

TEST_F(FileActionsTest, AnUndecodableImageStagesNothing) {
    QTemporaryDir dir;
    // The extension promises a picture and the content is none, so the failure must come from
    // decoding.
    const QString source = writeBytes(dir.filePath("broken.png"), "not a picture at all");
    const auto result = generateThumbnail(source, dir.filePath("out"), "t");
    ASSERT_TRUE(result.wait(30000));
    EXPECT_TRUE(result.hasError());
    // The output may appear only after a successful conversion; an empty or partial file here
    // could be taken for a finished thumbnail.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/t.jpg")));
}

TEST_F(FileActionsTest, AThumbnailIsUploadedWithTheNextFreeNumberAndNothingStaysStaged) {
    seedFile(kImage, "photo", "photo.png", encoded(gradient(800, 600), "PNG"));
    // Numbers 1 and 4 are taken. The next one is counted from the highest, so it is 5, and the gap
    // at 2 and 3 stays open.
    seedFile(kThumb1, "__thumbnail_1", "__thumbnail_1.jpg", encoded(gradient(40, 30), "JPEG"), -1);
    seedFile(kThumb4, "__thumbnail_4", "__thumbnail_4.jpg", encoded(gradient(40, 30), "JPEG"), -1);
    auto view = serverView();
    const FileDBPtr added = await(createThumbnailFromFile(datasets(), fileOf(view, kImage)), 20000);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "__thumbnail_5");
    EXPECT_EQ(added->filename, "__thumbnail_5.jpg");
    // Rank -1 marks the thumbnail as a hidden file, the same value the seeded thumbnails carry.
    EXPECT_EQ(added->ranking, -1);
    const auto files = serverFilesByName();
    ASSERT_TRUE(files.count("__thumbnail_5"));
    EXPECT_EQ(files.at("__thumbnail_5")["ranking"], -1);
    EXPECT_EQ(files.at("__thumbnail_5")["filename"], "__thumbnail_5.jpg");
    // Reads the object back from the storage, so the test covers the uploaded bytes and not just
    // the record about them.
    const QByteArray stored = server->getObject(files.at("__thumbnail_5")["object_key"].get<std::string>());
    // 800 x 600 lies below the 1600 limit on the long side, so the picture keeps its size.
    EXPECT_EQ(QImage::fromData(stored).size(), QSize(800, 600));
    EXPECT_TRUE(log_.contains("Added thumbnail __thumbnail_5.jpg to dataset " + QString::fromStdString(kDataset) +
                              ", generated from photo.png."));
    EXPECT_TRUE(filesBelow(stagingFolder()).isEmpty());
    // After a successful upload the server has the file, and no local row may remain that would
    // pass for one still to be synchronised.
    EXPECT_FALSE(storedFile(added->uuid, added->versionId).has_value());
}

TEST_F(FileActionsTest, ADatasetWithoutThumbnailsGetsNumberZero) {
    seedFile(kImage, "photo", "photo.png", encoded(gradient(64, 48), "PNG"));
    auto view = serverView();
    const FileDBPtr added = await(createThumbnailFromFile(datasets(), fileOf(view, kImage)), 20000);
    // Without an existing thumbnail the count starts at 0, not at 1.
    EXPECT_EQ(added->name, "__thumbnail_0");
}

TEST_F(FileActionsTest, ARefusedUploadKeepsALocalNotSynchronisedThumbnail) {
    seedFile(kImage, "photo", "photo.png", encoded(gradient(300, 200), "PNG"));
    auto view = serverView();
    auto image = fileOf(view, kImage);
    // Fetched before the fault is set, so that the upload is the first step to meet it.
    await(image->getFileFromDisk());
    server->addFault({{"path", "/api/v2/file/"}, {"method", "POST"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "down"}}}});
    // The refused upload does not make the action fail: the file returned is the one kept locally.
    const FileDBPtr added = await(createThumbnailFromFile(datasets(), image), 20000);
    ASSERT_TRUE(added);
    EXPECT_FALSE(serverFilesByName().count("__thumbnail_0"));
    const auto row = storedFile(added->uuid, added->versionId);
    ASSERT_TRUE(row.has_value());
    // Marks the thumbnail as not yet on the server, while its status is complete because the bytes
    // are on disk.
    EXPECT_FALSE(row->synchronized);
    EXPECT_EQ(row->ranking, -1);
    EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
    // The row must point to a file outside the staging folder, which is expected to be empty in
    // the next check.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(*row->localPath)));
    EXPECT_TRUE(filesBelow(stagingFolder()).isEmpty());
}

TEST_F(FileActionsTest, AFailedAddDeletesTheStagedFileAndFails) {
    // A dataset that neither the server nor the local database knows: the fallback fails too.
    auto nowhere = std::make_shared<DatasetDB>();
    nowhere->uuid = uuidN(998);
    nowhere->scopeUuid = kScope;
    const QString source = writeBytes(dir_.path() + "/own/photo.png", encoded(gradient(120, 80), "PNG"));
    auto image = DatasetUtils::ioFile2FileDB(source, nowhere);
    // Gives the picture a local copy, so the thumbnail can be made without a download and the
    // failure falls in the step that adds it.
    fenlow::File row = localRow(image->uuid, image->versionId, false, fenlow::LocalFileStatus::complete);
    row.localPath = source.toStdString();
    image->localFile = row;
    nowhere->files->push_back(image);
    const auto result = createThumbnailFromFile(datasets(), image);
    ASSERT_TRUE(result.wait(20000));
    // With both the upload and the local fallback gone there is no result to return, so the error
    // must reach the caller.
    EXPECT_TRUE(result.hasError());
    // The staged picture has to be deleted on the way out of a failure too, not just after a
    // success.
    EXPECT_TRUE(filesBelow(getDataTempDir() + "/new_thumbnails/" + QString::fromStdString(nowhere->uuid)).isEmpty());
}

TEST_F(FileActionsTest, UseAsThumbnailSwitchesTileThumbnailsOnAndSaysSo) {
    struct Case {
        bool shownBefore;
        const char* ending;
    };
    // The notice mentions the setting only if this action changed it; with thumbnails already
    // shown, the shorter sentence is expected.
    const Case cases[] = {{false, " added to this dataset as a hidden file, and thumbnails are now shown in the dataset list"},
                          {true, " added to this dataset as a hidden file"}};
    seedFile(kImage, "photo", "photo.png", encoded(gradient(64, 48), "PNG"));
    // The server keeps the thumbnail of the first pass, so the second is numbered 1. The counter
    // follows this.
    int n = 0;
    for (const auto& c : cases) {
        // A new view for each pass: it has to know the thumbnail added before, or the number 0
        // would be chosen twice.
        auto view = serverView();
        DsListNotifier list;
        list.addDatasets({view});
        int notified = 0;
        list.addListener([&] { ++notified; });
        bool shown = c.shownBefore;
        // Reads and writes a local variable in place of the stored setting, so the test leaves no
        // setting changed behind it.
        file_actions::ThumbnailDeps deps;
        deps.isThumbnailShown = [&] { return shown; };
        deps.setThumbnailShown = [&](bool on) { shown = on; };
        Notices notices;
        await(file_actions::useAsThumbnail(datasets(), fileOf(view, kImage), &list, notices.notice(), deps), 20000);
        const QString name = QString("__thumbnail_%1").arg(n++);
        EXPECT_EQ(notices.texts, (QStringList{"Creating thumbnail from photo.png...", name + c.ending}));
        EXPECT_EQ(notices.durations.front(), std::chrono::milliseconds(2000));
        EXPECT_TRUE(shown);
        EXPECT_GE(notified, 1);
        // The list holds a fresh copy that knows the new file.
        const auto listed = list.getDataset(QString::fromStdString(kDataset));
        ASSERT_TRUE(listed);
        // Compares pointers: the list must hold a different object from the one it was given, so
        // that listeners get a view that includes the new file.
        EXPECT_NE(listed, view);
        bool found = false;
        for (const auto& f : *listed->files) found = found || f->name == name.toStdString();
        EXPECT_TRUE(found);
    }
}

TEST_F(FileActionsTest, AFailedThumbnailIsLoggedAndTold) {
    auto view = serverView();
    auto file = fileOf(view);  // notes.txt: no picture
    Notices notices;
    bool shown = false;
    file_actions::ThumbnailDeps deps;
    deps.isThumbnailShown = [&] { return shown; };
    deps.setThumbnailShown = [&](bool on) { shown = on; };
    // Without a dataset list the action still has to run; here it fails in the conversion.
    await(file_actions::useAsThumbnail(datasets(), file, nullptr, notices.notice(), deps), 20000);
    // The progress notice comes first and the failure second. Nothing about an added file may
    // appear between them or after them.
    ASSERT_EQ(notices.texts.size(), 2);
    EXPECT_TRUE(notices.texts[1].startsWith("Could not create a thumbnail from notes.txt: ")) << notices.texts[1].toStdString();
    EXPECT_EQ(log_.count("Could not use notes.txt as thumbnail: "), 1);
    // The setting is switched on only once a thumbnail exists, so a failure leaves it as it was.
    EXPECT_FALSE(shown);
    EXPECT_TRUE(filesBelow(stagingFolder()).isEmpty());
}

// ---- the strip's writes as the server records them ----

TEST_F(FileActionsTest, StripTogglesAndThumbnailRemovalReachTheServer) {
    ensureApp();
    seedFile(kImage, "photo", "photo.png", encoded(gradient(64, 48), "PNG"));
    seedFile(kThumb1, "__thumbnail_1", "__thumbnail_1.jpg", encoded(gradient(40, 30), "JPEG"), -1);
    auto view = serverView();
    // Declared before the strip, which receives a pointer to it, and so destroyed after it.
    ValueNotifier<FileDBPtr> selected;
    selected.setValue(fileOf(view, kThumb1));
    FileSelectionWidget::Inputs in;
    in.files = *view->files;
    in.selectedFile = &selected;
    // The thumbnail has rank -1 and counts as hidden; without this the strip would have no entry
    // for it to act on.
    in.showHidden = true;
    in.datasetName = "Sample A diffraction";
    in.datasetUuid = QString::fromStdString(kDataset);
    FileSelectionWidget strip(in);
    FileWithVersionsWidget* image = nullptr;
    FileWithVersionsWidget* thumb = nullptr;
    for (auto* e : strip.entries()) {
        if (e->model().fileUuid() == kImage) image = e;
        if (e->model().fileUuid() == kThumb1) thumb = e;
    }
    ASSERT_TRUE(image && thumb);
    // Forgets the requests made while the view was built, so the count below covers the two menu
    // actions alone.
    server->clearRequests();
    image->runMenuValue("toggleFavorite");
    thumb->runMenuValue("removeThumbnail");
    // The menu actions return before the server has answered, so the test waits until both
    // requests are recorded.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("PATCH", "/api/v2/file/").size() == 2; }));
    std::map<std::string, ordered_json> bodies;
    // The requests may arrive in either order, so each body is filed under the UUID in its query.
    for (const auto& r : requestsTo("PATCH", "/api/v2/file/"))
        for (const auto& [k, v] : r.query)
            if (k == "uuid") bodies[v] = r.bodyJson();
    // The body holds the ranking and nothing else, so no other field of the file can be
    // overwritten. Favouring moves 0 to 1.
    EXPECT_EQ(bodies[kImage], ordered_json({{"ranking", 1}}));
    // A removed thumbnail goes from -1 to -2, which keeps it hidden and tells it apart from one in
    // use; the file itself is not deleted.
    EXPECT_EQ(bodies[kThumb1], ordered_json({{"ranking", -2}}));
    // The removed thumbnail offers itself again and restores ranking -1.
    EXPECT_EQ(thumb->model().shown()->ranking, -2);
    EXPECT_EQ(thumb->menuItems()[3].label, "Use as thumbnail");
    thumb->runMenuValue("useAsThumbnail");
    ASSERT_TRUE(waitUntil([&] { return serverFilesByName()["__thumbnail_1"]["ranking"] == -1; }));
    // Restoring the thumbnail must not touch the other file, whose rank from the first action
    // still stands.
    EXPECT_EQ(serverFilesByName()["photo"]["ranking"], 1);
}

TEST_F(FileActionsTest, HidingAFileWritesTheServerAndSelectsTheNextVisible) {
    ensureApp();
    seedFile(kImage, "photo", "photo.png", encoded(gradient(64, 48), "PNG"));
    auto view = serverView();
    ValueNotifier<FileDBPtr> selected;
    selected.setValue(fileOf(view, kImage));
    FileSelectionWidget::Inputs in;
    in.files = *view->files;
    in.selectedFile = &selected;
    // With hidden files left out, an entry that becomes hidden disappears from the strip, so the
    // selection has to move on.
    in.showHidden = false;
    FileSelectionWidget strip(in);
    // The photo and the dataset's own text file. With just these two there is one possible next
    // selection.
    ASSERT_EQ(strip.entries().size(), 2u);
    FileWithVersionsWidget* image = nullptr;
    for (auto* e : strip.entries())
        if (e->model().fileUuid() == kImage) image = e;
    ASSERT_TRUE(image);
    server->clearRequests();
    image->runMenuValue("toggleVisibility");
    // The other file of the strip becomes the selected one at once.
    ASSERT_TRUE(selected.value());
    EXPECT_EQ(selected.value()->uuid, kFile);
    // Hiding lowers the rank from 0 to -1. The selection has changed already by this point; the
    // server follows later.
    ASSERT_TRUE(waitUntil([&] { return serverFilesByName()["photo"]["ranking"] == -1; }));
    const auto sent = requestsTo("PATCH", "/api/v2/file/");
    // One request in all: moving the selection to the other file must not write anything for that
    // file.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bodyJson(), ordered_json({{"ranking", -1}}));
}

}  // namespace
