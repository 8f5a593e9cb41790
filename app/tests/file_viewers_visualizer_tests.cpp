// The file viewer's download, progress read-out, failure views with their retry, the path
// check and the views it builds, over a fake download and a fake plot engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "rest/request_error.h"
#include "screens/browser/file_viewers/file_visualizer.h"
#include "test_support.h"
#include "utils/transfer_exceptions.h"

using namespace vardelo;

namespace {

using PathFuture = rest::Future<std::optional<QString>>;

// Hands out downloads that the test finishes, and answers the plot engine's question.
struct FakeBackend {
    // Each fetch appends one promise here and its callback to progress, so downloads[i] and
    // progress[i] belong to the same request. Code that clears one has to clear the other, or the
    // indices drift apart.
    std::vector<rest::Promise<std::optional<QString>>> downloads;
    std::vector<FileDB::ProgressFn> progress;
    std::vector<rest::Promise<bool>> checks;
    std::vector<std::pair<QString, QString>> checkArgs;
    QStringList errors;
    // One entry per view asked for, in order. It stays empty when the viewer shows a text of its
    // own, which is how the tests tell a built view from a failure or a note.
    std::vector<std::pair<ViewerKind, QString>> built;
    QString root;

    // The returned functions hold a pointer to this backend, so it has to stay at its address and
    // outlive the viewers that use them. Assigning a new value to it in place keeps them valid.
    FileVisualizerDeps deps() {
        FileVisualizerDeps d;
        d.fetch = [this](const FileDBPtr&, FileDB::ProgressFn onProgress) {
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
        // Stands in for the real viewers: it records the chosen kind and path and returns a label
        // whose object name, builtView, lets a test see that this very widget became the current
        // view.
        d.buildView = [this](ViewerKind kind, const QString& path, const FileDBPtr&, const DatasetDBPtr&, QWidget*) {
            built.emplace_back(kind, path);
            auto* view = new QLabel(QStringLiteral("view of ") + path);
            view->setObjectName(QStringLiteral("builtView"));
            return view;
        };
        return d;
    }
};

// Holds the temporary folder, the fake backend and the dataset for one test. Viewers are locals of
// the test bodies, so they are destroyed before the backend that their functions point to.
class FileVisualizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        // The data folder is a subfolder of the temporary one, so a path directly in the temporary
        // folder lies outside it; the failure test uses such a path.
        backend_.root = dir_.path() + "/data";
        QDir().mkpath(backend_.root);
        dataset_ = std::make_shared<DatasetDB>();
        dataset_->uuid = "5e7c1a00-0000-4000-8000-000000000101";
        dataset_->name = "Sample";
    }
    // The uuid and version are fixed because the HDF5 test expects the key made of both, ending in
    // 201_3. The type stays UNKNOWN unless a test names one.
    FileDBPtr fileNamed(const std::string& filename, FileDBType type = FileDBType::UNKNOWN) {
        auto file = std::make_shared<FileDB>();
        file->name = filename;
        file->filename = filename;
        file->uuid = "5e7c1a00-0000-4000-8000-000000000201";
        file->versionId = 3;
        file->type = type;
        return file;
    }
    // Writes the file inside the data folder, replacing an earlier one of that name. The QFile
    // closes when it goes out of scope, so the content is on disk before a caller hands the path
    // to a viewer.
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
        // Up to 100 waits of 10 ms, about a second, each of which runs the event loop so that the
        // viewer's timer can fire. The count is the total since the vector was last emptied, so a
        // second viewer or a retry waits for 2; the exact comparison also catches a surplus
        // download.
        for (int i = 0; i < 100 && backend_.downloads.size() < count; ++i) QTest::qWait(10);
        ASSERT_EQ(backend_.downloads.size(), count);
    }

    QTemporaryDir dir_;
    FakeBackend backend_;
    DatasetDBPtr dataset_;
};

}  // namespace

TEST_F(FileVisualizerTest, TheDownloadIsAskedForAfter100MsAndAFastOneShowsNoProgress) {
    auto viewer = make(fileNamed("notes.txt"));
    // The viewer already counts as running while the request itself is still held back.
    EXPECT_TRUE(backend_.downloads.empty());
    EXPECT_TRUE(viewer->state().running());
    awaitDownload(1);
    backend_.downloads[0].resolve(localFile("notes.txt"));
    // No event loop runs between the resolve and this check, so the result has to be handled
    // inside resolve().
    EXPECT_EQ(viewer->state().outcome(), FileVisualizerState::Outcome::file);
    QTest::qWait(600);
    // The reveal found the download finished: no read-out, the chosen view stays.
    EXPECT_FALSE(viewer->state().progressVisible());
    EXPECT_EQ(viewer->progressBar(), nullptr);
    // Exactly one view: the late reveal must not have built it a second time.
    ASSERT_EQ(backend_.built.size(), 1u);
    EXPECT_EQ(backend_.built[0].first, ViewerKind::text);
    EXPECT_EQ(viewer->currentView()->objectName(), "builtView");
    EXPECT_EQ(viewer->state().downloadsStarted(), 1);
}

TEST_F(FileVisualizerTest, TheReadOutAppearsAfter500MsAndFollowsTheProgress) {
    auto viewer = make(fileNamed("big.txt"));
    awaitDownload(1);
    EXPECT_EQ(viewer->readoutLabel(), nullptr);
    // The wait for the download has already used up the first 100 ms, so another 500 ms passes the
    // reveal.
    QTest::qWait(500);
    ASSERT_TRUE(viewer->state().progressVisible());
    ASSERT_NE(viewer->readoutLabel(), nullptr);
    // Before the first report: nothing of nothing and an empty bar.
    EXPECT_EQ(viewer->readoutLabel()->text(), "0.00 MB / 0.00 MB");
    EXPECT_EQ(viewer->progressBar()->value(), 0);
    EXPECT_EQ(viewer->progressBar()->width(), 200);
    // 5242880 is 5 x 1024 x 1024, so a MB here is 1024 x 1024 bytes. Half of the total puts the
    // bar at 500, which means a full bar is 1000.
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

TEST_F(FileVisualizerTest, EachFailureShowsItsMessageAndRetryStartsExactlyOneDownload) {
    // One way for a download to fail: how the promise ends, the text the user sees, and the start
    // of the one logged line. An empty logged text means that nothing may be logged, as when the
    // download ends without a path.
    struct Case {
        std::function<void(rest::Promise<std::optional<QString>>&)> finish;
        QString message;
        QString logged;
    };
    const std::vector<Case> cases{
        {[](auto& p) { p.resolve(std::nullopt); }, file_viewer_texts::kNothing, QString()},
        {[](auto& p) { p.reject(RemoteFileStatusException("Remote file status is not secured. Try again download later")); },
         file_viewer_texts::kNotSecured,
         "RemoteFileStatusException: Remote file status is not secured. Try again download later"},
        {[](auto& p) { p.reject(std::runtime_error("connection reset")); }, file_viewer_texts::kFailed,
         "Error downloading the file: connection reset\n"},
        // A path outside the data folder is not opened.
        {[this](auto& p) { p.resolve(dir_.path() + "/elsewhere.txt"); }, file_viewer_texts::kFailed,
         "Error downloading the file: Path " + dir_.path() + "/elsewhere.txt lies outside"},
    };
    for (const Case& c : cases) {
        // A fresh backend per case brings the download count and the error list back to zero. The
        // previous case's viewer is gone by then, as it lived inside the loop body.
        backend_ = FakeBackend{};
        backend_.root = dir_.path() + "/data";
        auto viewer = make(fileNamed("notes.txt"));
        awaitDownload(1);
        c.finish(backend_.downloads[0]);
        EXPECT_EQ(viewer->shownText(), c.message);
        ASSERT_NE(viewer->retryButton(), nullptr);
        EXPECT_EQ(viewer->retryButton()->text(), "Try Again Now");
        EXPECT_TRUE(viewer->retryButton()->isEnabled());
        if (c.logged.isEmpty())
            EXPECT_TRUE(backend_.errors.isEmpty()) << backend_.errors.join("|").toStdString();
        else if (backend_.errors.size() != 1)
            ADD_FAILURE() << "logged: " << backend_.errors.join("|").toStdString();
        else
            EXPECT_TRUE(backend_.errors[0].startsWith(c.logged)) << backend_.errors[0].toStdString();
        EXPECT_TRUE(backend_.built.empty());
        // Past the one reveal of the viewer's start.
        QTest::qWait(500);

        // One press, one download; the area stays empty until it ends.
        QTest::mouseClick(viewer->retryButton(), Qt::LeftButton);
        EXPECT_EQ(viewer->state().downloadsStarted(), 2);
        EXPECT_EQ(viewer->retryButton(), nullptr);
        EXPECT_EQ(viewer->shownText(), QString());
        // A second start while the retry is under way has to be ignored: the counter stays at 2,
        // and the backend's own count at the end of the case confirms it.
        viewer->state()._initiateFileDownload();
        EXPECT_EQ(viewer->state().downloadsStarted(), 2);
        awaitDownload(2);
        // Longer than the 500 ms after which a first download shows its read-out, so a reveal
        // armed by the retry would have appeared by now.
        QTest::qWait(600);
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
    // Lets the pending layout work finish; the label's width and height are not final before that.
    QApplication::processEvents();
    // Wrapped over several lines, every one of them inside the label.
    EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_LE(label->width(), viewer->width());
}

TEST_F(FileVisualizerTest, TheJsonViewAndItsFailureText) {
    // NaN is not part of standard JSON, so this file also requires the viewer's check to accept
    // it.
    const QString good = localFile("settings.json", R"({"a": NaN, "b": [1, 2]})");
    auto viewer = make(fileNamed("settings.json", FileDBType::JSON));
    awaitDownload(1);
    backend_.downloads[0].resolve(good);
    ASSERT_EQ(backend_.built.size(), 1u);
    EXPECT_EQ(backend_.built[0].first, ViewerKind::json);

    const QString broken = localFile("broken.json", "{\"a\": ");
    // No JSON type is given here, so the JSON failure text below shows that the viewer can also
    // choose this kind without one.
    auto second = make(fileNamed("broken.json"));
    awaitDownload(2);
    backend_.downloads[1].resolve(broken);
    EXPECT_EQ(second->shownText(), "Something went wrong while loading this json file.");
    ASSERT_EQ(backend_.errors.size(), 1);
    EXPECT_TRUE(backend_.errors[0].startsWith("error loading json file: ")) << backend_.errors[0].toStdString();
    // Still the one view from the first viewer; the broken file added none.
    EXPECT_EQ(backend_.built.size(), 1u);
}

TEST_F(FileVisualizerTest, TheHdf5CheckAndItsThreeOutcomes) {
    const QString path = localFile("run.nc");
    // 0 is a file that can be plotted, 1 one that cannot, 2 a check that itself fails. The lists
    // are emptied each round so that index 0 is the current viewer's request.
    for (int outcome = 0; outcome < 3; ++outcome) {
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
        // The key joins the file's uuid and version id with an underscore, so another version of
        // the same file asks under another key.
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
        } else {
            backend_.checks[0].reject(std::runtime_error("worker gone"));
            EXPECT_EQ(viewer->shownText(), "Error opening the HDF5 file. Ensure this is a valid HDF5 file.");
            ASSERT_EQ(backend_.errors.size(), 1);
            // Only the start is compared: the error's message and a line break, whatever follows
            // them.
            EXPECT_TRUE(backend_.errors[0].startsWith("worker gone\n"));
        }
    }
    // A netCDF type goes straight to the plot screen.
    backend_.built.clear();
    backend_.checkArgs.clear();
    backend_.downloads.clear();
    auto netcdf = make(fileNamed("sweep.nc", FileDBType::HDF5_NETCDF));
    awaitDownload(1);
    backend_.downloads[0].resolve(path);
    // With this type the plot engine is not asked at all, although the same file on disk went
    // through the check in the rounds above.
    EXPECT_TRUE(backend_.checkArgs.empty());
    ASSERT_EQ(backend_.built.size(), 1u);
    EXPECT_EQ(backend_.built[0].first, ViewerKind::dataExplorer);
}

// The note is shown by the viewer itself, so buildView is never called for this kind.
TEST_F(FileVisualizerTest, AnUnsupportedFileGetsTheNoteWithItsName) {
    auto viewer = make(fileNamed("plot.png", FileDBType::NDARRAY));
    awaitDownload(1);
    backend_.downloads[0].resolve(localFile("plot.png"));
    EXPECT_EQ(viewer->shownText(), unsupportedFileText("plot.png"));
    EXPECT_EQ(viewer->chosenKind(), ViewerKind::unsupported);
    EXPECT_TRUE(backend_.built.empty());
}

TEST_F(FileVisualizerTest, AViewerClosedDuringItsDownloadIgnoresTheLateResult) {
    auto viewer = make(fileNamed("notes.txt"));
    awaitDownload(1);
    // The backend still holds the promise and the progress callback after the viewer is destroyed.
    // Both are used below, so neither may reach into the dead viewer, and the finished download
    // must not lead to a view.
    viewer.reset();
    backend_.progress[0](1, 2);
    backend_.downloads[0].resolve(localFile("notes.txt"));
    EXPECT_TRUE(backend_.built.empty());
}
