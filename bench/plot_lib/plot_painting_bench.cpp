// A line of 8,000 points (as the worker sends a thinned line) with error bars, grid, both axes and
// the legend painted into a 1600 x 900 image: the whole frame of a line plot view.
// Target: under 16 ms per frame.

#include <benchmark/benchmark.h>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "plot_lib/plots/2D/line_painters.h"
#include "plot_lib/plots/2D/plot_2d.h"

using namespace vardelo::plot;

namespace {

netcdf4_agent::LinePlotData thinnedLine() {
    netcdf4_agent::LinePlotData data;
    netcdf4_agent::LinePlotItem item;
    item.label = "$\\alpha$ signal";
    item.subSampleStep = 2048;
    item.yErr = std::vector<double>{};
    for (int i = 0; i < 8000; ++i) {
        item.x.push_back(i * 1e-3);
        item.y.push_back(std::sin(i * 0.01) + 0.1 * std::sin(i * 0.37));
        item.yErr->push_back(0.05);
    }
    data.xInfo = netcdf4_agent::AxisInfo(0, 7.999, 0, "time", "s");
    data.yInfo = netcdf4_agent::AxisInfo(-1.15, 1.15, 0, "U", "V");
    data.items = {item};
    data.isSubSampled = true;
    return data;
}

void BM_PaintLinePlotFrame(benchmark::State& s) {
    netcdf4_agent::PlotState state;
    LinePlot view(state, netcdf4_agent::PlotData(netcdf4_agent::PlotType::linePlot, thinnedLine(), {}, 1, false),
                  [] {});
    view.resize(1600, 900);
    view.ensureBuilt();
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : s) {
        image.fill(Qt::white);
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintLinePlotFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The line with its dots and error bars alone, to tell the painter's share from the frame's.
void BM_PaintLinesOnly(benchmark::State& s) {
    const auto data = thinnedLine();
    LimitSelection xl, yl;
    AxisData x(xl, data.xInfo, true, 0.015), y(yl, data.yInfo, false, 0.015);
    QImage image(1530, 840, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : s) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintLines(painter, image.size(), data.items, x, y);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintLinesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
