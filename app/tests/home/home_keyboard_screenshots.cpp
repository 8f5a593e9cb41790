// The home page in a real window under a virtual X server without a window manager, driven
// by keys and clicks the X server itself delivers (xdotool): the keyboard after the tour,
// after a dialog and at a start without the tour; the tab strip's arrows after one resize.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "models/opened_datasets.h"
#include "platform/window_service.h"
#include "screens/browser/search/search_bar.h"
#include "screens/home/home_page.h"
#include "screens/main_window.h"
#include "screens/tabs/multi_tab.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "prefs_store/storage_service.h"
#include "settings/settings_manager.h"
#include "ui_common/keyboard_focus.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/titled_dialog.h"
#include "widgets/keyboard_return.h"
#include "home_window_support.h"
#include "screenshot_support.h"
#include "timer_waits.h"
#include "test_support.h"
#include "x_keyboard_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

using testing::xdotool;

QString shotPath(const QString& name) { return testing::screenshotPath(name); }

class HomeKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::readyForXKeys()) << "xdotool is missing";
        // The tour's seen version is a signed-in user's setting, kept in the test's own store.
        static QTemporaryDir store;
        testProgram().services().storage.initialize(store.path());
        testProgram().services().storage.loadUserPrefs(QStringLiteral("srv::keyboard"));
    }
    bool hasKeyboard(QWidget* window) { return testing::windowHasKeyboard(window); }
    // The home page in a 1600 x 1000 window, shown; none when it never shows.
    std::unique_ptr<MainWindow> showHome(platform::WindowService& windowService) {
        auto window = std::make_unique<MainWindow>(windowService, testProgram().services(), testing::homePageRoutes(false),
                                                   [](Navigator*) { return new QWidget; });
        window->resize(1600, 1000);
        window->pushReplacementNamed(kRouteHomepage);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        return window;
    }
    QLineEdit* searchOf(QWidget& window) {
        auto* bar = window.findChild<SearchBarApp*>();
        return bar ? bar->searchField() : nullptr;
    }
};

TEST_F(HomeKeyboard, AfterTheTourAndADialogTheKeysReachTheSearch) {
    SettingsManager::setSyncPageDiscoverySeenVersion(std::nullopt);
    platform::WindowService windowService;
    std::unique_ptr<MainWindow> shown = showHome(windowService);
    ASSERT_TRUE(shown);
    MainWindow& window = *shown;
    QLineEdit* search = searchOf(window);
    ASSERT_NE(search, nullptr);
    auto& tour = testProgram().services().tour;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour.isStepShown(onboarding::SyncTour::navTourName); }, 30000));
    // Without a window manager nobody but the program gives its window the keyboard.
    ASSERT_TRUE(hasKeyboard(&window));
    QTest::qWait(200);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_keyboard_tour.png"))));

    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tour.isStepShown(onboarding::SyncTour::navTourName); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, 30000));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "abc"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->text() == "abc"; }, 30000)) << search->text().toStdString();
    // Tab moves on with the ring; Shift+Tab comes back.
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QWidget* f = QApplication::focusWidget();
        return f && f != search && ui::keyboardFocusRingOf(f) != nullptr;
    }, 30000));
    QTest::qWait(200);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_keyboard_after_tour_tab.png"))));
    ASSERT_TRUE(xdotool({"key", "shift+Tab"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, 30000));
    // Reached by Tab, the field selects its text: End keeps it from being typed over.
    ASSERT_TRUE(xdotool({"key", "End"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search->hasSelectedText(); }, 30000));

    // A dialog takes the keyboard; once Escape closed it, the window has it again.
    QPointer<TitledDialog> dialog = showConfirmationDialog(&window, "Remove", "Sure?", [](QDialog* d) { d->accept(); });
    ASSERT_TRUE(hasKeyboard(dialog.data()));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
    ASSERT_TRUE(hasKeyboard(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, 30000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "d"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->text() == "abcd"; }, 30000)) << search->text().toStdString();
    search->clear();
}

// "Discard" in the question over a form with typed work closes both in one go: the window under
// them gets the keyboard back (before, it stayed on the root window and no key was heard).
TEST_F(HomeKeyboard, DiscardingAFormByItsQuestionGivesTheKeyboardBackToTheWindow) {
    SettingsManager::setSyncPageDiscoverySeenVersion(QStringLiteral("999.0.0"));
    platform::WindowService windowService;
    std::unique_ptr<MainWindow> shown = showHome(windowService);
    ASSERT_TRUE(shown);
    MainWindow& window = *shown;
    QLineEdit* search = searchOf(window);
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(hasKeyboard(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, 30000));
    search->clear();

    QPointer<TitledDialog> form = new TitledDialog(QStringLiteral("Change Password"), &window);
    auto* field = new QLineEdit;
    form->setBody(field);
    form->setHasChanges([field] { return !field->text().isEmpty(); });
    form->open();
    ASSERT_TRUE(hasKeyboard(form.data()));
    field->setFocus();
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "secret"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "secret"; }, 30000));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    QWidget* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        question = QApplication::activeModalWidget();
        return question && question != form && question->isVisible();
    }, 30000));
    ASSERT_TRUE(hasKeyboard(question));
    auto* discard = question->findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_NE(discard, nullptr);
    discard->setFocus();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isNull() || !form->isVisible(); }, 30000));
    ASSERT_TRUE(hasKeyboard(&window));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "z"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->text() == "z"; }, 30000)) << search->text().toStdString();
    search->clear();
}

TEST_F(HomeKeyboard, AStartStraightToTheHomePageHasTheKeyboardAtTheSearch) {
    SettingsManager::setSyncPageDiscoverySeenVersion(onboarding::SyncTour::navContentVersion());
    platform::WindowService windowService;
    std::unique_ptr<MainWindow> shown = showHome(windowService);
    ASSERT_TRUE(shown);
    MainWindow& window = *shown;
    QLineEdit* search = searchOf(window);
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(hasKeyboard(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, 30000));
    // Past the tour's own delay: no tour comes up to take the keys.
    ASSERT_TRUE(testing::waitPastTimerOf(int(PageSelectorWidget::kTourDelay.count())));
    EXPECT_FALSE(testProgram().services().tour.isStepShown(onboarding::SyncTour::navTourName));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "xyz"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->text() == "xyz"; }, 30000)) << search->text().toStdString();
}

// Five tabs fit at 1600; one resize to 1024 cuts them: the arrows show at once and the left
// one, clicked, brings the first tab into view.
TEST_F(HomeKeyboard, OneResizeFrom1600To1024ShowsTheTabArrows) {
    SettingsManager::setSyncPageDiscoverySeenVersion(onboarding::SyncTour::navContentVersion());
    platform::WindowService windowService;
    std::unique_ptr<MainWindow> shown = showHome(windowService);
    ASSERT_TRUE(shown);
    MainWindow& window = *shown;
    auto* page = testing::homeScopeOf(window);
    ASSERT_NE(page, nullptr);
    auto& opened = page->notifier();
    opened.setShowLivePlotSource([] { return false; });
    for (int i = 1; i <= 5; ++i) {
        const std::string uuid = "resize-" + std::to_string(i);
        const std::string name = "Measurement series " + std::to_string(i);
        opened.addNewDataset(opened.makeOpenedDataset(testing::datasetWithTextFile(
            uuid, name, QStringLiteral("resize"), "m.txt", QByteArray("# ") + QByteArray::fromStdString(name) + "\n0\t1\n")));
    }
    auto* tabs = window.findChild<MultiTab*>();
    ASSERT_NE(tabs, nullptr);
    auto* area = tabs->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    auto fullyShown = [&](int k) { return testing::tabFullyShown(*tabs, k); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->tabWidgets().size() == 5 && fullyShown(0) && fullyShown(4); }, 30000))
        << "five tabs do not fit at 1600";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tabs->scrollLeftButton()->isVisible());

    // Resized by the X server, as a user's drag of the border or a screen change does it.
    ASSERT_TRUE(xdotool({"windowsize", QString::number(window.winId()), "1024", "700"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == 1024; }, 30000)) << window.width();
    ASSERT_FALSE(fullyShown(0) && fullyShown(4)) << "the five tabs still fit: nothing to test";
    // Shown means inside the window, where a click reaches them.
    const auto arrowsReachable = [&] {
        for (QToolButton* arrow : {tabs->scrollLeftButton(), tabs->scrollRightButton()}) {
            if (!arrow->isVisible()) return false;
            const QRect at(arrow->mapTo(&window, QPoint(0, 0)), arrow->size());
            if (!window.rect().contains(at)) return false;
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(arrowsReachable, 30000))
        << "strip " << tabs->mapTo(&window, QPoint(0, 0)).x() << "+" << tabs->width() << " in a window of "
        << window.width() << ", left arrow at " << tabs->scrollLeftButton()->mapTo(&window, QPoint(0, 0)).x()
        << ", shown " << tabs->scrollLeftButton()->isVisible();
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_tabs_after_resize_1024.png"))));
    QToolButton* left = tabs->scrollLeftButton();
    for (int clicks = 0; clicks < 12 && !fullyShown(0); ++clicks) {
        QTest::mouseClick(left, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return fullyShown(0); }, 30000));
    opened.removeAllDatasets();
}

}  // namespace
}  // namespace vardelo
