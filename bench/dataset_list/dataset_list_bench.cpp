// Frame times of the dataset list scrolling through 10,000 datasets (thumbnails off, then
// on and cached), painted offscreen through the real model, delegate and view, and the
// time of addDatasets of 20 records into a list of 10,000. Targets: median frame under
// 8 ms, worst under 16 ms; addDatasets under 5 ms.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "prefs_store/storage_service.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "settings/settings_manager.h"
#include "gateway/dataset_refresh.h"
#include "bench_program.h"
#include "startup/program_objects.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

using namespace vardelo;

namespace {

// The program's objects the bench's pages are handed, made once on first use.


constexpr int kDatasets = 10000;

// The number fills the last twelve digits, padded with zeros: 42 ends in 000000000042. The buffer
// holds the 36 characters of a UUID and the closing null.
std::string uuidN(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "5e7c1a00-0000-4000-8000-%012d", n);
    return text;
}

// Builds one record with three thumbnail files, the same for the same n. The thumbnails must not
// be empty, as their count is a divisor below.
DatasetDBPtr makeDataset(int n, const std::vector<QString>& thumbnails) {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuidN(n);
    d->name = QStringLiteral("Measurement run %1").arg(n).toStdString();
    // The time falls as n grows: record 0 lies 10,000 minutes after the start of 2024, record
    // 9,999 one minute after it. The index order is thus newest first, and records from 10,000 on
    // are older than all of these.
    d->collected = fenlow::utcDateTime(2024, 1, 1) + std::chrono::minutes(kDatasets - n);
    d->modified = d->collected;
    d->attributes.set("sample", QStringLiteral("S%1").arg(n % 17).toStdString());
    d->attributes.set("instrument", n % 2 ? "XRD" : "SEM");
    d->description = QStringLiteral("Run %1 of the benchmark").arg(n).toStdString();
    d->hasRemote = true;
    auto files = std::make_shared<DatasetDB::FileList>();
    for (int t = 0; t < 3; ++t) {
        auto f = std::make_shared<FileDB>();
        // File numbers start at 100,000, above every dataset number used here, so the two never
        // share a uuid. Dataset 2 gets 100,006 to 100,008.
        f->uuid = uuidN(100000 + n * 3 + t);
        f->versionId = 1;
        f->filename = "__thumbnail_" + std::to_string(t) + ".png";
        f->name = "__thumbnail_" + std::to_string(t);
        // Neighbouring datasets start one image further on and wrap round: of eight images,
        // dataset 6 takes 6, 7 and 0.
        const QString& path = thumbnails[static_cast<std::size_t>((n + t) % thumbnails.size())];
        f->size = QFileInfo(path).size();
        f->localFile = fenlow::File{};
        f->localFile->localPath = path.toStdString();
        f->dataset = d;
        files->push_back(f);
    }
    d->files = files;
    return d;
}

// Times in milliseconds; all stay zero when no frame was measured.
struct Figures {
    double median = 0, worst = 0;
    int frames = 0;
};

// Steps the scroll bar from the top to its maximum and renders the viewport into an image at each
// stop, timing the move and the paint together. With a step of 300 and a maximum of 1,000 the
// stops are 0, 300, 600 and 900.
Figures scroll(MeasurementList& list, int step) {
    QListView* view = list.view();
    QScrollBar* bar = view->verticalScrollBar();
    QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    bar->setValue(0);
    // The first paint after a relayout lays out every row; it is not a scroll frame.
    {
        // The block ends this painter before the loop opens the next one, since an image takes
        // only one active painter at a time.
        QPainter warm(&frame);
        view->viewport()->render(&warm);
    }
    QCoreApplication::processEvents();
    for (int value = 0; value <= bar->maximum(); value += step) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        QPainter painter(&frame);
        view->viewport()->render(&painter);
        painter.end();
        times.push_back(timer.nsecsElapsed() / 1e6);
        // Queued work runs after the clock was read, so it does not count towards the frame.
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    Figures f;
    f.frames = static_cast<int>(times.size());
    if (!times.empty()) {
        // For an even count this is the upper of the two middle values: of four frames, the third.
        f.median = times[times.size() / 2];
        f.worst = times.back();
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    benchProgram().services().storage.initialize(dir.path() + "/nosql");
    benchProgram().services().storage.loadUserPrefs(QStringLiteral("bench::user"));
    SettingsManager::setIsAttributesShownInDatasetTile(true);
    SettingsManager::setIsDescriptionShownInDatasetTile(true);

    std::vector<QString> thumbnails;
    for (int i = 0; i < 8; ++i) {
        QImage image(800, 500, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 1));
        // The spacing runs from 7 to 14 pixels, so the eight images all differ.
        for (int x = 0; x < 800; x += 7 + i) p.drawLine(x, 0, 800 - x, 499);
        p.end();
        thumbnails.push_back(dir.path() + QStringLiteral("/t%1.png").arg(i));
        image.save(thumbnails.back());
    }
    std::vector<DatasetDBPtr> all;
    all.reserve(kDatasets);
    for (int n = 0; n < kDatasets; ++n) all.push_back(makeDataset(n, thumbnails));

    DsListNotifier model;
    QuerySelectionNotifier selection;
    selection.updateScope(QStringLiteral("bench"));
    OpenedDatasetsNotifier opened;
    MeasurementListSources sources;
    // Nothing is found locally, so the records come from the remote source alone.
    sources.local = [](std::optional<fenlow::DateTime>, std::int64_t, std::int64_t) {
        return rest::Future<std::vector<DatasetDBPtr>>::ready({});
    };
    // Serves a slice of the prepared records: offset 40 with limit 20 gives 40 to 59. The end is
    // clamped to the record count, so an offset past it gives an empty page. The records are
    // captured by reference and must outlive the lists.
    sources.remote = [&all](std::optional<fenlow::DateTime>, std::optional<qint64> limit, std::optional<qint64> offset) {
        std::vector<DatasetDBPtr> page;
        for (qint64 i = offset.value_or(0); i < std::min<qint64>(kDatasets, offset.value_or(0) + limit.value_or(20)); ++i)
            page.push_back(all[static_cast<std::size_t>(i)]);
        return rest::Future<std::vector<DatasetDBPtr>>::ready(page);
    };
    sources.scopeReady = [] { return true; };
    sources.connected = [] { return false; };

    MeasurementList list(model, &opened, true, {}, DatasetRefresh(benchProgram().services().gateway, benchProgram().services().localDb), selection, sources);
    list.resize(520, 900);
    list.show();
    // The loop below runs no events between fetches; both sources answer with futures that are
    // already ready.
    QElapsedTimer loading;
    loading.start();
    while (!list.state().isAllRetrieved()) list.state().fetch();
    QCoreApplication::processEvents();
    std::printf("loaded %zu datasets in %lld pages: %lld ms\n", model.listedDatasets().size(),
                static_cast<long long>(list.state().page()), static_cast<long long>(loading.elapsed()));

    // The layout refresh and the event run follow the setting, so their cost falls before the
    // measured scroll.
    SettingsManager::setIsThumbnailShownInDatasetTile(false);
    refreshDatasetTileLayout();
    QCoreApplication::processEvents();
    const Figures off = scroll(list, 300);
    std::printf("thumbnails off: %d frames, median %.2f ms, worst %.2f ms (targets 8 / 16)\n", off.frames, off.median,
                off.worst);

    // Picker mode shows no thumbnails; a browser list over the same records shows them.
    MeasurementList browser(model, &opened, false, {}, DatasetRefresh(benchProgram().services().gateway, benchProgram().services().localDb), selection, sources);
    browser.resize(520, 900);
    browser.show();
    while (!browser.state().isAllRetrieved()) browser.state().fetch();
    SettingsManager::setIsThumbnailShownInDatasetTile(true);
    refreshDatasetTileLayout();
    QCoreApplication::processEvents();
    // One slow pass caches every lookup and decode, then the measured pass.
    scroll(browser, 300);
    // Keeps the event loop running for 1.5 seconds, giving lookups and decodes begun by the pass
    // time to finish.
    QTest::qWait(1500);
    scroll(browser, 300);
    QTest::qWait(1500);
    const Figures on = scroll(browser, 300);
    std::printf("thumbnails on, cached: %d frames, median %.2f ms, worst %.2f ms (targets 8 / 16)\n", on.frames, on.median,
                on.worst);

    // addDatasets of one page into 10,000.
    std::vector<double> adds;
    // Each run fills a new model outside the clock, so the timed call meets exactly 10,000 records
    // and not the pages of earlier runs.
    for (int run = 0; run < 30; ++run) {
        DsListNotifier full;
        full.addDatasets(all);
        std::vector<DatasetDBPtr> page;
        // Numbers go on past the loaded ones, run 2 taking 10,040 to 10,059, so no record repeats
        // a uuid of the list.
        for (int i = 0; i < 20; ++i) page.push_back(makeDataset(kDatasets + run * 20 + i, thumbnails));
        QElapsedTimer timer;
        timer.start();
        full.addDatasets(page);
        adds.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(adds.begin(), adds.end());
    std::printf("addDatasets of 20 into %d: median %.2f ms, worst %.2f ms (target 5)\n", kDatasets, adds[adds.size() / 2],
                adds.back());
    return 0;
}
