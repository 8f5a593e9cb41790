// The file viewer's download, progress read-out, failure views with their retry, the path
// check and the views it builds, over a fake download and a fake plot engine.
#include <gtest/gtest.h>

#include "models/uploads_in_flight.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "json_data_explorer/json_data_explorer.h"
#include "json_data_explorer/json_explorer_model.h"
#include "json_data_explorer/json_explorer_widget.h"
#include <QThread>
#include <QLineEdit>
#include "rest/request_error.h"
#include "screens/browser/viewers/code_viewer_widget.h"
#include "utils/file_name_rules.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/file_viewers/file_visualizer.h"
#include "platform/folders.h"
#include "test_support.h"
#include "timer_waits.h"
#include "utils/transfer_exceptions.h"

using namespace vardelo;

namespace {

using PathFuture = rest::Future<std::optional<QString>>;

// Hands out downloads that the test finishes, and answers the plot engine's question.
struct FakeBackend {
    std::vector<rest::Promise<std::optional<QString>>> downloads;
    std::vector<FileDB::ProgressFn> progress;
    std::vector<rest::CancelToken> stops;  // each download's
    std::vector<rest::Promise<bool>> checks;
    std::vector<std::pair<QString, QString>> checkArgs;
    QStringList errors;
    std::vector<std::pair<ViewerKind, QString>> built;
    QString root;
    // Runs as each download is asked for.
    std::function<void()> onFetch;
    // Whether this program is uploading the version.
    bool uploading = false;

    FileVisualizerDeps deps() {
        FileVisualizerDeps d;
        d.fetch = [this](const FileDBPtr&, FileDB::ProgressFn onProgress, rest::CancelToken stop) {
            stops.push_back(stop);
            if (onFetch) onFetch();
            downloads.emplace_back();
            progress.push_back(std::move(onProgress));
            return downloads.back().future();
        };
        d.plottable = [this](const QString& key, const QString& path) {
            checkArgs.emplace_back(key, path);
            checks.emplace_back();
            return checks.back().future();
        };
        d.logError = [this](const QString& m) { errors.append(m); };
        d.dataDir = [this] { return root; };
        d.uploadingHere = [this](const FileDB&) { return uploading; };
        d.buildView = [this](ViewerKind kind, const QString& path, const FileDBPtr&, const DatasetDBPtr&, QWidget*) {
            built.emplace_back(kind, path);
            auto* view = new QLabel(QStringLiteral("view of ") + path);
            view->setObjectName(QStringLiteral("builtView"));
            return view;
        };
        return d;
    }
};

class FileVisualizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        backend_.root = dir_.path() + "/data";
        QDir().mkpath(backend_.root);
        dataset_ = std::make_shared<DatasetDB>();
        dataset_->uuid = "5e7c1a00-0000-4000-8000-000000000101";
        dataset_->name = "Sample";
    }
    FileDBPtr fileNamed(const std::string& filename, FileDBType type = FileDBType::UNKNOWN) {
        auto file = std::make_shared<FileDB>();
        file->name = filename;
        file->filename = filename;
        file->uuid = "5e7c1a00-0000-4000-8000-000000000201";
        file->versionId = 3;
        file->type = type;
        return file;
    }
    QString localFile(const QString& name, const QByteArray& content = "x") {
        const QString path = backend_.root + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    std::unique_ptr<FileVisualizer> make(const FileDBPtr& file) {
        auto viewer = std::make_unique<FileVisualizer>(file, dataset_, nullptr, backend_.deps());
        viewer->resize(600, 400);
        viewer->show();
        return viewer;
    }
    // Spins until the 100 ms wait has asked for the download.
    void awaitDownload(std::size_t count) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend_.downloads.size() >= count; }, 30000));
        ASSERT_EQ(backend_.downloads.size(), count);
    }
    // Returns once every timer the viewers started before with the reveal's delay has run: a
    // timer of the same delay started later on the same thread runs after them.
    static void passReveal() {
        bool past = false;
        QObject scope;
        QTimer::singleShot(FileVisualizerDeps{}.revealDelayMs, &scope, [&past] { past = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return past; }, 30000));
    }

    QTemporaryDir dir_;
    FakeBackend backend_;
    DatasetDBPtr dataset_;
};

TEST_F(FileVisualizerTest, TheDownloadIsAskedForAfter100MsAndAFastOneShowsNoProgress) {
    auto viewer = make(fileNamed("notes.txt"));
    EXPECT_TRUE(backend_.downloads.empty());
    EXPECT_TRUE(viewer->state().running());
    awaitDownload(1);
    backend_.downloads[0].resolve(localFile("notes.txt"));
    EXPECT_EQ(viewer->state().outcome(), FileVisualizerState::Outcome::file);
    passReveal();
    // The reveal found the download finished: no read-out, the chosen view stays.
    EXPECT_FALSE(viewer->state().progressVisible());
    EXPECT_EQ(viewer->progressBar(), nullptr);
    ASSERT_EQ(backend_.built.size(), 1u);
    EXPECT_EQ(backend_.built[0].first, ViewerKind::text);
    EXPECT_EQ(viewer->currentView()->objectName(), "builtView");
    EXPECT_EQ(viewer->state().downloadsStarted(), 1);
}

TEST_F(FileVisualizerTest, TheReadOutAppearsAfter500MsAndFollowsTheProgress) {
    // The download comes first, the read-out later: checked as the download is asked for, since
    // a loaded machine may run both timers in one pass of the event loop.
    FileVisualizer* shown = nullptr;
    std::optional<bool> readoutAtFetch;
    backend_.onFetch = [&] { readoutAtFetch = shown && shown->readoutLabel() != nullptr; };
    auto viewer = make(fileNamed("big.txt"));
    shown = viewer.get();
    awaitDownload(1);
    ASSERT_TRUE(readoutAtFetch.has_value());
    EXPECT_FALSE(*readoutAtFetch);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->state().progressVisible(); }, 30000));
    ASSERT_NE(viewer->readoutLabel(), nullptr);
    // Before the first report: nothing of nothing and an empty bar.
    EXPECT_EQ(viewer->readoutLabel()->text(), "0.00 MB / 0.00 MB");
    EXPECT_EQ(viewer->progressBar()->value(), 0);
    EXPECT_EQ(viewer->progressBar()->width(), 200);
    backend_.progress[0](5242880, 10485760);
    EXPECT_EQ(viewer->readoutLabel()->text(), "5.00 MB / 10.00 MB");
    EXPECT_EQ(viewer->progressBar()->value(), 500);
    // A total of 0 counts as 1.
    backend_.progress[0](10, 0);
    EXPECT_EQ(viewer->state().total(), 1);
    backend_.downloads[0].resolve(localFile("big.txt"));
    EXPECT_FALSE(viewer->state().progressVisible());
    EXPECT_EQ(viewer->currentView()->objectName(), "builtView");
}

// A viewer that waited while this program sent its file looks again once the upload ends:
// what it shows then is what is true (the copy kept here, or the file from the server), not
// "still being uploaded". Other changes of the uploads leave it alone.
TEST_F(FileVisualizerTest, AViewerWaitingForAnUploadLooksAgainWhenItEnds) {
    UploadsInFlight uploads;
    backend_.root = dir_.path() + "/data";
    backend_.uploading = true;
    FileVisualizerDeps deps = backend_.deps();
    deps.uploads = &uploads;
    FileVisualizer viewer(fileNamed("notes.txt"), dataset_, nullptr, deps);
    viewer.resize(600, 400);
    viewer.show();
    awaitDownload(1);
    backend_.downloads[0].reject(RemoteFileStatusException("Remote file status is not secured. Try again download later"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.state().outcome() == FileVisualizerState::Outcome::notSecured; }, 10000));
    EXPECT_EQ(viewer.shownText(), file_viewer_texts::kNotSecured);

    // Another upload begins while this one still runs: nothing is fetched again.
    const int other = uploads.begin(UploadsInFlight::Upload{"f-other", 1, "d", "Run", {}});
    QCoreApplication::processEvents();
    EXPECT_EQ(backend_.downloads.size(), 1u);

    // The upload failed and its file was kept here: the next look finds the copy.
    backend_.uploading = false;
    uploads.end(other);
    awaitDownload(2);
    const QString kept = dir_.path() + "/data/notes.txt";
    QDir().mkpath(dir_.path() + "/data");
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept here\n");
    f.close();
    backend_.downloads[1].resolve(kept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.state().outcome() == FileVisualizerState::Outcome::file; }, 10000));
    EXPECT_NE(viewer.shownText(), file_viewer_texts::kNotSecured);
    EXPECT_EQ(viewer.state().localPath(), kept);
}

TEST_F(FileVisualizerTest, FunctionsLeftEmptyAreTheProgramsOwn) {
    // Only the download is the test's: the data folder, the upload question and the log are
    // the program's.
    FileVisualizerDeps d = backend_.deps();
    d.plottable = nullptr;
    d.logError = nullptr;
    d.dataDir = nullptr;
    d.uploadingHere = nullptr;
    d.buildView = nullptr;
    struct Case {
        std::function<void(rest::Promise<std::optional<QString>>&)> finish;
        QString shown;
    };
    const QString outside = dir_.path() + "/elsewhere.txt";
    const std::vector<Case> cases{
        // The program's data folder decides what is opened.
        {[&](auto& p) { p.resolve(outside); },
         download_failure_texts::kNotOnThisComputer + "Path " + outside + " lies outside " + getDataDir()},
        // Not secured, and this program sends nothing: an upload that did not finish.
        {[](auto& p) { p.reject(RemoteFileStatusException("Remote file status is not secured. Try again download later")); },
         file_viewer_texts::kUploadUnfinished},
    };
    for (const Case& c : cases) {
        backend_.downloads.clear();
        FileVisualizer viewer(fileNamed("notes.txt"), dataset_, nullptr, d);
        viewer.resize(600, 400);
        viewer.show();
        awaitDownload(1);
        c.finish(backend_.downloads[0]);
        EXPECT_EQ(viewer.shownText(), c.shown);
        EXPECT_TRUE(backend_.errors.isEmpty()) << "logged to the application log, not the test's";
    }
}

TEST_F(FileVisualizerTest, EachFailureShowsItsMessageAndRetryStartsExactlyOneDownload) {
    struct Case {
        std::function<void(rest::Promise<std::optional<QString>>&)> finish;
        QString message;
        QString logged;
        bool uploadingHere = false;
        bool retryHelps = true;
    };
    const std::vector<Case> cases{
        {[](auto& p) { p.resolve(std::nullopt); }, file_viewer_texts::kNothing, QString()},
        // Not secured on the server: on its way only while this program sends it.
        {[](auto& p) { p.reject(RemoteFileStatusException("Remote file status is not secured. Try again download later")); },
         file_viewer_texts::kNotSecured,
         "RemoteFileStatusException: Remote file status is not secured. Try again download later", true},
        {[](auto& p) { p.reject(RemoteFileStatusException("Remote file status is not secured. Try again download later")); },
         file_viewer_texts::kUploadUnfinished,
         "RemoteFileStatusException: Remote file status is not secured. Try again download later", false, false},
        // Only a failure of the connection gets the network text.
        {[](auto& p) {
             p.reject(rest::RequestError(rest::RequestError::Kind::ConnectionError, rest::RequestOptions{},
                                         "The connection failed: Connection refused"));
         },
         file_viewer_texts::kFailed, "Error downloading the file: "},
        {[](auto& p) { p.reject(std::runtime_error("disk full")); }, "The download failed: disk full",
         "Error downloading the file: disk full"},
        // Another program's file that is not there: said so, not a network cause.
        {[](auto& p) { p.reject(FileNotOnThisComputer("/other/program/notes.txt")); },
         "The file is not on this computer: /other/program/notes.txt",
         "The file is not on this computer: /other/program/notes.txt"},
        // A path outside the data folder is not opened.
        {[this](auto& p) { p.resolve(dir_.path() + "/elsewhere.txt"); },
         download_failure_texts::kNotOnThisComputer + "Path " + dir_.path() + "/elsewhere.txt lies outside " +
             dir_.path() + "/data",
         "Error downloading the file: Path " + dir_.path() + "/elsewhere.txt lies outside"},
    };
    for (const Case& c : cases) {
        backend_ = FakeBackend{};
        backend_.root = dir_.path() + "/data";
        backend_.uploading = c.uploadingHere;
        auto viewer = make(fileNamed("notes.txt"));
        awaitDownload(1);
        c.finish(backend_.downloads[0]);
        EXPECT_EQ(viewer->shownText(), c.message);
        if (c.logged.isEmpty())
            EXPECT_TRUE(backend_.errors.isEmpty()) << backend_.errors.join("|").toStdString();
        else if (backend_.errors.size() != 1)
            ADD_FAILURE() << "logged: " << backend_.errors.join("|").toStdString();
        else
            EXPECT_TRUE(backend_.errors[0].startsWith(c.logged)) << backend_.errors[0].toStdString();
        // The failure alone: the logger adds the stack it is logged from.
        if (backend_.errors.size() == 1) {
            EXPECT_FALSE(backend_.errors[0].contains('\n')) << backend_.errors[0].toStdString();
        }
        EXPECT_TRUE(backend_.built.empty());
        if (!c.retryHelps) {
            // Its bytes are neither here nor on the server: no retry is offered.
            EXPECT_EQ(viewer->retryButton(), nullptr);
            EXPECT_EQ(viewer->currentView()->findChild<QPushButton*>(), nullptr);
            continue;
        }
        ASSERT_NE(viewer->retryButton(), nullptr);
        EXPECT_EQ(viewer->retryButton()->text(), "Try Again Now");
        EXPECT_TRUE(viewer->retryButton()->isEnabled());
        // Past the one reveal of the viewer's start.
        passReveal();

        // One press, one download; the area stays empty until it ends.
        QTest::mouseClick(viewer->retryButton(), Qt::LeftButton);
        EXPECT_EQ(viewer->state().downloadsStarted(), 2);
        EXPECT_EQ(viewer->retryButton(), nullptr);
        EXPECT_EQ(viewer->shownText(), QString());
        viewer->state()._initiateFileDownload();
        EXPECT_EQ(viewer->state().downloadsStarted(), 2);
        awaitDownload(2);
        passReveal();
        EXPECT_EQ(viewer->readoutLabel(), nullptr) << "a retry arms no read-out";
        backend_.downloads[1].resolve(localFile("notes.txt"));
        EXPECT_EQ(viewer->currentView()->objectName(), "builtView");
        EXPECT_EQ(backend_.downloads.size(), 2u);
    }
}

TEST_F(FileVisualizerTest, ALongFailureTextIsShownWholeInANarrowViewer) {
    auto viewer = make(fileNamed("notes.txt"));
    viewer->resize(320, 600);
    viewer->show();
    awaitDownload(1);
    backend_.downloads[0].reject(RemoteFileStatusException("Remote file status is not secured. Try again download later"));
    auto* label = viewer->findChild<QLabel*>("downloadFailure");
    ASSERT_NE(label, nullptr);
    QApplication::processEvents();
    // Wrapped over several lines, every one of them inside the label.
    EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_LE(label->width(), viewer->width());
}

TEST_F(FileVisualizerTest, TheJsonViewAndItsFailureText) {
    const QString good = localFile("settings.json", R"({"a": NaN, "b": [1, 2]})");
    auto viewer = make(fileNamed("settings.json", FileDBType::JSON));
    awaitDownload(1);
    backend_.downloads[0].resolve(good);
    // Decoded on a worker: the loading text first, then the tree.
    EXPECT_EQ(viewer->shownText(), "Loading file...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend_.built.size() == 1u; }, 30000));
    EXPECT_EQ(backend_.built[0].first, ViewerKind::json);

    const QString broken = localFile("broken.json", "{\"a\": ");
    auto second = make(fileNamed("broken.json"));
    awaitDownload(2);
    backend_.downloads[1].resolve(broken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend_.errors.isEmpty(); }, 30000));
    EXPECT_EQ(second->shownText(), "Something went wrong while loading this json file.");
    ASSERT_EQ(backend_.errors.size(), 1);
    EXPECT_TRUE(backend_.errors[0].startsWith("error loading json file: ")) << backend_.errors[0].toStdString();
    EXPECT_EQ(backend_.built.size(), 1u);
}

TEST_F(FileVisualizerTest, TheHdf5CheckAndItsFourOutcomes) {
    const QString path = localFile("run.nc");
    for (int outcome = 0; outcome < 4; ++outcome) {
        backend_.checks.clear();
        backend_.checkArgs.clear();
        backend_.built.clear();
        backend_.errors.clear();
        backend_.downloads.clear();
        backend_.progress.clear();
        auto viewer = make(fileNamed("run.nc"));
        awaitDownload(1);
        backend_.downloads[0].resolve(path);
        EXPECT_EQ(viewer->shownText(), "Checking if HDF5 can be plotted...");
        ASSERT_EQ(backend_.checkArgs.size(), 1u);
        EXPECT_EQ(backend_.checkArgs[0].first, "5e7c1a00-0000-4000-8000-000000000201_3");
        EXPECT_EQ(backend_.checkArgs[0].second, path);
        if (outcome == 0) {
            backend_.checks[0].resolve(true);
            ASSERT_EQ(backend_.built.size(), 1u);
            EXPECT_EQ(backend_.built[0].first, ViewerKind::dataExplorer);
        } else if (outcome == 1) {
            backend_.checks[0].resolve(false);
            EXPECT_EQ(viewer->shownText(), hdf5NotPlottableText("run.nc"));
            EXPECT_TRUE(backend_.built.empty());
        } else if (outcome == 2) {
            // A damaged file is named so, with the engine's reason, and is no fault of the program.
            backend_.checks[0].reject(DamagedHdf5File("The file is damaged or cut short: truncated file: eof = 10"));
            EXPECT_EQ(viewer->shownText(),
                      "The file (run.nc) cannot be read. The file is damaged or cut short: truncated file: eof = 10");
            EXPECT_TRUE(backend_.built.empty());
            EXPECT_TRUE(backend_.errors.isEmpty());
        } else {
            backend_.checks[0].reject(std::runtime_error("worker gone"));
            EXPECT_EQ(viewer->shownText(), "Error opening the HDF5 file. Ensure this is a valid HDF5 file.");
            ASSERT_EQ(backend_.errors.size(), 1);
            EXPECT_EQ(backend_.errors[0], "worker gone");
        }
    }
    // A netCDF type goes straight to the plot screen.
    backend_.built.clear();
    backend_.checkArgs.clear();
    backend_.downloads.clear();
    auto netcdf = make(fileNamed("sweep.nc", FileDBType::HDF5_NETCDF));
    awaitDownload(1);
    backend_.downloads[0].resolve(path);
    EXPECT_TRUE(backend_.checkArgs.empty());
    ASSERT_EQ(backend_.built.size(), 1u);
    EXPECT_EQ(backend_.built[0].first, ViewerKind::dataExplorer);
}

// Told by the stored type and the name before any download: the note with the name, no
// download, no retry; a kind that has a viewer is downloaded as before.
TEST_F(FileVisualizerTest, AnUnsupportedFileGetsTheNoteWithItsNameWithoutADownload) {
    struct Case {
        const char* name;
        FileDBType type;
    };
    const std::vector<Case> unsupported{
        {"plot.png", FileDBType::NDARRAY}, {"dump.bin", FileDBType::UNKNOWN}, {"README", FileDBType::UNKNOWN},
        {"data.xyz", FileDBType::UNKNOWN}, {"scan.h5", FileDBType::NDARRAY}};
    for (const Case& c : unsupported) {
        SCOPED_TRACE(c.name);
        backend_ = FakeBackend{};
        backend_.root = dir_.path() + "/data";
        auto viewer = make(fileNamed(c.name, c.type));
        EXPECT_TRUE(viewer->state().finished());
        EXPECT_EQ(viewer->state().outcome(), FileVisualizerState::Outcome::unsupported);
        EXPECT_EQ(viewer->shownText(), unsupportedFileText(c.name));
        EXPECT_EQ(viewer->chosenKind(), ViewerKind::unsupported);
        EXPECT_EQ(viewer->retryButton(), nullptr);
        // Past the time a download would have been asked for and its read-out shown.
        passReveal();
        EXPECT_TRUE(backend_.downloads.empty());
        EXPECT_EQ(viewer->state().downloadsStarted(), 0);
        EXPECT_FALSE(viewer->state().progressVisible());
        EXPECT_TRUE(backend_.built.empty());
    }
    backend_ = FakeBackend{};
    backend_.root = dir_.path() + "/data";
    auto shown = make(fileNamed("scan.bin", FileDBType::TEXT));
    awaitDownload(1);
    backend_.downloads[0].resolve(localFile("scan.bin"));
    EXPECT_EQ(shown->chosenKind(), ViewerKind::text);
}

TEST_F(FileVisualizerTest, AViewerClosedDuringItsDownloadIgnoresTheLateResult) {
    auto viewer = make(fileNamed("notes.txt"));
    awaitDownload(1);
    ASSERT_EQ(backend_.stops.size(), 1u);
    EXPECT_FALSE(backend_.stops[0].isCancelled());
    viewer.reset();
    // Its download is stopped: nobody is left to show it.
    EXPECT_TRUE(backend_.stops[0].isCancelled());
    backend_.progress[0](1, 2);
    backend_.downloads[0].resolve(localFile("notes.txt"));
    EXPECT_TRUE(backend_.built.empty());
}

// A download that ended is not stopped by the viewer's close; a retry has a token of its own.
TEST_F(FileVisualizerTest, OnlyARunningDownloadIsStoppedByTheClose) {
    auto viewer = make(fileNamed("notes.txt"));
    awaitDownload(1);
    backend_.downloads[0].reject(std::runtime_error("no connection"));
    ASSERT_EQ(viewer->state().outcome(), FileVisualizerState::Outcome::failed);
    viewer->state()._initiateFileDownload();
    awaitDownload(2);
    ASSERT_EQ(backend_.stops.size(), 2u);
    backend_.downloads[1].resolve(localFile("notes.txt"));
    viewer.reset();
    EXPECT_FALSE(backend_.stops[0].isCancelled());
    EXPECT_FALSE(backend_.stops[1].isCancelled());
}

long peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

TEST_F(FileVisualizerTest, LargeCodeAndJsonFilesOpenBoundedOrAreRefused) {
    // The real views this time.
    FileVisualizerDeps deps = backend_.deps();
    deps.buildView = {};
    auto open = [&](const std::string& name) {
        auto viewer = std::make_unique<FileVisualizer>(fileNamed(name), dataset_, nullptr, deps);
        viewer->resize(800, 600);
        viewer->show();
        return viewer;
    };
    auto sparse = [&](const QString& name, const QByteArray& head, qint64 size) {
        const QString path = localFile(name, head);
        EXPECT_EQ(::truncate(path.toLocal8Bit().constData(), size), 0);
        return path;
    };

    // 300 MB of one line of script: the bounded text viewer, not the highlighter.
    auto script = open("bundle.js");
    awaitDownload(1);
    backend_.downloads[0].resolve(sparse("bundle.js", "var a = 1;", 300ll * 1024 * 1024));
    auto* code = qobject_cast<viewers::CodeViewerWidget*>(script->currentView());
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return code->shown() == viewers::CodeViewerWidget::Shown::PlainText; }, 60000));
    auto* text = qobject_cast<viewers::SimpleTextFileViewer*>(code->plainTextViewer());
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->isLoaded(); }, 60000));
    EXPECT_TRUE(text->shownText().startsWith("var a = 1;"));
    EXPECT_TRUE(text->noticeShown());

    // 200 MB of JSON is refused before it is read.
    auto big = open("dump.json");
    awaitDownload(2);
    backend_.downloads[1].resolve(sparse("dump.json", "[1,", 200ll * 1024 * 1024));
    EXPECT_EQ(big->shownText(), jsonTooLargeText(200ll * 1024 * 1024));
    EXPECT_TRUE(big->shownText().contains("200.00 MB"));

    // More values than the tree can hold: refused once the reader has counted them.
    QByteArray many = "[0";
    for (int i = 0; i < 600000; ++i) many += ",0";
    many += "]";
    auto crowded = open("many.json");
    awaitDownload(3);
    backend_.downloads[2].resolve(localFile("many.json", many));
    ASSERT_TRUE(QTest::qWaitFor([&] { return crowded->shownText() == jsonTooManyValuesText(); }, 60000));
    EXPECT_EQ(jsonTooManyValuesText(),
              "This JSON file holds more than 500,000 values, too many to preview.\n"
              "Save the file and open it with another program.");

    // One 20-million-character text opens; its row is cut, so painting stays quick.
    const QByteArray longValue = "{\"blob\": \"" + QByteArray(20'000'000, 'x') + "\", \"n\": 1}";
    auto blob = open("blob.json");
    awaitDownload(4);
    backend_.downloads[3].resolve(localFile("blob.json", longValue));
    ASSERT_TRUE(QTest::qWaitFor([&] { return blob->hasShownFile(); }, 60000));
    EXPECT_TRUE(blob->shownText().isEmpty());
    QWidget* tree = blob->currentView()->findChild<json_explorer::JsonExplorerWidget*>();
    ASSERT_NE(tree, nullptr);
    // The rows are built a moment after they come into view.
    auto* rows = tree->findChild<json_explorer::JsonDataExplorer*>();
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->isRowBuilt(0); }, 30000));
    EXPECT_FALSE(blob->grab().isNull());
    EXPECT_TRUE(backend_.errors.isEmpty());
    EXPECT_LT(peakResidentMegabytes(), 500);
}

// The JSON tree is built on a worker and handed to the UI thread; its search matches on a
// worker too (checked by thread: the window keeps answering however large the document).
TEST_F(FileVisualizerTest, AJsonTreeIsBuiltAndSearchedAwayFromTheUIThread) {
    FileVisualizerDeps deps = backend_.deps();
    deps.buildView = {};
    auto viewer = std::make_unique<FileVisualizer>(fileNamed("data.json"), dataset_, nullptr, deps);
    viewer->resize(800, 600);
    viewer->show();
    awaitDownload(1);
    backend_.downloads[0].resolve(
        localFile("data.json", R"({"sample": {"name": "needle", "other": "hay", "list": ["needle", 1]}})"));
    json_explorer::JsonExplorerWidget* tree = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (tree = viewer->findChild<json_explorer::JsonExplorerWidget*>()) != nullptr; }, 60000));
    json_explorer::JsonExplorerModel* model = tree->model();
    ASSERT_NE(model->builtOnThread(), nullptr);
    EXPECT_NE(model->builtOnThread(), QThread::currentThread());
    EXPECT_EQ(model->thread(), QThread::currentThread());
    EXPECT_EQ(model->store()->thread(), QThread::currentThread());
    EXPECT_EQ(model->nodeCount(), 6);
    tree->searchField()->setFocus();
    QTest::keyClicks(tree->searchField(), QStringLiteral("needle"));
    EXPECT_TRUE(model->searchPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->searchPending(); }, 30000));
    EXPECT_EQ(model->store()->searchResults().size(), 2u);
    ASSERT_NE(model->lastMatchingThread(), nullptr);
    EXPECT_NE(model->lastMatchingThread(), QThread::currentThread());
    EXPECT_EQ(tree->searchCounter()->text(), "1 of 2");
}

TEST_F(FileVisualizerTest, JsonOneByteAboveItsBoundSaysBothSizesExactly) {
    FileVisualizerDeps deps = backend_.deps();
    deps.buildView = {};
    auto viewer = std::make_unique<FileVisualizer>(fileNamed("dump.json"), dataset_, nullptr, deps);
    viewer->resize(800, 600);
    viewer->show();
    awaitDownload(1);
    const QString path = localFile("dump.json", "[1,");
    ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), kLargestJsonBytes + 1), 0);
    backend_.downloads[0].resolve(path);
    EXPECT_EQ(viewer->shownText(),
              "This JSON file is too large to preview (33,554,433 bytes; at most 33,554,432 bytes can be "
              "shown).\nSave the file and open it with another program.");
    EXPECT_EQ(viewer->shownText(), jsonTooLargeText(kLargestJsonBytes + 1));
    EXPECT_TRUE(backend_.built.empty());
}

TEST_F(FileVisualizerTest, OnlyAViewThatHasShownItsFileCountsAsShown) {
    // A text file that never finishes reading: a pipe nobody writes to yet.
    const QString fifo = backend_.root + "/stuck.txt";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    FileVisualizerDeps deps = backend_.deps();
    deps.buildView = [](ViewerKind, const QString& path, const FileDBPtr&, const DatasetDBPtr&, QWidget*) {
        return new viewers::SimpleTextFileViewer(path);
    };
    deps.shownDelayMs = 5;
    auto viewer = std::make_unique<FileVisualizer>(fileNamed("stuck.txt"), dataset_, nullptr, deps);
    viewer->show();
    QSignalSpy shown(viewer.get(), &FileVisualizer::fileShown);
    awaitDownload(1);
    backend_.downloads[0].resolve(fifo);
    // The text view is placed and reads the pipe; a view counted as shown at once would be
    // marked by the shown delay's timer, which has come due since.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->findChild<viewers::SimpleTextFileViewer*>() != nullptr; }, 30000));
    ASSERT_TRUE(vardelo::testing::waitPastTimerOf(deps.shownDelayMs));
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(viewer->hasShownFile());
    EXPECT_FALSE(viewer->property("hasShownFile").toBool());
    {
        QFile writer(fifo);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        writer.write("finally\n");
    }
    ASSERT_TRUE(shown.wait(30000));
    EXPECT_TRUE(viewer->hasShownFile());
    EXPECT_EQ(shown.count(), 1);

    // A fixed note has shown what there is to show.
    auto note = make(fileNamed("data.xyz"));
    QSignalSpy noteShown(note.get(), &FileVisualizer::fileShown);
    ASSERT_TRUE(noteShown.count() > 0 || noteShown.wait(30000));
    EXPECT_EQ(backend_.downloads.size(), 1u);
}

}  // namespace
