// The sync settings dialog on each of its tabs, its settings tour's first step, an install
// dialog with an agent failure and a created token, in a real window under a virtual X
// server; the pictures go to the build folder's screenshots.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>

#include "screenshot_support.h"
#include "services/frame_services.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "sync/active_sync_agent_notifier.h"
#include "settings/theme_notifier.h"
#include "contrast_test_support.h"
#include "sync_agent_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo::sync_settings {
namespace {

using testing::SavedAgentsFixture;
using Json = testing::json;
using testing::saveScreenshot;

class SettingsScreenshots : public SavedAgentsFixture {
protected:
    void SetUp() override {
        SavedAgentsFixture::SetUp();
        useAgents({sync_client::SyncAgentConfig::builtinAgent(), {"lab", "Lab server", agent().baseUrl() + "/"}},
                  QStringLiteral("lab"));
        frameServices().activeSyncAgent = model_.get();
        agent().seed({{"tokens", Json::array({{{"user_sub", "alice"}, {"user_name", "Alice"},
                                               {"api_key_name", "Laptop"}, {"api_key_uid", "tok-1001"},
                                               {"server_url", "https://kaplet.test"}},
                                              {{"user_sub", "alice"}, {"user_name", "Alice"},
                                               {"api_key_name", nullptr}, {"api_key_uid", "tok-1002"},
                                               {"server_url", nullptr}}})}});
        serveCatalogue("/default_connectors.json",
                       Json::array({{{"package_name", "vd-lab-db"}, {"display_name", "Lab database"},
                                     {"description", "Reads runs from the lab's SQL database."}}}));
        serveCatalogue("/default_converters.json",
                       Json::array({{{"package_name", "vd-converters"},
                                     {"converters", {"vd_conv:nc4", "vd_conv:csv"}}},
                                    {{"package_name", "vd-img"}, {"display_name", "Image converters"},
                                     {"converters", {"img:tiff", "img:png"}}}}));
        window()->resize(1400, 950);
    }
    void TearDown() override {
        frameServices().activeSyncAgent = nullptr;
        SavedAgentsFixture::TearDown();
    }
};

TEST_F(SettingsScreenshots, EachTab) {
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
    const char* files[] = {"sync_settings_connectors.png", "sync_settings_converters.png",
                           "sync_settings_api_tokens.png", "sync_settings_agents.png", "sync_settings_logs.png"};
    for (int i = 0; i < 5; ++i) {
        dialog->tabs()->setCurrentIndex(i);
        QTest::qWait(1200);
        saveScreenshot(dialog, QString::fromLatin1(files[i]));
    }
    dialog->reject();
}

TEST_F(SettingsScreenshots, TourStepAndDialogs) {
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return testProgram().services().tour.isStepShown(onboarding::SyncTour::settingsTourName); }, 30000));
    QTest::qWait(800);
    saveScreenshot(dialog, "sync_settings_tour_connectors.png");
    testProgram().services().tour.dismiss(onboarding::SyncTour::settingsTourName);

    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "status"},
                      {"status", 500},
                      {"body", {{"detail", "pip install vd-x failed\nERROR: No matching distribution found for vd-x\n"
                                           "Traceback (most recent call last):\n  File \"pip\", line 1"}}}});
    auto* tab = qobject_cast<PackagesTab*>(dialog->tabs()->widget(0));
    tab->installFromPypi();
    auto* form = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->valueField(), "vd-x");
    click(form->primaryButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->bannerText().isEmpty(); }, 30000));
    QTest::qWait(500);
    saveScreenshot(form, "sync_settings_install_failure.png");
    form->reject();

    dialog->tabs()->setCurrentIndex(2);
    ApiTokenCreateDialog::show(dialog->tabs()->widget(2), testProgram().services().sync);
    auto* create = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(create, nullptr);
    QTest::keyClicks(create->nameField(), "Bench PC");
    click(create->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return create->inResultPhase(); }, 30000));
    QTest::qWait(500);
    saveScreenshot(create, "sync_settings_token_created.png");
    create->reject();
    dialog->reject();
}

// The token creation dialog on the console's dialog frame, with a refusal and after the
// creation, in both themes. Writes sync_settings_token_{form,created}_{light,dark}.png.
TEST_F(SettingsScreenshots, TokenCreationInBothThemes) {
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(buildTheme(dark).palette());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 2);
        ApiTokenCreateDialog::show(dialog->tabs()->widget(2), testProgram().services().sync);
        auto* create = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
        ASSERT_NE(create, nullptr);
        agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "status"},
                          {"status", 502}, {"body", {{"detail", "The Kaplet server did not answer."}}}, {"times", 1}});
        QTest::keyClicks(create->nameField(), "Bench PC");
        click(create->createButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return create->errorLabel()->isVisible(); }, 30000));
        QTest::qWait(300);  // lets the screen paint before its picture
        saveScreenshot(create, QStringLiteral("sync_settings_token_form_%1.png").arg(theme));
        // The refusal is in the picture, inside the dialog and readable on what it is drawn on.
        {
            QWidget* error = create->errorLabel();
            const QRect at(error->mapTo(create, QPoint(0, 0)), error->size());
            EXPECT_TRUE(create->rect().contains(at));
            const QImage shot = create->grab().toImage();
            EXPECT_GE(testing::bestContrastIn(shot, at, testing::dominantColorIn(shot, at)), 3.0) << theme.toStdString();
        }
        click(create->createButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return create->inResultPhase(); }, 30000));
        QTest::qWait(300);  // lets the screen paint before its picture
        saveScreenshot(create, QStringLiteral("sync_settings_token_created_%1.png").arg(theme));
        create->reject();
        dialog->reject();
        QTest::qWait(100);
    }
    QApplication::setPalette(saved);
}

// A catalogue of 2,000 entries (the search shows, 50 cards, one with its index address) and a
// 10,000-character refusal in the converters' install dialog, in both themes. Writes
// sync_settings_big_catalogue_{light,dark}.png and sync_settings_long_refusal_{light,dark}.png.
TEST_F(SettingsScreenshots, BigCatalogueAndLongRefusalInBothThemes) {
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    Json packages = Json::array();
    packages.push_back({{"package_name", "vd-lab-db"}, {"display_name", "Lab database"},
                        {"description", "Reads runs from the lab's SQL database."},
                        {"index_url", "https://index.example/simple/"}});
    for (int i = 0; i < 2000; ++i)
        packages.push_back({{"package_name", "vd-package-" + std::to_string(i)}, {"display_name", "Package " + std::to_string(i)}});
    serveCatalogue("/default_connectors.json", packages);
    QString refusal;
    for (int i = 0; refusal.size() < 10000; ++i) refusal += QStringLiteral("refused%1 ").arg(i);
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(buildTheme(dark).palette());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
        auto* tab = qobject_cast<PackagesTab*>(dialog->tabs()->widget(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && !tab->availableCards().isEmpty(); }, 30000));
        QTest::qWait(300);  // lets the screen paint before its picture
        saveScreenshot(dialog, QStringLiteral("sync_settings_big_catalogue_%1.png").arg(theme));

        dialog->tabs()->setCurrentIndex(1);
        auto* converters = qobject_cast<PackagesTab*>(dialog->tabs()->widget(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !converters->state().isLoading(); }, 10000));
        agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/converters/install/pypi"}, {"action", "status"},
                          {"status", 400}, {"body", {{"detail", refusal.toStdString()}}}, {"times", 1}});
        converters->installFromPypi();
        auto* form = waitForDialog<PackageFormDialog>("packageFormDialog");
        ASSERT_NE(form, nullptr);
        QTest::keyClicks(form->valueField(), "vd-x");
        click(form->primaryButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->bannerText().isEmpty(); }, 30000));
        QTest::qWait(300);  // lets the screen paint before its picture
        saveScreenshot(form, QStringLiteral("sync_settings_long_refusal_%1.png").arg(theme));
        form->reject();
        dialog->reject();
        QTest::qWait(100);
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace vardelo::sync_settings

namespace vardelo::sync_settings {
namespace {

// In a 1024 x 700 window, Sync Settings' Agents tab, "Add sync agent" with a plain-http
// address of another machine typed: the warning's every line shows (the label as tall as its
// text needs at its width, inside the dialog and the screen), in both themes. Writes
// sync_agent_plain_http_warning_{light,dark}.png.
TEST_F(SettingsScreenshots, ThePlainHttpWarningShowsWholeInBothThemes) {
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    const QPalette saved = QApplication::palette();
    window()->resize(1024, 700);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(buildTheme(dark).palette());
        auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 3);
        auto* tab = qobject_cast<SyncAgentsTab*>(dialog->tabs()->widget(3));
        ASSERT_NE(tab, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->addButton()->isVisible() && tab->addButton()->height() > 0; }, 30000));
        click(tab->addButton());
        auto* editor = waitForDialog<AgentEditorDialog>("agentEditorDialog");
        ASSERT_NE(editor, nullptr);
        editor->urlField()->selectAll();
        QTest::keyClick(editor->urlField(), Qt::Key_Delete);
        QTest::keyClicks(editor->urlField(), "http://lab.example:10410");
        QLabel* warning = editor->urlWarning();
        ASSERT_TRUE(QTest::qWaitFor([&] { return warning->isVisible() && warning->height() >= warning->heightForWidth(warning->width()); }, 10000))
            << warning->height() << " < " << warning->heightForWidth(warning->width());
        QApplication::processEvents();
        EXPECT_GE(warning->heightForWidth(warning->width()), 2 * warning->fontMetrics().lineSpacing());
        EXPECT_TRUE(editor->rect().contains(QRect(warning->mapTo(editor, QPoint(0, 0)), warning->size())));
        const QRect onScreen(editor->mapToGlobal(QPoint(0, 0)), editor->size());
        EXPECT_TRUE(editor->screen()->availableGeometry().contains(onScreen));
        QTest::qWait(400);  // lets the screen paint before its picture
        saveScreenshot(editor, dark ? QStringLiteral("sync_agent_plain_http_warning_dark.png")
                                    : QStringLiteral("sync_agent_plain_http_warning_light.png"));
        editor->reject();
        dialog->reject();
        QApplication::processEvents();
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace vardelo::sync_settings
