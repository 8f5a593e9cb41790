// Files dragged over a viewer that takes drags itself (an HTML page in the web engine) go to
// the dataset panel's drop zone: the overlay shows and the files are uploaded. The drag is
// handed to the window as the platform hands it, so Qt picks the widget under the pointer.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>

#include "dataset_views_support.h"
#include "shown_panel.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/browser/viewers/html_file_web_viewer.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "ui_common/snack_bar.h"
#include "webview/web_view_setup.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

class DropOverViewers : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        ui::SnackBarManager::instance().dismissAll();
        platform::setWebViewSetupPlatformForTesting({});
        page_ = dir_.path() + "/page.html";
        QFile f(page_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body style='background:#eef'><h1>Results of the run</h1><p>Drop here.</p></body></html>");
        f.close();
        openServerDataset(datasets(), opened_, serverDataset());
        OpenedDatasetsPanel::Deps d;
        d.refreshingThrough(datasets());
        d.isConnected = [] { return true; };
        d.viewer = [this](const FileDBPtr&, const DatasetDBPtr&, QWidget* parent) -> QWidget* {
            auto* html = new viewers::HtmlFileWebViewerWindows({page_, std::nullopt}, parent);
            QObject::connect(html, &viewers::HtmlFileWebViewerWindows::pageLoadFinished, [this](bool ok) {
                if (ok) loaded_ = true;
            });
            html_ = html;
            return html;
        };
        panel_ = shownDatasetPanel(opened_, list_, d);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
        ASSERT_NE(html_, nullptr);
        ASSERT_TRUE(waitUntil([&] { return loaded_; }, 60000));
    }
    void TearDown() override {
        panel_.reset();
        opened_.removeAllDatasets();
        platform::setWebViewSetupPlatformForTesting({});
        DatasetViewsTest::TearDown();
    }

    QString page_;
    bool loaded_ = false;
    viewers::HtmlFileWebViewerWindows* html_ = nullptr;
    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
    std::unique_ptr<OpenedDatasetsPanel> panel_;
};

TEST_F(DropOverViewers, FilesDraggedOverAnHtmlPageGoToTheDropZoneAndAreUploaded) {
    QStringList paths;
    for (const char* name : {"first.csv", "second.csv"}) {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("a,b\n1,2\n") + name);
        paths << path;
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
    QWebEngineView* web = html_->webView();
    ASSERT_NE(web, nullptr);
    const QPoint at = web->mapTo(panel_.get(), web->rect().center());
    // The pointer is over the web engine's own widget.
    QWidget* under = panel_->childAt(at);
    ASSERT_TRUE(under == web || web->isAncestorOf(under));
    const QUrl shownPage = web->url();
    QWindow* window = panel_->windowHandle();
    ASSERT_NE(window, nullptr);
    auto* overlay = panel_->findChild<QLabel*>("dropOverlay");
    ASSERT_NE(overlay, nullptr);

    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->text().startsWith("Drop files here to add them to this dataset (")) << overlay->text().toStdString();
    // Each move comes accepted as the last one was, as the platform's drag sends it.
    bool accepted = enter.isAccepted();
    for (int step = 1; step <= 3; ++step) {
        QDragMoveEvent move(at + QPoint(step * 5, step * 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(Qt::CopyAction);
        move.setAccepted(accepted);
        QGuiApplication::sendEvent(window, &move);
        accepted = move.isAccepted();
        EXPECT_TRUE(move.isAccepted()) << step;
        EXPECT_TRUE(overlay->isVisible()) << step;
    }
    QSignalSpy finished(panel_.get(), &OpenedDatasetsPanel::uploadsFinished);
    QDropEvent drop(QPointF(at + QPoint(15, 9)), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(overlay->isVisible());
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60000));
    QStringList names;
    for (const auto& f : serverDataset().files()) names << QString::fromStdString(f.filename());
    EXPECT_TRUE(names.contains("first.csv") && names.contains("second.csv")) << names.join(",").toStdString();
    // The page did not take the files for itself.
    EXPECT_EQ(web->url(), shownPage);
}

// Counts the drag events that reach a widget: an object's own filter sees an event only when
// no filter of the application took it first.
class DragEvents : public QObject {
public:
    int enters = 0;
    int leaves = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DragEnter) ++enters;
        if (event->type() == QEvent::DragLeave) ++leaves;
        return false;
    }
};

// A drag without files (text from another program) stays the page's own: it reaches the web
// engine's widget under the pointer, and the drop zone does not show.
TEST_F(DropOverViewers, ADragWithoutFilesIsLeftToThePage) {
    QMimeData mime;
    mime.setText("some words");
    QWebEngineView* web = html_->webView();
    const QPoint at = web->mapTo(panel_.get(), web->rect().center());
    QWidget* under = panel_->childAt(at);
    ASSERT_TRUE(under == web || web->isAncestorOf(under));
    DragEvents seen;
    under->installEventFilter(&seen);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(panel_->windowHandle(), &enter);
    EXPECT_EQ(seen.enters, 1);
    EXPECT_FALSE(panel_->findChild<QLabel*>("dropOverlay")->isVisible());
    QDragLeaveEvent leave;
    QGuiApplication::sendEvent(panel_->windowHandle(), &leave);
    under->removeEventFilter(&seen);
}

}  // namespace
