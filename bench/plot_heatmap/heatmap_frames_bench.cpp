// A 2000 x 2000, a 4000 x 4000 and a 7000 x 7000 heatmap computed by the plot engine from
// netCDF-4 files written at start, shown in a 1600 x 900 view: the first frame from the request
// (the worker's computation, the result mapped off the UI thread, the view built and painted),
// the UI thread's share of it, the memory it takes beyond the file's data, and the repaint after
// a wheel zoom step and after a pan step. Targets: first frame under 240 ms (2000) and 600 ms
// (4000); beyond the file's data under 200 MB at 4000 and 250 MB at 7000; a zoom or pan
// repaint under 16 ms. Then the 7000 x 7000 float32 gzip image beside h5py + numpy (size 0 on
// the command line runs only that).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/engine/plot_worker.h"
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

// The process's resident and peak resident memory in MB.
std::pair<double, double> memoryMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024;
    }
    return {rss, peak};
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

PlotState heatmapState(const std::string& path) {
    std::vector<PlotItem> items;
    items.emplace_back(path, "/image", DimInfo("image", "Image", "V", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/row", "Row", "m", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/col", "Column", "m", AxisSelection(AxisSelectionType::xAxis))});
    return PlotState(std::move(items), PlotSettings{});
}

// Runs a Python command line; its first output line, empty on failure.
std::string pythonLine(const std::string& arguments) {
    const std::string command = std::string(VARDELO_PYTHON) + " " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char buffer[256] = {};
    const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !got) return {};
    return buffer;
}

int runFile(const std::string& file, int side, double fileMB, double firstTarget, double memoryTarget, int cycles,
            const std::string& valuesCrc = {});

int run(const fs::path& folder, int side, double firstTarget, double memoryTarget) {
    const std::string file = (folder / ("plot" + std::to_string(side) + ".nc")).string();
    const std::string command =
        std::string(VARDELO_PYTHON) + " " + BENCH_MAKE_FILE + " " + file + " " + std::to_string(side);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not write the fixture file\n");
        return 1;
    }
    return runFile(file, side, double(side) * side * 8 / 1e6, firstTarget, memoryTarget, 0);
}

// The 7000 x 7000 float32 gzip image in 500 x 500 chunks beside h5py + numpy reading it and
// taking its extremes, in the same run: first frame at or ahead of the reference, peak resident
// under 1 GB during the load, no growth over repeated zoom, drag and reset cycles.
int runGzip(const fs::path& folder) {
    const std::string file = (folder / "gzip7000.h5").string();
    if (std::system((std::string(VARDELO_PYTHON) + " " + BENCH_MAKE_GZIP + " " + file).c_str()) != 0) {
        std::fprintf(stderr, "could not write the gzip image\n");
        return 1;
    }
    const std::string reference = pythonLine(std::string(BENCH_MAKE_GZIP) + " " + file + " reference");
    if (reference.empty()) {
        std::fprintf(stderr, "the h5py + numpy reference failed\n");
        return 1;
    }
    std::printf("chunked gzip image, h5py + numpy read and extremes: %.1f ms (min, max: %s)\n",
                std::stod(reference) * 1000, reference.substr(reference.find(' ') + 1, reference.find_last_not_of("\n") - reference.find(' ')).c_str());
    // Not timed: h5py's values as float64, for the check that the plot holds the same.
    const std::string crc = pythonLine(std::string(BENCH_MAKE_GZIP) + " " + file + " checksum");
    return runFile(file, 7000, 7000.0 * 7000 * 4 / 1e6, std::stod(reference) * 1000, 0, 8,
                   crc.substr(0, crc.find_last_not_of("\n") + 1));
}

int runFile(const std::string& file, int side, double fileMB, double firstTarget, double memoryTarget, int cycles,
            const std::string& valuesCrc) {
    PlotState state = heatmapState(file);
    // The program lists a file's plottable variables before any plot of it is asked for (the
    // file was opened once, its reading library loaded); the values are not read by that.
    if (readPlotItems(file).empty()) {
        std::fprintf(stderr, "no plottable variable in the fixture file\n");
        return 1;
    }
    CacheManager cache;
    resetPeak();
    const auto [rssBefore, peakBefore] = memoryMB();
    (void)peakBefore;
    const auto start0 = Clock::now();
    PlotData raw = generatePlotData(1, state, cache);
    const double computeMs = msSince(start0);
    if (raw.plotType != PlotType::heatMap) {
        std::fprintf(stderr, "no heatmap: %s\n", std::get<PlotError>(raw.plotData).message.c_str());
        return 1;
    }
    const auto meshesBefore = TriangleMesh::liveCount();
    const QSize size(1600, 900);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    // The window's backing store: painted before the result arrives (the placeholder).
    frame.fill(Qt::white);

    // The meshes are made off the UI thread, as the plot stream does.
    const auto mapStart = Clock::now();
    auto mapped = std::async(std::launch::async, [&raw] {
                      return std::make_shared<PlotData>(plotDataMapper(std::move(raw)));
                  }).get();
    const double mapMs = msSince(mapStart);
    const auto uiStart = Clock::now();
    const auto& item = std::get<HeatMapData>(mapped->plotData).items.at(0);
    const auto meshes = item.vertices.size();
    const bool raster = item.cellRaster != nullptr;
    int requests = 0;
    // The view shares the stream's result, as the plot panel hands it over.
    vardelo::plot::HeatMap view(state, std::shared_ptr<const PlotData>(mapped), [&] { ++requests; });
    view.resize(size);
    view.ensureBuilt();
    {
        QPainter painter(&frame);
        view.render(&painter);
    }
    const double uiMs = msSince(uiStart);
    const double firstMs = msSince(start0);
    const auto [rssAfter, peakAfter] = memoryMB();

    vardelo::plot::ZoomPanArea* area = view.zoomArea();
    const QPointF centre(area->width() / 2.0, area->height() / 2.0);
    std::vector<double> zoomMs, panMs;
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
    }

    std::printf("heatmap %d x %d, %zu meshes%s, view %d x %d\n", side, side, meshes,
                raster ? ", drawn from a cell raster" : "", size.width(), size.height());
    if (raster)
        std::printf("  raster %zu x %zu cells\n", item.cellRaster->columns, item.cellRaster->rows);
    std::printf("  first frame from the request:             %8.1f ms", firstMs);
    if (firstTarget > 0) std::printf("   (target < %.0f ms)", firstTarget);
    std::printf("\n");
    std::printf("    worker computation %.1f ms, meshes (off the UI thread) %.1f ms, UI thread %.1f ms\n", computeMs,
                mapMs, uiMs);
    std::printf("  memory beyond the file's %.0f MB of data: %8.0f MB resident, peak %.0f MB", fileMB,
                rssAfter - rssBefore - fileMB, peakAfter - rssBefore - fileMB);
    if (memoryTarget > 0) std::printf("   (target < %.0f MB)", memoryTarget);
    std::printf("\n  resident in all: %.0f MB, peak %.0f MB\n", rssAfter, peakAfter);
    if (!valuesCrc.empty()) {
        const auto values = item.zValues.span();
        const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(values.data()), values.size_bytes());
        std::printf("  plotted values equal h5py's (CRC-32 of %zu float64): %s\n", values.size(),
                    std::to_string(crc) == valuesCrc ? "yes" : ("NO: " + std::to_string(crc) + " against " + valuesCrc).c_str());
    }
    std::printf("  repaint after a wheel zoom step, median:  %8.1f ms   (target < 16 ms)\n", median(zoomMs));
    std::printf("  repaint after a pan step, median:         %8.1f ms   (target < 16 ms)\n", median(panMs));
    std::printf("  update requests sent by zoom and pan: %d\n", requests);
    // Zoom in, drag, zoom out and reset, again and again: what is resident must not creep.
    for (int c = 0; c < cycles; ++c) {
        for (int i = 0; i < 4; ++i) area->controller().wheel(centre, -120);
        area->controller().scaleStart(centre);
        area->controller().scaleUpdate(centre + QPointF(80, 40), 1, 1, 1, 1);
        for (int i = 0; i < 4; ++i) area->controller().wheel(centre, 120);
        view.resetZoom();
        QPainter painter(&frame);
        view.render(&painter);
        painter.end();
        std::printf("  resident after zoom, drag and reset cycle %d: %.0f MB\n", c + 1, memoryMB().first);
    }
    mapped->releaseNativeResources();
    std::printf("  meshes left after the result is released: %lld\n",
                static_cast<long long>(TriangleMesh::liveCount() - meshesBefore));
    fs::remove(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("vardelo-heatmap-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Sizes named on the command line run alone (for a profiler), in the order given.
    std::vector<int> sides;
    for (int k = 1; k < argc; ++k) sides.push_back(std::atoi(argv[k]));
    const bool gzip = sides.empty() || std::find(sides.begin(), sides.end(), 0) != sides.end();
    if (sides.empty()) sides = {2000, 4000, 7000};
    sides.erase(std::remove(sides.begin(), sides.end(), 0), sides.end());
    int failures = 0;
    // First, while the process is small: the load's peak is its own.
    if (gzip) failures += runGzip(folder);
    for (int side : sides)
        failures += run(folder, side, side == 2000 ? 240 : side == 4000 ? 600 : 0, side == 2000 ? 0 : side == 4000 ? 200 : 250);
    fs::remove_all(folder);
    return failures;
}
