// Start-up with a large thumbnail cache: how long the UI thread is held by the cache's
// pruning (the call start-up makes) and how long the pruning walk itself takes, over a cache
// of young files (default 200,000; the first argument changes the count). Target: the UI
// thread held under 5 ms, whatever the cache holds.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "platform/folders.h"
#include "gateway/thumbnail_cache.h"

using namespace vardelo;

namespace {

void fill(const QString& root, int count) {
    for (int i = 0; i < count; ++i) {
        const QString folder = QStringLiteral("%1/%2/1").arg(root).arg(i / 4, 8, 10, QLatin1Char('0'));
        if (i % 4 == 0) QDir().mkpath(folder);
        QFile f(QStringLiteral("%1/__thumbnail_%2.png").arg(folder).arg(i % 4));
        f.open(QIODevice::WriteOnly);
        f.write("x", 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    // The per-user folders of this run lie in the temporary folder.
    qputenv("HOME", home.path().toUtf8());
    qputenv("LOCALAPPDATA", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const QString root = getThumbnailCacheDir();
    QElapsedTimer timer;
    timer.start();
    fill(root, count);
    std::printf("cache of %d files written in %lld ms\n", count, static_cast<long long>(timer.elapsed()));

    // On the UI thread, as start-up did before.
    timer.restart();
    ThumbnailCache::prune();
    const double walkHere = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // On the worker: the UI thread only starts it.
    timer.restart();
    auto done = ThumbnailCache::startPrune();
    const double held = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!QTest::qWaitFor([&] { return done.isFinished(); }, 600000)) std::printf("the walk did not end\n");
    const double walkWorker = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("prune on the UI thread: %.1f ms held\n", walkHere);
    std::printf("startPrune: UI thread held %.3f ms (target 5), walk done after %.1f ms\n", held, walkWorker);
    return 0;
}
