// The browser page's list and tab strip with real dataset panels against the loopback server
// and a real local database: a tab shown again shows the dataset as it is now, and files kept
// only on this computer are marked on their chips and on the tile, with a notice in the tab
// that stays until it is dismissed.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <sqlite3.h>

#include "dataset_views_support.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "screens/browser/dataset_editor_model.h"
#include "screens/browser/dataset_header.h"
#include "screens/browser/file_selection_widget.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "startup/composition_root.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

class TabsOnServer : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        ensureApp();
        testProgram().selection().updateScope(QString::fromStdString(kScope));
        opened_.setShowLivePlotSource([] { return false; });
        // The dataset and a second one, stored as opening them from a tile does.
        for (const std::string& uuid : {kDataset, uuidN(102)}) {
            auto view = DatasetDB::fromRemoteDataset(serverDataset(uuid));
            await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        }
        otherClientSets({{"instrument", "XRD"}, {"sample", "E1"}});

        MeasurementListSources sources;
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [] { return false; };
        auto* row = new QHBoxLayout(&window_);
        list_ = new MeasurementList(listModel_, &opened_, false, {}, datasets(), testProgram().selection(),
                                    sources, &window_);
        row->addWidget(list_);
        // The program's header and file strip; no viewers.
        OpenedDatasetsPanel::Deps wired = CompositionRoot(services()).datasetPanel();
        OpenedDatasetsPanel::Deps deps;
        deps.refreshingThrough(datasets());
        deps.isConnected = [] { return true; };
        deps.header = wired.header;
        deps.fileStrip = wired.fileStrip;
        strip_ = new MultiTab(opened_, &listModel_, [this, deps](const PanelDescription& d, QWidget* parent) -> QWidget* {
            return new OpenedDatasetsPanel(d, opened_, &listModel_, deps, parent);
        }, db(), testProgram().selection(), &window_);
        strip_->liveTimer().stop();
        row->addWidget(strip_, 1);
        window_.resize(1400, 800);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        ASSERT_TRUE(waitUntil([&] { return tileOf(kDataset) != nullptr; }, 30000));
    }
    void TearDown() override {
        ui::SnackBarManager::instance().dismissAll();
        opened_.removeAllDatasets();
        delete strip_;
        delete list_;
        testProgram().selection().updateScope(std::nullopt);
        DatasetViewsTest::TearDown();
    }

    // The second HTTP client replaces the dataset's attributes on the server.
    void otherClientSets(const ordered_json& attributes) {
        otherWriter(*server, "alice")
            .send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
                  {{"attributes", attributes}});
    }
    // The record a tile paints.
    DatasetDBPtr tileOf(const std::string& uuid) {
        for (const auto& d : list_->model()->datasets())
            if (d->uuid == uuid) return d;
        return nullptr;
    }
    QString tileAttributes() {
        const auto d = tileOf(kDataset);
        return d ? tileAttributeLine(*d) : QString();
    }
    // Opens the dataset's tab (the tile's click) or shows its open tab.
    void show(const std::string& uuid) {
        if (auto tab = opened_.getDatasetIfOpened(QString::fromStdString(uuid))) {
            opened_.setCurrentViewDataset(tab);
        } else {
            auto view = DatasetDB::fromRemoteDataset(serverDataset(uuid));
            await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
            opened_.addNewDataset(opened_.makeOpenedDataset(view));
        }
        ASSERT_TRUE(waitUntil([&] { return panel() && panel()->dataset()->uuid == uuid; }, 30000));
    }
    OpenedDatasetsPanel* panel() { return qobject_cast<OpenedDatasetsPanel*>(strip_->shownPage()); }
    DatasetHeader* header() { return panel() ? panel()->findChild<DatasetHeader*>() : nullptr; }
    QString headerLine() {
        auto* h = header();
        return h ? h->collapsedLine()->text() : QString();
    }
    std::size_t datasetReads() {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.decodedPath == "/api/v2/dataset/" && r.queryValue("dataset_uuid") == kDataset)
                ++n;
        return n;
    }

    QWidget window_;
    DsListNotifier listModel_;
    OpenedDatasetsNotifier opened_;
    MeasurementList* list_ = nullptr;
    MultiTab* strip_ = nullptr;
};

// Saved until the server and the row hold E4, then another tab, while a second client sets
// G9: coming back, the tab starts from E4, not from what it showed when it was first opened,
// and the header and the tile show G9 within one poll of the server.
TEST_F(TabsOnServer, ATabShownAgainShowsTheCurrentRecordAndAChangeMadeElsewhereWithinOnePoll) {
    show(kDataset);
    ASSERT_TRUE(waitUntil([&] { return headerLine() == "Attributes: instrument: XRD | sample: E1"; }, 30000))
        << headerLine().toStdString();
    DatasetEditorModel editor(datasets(), panel()->dataset(), false, std::nullopt);
    for (int i = 0; i < static_cast<int>(editor.attributes().size()); ++i)
        if (editor.attributes()[static_cast<std::size_t>(i)].key == "sample") editor.setAttributeValue(i, "E4");
    ASSERT_TRUE(await(editor._saveChanges()).serverWritten);
    // What the header's edit button does once the editor has saved.
    panel()->refreshDatasetRemote();
    panel()->refreshDatasetLocal();
    ASSERT_TRUE(waitUntil([&] { return headerLine().endsWith("sample: E4") && tileAttributes() == "XRD, E4"; }, 30000))
        << headerLine().toStdString() << " / " << tileAttributes().toStdString();

    show(uuidN(102));
    otherClientSets({{"instrument", "XRD"}, {"sample", "G9"}});
    server->clearRequests();
    show(kDataset);
    EXPECT_EQ(headerLine(), "Attributes: instrument: XRD | sample: E4");
    std::size_t readsWhenShown = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            readsWhenShown = datasetReads();
            return headerLine().endsWith("sample: G9") && tileAttributes() == "XRD, G9";
        },
        20000))
        << headerLine().toStdString() << " / " << tileAttributes().toStdString();
    EXPECT_LE(readsWhenShown, 1u);
    EXPECT_EQ(headerLine(), "Attributes: instrument: XRD | sample: G9");
}

// A drop whose storage refuses every upload keeps both files on this computer: after the
// polls each of their chips and the dataset's tile carry the mark with its tooltip, and the
// tab says so until the notice is dismissed, also after the tab was shown again.
TEST_F(TabsOnServer, FilesKeptOnThisComputerAreMarkedOnTheirChipsAndTheTile) {
    show(kDataset);
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}});
    QStringList paths;
    for (const char* name : {"kept_one.txt", "kept_two.txt"}) {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("kept ") + name);
        paths << path;
    }
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    OpenedDatasetsPanel* p = panel();
    const QPoint at = p->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p, &dropped);
    ASSERT_TRUE(dropped.isAccepted());

    const QString noticeText = "2 files kept on this computer; not on the server yet";
    auto noticeShown = [&] {
        auto* notice = panel() ? panel()->keptLocallyNotice() : nullptr;
        auto* text = notice ? notice->findChild<QLabel*>("keptLocallyText") : nullptr;
        return notice && notice->isVisible() && text && text->text() == noticeText;
    };
    ASSERT_TRUE(waitUntil(noticeShown, 90000));
    server->clearFaults();

    // The chips of the two files carry the mark, the dataset's other files none.
    auto marks = [&] {
        std::map<QString, bool> out;
        auto* files = panel()->findChild<FileSelectionWidget*>();
        if (!files) return out;
        for (auto* entry : files->entries()) {
            auto* name = entry->findChild<QLabel*>("fileName");
            auto* mark = entry->findChild<QLabel*>("keptLocallyMark");
            out[name->text()] = mark && mark->isVisible() &&
                                mark->toolTip() == ui::plainToolTip(FileDB::kKeptLocallyText);
        }
        return out;
    };
    ASSERT_TRUE(waitUntil([&] {
        const auto m = marks();
        return m.count("kept_one.txt") && m.at("kept_one.txt") && m.count("kept_two.txt") && m.at("kept_two.txt");
    }, 20000));
    for (const auto& [name, marked] : marks())
        if (!name.startsWith("kept_")) {
            EXPECT_FALSE(marked) << name.toStdString();
        }

    // The tile: its sync mark says it, through the list's own tooltip.
    ASSERT_TRUE(waitUntil([&] { return tileOf(kDataset) && tileOf(kDataset)->hasFilesKeptLocally(); }, 30000));
    QListView* view = list_->view();
    int row = -1;
    for (int i = 0; i < static_cast<int>(list_->model()->datasets().size()); ++i)
        if (list_->model()->datasetAt(i)->uuid == kDataset) row = i;
    ASSERT_GE(row, 0);
    const QModelIndex index = list_->model()->index(row);
    auto* delegate = static_cast<MeasurementTileDelegate*>(view->itemDelegate());
    const TileGeometry g = delegate->geometry(view->visualRect(index), *tileOf(kDataset));
    const QPoint on = g.sync.center().toPoint();
    QHelpEvent help(QEvent::ToolTip, on, view->viewport()->mapToGlobal(on));
    QApplication::sendEvent(view->viewport(), &help);
    EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible(); }, 30000));
    EXPECT_EQ(QToolTip::text(), ui::plainToolTip(FileDB::kKeptLocallyText));
    EXPECT_EQ(MeasurementTileDelegate::syncToolTip(*tileOf(kDataset)), FileDB::kKeptLocallyText);
    QToolTip::hideText();

    // Another writer sends one of them and marks its row synchronised, leaving the row's time
    // as it was: that mark goes at the next poll, the other stays.
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db().dbPath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        char* error = nullptr;
        const int rc = sqlite3_exec(other, "UPDATE files SET synchronized = 1 WHERE filename = 'kept_one.txt'", nullptr,
                                    nullptr, &error);
        const int changed = sqlite3_changes(other);
        sqlite3_free(error);
        sqlite3_close(other);
        ASSERT_EQ(rc, SQLITE_OK);
        ASSERT_EQ(changed, 1);
    }
    ASSERT_TRUE(waitUntil([&] {
        const auto m = marks();
        return m.count("kept_one.txt") && !m.at("kept_one.txt") && m.count("kept_two.txt") && m.at("kept_two.txt");
    }, 10000));

    // The notice stays with the tab: shown again after another tab, until dismissed.
    show(uuidN(102));
    EXPECT_FALSE(panel()->keptLocallyNotice()->isVisible());
    show(kDataset);
    EXPECT_TRUE(noticeShown());
    auto* dismiss = panel()->keptLocallyNotice()->findChild<QToolButton*>("dismissKeptLocallyNotice");
    ASSERT_NE(dismiss, nullptr);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_FALSE(panel()->keptLocallyNotice()->isVisible());
    show(uuidN(102));
    show(kDataset);
    EXPECT_FALSE(panel()->keptLocallyNotice()->isVisible());
    // The files themselves stay marked.
    EXPECT_TRUE(waitUntil([&] { const auto m = marks(); return m.count("kept_two.txt") && m.at("kept_two.txt"); }, 30000));
}

// Which versions count as kept only on this computer, and what the tile's sync mark says.
TEST(KeptLocallyMarks, AVersionIsKeptWhileItsCopyIsHereAndNoFinishedOneOnTheServer) {
    using fenlow::LocalFileStatus;
    using fenlow::LocalFileType;
    struct Case {
        const char* label;
        bool synchronized;
        LocalFileStatus status;
        LocalFileType type;
        const char* serverStatus;  // none: the server does not list the version
        bool kept;
        QString tip;
    };
    const QString keptTip = FileDB::kKeptLocallyText;
    const std::vector<Case> cases = {
        {"a copy the server lacks", false, LocalFileStatus::complete, LocalFileType::TEXT, nullptr, true, keptTip},
        {"announced, never stored", false, LocalFileStatus::complete, LocalFileType::TEXT, "announced", true, keptTip},
        {"pending on the server", false, LocalFileStatus::complete, LocalFileType::TEXT, "pending", true, keptTip},
        {"secured on the server", false, LocalFileStatus::complete, LocalFileType::TEXT, "secured", false, keptTip},
        {"synchronised", true, LocalFileStatus::complete, LocalFileType::TEXT, "secured", false, QString()},
        {"still being written", false, LocalFileStatus::writing, LocalFileType::TEXT, nullptr, false, QString()},
        {"not downloaded", true, LocalFileStatus::unavailable, LocalFileType::TEXT, "secured", false, QString()},
        {"a cache file", false, LocalFileStatus::complete, LocalFileType::HDF5_CACHE, nullptr, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto local = localDataset("2024-03-05T12:00:00Z", "Run", {localRow(kFile, 1, c.synchronized, c.status, c.type)});
        std::vector<ordered_json> files;
        if (c.serverStatus) {
            files.push_back(remoteFileJson(kFile, 1));
            files.back()["status"] = c.serverStatus;
        }
        const auto view = DatasetDB::mergeDatasets(
            {DatasetDB::fromLocalDataset(local), DatasetDB::fromRemoteDataset(remoteDataset("2024-03-05T12:00:00Z", "Run", files))});
        ASSERT_EQ(view->files->size(), 1u);
        EXPECT_EQ(view->files->front()->isKeptLocally(), c.kept);
        EXPECT_EQ(view->hasFilesKeptLocally(), c.kept);
        EXPECT_EQ(MeasurementTileDelegate::syncToolTip(*view), c.tip);
    }
}

}  // namespace
