// The sync page, its settings and the token dialog open while the theme switches, either way,
// in real windows under a virtual X server against the loopback agent: every shown text is
// read against the colour it is drawn on. Writes sync_theme_{page,converters,token}_to_{light,dark}.png.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <utility>

#include "contrast_test_support.h"
#include "services/frame_services.h"
#include "screens/home/vardelo_pages.h"
#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "settings/theme_notifier.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "sync_agent_support.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo::sync_settings {
namespace {

using Json = testing::json;
using vardelo::testing::bestContrastIn;
using vardelo::testing::dominantColorIn;

struct Unreadable {
    QString text;
    double ratio;
};

// The texts of the shown labels and enabled buttons inside the top-level widget whose best pixel
// has less than 4.5 : 1 to the colour most of its box has.
std::vector<Unreadable> unreadableTexts(QWidget* top, const QImage& shot) {
    std::vector<Unreadable> found;
    // Inside its frame or button border, which reads against the background whatever the text does.
    auto check = [&](QWidget* w, const QString& text, const QRect& inside) {
        if (text.trimmed().isEmpty() || !w->isVisible() || w->window() != top) return;
        const QRect visible = w->visibleRegion().boundingRect() & inside;
        if (visible.width() < 4 || visible.height() < 4) return;
        const QRect box(w->mapTo(top, visible.topLeft()), visible.size());
        const double ratio = bestContrastIn(shot, box, dominantColorIn(shot, box));
        if (ratio < 4.5) found.push_back({text, ratio});
    };
    for (QLabel* label : top->findChildren<QLabel*>()) check(label, label->text(), label->contentsRect());
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
        if (button->isEnabled() && (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) {
            const QRect r = button->rect();
            check(button, button->text(), r.adjusted(6, r.height() / 4, -6, -r.height() / 4));
        }
    return found;
}

class SyncThemeScreenshots : public testing::SavedAgentsFixture {
protected:
    void SetUp() override {
        SavedAgentsFixture::SetUp();
        saved_ = QApplication::palette();
        useAgents({sync_client::SyncAgentConfig::builtinAgent(), {"lab", "Lab server", agent().baseUrl() + "/"}},
                  QStringLiteral("lab"));
        frameServices().activeSyncAgent = model_.get();
        SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("9.0.0"));
        SettingsManager::setSyncPageTourSeenVersion(QStringLiteral("9.0.0"));
        serveCatalogue("/default_converters.json",
                       Json::array({{{"package_name", "vd-converters"},
                                     {"converters", {"vd_conv:nc4", "vd_conv:csv"}}},
                                    {{"package_name", "vd-img"}, {"display_name", "Image converters"},
                                     {"converters", {"img:tiff", "img:png"}}}}));
        Json first = {{"id", 1},
                      {"name", "Beamline A"},
                      {"connector_identifier", "folder"},
                      {"status", "stopped"},
                      {"items_total", 10},
                      {"items_synchronized", 5},
                      {"items_failed", 0},
                      {"items_unmapped_scope_count", 3},
                      {"default_scope", "5e7c1a00-0000-4000-8000-000000000011"},
                      {"last_update", "2024-05-01T13:05:09.000Z"},
                      {"config_data", {{"path", "/data/beamline-a"}, {"depth", 2}}}};
        Json second = first;
        second["id"] = 2;
        second["name"] = "Lab B";
        second["status"] = "syncing";
        // The page opens on the last source: its items fill the table under the panel.
        agent().seed({{"sources", Json::array({first, second})}, {"items", testing::itemRows(5, 2)}});
        window()->resize(1500, 900);
    }
    void TearDown() override {
        frameServices().activeSyncAgent = nullptr;
        SavedAgentsFixture::TearDown();
        QApplication::setPalette(saved_);
    }

    // Saves the picture of the top-level widget and checks its texts, once they have had the
    // time to follow the switch.
    void judge(QWidget* top, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        std::vector<Unreadable> left;
        QImage shot;
        // Most of the picture in the new theme's background, not the one it was opened in.
        const QColor background = QApplication::palette().color(QPalette::Window);
        bool switched = false;
        // The widgets follow in turns of the event loop: judged once two pictures in a row agree.
        QImage before;
        (void)QTest::qWaitFor(
            [&] {
                before = std::exchange(shot, top->grab().toImage());
                switched = dominantColorIn(shot, shot.rect()) == background;
                left = unreadableTexts(top, shot);
                return shot == before && switched && left.empty();
            },
            10000);
        EXPECT_TRUE(switched) << dominantColorIn(shot, shot.rect()).name().toStdString();
        QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
        EXPECT_TRUE(shot.save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/") + name));
        for (const auto& u : left) ADD_FAILURE() << u.text.left(80).toStdString() << ": " << u.ratio << " : 1";
    }

    QPalette saved_;
};

TEST_F(SyncThemeScreenshots, ThePageTheSettingsAndTheTokenDialogFollowASwitchEitherWay) {
    for (const bool startDark : {true, false}) {
        const QString to = startDark ? QStringLiteral("light") : QStringLiteral("dark");
        SCOPED_TRACE(("to " + to).toStdString());
        QApplication::setPalette(buildTheme(startDark).palette());
        // The root's view of the page, as the home page shows it.
        QWidget* view = CompositionRoot(testProgram().services()).pageViews()(PageId::syncAgent, window());
        view->setGeometry(window()->rect());
        view->show();
        auto* page = view->findChild<SyncDashboard*>();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* panel = page->findChild<sync_source::SyncSourceDetailPanel*>();
                auto* items = qobject_cast<SyncItemList*>(page->itemTable());
                return panel && panel->isVisible() && panel->hasRow("Default Scope") && items &&
                       items->isVisible() && items->state().rows()->size() == 5;
            },
            30000));

        auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 1);
        auto* converters = qobject_cast<PackagesTab*>(dialog->tabs()->widget(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !converters->state().isLoading() && !converters->availableCards().isEmpty(); },
                                    30000));
        dialog->tabs()->setCurrentIndex(2);
        ApiTokenCreateDialog::show(dialog->tabs()->widget(2), testProgram().services().sync);
        auto* create = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
        ASSERT_NE(create, nullptr);
        QTest::keyClicks(create->nameField(), "Bench PC");
        click(create->createButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return create->inResultPhase(); }, 30000));

        QApplication::setPalette(buildTheme(!startDark).palette());
        judge(create, QStringLiteral("sync_theme_token_to_%1.png").arg(to));
        create->reject();
        dialog->tabs()->setCurrentIndex(1);
        judge(dialog, QStringLiteral("sync_theme_converters_to_%1.png").arg(to));
        dialog->reject();
        // The page under the closed dialogs, without their shade.
        judge(window(), QStringLiteral("sync_theme_page_to_%1.png").arg(to));
        delete view;
        QTest::qWait(0);
    }
}

}  // namespace
}  // namespace vardelo::sync_settings
