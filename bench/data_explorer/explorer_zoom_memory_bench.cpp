// Resident memory over zoom cycles in the data explorer, through the real plot worker: the
// 7000 x 7000 gzip image of bench/plot_heatmap (and, with "line", a line of 4.9e7 points)
// opened as the program opens a file, then 16 cycles of ten wheel steps in over the plot and
// "Reset Plot", each waited out until the view has drawn what it asked for. Prints the
// resident size after every cycle and the growth from the first cycle to the last.
// Runs offscreen unless a platform is set.
//
//   bench_data_explorer_zoom_memory [image|line]
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_explorer/data_explorer.h"
#include "explorer_test_support.h"
#include "plot_environment/plot_environment.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/2D/plot_2d.h"
#include "plot_lib/plots/heatmap/heatmap.h"

using namespace vardelo::explorer;

namespace {

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

void wheel(QWidget* w, QPointF at, int angle) {
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// The plot's zoom area once the panel shows a plot, and whether its view still waits for work
// it asked for (a finer raster of a zoomed heatmap).
struct Plot {
    vardelo::plotenv::PlotEnvironment* panel = nullptr;
    QWidget* area = nullptr;
    vardelo::plot::HeatMap* map = nullptr;
};

Plot plotOf(DataExplorer& explorer) {
    for (auto* p : explorer.panels()) {
        if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) continue;
        Plot plot{p, nullptr, nullptr};
        if (auto* map = dynamic_cast<vardelo::plot::HeatMap*>(p->view())) {
            plot.map = map;
            plot.area = map->zoomArea();
        } else if (auto* lines = dynamic_cast<vardelo::plot::Plot2DAbstract*>(p->view())) {
            plot.area = lines->zoomArea();
        }
        if (plot.area) return plot;
    }
    return {};
}

// Draws until nothing is pending: posted events, the refiner's job.
void settle(DataExplorer& explorer, const Plot& plot) {
    explorer_test::waitUntil(
        [&] {
            explorer.grab();
            return !plot.map || !plot.map->state().refiner().isWaiting();
        },
        std::chrono::seconds(120));
    explorer_test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    explorer.grab();
}

std::string makeFile(const std::filesystem::path& dir, bool line) {
    const std::filesystem::path file = dir / (line ? "line.h5" : "image.h5");
    std::string command;
    if (line) {
        std::ofstream(dir / "make_line.py")
            << "import sys, h5py, numpy as np\n"
               "n = 49000000\n"
               "with h5py.File(sys.argv[1], 'w') as f:\n"
               "    t = f.create_dataset('t', data=np.arange(n, dtype='f8') * 1e-3)\n"
               "    t.attrs['units'] = 's'\n"
               "    t.make_scale('t')\n"
               "    v = f.create_dataset('v', data=np.sin(np.arange(n, dtype='f8') * 1e-4))\n"
               "    v.attrs['units'] = 'V'\n"
               "    v.dims[0].attach_scale(t)\n";
        command = std::string(VARDELO_PYTHON) + " '" + (dir / "make_line.py").string() + "' '" + file.string() + "'";
    } else {
        command = std::string(VARDELO_PYTHON) + " '" VARDELO_SOURCE_DIR "/bench/plot_heatmap/make_gzip_image.py' '" +
                  file.string() + "'";
    }
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        std::exit(1);
    }
    return file.string();
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool line = argc > 1 && std::string(argv[1]) == "line";
    QApplication app(argc, argv);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vardelo-zoom-memory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = makeFile(dir, line);
    int status = 0;
    {
        explorer_test::Engine engine;
        const double before = residentMb();
        DataExplorerArgs args{"0a1b2c3d-0000-4000-8000-00000000abcd",
                              QString::fromStdString(explorer_test::uniqueKey("zoom")), QString::fromStdString(path),
                              "<b>bench</b>", QDir::tempPath() + "/vardelo-zoom-memory-bench",
                              "https://kaplet.example/dataset/"};
        auto explorer = std::make_unique<DataExplorer>(args);
        explorer->resize(1600, 1000);
        explorer->show();
        Plot plot;
        const bool shown = explorer_test::waitUntil(
            [&] {
                plot = plotOf(*explorer);
                return plot.area != nullptr;
            },
            std::chrono::seconds(300));
        if (!shown) {
            std::fprintf(stderr, "the plot was not shown\n");
            return 1;
        }
        settle(*explorer, plot);
        const double open = residentMb();
        std::printf("%s: resident %.0f MB before opening, %.0f MB with the plot drawn\n", line ? "line" : "image",
                    before, open);
        std::vector<double> cycles;
        for (int cycle = 1; cycle <= 16; ++cycle) {
            plot = plotOf(*explorer);
            const QPointF at(plot.area->width() * 0.55, plot.area->height() * 0.45);
            for (int step = 0; step < 10; ++step) {
                wheel(plot.area, at, 120);
                QCoreApplication::processEvents();
                explorer->grab();
            }
            settle(*explorer, plot);
            const double zoomed = residentMb();
            plot = plotOf(*explorer);
            plot.panel->toolbarButton("Reset Plot")->click();
            settle(*explorer, plotOf(*explorer));
            cycles.push_back(residentMb());
            std::printf("cycle %2d: zoomed in %.0f MB, reset %.0f MB\n", cycle, zoomed, cycles.back());
            std::fflush(stdout);
        }
        const double growth = cycles.back() - cycles.front();
        const double peak = *std::max_element(cycles.begin(), cycles.end());
        std::printf("growth over the cycles: %.0f MB from cycle 1 to 16 (highest %.0f MB); target < 50 MB: %s\n",
                    growth, peak - cycles.front(), growth < 50 && peak - cycles.front() < 50 ? "met" : "NOT met");
        if (!(growth < 50)) status = 2;
        explorer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::filesystem::remove_all(dir);
    return status;
}
