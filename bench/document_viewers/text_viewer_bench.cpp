// Opens a 1 GiB text file (short lines, written once into the temporary folder) in the
// plain text viewer and prints the time until its first page is shown and the process's
// peak memory. Targets: under 200 ms and under 50 MB.
//

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sys/resource.h>

#include "screens/browser/viewers/simple_text_file_viewer.h"

namespace {

// Returns the path of the test file, or an empty string when it cannot be opened for writing. A
// file of the right size is reused without a look at its content, and it stays in place for later
// runs.
QString bigFile() {
    const QString path = QDir::tempPath() + QStringLiteral("/vardelo_bench_1gib.txt");
    constexpr qint64 kSize = 1024ll * 1024 * 1024;
    if (QFileInfo(path).size() == kSize) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    QByteArray block;
    for (int i = 0; block.size() < 1024 * 1024; ++i)
        block += "2026-12-15T10:00:00Z;sample " + QByteArray::number(i) + ";temperature 4.213;counts 1200\n";
    // Cutting at 1 MiB can split the last line, so its final byte becomes a line end and the
    // repeated blocks join cleanly. 1,024 of them give exactly the size checked above.
    block.truncate(1024 * 1024);
    block[block.size() - 1] = '\n';
    for (qint64 written = 0; written < kSize; written += block.size()) f.write(block);
    return path;
}

// The peak is a high-water mark that never falls; Linux gives it in kilobytes.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = bigFile();
    if (path.isEmpty()) {
        std::fprintf(stderr, "could not write the 1 GiB file\n");
        return 1;
    }
    // Taken after the file is written, so the block's memory is in the baseline and only growth
    // beyond it is put down to the viewer.
    const long before = peakKilobytes();
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        vardelo::viewers::SimpleTextFileViewer viewer(path);
        viewer.resize(1000, 700);
        viewer.show();
        bool shown = false;
        // The wait below ends only through this signal, so it has to arrive after the connection
        // is made.
        QObject::connect(&viewer, &vardelo::viewers::SimpleTextFileViewer::loaded, [&] { shown = true; });
        while (!shown) app.processEvents(QEventLoop::WaitForMoreEvents);
        // Paints at once instead of queuing, so the measured time includes the first page's
        // drawing.
        viewer.repaint();
        const qint64 ms = timer.elapsed();
        std::printf("round %d: first page shown after %lld ms (target < 200 ms), %d lines, notice %s\n", round,
                    static_cast<long long>(ms), static_cast<int>(viewer.numbersText().count(QLatin1Char('\n')) + 1),
                    viewer.noticeShown() ? "shown" : "not shown");
    }
    std::printf("peak memory: %.1f MB in all, %.1f MB of it the viewer's (target < 50 MB; %.1f MB before the "
                "viewer: the program's libraries)\n",
                peakKilobytes() / 1024.0, (peakKilobytes() - before) / 1024.0, before / 1024.0);
    return 0;
}
