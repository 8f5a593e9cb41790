// The heatmap view over a fake plot stream: results of the same state code with switched
// scales, "Reset Plot", colour bar drags reaching the stream, the overlays, the image export and
// the meshes, which the view draws and the stream alone releases.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "netcdf4_agent/streams/triangle_mesh.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/cbar/cbar_gestures.h"
#include "plot_lib/plots/cbar/color_bar_widget.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_lib/plots/heatmap/heatmap.h"
#include "plot_lib/plots/heatmap/vertex_heatmap.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using namespace netcdf4_agent;

namespace {

// The worker's result for an nx x ny grid of values v = i + j over x = 0..nx-1, y = 0..ny-1,
// patched as the engine does, with small patches so there are several meshes.
PlotData rawResult(int nx, int ny, AxisScaleMode x = AxisScaleMode::linear, AxisScaleMode y = AxisScaleMode::linear,
                   AxisScaleMode z = AxisScaleMode::linear, bool complex = false) {
    HeatMapItemRaw item;
    item.xInfo = AxisInfo(-0.5, nx - 0.5, nx, "x", "m");
    item.xInfo.scaleMode = x;
    item.yInfo = AxisInfo(-0.5, ny - 0.5, ny, "y", "m");
    item.yInfo.scaleMode = y;
    item.zInfo = AxisInfo(0, nx + ny - 2, 1000, "Signal", "V");
    item.zInfo.scaleMode = z;
    item.zHistogram.assign(1000, 0.0);
    for (int k = 0; k < 1000; ++k) item.zHistogram[std::size_t(k)] = std::exp(-std::pow((k - 500) / 200.0, 2));
    const int perPatch = nx * 2;
    std::vector<double> zValues;
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            const int cell = i * nx + j;
            if (cell % perPatch == 0) item.patches.push_back(VertexPatchDataRaw::forCells(std::min(perPatch, nx * ny - cell)));
            auto& p = item.patches.back();
            const auto w = std::size_t(cell % perPatch);
            const float u0 = float(j) / nx, u1 = float(j + 1) / nx, v0 = 1 - float(i + 1) / ny, v1 = 1 - float(i) / ny;
            // y rises upwards: row i lies between v0 and v1 counted from the top.
            const float pos[8] = {u0, v1, u1, v1, u0, v0, u1, v0};
            std::copy(pos, pos + 8, p.positions.begin() + std::ptrdiff_t(8 * w));
            const std::uint32_t color = 0xFF000000u | (std::uint32_t(20 * j) << 16) | (std::uint32_t(20 * i) << 8);
            std::fill(p.colors.begin() + std::ptrdiff_t(4 * w), p.colors.begin() + std::ptrdiff_t(4 * w + 4), color);
            const auto b = static_cast<std::uint16_t>(4 * w);
            const std::uint16_t idx[6] = {b, std::uint16_t(b + 1), std::uint16_t(b + 2), std::uint16_t(b + 1),
                                          std::uint16_t(b + 2), std::uint16_t(b + 3)};
            std::copy(idx, idx + 6, p.indices.begin() + std::ptrdiff_t(6 * w));
            zValues.push_back(i + j);
        }
    }
    item.zValues = std::move(zValues);
    for (int j = 0; j <= nx; ++j) item.xEdges.push_back(j - 0.5);
    for (int i = 0; i <= ny; ++i) item.yEdges.push_back(i - 0.5);
    item.size = {double(nx), double(ny)};
    return PlotData(PlotType::heatMap, HeatMapDataRaw{{std::move(item)}}, {}, 7, complex);
}

// What the view needs of a plot stream: the state, the newest mapped result, the requests.
struct FakeStream {
    PlotState state;
    std::shared_ptr<PlotData> last;
    int requests = 0;
    void offer(PlotData raw) {
        if (last) last->releaseNativeResources();
        last = std::make_shared<PlotData>(plotDataMapper(std::move(raw)));
    }
    const HeatMapData& heatmap() const { return std::get<HeatMapData>(last->plotData); }
    std::function<void()> updateRequest() {
        return [this] { ++requests; };
    }
    void end() {
        if (last) last->releaseNativeResources();
        last.reset();
    }
};

struct View {
    explicit View(PlotData raw = rawResult(8, 6)) {
        plot_test::app();
        stream.offer(std::move(raw));
        view = std::make_unique<HeatMap>(stream.state, *stream.last, stream.updateRequest(), plot_test::theme());
        view->resize(800, 500);
        view->show();
        view->ensureBuilt();
    }
    FakeStream stream;
    std::unique_ptr<HeatMap> view;
};

}  // namespace

TEST(HeatMapView, AxesHaveNoPaddingAndShareThePlotStatesLimits) {
    View v;
    HeatMapState& s = v.view->state();
    EXPECT_EQ(s.xAxisData().min(), -0.5);
    EXPECT_EQ(s.xAxisData().max(), 7.5);
    EXPECT_EQ(&s.xAxisData().limits(), &v.stream.state.axisLimits().xLimits);
    EXPECT_EQ(&s.cBarData().zLimits(), &v.stream.state.axisLimits().zLimits);
    EXPECT_EQ(s.viewTransform(), ViewTransform::identity());
    EXPECT_EQ(s.zAxisData().max(), 12);
    // Layout: y axis, image, a 10 px gap, the 70 px colour bar; the x axis under the image.
    const QRect image = v.view->zoomArea()->geometry();
    const QRect bar = v.view->colorBar()->geometry();
    EXPECT_EQ(bar.width(), 70);
    EXPECT_EQ(bar.left(), image.right() + 1 + 10);
    EXPECT_EQ(bar.right(), 800 - 2);
    EXPECT_EQ(v.view->xAxisStrip()->geometry().left(), image.left());
    EXPECT_EQ(v.view->xAxisStrip()->geometry().width(), image.width());
    // Below the x axis, the read-out's strip: as high as its three lines.
    EXPECT_EQ(v.view->xAxisStrip()->geometry().bottom(), 500 - 2 - v.view->cursorTracker()->sizeHint().height());
    EXPECT_GE(v.view->cursorTracker()->sizeHint().height(), 30);
    EXPECT_EQ(v.view->complexToolbar(), nullptr);  // no complex data
    ASSERT_NE(v.view->logScaleWarning(), nullptr);
    EXPECT_EQ(v.stream.requests, 0);
}

TEST(HeatMapView, SameCodeWithTheXScaleSwitchedResetsXAndKeepsTheYZoom) {
    View v;
    HeatMapState& s = v.view->state();
    auto& limits = v.stream.state.axisLimits();
    limits.xLimits = {1, 3};
    limits.yLimits = {0.5, 2.5};
    s.xAxisData().updateImageTransform(s.viewTransform());
    s.yAxisData().updateImageTransform(s.viewTransform());
    const double yScale = s.viewTransform()[5], yShift = s.viewTransform()[13];
    ASSERT_NE(yScale, 1);
    v.stream.offer(rawResult(8, 6, AxisScaleMode::log10));
    v.view->updateImageData(v.stream.heatmap());
    EXPECT_TRUE(std::isnan(limits.xLimits.min) && std::isnan(limits.xLimits.max));
    EXPECT_EQ(s.viewTransform()[0], 1);
    EXPECT_EQ(s.viewTransform()[12], 0);
    EXPECT_EQ(limits.yLimits.min, 0.5);
    EXPECT_DOUBLE_EQ(s.viewTransform()[5], yScale);
    EXPECT_DOUBLE_EQ(s.viewTransform()[13], yShift);
    EXPECT_EQ(v.stream.requests, 0);
}

TEST(HeatMapView, SameCodeWithTheZScaleSwitchedMakesColourLimitsAutomaticAndKeepsStops) {
    View v;
    HeatMapState& s = v.view->state();
    auto& limits = v.stream.state.axisLimits();
    limits.xLimits = {1, 3};
    s.xAxisData().updateImageTransform(s.viewTransform());
    limits.zLimits.min = 2;
    limits.zLimits.max = 9;
    limits.zLimits.heatmapColors = {{0.1, 0xFF112233u}, {0.9, 0xFF445566u}};
    const ViewTransform zoomed = s.viewTransform();
    v.stream.offer(rawResult(8, 6, AxisScaleMode::linear, AxisScaleMode::linear, AxisScaleMode::log10));
    v.view->updateImageData(v.stream.heatmap());
    EXPECT_TRUE(std::isnan(limits.zLimits.min) && std::isnan(limits.zLimits.max));
    EXPECT_EQ(limits.zLimits.heatmapColors.size(), 2u);
    EXPECT_EQ(s.viewTransform(), zoomed);
    EXPECT_EQ(limits.xLimits.min, 1);
    EXPECT_EQ(s.cBarData().scaleMode(), AxisScaleMode::log10);
    EXPECT_EQ(v.view->colorBar()->maxText(), QString("1e12"));
    // A limit drag afterwards edits the plot state and reaches the stream.
    s.cBarData().limitHandleDragUpdate(1, 0.5);
    EXPECT_NEAR(limits.zLimits.max, 6, 1e-9);
    EXPECT_EQ(v.stream.requests, 1);
    EXPECT_EQ(v.view->colorBar()->maxText(), QString("1e6"));
}

TEST(HeatMapView, ResetPlotSendsNothingAndKeepsTheColourLimits) {
    View v;
    HeatMapState& s = v.view->state();
    auto& limits = v.stream.state.axisLimits();
    ZoomPanArea* area = v.view->zoomArea();
    area->controller().wheel({area->width() / 2.0, area->height() / 2.0}, -120);
    EXPECT_NE(s.viewTransform(), ViewTransform::identity());
    EXPECT_FALSE(std::isnan(limits.xLimits.min));
    limits.zLimits.min = 3;
    limits.zLimits.max = 4;
    const int rebuilds = v.view->rebuildCount();
    v.view->resetZoom();
    EXPECT_TRUE(std::isnan(limits.xLimits.min) && std::isnan(limits.yLimits.max));
    for (int i : {0, 5}) EXPECT_EQ(s.viewTransform()[i], 1) << i;  // the scales and shifts the image uses
    for (int i : {12, 13}) EXPECT_EQ(s.viewTransform()[i], 0) << i;
    EXPECT_EQ(s.xAxisData().min(), -0.5);
    EXPECT_EQ(limits.zLimits.min, 3);
    EXPECT_EQ(limits.zLimits.max, 4);
    EXPECT_EQ(v.stream.requests, 0);
    EXPECT_GT(v.view->rebuildCount(), rebuilds);
}

TEST(HeatMapView, DraggingAColourLimitSendsOneRequestPerMove) {
    View v;
    CBarGesturesDetector* g = v.view->colorBar()->gestures();
    const double L = g->height() - 15.0;
    const QPointF start(10, 7.5 + L - 1);  // the lower line sits at the bottom: 10 px tolerance
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, p, g->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(g, &e);
    };
    send(QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(g->hoveredLimit, 0);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i) send(QEvent::MouseMove, start - QPointF(0, 8 * i), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(v.stream.requests, 5);
    send(QEvent::MouseButtonRelease, start - QPointF(0, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v.stream.requests, 5);
    EXPECT_NEAR(v.stream.state.axisLimits().zLimits.min, 40 / L * 12, 1e-9);
    EXPECT_EQ(v.view->colorBar()->gestures(), g);  // the rebuilds kept the gesture area
}

TEST(HeatMapView, LogSwitchesAndComplexMappingSetTheStateAndRequest) {
    View v(rawResult(8, 6, AxisScaleMode::linear, AxisScaleMode::linear, AxisScaleMode::linear, true));
    ASSERT_NE(v.view->complexToolbar(), nullptr);
    EXPECT_TRUE(v.view->rect().contains(v.view->complexToolbar()->geometry()));
    // Over the image, clear of the x axis and its tick labels.
    EXPECT_FALSE(v.view->complexToolbar()->geometry().intersects(v.view->xAxisStrip()->geometry()));
    v.view->colorBar()->logToggle()->click();
    EXPECT_TRUE(v.stream.state.plotSettings.zLog);
    v.view->xAxisStrip()->logButton()->click();
    EXPECT_TRUE(v.stream.state.plotSettings.xLog);
    v.view->yAxisStrip()->logButton()->click();
    EXPECT_TRUE(v.stream.state.plotSettings.yLog);
    ASSERT_TRUE(v.view->complexToolbar()->tapChip("Re"));
    EXPECT_EQ(v.stream.state.plotSettings.complexMapping.mode, ComplexMappingMode::real);
    EXPECT_EQ(v.stream.requests, 4);
}

TEST(HeatMapView, CursorReadOutFindsTheCellUnderThePointer) {
    View v;
    ZoomPanArea* area = v.view->zoomArea();
    // Cell x 2, y 1 (x from the left, y from the bottom): value 3.
    const QPointF p(area->width() * (2.5 / 8), area->height() * (1 - 1.5 / 6));
    QMouseEvent hover(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(area, &hover);
    const QStringList lines = v.view->cursorTracker()->lines();
    ASSERT_EQ(lines.size(), 3);
    // Named by the colour bar's title.
    EXPECT_TRUE(lines[2].startsWith(" Signal : 3")) << lines[2].toStdString();
    // In a strip of its own below the x axis.
    const QRect box = v.view->cursorTracker()->geometry();
    EXPECT_GE(box.top(), v.view->xAxisStrip()->geometry().bottom() + 1);
    EXPECT_LE(box.bottom(), v.view->rect().bottom());
}

TEST(HeatMapView, ExportAndPaintingDrawTheMeshesWhichOnlyTheStreamReleases) {
    const auto start = TriangleMesh::liveCount();
    {
        View v;
        const auto withView = TriangleMesh::liveCount();
        EXPECT_EQ(withView, start + 3);  // 48 cells in patches of 16
        const QImage shot = v.view->grab().toImage();
        EXPECT_EQ(TriangleMesh::liveCount(), withView);
        // The image shows the cells, the colour bar its gradient.
        const QRect image = v.view->zoomArea()->geometry();
        EXPECT_EQ(shot.pixel(image.left() + 2, image.bottom() - 2), qRgb(0, 0, 0) | 0xFF000000u);
        EXPECT_EQ(shot.pixel(image.right() - 2, image.top() + 2), qRgb(140, 100, 0));
        const QRect bar = v.view->colorBar()->geometry();
        EXPECT_GT(plot_test::countNot(shot, shot.pixel(bar.right(), bar.top() + 100), bar), 500);
        v.stream.offer(rawResult(4, 4));
        v.view->updateImageData(v.stream.heatmap());
        v.view->grab();
        EXPECT_EQ(TriangleMesh::liveCount(), start + 2);  // the replaced result was released
        v.stream.end();
        EXPECT_EQ(TriangleMesh::liveCount(), start);
        v.view->grab();  // released meshes draw nothing and do not fail
    }
    EXPECT_EQ(TriangleMesh::liveCount(), start);
}
