// From the click on a file in a dataset tab (the file viewer made for it, the file already
// downloaded) to the first painted frame of its plot: a netCDF-4 float32 image of 2000 x 2000,
// 4000 x 4000 and 7000 x 7000, through the real file viewer, its local-file lookup, the
// plottability check (for a file stored as plain HDF5) and the data explorer with the real
// plot worker. The logging stays at the program's warning level.
// Runs offscreen unless a platform is set. Arguments: rounds (default 3), then sides.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_explorer/data_explorer.h"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "netcdf4_agent/streams/plot_managers.h"
#include "platform/folders.h"
#include "plot_environment/plot_environment.h"
#include "screens/browser/file_viewers/file_visualizer.h"
#include "utils/plot_state_store.h"

#include "first_frame_bench_support.h"
#include "paint_watcher.h"
#include "vardelo_logger/logger.h"

using namespace vardelo;
using vardelo::bench::PaintWatcher;
using vardelo::bench::waitUntil;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from the click; 0 until reached. The worker's steps only with --steps.
struct Phases {
    double file = 0, explorer = 0, listed = 0, grid = 0, painted = 0;
    double received = 0, computing = 0, computed = 0;
};

// The worker's own steps, told by its log lines (written on the worker thread).
struct WorkerSteps {
    std::mutex mutex;
    Clock::time_point click;
    Phases* phases = nullptr;

    void note(const std::string& message) {
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - click).count();
        std::lock_guard lock(mutex);
        if (!phases) return;
        if (phases->received == 0 && message.rfind("received plot update request", 0) == 0) phases->received = now;
        if (phases->computing == 0 && message.rfind("Processing plot ", 0) == 0) phases->computing = now;
        if (phases->computed == 0 && message.rfind("Plot ", 0) == 0 && message.find(" processed") != std::string::npos)
            phases->computed = now;
    }
};
WorkerSteps steps;

Phases clickOnce(const QString& path, FileDBType type, std::int64_t version) {
    const auto dataset = vardelo::bench::benchDataset();
    // A new file key each time: listed and recommended anew.
    const auto file = vardelo::bench::downloadedFile(path, type, version);

    PaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    Phases p;
    const auto click = Clock::now();
    {
        std::lock_guard lock(steps.mutex);
        steps.click = click;
        steps.phases = &p;
    }
    auto viewer = std::make_unique<FileVisualizer>(file, dataset);
    viewer->resize(1600, 1000);
    viewer->show();
    explorer::DataExplorer* explorer = nullptr;
    const bool done = waitUntil(
        [&] {
            const double now = std::chrono::duration<double, std::milli>(Clock::now() - click).count();
            if (p.file == 0 && viewer->state().outcome() == FileVisualizerState::Outcome::file) p.file = now;
            if (!explorer && p.file != 0)
                for (QWidget* w : viewer->findChildren<QWidget*>())  // the screen has no meta-object of its own
                    if ((explorer = dynamic_cast<explorer::DataExplorer*>(w))) break;
            if (explorer) {
                if (p.explorer == 0) p.explorer = now;
                if (p.listed == 0 && explorer->loader().finished()) p.listed = now;
                if (p.grid == 0 && explorer->shown() == explorer::DataExplorer::Shown::grid) p.grid = now;
            }
            if (!watcher.drawn.empty()) p.painted = now;
            return !watcher.drawn.empty();
        },
        180);
    qApp->removeEventFilter(&watcher);
    {
        std::lock_guard lock(steps.mutex);
        steps.phases = nullptr;
    }
    viewer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!done) {
        std::fprintf(stderr, "%s: no frame within 180 s\n", qPrintable(path));
        std::exit(1);
    }
    return p;
}

bool withSteps = false;

void printRow(const char* what, std::vector<Phases> all) {
    std::sort(all.begin(), all.end(), [](const Phases& a, const Phases& b) { return a.painted < b.painted; });
    const Phases& m = all[all.size() / 2];
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f | ", what, m.file, m.explorer, m.listed, m.grid);
    if (withSteps) std::printf("%.1f | %.1f | %.1f | ", m.received, m.computing, m.computed);
    std::printf("%.1f | ", m.painted);
    for (const Phases& p : all) std::printf("%.0f ", p.painted);
    std::printf("|\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's folders in a place of their own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--steps") {
        withSteps = true;
        args.erase(args.begin());
    }
    const int rounds = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 3;
    std::vector<int> sides;
    for (std::size_t i = 1; i < args.size(); ++i) sides.push_back(std::atoi(args[i].c_str()));
    if (sides.empty()) sides = {2000, 4000, 7000};

    FolderPlotStateStore store;
    store.initStorage(plotStateStoreFolder());
    const QString folder = getDataDir();
    // The worker's steps come from the engine's info lines, its logger's own level (the plot
    // engine's first use sets the root's to warning); their cost is in these rows only.
    if (withSteps) {
        vardelo::log::Logger::setHierarchicalLoggingEnabled(true);
        auto& engineLog = vardelo::log::Logger::get("netcdf4_agent");
        engineLog.setLevel(vardelo::log::Level::INFO);
        engineLog.onRecord([](const vardelo::log::LogRecord& r) { steps.note(r.message); });
    }

    std::printf("Milliseconds from the click; median of %d rounds by the first frame, each a new file key.\n\n",
                rounds);
    std::printf("| image, stored type | file in hand | explorer made | listed and recommended | grid built | %s"
                "first frame | rounds |\n|---|---:|---:|---:|---:|%s---:|---|\n",
                withSteps ? "worker has the plot | worker computes | worker done | " : "",
                withSteps ? "---:|---:|---:|" : "");
    bool first = true;
    std::int64_t version = 0;
    for (const int side : sides) {
        const QString path = folder + QStringLiteral("/image_%1.nc").arg(side);
        const std::string make = std::string(VARDELO_PYTHON) + " '" + VARDELO_SOURCE_DIR +
                                 "/bench/netcdf4_agent/make_plot_file.py' '" + path.toStdString() + "' " +
                                 std::to_string(side) + " f4";
        if (std::system(make.c_str()) != 0) return 1;
        const std::string name = std::to_string(side) + " x " + std::to_string(side);
        if (first) {
            // The first plot file of the run also starts the plot worker.
            printRow((name + ", first file of the run (worker starts), HDF5_NETCDF").c_str(),
                     {clickOnce(path, FileDBType::HDF5_NETCDF, ++version)});
            first = false;
        }
        for (const FileDBType type : {FileDBType::HDF5_NETCDF, FileDBType::HDF5}) {
            std::vector<Phases> all;
            for (int r = 0; r < rounds; ++r) all.push_back(clickOnce(path, type, ++version));
            printRow((name + ", " + (type == FileDBType::HDF5 ? "HDF5 (checked first)" : "HDF5_NETCDF")).c_str(),
                     all);
        }
        QFile::remove(path);
    }
    return 0;
}
