// One wheel step over a line plot of 10^7 points from a netCDF-4 file written at start: the
// gesture, the update request, the real plot worker thinning the line to the new window, the
// result back on the UI thread and the view's repainted 1600 x 900 frame, for the line stored
// as float64 and as float32. Prints the figures. Target: every step under 100 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>

#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "netcdf4_agent/streams/plot_stream.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/2D/plot_2d.h"

namespace fs = std::filesystem;
using namespace netcdf4_agent;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the calling thread's event loop in slices of up to 1 ms until done() holds, so work queued
// to this thread goes on during the wait. The condition is tested before the deadline, so a result
// that arrives in the last slice still counts as success.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The variable takes no axis itself (notApplicable); its single dimension, /x, is put on the x
// axis.
PlotState lineState(const std::string& path, const std::string& variable) {
    std::vector<PlotItem> items;
    items.emplace_back(path, "/" + variable,
                       DimInfo(variable, "Signal", "V", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/x", "Time", "s", AxisSelection(AxisSelectionType::xAxis))});
    return PlotState(std::move(items), PlotSettings{});
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("vardelo-wheel-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "line.nc").string();
    const std::string command = std::string(VARDELO_PYTHON) + " " + BENCH_MAKE_FILE + " " + file;
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not write the fixture file\n");
        return 1;
    }
    // The plot state store lives in this run's own folder, so it goes away with the fixture at the
    // end.
    initStorage(plotStateStoreFolder((folder / "user_data").string()));
    netCDF4EngineCommunicator();

    int failures = 0;
    int plot = 0;
    for (const char* variable : {"signal", "signal32"}) {
        PlotStream stream("dataset-1", "bench_1", "line", ++plot, lineState(file, variable));
        std::unique_ptr<vardelo::plot::LinePlot> view;
        int results = 0;
        QImage frame(1600, 900, QImage::Format_ARGB32_Premultiplied);
        // results is raised before the frame is painted, but waitFor tests it only after the event
        // handler has returned, so a step's time includes the render below.
        auto subscription = stream.stream().listen([&](const SharedPlotData& data) {
            if (data->plotType != PlotType::linePlot) return;
            ++results;
            // The first result builds the view; later ones update it in place.
            if (!view) {
                view = std::make_unique<vardelo::plot::LinePlot>(stream.plotState(), *data,
                                                                 [&stream] { stream.plotUpdateRequest(); });
                view->resize(1600, 900);
                view->ensureBuilt();
            } else {
                view->updatePlotData(std::get<LinePlotData>(data->plotData));
            }
            view->render(&frame);
        });
        if (!waitFor([&] { return results >= 1; }, std::chrono::seconds(120))) {
            std::fprintf(stderr, "no first result for %s\n", variable);
            return 1;
        }
        std::vector<double> steps;
        for (int i = 0; i < 12; ++i) {
            vardelo::plot::ZoomPanArea* area = view->zoomArea();
            const QPointF pos(area->width() * 0.5, area->height() * 0.5);
            // Taken before the event is sent, so that a result arriving at any moment after it is
            // counted.
            const int before = results;
            const auto start = Clock::now();
            // Alternating in and out, so the window stays on the data.
            QWheelEvent event(pos, pos, QPoint(), QPoint(0, i % 2 == 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // sendEvent runs the area's handler before it returns, so the handling of the gesture
            // is part of the measured time.
            QApplication::sendEvent(area, &event);
            // A step that times out is left out of the figures but makes the exit status 1.
            if (!waitFor([&] { return results > before; }, std::chrono::seconds(30))) {
                ++failures;
                continue;
            }
            steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(steps.begin(), steps.end());
        if (!steps.empty()) {
            // With all 12 steps present the median is steps[6], the upper of the two middle
            // values. A step over the target is only printed and does not change the exit status.
            std::printf("wheel step to repainted frame, 10^7 points as %s, %zu steps: median %.1f ms, best %.1f ms, "
                        "worst %.1f ms (target: every step < 100 ms)\n",
                        std::string(variable) == "signal" ? "float64" : "float32", steps.size(),
                        steps[steps.size() / 2], steps.front(), steps.back());
        }
        // The listener refers to view, frame and results, and the view's callback to stream, so
        // the subscription ends first, then the view, then the stream.
        subscription.cancel();
        view.reset();
        stream.dispose();
    }
    // The store is closed before the folder that holds it is deleted.
    plotStateStore().close();
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
