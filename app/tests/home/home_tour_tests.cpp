// The sync tours' versions, the tour overlay and its Escape handler, and the sync page's
// tour launcher.

#include <gtest/gtest.h>
#include <QShortcut>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

#include "services/app_key_filter.h"
#include "widgets/titled_dialog.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "active_dialog.h"
#include "test_support.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo::onboarding {
namespace {

using Opt = std::optional<QString>;

// Versions compare as three numbers from left to right, not as text: 2.0.0 is not newer than
// 10.0.0, though "2" sorts after "1" as a string. Equal numbers are not newer, and text with no
// usable version counts as 0.0.0, so a missing first argument can never win.
TEST(SyncTourVersions, IsNewerTable) {
    struct Case {
        Opt a, b;
        bool newer;
    };
    const Case cases[] = {
        {QStringLiteral("2.0.0"), std::nullopt, true},
        {QStringLiteral("2.0.0"), QStringLiteral("no version here"), true},
        {QStringLiteral("2.0.0"), QStringLiteral("2.0.0"), false},
        {QStringLiteral("2.0.0"), QStringLiteral("1.9.9"), true},
        {QStringLiteral("2.0.0"), QStringLiteral("10.0.0"), false},
        {QStringLiteral("2.0.1"), QStringLiteral("2.0.0"), true},
        {QStringLiteral("2.1.0"), QStringLiteral("2.0.9"), true},
        {QStringLiteral("v2.0.0-beta"), QStringLiteral("1.99.99"), true},
        {QStringLiteral("release 1.2.3 of x"), QStringLiteral("1.2.3"), false},
        {std::nullopt, std::nullopt, false},
        {std::nullopt, QStringLiteral("0.0.1"), false},
        {QStringLiteral("1.2"), std::nullopt, false},  // no group of three: 0.0.0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyncTour::_isNewer(c.a, c.b), c.newer)
            << c.a.value_or("<none>").toStdString() << " vs " << c.b.value_or("<none>").toStdString();
    }
}

// Parsing needs three digit groups joined by single dots, and later matches are ignored. In
// "1..2.3" the double dot breaks the group and only two numbers follow it, so it falls back to
// zeros just as nullopt does.
TEST(SyncTourVersions, ParseTakesFirstGroupAnywhere) {
    EXPECT_EQ(SyncTour::_parse(QStringLiteral("x 3.14.15 and 9.9.9")), (std::array<long long, 3>{3, 14, 15}));
    EXPECT_EQ(SyncTour::_parse(std::nullopt), (std::array<long long, 3>{0, 0, 0}));
    EXPECT_EQ(SyncTour::_parse(QStringLiteral("1..2.3")), (std::array<long long, 3>{0, 0, 0}));
}

// The result is the caller's own string, not a rebuilt version. "1.10.0" beats "1.3.5" because 10
// > 3 as numbers, and "garbage" can come back as the maximum because it ties with 0.0.0 and stands
// first.
TEST(SyncTourVersions, MaxVersionTable) {
    struct Case {
        QStringList versions;
        QString max;
    };
    const Case cases[] = {
        {{"1.2.0", "1.10.0", "1.3.5"}, "1.10.0"},
        {{"2.0.0"}, "2.0.0"},
        {{"0.0.1", "garbage"}, "0.0.1"},
        {{"garbage", "0.0.0"}, "garbage"},  // a tie keeps the first
        {{"1.0.0", "1.0.0-rc", "0.9.9"}, "1.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(SyncTour::maxVersion(c.versions), c.max) << c.versions.join(',').toStdString();
    // An empty list has no element to hand back, so it throws instead of inventing a default.
    EXPECT_THROW(SyncTour::maxVersion({}), std::invalid_argument);
}

// The three content versions are pinned separately; raising one means changing its line here as
// well.
TEST(SyncTourVersions, ContentVersionsAreTwo) {
    EXPECT_EQ(SyncTour::navContentVersion(), "2.0.0");
    EXPECT_EQ(SyncTour::pageContentVersion(), "2.0.0");
    EXPECT_EQ(SyncTour::settingsContentVersion(), "2.0.0");
}

// The launcher holds one starter together with the address of its publisher. The two ints serve
// only as distinct addresses, so their values don't matter.
TEST(SyncPageTourLauncherTest, RunsOnlyThePublishedStarter) {
    int runs = 0;
    int owner = 0;
    int other = 0;
    SyncPageTourLauncher::notifyOpened(testProgram().services().tour);  // nothing held: nothing happens
    SyncPageTourLauncher::publish(testProgram().services().tour, &owner, [&] { ++runs; });
    SyncPageTourLauncher::notifyOpened(testProgram().services().tour);
    EXPECT_EQ(runs, 1);
    // A clear with a foreign owner pointer leaves the starter in place, so one page going away
    // cannot remove what another has published.
    SyncPageTourLauncher::clear(testProgram().services().tour, &other);  // not the publisher
    EXPECT_TRUE(SyncPageTourLauncher::hasStarter(testProgram().services().tour));
    // The starter captures a local by reference while the tour service outlives this test, so it
    // has to be cleared before the test returns.
    SyncPageTourLauncher::clear(testProgram().services().tour, &owner);
    SyncPageTourLauncher::notifyOpened(testProgram().services().tour);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(SyncPageTourLauncher::hasStarter(testProgram().services().tour));
}

// Builds a shown window with two buttons and registers a two-step tour over them on the program's
// shared tour service. Each test then starts the tour and reads the outcome from three counters:
// finished, dismissed and clicks passed to the first target.
class TourOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed.
        testing::ensureApp();
        window_ = std::make_unique<QWidget>();
        window_->resize(1600, 900);
        auto* layout = new QVBoxLayout(window_.get());
        first_ = new QPushButton(QStringLiteral("first"), window_.get());
        second_ = new QPushButton(QStringLiteral("second"), window_.get());
        layout->addWidget(first_);
        layout->addWidget(second_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Only the first step gets a target action; the second is built without one.
        buildTourShowcase(testProgram().services().tour, first_, window_.get(), QStringLiteral("First step."), "t-first", kTour,
                          QStringLiteral("One"), [this] { ++targetClicks_; });
        buildTourShowcase(testProgram().services().tour, second_, window_.get(), QStringLiteral("Second step."), "t-second", kTour,
                          QStringLiteral("Two"));
        // Finishing and dismissing report through separate callbacks, so a test can tell which way
        // a tour ended. Both capture the fixture, which is why TearDown has to unregister the
        // tour.
        testProgram().services().tour.registerTour(kTour, [this] { ++finished_; }, [this] { ++dismissed_; });
    }
    void TearDown() override {
        // Goes before the window is destroyed, so the tour ends while its widgets still exist. It
        // also runs after a test that has already unregistered the tour, so a repeated call has to
        // be harmless.
        testProgram().services().tour.unregisterTour(kTour);
        window_.reset();
    }
    // Starts without an explicit delay but still waits for the step, because it is not taken to be
    // on screen when start returns.
    void startNow() {
        testProgram().services().tour.start(kTour, {"t-first", "t-second"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return testProgram().services().tour.isStepShown(kTour); }, 30000));
    }

    const QString kTour = QStringLiteral("sync_page_tour");
    std::unique_ptr<QWidget> window_;
    // Both buttons are owned by the window through Qt's parent link; these pointers must not be
    // used after it is reset.
    QPushButton* first_ = nullptr;
    QPushButton* second_ = nullptr;
    int finished_ = 0;
    int dismissed_ = 0;
    int targetClicks_ = 0;
};

TEST_F(TourOverlayTest, StartsAfterItsDelayAndWalksTheSteps) {
    auto& overlay = testProgram().services().tour;
    overlay.start(kTour, {"t-first", "t-second"}, std::chrono::milliseconds(300));
    // Checked before the event loop runs again, so the 300 ms delay cannot have fired yet.
    EXPECT_TRUE(overlay.isPending(kTour));
    EXPECT_FALSE(overlay.isStepShown(kTour));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isStepShown(kTour); }, 30000));
    EXPECT_EQ(overlay.currentStepKey(kTour), "t-first");
    ASSERT_NE(overlay.card(kTour), nullptr);
    EXPECT_EQ(overlay.card(kTour)->titleLabel()->text(), "One");
    // Plain text keeps any markup in a title from being rendered.
    EXPECT_EQ(overlay.card(kTour)->titleLabel()->textFormat(), Qt::PlainText);
    // The cut-out is the target grown by 8 on every side.
    QRect target(first_->mapTo(window_.get(), QPoint(0, 0)), first_->size());
    // The target is mapped to window coordinates first. A button at (10, 10) sized 100 by 30 would
    // give a cut-out at (2, 2) sized 116 by 46.
    EXPECT_EQ(overlay.dimmer(kTour)->cutout(), target.adjusted(-8, -8, 8, 8));
    QTest::mouseClick(overlay.card(kTour), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(overlay.currentStepKey(kTour), "t-second");
    // Going on from the last step counts as finishing, not as dismissing.
    overlay.next(kTour);
    EXPECT_FALSE(overlay.isStepShown(kTour));
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(dismissed_, 0);
}

// The 1600 wide window would give 800, so the cap applies; 700 gives 350, and 5000 gives 2500
// before the cap. The cap takes over from a width of 1040.
TEST_F(TourOverlayTest, CardIsHalfTheWindowAtMost520) {
    startNow();
    EXPECT_EQ(testProgram().services().tour.card(kTour)->width(), 520);
    EXPECT_EQ(TourOverlay::cardWidthFor(700), 350);
    EXPECT_EQ(TourOverlay::cardWidthFor(5000), 520);
}

TEST_F(TourOverlayTest, SkipDismissesAndUnregisterEndsQuietly) {
    startNow();
    testProgram().services().tour.card(kTour)->skipButton()->click();
    EXPECT_FALSE(testProgram().services().tour.isStepShown(kTour));
    EXPECT_EQ(dismissed_, 1);
    EXPECT_EQ(finished_, 0);
    // A skipped tour stays registered, so it can be started again without building its steps anew.
    startNow();
    testProgram().services().tour.unregisterTour(kTour);
    EXPECT_FALSE(testProgram().services().tour.isStepShown(kTour));
    // Still 1 from the earlier skip: unregistering closes the step without calling the dismiss
    // callback.
    EXPECT_EQ(dismissed_, 1);
}

TEST_F(TourOverlayTest, ClickOnTargetEndsTourAndRunsItsAction) {
    startNow();
    auto* dimmer = testProgram().services().tour.dimmer(kTour);
    // The click goes to the dimmer, not the button. The dimmer sees that the point lies in the
    // cut-out, runs the step's action and ends the tour as finished, although the second step was
    // never shown.
    QTest::mouseClick(dimmer, Qt::LeftButton, {}, dimmer->cutout().center());
    EXPECT_EQ(targetClicks_, 1);
    EXPECT_EQ(finished_, 1);
    EXPECT_FALSE(testProgram().services().tour.isStepShown(kTour));
}

TEST_F(TourOverlayTest, ClickOutsideTheTargetDoesNothing) {
    startNow();
    auto* dimmer = testProgram().services().tour.dimmer(kTour);
    // The bottom right corner is clear of the cut-out, since the first button is laid out above
    // the second.
    QTest::mouseClick(dimmer, Qt::LeftButton, {}, QPoint(dimmer->width() - 3, dimmer->height() - 3));
    EXPECT_EQ(targetClicks_, 0);
    EXPECT_TRUE(testProgram().services().tour.isStepShown(kTour));
}

// Calls the key filter directly, where the return value tells whether the key was consumed. False
// lets the key travel on to the page.
TEST_F(TourOverlayTest, EscapeDismissesAShownTourOnly) {
    SyncTourKeyboard::ensureInstalled(testProgram().services().tour, testProgram().services().keys);
    SyncTourKeyboard::ensureInstalled(testProgram().services().tour, testProgram().services().keys);  // a second call adds no second handler
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Nothing shown: the key passes on.
    EXPECT_FALSE(testProgram().services().keys.dispatch(escape));
    startNow();
    // The last argument marks an auto-repeat, so holding Escape down does not dismiss a tour.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    EXPECT_FALSE(testProgram().services().keys.dispatch(repeat));
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(testProgram().services().keys.dispatch(other));
    EXPECT_TRUE(testProgram().services().tour.isStepShown(kTour));
    EXPECT_TRUE(testProgram().services().keys.dispatch(escape));
    EXPECT_FALSE(testProgram().services().tour.isStepShown(kTour));
    EXPECT_EQ(dismissed_, 1);
}

// Sends the key through Qt's normal event delivery instead of calling dispatch, which checks that
// the filter is really hooked into the application.
TEST_F(TourOverlayTest, RealEscapePressReachesTheHandlerOnce) {
    SyncTourKeyboard::ensureInstalled(testProgram().services().tour, testProgram().services().keys);
    startNow();
    first_->setFocus();
    QTest::keyClick(first_, Qt::Key_Escape);
    EXPECT_FALSE(testProgram().services().tour.isStepShown(kTour));
    EXPECT_EQ(dismissed_, 1);
}

// A dialog opened over the page while a tour step shows (a link that cannot be read, say)
// takes its own Escape; the tour below keeps its step until the next Escape on the page.
TEST_F(TourOverlayTest, EscapeOnADialogOverTheTourClosesTheDialogOnly) {
    SyncTourKeyboard::ensureInstalled(testProgram().services().tour, testProgram().services().keys);
    startNow();
    vardelo::testing::ActiveDialog opened;
    // A fatal check inside the helper would only return from the helper; this wrapper stops the
    // test before the dialog pointers are used.
    ASSERT_NO_FATAL_FAILURE(vardelo::testing::openActiveDialog(window_.get(), QStringLiteral("No dataset Found"), opened));
    QPointer<TitledDialog>& dialog = opened.dialog;
    QPushButton* close = opened.button;
    QTest::keyClick(close, Qt::Key_Escape);
    // The dialog may be hidden or deleted on closing. The QPointer turns null on deletion, so it
    // is tested before isVisible is called.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
    EXPECT_TRUE(testProgram().services().tour.isStepShown(kTour));
    EXPECT_EQ(dismissed_, 0);
    // With the dialog gone, Escape is the tour's again.
    first_->setFocus();
    QTest::keyClick(first_, Qt::Key_Escape);
    EXPECT_FALSE(testProgram().services().tour.isStepShown(kTour));
    EXPECT_EQ(dismissed_, 1);
}

TEST_F(TourOverlayTest, EnterGoesOnAndThePageBehindGetsNoKeys) {
    int firstClicks = 0;
    QObject::connect(first_, &QPushButton::clicked, [&] { ++firstClicks; });
    int shortcutHits = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), window_.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutHits; });
    window_->activateWindow();
    // A window shortcut fires only in the active window, so without this the shortcut counts below
    // would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Focus is set before the tour starts because the end of the test expects it to return to this
    // button.
    first_->setFocus();
    startNow();
    auto* dimmer = testProgram().services().tour.dimmer(kTour);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == dimmer; }, 30000));
    // The hint is found as the card's last label, so a label added after it would break this
    // lookup.
    EXPECT_EQ(testProgram().services().tour.card(kTour)->findChildren<QLabel*>().last()->text(), "Click to continue");

    // Typed keys, Tab and the window's shortcuts stay with the tour.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    // Each key above went to whichever widget had the focus at that moment, so a Tab that moved it
    // would show up here.
    EXPECT_EQ(QApplication::focusWidget(), dimmer);
    EXPECT_EQ(shortcutHits, 0);
    EXPECT_EQ(testProgram().services().tour.currentStepKey(kTour), "t-first");

    // Enter goes on, Space too; neither reaches the button that had the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(testProgram().services().tour.currentStepKey(kTour), "t-second");
    // The dimmer is asked for again rather than reusing the pointer taken during the first step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == testProgram().services().tour.dimmer(kTour); },
                                30000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(testProgram().services().tour.isStepShown(kTour));
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(firstClicks, 0);
    // The keys are the page's again.
    EXPECT_EQ(QApplication::focusWidget(), first_);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    // The same shortcut now fires, which shows that the earlier zero came from the tour holding
    // the keys.
    EXPECT_EQ(shortcutHits, 1);
}

// Deleting a target drops its step from the service. The tour is still started with both keys and
// opens on the first one that has a live target.
TEST_F(TourOverlayTest, StepsWhoseTargetIsGoneArePassedOver) {
    delete first_;
    first_ = nullptr;
    EXPECT_FALSE(testProgram().services().tour.hasStep("t-first"));
    startNow();
    EXPECT_EQ(testProgram().services().tour.currentStepKey(kTour), "t-second");
}

}  // namespace
}  // namespace vardelo::onboarding
