/*
 * Drives a line plot widget and a histogram widget offscreen and checks what they write back: the
 * axis limits and settings in a plot state they share with the test, a count of data requests, and
 * a count of rebuilds. Test data is wrapped into a result, and a view is built on a fake stream's
 * state and request callback. Wheel, mouse, click and update calls then go into the view, and the
 * test reads the state, the counters or the rendered pixels. Because the view works on the
 * stream's own objects, the stream is declared before the view and so outlives it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/2D/line_painters.h"
#include "plot_lib/plots/2D/plot_2d.h"
#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using netcdf4_agent::PlotType;

namespace {

// Builds one straight line of 101 points, x = 0..100 and y rising to yMax. The scale mode is only
// recorded in the x axis info: the values stay 0..100 in log10 mode too, so tests can change the
// mode without changing the expected limits.
LinePlotData lines(bool subSampled, AxisScaleMode xMode = AxisScaleMode::linear, double yMax = 10) {
    LinePlotData data;
    data.xInfo = AxisInfo(0, 100, 0, "time", "s");
    data.xInfo.scaleMode = xMode;
    data.yInfo = AxisInfo(0, yMax, 0, "U", "V");
    netcdf4_agent::LinePlotItem item;
    item.label = "signal";
    for (int i = 0; i <= 100; ++i) {
        item.x.push_back(i);
        item.y.push_back(yMax * i / 100.0);
    }
    data.items.push_back(item);
    data.isSubSampled = subSampled;
    return data;
}

PlotData result(const LinePlotData& data, bool complex = false) {
    return PlotData(PlotType::linePlot, data, {}, 7, complex);
}

// The plot's stream as the view sees it: the state it edits and the requests it sends.
struct FakeStream {
    PlotState state;
    int requests = 0;
    // The callback captures this, so the stream must stay at the same address for as long as a
    // view can call it.
    std::function<void()> request() {
        return [this] { ++requests; };
    }
};

// The view is sized and shown before it is returned, because the tests rely on the geometry of its
// child widgets. It keeps using stream.state, so the stream must outlive it.
std::unique_ptr<LinePlot> makeView(FakeStream& stream, const PlotData& data) {
    auto view = std::make_unique<LinePlot>(stream.state, data, stream.request(), plot_test::theme());
    view->resize(800, 500);
    view->show();
    return view;
}

// Sends one wheel event straight to the widget. An angleY of 120 is one notch of an ordinary
// wheel. sendEvent returns only after the event is handled, so callers can check the result at
// once.
void wheelOver(QWidget* w, QPointF pos, int angleY) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

}  // namespace

TEST(Plot2D, InitStateSharesThePlotStateLimits) {
    plot_test::app();
    FakeStream stream;
    auto view = makeView(stream, result(lines(false)));
    auto& s = view->state();
    // Automatic limits add a margin of 0.015 of the range on each side: 0..100 becomes
    // -1.5..101.5. The transform's scale is then 103 / 100 = 1.03 and its offset -1.5 / 100 =
    // -0.015.
    EXPECT_DOUBLE_EQ(s.viewTransform()[0], 1.03);
    EXPECT_DOUBLE_EQ(s.viewTransform()[12], -0.015);
    // Compares addresses, not values: the axes must edit the very limits held in the plot state,
    // or a zoom would be lost to the rest of the stream.
    EXPECT_EQ(&s.xAxisData().limits(), &stream.state.axisLimits().xLimits);
    EXPECT_EQ(&s.yAxisData().limits(), &stream.state.axisLimits().yLimits);
    wheelOver(view->zoomArea(), QPointF(100, 100), 120);
    // NaN stands for an automatic limit, so a number here shows that the wheel step was written to
    // the shared state.
    EXPECT_FALSE(std::isnan(stream.state.axisLimits().xLimits.min));
    EXPECT_EQ(stream.requests, 0);  // not subsampled: only a rebuild
    EXPECT_GE(view->rebuildCount(), 2);
}

TEST(Plot2D, AChangedScaleModeMakesOnlyThatAxisAutomatic) {
    plot_test::app();
    FakeStream stream;
    auto view = makeView(stream, result(lines(true)));
    auto& limits = stream.state.axisLimits();
    limits.xLimits = {10, 20};
    limits.yLimits = {2, 3};
    view->updatePlotData(lines(true));  // same modes: the zoom stays
    EXPECT_DOUBLE_EQ(limits.xLimits.min, 10);
    EXPECT_DOUBLE_EQ(view->state().yAxisData().min(), 2);
    // Explicit limits get no margin: (20 - 10) / 100 = 0.1.
    EXPECT_DOUBLE_EQ(view->state().viewTransform()[0], 0.1);

    view->updatePlotData(lines(true, AxisScaleMode::log10));
    EXPECT_TRUE(std::isnan(limits.xLimits.min) && std::isnan(limits.xLimits.max));
    EXPECT_DOUBLE_EQ(limits.yLimits.min, 2);
    EXPECT_DOUBLE_EQ(limits.yLimits.max, 3);
    // The axis info's 0 and 100 are used as they stand, with the margin added; the view takes no
    // logarithm of them itself.
    EXPECT_NEAR(view->state().xAxisData().min(), -1.5, 1e-12);
    EXPECT_NEAR(view->state().xAxisData().max(), 101.5, 1e-12);
    EXPECT_DOUBLE_EQ(view->state().viewTransform()[0], 1.03);
    // Element 5 is the y scale, still (3 - 2) / 10 = 0.1 from the kept zoom.
    EXPECT_DOUBLE_EQ(view->state().viewTransform()[5], 0.1);
    EXPECT_EQ(view->state().xAxisData().label(), "time [log]");
    EXPECT_EQ(stream.requests, 0);
}

TEST(Plot2D, ResetZoomOnASubsampledPlot) {
    plot_test::app();
    FakeStream stream;
    auto view = makeView(stream, result(lines(true)));
    ZoomPanArea* area = view->zoomArea();
    for (int i = 0; i < 3; ++i) wheelOver(area, QPointF(50, 60), 120);
    EXPECT_EQ(stream.requests, 3);  // one request per step of a subsampled plot
    view->resetZoom();
    EXPECT_EQ(stream.requests, 4);
    auto& s = view->state();
    EXPECT_NEAR(s.xAxisData().min(), -1.5, 1e-12);
    // The y range 0..10 with its margin ends at 10 + 0.015 * 10 = 10.15.
    EXPECT_NEAR(s.yAxisData().max(), 10.15, 1e-12);
    // The read-out at a pointer position matches the new axes.
    const QSize size = area->size();
    QMouseEvent hover(QEvent::MouseMove, QPointF(size.width() / 2.0, size.height() / 2.0),
                      area->mapToGlobal(QPointF(size.width() / 2.0, size.height() / 2.0)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(area, &hover);
    // The middle of -1.5..101.5 is 50, whatever the size of the area.
    EXPECT_NEAR(s.cursorValue().value().x, 50, 1e-9);
    EXPECT_EQ(view->cursorTracker()->lines()[0], " time : 50 s");
    // The next wheel step zooms from the full view.
    wheelOver(area, QPointF(0, 0), 120);
    // One notch scales by 0.8. Had the three earlier steps survived the reset, the result would be
    // 1.03 * 0.8^4, about 0.42, instead of 0.824.
    EXPECT_NEAR(s.viewTransform()[0], 1.03 * 0.8, 1e-12);
}

// The read-out names the x axis as its title is drawn ("2θ", not the formula's source), and it
// stands in a strip of its own below the x axis, clear of the tick labels and the title.
TEST(Plot2D, TheReadOutShowsTheDrawnAxisTitleBelowTheAxisLabels) {
    plot_test::app();
    FakeStream stream;
    LinePlotData data = lines(false);
    data.xInfo = AxisInfo(0, 100, 0, "2$\\theta$", "deg");
    auto view = makeView(stream, result(data));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ZoomPanArea* area = view->zoomArea();
    QTest::mouseMove(area, QPoint(area->width() / 2, area->height() / 2));
    // Polls while running the event loop, since the pointer move may not have reached the read-out
    // yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->cursorTracker()->lines()[0].isEmpty(); }, 10000));
    const QStringList shown = view->cursorTracker()->lines();
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(" 2\u03B8 : "))) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains('$'));
    EXPECT_TRUE(shown[1].startsWith(" U : ")) << shown[1].toStdString();

    const QRect box = view->cursorTracker()->geometry();
    const QRect axis = view->xAxisStrip()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so the first free row is one further
    // down. geometry() is relative to the parent, so these comparisons need the widgets to share
    // one.
    EXPECT_GE(box.top(), axis.bottom() + 1);
    EXPECT_FALSE(box.intersects(view->zoomArea()->geometry()));
    EXPECT_LE(box.bottom(), view->rect().bottom());
    // The grab of the box holds both lines' ink.
    const QImage grab = view->cursorTracker()->grab().toImage();
    const QRgb background = view->grab(QRect(box.right() - 1, box.top(), 1, 1)).toImage().pixel(0, 0);
    // With an odd height the lower half takes the extra row, so no row goes unchecked.
    const int half = grab.height() / 2;
    EXPECT_GT(plot_test::countNot(grab, background, QRect(0, 0, grab.width(), half)), 20);
    EXPECT_GT(plot_test::countNot(grab, background, QRect(0, half, grab.width(), grab.height() - half)), 20);
}

TEST(Plot2D, ResetZoomWithoutSubsamplingOnlyRebuilds) {
    plot_test::app();
    FakeStream stream;
    auto view = makeView(stream, result(lines(false)));
    // Set directly, without a gesture, so the reset has limits to clear while the rebuild count
    // stays untouched.
    stream.state.axisLimits().xLimits = {1, 2};
    const int rebuilds = view->rebuildCount();
    view->resetZoom();
    EXPECT_EQ(stream.requests, 0);
    EXPECT_EQ(view->rebuildCount(), rebuilds + 1);
    EXPECT_TRUE(std::isnan(stream.state.axisLimits().xLimits.min));
}

TEST(Plot2D, OverlaysSwitchesAndComplexMapping) {
    plot_test::app();
    FakeStream stream;
    auto plain = makeView(stream, result(lines(false)));
    EXPECT_EQ(plain->complexToolbar(), nullptr);
    ASSERT_NE(plain->logScaleWarning(), nullptr);
    EXPECT_EQ(plain->logScaleWarning()->text(), "");

    FakeStream complexStream;
    complexStream.state.plotSettings.yLog = true;  // asked for, refused by the result
    auto complex = makeView(complexStream, result(lines(false), true));
    ASSERT_NE(complex->complexToolbar(), nullptr);
    // Over the plot area, clear of the x axis and its tick labels.
    EXPECT_FALSE(complex->complexToolbar()->geometry().intersects(complex->xAxisStrip()->geometry()));
    EXPECT_TRUE(complex->zoomArea()->geometry().contains(complex->complexToolbar()->geometry()));
    EXPECT_EQ(complex->logScaleWarning()->text(), "log(y): error (non-positive data)");
    const int rebuilds = complex->rebuildCount();
    ASSERT_TRUE(complex->complexToolbar()->tapChip("φ"));
    EXPECT_EQ(complexStream.state.plotSettings.complexMapping.mode, netcdf4_agent::ComplexMappingMode::phase);
    EXPECT_EQ(complexStream.requests, 1);
    EXPECT_EQ(complex->rebuildCount(), rebuilds);  // the new result brings the rebuild

    complex->xAxisStrip()->logButton()->click();
    EXPECT_TRUE(complexStream.state.plotSettings.xLog);
    EXPECT_EQ(complexStream.requests, 2);
    // yLog was already true although the axis was refused a log scale, so the click turns it off:
    // the button toggles the setting, not the scale drawn.
    complex->yAxisStrip()->logButton()->click();
    EXPECT_FALSE(complexStream.state.plotSettings.yLog);
    EXPECT_EQ(complexStream.requests, 3);
}

TEST(Plot2D, HistogramDrawsBars) {
    plot_test::app();
    FakeStream stream;
    LinePlotData data = lines(false);
    // Five x values are the edges of four bars, so y has one value fewer.
    data.items[0].x = {0, 25, 50, 75, 100};
    data.items[0].y = {2, 8, 5, 1};
    Histogram view(stream.state, PlotData(PlotType::histogram, data, {}, 3, false), stream.request(),
                   plot_test::theme());
    view.resize(600, 400);
    view.show();
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.render(&image);
    // The bars' fill: the series colour at alpha 100 over the view's background.
    const QColor colour = seriesColor(0, 1);
    const QColor background = plot_test::theme().viewBackground();
    const double a = 100.0 / 255.0;
    // Source-over blending per channel, with a about 0.39. The casts truncate, and the tolerance
    // of 6 below absorbs that rounding.
    const QColor fill(static_cast<int>(a * colour.red() + (1 - a) * background.red()),
                      static_cast<int>(a * colour.green() + (1 - a) * background.green()),
                      static_cast<int>(a * colour.blue() + (1 - a) * background.blue()));
    EXPECT_GT(plot_test::countNear(image, fill, 6), 1000);
}

// Values near the largest doubles: their differences are no doubles, so positions are taken
// from halves. Both lines draw with ticks on the value axis.
TEST(Plot2D, LinesNearTheLargestDoublesDrawWithTicks) {
    plot_test::app();
    struct Case {
        const char* name;
        std::vector<double> y;
        double lo, hi;
    };
    std::vector<double> rising;
    // Dividing the range by 5 first gives steps of 3.2e307, and the last value, 1.7e308, is still
    // finite.
    for (int i = 0; i < 6; ++i) rising.push_back(1e307 + i * ((1.7e308 - 1e307) / 5));
    // In the alternating case hi - lo would be 3.4e308, beyond the largest double of about
    // 1.8e308, and so infinite. The plain case runs the same checks on ordinary values.
    for (const Case& c : {Case{"alternating", {1.7e308, -1.7e308, 1.7e308, -1.7e308, 1.7e308, -1.7e308},
                               -1.7e308, 1.7e308},
                          Case{"rising", rising, 1e307, 1.7e308}, Case{"plain", {0, 2, 0, 2, 0, 2}, 0, 2}}) {
        SCOPED_TRACE(c.name);
        LinePlotData data;
        data.xInfo = AxisInfo(0, 5, 0, "n", "");
        data.yInfo = AxisInfo(c.lo, c.hi, 0, "v", "");
        netcdf4_agent::LinePlotItem item;
        item.label = c.name;
        for (std::size_t i = 0; i < c.y.size(); ++i) item.x.push_back(static_cast<double>(i));
        item.y = c.y;
        data.items.push_back(item);
        FakeStream stream;
        auto view = makeView(stream, result(data));
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view->render(&image);
        EXPECT_GE(view->yAxisStrip()->ticks().size(), 2u);
        EXPECT_GT(plot_test::countNear(image, seriesColor(0, 1), 80), 400) << plot_test::countNear(image, seriesColor(0, 1), 80);
    }
}
