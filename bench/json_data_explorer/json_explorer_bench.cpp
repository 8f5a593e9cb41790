// Opens a generated 20 MB JSON file (or one of the records given) in the viewer as the file
// viewer does (read, prepare, decode, build, first frame) and runs three searches; prints the
// times against their targets (2 s to open, 200 ms of UI thread at most per step).

#include "json_data_explorer/json_data_explorer.h"
#include "json_data_explorer/json_explorer_model.h"
#include "json_data_explorer/json_explorer_widget.h"
#include "json_data_explorer/json_values.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace vardelo::json_explorer;

namespace {

// About 8 nodes and 330 bytes per record.
QByteArray generateDocument(int records) {
    QByteArray out;
    out.reserve(records * 340);
    out += "{\"instrument\": {\"name\": \"spectrometer\", \"serial\": 4411}, \"records\": [\n";
    for (int i = 0; i < records; ++i) {
        if (i)
            out += ",\n";
        out += QStringLiteral(
                   "  {\"id\": %1, \"label\": \"sample %1 of the long-running calibration campaign\", "
                   "\"value\": %2, \"valid\": %3, \"ratio\": NaN, \"channels\": [%4, %5, %6], "
                   "\"meta\": {\"operator\": \"operator-%7\", \"comment\": \"measured at station "
                   "%8 with the standard protocol and no deviations noted by the operator; the detector "
                   "was cooled for two hours before the run and the reference source was checked "
                   "against the previous day, after which the gain and the thresholds were left unchanged for "
                   "the whole of the campaign\"}}")
                   .arg(i)
                   .arg(i * 0.37, 0, 'f', 4)
                   .arg(i % 3 ? "true" : "false")
                   .arg(i % 97)
                   .arg(i % 89)
                   .arg(i % 83)
                   .arg(i % 40)
                   .arg(i % 12)
                   .toUtf8();
    }
    out += "\n]}\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // 20 MB by default; 64,000 records are 33.2 MB, just under the viewer's 32 MiB bound.
        file.write(generateDocument(argc > 1 ? std::max(1, std::atoi(argv[1])) : 38500));
    }
    std::printf("file: %.1f MB\n", QFileInfo(path).size() / 1e6);

    // CPU time beside wall time: on a busy machine the wall figure mostly measures the others.
    const std::clock_t cpuStart = std::clock();
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    const qint64 readMs = timer.elapsed();
    QString error;
    auto decoded = decodeJsonFileBytes(bytes, &error);
    if (!decoded) {
        std::printf("decoding failed: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 decodeMs = timer.elapsed();
    // The program builds the tree on its worker as well; only the widget is made on the UI thread.
    auto model = std::make_unique<JsonExplorerModel>(std::move(*decoded));
    const qint64 treeMs = timer.elapsed();
    JsonExplorerWidget widget(std::move(model));
    const qint64 buildMs = timer.elapsed();
    bool painted = false;
    widget.resize(900, 700);
    widget.show();
    // The first frame: show, lay out, paint and the step after it.
    while (!painted) {
        QApplication::processEvents();
        painted = widget.explorer()->viewport()->isVisible();
    }
    widget.repaint();
    QApplication::processEvents();
    const qint64 firstFrameMs = timer.elapsed();
    std::printf("nodes: %d\n", widget.model()->nodeCount());
    std::printf("read %lld ms, decode %lld ms, tree %lld ms (these three on a worker in the program), "
                "widget %lld ms, first frame %lld ms (UI thread)\n",
                static_cast<long long>(readMs), static_cast<long long>(decodeMs - readMs),
                static_cast<long long>(treeMs - decodeMs), static_cast<long long>(buildMs - treeMs),
                static_cast<long long>(firstFrameMs - buildMs));
    std::printf("open total: %lld ms (target under 2000 ms), CPU %.0f ms\n",
                static_cast<long long>(firstFrameMs),
                1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);

    // Each search as typed: starting it (the UI thread's share while the worker matches),
    // the wait for the hits, and applying them (collapse, expand the hits' ancestors).
    for (const char* term : {"station 7", "operator-13", "the "}) {
        timer.restart();
        widget.model()->runSearch(QString::fromLatin1(term));
        const qint64 startMs = timer.elapsed();
        qint64 longestEventMs = 0;
        while (widget.model()->searchPending()) {
            QElapsedTimer step;
            step.start();
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            longestEventMs = std::max(longestEventMs, step.elapsed());
        }
        const qint64 searchMs = timer.elapsed();
        widget.repaint();
        const qint64 paintMs = timer.elapsed() - searchMs;
        std::printf("search '%s': %zu hits%s, %zu rows shown; started in %lld ms, hits after %lld ms, "
                    "longest UI-thread step meanwhile %lld ms (target under 200 ms), then painted in %lld ms\n",
                    term, widget.model()->store()->searchResults().size(),
                    widget.model()->store()->hasMoreHits() ? " (more not counted)" : "",
                    widget.model()->store()->displayNodes().size(), static_cast<long long>(startMs),
                    static_cast<long long>(searchMs), static_cast<long long>(longestEventMs),
                    static_cast<long long>(paintMs));
    }
    return 0;
}
