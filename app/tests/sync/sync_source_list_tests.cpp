// The source column: tile texts, chips and colours, the polling views (spinner, empty,
// tiles, not running, failing), the last tiles kept after a failed poll, and start or stop
// from a tile's menu.

#include <algorithm>
#include <QCursor>
#include <QPointer>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <ctime>

#include "screens/sync/agent_reachability.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_source/sync_source_tiles.h"
#include "sync_client/answer_parsing.hpp"
#include "sync_client/serializers.hpp"
#include "contrast_test_support.h"
#include "settings/theme_notifier.h"
#include "sync_agent_support.h"
#include "ui_common/plain_text.h"
#include "widgets/delayed_widget.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

using namespace std::chrono_literals;
using testing::json;
using testing::sourceJson;
using sync_client::SyncSourceReadV1;
using sync_client::SyncSourceStatus;
using View = SyncSourceListState::View;

SyncSourceReadV1 record(const json& j) { return sync_client::customSerializers().decodeAs<SyncSourceReadV1>(j); }

TEST(SyncSourceTiles, ChipsAndColoursFollowTheStatus) {
    struct Case {
        SyncSourceStatus status;
        const char* name;
        QColor color;
        bool paused;
    };
    for (const Case& c : {Case{SyncSourceStatus::syncing, "syncing", sync_colors::blue(), false},
                          Case{SyncSourceStatus::scanning, "scanning", sync_colors::green(), false},
                          Case{SyncSourceStatus::error, "error", sync_colors::red(), true},
                          Case{SyncSourceStatus::stopped, "stopped", sync_colors::grey(), false},
                          Case{SyncSourceStatus::noCredentials, "noCredentials", sync_colors::amber(), true}}) {
        EXPECT_EQ(syncSourceStatusName(c.status), c.name);
        EXPECT_EQ(_getStatusColor(c.status), c.color) << c.name;
        json j = sourceJson(1, "S");
        j["status"] = wire::enumWireText(c.status);
        const SourceTileTexts t = sourceTileTexts(record(j));
        EXPECT_EQ(t.chip, c.name);
        EXPECT_EQ(t.pausedTooltip.has_value(), c.paused) << c.name;
    }
    json error = sourceJson(1, "S", "error");
    EXPECT_EQ(*sourceTileTexts(record(error)).pausedTooltip,
              QString::fromUtf8("Sync paused \u2014 this source has errors. Open it and press Start to resume."));
}

TEST(SyncSourceTiles, CountersUnmappedLineAndUtcTime) {
    json j = sourceJson(2, "Lab <b>B</b>");
    j["items_total"] = 12;
    j["items_synchronized"] = 7;
    j["items_failed"] = 0;
    j["last_update"] = "2024-05-01T15:05:09+02:00";
    SourceTileTexts t = sourceTileTexts(record(j));
    EXPECT_EQ(t.name, "Lab <b>B</b>");
    EXPECT_EQ(t.connector, "Connector: folder");
    EXPECT_EQ(t.counters + t.failed, "Items: total 12, synchronized 7, failed 0");
    EXPECT_EQ(t.lastUpdate, "Last update: 2024-05-01 13:05:09");
    EXPECT_FALSE(t.unmapped);  // left out by the agent
    j["items_unmapped_scope_count"] = 0;
    EXPECT_FALSE(sourceTileTexts(record(j)).unmapped);
    j["items_unmapped_scope_count"] = 3;
    EXPECT_EQ(sourceTileTexts(record(j)).unmapped, "3 unmapped");
}

// A megabyte name is cut to the shown prefix before a tile lays it out.
TEST(SyncSourceTiles, AMegabyteNameIsBoundedBeforeItIsLaidOut) {
    testing::ensureApp();
    json j = sourceJson(1, "Lab " + std::string(1 << 20, 'n'));
    j["connector_identifier"] = std::string(1 << 20, 'c');
    const SourceTileTexts t = sourceTileTexts(record(j));
    EXPECT_TRUE(t.name.startsWith("Lab nnn"));
    EXPECT_LE(t.name.size(), ui::kShownTextLimit + 1);
    EXPECT_LE(t.connector.size(), QStringLiteral("Connector: ").size() + ui::kShownTextLimit + 1);
    SyncSourceTileDelegate delegate;
    QImage image(300, 140, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    delegate.paintTile(p, QRect(0, 0, 300, 140), record(j), false, QApplication::palette(), QApplication::font());
    p.end();
    int lit = 0;
    for (int x = 0; x < 300; ++x)
        if (image.pixelColor(x, 20) != QColor(Qt::black)) ++lit;
    EXPECT_GT(lit, 0);
}

// The failed count is drawn deep orange from 1 on, muted at 0.
TEST(SyncSourceTiles, AFailedItemTurnsTheFailedPartDeepOrange) {
    testing::ensureApp();
    SyncSourceTileDelegate delegate;
    const QFont font = QApplication::font();
    auto countsDeepOrange = [&](int failed) {
        json j = sourceJson(1, "S");
        j["items_failed"] = failed;
        const auto source = record(j);
        QImage image(300, 140, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        delegate.paintTile(p, QRect(0, 0, 300, 140), source, false, QApplication::palette(), font);
        p.end();
        const auto g = delegate.geometry(QRect(0, 0, 300, 140), source, font);
        int n = 0;
        for (int y = int(g.failed.top()); y < int(g.failed.bottom()); ++y)
            for (int x = int(g.failed.left()); x < int(g.failed.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Deep orange's hue, in whatever shade of it reads on the card.
                if (c.hsvHue() >= 5 && c.hsvHue() <= 25 && c.hsvSaturation() > 150 && c.value() > 90) ++n;
            }
        return n;
    };
    EXPECT_EQ(countsDeepOrange(0), 0);
    EXPECT_GT(countsDeepOrange(1), 10);
}

// At every tile width and count the failed part is whole inside the card: after the counters
// where they leave room for it, else on a line of its own, the lines below it moved down.
TEST(SyncSourceTiles, TheFailedCountIsWholeAtEveryWidth) {
    testing::ensureApp();
    SyncSourceTileDelegate delegate;
    const QFont font = QApplication::font();
    for (const int failedCount : {0, 7, 3456, 1234567}) {
        for (int width = 180; width <= 700; width += 20) {
            SCOPED_TRACE(std::to_string(failedCount) + " failed, " + std::to_string(width) + " px");
            json j = sourceJson(1, "S");
            j["items_total"] = 123456;
            j["items_synchronized"] = 120000;
            j["items_failed"] = failedCount;
            const auto source = record(j);
            const auto g = delegate.geometry(QRect(0, 0, width, 200), source, font);
            const auto t = sourceTileTexts(source);
            const QFontMetricsF failed(tileFailedFont(font, source));
            const QFontMetricsF small(tileSmallFont(font));
            ASSERT_FALSE(g.failed.isEmpty());
            EXPECT_LE(failed.horizontalAdvance(t.failed), g.failed.width());
            EXPECT_LE(g.failed.right(), g.card.right());
            if (g.failed.top() == g.counters.top())
                EXPECT_GE(g.failed.left(), g.counters.left() + small.horizontalAdvance(t.counters));
            else
                EXPECT_GE(g.failed.top(), g.counters.bottom());
            EXPECT_GE(g.lastUpdate.top(), g.failed.bottom());
            EXPECT_LE(g.lastUpdate.bottom(), g.card.bottom());
        }
    }
    // A wide tile keeps one line; a narrow one moves the count down.
    json j = sourceJson(1, "S");
    j["items_failed"] = 2;
    const auto wide = delegate.geometry(QRect(0, 0, 700, 200), record(j), font);
    EXPECT_EQ(wide.failed.top(), wide.counters.top());
    j["items_total"] = 123456;
    j["items_synchronized"] = 120000;
    const auto narrow = delegate.geometry(QRect(0, 0, 240, 200), record(j), font);
    EXPECT_GT(narrow.failed.top(), narrow.counters.top());
}

// The chip of every state, the unmapped count and its icon, on a fresh theme and after a switch:
// every text reaches 4.5 : 1 on what it is drawn on, the icon 3 : 1.
TEST(SyncSourceTiles, EveryStateChipAndTheUnmappedCountReadInBothThemes) {
    testing::ensureApp();
    const QPalette before = QApplication::palette();
    SyncSourceTileDelegate delegate;
    const QFont font = QApplication::font();
    for (const bool dark : {false, true, false}) {
        QApplication::setPalette(buildTheme(dark).palette());
        for (const char* status : {"syncing", "scanning", "error", "stopped", "no_credentials"})
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark, " : "light, ") + status + (selected ? ", selected" : ""));
            json j = sourceJson(1, "S", status);
            j["items_unmapped_scope_count"] = 1;
            const auto source = record(j);
            const QRect row(0, 0, 320, 150);
            QImage image(row.size(), QImage::Format_ARGB32);
            image.fill(QApplication::palette().color(QPalette::Window));
            QPainter p(&image);
            delegate.paintTile(p, row, source, selected, QApplication::palette(), font);
            p.end();
            const auto g = delegate.geometry(row, source, font);
            const QRect chip = g.chip.toRect().adjusted(2, 2, -2, -2);
            EXPECT_GE(testing::bestContrastIn(image, chip, testing::dominantColorIn(image, chip)), 4.5);
            ASSERT_FALSE(g.unmapped.isEmpty());
            const QRect text = g.unmapped.toRect().adjusted(18, 0, 0, 0);
            const QColor card = testing::dominantColorIn(image, g.unmapped.toRect());
            EXPECT_GE(testing::bestContrastIn(image, text, card), 4.5);
            const QRect icon(g.unmapped.toRect().left(), int(g.unmapped.center().y()) - 7, 14, 14);
            EXPECT_GE(testing::bestContrastIn(image, icon, card), 3.0);
        }
    }
    QApplication::setPalette(before);
}

class SyncSourceListTest : public testing::SyncAgentSuite {
protected:
    std::unique_ptr<SyncSourceList> makeList() {
        auto list = std::make_unique<SyncSourceList>(testProgram().services().sync, testProgram().services().tour, [this](const SyncSourceReadV1& s) { selected.push_back(s.id()); },
                                                     QStringLiteral("tour-new-source"));
        list->resize(300, 600);
        return list;
    }
    static QWidget* shown(SyncSourceList& list) { return list.findChild<QStackedWidget*>()->currentWidget(); }
    std::vector<std::int64_t> selected;
};

TEST_F(SyncSourceListTest, TilesInTheAgentsOrderAndAClickSelects) {
    seedSources(json::array({sourceJson(3, "C"), sourceJson(1, "A"), sourceJson(2, "B", "scanning")}));
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 30000));
    EXPECT_EQ(shown(*list), list->listView());
    ASSERT_EQ(list->model().rowCount(), 3);
    EXPECT_EQ(list->model().sourceAt(0)->name(), "C");
    EXPECT_EQ(list->state().pendingPassInterval(), 1000ms);
    EXPECT_TRUE(list->createButton()->isVisible());
    EXPECT_EQ(list->createButton()->text(), "New Sync Source");

    const QRect second = list->listView()->visualRect(list->model().index(1));
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(selected, std::vector<std::int64_t>{1});
}

TEST_F(SyncSourceListTest, NoSourcesSaysSoAndKeepsTheCreateButton) {
    seedSources(json::array());
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::empty; }, 30000));
    EXPECT_EQ(shown(*list)->objectName(), "noSources");
    EXPECT_TRUE(list->createButton()->isVisible());
}

TEST_F(SyncSourceListTest, ASlowFirstPassShowsTheSpinnerOnlyAfter300Ms) {
    // The answer comes long after the spinner's delay, so the order below holds on a busy machine.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "delay"}, {"seconds", 3}});
    auto list = makeList();
    list->show();
    auto* spinner = list->findChild<DelayedWidget*>("sourceSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(shown(*list), spinner);
    // Nothing spins until the delay's timer has run.
    EXPECT_FALSE(spinner->isChildShown());
    EXPECT_EQ(spinner->delayMs(), 300);
    std::optional<View> viewAtReveal;
    QObject::connect(spinner, &DelayedWidget::childShown, list.get(), [&] { viewAtReveal = list->state().view(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinner->isChildShown(); }, 30000));
    EXPECT_EQ(viewAtReveal, View::loading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 30000));
}

// A pass the agent holds says so after a while, over the tiles it keeps, until it is answered.
TEST_F(SyncSourceListTest, AHeldPassSaysTheAgentIsNotAnsweringUntilItIsAnswered) {
    seedSources(json::array({sourceJson(1, "A")}));
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 30000));
    EXPECT_FALSE(list->silenceNotice()->isVisibleTo(list.get()));
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "delay"}, {"seconds", 8},
                      {"times", 1}});
    const int before = list->state().passesCompleted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().agentSilent(); }, 30000));
    EXPECT_TRUE(list->silenceNotice()->isVisibleTo(list.get()));
    EXPECT_EQ(list->silenceNotice()->text(), "The agent is not answering");
    EXPECT_EQ(list->silenceNotice()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown(*list), list->listView());
    // The held answer comes: the notice goes with the pass that waited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().passesCompleted() > before; }, 30000));
    EXPECT_FALSE(list->state().agentSilent());
    EXPECT_FALSE(list->silenceNotice()->isVisibleTo(list.get()));
}

TEST_F(SyncSourceListTest, ANotRunningAgentShowsItsViewWithDetailsThenTheTiles) {
    pointAt(closedAddress());
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::error; }, 30000));
    EXPECT_EQ(list->state().pendingPassInterval(), 10000ms);
    EXPECT_EQ(list->findChild<QLabel*>("sourceErrorTitle")->text(), "Sync agent not running");
    auto* toggle = list->findChild<QPushButton*>("sourceErrorDetailsToggle");
    ASSERT_TRUE(toggle->isVisible());
    EXPECT_EQ(toggle->text(), "Show details");
    auto* details = list->findChild<QLabel*>("sourceErrorDetails");
    EXPECT_FALSE(details->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->text(), "Hide details");
    EXPECT_TRUE(details->isVisible());
    EXPECT_FALSE(details->text().isEmpty());

    // The agent comes up; "Retry" brings the tiles and the 1 s pace back.
    pointAt(agent().baseUrl() + "/");
    QTest::mouseClick(list->findChild<QPushButton*>("retrySources"), Qt::LeftButton);
    EXPECT_FALSE(list->state().detailsShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 30000));
    EXPECT_EQ(list->state().pendingPassInterval(), 1000ms);
}

// The tiles' model keeps Qt's model rules through the polled changes: sources added,
// renamed, removed and all gone.
TEST_F(SyncSourceListTest, TheTilesModelKeepsTheModelRules) {
    auto list = makeList();
    QAbstractItemModelTester tester(&list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    list->show();
    for (const json& sources : {json::array({sourceJson(1, "A")}), json::array({sourceJson(1, "A"), sourceJson(2, "B"), sourceJson(3, "C")}),
                                json::array({sourceJson(3, "C renamed"), sourceJson(1, "A")}), json::array()}) {
        seedSources(sources);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model().rowCount() == static_cast<int>(sources.size()) &&
                                                 (sources.empty() || list->model().sourceAt(0)->name() == sources[0]["name"].get<std::string>()); },
                                    30000))
            << sources.size();
    }
}

TEST_F(SyncSourceListTest, AFailingAgentShowsItsTextAndLaterFailuresKeepTheTiles) {
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "database is locked"}}}, {"times", 1}});
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::error; }, 30000));
    EXPECT_EQ(list->findChild<QLabel*>("sourceErrorTitle")->text(), "Error loading sync sources");
    EXPECT_EQ(list->findChild<QLabel*>("sourceErrorText")->text(), "database is locked");
    EXPECT_EQ(list->state().pendingPassInterval(), 1000ms);
    // The next pass succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 30000));
    ASSERT_EQ(list->model().rowCount(), 2);

    // Failed polls after that keep the last tiles on screen, unreachable or not.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "status"}, {"status", 500}});
    const int passes = list->state().passesCompleted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().passesCompleted() > passes; }, 30000));
    EXPECT_TRUE(list->state().errorMessage());
    EXPECT_EQ(list->state().view(), View::tiles);
    EXPECT_EQ(list->model().rowCount(), 2);
    pointAt(closedAddress());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().agentUnreachable(); }, 30000));
    EXPECT_EQ(list->state().view(), View::tiles);
    EXPECT_EQ(shown(*list), list->listView());
    EXPECT_EQ(list->state().pendingPassInterval(), 10000ms);
}

// A source list that comes steadily over a slow link, for far longer than a read's idle wait,
// shows; one the agent drips a byte a second ends as too slow, and the page says so, never
// that the agent is not running or not installed.
TEST_F(SyncSourceListTest, ASlowLinksListShowsAndADrippedOneIsSaidTooSlow) {
    const auto saved = sync_client::agentWaits();
    // A read wait of 1 s and a small floor: the drip ends soon, the steady list takes some
    // three read waits.
    const AgentWaitsForTest waits({rest::Milliseconds(1000), saved.control, rest::RateFloor{64, rest::Milliseconds(800)}});
    json sources = json::array();
    for (int i = 1; i <= 1500; ++i) {
        json one = sourceJson(i, "Source " + std::to_string(i));
        one["config_data"] = {{"path", std::string(2000, 'p')}};
        sources.push_back(one);
    }
    seedSources(sources);  // some 3 MB
    // Every pass as slow: the page shows the sources only if a read of this pace is read whole.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "paced"}, {"rate", 1000000}});
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 120000))
        << list->state().errorMessage().value_or("").toStdString();
    EXPECT_EQ(list->model().rowCount(), 1500);
    EXPECT_FALSE(list->state().agentUnreachable());
    list.reset();

    agent().clearFaults();
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "trickle"}, {"interval", 1.0},
                      {"body", {{"detail", std::string(200, 'd')}}}});
    auto dripped = makeList();
    dripped->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dripped->state().view() == View::error; }, 60000));
    EXPECT_FALSE(dripped->state().agentUnreachable());
    EXPECT_EQ(dripped->findChild<QLabel*>("sourceErrorTitle")->text(), "Error loading sync sources");
    const QString said = dripped->findChild<QLabel*>("sourceErrorText")->text();
    EXPECT_EQ(said, agentTooSlowText());
    EXPECT_FALSE(said.contains("install")) << said.toStdString();
    EXPECT_FALSE(said.contains("not running")) << said.toStdString();
    dripped.reset();
    agent().clearFaults();
}

// A pass whose answer keeps coming for longer than the silence time is never said silent: the
// bytes of the answer are the agent answering. The held pass above still is.
TEST_F(SyncSourceListTest, ASteadyAnswerLongerThanTheSilenceTimeIsNotSaidSilent) {
    json sources = json::array();
    for (int i = 1; i <= 500; ++i) {
        json one = sourceJson(i, "Source " + std::to_string(i));
        one["config_data"] = {{"path", std::string(2000, 'p')}};
        sources.push_back(one);
    }
    seedSources(sources);  // some 1 MB, at 100 KB/s: about twice the silence time
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "paced"}, {"rate", 100000},
                      {"times", 1}});
    auto list = makeList();
    std::vector<bool> silences;
    bool noticeWhenLanded = true;
    QObject::connect(&list->state(), &SyncSourceListState::changed, list.get(), [&] {
        silences.push_back(list->state().agentSilent());
        if (list->state().view() == View::tiles && list->model().rowCount() == 500)
            noticeWhenLanded = list->silenceNotice()->isVisibleTo(list.get());
    });
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 120000))
        << list->state().errorMessage().value_or("").toStdString();
    EXPECT_EQ(list->model().rowCount(), 500);
    EXPECT_FALSE(noticeWhenLanded);
    EXPECT_EQ(std::count(silences.begin(), silences.end(), true), 0);
    EXPECT_FALSE(list->state().passNotice());
    list.reset();
    agent().clearFaults();
}

// A drip over the kept tiles: the pass hears bytes, so it is not said silent; once the read ends
// as too slow the line over the tiles says so, and it goes with the next sound pass.
TEST_F(SyncSourceListTest, ADripOverTheTilesIsSaidTooSlowOverThem) {
    const auto saved = sync_client::agentWaits();
    const AgentWaitsForTest waits({rest::Milliseconds(3000), saved.control, rest::RateFloor{64, rest::Milliseconds(2500)}});
    seedSources(json::array({sourceJson(1, "A")}));
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 30000));
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "trickle"}, {"interval", 1.0},
                      {"body", {{"detail", std::string(200, 'd')}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().passNotice() == agentTooSlowText(); }, 60000))
        << list->state().errorMessage().value_or("").toStdString();
    EXPECT_EQ(list->state().view(), View::tiles);
    EXPECT_FALSE(list->state().agentUnreachable());
    EXPECT_TRUE(list->silenceNotice()->isVisibleTo(list.get()));
    EXPECT_EQ(list->silenceNotice()->text(), agentTooSlowText());
    EXPECT_EQ(list->silenceNotice()->textFormat(), Qt::PlainText);
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->silenceNotice()->isVisibleTo(list.get()); }, 30000));
    EXPECT_FALSE(list->state().passNotice());
    EXPECT_EQ(list->model().rowCount(), 1);
    list.reset();
}

// An agent that takes the request and then sends nothing is running: the page says that its
// read failed, not that it is not running or must be installed.
TEST_F(SyncSourceListTest, AnAgentThatTakesTheReadAndGoesSilentIsNotCalledNotRunning) {
    const auto saved = sync_client::agentWaits();
    const AgentWaitsForTest waits({rest::Milliseconds(800), saved.control, saved.floor});
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "hang"}, {"seconds", 5}});
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::error; }, 30000));
    EXPECT_TRUE(list->state().agentUnreachable());  // polled at the slower pace all the same
    EXPECT_FALSE(list->state().agentAway());
    EXPECT_EQ(list->findChild<QLabel*>("sourceErrorTitle")->text(), "Error loading sync sources");
    const QString said = list->findChild<QLabel*>("sourceErrorText")->text();
    EXPECT_EQ(said, agentSilentText());
    EXPECT_FALSE(said.contains("install")) << said.toStdString();
    list.reset();
    agent().clearFaults();
}

// Tiles shown, then the agent takes a read and sends nothing past the idle wait: the tiles
// stay and the line over them says the read failed, as the item table says it; the next
// answered pass takes it away.
TEST_F(SyncSourceListTest, AReadThatStallsPastTheIdleWaitIsSaidOverTheTiles) {
    const auto saved = sync_client::agentWaits();
    const AgentWaitsForTest waits({rest::Milliseconds(800), saved.control, saved.floor});
    seedSources(json::array({sourceJson(1, "A")}));
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().view() == View::tiles; }, 30000));
    EXPECT_FALSE(list->state().passNotice());
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "hang"}, {"seconds", 5}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().errorMessage().has_value(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->state().agentSilent(); }, 30000));
    EXPECT_EQ(list->state().view(), View::tiles);
    EXPECT_EQ(list->model().rowCount(), 1);
    EXPECT_EQ(list->state().passNotice(), agentSilentText());
    EXPECT_TRUE(list->silenceNotice()->isVisibleTo(list.get()));
    EXPECT_EQ(list->silenceNotice()->text(), agentSilentText());
    EXPECT_EQ(shown(*list), list->listView());
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->state().errorMessage(); }, 60000));
    EXPECT_FALSE(list->state().passNotice());
    EXPECT_FALSE(list->silenceNotice()->isVisibleTo(list.get()));
    list.reset();
}

TEST_F(SyncSourceListTest, TheMenuStartsAndStopsWithItsMessages) {
    seedSources(json::array({sourceJson(1, "Beamline A"), sourceJson(2, "Lab B", "scanning")}));
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model().rowCount() == 2; }, 30000));
    auto& snacks = ui::SnackBarManager::instance();
    auto chooseFromMenu = [&](int row, const QString& entry) {
        const QRect tile = list->listView()->visualRect(list->model().index(row));
        QContextMenuEvent event(QContextMenuEvent::Mouse, tile.center(),
                                list->listView()->viewport()->mapToGlobal(tile.center()));
        QApplication::sendEvent(list->listView()->viewport(), &event);
        QMenu* menu = list->openMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QStringList texts;
        QAction* wanted = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            texts << a->text();
            if (a->text() == entry) wanted = a;
        }
        EXPECT_EQ(texts, QStringList({entry, "Edit", "Delete"}));
        ASSERT_NE(wanted, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(wanted).center());
    };

    agent().clearRequests();
    chooseFromMenu(1, "Stop");
    const QString stopped = "Sync source \"Lab B\" stopped";
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains(stopped); }, 30000));
    EXPECT_EQ(snacks.toneOf(stopped), ui::SnackTone::warning);
    EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources/2/stop"), 1);

    chooseFromMenu(0, "Start");
    const QString started = "Sync source \"Beamline A\" started";
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains(started); }, 30000));
    EXPECT_EQ(snacks.toneOf(started), ui::SnackTone::success);

    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/sources/1/start"}, {"action", "status"},
                      {"status", 400}, {"body", {{"detail", "no connector"}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model().sourceAt(0)->status() == SyncSourceStatus::syncing; }, 30000));
    agent().seed({{"sources", json::array({sourceJson(1, "Beamline A"), sourceJson(2, "Lab B")})}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model().sourceAt(0)->status() == SyncSourceStatus::stopped; }, 30000));
    chooseFromMenu(0, "Start");
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains("Error: no connector"); }, 30000));
    EXPECT_EQ(snacks.toneOf("Error: no connector"), ui::SnackTone::failure);
}

TEST_F(SyncSourceListTest, RemovingTheListCancelsItsRequest) {
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "delay"}, {"seconds", 1}});
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", "/api/v1/sync/sources") == 1; }, 30000));
    list.reset();
    agent().clearRequests();
    // A second list started now: once it has ended two passes, the removed list's next pass
    // (due a pass interval after its delayed answer, which came first) would have been sent.
    auto probe = makeList();
    probe->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->state().passesCompleted() >= 2; }, 60000));
    const int probeRequests = probe->state().passesCompleted() + (probe->state().pendingPassInterval() ? 0 : 1);
    EXPECT_EQ(requestsTo("GET", "/api/v1/sync/sources"), probeRequests);
}

}  // namespace
}  // namespace vardelo

namespace vardelo {
namespace {

// The release of the right press that opened the menu is no choice, even over an entry.
TEST_F(SyncSourceListTest, ARightPressAndReleaseOnATileOnlyOpensTheMenu) {
    seedSources(json::array({sourceJson(1, "Beamline A"), sourceJson(2, "Lab B", "syncing")}));
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model().rowCount() == 2; }, 30000));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        auto* viewport = list->listView()->viewport();
        const QPoint at = list->listView()->visualRect(list->model().index(row)).center();
        agent().clearRequests();
        // Through the window, as the platform delivers them: the press there opens the menu.
        QWindow* window = list->window()->windowHandle();
        ASSERT_NE(window, nullptr);
        // The pointer stands where the press happens, as it does on a screen.
        QCursor::setPos(viewport->mapToGlobal(at));
        QTest::mousePress(window, Qt::RightButton, {}, viewport->mapTo(list->window(), at));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->openMenu() && list->openMenu()->isVisible(); }, 30000));
        QPointer<QMenu> menu = list->openMenu();
        // Released a hand's tremor away, already over the first entry ("Start" or "Stop").
        const QPoint pressed = viewport->mapTo(list->window(), at);
        const QPoint released = pressed + QPoint(4, 4);
        ASSERT_EQ(menu->actionAt(menu->mapFromGlobal(list->window()->mapToGlobal(released))), menu->actions().front());
        QTest::mouseRelease(window, Qt::RightButton, {}, released);
        QApplication::processEvents();
        ASSERT_FALSE(menu.isNull()) << "the release closed the menu";
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(list->openMenu(), menu.data());
        EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources/" + std::to_string(row + 1) + "/start"), 0);
        EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources/" + std::to_string(row + 1) + "/stop"), 0);
        menu->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->openMenu(); }, 30000));
    }
}

}  // namespace
}  // namespace vardelo

namespace vardelo {
namespace {

// A 15 MB source list (under the 16 MB bound) polled pass after pass: each answer is
// parsed on a worker, not a byte of the lists on the UI thread, and a timer on the UI
// thread keeps firing while a pass waits for its worker.
TEST_F(SyncSourceListTest, AFifteenMegabyteSourceListIsReadOffTheUiThread) {
    json list = json::array();
    std::size_t size = 0;
    for (int id = 1; size < (15u << 20); ++id) {
        json s = sourceJson(id, "Source " + std::to_string(id));
        s["config_data"] = {{"path", "/data/" + std::string(120, 'p')}, {"note", std::string(200, 'n')}};
        size += s.dump().size() + 1;
        list.push_back(std::move(s));
    }
    seedSources(list);
    SyncSourceListState state(testProgram().services().sync);
    int ticksInPasses = 0;
    QTimer timer;
    // Once a turn of the loop (no interval): the count says the loop turned during the passes,
    // whatever the speed of the machine.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (state.passesCompleted() < 6 && !state.pendingPassInterval()) ++ticksInPasses;
    });
    timer.start(0);
    const sync_client::AnswerBytesParsed before = sync_client::answerBytesParsed();
    state.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.passesCompleted() >= 6; }, 180000));
    const sync_client::AnswerBytesParsed after = sync_client::answerBytesParsed();
    EXPECT_EQ(state.sources().size(), list.size());
    EXPECT_FALSE(state.errorMessage().has_value());
    // Six lists parsed elsewhere; what the UI thread parsed meanwhile (small answers of the
    // agent's other polls) is far below one list.
    EXPECT_GE(after.elsewhere - before.elsewhere, std::int64_t(6) * std::int64_t(size));
    EXPECT_LT(after.onMainThread - before.onMainThread, std::int64_t(size / 8))
        << "bytes parsed on the UI thread during six passes";
    EXPECT_GT(ticksInPasses, 0);
}

}  // namespace
}  // namespace vardelo
