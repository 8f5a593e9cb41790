// The title bar's "More" menu, a tile's menu and the dataset editor on a small screen
// (1024 x 700) under a virtual X server without a window manager, in a window that fills the
// screen and in one smaller than it. What the X server holds on screen (read back from the
// root window) must be what each popup paints. The pictures go to the build folder's
// screenshots.
//
// Note for whoever looks at such screens by hand: `xwd -root` shows the "More" menu of a
// window smaller than the screen as a black rectangle here, while the X server's own picture
// of the root window (this test, ImageMagick's `import -window root`) and `xwd -id` of the
// menu show it painted. Judge popups from one of those.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdlib>

#include "platform/folders.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "platform/window_service.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "screens/browser/viewers/html_file_web_viewer.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/main_window.h"
#include "screens/tabs/multi_tab.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "settings/theme_notifier.h"
#include "dataset_views_support.h"
#include "gateway/local_dataset_views.h"
#include "models/query_selection.h"
#include "home_window_support.h"
#include "test_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

// A dataset with one text file already downloaded into the data folder.
DatasetDBPtr dataset(const std::string& uuid, const std::string& name) {
    return testing::datasetWithTextFile(uuid, name, QStringLiteral("popups"), "notes.txt",
                                        QByteArray("first line\nsecond line\n"));
}

// The share of the popup's pixels that the screen shows as the popup paints them (each
// channel within a small tolerance), and the share of black ones on the screen.
struct Match {
    double same = 0;
    double black = 0;
};

Match compare(const QImage& screen, const QImage& painted) {
    Match m;
    const int w = std::min(screen.width(), painted.width());
    const int h = std::min(screen.height(), painted.height());
    if (w <= 0 || h <= 0) return m;
    long same = 0, black = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor s = screen.pixelColor(x, y);
            const QColor p = painted.pixelColor(x, y);
            if (std::abs(s.red() - p.red()) <= 24 && std::abs(s.green() - p.green()) <= 24 &&
                std::abs(s.blue() - p.blue()) <= 24)
                ++same;
            if (s.red() < 8 && s.green() < 8 && s.blue() < 8) ++black;
        }
    const double n = double(w) * h;
    m.same = same / n;
    m.black = black / n;
    return m;
}

// What the X server shows where the popup is, against what the popup paints; the screen is
// saved as name.
void expectShownAsPainted(QWidget* popup, const QString& name) {
    ASSERT_NE(popup, nullptr) << name.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup)) << name.toStdString();
    QScreen* screen = popup->screen();
    ASSERT_NE(screen, nullptr);
    // Drawn and handed to the server: wait until the screen holds it (a loaded machine may
    // take a while), then judge.
    const QRect where = popup->frameGeometry();
    Match m;
    (void)QTest::qWaitFor(
        [&] {
            QApplication::processEvents();
            const QImage shown = screen->grabWindow(0, where.x(), where.y(), where.width(), where.height()).toImage();
            m = compare(shown, popup->grab().toImage());
            return m.same >= 0.9;
        },
        20000);
    const QPixmap whole = screen->grabWindow(0);
    QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
    EXPECT_TRUE(whole.save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/") + name));
    EXPECT_GE(m.same, 0.9) << name.toStdString() << " at " << where.x() << "," << where.y() << " " << where.width()
                           << "x" << where.height();
    EXPECT_LT(m.black, 0.5) << name.toStdString();
    EXPECT_TRUE(screen->geometry().contains(where)) << name.toStdString();
}

// A signed-in session and a local database whose scope holds four datasets for the tiles.
class PopupScreenshot : public testing::DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        for (int n = 1; n <= 4; ++n) {
            nlohmann::ordered_json j = testing::datasetJson();
            j["uuid"] = testing::uuidN(800 + n);
            j["name"] = "Popup scan " + std::to_string(n);
            j["alt_uid"] = "popup-" + std::to_string(n);
            j["collected"] = "2024-03-0" + std::to_string(8 - n) + "T10:00:00Z";
            j["files"] = nlohmann::ordered_json::array();
            testing::await(addRemoteDataset(db(), testing::decodeDataset(j)));
        }
        testProgram().selection().updateScope(QString::fromStdString(testing::kScope));
    }
    void TearDown() override {
        testProgram().selection().updateScope(std::nullopt);
        DatasetViewsTest::TearDown();
    }
};

TEST_F(PopupScreenshot, MoreMenuTileMenuAndEditorShowAsPaintedOnASmallScreen) {
    const QPalette savedPalette = QApplication::palette();
    struct Shot {
        QSize window;  // empty: the whole screen
        bool dark;
    };
    for (const Shot shot : {Shot{{}, false}, Shot{{}, true}, Shot{{900, 600}, false}, Shot{{900, 600}, true}}) {
        QApplication::setPalette(buildTheme(shot.dark).palette());
        platform::WindowService windowService;
        RouteTable routes = testing::homePageRoutes(true);
        MainWindow window(windowService, testProgram().services(), std::move(routes), [](Navigator*) { return new QWidget; });
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->geometry().size(), QSize(1024, 700));
        window.setGeometry(shot.window.isEmpty() ? screen->geometry() : QRect(QPoint(0, 0), shot.window));
        window.pushReplacementNamed(kRouteHomepage);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        testProgram().services().tour.dismiss(onboarding::SyncTour::navTourName);
        auto* page = testing::homeScopeOf(window);
        ASSERT_NE(page, nullptr);
        auto& opened = page->notifier();
        opened.setShowLivePlotSource([] { return false; });
        opened.addNewDataset(opened.makeOpenedDataset(dataset("p0", "Opened scan")));
        const QString suffix = QStringLiteral("_%1_%2.png")
                                   .arg(shot.window.isEmpty() ? QStringLiteral("full") : QStringLiteral("900x600"))
                                   .arg(shot.dark ? QStringLiteral("dark") : QStringLiteral("light"));

        // The "More" menu, by a click on its button. The menu runs its own loop until it closes:
        // it is judged from inside that loop.
        auto* more = window.findChild<QToolButton*>("moreButton");
        ASSERT_NE(more, nullptr);
        bool moreJudged = false;
        QTimer::singleShot(0, &window, [&] {
            QMenu* moreMenu = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                moreMenu = window.findChild<QMenu*>("moreMenu");
                return moreMenu && moreMenu->isVisible();
            }, 10000));
            expectShownAsPainted(moreMenu, QStringLiteral("popup_more_menu") + suffix);
            if (moreMenu) moreMenu->close();
            moreJudged = true;
        });
        QTest::mouseClick(more, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return moreJudged; }, 60000));

        // The editor of the open dataset, by a click on the header's edit button.
        auto* tabs = window.findChild<MultiTab*>();
        ASSERT_NE(tabs, nullptr);
        QToolButton* edit = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            edit = tabs->currentPage() ? tabs->currentPage()->findChild<QToolButton*>("editButton") : nullptr;
            return edit && edit->isVisible();
        }, 10000));
        QTest::mouseClick(edit, Qt::LeftButton);
        QDialog* editor = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            editor = window.findChild<QDialog*>("datasetEditorDialog");
            return editor && editor->isVisible();
        }, 10000));
        expectShownAsPainted(editor, QStringLiteral("popup_editor") + suffix);
        if (editor) {
            // No taller than the window: Save stays on the screen and over the window.
            EXPECT_LE(editor->frameGeometry().height(), window.height());
            auto* save = editor->findChild<QPushButton*>("saveButton");
            EXPECT_NE(save, nullptr);
            if (save) {
                EXPECT_TRUE(window.geometry().contains(QRect(save->mapToGlobal(QPoint(0, 0)), save->size())));
            }
        }
        if (editor) editor->close();

        // A tile's menu, by a right click on the first tile, in a window of the same size holding
        // the tile list over this test's local database.
        {
            // The home page may have cleared the selection when the scopes could not be read.
            testProgram().selection().updateScope(QString::fromStdString(testing::kScope));
            DsListNotifier listModel;
            OpenedDatasetsNotifier listOpened;
            listOpened.setShowLivePlotSource([] { return false; });
            MeasurementListSources sources;
            sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
            sources.connected = [] { return false; };
            QWidget listWindow;
            listWindow.setWindowFlag(Qt::FramelessWindowHint, true);
            auto* row = new QHBoxLayout(&listWindow);
            auto* list = new MeasurementList(listModel, &listOpened, false, {}, datasets(), testProgram().selection(),
                                             sources, &listWindow);
            row->addWidget(list);
            row->addStretch(1);
            listWindow.setGeometry(window.geometry());
            listWindow.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&listWindow));
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->datasets().size() >= 4 && list->view()->isVisible(); }, 30000));
            QListView* view = list->view();
            const QRect tile = view->visualRect(view->model()->index(0, 0));
            ASSERT_TRUE(tile.isValid());
            QTest::mouseClick(view->viewport(), Qt::RightButton, {}, tile.center());
            QMenu* tileMenu = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                tileMenu = list->findChild<QMenu*>("datasetMenu");
                return tileMenu && tileMenu->isVisible();
            }, 10000));
            expectShownAsPainted(tileMenu, QStringLiteral("popup_tile_menu") + suffix);
            if (tileMenu) tileMenu->close();
        }
        opened.removeAllDatasets();
    }
    QApplication::setPalette(savedPalette);
}

// The first web view in the window makes Qt create the window's native window anew. Without a
// window manager nobody gives the new one the keyboard: the window asks for it again, so a
// keyboard user goes on typing where they were.
TEST(WindowKeyboard, StaysWithTheWindowWhenAWebViewRecreatesItsNativeWindow) {
    testing::ensureApp();
    platform::WindowService service;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    service.attach(&window);
    window.setGeometry(0, 0, 700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 20000));
    field->setFocus();
    const WId before = window.winId();
    auto* web = viewers::HtmlFileWebViewerWindows::fromText(QStringLiteral("<p>page</p>"), &window);
    layout->addWidget(web, 1);
    web->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.winId() != before; }, 60000))
        << "the web view no longer makes Qt create the native window anew";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 20000));
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Typing goes on into the field.
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : &window, QStringLiteral("abc"));
    EXPECT_EQ(field->text(), "abc");
}

}  // namespace
}  // namespace vardelo
