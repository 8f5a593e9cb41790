// From the moment the file viewer hands a local netCDF-4 file to the data explorer (the click,
// once the file is on disk) to the first painted frame of its one plot, a float32 image of
// 2000 x 2000, 4000 x 4000 and 7000 x 7000, through the real plot worker; with the phases on
// the way: the listing and recommended plots answered, the grid built, the first paint.
// Runs offscreen unless a platform is set. Arguments: rounds (default 3), then sides.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_explorer/data_explorer.h"
#include "explorer_test_support.h"
#include "paint_watcher.h"
#include "plot_environment/plot_environment.h"

using namespace vardelo::explorer;

namespace {

using vardelo::bench::PaintWatcher;

struct Phases {
    double listed = 0, grid = 0, painted = 0;
};

Phases openOnce(const std::string& path, const std::string& key) {
    PaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    Phases p;
    QElapsedTimer clock;
    clock.start();
    DataExplorerArgs args{"0a1b2c3d-0000-4000-8000-00000000abcd", QString::fromStdString(key),
                          QString::fromStdString(path), "<b>bench</b>", QDir::tempPath() + "/vardelo-explorer-bench",
                          "https://kaplet.example/dataset/"};
    auto explorer = std::make_unique<DataExplorer>(args);
    explorer->resize(1600, 1000);
    explorer->show();
    const bool done = explorer_test::waitUntil(
        [&] {
            const double now = clock.nsecsElapsed() / 1e6;
            if (p.listed == 0 && explorer->loader().finished()) p.listed = now;
            if (p.grid == 0 && explorer->shown() == DataExplorer::Shown::grid) p.grid = now;
            if (!watcher.drawn.empty()) p.painted = now;
            return !watcher.drawn.empty();
        },
        std::chrono::seconds(180));
    qApp->removeEventFilter(&watcher);
    explorer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!done) {
        std::fprintf(stderr, "%s: no frame within 180 s\n", path.c_str());
        std::exit(1);
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sides;
    for (int i = 2; i < argc; ++i) sides.push_back(std::atoi(argv[i]));
    if (sides.empty()) sides = {2000, 4000, 7000};
    explorer_test::Engine engine;
    const QString folder = QDir::tempPath() + "/vardelo-first-frame-bench";
    QDir().mkpath(folder);
    std::printf("| image | listed and recommended | grid built | first frame | (median of %d; each round a new file key) |\n"
                "|---|---:|---:|---:|---|\n",
                rounds);
    for (const int side : sides) {
        const std::string path = (folder + QStringLiteral("/image_%1.nc").arg(side)).toStdString();
        const std::string make = std::string(VARDELO_PYTHON) + " '" + VARDELO_SOURCE_DIR +
                                 "/bench/netcdf4_agent/make_plot_file.py' '" + path + "' " + std::to_string(side) + " f4";
        if (std::system(make.c_str()) != 0) return 1;
        std::vector<Phases> all;
        for (int r = 0; r < rounds; ++r)
            all.push_back(openOnce(path, explorer_test::uniqueKey("first-frame-" + std::to_string(side) + "-" +
                                                                  std::to_string(r))));
        std::sort(all.begin(), all.end(), [](const Phases& a, const Phases& b) { return a.painted < b.painted; });
        const Phases& m = all[all.size() / 2];
        std::printf("| %d x %d float32 | %.1f ms | %.1f ms | %.1f ms | rounds: ", side, side, m.listed, m.grid,
                    m.painted);
        for (const Phases& p : all) std::printf("%.0f ", p.painted);
        std::printf("ms |\n");
        std::fflush(stdout);
    }
    return 0;
}
