// A 2000 x 2000 heatmap (4 * 10^6 cells in about 245 meshes) computed by the plot engine from a
// netCDF-4 file written at start, shown in a 1600 x 900 view: the first frame from the arrived
// result (meshes made, view built, painted) and the repaint after a wheel zoom step and after a
// pan step (the meshes drawn through the changed transform). Targets: first frame under 300 ms,
// a zoom or pan repaint under 16 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "netcdf4_agent/streams/triangle_mesh.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/heatmap/heatmap.h"
#include "plot_lib/plots/heatmap/vertex_heatmap.h"

namespace fs = std::filesystem;
using namespace netcdf4_agent;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

PlotState heatmapState(const std::string& path) {
    std::vector<PlotItem> items;
    items.emplace_back(path, "/image", DimInfo("image", "Image", "V", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/row", "Row", "m", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/col", "Column", "m", AxisSelection(AxisSelectionType::xAxis))});
    return PlotState(std::move(items), PlotSettings{});
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("vardelo-heatmap-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "plot.nc").string();
    const std::string command = std::string(VARDELO_PYTHON) + " " + BENCH_MAKE_FILE + " " + file;
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not write the fixture file\n");
        return 1;
    }
    PlotState state = heatmapState(file);
    CacheManager cache;
    PlotData raw = generatePlotData(1, state, cache);
    if (raw.plotType != PlotType::heatMap) {
        std::fprintf(stderr, "no heatmap: %s\n", std::get<PlotError>(raw.plotData).message.c_str());
        return 1;
    }
    const auto meshesBefore = TriangleMesh::liveCount();
    const QSize size(1600, 900);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);

    // First frame: the UI thread's whole share once the result has arrived.
    const auto firstStart = Clock::now();
    PlotData mapped = plotDataMapper(std::move(raw));
    const double mapMs = msSince(firstStart);
    const auto meshes = std::get<HeatMapData>(mapped.plotData).items.at(0).vertices.size();
    int requests = 0;
    vardelo::plot::HeatMap view(state, mapped, [&] { ++requests; });
    view.resize(size);
    view.ensureBuilt();
    {
        QPainter painter(&frame);
        view.render(&painter);
    }
    const double firstMs = msSince(firstStart);

    vardelo::plot::ZoomPanArea* area = view.zoomArea();
    const QPointF centre(area->width() / 2.0, area->height() / 2.0);
    std::vector<double> zoomMs, panMs, imageMs;
    for (int i = 0; i < 15; ++i) {
        auto start = Clock::now();
        area->controller().wheel(centre, i < 8 ? -120 : 120);  // in, then out again
        {
            QPainter painter(&frame);
            view.render(&painter);
        }
        zoomMs.push_back(msSince(start));

        start = Clock::now();
        area->controller().scaleStart(centre);
        area->controller().scaleUpdate(centre + QPointF(25, 10), 1, 1, 1, 1);
        {
            QPainter painter(&frame);
            view.render(&painter);
        }
        panMs.push_back(msSince(start));

        start = Clock::now();
        {
            QPainter painter(&frame);
            vardelo::plot::VertexHeatMapPainter(std::get<HeatMapData>(mapped.plotData).items.at(0).vertices,
                                                view.state().viewTransform())
                .paint(painter, QSizeF(area->size()));
        }
        imageMs.push_back(msSince(start));
    }
    view.resetZoom();
    auto start = Clock::now();
    {
        QPainter painter(&frame);
        view.render(&painter);
    }
    const double wholeGridMs = msSince(start);

    std::printf("heatmap 2000 x 2000, %zu meshes, view %d x %d\n", meshes, size.width(), size.height());
    std::printf("  first frame (meshes made, view built and painted): %8.1f ms   (meshes alone %.1f ms; target < 300 ms)\n",
                firstMs, mapMs);
    std::printf("  repaint after a wheel zoom step, median:           %8.1f ms   (target < 16 ms)\n", median(zoomMs));
    std::printf("  repaint after a pan step, median:                  %8.1f ms   (target < 16 ms)\n", median(panMs));
    std::printf("  image alone (meshes through the transform), median:%8.1f ms\n", median(imageMs));
    std::printf("  repaint of the whole grid after Reset Plot:        %8.1f ms\n", wholeGridMs);
    std::printf("  update requests sent by zoom and pan: %d\n", requests);
    mapped.releaseNativeResources();
    std::printf("  meshes left after the result is released: %lld\n",
                static_cast<long long>(TriangleMesh::liveCount() - meshesBefore));
    fs::remove_all(folder);
    return 0;
}
