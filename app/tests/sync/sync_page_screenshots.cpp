// The sync agent page in a real window under a virtual X server, against the loopback
// agent, built as the program builds it: the top bar, three sources, the agent chip, the
// selected source's detail panel above its items, and the page tour's first step; the
// pictures go to the build folder's screenshots.

#include <QDir>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

#include <QToolButton>

#include "platform/window_service.h"
#include "screenshot_support.h"
#include "services/frame_services.h"
#include "screens/home/home_page.h"
#include "screens/home/vardelo_pages.h"
#include "screens/main_window.h"
#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_source/sync_source_tiles.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "settings/theme_notifier.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_agent_support.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

using testing::json;
using testing::sourceJson;
using onboarding::SyncTour;
using onboarding::TourOverlay;

class SyncPageScreenshot : public testing::SyncAgentSuite {};

// The composition root's view of the sync page in the layout, and the page inside it.
SyncDashboard* addRootPage(QVBoxLayout* layout, QWidget* parent) {
    QWidget* view = CompositionRoot(testProgram().services()).pageViews()(PageId::syncAgent, parent);
    layout->addWidget(view);
    return view->findChild<SyncDashboard*>();
}

// The page in a shown window of that size, once its first pass and the source column's own
// first read have answered (each reads the sources apart, and either may come late); null
// (with the reason) when they do not come. What a test then reads of a later read it waits for.
SyncDashboard* showLoadedPage(QWidget& window, QSize size) {
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    SyncDashboard* page = addRootPage(layout, &window);
    if (!page) {
        ADD_FAILURE() << "no sync page in the composition root's view";
        return nullptr;
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        ADD_FAILURE() << "the window was not shown";
        return nullptr;
    }
    if (!QTest::qWaitFor([&] { return page->state().status() && !page->state().loading(); }, 30000)) {
        ADD_FAILURE() << "the page's first pass did not answer";
        return nullptr;
    }
    if (!QTest::qWaitFor([&] { return page->sourceList()->state().passesCompleted() > 0; }, 30000)) {
        ADD_FAILURE() << "the source column's first read did not answer";
        return nullptr;
    }
    return page;
}

// The source column shows that many tiles (a read of its own, apart from the page's).
bool waitForTiles(SyncDashboard* page, int count) {
    return QTest::qWaitFor([&] { return page->sourceList()->model().rowCount() == count; }, 30000);
}

// Once the selected source's detail panel and its loaded items show: both lie inside the
// window, the panel above the table, and the table holds the rows.
void expectDetailAboveItems(QWidget& window, SyncDashboard* page, std::size_t rows) {
    sync_source::SyncSourceDetailPanel* panel = nullptr;
    SyncItemList* items = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        panel = page->findChild<sync_source::SyncSourceDetailPanel*>();
        items = qobject_cast<SyncItemList*>(page->itemTable());
        return panel && panel->isVisible() && panel->hasRow("Name") && items && items->isVisible() &&
               !items->state().loading() && items->state().rows()->size() == rows;
    }, 30000));
    auto boxIn = [&](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    auto* scroll = page->findChild<QWidget*>(QStringLiteral("sourceDetailScroll"));
    ASSERT_NE(scroll, nullptr);
    const QRect detail = boxIn(scroll);
    const QRect table = boxIn(items);
    EXPECT_TRUE(window.rect().contains(detail)) << detail.x() << "," << detail.y() << " " << detail.width() << "x" << detail.height();
    EXPECT_TRUE(window.rect().contains(table)) << table.x() << "," << table.y() << " " << table.width() << "x" << table.height();
    EXPECT_GE(detail.height(), 150);
    EXPECT_GE(table.height(), 150);
    EXPECT_LE(detail.bottom(), table.top());
}

TEST_F(SyncPageScreenshot, TopBarThreeSourcesChipAndTheFirstTourStep) {
    QApplication::setPalette(buildTheme(true).palette());
    json first = sourceJson(1, "Beamline A raw detector frames with a long name");
    first["status"] = "error";
    first["items_unmapped_scope_count"] = 3;
    json second = sourceJson(2, "Lab B", "syncing");
    json third = sourceJson(3, "Cryostat logs", "no_credentials");
    seedSources(json::array({first, second, third}));
    // The last source is the one the page opens with.
    agent().seed({{"items", testing::itemRows(6, 3)}});
    agent().seed({{"status", testing::statusJson("error", 42)}});
    SettingsManager::setSyncAgents({sync_client::SyncAgentConfig::builtinAgent(),
                                    {"lab", "Lab workstation", agent().baseUrl() + "/"}});
    SettingsManager::setActiveSyncAgentId("lab");
    ActiveSyncAgentNotifier agents(testProgram().services().sync);
    frameServices().activeSyncAgent = &agents;
    pointAt(agent().baseUrl() + "/");

    QWidget window;
    SyncDashboard* page = showLoadedPage(window, {1400, 850});
    ASSERT_NE(page, nullptr);
    auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
    ASSERT_TRUE(page->state().selectedSource());
    EXPECT_EQ(page->state().selectedSource()->id(), 3);
    expectDetailAboveItems(window, page, 6);
    ASSERT_TRUE(waitForTiles(page, 3));
    QTest::qWait(1500);
    testing::saveScreenshot(&window, "sync_page.png");

    onboarding::SyncPageTourLauncher::notifyOpened(testProgram().services().tour);
    auto& overlay = testProgram().services().tour;
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isStepShown(SyncTour::pageTourName); }, 30000));
    QTest::qWait(300);  // lets the screen paint before its picture
    testing::saveScreenshot(&window, "sync_page_tour_step1.png");
    overlay.next(SyncTour::pageTourName);
    QTest::qWait(300);  // lets the screen paint before its picture
    testing::saveScreenshot(&window, "sync_page_tour_step2.png");
    overlay.dismiss(SyncTour::pageTourName);

    // The unreachable agent: its badge and the not-running view.
    pointAt(closedAddress());
    delete layout->itemAt(0)->widget();
    SyncDashboard* fresh = addRootPage(layout, &window);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh->state().loading(); }, 30000));
    QTest::qWait(1200);
    testing::saveScreenshot(&window, "sync_page_unreachable.png");
    frameServices().activeSyncAgent = nullptr;
}

TEST_F(SyncPageScreenshot, LightThemeAndTheTileMenu) {
    QApplication::setPalette(buildTheme(false).palette());
    seedSources(json::array({sourceJson(1, "Beamline A"), sourceJson(2, "Lab B", "scanning")}));
    agent().seed({{"items", testing::itemRows(4, 2)}});
    QWidget window;
    SyncDashboard* page = showLoadedPage(window, {1200, 700});
    ASSERT_NE(page, nullptr);
    expectDetailAboveItems(window, page, 4);
    ASSERT_TRUE(waitForTiles(page, 2));
    QTest::qWait(1200);
    testing::saveScreenshot(&window, "sync_page_light.png");

    // The tile menu is a window of its own: the screen is grabbed with it.
    QListView* tiles = page->sourceList()->listView();
    const QRect tile = tiles->visualRect(page->sourceList()->model().index(1));
    QContextMenuEvent event(QContextMenuEvent::Mouse, tile.center(), tiles->viewport()->mapToGlobal(tile.center()));
    QApplication::sendEvent(tiles->viewport(), &event);
    QMenu* menu = page->sourceList()->openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(300);  // lets the screen paint before its picture
    const QPixmap screen = window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    testing::saveScreenshot(screen.toImage(), "sync_page_tile_menu.png");
    menu->close();
    QApplication::setPalette(buildTheme(true).palette());
}

// As a user meets it: the home page, a tap on the page's icon, the demo agent's own data.
TEST_F(SyncPageScreenshot, TheDemoAgentInTheHomePage) {
    QApplication::setPalette(buildTheme(true).palette());
    ActiveSyncAgentNotifier agents(testProgram().services().sync);
    frameServices().activeSyncAgent = &agents;
    pointAt(agent().baseUrl() + "/");  // the model pointed SyncMgr at the built-in port
    platform::WindowService windowService;
    RouteTable routes;
    routes.set(kRouteHomepage, [] {
        HomePageModel::Deps deps;
        deps.heldRole = [] { return std::optional<kaplet_client::Role>(kaplet_client::Role::user); };
        deps.hasAccessToken = [] { return false; };
        return new HomePageWidget(testProgram().services(), deps, nullptr, CompositionRoot(testProgram().services()).pageViews());
    });
    MainWindow window(windowService, testProgram().services(), std::move(routes), [](Navigator*) { return new QWidget; });
    window.resize(1400, 850);
    window.pushReplacementNamed(kRouteHomepage);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto& overlay = testProgram().services().tour;
    QTest::qWait(900);
    overlay.dismiss(SyncTour::navTourName);
    QToolButton* icon = window.findChild<QToolButton*>(QStringLiteral("page-Sync Agent"));
    ASSERT_NE(icon, nullptr);
    QTest::mouseClick(icon, Qt::LeftButton);
    auto* page = window.findChild<SyncDashboard*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible() && page->state().status(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isStepShown(SyncTour::pageTourName); }, 30000));
    QTest::qWait(300);  // lets the screen paint before its picture
    testing::saveScreenshot(&window, "sync_page_home_tour.png");
    overlay.dismiss(SyncTour::pageTourName);
    // The selection comes from a read of the sources apart from the status the wait above saw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().selectedSource().has_value(); }, 30000));
    EXPECT_EQ(page->state().selectedSource()->name(), "Lab B");
    // The page as the program builds it: the selected source's detail panel above its items.
    SyncItemList* items = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        items = qobject_cast<SyncItemList*>(page->itemTable());
        return items && items->isVisible() && !items->state().loading() &&
               page->findChild<sync_source::SyncSourceDetailPanel*>() != nullptr;
    }, 30000));
    ASSERT_NE(page->detailPanel(), nullptr);
    EXPECT_TRUE(page->detailPanel()->findChild<sync_source::SyncSourceDetailPanel*>()->isVisible());
    QTest::qWait(300);  // lets the table paint
    testing::saveScreenshot(&window, "sync_page_home_demo.png");
    frameServices().activeSyncAgent = nullptr;
}

// A 1024 x 700 window, as a small laptop shows it, in both themes: every status word and
// time of the item table whole by the font's measure (no cell cut), the empty Owner column
// narrower than its title rather than the texts, and each tile's failed count whole inside
// its card. Writes sync_page_1024_light.png and sync_page_1024_dark.png.
TEST_F(SyncPageScreenshot, At1024By700EveryStatusTimeAndFailedCountIsWhole) {
    json sources = json::array();
    for (int id = 1; id <= 3; ++id) {
        json s = sourceJson(id, id == 3 ? "Beamline A raw detector frames" : "Lab " + std::to_string(id), id == 2 ? "error" : "syncing");
        s["items_total"] = 123456;
        s["items_synchronized"] = 120000;
        s["items_failed"] = 3456;
        sources.push_back(s);
    }
    seedSources(sources);
    json items = testing::itemRows(10, 3);
    // Nobody owns these yet: the Owner column holds nothing.
    for (auto& item : items) item["owner"] = nullptr;
    items[1]["data_identifier"] = "beamline-a/2024-05-01/run-0042/detector_frames_very_long_name.h5";
    agent().seed({{"items", items}});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(buildTheme(dark).palette());
        QWidget window;
        SyncDashboard* page = showLoadedPage(window, {1024, 700});
        ASSERT_NE(page, nullptr);
        expectDetailAboveItems(window, page, 10);
        ASSERT_EQ(window.width(), 1024);
        auto* items = qobject_cast<SyncItemList*>(page->itemTable());
        ASSERT_NE(items, nullptr);
        SyncItemTable* table = items->table();
        QApplication::processEvents();
        const auto& columns = table->columnLayouts();
        const auto columnNamed = [&](const char* title) {
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i].title == QLatin1String(title)) return static_cast<int>(i);
            return -1;
        };
        const int status = columnNamed("Status");
        const int lastUpdate = columnNamed("Last Update");
        const int owner = columnNamed("Owner");
        ASSERT_GE(status, 0);
        ASSERT_GE(lastUpdate, 0);
        ASSERT_GE(owner, 0);
        const auto widths = table->columnWidths();
        for (int row = 0; row < static_cast<int>(table->displayData().size()); ++row) {
            SCOPED_TRACE(row);
            EXPECT_FALSE(table->cellIsCut(row, status))
                << table->textOfCell(row, status).toStdString() << " in " << widths[std::size_t(status)] << " px";
            EXPECT_FALSE(table->cellIsCut(row, lastUpdate))
                << table->textOfCell(row, lastUpdate).toStdString() << " in " << widths[std::size_t(lastUpdate)] << " px";
        }
        EXPECT_EQ(table->header()->shownTitle(status), QStringLiteral("Status"));
        EXPECT_EQ(table->header()->shownTitle(lastUpdate), QStringLiteral("Last Update"));
        // The empty column gave up room, down below its title, before any text was cut.
        EXPECT_LT(widths[std::size_t(owner)], table->leastColumnWidth(owner));
        EXPECT_LT(widths[std::size_t(owner)], widths[std::size_t(status)]);
        // The identifier, what a row is read by, keeps its least width.
        EXPECT_GE(widths[0], kIdentifierLeastWidth);

        QListView* tiles = page->sourceList()->listView();
        SyncSourceTileDelegate delegate;
        ASSERT_TRUE(waitForTiles(page, 3)) << page->sourceList()->model().rowCount() << " tiles";
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            const auto* source = page->sourceList()->model().sourceAt(row);
            ASSERT_NE(source, nullptr);
            const QRect rect = tiles->visualRect(page->sourceList()->model().index(row));
            const QFont font = tiles->font();
            const auto g = delegate.geometry(rect, *source, font);
            const QFontMetricsF fm(tileFailedFont(font, *source));
            const QString failed = sourceTileTexts(*source).failed;
            EXPECT_EQ(failed, QStringLiteral("failed 3456"));
            EXPECT_LE(fm.horizontalAdvance(failed), g.failed.width());
            EXPECT_LE(g.failed.left() + fm.horizontalAdvance(failed), g.card.right());
            EXPECT_GE(g.failed.left(), g.card.left());
            EXPECT_LE(g.lastUpdate.bottom(), g.card.bottom());
            EXPECT_LE(rect.right(), tiles->viewport()->width());
        }
        QTest::qWait(600);  // lets the screen paint before its picture
        testing::saveScreenshot(&window, dark ? "sync_page_1024_dark.png" : "sync_page_1024_light.png");
    }
    QApplication::setPalette(buildTheme(true).palette());
}

}  // namespace
}  // namespace vardelo
