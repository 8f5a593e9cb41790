// Opens a netCDF-4 file with 14 recommended plots (8 lines, 6 heatmaps of 100 x 120) in the
// data explorer with the real plot worker and prints the time until every panel has painted
// its first result. Runs offscreen unless a platform is set.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "data_explorer/data_explorer.h"
#include "explorer_test_support.h"
#include "paint_watcher.h"
#include "plot_environment/plot_environment.h"

using namespace vardelo::explorer;

namespace {

using vardelo::bench::PaintWatcher;

double openOnce(const std::string& path, int round) {
    PaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    QElapsedTimer clock;
    clock.start();
    DataExplorerArgs args{"0a1b2c3d-0000-4000-8000-00000000abcd",
                          QString::fromStdString(explorer_test::uniqueKey("bench" + std::to_string(round))),
                          QString::fromStdString(path), "<b>bench</b>", QDir::tempPath() + "/vardelo-explorer-bench",
                          "https://kaplet.example/dataset/"};
    auto explorer = std::make_unique<DataExplorer>(args);
    explorer->resize(1600, 8000);  // every row on screen
    explorer->show();
    const bool done = explorer_test::waitUntil(
        [&] {
            return explorer->shown() == DataExplorer::Shown::grid && !explorer->panels().empty() &&
                   watcher.drawn.size() == explorer->panels().size();
        },
        std::chrono::seconds(120));
    const double ms = clock.nsecsElapsed() / 1e6;
    const auto panels = explorer->panels().size();
    qApp->removeEventFilter(&watcher);
    explorer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!done) {
        std::fprintf(stderr, "round %d: only %zu of %zu panels drew a result\n", round, watcher.drawn.size(), panels);
        std::exit(1);
    }
    std::printf("round %d: %zu panels, every first result painted after %.1f ms\n", round, panels, ms);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    explorer_test::Engine engine;
    const std::string path = explorer_test::fixture("many.nc");
    std::vector<double> times;
    for (int round = 1; round <= 5; ++round) times.push_back(openOnce(path, round));
    const double first = times.front();  // includes the worker's scan of the file
    std::sort(times.begin(), times.end());
    std::printf("open to all first results painted: first %.1f ms, best %.1f ms, median %.1f ms\n", first,
                times.front(), times[times.size() / 2]);
    return 0;
}
