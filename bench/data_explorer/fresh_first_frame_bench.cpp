// From the click to the first drawn frame of a 2000 x 2000 float32 heat map read from an
// HDF5 (netCDF-4) file, each time in a fresh process: the program's way (a window shown, the
// user's way to the file, then the file viewer of a dataset tab for the downloaded file, the
// plottability check, the data explorer and the real plot worker), with and without the
// start-up's warm-up of the plot engine, and silx reading the same file from disk and
// plotting it (when silx is installed), rounds interleaved in one run.
//
//     bench_data_explorer_fresh_first_frame [rounds] [side]      (default 5, 2000)
//
// Runs offscreen unless a platform is set. A child process is this program with --child.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data_explorer/data_explorer.h"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "netcdf4_agent/streams/plot_engine_start.h"
#include "platform/folders.h"
#include "plot_environment/plot_environment.h"
#include "screens/browser/file_viewers/file_visualizer.h"
#include "utils/plot_state_store.h"

#include "first_frame_bench_support.h"
#include "paint_watcher.h"

using namespace vardelo;
using vardelo::bench::PaintWatcher;
using vardelo::bench::waitUntil;
using Clock = std::chrono::steady_clock;

namespace {

// The user's way from the shown window to the click on the file; the same in every mode.
constexpr int kBeforeTheClickMs = 1500;

void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One fresh process: the window, the wait, the click; prints the milliseconds to the frame.
int child(bool warm, const QString& path, int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    FolderPlotStateStore store;
    store.initStorage(plotStateStoreFolder());

    // What the user looks at before the click: a dataset's list of files, shown and painted.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Bench dataset")));
    auto* list = new QListWidget;
    for (int i = 0; i < 20; ++i) list->addItem(QStringLiteral("file_%1.nc").arg(i, 2, 10, QLatin1Char('0')));
    layout->addWidget(list);
    window.resize(1600, 1000);
    window.show();
    // Made where the program's start-up makes it, once the window is there.
    std::unique_ptr<netcdf4_agent::PlotEngineStart> start;
    if (warm) start = std::make_unique<netcdf4_agent::PlotEngineStart>(qApp);
    runEventsFor(kBeforeTheClickMs);

    const auto dataset = vardelo::bench::benchDataset();
    const auto file = vardelo::bench::downloadedFile(path, FileDBType::HDF5, 1);

    PaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    const auto click = Clock::now();
    auto viewer = std::make_unique<FileVisualizer>(file, dataset);
    viewer->resize(1600, 1000);
    viewer->show();
    const bool done = waitUntil([&] { return !watcher.drawn.empty(); }, 180);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - click).count();
    qApp->removeEventFilter(&watcher);
    if (!done) {
        std::fprintf(stderr, "no frame within 180 s\n");
        return 1;
    }
    std::printf("FIRST_FRAME %.1f\n", ms);
    std::fflush(stdout);
    viewer.reset();
    start.reset();
    return 0;
}

// The value after "FIRST_FRAME " in a child's output; negative when missing, -2 for no silx.
double runChild(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double value = -1;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        const std::string text(line.data());
        if (text.rfind("FIRST_FRAME ", 0) == 0) value = std::atof(text.c_str() + 12);
        if (text.rfind("SILX_MISSING", 0) == 0) value = -2;
    }
    const int status = pclose(pipe);
    return status == 0 ? value : (value == -2 ? -2 : -1);
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string rounds(const std::vector<double>& v) {
    std::string text;
    for (double x : v) text += std::to_string(static_cast<int>(x + 0.5)) + " ";
    return text;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--child")
        return child(args[1] == "warm", QString::fromStdString(args[2]), argc, argv);

    const int count = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 5;
    const int side = args.size() > 1 ? std::atoi(args[1].c_str()) : 2000;
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/image_" + std::to_string(side) + ".nc";
    const std::string make = std::string(VARDELO_PYTHON) + " " +
                             quoted(std::string(VARDELO_SOURCE_DIR) + "/bench/netcdf4_agent/make_plot_file.py") +
                             " " + quoted(path) + " " + std::to_string(side) + " f4";
    if (std::system(make.c_str()) != 0) return 1;
    const std::string self = quoted(argv[0]);
    const std::string silx = std::string(VARDELO_PYTHON) + " " +
                             quoted(std::string(VARDELO_SOURCE_DIR) + "/bench/data_explorer/silx_first_frame.py") +
                             " " + quoted(path) + " image " + std::to_string(kBeforeTheClickMs / 1000.0);

    const std::string loadBefore = loadAverage();
    std::vector<double> cold, warm, bySilx;
    bool silxMissing = false;
    for (int r = 0; r < count; ++r) {
        // Alternated, so that neither mode always runs on the machine the other left.
        for (const bool withWarmUp : {r % 2 == 0, r % 2 != 0}) {
            const double ms = runChild(self + " --child " + (withWarmUp ? "warm " : "cold ") + quoted(path));
            if (ms < 0) {
                std::fprintf(stderr, "a child process failed\n");
                return 1;
            }
            (withWarmUp ? warm : cold).push_back(ms);
        }
        if (!silxMissing) {
            const double ms = runChild(silx);
            if (ms == -2) {
                silxMissing = true;
                std::printf("silx is not installed here (Debian: python3-silx): its row is left out.\n");
            } else if (ms < 0) {
                std::fprintf(stderr, "the silx script failed\n");
                return 1;
            } else {
                bySilx.push_back(ms);
            }
        }
    }
    std::printf("Fresh process each round, %d rounds, %d x %d float32; load average before %s, after %s\n\n",
                count, side, side, loadBefore.c_str(), loadAverage().c_str());
    std::printf("| from the click to the first frame | median | rounds |\n|---|---:|---|\n");
    std::printf("| the program, no warm-up | %.1f ms | %s|\n", median(cold), rounds(cold).c_str());
    std::printf("| the program, warm-up at start-up | %.1f ms | %s|\n", median(warm), rounds(warm).c_str());
    if (!bySilx.empty())
        std::printf("| silx (h5py read, Plot2D addImage) | %.1f ms | %s|\n", median(bySilx), rounds(bySilx).c_str());
    return 0;
}
