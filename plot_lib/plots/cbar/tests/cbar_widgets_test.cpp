// The colour bar's gesture area, painter, layout and colour-map menu on the offscreen platform:
// hover tolerances and cursors, drags, stop removal, histogram zoom, "Reset", the menu's
// placement and rows, handle colours and the value texts.
#include <cmath>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include "plot_lib/gestures/context_menu.h"
#include "plot_lib/plots/axis/log_toggle_button.h"
#include "plot_lib/plots/cbar/cbar_gestures.h"
#include "plot_lib/plots/cbar/cbar_painter.h"
#include "plot_lib/plots/cbar/cmap_menu.h"
#include "plot_lib/plots/cbar/color_bar_widget.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using netcdf4_agent::LimitSelectionWithColorInfo;

namespace {

// A gesture area 70 x 215 (bar length 200) inside a window, over a data range 0..1.
struct WithApp {
    // As a base class this is constructed before the members of Area, and Qt requires the
    // application object to exist before the QWidget among them.
    WithApp() { plot_test::app(); }
};

// The window owns the gesture area as its child, and members are destroyed in reverse order, so
// the area goes before the data and limits it works on. The two counters tell model notifications
// from the callback given to the gesture area.
struct Area : WithApp {
    Area() : limits(LimitSelectionWithColorInfo::withInitialValues()),
             data(AxisInfo(0, 1, 1000, "Intensity", "V"), std::vector<double>(1000, 0.5), limits, AxisScaleMode::linear) {
        plot_test::app();
        data.setListener([this] { ++notified; });
        window.resize(600, 400);
        gestures = new CBarGesturesDetector(data, plot_test::theme(), [this] { ++barChanged; }, &window);
        gestures->setGeometry(300, 50, 70, 215);
        window.show();
    }
    // The menu host is one instance shared by all tests, so a menu left open here would still be
    // shown in the next one.
    ~Area() { ContextMenuHost::instance().closeAll(); }
    // Turns a bar position into a y in the gesture area. 7.5 px stay free at both ends of the 215,
    // so position 1 is at 7.5, 0.25 at 157.5 and 0 at 207.5.
    double yOf(double position) const { return 7.5 + (1 - position) * 200; }
    // Events sent directly, so no pressed state is carried over from another test.
    void press(QPointF p, Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, p, gestures->mapToGlobal(p), button, button, Qt::NoModifier);
        QApplication::sendEvent(gestures, &e);
    }
    void moveWith(QPointF p, Qt::MouseButtons held) {
        // A move names no button of its own; the buttons held down go in the second argument, and
        // that is what makes it a drag or a hover.
        QMouseEvent e(QEvent::MouseMove, p, gestures->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(gestures, &e);
    }
    void hover(QPointF p) { moveWith(p, Qt::NoButton); }
    void release(QPointF p, Qt::MouseButton button) {
        // The released button is named, but the set of buttons still held is empty, as Qt reports
        // it after the last release.
        QMouseEvent e(QEvent::MouseButtonRelease, p, gestures->mapToGlobal(p), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(gestures, &e);
    }
    // An angle of 120 is one notch of a common wheel; in Qt a positive angle means turned away
    // from the user.
    void wheel(QPointF p, int angle) {
        QWheelEvent e(p, gestures->mapToGlobal(p), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(gestures, &e);
    }

    LimitSelectionWithColorInfo limits;
    CBarData data;
    QWidget window;
    CBarGesturesDetector* gestures;
    int notified = 0;
    int barChanged = 0;
};

}  // namespace

// The x of 10 used here lies in the histogram band, left of the bar. The tolerance is strict: with
// the upper line at y 7.5, a distance of 9.9 catches it and 10 already belongs to the band between
// the limits.
TEST(CBarGestures, LimitLinesAreCaughtWithinTenPixelsAtTheEndsAndThreeElsewhere) {
    Area a;
    // Automatic limits: the upper line at the very top of the bar.
    struct Case {
        double y;
        int limit;
        bool region;
    } top[] = {{a.yOf(1) + 9.9, 1, false}, {a.yOf(1) - 9.9, 1, false}, {a.yOf(1) + 10, -1, true}};
    for (const Case& c : top) {
        a.gestures->pointerHover({10, c.y});
        EXPECT_EQ(a.gestures->hoveredLimit, c.limit) << c.y;
        EXPECT_EQ(a.gestures->hoveringRegion, c.region) << c.y;
    }
    a.limits.min = 0.25;
    a.limits.max = 0.5;
    // The upper line is now at y 107.5, away from the ends, so 2.9 px catch it and 3 do not. At 3
    // px the band is not caught either; at 6.1 it is. The last case, at 0.8, lies above both
    // limits and hits nothing.
    Case middle[] = {{a.yOf(0.5) + 2.9, 1, false}, {a.yOf(0.5) + 3, -1, false}, {a.yOf(0.5) + 6.1, -1, true},
                     {a.yOf(0.25) - 2.9, 0, false}, {a.yOf(0.8), -1, false}};
    for (const Case& c : middle) {
        a.gestures->pointerHover({10, c.y});
        EXPECT_EQ(a.gestures->hoveredLimit, c.limit) << c.y;
        EXPECT_EQ(a.gestures->hoveringRegion, c.region) << c.y;
    }
}

// The first two handles sit at y 107.5 and 103.5, and the pointer at 105.5 is 2 px from both, so
// the lower index wins.
TEST(CBarGestures, HandlesAreCaughtStrictlyWithinHalfTheirSizeEarliestFirst) {
    Area a;
    a.limits.heatmapColors = {{0.5, 0xFF000000u}, {0.52, 0xFFFFFFFFu}, {0.9, 0xFF00FF00u}};
    a.gestures->pointerHover({27, a.yOf(0.51)});  // over both of the overlapping first two
    EXPECT_EQ(a.gestures->hoveredColorHandle, 0);
    EXPECT_EQ(a.gestures->mouseCursor, CBarCursor::text);
    a.gestures->pointerHover({27, a.yOf(0.9) + 7.4});
    EXPECT_EQ(a.gestures->hoveredColorHandle, 2);
    a.gestures->pointerHover({27, a.yOf(0.9) - 7.5});  // exactly 7.5 px away: not caught
    EXPECT_EQ(a.gestures->hoveredColorHandle, -1);
    EXPECT_EQ(a.gestures->mouseCursor, CBarCursor::basic);
    EXPECT_EQ(a.gestures->cursor().shape(), Qt::ArrowCursor);
    // Back over the histogram, between the automatic limits at the ends of the bar, the band takes
    // the pointer and the cursor changes to the open hand.
    a.gestures->pointerHover({10, a.yOf(0.5)});
    EXPECT_EQ(a.gestures->mouseCursor, CBarCursor::grab);
    EXPECT_EQ(a.gestures->cursor().shape(), Qt::OpenHandCursor);
}

TEST(CBarGestures, DraggingALimitLineNotifiesOncePerMoveAndEndsOnRelease) {
    Area a;
    a.limits.min = 0.25;
    a.limits.max = 0.75;
    const QPointF start(10, 157);  // within 3 px of the lower line at 157.5
    // The hover comes before the press, as with a real mouse, and the assertion makes sure that
    // the press below lands on the lower line.
    a.hover(start);
    ASSERT_EQ(a.gestures->hoveredLimit, 0);
    a.press(start, Qt::LeftButton);
    EXPECT_TRUE(a.gestures->draggingLimit);
    // Each position is measured from the start, so the four moves are steps of 10 px and not 10,
    // 20, 30 and 40 added up.
    for (int i = 1; i <= 4; ++i) a.moveWith(start - QPointF(0, 10 * i), Qt::LeftButton);
    EXPECT_EQ(a.notified, 4);
    EXPECT_NEAR(a.limits.min, 0.45, 1e-9);  // 40 px of a 200 px bar
    a.release(start, Qt::LeftButton);
    EXPECT_FALSE(a.gestures->draggingLimit);
    EXPECT_EQ(a.gestures->pointersDown, 0);
    EXPECT_EQ(a.gestures->mouseCursor, CBarCursor::basic);
}

// Covers the two other drags: the band, which moves both limits, and a colour stop, which keeps
// its index and colour wherever it goes.
TEST(CBarGestures, BandDragGrabsAndAStopFollowsThePointer) {
    Area a;
    a.limits.min = 0.25;
    a.limits.max = 0.75;
    a.hover({10, 107});
    a.press({10, 107}, Qt::LeftButton);
    EXPECT_TRUE(a.gestures->draggingRegion);
    EXPECT_EQ(a.gestures->mouseCursor, CBarCursor::grabbing);
    // 20 px down on the 200 px bar is 0.1, taken from both limits, so the band keeps its width of
    // 0.5.
    a.moveWith({10, 127}, Qt::LeftButton);
    EXPECT_NEAR(a.limits.min, 0.15, 1e-9);
    EXPECT_NEAR(a.limits.max, 0.65, 1e-9);
    a.release({10, a.yOf(0.5) + 20}, Qt::LeftButton);

    a.limits.heatmapColors = {{0.2, 0xFF000000u}, {0.6, 0xFFFFFFFFu}};
    a.hover({27, a.yOf(0.2)});
    a.press({27, a.yOf(0.2)}, Qt::LeftButton);
    a.moveWith({27, a.yOf(0.8)}, Qt::LeftButton);  // past the other stop: same index
    EXPECT_NEAR(a.limits.heatmapColors[0].position, 0.8, 1e-9);
    EXPECT_EQ(a.limits.heatmapColors[0].color, 0xFF000000u);
    // A y of -50 would be a position above 1; the stop is held at the end of the bar.
    a.moveWith({27, -50}, Qt::LeftButton);
    EXPECT_EQ(a.limits.heatmapColors[0].position, 1.0);
    a.release({27, -50}, Qt::LeftButton);
}

// The hover over the band sets a state that the second hover must clear again, otherwise the press
// on the bar would start dragging the band. The stops sit at the two ends, far from the pressed
// point.
TEST(CBarGestures, PressingOnTheBarAwayFromHandlesStartsNoDrag) {
    Area a;
    a.limits.heatmapColors = {{0.0, 0xFF000000u}, {1.0, 0xFFFFFFFFu}};
    a.hover({10, a.yOf(0.5)});  // over the band first
    a.hover({27, a.yOf(0.5)});  // then the bar, not on a handle
    a.press({27, a.yOf(0.5)}, Qt::LeftButton);
    a.moveWith({27, a.yOf(0.3)}, Qt::LeftButton);
    EXPECT_FALSE(a.gestures->draggingRegion || a.gestures->draggingLimit || a.gestures->draggingColorHandle);
    EXPECT_EQ(a.notified, 0);
    a.release({27, a.yOf(0.3)}, Qt::LeftButton);
}

// A secondary press on a stop opens a menu, and only its item removes the stop. With a single stop
// left no menu appears, so the colour map can't become empty this way.
TEST(CBarGestures, ASecondaryPressOffersTheStopsRemovalButNeverOfTheLast) {
    Area a;
    a.limits.heatmapColors = {{0.2, 0xFF000000u}, {0.6, 0xFFFFFFFFu}};
    a.hover({27, a.yOf(0.6)});
    a.press({27, a.yOf(0.6)}, Qt::RightButton);
    a.release({27, a.yOf(0.6)}, Qt::RightButton);
    // The press alone removes nothing: the stop's menu asks.
    ASSERT_TRUE(ContextMenuHost::instance().isShownFor(a.gestures));
    EXPECT_EQ(ContextMenuHost::instance().shownItems(), QStringList{"Remove stop"});
    EXPECT_EQ(a.limits.heatmapColors.size(), 2u);
    EXPECT_EQ(a.notified, 0);
    // Another press closes the menu and the stop stays.
    a.press({10, a.yOf(0.9)}, Qt::LeftButton);
    a.release({10, a.yOf(0.9)}, Qt::LeftButton);
    EXPECT_FALSE(ContextMenuHost::instance().isShownFor(a.gestures));
    EXPECT_EQ(a.limits.heatmapColors.size(), 2u);

    a.hover({27, a.yOf(0.6)});
    a.press({27, a.yOf(0.6)}, Qt::RightButton);
    a.release({27, a.yOf(0.6)}, Qt::RightButton);
    ASSERT_TRUE(ContextMenuHost::instance().trigger("Remove stop"));
    EXPECT_FALSE(ContextMenuHost::instance().isShown());
    ASSERT_EQ(a.limits.heatmapColors.size(), 1u);
    EXPECT_EQ(a.limits.heatmapColors[0].position, 0.2);
    // The removed stop had index 1 and one stop is left, so a hover index that stayed would point
    // past the end of the list.
    EXPECT_EQ(a.gestures->hoveredColorHandle, -1);
    EXPECT_EQ(a.notified, 1);
    // The remaining stop at 0.2 gets the same hover and press as before, and the counter stays at
    // 1.
    a.hover({27, a.yOf(0.2)});
    a.press({27, a.yOf(0.2)}, Qt::RightButton);
    a.release({27, a.yOf(0.2)}, Qt::RightButton);
    EXPECT_FALSE(ContextMenuHost::instance().isShownFor(a.gestures));
    EXPECT_EQ(a.limits.heatmapColors.size(), 1u);
    EXPECT_EQ(a.notified, 1);
}

// The area is divided by x: the histogram lies left of 20, and 27 and 50 fall into the bar and
// label bands, where the wheel does nothing.
TEST(CBarGestures, WheelZoomsTheHistogramOnlyOverItsBand) {
    Area a;
    a.wheel({27, 100}, -120);  // bar band
    a.wheel({50, 100}, -120);  // label band
    EXPECT_EQ(a.data.histogramZoom, 1);
    EXPECT_EQ(a.notified, 0);
    a.wheel({10, 0}, -120);  // towards the user at the top: zoom in about the top
    EXPECT_NEAR(a.data.histogramZoom, 1.2, 1e-12);
    EXPECT_NEAR(a.data.histogramOffset, 0, 1e-12);
    // One notch the other way divides by 1.2 again and returns the zoom to 1, here with the
    // pointer at the foot.
    a.wheel({10, 215}, 120);
    EXPECT_NEAR(a.data.histogramZoom, 1, 1e-12);
    a.gestures->panZoomStart({10, 100});
    // The scale of a pinch counts from its start, so 2 followed by 3 ends at zoom 3; multiplying
    // update by update would give 6.
    a.gestures->panZoomUpdate({10, 100}, 2);
    EXPECT_NEAR(a.data.histogramZoom, 2, 1e-12);
    a.gestures->panZoomUpdate({10, 100}, 3);
    EXPECT_NEAR(a.data.histogramZoom, 3, 1e-12);
    a.gestures->panZoomUpdate({30, 100}, 9);  // off the band: nothing
    EXPECT_NEAR(a.data.histogramZoom, 3, 1e-12);
}

// First gives "Reset" something to undo. The drag moves the band down by 30 of 200 px, which turns
// the automatic limits into set ones, and the zoom changes scale and offset. The colour stop has
// to survive.
TEST(CBarGestures, ResetFromTheHistogramsContextMenu) {
    Area a;
    a.hover({10, a.yOf(0.5)});
    a.press({10, a.yOf(0.5)}, Qt::LeftButton);
    a.moveWith({10, a.yOf(0.5) + 30}, Qt::LeftButton);
    a.release({10, a.yOf(0.5) + 30}, Qt::LeftButton);
    a.data.histogramUpdateZoom(2, 0.5);
    a.limits.heatmapColors = {{0.3, 0xFF00FF00u}};
    a.hover({10, a.yOf(0.9)});
    a.press({10, a.yOf(0.9)}, Qt::RightButton);
    ASSERT_TRUE(ContextMenuHost::instance().isShownFor(a.gestures));
    EXPECT_EQ(ContextMenuHost::instance().shownItems(), QStringList{"Reset"});
    ASSERT_TRUE(ContextMenuHost::instance().trigger("Reset"));
    EXPECT_FALSE(ContextMenuHost::instance().isShown());
    EXPECT_TRUE(std::isnan(a.limits.min));
    EXPECT_TRUE(std::isnan(a.limits.max));
    EXPECT_EQ(a.data.histogramZoom, 1);
    EXPECT_EQ(a.data.histogramOffset, 0);
    EXPECT_EQ(a.limits.heatmapColors.size(), 1u);
}

TEST(CBarGestures, ColourMapMenuOpensBesideTheBarAndClosesOnAnotherPress) {
    Area a;
    a.limits.heatmapColors = {{0.0, 0xFF000000u}, {1.0, 0xFFFFFFFFu}};
    struct Case {
        double y;
        int top;  // in window coordinates
    } cases[] = {{107, 50 + 107 - 78}, {30, 50}, {199, 50 + 215 - 156}};  // clear of the stop at 207.5
    for (const Case& c : cases) {
        a.hover({27, c.y});
        a.press({27, c.y}, Qt::RightButton);
        a.release({27, c.y}, Qt::RightButton);
        QWidget* menu = a.gestures->colorMapMenu();
        ASSERT_NE(menu, nullptr);
        // As a child of the window the menu can reach beyond the gesture area: it spans x 160 to
        // 310 and covers the first 10 px of the area.
        EXPECT_EQ(menu->parentWidget(), &a.window);
        EXPECT_EQ(menu->geometry(), QRect(300 - 140, c.top, 150, 158)) << c.y;
        EXPECT_TRUE(menu->isVisible());
    }
    // A secondary press over the histogram opens the context menu and leaves the colour maps open.
    a.hover({10, a.yOf(0.5)});
    a.press({10, a.yOf(0.5)}, Qt::RightButton);
    EXPECT_NE(a.gestures->colorMapMenu(), nullptr);
    a.release({10, a.yOf(0.5)}, Qt::RightButton);
    // A primary press outside the menu does close it, unlike the secondary press before.
    a.press({10, a.yOf(0.5)}, Qt::LeftButton);
    EXPECT_EQ(a.gestures->colorMapMenu(), nullptr);
    a.release({10, a.yOf(0.5)}, Qt::LeftButton);
}

TEST(CMapMenu, RowsUnderThePointerAndChoosingAMap) {
    struct Case {
        double y;
        int row;
    } cases[] = {{8, 0}, {27, 0}, {28, 1}, {147, 6}, {150, 7}};
    for (const Case& c : cases) EXPECT_EQ(checkWhichColorSelected(c.y), c.row) << c.y;

    Area a;
    int closed = 0;
    // The close callback only counts and leaves the menu open, so the same menu can go through
    // several presses and a leave.
    CMapSelectionMenu menu(a.data, [&] { ++closed; }, plot_test::theme());
    EXPECT_EQ(menu.size(), QSize(150, 158));
    menu.show();
    menu.press();  // no hover yet
    EXPECT_EQ(closed, 0);
    // Row 7 is out of range, so the press that follows neither closes the menu nor touches the
    // five stops present at the start.
    menu.hover(150);
    EXPECT_EQ(menu.selectedRow(), 7);
    QTest::mousePress(&menu, Qt::LeftButton, Qt::NoModifier, QPoint(50, 150));
    QTest::mouseRelease(&menu, Qt::LeftButton, Qt::NoModifier, QPoint(50, 150));
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(a.limits.heatmapColors.size(), 5u);
    // The y is 93, and (93 - 8) / 20 = 4.25 is cut to row 4. The global position can stay at the
    // origin, because the menu reads only the local one.
    QMouseEvent hover(QEvent::MouseMove, QPointF(50, 8 + 4 * 20 + 5), QPointF(), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&menu, &hover);
    EXPECT_EQ(menu.selectedRow(), 4);
    // The secondary button chooses a map too; the menu does not look at which button was pressed.
    QTest::mousePress(&menu, Qt::RightButton, Qt::NoModifier, QPoint(50, 93));
    QTest::mouseRelease(&menu, Qt::RightButton, Qt::NoModifier, QPoint(50, 93));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(a.limits.heatmapColors, colorMaps()[4]);
    EXPECT_EQ(a.notified, 1);
    QEvent leave(QEvent::Leave);
    // The menu is still visible, so the leave runs the callback a second time.
    QApplication::sendEvent(&menu, &leave);
    EXPECT_EQ(closed, 2);
    // The highlighted row is painted with a shadow below its strip.
    QImage plain(118, 140, QImage::Format_ARGB32_Premultiplied), raised(118, 140, QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::white);
    raised.fill(Qt::white);
    {
        QPainter p(&plain);
        paintCmapMenu(p, {118, 140}, -1);
    }
    {
        QPainter p(&raised);
        paintCmapMenu(p, {118, 140}, 2);
    }
    // Compares a point 15 px into the raised row with the same point painted without a selection.
    // The second comparison does this for row 0 and shows that the change stays away from other
    // rows.
    EXPECT_NE(plain.pixel(60, 2 * 20 + 15), raised.pixel(60, 2 * 20 + 15));
    EXPECT_EQ(plain.pixel(60, 0 * 20 + 15), raised.pixel(60, 0 * 20 + 15));
}

// The luminance of 0.1 separates dark colours from light ones. Pure yellow counts as light and the
// dark violet as dark; the ring checks further down rely on that split.
TEST(CBarPainter, HandlesTakeTheContrastingColourAndTheBarShowsTheWholeMap) {
    plot_test::app();
    EXPECT_LT(relativeLuminance(Qt::black), 0.1);
    EXPECT_GE(relativeLuminance(Qt::white), 0.1);
    EXPECT_GE(relativeLuminance(QColor(255, 255, 0)), 0.1);
    EXPECT_LT(relativeLuminance(QColor(0x44, 0x01, 0x54)), 0.1);

    LimitSelectionWithColorInfo limits{netcdf4_agent::kAutomaticLimit, netcdf4_agent::kAutomaticLimit,
                                       {{0.3, 0xFF000000u}, {0.7, 0xFFFFFF00u}}};
    // All counts are 0.2, so the histogram has the same width over the whole height and can be
    // checked with plain rectangles.
    CBarData data(AxisInfo(0, 1, 1000, "z", "V"), std::vector<double>(1000, 0.2), limits, AxisScaleMode::linear);
    QImage image(70, 215, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        CBarPainter(data, plot_test::theme()).paint(p, {70, 215});
    }
    // x 27 lies inside the bar, which starts at x 20, and runs through the stop handles.
    const int bar = 20 + 7;
    // Below the first stop the first colour, above the last the last one.
    EXPECT_EQ(image.pixel(bar, 200), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(bar, 15), qRgb(255, 255, 0));
    // The ring of the handle on the black stop is white; on the yellow stop dark.
    const int ringBlack = int(7.5 + 0.7 * 200 - 6.75), ringYellow = int(7.5 + 0.3 * 200 - 6.75);
    // The stop at 0.3 has its centre at y 147.5 and the one at 0.7 at 67.5. Going up 6.75 px from
    // there, just inside the handle's half size of 7.5, gives the rows 140 and 60 on the rings.
    EXPECT_GT(qRed(image.pixel(bar, ringBlack)), 200);
    EXPECT_LT(qRed(image.pixel(bar, ringYellow)), 120);
    // The histogram grows leftward from the bar: some tint left of it, nothing at its far left.
    EXPECT_NE(image.pixel(19, 100), qRgb(255, 255, 255));
    // A count of 0.2 on a band 20 px wide reaches 4 px, which is the strip from x 16 to 19. The
    // rectangle in the next check ends at x 12 and has to stay blank.
    EXPECT_GT(plot_test::countNot(image, qRgb(255, 255, 255), QRect(16, 20, 4, 180)), 100);
    EXPECT_EQ(plot_test::countNot(image, qRgb(255, 255, 255), QRect(1, 20, 12, 180)), 0);
}

// A count times the width of 20 gives x, so 1.0 is at 20 and 0.5 at 10. The outline starts at the
// top with the last bin, because high values are at the top of the bar.
TEST(CBarPainter, HistogramOutlineRunsFromTheTopBin) {
    const auto points = histogramOutline({0.0, 0.5, 1.0}, 20, 40);
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(points[0], QPointF(0, 0));
    EXPECT_EQ(points[1], QPointF(20, 0));  // the last bin at the top
    // Two points with the same y make the step from one bin to the next: first the old x, then the
    // new one.
    EXPECT_EQ(points[2], QPointF(20, 10));
    EXPECT_EQ(points[3], QPointF(10, 10));
    EXPECT_EQ(points.back(), QPointF(0, 40));
    const auto gaps = histogramOutline({NAN, 1.0}, 20, 30);
    EXPECT_EQ(gaps.size(), 3u);  // no steps next to a missing count
}

// Goes through the widget's life: texts from a model with one set and one automatic limit, the
// layout of the parts, a click on the switch, and a rebuild after the limits changed outside.
TEST(ColorBarWidget, ShowsValuesTitleAndSwitchesLog) {
    plot_test::app();
    LimitSelectionWithColorInfo limits = LimitSelectionWithColorInfo::withInitialValues();
    limits.min = 1500;
    CBarData data(AxisInfo(1000, 3000, 1000, "Power", "W"), std::vector<double>(1000, 0.5), limits,
                  AxisScaleMode::linear);
    std::vector<bool> toggles;
    ColorBarWidget bar(data, false, [&](bool on) { toggles.push_back(on); }, plot_test::theme());
    // The size is set before show, and Qt delivers the resize event by the time the widget
    // appears, so the positions read below belong to a height of 300.
    bar.resize(70, 300);
    bar.show();
    EXPECT_EQ(bar.maxText(), QString("3"));
    EXPECT_EQ(bar.minText(), QString("1.5"));
    EXPECT_EQ(bar.title(), QString("Power (kW)"));
    EXPECT_EQ(bar.gestures()->geometry(), QRect(0, 12, 70, 276));
    const QRect toggle = bar.logToggle()->geometry();
    // QRect::right() is the last column inside the rectangle, so 69 means flush with the edge of a
    // widget 70 wide.
    EXPECT_EQ(toggle.right(), 69);
    EXPECT_EQ(toggle.top(), 0);
    EXPECT_GT(toggle.height(), toggle.width());  // turned upright
    QTest::mouseClick(bar.logToggle(), Qt::LeftButton);
    EXPECT_EQ(toggles, std::vector<bool>{true});
    // Writing to the limits directly tells the widget nothing; its texts are cached and follow
    // only with the rebuild.
    limits.max = 2000;
    bar.rebuild(true);
    EXPECT_EQ(bar.maxText(), QString("2"));
    // The rebuild put a new switch in place of the old one because the flag changed, so the switch
    // is asked for again here; a pointer kept from before would dangle.
    EXPECT_TRUE(bar.logToggle()->button()->isLog());
    const QImage shot = bar.grab().toImage();
    // The title ends 10 px before the right edge, so the pixel at x 69 gives the background colour
    // against which the title's strip is counted.
    EXPECT_GT(plot_test::countNot(shot, shot.pixel(69, 150), QRect(38, 60, 30, 180)), 20);  // the title
}

// End labels fit the bar's width for every range, the largest doubles included.
TEST(ColorBarWidget, EndLabelsFitTheirPlaceAtTheLimitsOfDoubles) {
    plot_test::app();
    LimitSelectionWithColorInfo limits = LimitSelectionWithColorInfo::withInitialValues();
    struct Case {
        double lo, hi;
        const char* unit;
    };
    // Both signs, very large and very small magnitudes, and an ordinary range of counts. In the
    // first two cases even the difference of the ends, 3.4e308, is more than a double can hold.
    for (const Case c : {Case{-1.7e308, 1.7e308, "V"}, Case{-1.7e308, 1.7e308, "a.u."}, Case{1e300, 1.5e300, "a.u."},
                         Case{-4e-300, -1e-300, "V"}, Case{0, 2999, "counts"}}) {
        SCOPED_TRACE(std::to_string(c.lo) + " " + c.unit);
        CBarData data(AxisInfo(c.lo, c.hi, 1000, "Value", c.unit), std::vector<double>(100, 0.5), limits,
                      AxisScaleMode::linear);
        ColorBarWidget bar(data, false, [](bool) {}, plot_test::theme());
        bar.resize(ColorBarWidget::kWidth, 300);
        // Has to match the font set in ColorBarWidget::paintEvent, 10 px demi-bold, or the widths
        // measured here say nothing about what is drawn.
        QFont font = plot_test::theme().labelSmall.font;
        font.setPixelSize(10);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        EXPECT_LE(metrics.horizontalAdvance(bar.maxText()), ColorBarWidget::kWidth) << bar.maxText().toStdString();
        EXPECT_LE(metrics.horizontalAdvance(bar.minText()), ColorBarWidget::kWidth) << bar.minText().toStdString();
        // Fitting is not enough: the shortened texts must still tell the two ends apart.
        EXPECT_NE(bar.maxText(), bar.minText());
    }
}

TEST(ColorBarWidget, TheUnitAndItsPrefixStayWholeAndInfiniteValuesAreNoted) {
    plot_test::app();
    LimitSelectionWithColorInfo limits = LimitSelectionWithColorInfo::withInitialValues();
    const std::string longLabel = "Integrated detector intensity after background subtraction and normalisation";
    // The space shrinks with the height, less the reserve for the log switch at both ends. Even at
    // 90 px the label gives way and the unit stays complete.
    for (const int height : {300, 160, 90}) {
        SCOPED_TRACE(height);
        CBarData data(AxisInfo(0, 2999, 1000, longLabel, "counts"), std::vector<double>(100, 0.5), limits,
                      AxisScaleMode::linear);
        ColorBarWidget bar(data, false, [](bool) {}, plot_test::theme());
        // No show is needed: shownTitle works from the height and the switch's size hint and does
        // not depend on the positions of the parts.
        bar.resize(70, height);
        const QString shown = bar.shownTitle().shownText();
        EXPECT_TRUE(shown.endsWith("(kcounts)")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(bar.maxText(), QString("3"));
    }
    AxisInfo withInfinity(0, 2999, 1000, "Counts", "counts");
    // Set before the model is built from this range, since the widget reads the flag through zInfo
    // of the model.
    withInfinity.infiniteValues = true;
    CBarData data(withInfinity, std::vector<double>(100, 0.5), limits, AxisScaleMode::linear);
    ColorBarWidget bar(data, false, [](bool) {}, plot_test::theme());
    // At 400 px the short label, the unit and the note fit together, so the full text can be
    // compared without a cut.
    bar.resize(70, 400);
    EXPECT_EQ(bar.shownTitle().shownText(), QString("Counts (kcounts) \u00b7 infinite values present"));
}

// Checks the title as a rectangle in the widget: clear of the switch, inside the height, and
// centred when it is short.
TEST(ColorBarWidget, ALongTitleIsCutBeforeTheLogSwitch) {
    plot_test::app();
    LimitSelectionWithColorInfo limits = LimitSelectionWithColorInfo::withInitialValues();
    const std::string longLabel = "Integrated detector intensity after background subtraction and normalisation";
    CBarData data(AxisInfo(0, 1, 1, longLabel, "W"), std::vector<double>(100, 0.5), limits, AxisScaleMode::linear);
    ColorBarWidget bar(data, false, [](bool) {}, plot_test::theme());
    bar.resize(70, 300);
    // The widget is shown so that the resize reaches layoutParts; until then the switch would not
    // be placed for the new size.
    bar.show();
    const QRectF title = bar.titleRect();
    const QRectF toggle(bar.logToggle()->geometry());
    EXPECT_FALSE(title.intersects(toggle));
    EXPECT_GE(title.top(), 0);
    EXPECT_LE(title.bottom(), bar.height());
    // The label is cut, the unit kept whole after it.
    EXPECT_TRUE(bar.shownTitle().shownText().endsWith(QString(QChar(0x2026)) + " (W)"))
        << bar.shownTitle().shownText().toStdString();
    EXPECT_TRUE(bar.shownTitle().shownText().startsWith("Integrated"));
    EXPECT_LE(bar.shownTitle().size().width(), bar.height());
    // A short title is shown whole, centred on the height.
    CBarData shortData(AxisInfo(0, 1, 1, "Power", "W"), std::vector<double>(100, 0.5), limits, AxisScaleMode::linear);
    ColorBarWidget shortBar(shortData, false, [](bool) {}, plot_test::theme());
    shortBar.resize(70, 300);
    EXPECT_EQ(shortBar.shownTitle().shownText(), "Power (W)");
    // (300 - length) / 2 puts the middle at 150 for a title of any length; the tolerance allows
    // for rounding.
    EXPECT_NEAR(shortBar.titleRect().center().y(), 150, 0.5);
}
