// The home page in a real window under a virtual X server: three dataset tabs and the live
// tab; the picture goes to the build folder's screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/opened_datasets.h"
#include "platform/window_service.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/main_window.h"
#include "screens/tabs/multi_tab.h"
#include "settings/theme_notifier.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "platform/folders.h"
#include "home_window_support.h"
#include "test_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

// A dataset with one text file already downloaded into the data folder.
DatasetDBPtr dataset(const std::string& uuid, const std::string& name) {
    return testing::datasetWithTextFile(uuid, name, QStringLiteral("screenshot"), "measurement.txt",
                                        QByteArray("# ") + QByteArray::fromStdString(name).replace('\n', ' ') +
                                                   "\n# time [s]\ttemperature [K]\n0.0\t293.1\n1.0\t291.7\n2.0\t288.4\n3.0\t282.9\n");
}

TEST(HomeScreenshot, ThreeTabsAndTheLiveTab) {
    testing::ensureApp();
    platform::WindowService windowService;
    RouteTable routes = testing::homePageRoutes(false);
    MainWindow window(windowService, testProgram().services(), std::move(routes), [](Navigator*) { return new QWidget; });
    window.resize(1400, 850);
    window.pushReplacementNamed(kRouteHomepage);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* page = testing::homeScopeOf(window);
    ASSERT_NE(page, nullptr);
    auto& opened = page->notifier();
    opened.setShowLivePlotSource([] { return false; });
    auto live = dataset("live", "Cooldown run (live)");
    opened.updateLiveDataset(live);
    opened.liveDataset()->isWriting = true;
    opened.addNewDataset(opened.makeOpenedDataset(dataset("a", "Run 42")));
    opened.addNewDataset(opened.makeOpenedDataset(dataset("b", "Calibration sweep\nsecond line")));
    opened.addNewDataset(opened.makeOpenedDataset(dataset("c", "Magnet ramp 0.5 T/min")));
    opened.setCurrentViewDataset(opened.openedDatasets()[1]);
    auto* tabs = window.findChild<MultiTab*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabWidgets().size(), 3);
    // Let the navigation tour come up too: it is part of the first showing.
    QTest::qWait(900);
    QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
    QString path = QStringLiteral(VARDELO_SCREENSHOT_DIR "/home_page.png");
    ASSERT_TRUE(window.grab().save(path));

    // Without the tour's veil: the strip, the header and the viewer as the user works with them.
    auto& overlay = testProgram().services().tour;
    overlay.dismiss(onboarding::SyncTour::navTourName);
    ASSERT_FALSE(overlay.isStepShown(onboarding::SyncTour::navTourName));
    QTest::qWait(200);
    ASSERT_TRUE(window.grab().save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/home_page_tabs.png")));
    opened.selectLiveTab();
    EXPECT_EQ(tabs->shownPage(), tabs->livePage());
    QTest::qWait(200);
    ASSERT_TRUE(window.grab().save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/home_page_live_tab.png")));

    // Switching by clicking the tabs, closing one, and a 300-character name in tab and header.
    auto click = [&](QWidget* tab) {
        QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(20, tab->height() / 2));
        QTest::qWait(150);
    };
    click(tabs->tabWidgets()[2]);
    EXPECT_EQ(opened.currentViewDataset(), opened.openedDatasets()[2]);
    click(tabs->tabWidgets()[0]);
    EXPECT_EQ(opened.currentViewDataset(), opened.openedDatasets()[0]);
    QTest::mouseClick(tabs->tabWidgets()[1]->findChild<QToolButton*>("closeTab"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->tabWidgets().size() == 2; }, 30000));
    const std::string longName = QString(QStringLiteral("Long dataset name for the tab and header test ")).repeated(8).left(300).toStdString();
    opened.addNewDataset(opened.makeOpenedDataset(dataset("d", longName)));
    QTest::qWait(200);
    click(tabs->tabWidgets().back());
    EXPECT_EQ(opened.currentViewDataset()->dataset()->name, longName);
    QTest::qWait(300);  // lets the screen paint before its picture
    ASSERT_TRUE(window.grab().save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/home_page_long_name.png")));
}

// Eight datasets in tabs at the two window sizes in both themes, worked through by the
// keyboard: the current tab stays in view; then the editor of the current dataset.
TEST(HomeScreenshot, EightTabsByKeyboardAndTheEditorAtTwoSizesInBothThemes) {
    testing::ensureApp();
    const QPalette savedPalette = QApplication::palette();
    struct Shot {
        QSize size;
        bool dark;
    };
    for (const Shot shot : {Shot{{1024, 700}, false}, Shot{{1024, 700}, true}, Shot{{1600, 1000}, false},
                            Shot{{1600, 1000}, true}}) {
        QApplication::setPalette(buildTheme(shot.dark).palette());
        platform::WindowService windowService;
        RouteTable routes = testing::homePageRoutes(false);
        MainWindow window(windowService, testProgram().services(), std::move(routes), [](Navigator*) { return new QWidget; });
        window.resize(shot.size);
        window.pushReplacementNamed(kRouteHomepage);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        testProgram().services().tour.dismiss(onboarding::SyncTour::navTourName);
        auto* page = testing::homeScopeOf(window);
        ASSERT_NE(page, nullptr);
        auto& opened = page->notifier();
        opened.setShowLivePlotSource([] { return false; });
        for (int i = 1; i <= 8; ++i)
            opened.addNewDataset(opened.makeOpenedDataset(
                dataset("k" + std::to_string(i), "Sample scan " + std::to_string(i) + " at 4 K")));
        auto* tabs = window.findChild<MultiTab*>();
        ASSERT_NE(tabs, nullptr);
        // Through the tabs by the keyboard: Ctrl+Tab round the end and back.
        for (int i = 0; i < 3; ++i) {
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : tabs;
            QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
        }
        EXPECT_EQ(opened.currentViewDataset(), opened.openedDatasets()[2]);
        for (int i = 0; i < 4; ++i) {
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : tabs;
            QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        }
        EXPECT_EQ(opened.currentViewDataset(), opened.openedDatasets()[6]);
        QTest::qWait(300);  // lets the screen paint before its picture
        const QString suffix = QStringLiteral("_%1x%2_%3.png")
                                   .arg(shot.size.width())
                                   .arg(shot.size.height())
                                   .arg(shot.dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
        ASSERT_TRUE(window.grab().save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/home_eight_tabs") + suffix));
        auto* edit = tabs->currentPage()->findChild<QToolButton*>("editButton");
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton);
        QWidget* editor = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            editor = window.findChild<QDialog*>("datasetEditorDialog");
            return editor && editor->isVisible();
        }, 10000));
        if (editor) {
            QTest::qWait(200);
            ASSERT_TRUE(editor->grab().save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/home_editor") + suffix));
            editor->close();
        }
        opened.removeAllDatasets();
    }
    QApplication::setPalette(savedPalette);
}

}  // namespace
}  // namespace vardelo
