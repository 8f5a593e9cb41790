// Paging and polling of the dataset list over two scripted sources that answer the way
// the local database and the server do (newest first, collected-after bounds, offsets),
// and the tiles of the list widget on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "fenlow/encodings.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "record_fixtures.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "screens/browser/tile_actions.h"
#include "settings/theme_notifier.h"
#include "test_support.h"
#include "timer_waits.h"
#include "ui_common/plain_text.h"
#include "gateway/dataset_refresh.h"
#include "startup/session_wiring.h"
#include "test_program.h"

using namespace vardelo;
using vardelo::testing::uuidN;
using vardelo::testing::ordered_json;

namespace {

fenlow::DateTime minutes(int n) { return fenlow::utcDateTime(2024, 3, 1) + std::chrono::minutes(n); }

// One side's records: newest first, each call gives fresh record objects.
struct ScriptedSource {
    bool remote = false;
    std::vector<std::pair<std::string, fenlow::DateTime>> records;  // uuid, collected
    int failuresLeft = 0;
    int calls = 0;
    // Answers not delivered yet (shared: a late answer may come after the test).
    std::shared_ptr<int> unanswered = std::make_shared<int>(0);
    std::vector<std::tuple<std::optional<fenlow::DateTime>, std::optional<qint64>, std::optional<qint64>>> log;

    void add(int n, fenlow::DateTime collected) {
        records.emplace_back(uuidN(n), collected);
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    }
    DatasetDBPtr make(const std::string& uuid, fenlow::DateTime collected) const {
        auto d = std::make_shared<DatasetDB>();
        d->uuid = uuid;
        d->name = "Dataset " + uuid.substr(30);
        d->collected = collected;
        d->modified = collected;
        d->hasRemote = remote;
        d->hasLocal = !remote;
        return d;
    }
    rest::Future<std::vector<DatasetDBPtr>> answer(std::optional<fenlow::DateTime> from, std::optional<qint64> limit,
                                                    std::optional<qint64> offset) {
        ++calls;
        log.emplace_back(from, limit, offset);
        if (failuresLeft > 0) {
            --failuresLeft;
            return rest::Future<std::vector<DatasetDBPtr>>::failed(std::runtime_error("source down"));
        }
        std::vector<DatasetDBPtr> out;
        qint64 skipped = 0;
        const qint64 max = limit.value_or(remote ? 50 : 1000);
        for (const auto& [uuid, collected] : records) {
            if (from && collected < *from) continue;
            if (skipped++ < offset.value_or(0)) continue;
            if (static_cast<qint64>(out.size()) >= max) break;
            out.push_back(make(uuid, collected));
        }
        // Answers arrive later, like the real ones.
        rest::Promise<std::vector<DatasetDBPtr>> promise;
        ++*unanswered;
        QTimer::singleShot(1, [count = unanswered, promise, out] {
            --*count;
            promise.resolve(out);
        });
        return promise.future();
    }
};

class PagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        remote_.remote = true;
        selection_.updateScope(QStringLiteral("scope-1"));
    }
    MeasurementListSources sources() {
        MeasurementListSources s;
        s.local = [this](std::optional<fenlow::DateTime> from, std::int64_t limit, std::int64_t offset) {
            return local_.answer(from, limit, offset);
        };
        s.remote = [this](std::optional<fenlow::DateTime> from, std::optional<qint64> limit, std::optional<qint64> offset) {
            return remote_.answer(from, limit, offset);
        };
        s.scopeReady = [this] { return scopeReady_; };
        s.connected = [this] { return connected_; };
        return s;
    }
    std::unique_ptr<MeasurementListState> makeState(bool picker = true) {
        return std::make_unique<MeasurementListState>(list_, selection_, picker, sources());
    }
    // Until nothing of the list runs and every question put to the two sources has its answer:
    // answers are taken in at once, so a further question any of them led to (the next step, a
    // probe's reload of the last page) would be counted here as unanswered.
    void settle(MeasurementListState& state) {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !state.runningStep() && !state.runningProbe() && !state.runningLive() &&
                   state.lastPageReloadsRunning() == 0 && *local_.unanswered == 0 && *remote_.unanswered == 0;
        }, 30000)) << "the list did not settle";
    }
    QStringList shownUuids(const MeasurementListState& state) const {
        QStringList out;
        for (const auto& d : state.shownDatasets()) out << QString::fromStdString(d->uuid).right(3);
        return out;
    }

    DsListNotifier list_;
    QuerySelectionNotifier selection_;
    ScriptedSource local_, remote_;
    bool scopeReady_ = true;
    bool connected_ = false;
};

TEST_F(PagingTest, LocalFullPageAndShortServerPage) {
    for (int i = 0; i < 30; ++i) local_.add(i, minutes(1000 - i * 2));
    for (int i = 0; i < 7; ++i) remote_.add(100 + i, minutes(1001 - i * 2));
    auto state = makeState();
    settle(*state);
    EXPECT_EQ(state->page(), 1);
    EXPECT_TRUE(state->initialized());
    EXPECT_FALSE(state->isAllLocalRetrived());
    EXPECT_TRUE(state->isAllRemoteRetrived());
    EXPECT_EQ(list_.listedDatasets().size(), 27u);
    EXPECT_EQ(state->shownDatasets().size(), 20u);
    // Near the end: the next page from the local database only.
    const int remoteCalls = remote_.calls;
    state->rowBuilt(15);
    settle(*state);
    EXPECT_EQ(state->page(), 2);
    EXPECT_EQ(remote_.calls, remoteCalls);
    EXPECT_EQ(std::get<2>(local_.log.back()), 20);
    EXPECT_TRUE(state->isAllRetrieved());
    EXPECT_EQ(state->shownDatasets().size(), 37u);
}

TEST_F(PagingTest, ShortPagesFromBothShowEverything) {
    for (int i = 0; i < 3; ++i) local_.add(i, minutes(100 - i));
    for (int i = 0; i < 4; ++i) remote_.add(10 + i, minutes(50 - i));
    // The same dataset on both sides is merged.
    remote_.add(1, minutes(99));
    auto state = makeState();
    settle(*state);
    EXPECT_TRUE(state->isAllRetrieved());
    EXPECT_EQ(state->shownDatasets().size(), 7u);
    // Early rows load nothing more once both are exhausted.
    const int calls = local_.calls + remote_.calls;
    state->rowBuilt(6);
    settle(*state);
    EXPECT_EQ(local_.calls + remote_.calls, calls);
}

TEST_F(PagingTest, AFailedSourceRepeatsTheStepWithoutAdvancing) {
    for (int i = 0; i < 25; ++i) local_.add(i, minutes(1000 - i));
    for (int i = 0; i < 25; ++i) remote_.add(100 + i, minutes(500 - i));
    remote_.failuresLeft = 1;
    auto state = makeState();
    settle(*state);
    EXPECT_EQ(state->page(), 0);
    EXPECT_EQ(list_.listedDatasets().size(), 20u);
    // While the server cannot be reached the local page is shown (with the notice).
    EXPECT_TRUE(state->serverUnreachable());
    ASSERT_EQ(state->shownDatasets().size(), 20u);
    EXPECT_TRUE(state->shownDatasets()[0]->hasLocal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->serverUnreachable(); }, 30000));
    settle(*state);
    EXPECT_FALSE(state->serverUnreachable());
    EXPECT_EQ(state->page(), 1);
    EXPECT_EQ(state->shownDatasets().size(), 20u);
    // Repeated records were merged, not duplicated.
    EXPECT_EQ(list_.listedDatasets().size(), 40u);
}

// More new server datasets than a page between two polls (a bulk upload, a poll after an
// outage): the poll brings at most a page, and none of the others may be left out of the list
// for good, as the next bound is past them. Up to a page is added in place.
TEST_F(PagingTest, MoreNewDatasetsThanAPageLeaveNoneOut) {
    for (int i = 0; i < 30; ++i) remote_.add(100 + i, minutes(100 - i));
    auto state = makeState();
    settle(*state);
    ASSERT_EQ(state->shownDatasets().size(), 20u);
    connected_ = true;
    for (const int arriving : {MeasurementListState::kPageSize, MeasurementListState::kPageSize + 5}) {
        const int first = static_cast<int>(remote_.records.size()) + 200;
        const auto newest = remote_.records.front().second;
        for (int i = 0; i < arriving; ++i) remote_.add(first + i, newest + std::chrono::minutes(1 + i));
        state->fetchLatestDatasets();
        settle(*state);
        // The newest is on top, and paging on reaches every dataset the server holds.
        ASSERT_FALSE(state->shownDatasets().empty());
        EXPECT_EQ(state->shownDatasets().front()->uuid, remote_.records.front().first) << arriving;
        for (int step = 0; step < 20 && !state->isAllRetrieved(); ++step) {
            state->fetch();
            settle(*state);
        }
        ASSERT_TRUE(state->isAllRetrieved()) << arriving;
        QSet<QString> listed;
        for (const auto& d : list_.listedDatasets()) listed.insert(QString::fromStdString(d->uuid));
        for (const auto& [uuid, collected] : remote_.records)
            EXPECT_TRUE(listed.contains(QString::fromStdString(uuid))) << arriving << " " << uuid;
        EXPECT_EQ(listed.size(), static_cast<qsizetype>(remote_.records.size())) << arriving;
    }
}

TEST_F(PagingTest, TheNewerDatasetsPollAddsNewAndGapRecords) {
    for (int i = 0; i < 5; ++i) local_.add(i, minutes(100 - i));
    for (int i = 0; i < 5; ++i) remote_.add(10 + i, minutes(90 - i));
    auto state = makeState();
    settle(*state);
    ASSERT_TRUE(state->isAllRetrieved());
    // Skipped while disconnected.
    const int calls = remote_.calls;
    state->fetchLatestDatasets();
    EXPECT_EQ(remote_.calls, calls);
    connected_ = true;
    remote_.add(50, minutes(200));
    state->fetchLatestDatasets();
    settle(*state);
    EXPECT_EQ(shownUuids(*state).first(), "050");
    // The server's bound is 1 µs after its latest entry, and it asks for a page.
    const auto& bounded = remote_.log[remote_.log.size() - 2];
    EXPECT_EQ(std::get<0>(bounded), minutes(90) + std::chrono::microseconds(1));
    EXPECT_EQ(std::get<1>(bounded), MeasurementListState::kPageSize + 1);
    EXPECT_EQ(std::get<2>(bounded), std::nullopt);
    const auto& probe = remote_.log.back();
    EXPECT_EQ(std::get<1>(probe), 1);
    EXPECT_EQ(std::get<2>(probe), 6);

    // An old local dataset is found by the gap probe and loaded by the tail reload.
    local_.add(60, minutes(1));
    state->fetchLatestDatasets();
    settle(*state);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list_.getDataset(QString::fromStdString(uuidN(60))) != nullptr; }, 30000));

    // A server probe that finds a listed dataset blocks the reload of both sides.
    local_.add(61, minutes(0));
    remote_.records.insert(remote_.records.begin() + 5, {uuidN(10), minutes(89)});
    const int localCalls = local_.calls;
    const int remoteCalls = remote_.calls;
    state->fetchLatestDatasets();
    settle(*state);
    // The reload would have asked the sources from inside the probe, before it ended: the
    // probe's own two questions to each went out, and every answer has come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *local_.unanswered == 0 && *remote_.unanswered == 0; }, 30000));
    EXPECT_EQ(local_.calls - localCalls, 2);
    EXPECT_EQ(remote_.calls - remoteCalls, 2);
    EXPECT_EQ(list_.getDataset(QString::fromStdString(uuidN(61))), nullptr);
}

TEST_F(PagingTest, PollsDoNotOverlapThemselves) {
    for (int i = 0; i < 5; ++i) local_.add(i, minutes(100 - i));
    auto state = makeState();
    settle(*state);
    connected_ = true;
    const int calls = remote_.calls;
    state->fetchLatestDatasets();
    ASSERT_TRUE(state->runningProbe());
    state->fetchLatestDatasets();
    settle(*state);
    // One probe: the bounded query and the gap probe.
    EXPECT_EQ(remote_.calls - calls, 2);
}

TEST_F(PagingTest, ASelectionChangeRestartsFromPageOne) {
    for (int i = 0; i < 45; ++i) local_.add(i, minutes(1000 - i));
    auto state = makeState();
    settle(*state);
    state->rowBuilt(19);
    settle(*state);
    ASSERT_EQ(state->page(), 2);
    list_.toggleDatasetSelection(QString::fromStdString(uuidN(1)), true, false);
    int scrolls = 0;
    QObject::connect(state.get(), &MeasurementListState::scrollToTopRequested, [&] { ++scrolls; });
    selection_.updateSearchQuery(QStringLiteral("laser"));
    settle(*state);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(state->page(), 1);
    EXPECT_TRUE(list_.selectedUuids().isEmpty());
    EXPECT_EQ(state->shownDatasets().size(), 20u);
    EXPECT_EQ(std::get<2>(local_.log.back()), 0);
}

TEST_F(PagingTest, PickerModeHasNoPollsAndWithoutScopeNothingLoads) {
    auto picker = makeState(true);
    EXPECT_FALSE(picker->pollingActive());
    auto browser = makeState(false);
    EXPECT_TRUE(browser->pollingActive());
    browser.reset();
    picker.reset();
    scopeReady_ = false;
    local_.calls = 0;
    auto state = makeState();
    settle(*state);
    EXPECT_EQ(local_.calls, 0);
    EXPECT_FALSE(state->initialized());
}

TEST_F(PagingTest, TheLiveRefreshRereadsRecentlyActiveDatasets) {
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    remote_.add(1, now - std::chrono::seconds(30));
    remote_.add(2, now - std::chrono::hours(5));
    auto state = makeState();
    settle(*state);
    ASSERT_EQ(list_.refreshCandidateDepth(), 1);
    connected_ = true;
    const int calls = remote_.calls;
    state->refreshLiveDatasets();
    settle(*state);
    EXPECT_EQ(remote_.calls, calls + 1);
    EXPECT_EQ(std::get<1>(remote_.log.back()), 1);
    EXPECT_EQ(std::get<2>(remote_.log.back()), 0);
}

// ---- the widget's tiles ----

class TileWidgetTest : public PagingTest {
protected:
    void SetUp() override {
        PagingTest::SetUp();
        for (int i = 0; i < 4; ++i) local_.add(i, minutes(100 - i));
    }
    std::unique_ptr<MeasurementList> makeList(bool picker, MeasurementList::PickCallback pick = {}) {
        auto widget = std::make_unique<MeasurementList>(list_, &opened_, picker, std::move(pick), DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), selection_, sources());
        widget->resize(420, 500);
        widget->show();
        // Until the first page has come: the local rows, or the progress row alone, show before.
        auto& state = widget->state();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !state.runningStep() && (state.page() >= 1 || state.isAllRetrieved()); }, 30000));
        return widget;
    }
    QPoint textPoint(MeasurementList& w, int row) {
        const QRect r = w.view()->visualRect(w.model()->index(row));
        return QPoint(r.left() + 120, r.center().y());
    }
    OpenedDatasetsNotifier opened_;
};

TEST_F(TileWidgetTest, TwoQuickClicksOpenOneTab) {
    auto w = makeList(false);
    ASSERT_EQ(w->model()->rowCount(), 5);
    QTest::mouseClick(w->view()->viewport(), Qt::LeftButton, {}, textPoint(*w, 0));
    QTest::mouseClick(w->view()->viewport(), Qt::LeftButton, {}, textPoint(*w, 0));
    // A second opening would have started at the second click and taken the same steps (the
    // local database runs its queries one at a time, in order): one started after the clicks
    // ends after it would have.
    const DatasetDBPtr clicked = w->model()->datasetAt(0);
    ASSERT_NE(clicked, nullptr);
    bool markerDone = false;
    w->actions()._openNewDataset(clicked, false).onFinished([&](const rest::Future<rest::Unit>&) { markerDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return markerDone && !opened_.openedDatasets().empty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->actions().isOpening(clicked); }, 30000));
    ASSERT_EQ(opened_.openedDatasets().size(), 1u);
    EXPECT_EQ(opened_.openedDatasets()[0]->uuid(), QString::fromStdString(uuidN(0)));
    // A click on a dataset that has a tab only shows that tab: no opening starts.
    QTest::mouseClick(w->view()->viewport(), Qt::LeftButton, {}, textPoint(*w, 0));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(w->actions().isOpening(clicked));
    EXPECT_EQ(opened_.openedDatasets().size(), 1u);
}

TEST_F(TileWidgetTest, CtrlAndShiftClicksSelectAndAPlainClickClears) {
    auto w = makeList(false);
    auto* viewport = w->view()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, textPoint(*w, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, textPoint(*w, 2));
    EXPECT_EQ(list_.selectedUuids().size(), 3);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, textPoint(*w, 3));
    // An opening would have started with the click; what it queued has run by then.
    EXPECT_FALSE(w->actions().isOpening(w->model()->datasetAt(3)));
    ASSERT_TRUE(vardelo::testing::waitPastZeroTimers(2));
    EXPECT_TRUE(list_.selectedUuids().isEmpty());
    EXPECT_TRUE(opened_.openedDatasets().empty());
}

TEST_F(TileWidgetTest, TheSecondaryClickMenuFollowsTheSelection) {
    auto w = makeList(false);
    auto menuLabels = [&](int row) {
        QTest::mouseClick(w->view()->viewport(), Qt::RightButton, {}, textPoint(*w, row));
        QStringList labels;
        QMenu* menu = w->findChild<QMenu*>(QStringLiteral("datasetMenu"));
        if (!menu) return labels;
        for (QAction* a : menu->actions()) labels << a->text();
        menu->close();
        delete menu;
        return labels;
    };
    EXPECT_EQ(menuLabels(0).first(), "UUID");
    list_.toggleDatasetSelection(QString::fromStdString(uuidN(0)), true, false);
    EXPECT_EQ(menuLabels(0).first(), "UUID");
    list_.toggleDatasetSelection(QString::fromStdString(uuidN(1)), true, false);
    EXPECT_EQ(menuLabels(0).first(), "Copy UUIDs");
    // Outside the selection: that tile's own menu, the selection kept.
    EXPECT_EQ(menuLabels(3).first(), "UUID");
    EXPECT_EQ(list_.selectedUuids().size(), 2);
}

TEST_F(TileWidgetTest, TheMenusRowUnderTheKeyboardIsPaintedMarked) {
    auto w = makeList(false);
    QTest::mouseClick(w->view()->viewport(), Qt::RightButton, {}, textPoint(*w, 0));
    QMenu* menu = w->findChild<QMenu*>(QStringLiteral("datasetMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    ASSERT_GE(menu->actions().size(), 2);
    QTest::keyClick(menu, Qt::Key_Down);
    QAction* marked = menu->activeAction();
    ASSERT_NE(marked, nullptr);
    QAction* other = menu->actions()[0] == marked ? menu->actions()[1] : menu->actions()[0];
    const QImage image = menu->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    auto colourAt = [&](QAction* action) {
        const QRect r = menu->actionGeometry(action);
        return image.pixelColor(int((r.left() + 4) * dpr), int(r.center().y() * dpr)).rgb();
    };
    const QRgb highlight = menu->palette().color(QPalette::Highlight).rgb();
    EXPECT_EQ(colourAt(marked), highlight);
    EXPECT_NE(colourAt(other), highlight);
    EXPECT_GE(menu->actionGeometry(marked).height(), 35);
    menu->close();
}

TEST_F(TileWidgetTest, SelectionModeHandsTheDatasetOver) {
    std::vector<std::string> picked;
    auto w = makeList(true, [&](const DatasetDBPtr& d) { picked.push_back(d->uuid); });
    QTest::mouseClick(w->view()->viewport(), Qt::LeftButton, {}, textPoint(*w, 1));
    QTest::mouseClick(w->view()->viewport(), Qt::RightButton, {}, textPoint(*w, 1));
    EXPECT_EQ(picked, std::vector<std::string>{uuidN(1)});
    EXPECT_EQ(w->findChild<QMenu*>(QStringLiteral("datasetMenu")), nullptr);
    EXPECT_TRUE(opened_.openedDatasets().empty());
    auto* delegate = static_cast<MeasurementTileDelegate*>(w->view()->itemDelegate());
    const auto g = delegate->geometry(QRect(0, 0, 400, 100), *list_.listedDatasets()[0]);
    EXPECT_TRUE(g.heart.isEmpty());
    EXPECT_TRUE(g.row.cells.empty());
}

TEST_F(TileWidgetTest, EmptyListTexts) {
    local_.records.clear();
    auto w = makeList(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->emptyText() == "No datasets were found. \nTry to change your selection."; }, 30000));
}

TEST_F(TileWidgetTest, TheDownloadIconLightsUpOnlyUnderThePointer) {
    remote_.add(90, minutes(200));  // the newest, on the server only: the first row
    auto w = makeList(false);
    auto* delegate = static_cast<MeasurementTileDelegate*>(w->view()->itemDelegate());
    const auto d = w->model()->datasetAt(0);
    ASSERT_EQ(d->uuid, uuidN(90));
    ASSERT_EQ(d->getFilesSyncStatus(), SyncStatus::remote);
    const QRect rowRect = w->view()->visualRect(w->model()->index(0));
    const TileGeometry g = delegate->geometry(rowRect, *d);
    auto paintedIcon = [&] {
        QImage image(rowRect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        delegate->paintTile(p, QRect(QPoint(0, 0), rowRect.size()), *d, true);
        p.end();
        return image.copy(g.sync.translated(-rowRect.topLeft()).toAlignedRect());
    };

    // Over the tile but not over the icon: the outlined cloud.
    QTest::mouseMove(w->view()->viewport(), textPoint(*w, 0));
    EXPECT_TRUE(delegate->hoveredDownloadIcon().isEmpty());
    const QImage outlined = paintedIcon();
    QTest::mouseMove(w->view()->viewport(), g.sync.center().toPoint());
    EXPECT_EQ(delegate->hoveredDownloadIcon(), QString::fromStdString(uuidN(90)));
    EXPECT_NE(paintedIcon(), outlined);
    // Leaving the icon for another tile puts the outline back.
    QTest::mouseMove(w->view()->viewport(), textPoint(*w, 1));
    EXPECT_TRUE(delegate->hoveredDownloadIcon().isEmpty());
    EXPECT_EQ(paintedIcon(), outlined);
}

TEST_F(TileWidgetTest, ACutNameEndsInAnEllipsisAndShowsWholeInAPlainTooltip) {
    auto w = makeList(false);
    auto* delegate = static_cast<MeasurementTileDelegate*>(w->view()->itemDelegate());
    QListView* view = w->view();
    const auto d = w->model()->datasetAt(0);
    const QString full = QStringLiteral("<b>Powder</b> diffraction of sample S1 at 300 K after the second annealing step");
    d->name = full.toStdString();
    view->viewport()->update();
    const QRect rowRect = view->visualRect(w->model()->index(0));
    const TileGeometry g = delegate->geometry(rowRect, *d);
    QFont nameFont = QApplication::font();
    nameFont.setPointSizeF(14);
    const QString shown = fittedTileLine(full, nameFont, g.text.width());
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The tile paints exactly the cut line: a record named by it looks the same.
    auto painted = [&](const std::string& name) {
        const std::string kept = d->name;
        d->name = name;
        QImage image(rowRect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        delegate->paintTile(p, QRect(QPoint(0, 0), rowRect.size()), *d);
        p.end();
        d->name = kept;
        return image;
    };
    EXPECT_EQ(painted(full.toStdString()), painted(shown.toStdString()));
    EXPECT_NE(painted(full.toStdString()), painted("Run 17"));

    auto help = [&](const QPoint& at) {
        QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
    };
    const QPoint onName(int(g.text.left()) + 20, int(g.text.top()) + 8);
    help(onName);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 30000));
    EXPECT_EQ(QToolTip::text(), ui::plainToolTip(full));
    EXPECT_FALSE(QToolTip::text().contains(QStringLiteral("<b>")));
    // Below the name line (the date), and on a name that fits: no tooltip.
    help(QPoint(onName.x(), int(g.text.top() + QFontMetricsF(nameFont).height()) + 6));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 30000));
    const auto other = w->model()->datasetAt(1);
    const TileGeometry g1 = delegate->geometry(view->visualRect(w->model()->index(1)), *other);
    ASSERT_EQ(fittedTileLine(QString::fromStdString(other->name), nameFont, g1.text.width()), QString::fromStdString(other->name));
    help(QPoint(int(g1.text.left()) + 20, int(g1.text.top()) + 8));
    EXPECT_FALSE(QToolTip::isVisible());
}

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The name's colour against what lies under it, for plain, open and selected tiles.
TEST_F(TileWidgetTest, TileTextStaysReadableInBothThemes) {
    auto w = makeList(false);
    auto* delegate = static_cast<MeasurementTileDelegate*>(w->view()->itemDelegate());
    const QPalette saved = QApplication::palette();
    const auto plain = w->model()->datasetAt(0);
    const auto open = w->model()->datasetAt(1);
    const auto selected = w->model()->datasetAt(2);
    const auto openAndSelected = w->model()->datasetAt(3);
    opened_.addNewDataset(opened_.makeOpenedDataset(open));
    opened_.addNewDataset(opened_.makeOpenedDataset(openAndSelected));
    list_.toggleDatasetSelection(QString::fromStdString(selected->uuid), true, false);
    list_.toggleDatasetSelection(QString::fromStdString(openAndSelected->uuid), true, false);
    for (const bool dark : {true, false}) {
        const QPalette palette = buildTheme(dark).palette();
        QApplication::setPalette(palette);
        for (const auto& d : {plain, open, selected, openAndSelected}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + d->name);
            const QRect rect(0, 0, 420, 90);
            QImage image(rect.size(), QImage::Format_ARGB32);
            image.fill(palette.color(QPalette::Window));
            QPainter p(&image);
            delegate->paintTile(p, rect, *d);
            p.end();
            const TileGeometry g = delegate->geometry(rect, *d);
            // Inside the bottom padding, under the text column: only the card and its cover.
            const QColor under = image.pixelColor(QPointF(g.text.center().x(), g.card.bottom() - 3).toPoint());
            EXPECT_GE(contrast(under, palette.color(QPalette::Text)), 7.0) << under.name().toStdString();
        }
    }
    QApplication::setPalette(saved);
}

TEST(TileText, ALongLineEndsInAnEllipsisInsideItsBox) {
    vardelo::testing::ensureApp();
    QFont font = QApplication::font();
    font.setPointSizeF(14);
    const QString name = QStringLiteral("XRD scan of sample S1 at 300 K after the second annealing step");
    for (const double width : {60.0, 150.0, 260.0}) {
        SCOPED_TRACE(width);
        const QString fitted = fittedTileLine(name, font, width);
        EXPECT_TRUE(fitted.endsWith(QChar(0x2026))) << fitted.toStdString();
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(fitted), width);
    }
    EXPECT_EQ(fittedTileLine(QStringLiteral("Run 17"), font, 260), "Run 17");
}

}  // namespace
