// Line plot and histogram in real windows under a virtual X server; writes PNGs.
#include <cmath>

#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/2D/plot_2d.h"
#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using netcdf4_agent::PlotType;

namespace {

// mkpath also succeeds when the directory already exists. Its result is not looked at here, so a
// directory that cannot be made shows up later, when save() returns false in the calling test.
QString shotPath(const QString& name) {
    QDir().mkpath(VARDELO_SCREENSHOT_DIR);
    return QStringLiteral(VARDELO_SCREENSHOT_DIR) + "/" + name;
}

// Every part lies inside the view, and the x strip lines up with the plot area.
void expectTidyLayout(Plot2DAbstract& view) {
    const QRect all = view.rect();
    EXPECT_TRUE(all.contains(view.zoomArea()->geometry()));
    EXPECT_TRUE(all.contains(view.xAxisStrip()->geometry()));
    EXPECT_TRUE(all.contains(view.yAxisStrip()->geometry()));
    // Ticks and data share pixel columns, so the strip must start at the same x as the area and be
    // equally wide.
    EXPECT_EQ(view.xAxisStrip()->geometry().left(), view.zoomArea()->geometry().left());
    EXPECT_EQ(view.xAxisStrip()->geometry().width(), view.zoomArea()->geometry().width());
    // QRect::right() is the last column inside the rectangle (left + width - 1), so adding 1 gives
    // the first column after the strip. The y strip must touch the plot area with neither gap nor
    // overlap.
    EXPECT_EQ(view.yAxisStrip()->geometry().right() + 1, view.zoomArea()->geometry().left());
}

}  // namespace

TEST(PlotScreenshots, LinePlotWithLegendErrorsLogAxisToolbarAndReadOut) {
    plot_test::app();
    PlotState state;
    state.plotSettings.yLog = true;
    state.plotSettings.complexMapping = {netcdf4_agent::ComplexMappingMode::customAngle, 0.25};
    LinePlotData data;
    data.xInfo = AxisInfo(0, 0.02, 0, "time", "s");
    data.yInfo = AxisInfo(-1, 3, 0, "$|\\Delta U|$", "V");
    // The y scale mode agrees with the yLog setting, and the log warning is expected to stay empty
    // below. The histogram test sets xLog without such a mode and gets the warning.
    data.yInfo.scaleMode = AxisScaleMode::log10;
    netcdf4_agent::LinePlotItem a, b;
    a.label = "channel A";
    b.label = "$\\alpha_1$ response";
    b.subSampleStep = 4;
    // The loop pushes through yErr->, so it needs a vector in place first.
    a.yErr = std::vector<double>{};
    // 41 points from t = 0 to 0.02. Curve b has a NaN at i = 20, so the drawing has to cope with a
    // missing point at t = 0.01.
    for (int i = 0; i <= 40; ++i) {
        const double t = 0.02 * i / 40;
        a.x.push_back(t);
        a.y.push_back(-1 + 4.0 * i / 40 + 0.2 * std::sin(i));
        a.yErr->push_back(0.15);
        b.x.push_back(t);
        b.y.push_back(i == 20 ? NAN : 1 + std::cos(i / 5.0));
    }
    data.items = {a, b};
    data.isSubSampled = true;
    LinePlot view(state, PlotData(PlotType::linePlot, data, {}, 1, true), [] {}, plot_test::theme());
    view.resize(900, 560);
    view.show();
    // The geometry checks and the hover position below depend on the shown window's layout, so the
    // test stops here if the window does not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ZoomPanArea* area = view.zoomArea();
    const QPointF pos(area->width() * 0.4, area->height() * 0.3);
    // The event is built by hand and sent straight to the area, so the result does not depend on
    // where the real pointer is.
    QMouseEvent hover(QEvent::MouseMove, pos, area->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(area, &hover);
    QTest::qWait(50);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(view.complexToolbar(), nullptr);
    EXPECT_TRUE(view.rect().contains(view.complexToolbar()->geometry()));
    EXPECT_FALSE(view.cursorTracker()->lines()[0].isEmpty());
    EXPECT_EQ(view.logScaleWarning()->text(), "");
    expectTidyLayout(view);
    EXPECT_TRUE(view.grab().save(shotPath("plot_line.png")));
}

TEST(PlotScreenshots, Histogram) {
    plot_test::app();
    PlotState state;
    state.plotSettings.xLog = true;  // refused: the warning shows
    LinePlotData data;
    data.xInfo = AxisInfo(1000, 1000.1, 0, "U", "V");
    data.yInfo = AxisInfo(0, 120, 0, "Frequency", "#");
    netcdf4_agent::LinePlotItem counts;
    counts.label = "U";
    // 51 edges for 50 counts: x holds one value more than y, and each bin is 0.1 / 50 = 0.002
    // wide.
    for (int i = 0; i <= 50; ++i) counts.x.push_back(1000 + 0.1 * i / 50);
    // A bell shape with its peak of 120 at i = 25; eight bins away it has dropped to 120 / e,
    // about 44.
    for (int i = 0; i < 50; ++i) counts.y.push_back(120 * std::exp(-std::pow((i - 25) / 8.0, 2)));
    data.items = {counts};
    Histogram view(state, PlotData(PlotType::histogram, data, {}, 2, false), [] {}, plot_test::theme());
    view.resize(900, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(50);
    EXPECT_EQ(view.logScaleWarning()->text(), "log(x): error (non-positive data)");
    EXPECT_TRUE(view.rect().contains(view.logScaleWarning()->geometry()));
    expectTidyLayout(view);
    EXPECT_TRUE(view.grab().save(shotPath("plot_histogram.png")));
}

TEST(PlotScreenshots, ShortDarkLinePlotWithAnOffsetOnY) {
    plot_test::app();
    PlotState state;
    LinePlotData data;
    data.xInfo = AxisInfo(-2, 2, 0, "x", "a.u.");
    data.yInfo = AxisInfo(1000, 1000.1, 0, "U", "V");
    netcdf4_agent::LinePlotItem line;
    line.label = "offset line";
    for (int i = 0; i <= 80; ++i) {
        line.x.push_back(-2 + 4.0 * i / 80);
        // The sine passes through more than two periods, so y covers almost the full range from
        // 1000 to 1000.1. That range is tiny next to its distance from zero, which is what calls
        // for an offset text.
        line.y.push_back(1000.05 + 0.05 * std::sin(i / 6.0));
    }
    data.items = {line};
    LinePlot view(state, PlotData(PlotType::linePlot, data, {}, 1, false), [] {},
                  PlotTheme::dark(QStringLiteral("DejaVu Sans")));
    view.resize(520, 360);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    expectTidyLayout(view);
    yAxis* y = view.yAxisStrip();
    // Checked first because an empty rectangle intersects nothing, and the next expectation would
    // then pass without proving anything.
    EXPECT_FALSE(y->offsetTextRect().isEmpty());
    EXPECT_FALSE(y->offsetTextRect().intersects(QRectF(y->logButton()->geometry())));
    EXPECT_TRUE(view.grab().save(shotPath("plot_line_offset_dark.png")));
}
