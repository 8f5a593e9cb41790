/*
 * Drives the zoom and pan areas with synthetic wheel, mouse, trackpad and touch events and checks
 * the view transform, axis limits, cursor value and context menu that result. Each test builds a
 * Plot, whose transform and limits are shared by the areas made for it, so a gesture over one axis
 * can be checked against the other. Events are sent synchronously, so results can be read right
 * after each send. Transform entries 0 and 5 are the x and y window sizes relative to the data
 * range, and 12 and 13 are the shifts: a larger scale shows more data. The fixture supplies the
 * window and resets the shared menu, messages and clipboard.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include "plot_lib/gestures/context_menu.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_test_support.h"
#include "ui_common/clipboard.h"
#include "ui_common/snack_bar.h"

using namespace vardelo::plot;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One plot: x data 0..100, y data 0..10, automatic limits with padding, an area 400 x 200.
struct Plot {
    // The limits are declared before the axes because members are initialised in this order and
    // the axes are built from them. NaN limits mean an automatic range.
    LimitSelection xLimits, yLimits;
    AxisData x{xLimits, AxisInfo(0, 100, 0, "x", "s"), true, 0.015};
    AxisData y{yLimits, AxisInfo(0, 10, 0, "y", "V"), false, 0.015};
    ViewTransform transform;
    CursorValue cursor;
    int changes = 0;
    // Gives the starting transform: the padding of 0.015 on both sides makes the scale 1 + 2 *
    // 0.015 = 1.03 and the shift -0.015.
    Plot() {
        x.updateImageTransform(transform);
        y.updateImageTransform(transform);
    }
    // The callback keeps a pointer to this Plot, so it must not be called after the Plot is gone,
    // and the Plot must stay where it is.
    std::function<void()> onChanged() {
        return [this] { ++changes; };
    }
    // The data value under a local position of the 400 x 200 area.
    std::pair<double, double> valueAt(QPointF p) const {
        // Positions become fractions of the fixed size, so this holds only for an area of 400 x
        // 200. For example, x = 200 gives 0.5 * 1.03 - 0.015 = 0.5 of the range, the value 50.
        return {x.getCurrentVal(transform, p.x() / 400), y.getCurrentVal(transform, p.y() / 200)};
    }
};

// An angle of 120 is one notch of a common wheel. The empty pixel delta and the missing scroll
// phase set this apart from the trackpad scrolling tested further down.
void sendWheel(QWidget* w, QPointF pos, int angleY, int angleX = 0) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(angleX, angleY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// button is the one that caused the event and buttons are those held afterwards. A move therefore
// passes NoButton with the held button, and a release passes the button with nothing held.
void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void sendNative(QWidget* w, Qt::NativeGestureType type, QPointF pos, double value, QPointF delta = {}) {
    static const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    // The local position also serves as the scene position, which is right because the areas sit
    // at the window's origin.
    QNativeGestureEvent event(type, device, 2, pos, pos, w->mapToGlobal(pos), value, delta);
    QApplication::sendEvent(w, &event);
}

class ZoomPanTest : public ::testing::Test {
  protected:
    // The menu host and the message manager are singletons, so whatever an earlier test left open
    // has to be closed here.
    void SetUp() override {
        plot_test::app();
        vardelo::ui::setClipboard(&clipboard);
        ContextMenuHost::instance().closeAll();
        vardelo::ui::SnackBarManager::instance().dismissAll();
    }
    void TearDown() override {
        ContextMenuHost::instance().closeAll();
        // The recording clipboard is a member and dies with the fixture, so the global pointer to
        // it must be cleared.
        vardelo::ui::setClipboard(nullptr);
    }
    ZoomPanArea* plotArea(Plot& plot) {
        auto* area = ZoomPanArea::PlotZoomPanArea(plot.transform, nullptr, &plot.x, &plot.y, plot.cursor,
                                                  plot.onChanged(), window.get());
        area->setGeometry(0, 0, 400, 200);
        area->show();
        return area;
    }
    ZoomPanArea* axisArea(Plot& plot, bool x) {
        auto* area = ZoomPanArea::AxisZoomPanArea(plot.transform, x ? &plot.x : &plot.y, plot.cursor,
                                                  plot.onChanged(), window.get());
        // An axis area gets the full 400 x 200 as well, so the same pixel distances give the same
        // factors as over the plot.
        area->setGeometry(0, 0, 400, 200);
        area->show();
        return area;
    }
    std::unique_ptr<QWidget> window = [] {
        // Member initialisers run before SetUp, and a QWidget needs an existing QApplication, so
        // the application is requested here too.
        plot_test::app();
        auto w = std::make_unique<QWidget>();
        w->resize(400, 200);
        w->show();
        return w;
    }();
    vardelo::ui::RecordingClipboard clipboard;
};

}  // namespace

TEST_F(ZoomPanTest, WheelStepsRestoreTheWindowAndKeepThePointFixed) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    const QPointF p(100, 50);
    const auto before = plot.valueAt(p);
    const ViewTransform start = plot.transform;
    for (int i = 0; i < 3; ++i) {
        sendWheel(area, p, -120);  // scrolling down
        const auto now = plot.valueAt(p);
        EXPECT_NEAR(now.first, before.first, 1e-9);
        EXPECT_NEAR(now.second, before.second, 1e-9);
    }
    // Each notch down enlarges the window by 1.25, so three give a factor of about 1.953.
    EXPECT_NEAR(plot.transform[0], start[0] * std::pow(1.25, 3), 1e-12);
    // The padded window starts at 100 * 1.03 = 103 data units wide, and the limits must grow with
    // the transform.
    EXPECT_NEAR(plot.xLimits.max - plot.xLimits.min, 103 * std::pow(1.25, 3), 1e-9);
    // A notch up multiplies by 0.8, the exact inverse of 1.25, so equal numbers of steps in both
    // directions cancel out.
    for (int i = 0; i < 3; ++i) sendWheel(area, p, 120);
    for (int i : {0, 5, 12, 13}) EXPECT_NEAR(plot.transform[i], start[i], 1e-12) << i;
    EXPECT_EQ(plot.transform[10], 0);
    EXPECT_EQ(plot.transform[15], 1);
    // One notification for each of the six wheel events.
    EXPECT_EQ(plot.changes, 6);
}

TEST_F(ZoomPanTest, WheelWithoutVerticalPartZoomsInOverThePlotAndOutOverAnAxis) {
    Plot plot;
    sendWheel(plotArea(plot), QPointF(200, 100), 0, 120);
    // With a vertical angle of 0 the direction falls to the kind of area: the plot zooms in by
    // 0.8, while the axis below zooms out by 1 / 0.8.
    EXPECT_NEAR(plot.transform[0], 1.03 * 0.8, 1e-12);
    EXPECT_NEAR(plot.transform[5], 1.03 * 0.8, 1e-12);

    Plot other;
    sendWheel(axisArea(other, true), QPointF(200, 10), 0, 120);
    EXPECT_NEAR(other.transform[0], 1.03 / 0.8, 1e-12);
    EXPECT_DOUBLE_EQ(other.transform[5], 1.03);  // only the axis' own scale
    // The y limits are still NaN, so zooming x has not turned the automatic y range into a fixed
    // one.
    EXPECT_TRUE(std::isnan(other.yLimits.min));
}

TEST_F(ZoomPanTest, RightButtonDragZoomsAroundThePressPoint) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    const ViewTransform start = plot.transform;
    // Press and release without movement: the window stays and the menu opens.
    sendMouse(area, QEvent::MouseButtonPress, QPointF(200, 100), Qt::RightButton, Qt::RightButton);
    sendMouse(area, QEvent::MouseButtonRelease, QPointF(200, 100), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(plot.transform, start);
    EXPECT_TRUE(ContextMenuHost::instance().isShownFor(area));
    EXPECT_EQ(ContextMenuHost::instance().shownItems(),
              (QStringList{"Reset View", "Copy x-Coordinate", "Copy y-Coordinate"}));
    ContextMenuHost::instance().closeAll();

    const auto pressValue = plot.valueAt(QPointF(200, 100));
    sendMouse(area, QEvent::MouseButtonPress, QPointF(200, 100), Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(area->controller().rightDragActive);
    sendMouse(area, QEvent::MouseMove, QPointF(600, 100), Qt::NoButton, Qt::RightButton);
    // Dragging right by 400 px over a 400 px width gives 1 + 4 * 400 / 400 = 5, and the window is
    // divided by it. The vertical position did not change, so y keeps its scale.
    EXPECT_NEAR(plot.transform[0], start[0] / 5, 1e-12);  // a fifth of the x window
    EXPECT_DOUBLE_EQ(plot.transform[5], start[5]);
    EXPECT_NEAR(plot.valueAt(QPointF(200, 100)).first, pressValue.first, 1e-9);
    // A primary-button drag during the right-button drag does not pan.
    const ViewTransform during = plot.transform;
    // The controller is called directly, as a primary drag would do, to show that it ignores
    // panning while the right-button drag is active.
    area->controller().scaleUpdate(QPointF(300, 150), 1, 1, 1, 1);
    EXPECT_EQ(plot.transform, during);
    sendMouse(area, QEvent::MouseButtonRelease, QPointF(600, 100), Qt::RightButton, Qt::NoButton);
    EXPECT_FALSE(area->controller().rightDragActive);
    EXPECT_FALSE(ContextMenuHost::instance().isShown());  // a drag is no tap

    // Dragging left by the full width shows five times as much.
    Plot wide;
    ZoomPanArea* wideArea = plotArea(wide);
    sendMouse(wideArea, QEvent::MouseButtonPress, QPointF(400, 100), Qt::RightButton, Qt::RightButton);
    sendMouse(wideArea, QEvent::MouseMove, QPointF(0, 100), Qt::NoButton, Qt::RightButton);
    // The same distance to the left multiplies by 5 instead, giving 5.15.
    EXPECT_NEAR(wide.transform[0], 1.03 * 5, 1e-12);
}

TEST_F(ZoomPanTest, PrimaryDragPansAndFollowsThePointer) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    // The value under the pointer at the press, 24.25 on x, must be the one under it after the
    // drag. Moving 50 px right shifts the x window by 50 / 400 * 103 = 12.875 units.
    const auto grabbed = plot.valueAt(QPointF(100, 100));
    sendMouse(area, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
    sendMouse(area, QEvent::MouseMove, QPointF(150, 80), Qt::NoButton, Qt::LeftButton);
    sendMouse(area, QEvent::MouseButtonRelease, QPointF(150, 80), Qt::LeftButton, Qt::NoButton);
    const auto now = plot.valueAt(QPointF(150, 80));
    EXPECT_NEAR(now.first, grabbed.first, 1e-9);
    EXPECT_NEAR(now.second, grabbed.second, 1e-9);
    // Panning moves the window but must not change its size.
    EXPECT_DOUBLE_EQ(plot.transform[0], 1.03);
}

TEST_F(ZoomPanTest, PinchWithSeparateFactorsAndOverAnAxisOnlyThatAxis) {
    Plot plot;
    ZoomPanController& c = plotArea(plot)->controller();
    c.scaleStart(QPointF(200, 100));
    // The last two arguments are the separate x and y factors. The overall factor of 1.5 has no
    // effect here: x follows its own 2 and y its own 1.
    c.scaleUpdate(QPointF(200, 100), 2, 1.5, 2, 1);
    // The factor enters squared: a spread of 2 leaves 1 / (2 * 2) of the window.
    EXPECT_NEAR(plot.transform[0], 1.03 / 4, 1e-12);  // spread by 2: a quarter
    EXPECT_NEAR(plot.transform[5], 1.03, 1e-12);

    Plot axis;
    ZoomPanArea* xArea = axisArea(axis, true);
    const LimitSelection yBefore = axis.yLimits;
    xArea->controller().scaleStart(QPointF(200, 10));
    xArea->controller().scaleUpdate(QPointF(200, 10), 2, 2, 2, 2);
    EXPECT_NEAR(axis.transform[0], 1.03 / 4, 1e-12);
    EXPECT_DOUBLE_EQ(axis.transform[5], 1.03);
    EXPECT_TRUE(std::isnan(yBefore.min) && std::isnan(axis.yLimits.min));
    // Zooming has replaced the automatic x limits with fixed ones, while y stays automatic.
    EXPECT_FALSE(std::isnan(axis.xLimits.min));

    // The platform's trackpad pinch arrives as native zoom steps that multiply.
    Plot native;
    ZoomPanArea* nativeArea = plotArea(native);
    sendNative(nativeArea, Qt::BeginNativeGesture, QPointF(200, 100), 0);
    // A native zoom value is an increment, so 1.0 means a scale of 1 + 1 = 2. It has no separate
    // directions and acts on both axes.
    sendNative(nativeArea, Qt::ZoomNativeGesture, QPointF(200, 100), 1.0);  // scale 2
    EXPECT_NEAR(native.transform[0], 1.03 / 4, 1e-12);
    EXPECT_NEAR(native.transform[5], 1.03 / 4, 1e-12);
}

TEST_F(ZoomPanTest, TwoPointerPanZoomsBySquareRootSteps) {
    Plot plot;
    ZoomPanController& c = plotArea(plot)->controller();
    c.scaleStart(QPointF(200, 100));
    // Two pointers whose spread stays at 1 are treated as a pan. The root of the 16 px offset
    // gives 1 + 4 * 4 / 400 = 1.04, which takes the scale from 1.03 to 1.0712.
    c.scaleUpdate(QPointF(200 + 16, 100), 2, 1, 1, 1);  // offset sqrt(16) = 4
    const double once = 1.03 * (1 + 4 * 4.0 / 400);
    EXPECT_NEAR(plot.transform[0], once, 1e-12);
    EXPECT_DOUBLE_EQ(plot.transform[5], 1.03);
    // The offset is measured from the start of the gesture, so an update at an unchanged position
    // still multiplies by 1.04 again.
    c.scaleUpdate(QPointF(200 + 16, 100), 2, 1, 1, 1);  // factors of one gesture multiply
    EXPECT_NEAR(plot.transform[0], once * (1 + 4 * 4.0 / 400), 1e-12);
    c.scaleUpdate(QPointF(200 - 16, 100), 2, 1, 1, 1);
    // An offset to the left divides by the same 1.04, which undoes the second step.
    EXPECT_NEAR(plot.transform[0], once, 1e-12);
    c.scaleUpdate(QPointF(200, 100), 3, 1.2, 1.2, 1.2);  // three pointers: nothing
    EXPECT_NEAR(plot.transform[0], once, 1e-12);
}

TEST_F(ZoomPanTest, HoverSetsTheCursorValue) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    int told = 0;
    // The listener counts calls, to show that one mouse move tells the cursor's listeners exactly
    // once.
    plot.cursor.listen([&](const CursorPosition&) { ++told; });
    sendMouse(area, QEvent::MouseMove, QPointF(200, 100), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(told, 1);
    EXPECT_NEAR(plot.cursor.value().x, 50, 1e-9);
    EXPECT_NEAR(plot.cursor.value().y, 5, 1e-9);

    ZoomPanArea* xArea = axisArea(plot, true);
    sendMouse(xArea, QEvent::MouseMove, QPointF(0, 10), Qt::NoButton, Qt::NoButton);
    // The left edge lies in the padding: (0 * 1.03 - 0.015) * 100 = -1.5, a value outside the data
    // range.
    EXPECT_NEAR(plot.cursor.value().x, -1.5, 1e-9);
    // An x axis area knows no y value, so the y from the earlier hover must be replaced by NaN,
    // not kept.
    EXPECT_TRUE(std::isnan(plot.cursor.value().y));
}

TEST_F(ZoomPanTest, CopyCoordinatesAndResets) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    // Before any hover the copied text is NaN.
    area->showContextMenu(QPoint(10, 10));
    // An ASSERT, because without the menu entry nothing would reach the clipboard for the checks
    // that follow.
    ASSERT_TRUE(ContextMenuHost::instance().trigger("Copy x-Coordinate"));
    ASSERT_EQ(clipboard.texts.size(), 1);
    EXPECT_EQ(clipboard.texts.back(), "NaN");
    EXPECT_FALSE(ContextMenuHost::instance().isShown());
    EXPECT_TRUE(vardelo::ui::SnackBarManager::instance().visibleTexts().contains("x-value (in clipboard): NaN"));

    sendMouse(area, QEvent::MouseMove, QPointF(200, 100), Qt::NoButton, Qt::NoButton);
    area->showContextMenu(QPoint(200, 100));
    ASSERT_TRUE(ContextMenuHost::instance().trigger("Copy y-Coordinate"));
    EXPECT_EQ(clipboard.texts.back(), "5.0");
    EXPECT_TRUE(vardelo::ui::SnackBarManager::instance().visibleTexts().contains("y-value (in clipboard): 5.0"));

    // Reset Axis on y restores y and keeps the x zoom.
    sendWheel(area, QPointF(200, 100), 120);
    const LimitSelection xZoomed = plot.xLimits;
    ZoomPanArea* yArea = axisArea(plot, false);
    yArea->showContextMenu(QPoint(5, 5));
    EXPECT_EQ(ContextMenuHost::instance().shownItems(), (QStringList{"Reset Axis", "Copy y-Coordinate"}));
    ASSERT_TRUE(ContextMenuHost::instance().trigger("Reset Axis"));
    // A reset goes back to NaN, the automatic range, instead of storing the numbers of that range.
    EXPECT_TRUE(std::isnan(plot.yLimits.min) && std::isnan(plot.yLimits.max));
    EXPECT_DOUBLE_EQ(plot.transform[5], 1.03);
    EXPECT_DOUBLE_EQ(plot.xLimits.min, xZoomed.min);
    EXPECT_DOUBLE_EQ(plot.xLimits.max, xZoomed.max);

    area->showContextMenu(QPoint(5, 5));
    ASSERT_TRUE(ContextMenuHost::instance().trigger("Reset View"));
    EXPECT_TRUE(std::isnan(plot.xLimits.min));
    EXPECT_DOUBLE_EQ(plot.transform[0], 1.03);
    // The shift returns to the bare padding, so the reset clears the position as well as the
    // scale.
    EXPECT_DOUBLE_EQ(plot.transform[12], -0.015);
    EXPECT_FALSE(ContextMenuHost::instance().isShown());
}

TEST_F(ZoomPanTest, OneMenuAtATimeAndAPrimaryTapClosesIt) {
    Plot plot;
    ZoomPanArea* first = plotArea(plot);
    ZoomPanArea* second = axisArea(plot, true);
    first->showContextMenu(QPoint(5, 5));
    // Opening a menu for the second area has to take over from the first, since both use the one
    // shared host.
    second->showContextMenu(QPoint(5, 5));
    EXPECT_FALSE(ContextMenuHost::instance().isShownFor(first));
    EXPECT_TRUE(ContextMenuHost::instance().isShownFor(second));
    // A tap on another area leaves this menu; a tap on its own area closes it.
    sendMouse(first, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    sendMouse(first, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(ContextMenuHost::instance().isShownFor(second));
    delete second;  // disposing an area closes its menu
    EXPECT_FALSE(ContextMenuHost::instance().isShown());
}

TEST_F(ZoomPanTest, NoClampingOfTheWindow) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    for (int i = 0; i < 40; ++i) sendWheel(area, QPointF(0, 0), -120);
    // 40 notches enlarge the window by 1.25 to the power of 40, about 7500, so 103 units become
    // roughly 775000. Any cap on the window size below 1e5 would fail here.
    EXPECT_GT(plot.xLimits.max - plot.xLimits.min, 1e5);
    EXPECT_TRUE(std::isfinite(plot.xLimits.min));
}

TEST_F(ZoomPanTest, TrackpadScrollIsATwoPointerPan) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    // Passes the same delta as pixels and as angle. The phase marks the events as parts of one
    // trackpad gesture, which has to begin before it is updated.
    auto scroll = [&](Qt::ScrollPhase phase, QPoint pixels) {
        QWheelEvent event(QPointF(200, 100), area->mapToGlobal(QPointF(200, 100)), pixels, pixels, Qt::NoButton,
                          Qt::NoModifier, phase, false);
        QApplication::sendEvent(area, &event);
    };
    scroll(Qt::ScrollBegin, QPoint(0, 0));
    EXPECT_DOUBLE_EQ(plot.transform[0], 1.03);
    scroll(Qt::ScrollUpdate, QPoint(9, 0));  // offset sqrt(9) = 3 to the right
    // The factor is 1 + 4 * 3 / 400 = 1.03, so the scale becomes 1.03 * 1.03 = 1.0609.
    EXPECT_NEAR(plot.transform[0], 1.03 * (1 + 4 * 3.0 / 400), 1e-12);
    EXPECT_DOUBLE_EQ(plot.transform[5], 1.03);
    scroll(Qt::ScrollEnd, QPoint(0, 0));
    const ViewTransform after = plot.transform;
    // An end without a gesture in progress must leave the transform unchanged.
    scroll(Qt::ScrollEnd, QPoint(0, 0));
    EXPECT_EQ(plot.transform, after);
}

TEST_F(ZoomPanTest, TouchPinchHasSeparateFactorsAndOneFingerPans) {
    Plot plot;
    ZoomPanArea* area = plotArea(plot);
    // Static, so the touch device is created once and then used for both halves of the test.
    static QPointingDevice* device = QTest::createTouchDevice();
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // both presses arrive together in one touch event.
    QTest::touchEvent(area, device).press(0, QPoint(150, 100)).press(1, QPoint(250, 100));
    QTest::touchEvent(area, device).move(0, QPoint(100, 100)).move(1, QPoint(300, 100));  // twice as wide
    // The fingers go from 100 to 200 px apart around an unmoved centre, a factor of 2, which
    // leaves a quarter of the x window.
    EXPECT_NEAR(plot.transform[0], 1.03 / 4, 1e-9);
    EXPECT_NEAR(plot.transform[5], 1.03, 1e-12);  // no vertical span: that factor stays 1
    // Both fingers are lifted, so the one-finger part starts without points still held.
    QTest::touchEvent(area, device).release(0, QPoint(100, 100)).release(1, QPoint(300, 100));

    Plot panned;
    ZoomPanArea* other = plotArea(panned);
    const auto grabbed = panned.valueAt(QPointF(100, 100));
    QTest::touchEvent(other, device).press(0, QPoint(100, 100));
    QTest::touchEvent(other, device).move(0, QPoint(140, 120));
    const auto now = panned.valueAt(QPointF(140, 120));
    // With one finger there is no spread to zoom by, so the data value touched first must stay
    // under the finger, as in the primary mouse drag.
    EXPECT_NEAR(now.first, grabbed.first, 1e-9);
    EXPECT_NEAR(now.second, grabbed.second, 1e-9);
    QTest::touchEvent(other, device).release(0, QPoint(140, 120));
}
