// The source detail panel with its banners and configuration text, and the create dialog
// with a form generated from a connector, in real windows under a virtual X server, with
// the loopback agent. Writes sync_source_detail.png and sync_source_create.png into the
// screenshot folder.

#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QListView>
#include <QLineEdit>

#include "kaplet_client/records/serializers.hpp"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_source/sync_source_tiles.h"
#include "sync_client/serializers.hpp"
#include "sync_screenshot_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using namespace vardelo::sync_source;
using namespace vardelo::testing;

namespace {

// Opens sync views in windows of their own, waits until they hold their data, and saves grabs of
// them as PNG pictures. Source records come from the fixture's agent, while scope lookups are
// answered by hooks with ready futures built by scope(). Each test waits for its window to be
// exposed and then polls a condition on the widget under test, because the event loop has to run
// for the content to arrive. The checks cover reaching that state and writing the picture; no
// pixels are compared.
class SyncSourcesScreenshot : public AgentScreenshotSuite {};

// Decodes the scope from JSON with the client's own serializers. Only name and uid vary; both
// timestamps are fixed, so nothing in the record depends on the clock.
kaplet_client::ScopeReadV3 scope(const char* uid, const char* name) {
    const json j{{"name", name}, {"uid", uid}, {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"}};
    return kaplet_client::standardSerializers().decodeAs<kaplet_client::ScopeReadV3>(j);
}

TEST_F(SyncSourcesScreenshot, DetailPanelWithBannersAndConfiguration) {
    // Edits a copy of the agent's first source: the changed status, count and configuration reach
    // the panel alone, not the agent.
    json j = agent().state()["sources"][0];
    j["status"] = "error";
    j["items_unmapped_scope_count"] = 3;
    // Covers the JSON kinds the configuration text has to show: string, whole and fractional
    // number, empty string, lists of strings and of objects, boolean and null.
    j["config_data"] = json::parse(R"({"path": "/data/beamline-a", "depth": 2, "ratio": 2.5, "label": "",
        "patterns": ["*.h5", "*.nc"], "targets": [{"bucket": "raw", "prefix": "run:42"}], "follow_links": true, "extra": null})");
    DetailHooks hooks;
    hooks.fetchScope = [](const QString& uid) {
        return rest::Future<std::optional<kaplet_client::ScopeReadV3>>::ready(scope(uid.toUtf8().constData(), "Physics Lab"));
    };
    QWidget window;
    window.setWindowTitle(QStringLiteral("Sync source"));
    window.resize(1200, 720);
    auto* panel = new SyncSourceDetailPanel(
        sync_client::customSerializers().decodeAs<sync_client::SyncSourceReadV1>(j), testProgram().services(), [] {}, &window, hooks);
    panel->setGeometry(0, 0, 1200, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->hasRow("Errors"); }, 30000));
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().toImage().save(path("sync_source_detail.png")));
}

TEST_F(SyncSourcesScreenshot, CreateDialogWithAGeneratedForm) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Sync sources"));
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SourceFormHooks hooks;
    hooks.fetchScopes = [] {
        return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::ready(
            {scope("5e7c1a00-0000-4000-8000-000000000010", "Physics Lab")});
    };
    hooks.diagnostic = [](const QString&) {};
    auto* dialog = SyncSourceCreateDialog::open(&window, testProgram().services(), hooks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->bodyState() == "form"; }, 30000));
    // A combo box already on index 0 emits no currentIndexChanged, so the state is told of the
    // choice directly too.
    dialog->connectorBox()->setCurrentIndex(0);
    dialog->state().selectConnector(0);
    QTest::qWait(50);
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), "ab");
    // Letters go in where the sample configuration above has the number 2, and the submit below
    // runs with that entry in the form.
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("depth")), "two");
    dialog->state().submit();
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(dialog->grab().toImage().save(path("sync_source_create.png")));
}

// The tiles' menu of a tile, in both themes: its entries and the
// red "Delete". Writes sync_source_menu_light.png and sync_source_menu_dark.png.
TEST_F(SyncSourcesScreenshot, TileMenuInBothThemes) {
    for (const bool dark : {false, true}) {
        QApplication::setPalette(vardelo::buildTheme(dark).palette());
        QWidget window;
        window.setWindowTitle(QStringLiteral("Sync sources"));
        window.resize(340, 420);
        auto* list = new SyncSourceList(testProgram().services().sync, testProgram().services().tour, [](const sync_client::SyncSourceReadV1&) {}, QStringLiteral("tour"), &window);
        list->setGeometry(0, 0, 300, 420);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model().rowCount() == 2; }, 30000));
        auto* viewport = list->listView()->viewport();
        const QPoint at = list->listView()->visualRect(list->model().index(0)).center();
        // The event carries the point twice, in viewport and in screen coordinates. It is sent to
        // the viewport, where an item view receives its context menu events.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->openMenu() && list->openMenu()->isVisible(); }, 30000));
        QTest::qWait(200);
        EXPECT_TRUE(list->openMenu()->grab().toImage().save(path(dark ? "sync_source_menu_dark.png" : "sync_source_menu_light.png")));
        // Closed before the window goes out of scope, so the second theme starts without a popup.
        list->openMenu()->close();
    }
}

}  // namespace
