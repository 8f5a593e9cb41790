// The dataset list in a real window under a virtual X server: tiles with thumbnails, the
// three sync icons, a selected and an opened tile, and an open schema warning. Writes
// dataset_list.png into the screenshot folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QMenu>
#include <QTest>

#include "session/session_hooks.h"
#include "kaplet_client/records/serializers.hpp"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "prefs_store/storage_service.h"
#include "record_fixtures.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "settings/settings_manager.h"
#include "settings/theme_notifier.h"
#include "test_support.h"
#include "gateway/thumbnail_cache.h"
#include "gateway/dataset_refresh.h"
#include "startup/session_wiring.h"
#include "models/session_data.h"
#include "test_program.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using vardelo::testing::uuidN;
using vardelo::testing::ordered_json;

namespace {

// Draws a damped sine on white with two axes, saves it to the path and returns that path, so the
// caller can take the file's size and location from it. The variant shifts the phase by 50 pixels
// per step, which makes neighbouring thumbnails look different.
QString writePlot(const QString& path, int variant) {
    QImage image(600, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.drawLine(40, 360, 580, 360);
    p.drawLine(40, 20, 40, 360);
    p.setPen(QPen(QColor(30, 90, 200), 3));
    // The curve starts on its middle line, y = 200. With variant 0 the first point, at x = 40, is
    // about y = 82, so the first stroke is a vertical one.
    QPointF last(40, 200);
    for (int x = 40; x < 580; x += 6) {
        // The amplitude of 140 around 200 keeps the curve between y = 60 and y = 340, inside the
        // axes.
        const QPointF next(x, 200 - 140 * std::sin((x + variant * 50) / 40.0) * std::exp(-(x - 40) / 500.0));
        p.drawLine(last, next);
        last = next;
    }
    // Painting must be finished before the image is written out.
    p.end();
    image.save(path);
    return path;
}

// The list in the given theme, saved under the file name; with a menu name, also the second
// tile's menu with its first row marked by the keyboard.
void shootTheList(bool dark, const QString& fileName, const QString& menuFileName = {}) {
    vardelo::testing::ensureApp();
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // tests that run later in the process.
    const QPalette savedPalette = QApplication::palette();
    QApplication::setPalette(buildTheme(dark).palette());
    // One store folder for the process: the store stays open on it between the runs.
    static QTemporaryDir nosql;
    testProgram().services().storage.initialize(nosql.path());
    testProgram().services().storage.loadUserPrefs(QStringLiteral("srv::screenshot"));
    // All three optional parts of a tile are switched on here, so the pictures do not depend on
    // whatever the preferences hold.
    SettingsManager::setIsAttributesShownInDatasetTile(true);
    SettingsManager::setIsDescriptionShownInDatasetTile(true);
    SettingsManager::setIsThumbnailShownInDatasetTile(true);
    SettingsManager::setDatasetTileThumbnailHeight(64);

    // The scope's schema: "sample" is required, "instrument" one of XRD and SEM.
    const ordered_json scope = {
        {"name", "Physics Lab"}, {"uid", "physics"}, {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"},
        {"included",
         {{"schemas",
           {{{"uuid", uuidN(500)},
             {"name", "Measurement"},
             {"schema",
              {{"attributes",
                {{{"name", "sample"}, {"is_required", true}, {"type", "string"}},
                 {{"name", "instrument"}, {"type", "string"}, {"accepted_values", {"XRD", "SEM"}}}}},
               {"restrict_attributes", false}}},
             {"created", "2024-01-01T00:00:00Z"},
             {"modified", "2024-01-01T00:00:00Z"}}}}}}};
    const auto scopeRead = kaplet_client::standardSerializers().decodeAs<kaplet_client::ScopeReadV3>(scope);
    // The schema reaches the list through the selection shared by the whole test program, so it
    // has to be set before the list is built and cleared again afterwards.
    testProgram().selection().scopeRecordNotifier().setValue(scopeRead);

    // The folder is deleted with this object. It is declared before the window and so outlives it,
    // which keeps the thumbnail files on disk while the list may still read them.
    QTemporaryDir images;
    std::vector<DatasetDBPtr> records;
    const auto base = fenlow::utcDateTime(2024, 3, 1, 9, 0, 0);
    struct TileData {
        const char* name;
        int thumbnails;
        int kind;  // 0 remote only, 1 waiting for upload, 2 synchronised
        fenlow::AttrMap attributes;
        const char* description;
        std::int64_t ranking;
    };
    // The third entry, index 2, breaks the schema twice: it has no "sample", and "TEM" is not an
    // accepted instrument. The last one lacks only the optional "instrument". Together the entries
    // cover all three kinds, rankings 1, 0 and -1, and a missing description.
    const std::vector<TileData> tiles = {
        {"XRD scan of sample S1 at 300 K after the second annealing step", 3, 2, {{"sample", "S1"}, {"instrument", "XRD"}}, "Baseline after annealing", 1},
        {"SEM images, batch 7", 1, 0, {{"sample", "S7"}, {"instrument", "SEM"}}, "Surface after etching", 0},
        {"Cooling run without a sample", 0, 1, {{"instrument", "TEM"}}, "Missing sample attribute", 0},
        {"Laser alignment check", 6, 2, {{"sample", "L2"}, {"instrument", "XRD"}}, nullptr, 0},
        {"Hidden calibration dataset", 0, 2, {{"sample", "C0"}}, "Calibration, do not use", -1},
    };
    int n = 0;
    for (const auto& tile : tiles) {
        auto d = std::make_shared<DatasetDB>();
        d->uuid = uuidN(100 + n);
        d->name = tile.name;
        // Each record is five hours older than the one before: 09:00, 04:00, then 23:00 on 29
        // February, and so on, so no two share a time.
        d->collected = base - std::chrono::hours(5 * n);
        d->modified = d->collected;
        d->attributes = tile.attributes;
        // A null description has to be skipped, because a string cannot be built from a null
        // pointer.
        if (tile.description) d->description = tile.description;
        d->ranking = tile.ranking;
        // Kind 0 gives remote only, kind 1 local only, and kind 2 both. The local record and the
        // remote record below are filled in by the same conditions.
        d->hasRemote = tile.kind != 1;
        d->hasLocal = tile.kind != 0;
        if (tile.kind != 0) {
            fenlow::DatasetScopeFileAttr local;
            local.dataset.uuid = d->uuid;
            local.dataset.synchronized = tile.kind == 2;
            d->localDataset = local;
        }
        if (tile.kind != 1) {
            // The fixture supplies a complete dataset. Its uuid is replaced to match this record
            // and its files are emptied, as the thumbnails are attached to the record itself
            // further down.
            ordered_json remote = vardelo::testing::datasetJson();
            remote["uuid"] = d->uuid;
            remote["files"] = ordered_json::array();
            d->remoteDataset = vardelo::testing::decodeDataset(remote);
        }
        auto files = std::make_shared<DatasetDB::FileList>();
        for (int t = 0; t < tile.thumbnails; ++t) {
            auto f = std::make_shared<FileDB>();
            // Ten numbers are set aside per dataset, so file uuids stay distinct while a tile has
            // at most ten thumbnails; the fourth tile uses 1030 to 1035.
            f->uuid = uuidN(1000 + n * 10 + t);
            f->versionId = 1;
            f->filename = "__thumbnail_" + std::to_string(t) + ".png";
            f->name = "__thumbnail_" + std::to_string(t);
            const QString path = writePlot(images.path() + QStringLiteral("/%1_%2.png").arg(n).arg(t), n + t);
            // The size is read from disk, so the plot must already have been written.
            f->size = QFileInfo(path).size();
            f->localFile = fenlow::File{};
            f->localFile->localPath = path.toStdString();
            f->dataset = d;
            files->push_back(f);
        }
        d->files = files;
        records.push_back(d);
        ++n;
    }

    DsListNotifier list;
    QuerySelectionNotifier selection;
    selection.updateScope(QStringLiteral("physics"));
    OpenedDatasetsNotifier opened;
    MeasurementListSources sources;
    sources.local = [](std::optional<fenlow::DateTime>, std::int64_t, std::int64_t) {
        return rest::Future<std::vector<DatasetDBPtr>>::ready({});
    };
    // The records are captured by copy. Only an unbounded request at offset 0 gets them; a later
    // page or a request with a start time gets an empty answer, so no record is delivered twice.
    sources.remote = [records](std::optional<fenlow::DateTime> from, std::optional<qint64>, std::optional<qint64> offset) {
        if (from || offset.value_or(0) > 0) return rest::Future<std::vector<DatasetDBPtr>>::ready({});
        return rest::Future<std::vector<DatasetDBPtr>>::ready(records);
    };
    sources.scopeReady = [] { return true; };
    sources.connected = [] { return false; };

    // The window owns the list widget and is declared after the notifiers given to it, so the
    // widget is destroyed before them.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Datasets"));
    window.resize(560, 640);
    auto* widget = new MeasurementList(list, &opened, false, {}, DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), selection, sources, &window);
    widget->setGeometry(0, 0, 560, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The list's first read, not the window's showing, brings the records.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.listedDatasets().empty(); }, 30000));
    // Taking the first listed dataset relies on the wait above, which ends only once the list has
    // entries.
    opened.addNewDataset(opened.makeOpenedDataset(list.listedDatasets()[0]));
    // The selected dataset is named by its uuid, so this does not depend on its row.
    list.toggleDatasetSelection(QString::fromStdString(records[3]->uuid), true, false);
    // Thumbnails: asked after 150 ms, decoded on a worker.
    QTest::qWait(900);
    widget->showWarningPanel(2);
    ASSERT_NE(widget->warningPanel(), nullptr);
    QTest::qWait(200);

    const QString folder = QStringLiteral(VARDELO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(folder + "/" + fileName));
    // The grabbed image is measured in device pixels: a ratio of 2 makes it 1120 wide.
    EXPECT_EQ(shot.width(), 560 * static_cast<int>(window.devicePixelRatio()));
    if (!menuFileName.isEmpty()) {
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the view.
        const QRect tile = widget->view()->visualRect(widget->model()->index(1));
        QTest::mouseClick(widget->view()->viewport(), Qt::RightButton, {}, QPoint(tile.left() + 120, tile.center().y()));
        // The menu must open without blocking, since the click has to return before the menu can
        // be looked up and driven from here.
        auto* menu = widget->findChild<QMenu*>(QStringLiteral("datasetMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_Down);
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->activeAction() != nullptr; }, 30000));
        EXPECT_TRUE(menu->grab().toImage().save(folder + "/" + menuFileName));
        menu->close();
    }
    // The program objects are shared between the runs, so the scope, preferences and thumbnails
    // are cleared. The next run uses the same file uuids for files in a new folder, and must not
    // meet thumbnails kept from this one.
    testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
    testProgram().services().storage.clearCurrentUserPrefs();
    testProgram().data().thumbnails.reset();
    QApplication::setPalette(savedPalette);
}

}  // namespace

TEST(DatasetListScreenshot, TilesWithThumbnailsSyncIconsAndASchemaWarning) {
    shootTheList(false, QStringLiteral("dataset_list.png"), QStringLiteral("dataset_menu.png"));
}

// Runs in the same process as the light variant may, and writes under its own file names so that
// neither run overwrites the other's pictures.
TEST(DatasetListScreenshot, TheSameListInTheDarkTheme) {
    shootTheList(true, QStringLiteral("dataset_list_dark.png"), QStringLiteral("dataset_menu_dark.png"));
}
