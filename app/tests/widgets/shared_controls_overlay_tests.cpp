// The delayed view, the info button's help card and the thumbnail settings block, offscreen.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "settings/settings_manager.h"
#include "test_support.h"
#include "widgets/delayed_widget.h"
#include "widgets/info_button_with_overlay.h"
#include "widgets/thumbnail_tile_settings.h"
#include "widgets/toggle_switch.h"

namespace vardelo::testing {
namespace {

// Drives three groups of Qt widgets with simulated input and checks what they show and report: a
// box that reveals its child after a delay, a button that opens a help card over its window, and a
// settings block with a height slider and a crop switch. The class calls ensureApp before each of
// its tests, since Qt widgets can't be built without an application object. Small fixtures build a
// shown window and collect callback values, which the test bodies then compare. Timed outcomes are
// polled while the event loop runs, whereas outcomes that must be immediate are checked straight
// after the call.
class OverlayControls : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

// ---- DelayedWidget

TEST_F(OverlayControls, DelayedWidgetIsAnEmptyBoxUntilTheDelayThenShowsItsChild) {
    auto* child = new QLabel("Loading…");
    // Gives the child a width the box can't have by itself, so the size hint of at least 80 after
    // the reveal must come from the child.
    child->setMinimumSize(80, 20);
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* delayed = new DelayedWidget(child, 50);
    layout->addWidget(delayed);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_FALSE(delayed->isChildShown());
    EXPECT_FALSE(child->isVisible());
    // While the child is hidden the box must claim no space in the layout, so both hints are zero
    // although the child has a minimum of 80 by 20.
    EXPECT_EQ(delayed->sizeHint(), QSize(0, 0));
    EXPECT_EQ(delayed->minimumSizeHint(), QSize(0, 0));
    // The 30000 ms is only an upper bound for slow machines: qWaitFor runs the event loop and
    // returns as soon as the condition holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->isVisible(); }, 30000));
    EXPECT_TRUE(delayed->isChildShown());
    EXPECT_GE(delayed->sizeHint().width(), 80);
    // A rebuild hides the child again and counts from the start.
    delayed->rebuild();
    EXPECT_FALSE(child->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->isVisible(); }, 30000));
}

TEST_F(OverlayControls, DelayedWidgetRebuiltMoreOftenThanItsDelayNeverShowsItsChild) {
    DelayedWidget delayed(new QLabel("Waiting for the agent"), 500);
    delayed.show();
    int shown = 0;
    QObject::connect(&delayed, &DelayedWidget::childShown, [&] { ++shown; });
    QTimer rebuilds;
    int rebuilt = 0;
    QObject::connect(&rebuilds, &QTimer::timeout, [&] {
        delayed.rebuild();
        ++rebuilt;
    });
    // A rebuild every 200 ms against a delay of 500 ms: each one restarts the countdown with about
    // 300 ms still to go, so the reveal never comes due.
    rebuilds.start(200);
    // Seven rebuilds span the delay three times over; a due rebuild runs before the later-due
    // reveal however late the loop is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rebuilt >= 7; }, 30000));
    // Stopping the timer leaves the countdown of the last rebuild running. The event loop doesn't
    // turn before the next two checks, so that reveal can't slip in ahead of them.
    rebuilds.stop();
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(delayed.child()->isVisible());
    // Left alone it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 30000));
}

TEST_F(OverlayControls, DelayedWidgetRemovedBeforeItsDelayDoesNothing) {
    // The guarded pointer turns null when the label is destroyed, which lets the test see that the
    // box owns its child and takes it along.
    QPointer<QLabel> child = new QLabel("x");
    auto* delayed = new DelayedWidget(child, 30);
    int shown = 0;
    QObject::connect(delayed, &DelayedWidget::childShown, [&] { ++shown; });
    // Deleted before the event loop has run, so the delay is still pending at this point.
    delete delayed;
    // One with the same delay, begun after: once it shows, the removed one's time is past.
    DelayedWidget later(new QLabel("y"), 30);
    later.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.isChildShown(); }, 30000));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(child.isNull());
}

TEST_F(OverlayControls, DelayedWidgetRebuiltWithANewChildDropsTheOldOne) {
    QPointer<QLabel> first = new QLabel("first");
    DelayedWidget delayed(first, 10);
    delayed.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delayed.isChildShown(); }, 30000));
    auto* second = new QLabel("second");
    // Replaces child and delay in one call. The old label must be gone by the time the call
    // returns, and the new one stays hidden for its own 40 ms.
    delayed.rebuild(second, 40);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(delayed.child(), second);
    EXPECT_EQ(delayed.delayMs(), 40);
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->isVisible(); }, 30000));
}

// ---- InfoButtonWithOverlay

struct OverlayFixture {
    OverlayFixture() {
        window.resize(900, 700);
        auto* layout = new QVBoxLayout(&window);
        button = new InfoButtonWithOverlay("Line one\n<b>not bold</b>");
        // The alignment keeps the button small in the top left corner instead of filling the
        // window, so a card centred on the button would fail the centring check.
        layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
        window.show();
        // A non-fatal check, because the fatal ASSERT macros return from the function and can't be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    InfoButtonWithOverlay* button;
};

TEST_F(OverlayControls, InfoButtonPressedTwiceOpensOneCardCentredOverTheWindow) {
    OverlayFixture f;
    EXPECT_FALSE(f.button->isOverlayOpen());
    EXPECT_FALSE(f.button->icon().isNull());
    QTest::mouseClick(f.button, Qt::LeftButton);
    ASSERT_TRUE(f.button->isOverlayOpen());
    InfoOverlayLayer* layer = f.button->overlay();
    // mouseClick delivers to the widget it is given, so this press reaches the button even though
    // the layer now covers the window. Neither it nor the direct call after it may replace or
    // stack the layer.
    QTest::mouseClick(f.button, Qt::LeftButton);
    f.button->_showOverlay();
    EXPECT_EQ(f.button->overlay(), layer);
    EXPECT_EQ(f.window.findChildren<InfoOverlayLayer*>().size(), 1);

    EXPECT_EQ(layer->geometry(), f.window.rect());
    const QRect card = layer->card()->geometry();
    EXPECT_LE(card.width(), InfoOverlayLayer::kMaxCardWidth);
    EXPECT_LE(card.height(), InfoOverlayLayer::kMaxCardHeight);
    // One pixel of slack, since QRect::center() works in whole pixels and an even and an odd width
    // can't share an exact centre.
    EXPECT_LE(std::abs(card.center().x() - f.window.rect().center().x()), 1);
    EXPECT_LE(std::abs(card.center().y() - f.window.rect().center().y()), 1);
    QLabel* text = layer->textLabel();
    // The tags must appear as typed: help text is shown as plain text and never read as markup.
    EXPECT_EQ(text->text(), "Line one\n<b>not bold</b>");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->font().pixelSize(), 16);
    EXPECT_EQ(text->contentsMargins(), QMargins(16, 16, 16, 16));
}

TEST_F(OverlayControls, ClickOnTheCardKeepsItOpenClickBesideItClosesIt) {
    OverlayFixture f;
    f.button->_showOverlay();
    InfoOverlayLayer* layer = f.button->overlay();
    const QRect card = layer->card()->geometry();
    // Sent to the layer itself at a point inside the card, so the layer has to tell by position
    // that this click isn't beside the card.
    QTest::mouseClick(layer, Qt::LeftButton, {}, card.center());
    QTest::mouseClick(layer->textLabel(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(f.button->isOverlayOpen());
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(card.left() - 20, card.top() - 20));
    EXPECT_FALSE(f.button->isOverlayOpen());
    // The button must report closed at once, but the layer object may disappear later, so its
    // removal is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.window.findChildren<InfoOverlayLayer*>().isEmpty(); }, 30000));
    // Opens again afterwards.
    QTest::mouseClick(f.button, Qt::LeftButton);
    EXPECT_TRUE(f.button->isOverlayOpen());
}

TEST_F(OverlayControls, RemovingTheButtonClosesItsCard) {
    OverlayFixture f;
    f.button->_showOverlay();
    // The layer sits under the window, which outlives the button here, so the pointer turns null
    // only if removing the button takes the card down.
    QPointer<InfoOverlayLayer> layer = f.button->overlay();
    delete f.button;
    EXPECT_TRUE(QTest::qWaitFor([&] { return layer.isNull(); }, 30000));
}

TEST_F(OverlayControls, LongHelpTextScrollsInACardOfAtMostItsBounds) {
    QWidget window;
    window.resize(1200, 1000);
    // 400 repeats of 21 characters give 8400, enough to push the card to both of its limits. That
    // is why the next checks ask for equality, not just an upper bound.
    auto* button = new InfoButtonWithOverlay(QString("A long line of help. ").repeated(400), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->_showOverlay();
    const QRect card = button->overlay()->card()->geometry();
    EXPECT_EQ(card.width(), InfoOverlayLayer::kMaxCardWidth);
    EXPECT_EQ(card.height(), InfoOverlayLayer::kMaxCardHeight);
    // The card follows the window's size.
    window.resize(400, 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->overlay()->geometry() == window.rect(); }, 30000));
    EXPECT_LE(button->overlay()->card()->width(), 400);
    EXPECT_LE(button->overlay()->card()->height(), 300);
}

// ---- ThumbnailTileSettings

TEST(ThumbnailHeightScale, DivisionsAreStepsOfEightOverTheSettingsBounds) {
    EXPECT_EQ(ThumbnailHeightScale::minimum(), SettingsManager::kMinTileThumbnailHeight);
    EXPECT_EQ(ThumbnailHeightScale::maximum(), SettingsManager::kMaxTileThumbnailHeight);
    EXPECT_DOUBLE_EQ(ThumbnailHeightScale::stepSize(), 8.0);
    // The loop includes kDivisions because it counts steps, not positions: 18 steps of 8 lead from
    // 56 to 200, which makes 19 positions.
    for (int d = 0; d <= ThumbnailHeightScale::kDivisions; ++d) {
        EXPECT_DOUBLE_EQ(ThumbnailHeightScale::heightOf(d), 56.0 + 8 * d);
        EXPECT_EQ(ThumbnailHeightScale::divisionOf(56.0 + 8 * d), d);
    }
    // Heights go to the nearest step and are held within the ends: 59.9 is 3.9 above 56, under
    // half a step, so 0, while 60.1 is just over half, so 1. 250 stops at 18. NaN needs its own
    // answer, as it fails every ordered comparison and has no defined conversion to int.
    const std::vector<std::pair<double, int>> snapping = {
        {20, 0}, {59.9, 0}, {60.1, 1}, {96, 5}, {97, 5}, {250, 18}, {std::nan(""), 0}};
    for (const auto& [height, division] : snapping)
        EXPECT_EQ(ThumbnailHeightScale::divisionOf(height), division) << height;
    // Labels round to whole pixels, not to steps, with halves going up: 96.5 reads "97 px".
    const std::vector<std::pair<double, QString>> labels = {
        {96, "96 px"}, {56, "56 px"}, {96.4, "96 px"}, {96.5, "97 px"}, {200, "200 px"}};
    for (const auto& [height, text] : labels) EXPECT_EQ(ThumbnailHeightScale::label(height), text);
}

struct SettingsFixture {
    SettingsFixture(double height, bool crop)
        : block(height, crop, [this](double h) { heights.push_back(h); },
                [this](bool c) { crops.push_back(c); }) {
        block.resize(520, 120);
        block.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&block));
    }
    // Both vectors are declared before the block so that they exist before its callbacks can run
    // and are destroyed only after it.
    std::vector<double> heights;
    std::vector<bool> crops;
    ThumbnailTileSettings block;
};

TEST_F(OverlayControls, SliderTakesOnlyTheStepsAndReportsEveryChange) {
    SettingsFixture f(96, true);
    QSlider* slider = f.block.slider();
    EXPECT_EQ(f.block.valueLabel()->text(), "96 px");
    // Every value fits whole ("104 px" was cut at a fixed 45 px).
    for (int division = 0; division <= ThumbnailHeightScale::kDivisions; ++division) {
        const QString text = ThumbnailHeightScale::label(ThumbnailHeightScale::heightOf(division));
        EXPECT_GE(f.block.valueLabel()->width(), f.block.valueLabel()->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
    EXPECT_EQ(f.block.valueLabel()->font().pixelSize(), 14);
    EXPECT_EQ(slider->value(), 5);
    // Setting the initial height must not count as a change, or opening the settings would already
    // report one.
    EXPECT_TRUE(f.heights.empty());

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_Home);
    // From division 5 (96), two steps right give 104 and 112, End gives 200 and Home gives 56,
    // with one report for each key.
    EXPECT_EQ(f.heights, (std::vector<double>{104, 112, 200, 56}));
    EXPECT_EQ(f.block.valueLabel()->text(), "56 px");
    // A drag by the mouse lands on a step too.
    slider->setValue(11);
    // Division 11 is 56 + 8 * 11 = 144.
    EXPECT_EQ(f.heights.back(), 144);
    for (double h : f.heights) EXPECT_EQ(std::fmod(h - 56, 8), 0) << h;

    // The owner's stored value comes back without a report.
    const auto reports = f.heights.size();
    // 97 lies between steps: the handle rests at division 5, which stands for 96, while the label
    // keeps the exact value. Nothing is reported, so showing a stored height doesn't overwrite it
    // with the snapped one.
    f.block.setThumbnailHeight(97);
    EXPECT_EQ(f.heights.size(), reports);
    EXPECT_EQ(slider->value(), 5);
    EXPECT_EQ(f.block.valueLabel()->text(), "97 px");
}

TEST_F(OverlayControls, CropSwitchShowsTheFlagAndReportsToggles) {
    SettingsFixture f(96, true);
    ToggleSwitch* toggle = f.block.cropSwitch();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->sizeHint(), QSize(39, 24));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(f.crops, (std::vector<bool>{false, true}));
    // Setting the flag from code moves the switch silently, so the count stays at the two reports
    // from the clicks.
    f.block.setCrop(false);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(f.crops.size(), 2u);

    // The help card holds the crop explanation.
    ASSERT_NE(f.block.infoButton(), nullptr);
    EXPECT_EQ(f.block.infoButton()->helpText(), ThumbnailTileSettings::kHelpText);
    EXPECT_TRUE(f.block.infoButton()->helpText().startsWith(
        "Controls how a thumbnail fills its box in the dataset list.\n\nOn (default): "));
    QTest::mouseClick(f.block.infoButton(), Qt::LeftButton);
    EXPECT_TRUE(f.block.infoButton()->isOverlayOpen());
    EXPECT_EQ(f.block.infoButton()->overlay()->textLabel()->text(), ThumbnailTileSettings::kHelpText);
}

TEST_F(OverlayControls, SwitchPaintsDifferentlyOnAndOff) {
    ToggleSwitch toggle(0.75);
    auto paint = [&](bool on) {
        toggle.setChecked(on);
        QImage image(toggle.sizeHint(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so without this fill the comparison of the two states
        // and the alpha checks would mean nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        toggle.paintSwitch(painter);
        return image;
    };
    const QImage off = paint(false);
    const QImage on = paint(true);
    EXPECT_NE(off, on);
    // Something is drawn in both states.
    EXPECT_NE(off.pixelColor(off.width() / 2, off.height() / 2).alpha(), 0);
    // Samples half a height in from the right edge, at mid-height: in a 39 by 24 image that would
    // be x = 27, y = 12.
    EXPECT_NE(on.pixelColor(on.width() - on.height() / 2, on.height() / 2).alpha(), 0);
}

}  // namespace
}  // namespace vardelo::testing
