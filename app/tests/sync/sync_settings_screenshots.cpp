// The sync settings dialog on each of its tabs, its settings tour's first step, an install
// dialog with an agent failure and a created token, in a real window under a virtual X
// server; the pictures go to the build folder's screenshots.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>

#include "screenshot_support.h"
#include "services/frame_services.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/package_cards.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_logs_tab.h"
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

// Drives the sync settings dialog through real widgets against the fixture's agent, saving a
// picture at each stage of interest. SetUp fills that agent with two tokens and two catalogues
// before a test opens the dialog, so a test can wait for known content rather than for a fixed
// time. The usual path is to open the dialog at a tab index, wait until its state shows the
// expected data, grab it, then reject the inner dialog before the outer one. Failures are staged
// as agent faults, which must be added before the click that sends the request.
class SettingsScreenshots : public SavedAgentsFixture {
protected:
    // The base SetUp runs first because the lines after it already use the agent and the window.
    // Tests rely on what is seeded here, so changing a package name, agent id or token count means
    // changing the markers in EachTab too.
    void SetUp() override {
        SavedAgentsFixture::SetUp();
        // The second agent has the id "lab" and points at the fixture's own agent, with a trailing
        // slash on the address. EachTab looks for the row with this id.
        useAgents({sync_client::SyncAgentConfig::builtinAgent(), {"lab", "Lab server", agent().baseUrl() + "/"}},
                  QStringLiteral("lab"));
        // The frame services are shared by the whole program, while the model belongs to the
        // fixture, so this pointer is borrowed and TearDown has to clear it.
        frameServices().activeSyncAgent = model_.get();
        // Two tokens for the same user: one complete, one with a null name and a null server
        // address, so the list is also drawn with those values absent. EachTab waits for exactly
        // two rows.
        agent().seed({{"tokens", Json::array({{{"user_sub", "alice"}, {"user_name", "Alice"},
                                               {"api_key_name", "Laptop"}, {"api_key_uid", "tok-1001"},
                                               {"server_url", "https://kaplet.test"}},
                                              {{"user_sub", "alice"}, {"user_name", "Alice"},
                                               {"api_key_name", nullptr}, {"api_key_uid", "tok-1002"},
                                               {"server_url", nullptr}}})}});
        serveCatalogue("/default_connectors.json",
                       Json::array({{{"package_name", "vd-lab-db"}, {"display_name", "Lab database"},
                                     {"description", "Reads runs from the lab's SQL database."}}}));
        // The first entry has no display name and the second has one, so both forms of entry reach
        // the converters tab.
        serveCatalogue("/default_converters.json",
                       Json::array({{{"package_name", "vd-converters"},
                                     {"converters", {"vd_conv:nc4", "vd_conv:csv"}}},
                                    {{"package_name", "vd-img"}, {"display_name", "Image converters"},
                                     {"converters", {"img:tiff", "img:png"}}}}));
        window()->resize(1400, 950);
    }
    // The shared pointer is cleared before the base tears down, so it does not outlast the
    // fixture's model.
    void TearDown() override {
        frameServices().activeSyncAgent = nullptr;
        SavedAgentsFixture::TearDown();
    }
};

// The package card of that name, available or installed, on a packages tab that has loaded.
QWidget* packageCard(QWidget* page, const QString& name) {
    // A page of another type, or a null page, gives null from the cast. Callers poll this
    // function, so null means "not there yet" and the wait goes on.
    auto* tab = qobject_cast<PackagesTab*>(page);
    if (!tab || tab->state().isLoading()) return nullptr;
    // Available cards are searched before installed ones, so if a package were in both lists its
    // available card would be returned.
    for (AvailablePackageCard* card : tab->availableCards())
        if (card->package().packageName() == name) return card;
    for (InstalledPackageCard* card : tab->installedCards())
        if (card->packageName() == name) return card;
    return nullptr;
}

// How many colours the picture has inside the rect, counted up to a few.
int coloursIn(const QImage& image, const QRect& rect) {
    // Both loops stop at 8 distinct colours, since the caller needs only to tell one colour from
    // several. A patterned area ends the scan early, while a plain one is read to its last pixel
    // and gives 1.
    QSet<QRgb> seen;
    // Clipping keeps pixel() within the image. A rect wholly outside it leaves an empty
    // intersection, the loops don't run and the result is 0, which fails the caller's check for at
    // least 2.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom() && seen.size() < 8; ++y)
        for (int x = inside.left(); x <= inside.right() && seen.size() < 8; ++x) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// Each tab's picture shows that tab: its page is the current one and what only that page holds
// (its catalogue's card, the seeded tokens, the lab agent's row, the loaded log) is on screen
// and drawn in the picture.
TEST_F(SettingsScreenshots, EachTab) {
    // Recorded before the dialog opens, so the tour counts as seen. TourStepAndDialogs leaves this
    // call out and waits for the tour's step instead.
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    // The last argument is the index of the tab to open on; the other tests pass 2 for the tokens
    // and 3 for the agents.
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
    struct Tab {
        const char* file;
        const char* page;
        // The page's own marker once it has loaded, else null.
        std::function<QWidget*(QWidget* page)> marker;
    };
    // The order must match the dialog's tab order, because the loop below pairs entry i with tab
    // i. The object name check in the loop catches a mismatch.
    const Tab tabs[] = {
        {"sync_settings_connectors.png", "connectorsTab", [](QWidget* p) { return packageCard(p, "vd-lab-db"); }},
        {"sync_settings_converters.png", "convertersTab", [](QWidget* p) { return packageCard(p, "vd-img"); }},
        {"sync_settings_api_tokens.png", "apiTokensTab",
         [](QWidget* p) -> QWidget* {
             auto* tab = qobject_cast<ApiTokensTab*>(p);
             // Two rows are the two tokens seeded in SetUp; an empty or half-filled list keeps the
             // wait going.
             if (!tab || tab->state().isLoading() || tab->list()->model()->rowCount() != 2) return nullptr;
             return tab->list();
         }},
        {"sync_settings_agents.png", "syncAgentsTab",
         [](QWidget* p) -> QWidget* {
             auto* tab = qobject_cast<SyncAgentsTab*>(p);
             if (!tab) return nullptr;
             for (AgentRow* row : tab->rows())
                 if (row->agent().id() == "lab") return row;
             return nullptr;
         }},
        {"sync_settings_logs.png", "syncLogsTab",
         [](QWidget* p) -> QWidget* {
             auto* tab = qobject_cast<SyncLogsTab*>(p);
             if (!tab || tab->state().isLoading() || tab->state().error()) return nullptr;
             // The lines can be missing even when loading has ended without an error, so they are
             // tested before being read.
             const bool any = tab->state().lines() && !tab->state().lines()->isEmpty();
             // The log may be empty, so the expected body is either the log view or the empty
             // text. The cast gives both branches of the conditional one type.
             QWidget* body = any ? static_cast<QWidget*>(tab->logView()) : tab->emptyText();
             // The state can be loaded before the matching body is put up, so the marker counts
             // only once that body is the current one.
             return tab->currentBody() == body ? body : nullptr;
         }},
    };
    // Must stop the test, not just report: with a sixth tab in the dialog, the loop would read
    // past the end of the table.
    ASSERT_EQ(dialog->tabs()->count(), static_cast<int>(std::size(tabs)));
    for (int i = 0; i < dialog->tabs()->count(); ++i) {
        const Tab& tab = tabs[i];
        SCOPED_TRACE(tab.page);
        dialog->tabs()->setCurrentIndex(i);
        QWidget* page = dialog->tabs()->widget(i);
        ASSERT_EQ(page->objectName(), tab.page);
        QWidget* marker = nullptr;
        // The marker is looked up again on each poll, so a widget that was replaced while loading
        // is not held on to. After success it keeps the widget that passed, with a real size, for
        // the checks below.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                marker = tab.marker(page);
                return marker && marker->isVisible() && marker->width() > 0 && marker->height() > 0;
            },
            30000));
        QApplication::processEvents();
        EXPECT_EQ(dialog->tabs()->currentWidget(), page);
        EXPECT_TRUE(page->isAncestorOf(marker));
        // A page left visible beside or under the current one could put its content in the
        // picture, so the others must all be hidden.
        for (int j = 0; j < dialog->tabs()->count(); ++j) {
            if (j == i) continue;
            EXPECT_FALSE(dialog->tabs()->widget(j)->isVisible()) << j;
        }
        // One grab serves both the colour check and the saved file, so what was checked is exactly
        // what is saved.
        const QImage shot = dialog->grab().toImage();
        // The marker's position is mapped to the dialog because the grabbed picture starts at the
        // dialog's top left corner.
        const QRect at(marker->mapTo(dialog, QPoint(0, 0)), marker->size());
        // Overlap is enough here: a marker reaching beyond the dialog's edge still passes as long
        // as part of it lies inside.
        EXPECT_TRUE(QRect(QPoint(0, 0), dialog->size()).intersects(at));
        // Drawn: more than the one colour of an empty area where the marker stands.
        EXPECT_GE(coloursIn(shot, at), 2);
        saveScreenshot(shot, QString::fromLatin1(tab.file));
    }
    dialog->reject();
}

// Goes through three stages in one dialog: the tour's step, a failed install on tab 0, and a
// created token on tab 2. The order matters, since the tour is waited for first and dismissed
// before the other dialogs are driven.
TEST_F(SettingsScreenshots, TourStepAndDialogs) {
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return testProgram().services().tour.isStepShown(onboarding::SyncTour::settingsTourName); }, 30000));
    QTest::qWait(800);
    saveScreenshot(dialog, "sync_settings_tour_connectors.png");
    testProgram().services().tour.dismiss(onboarding::SyncTour::settingsTourName);

    // The fault is bound to the connectors' install path, which is the one tab 0 uses. Its detail
    // has several lines, so the picture shows how the dialog copes with a raw tool output.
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
    // The banner text is empty until the refusal has come back, so its first text marks the moment
    // to take the picture.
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
    // No fault is set for this path in this test, so the request reaches the agent's normal answer
    // and the dialog moves to its result.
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
    // The palette belongs to the whole application, so the one in use is kept to be put back after
    // both themes.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        // Set before the dialog is opened, so its widgets are created under the theme being
        // pictured.
        QApplication::setPalette(buildTheme(dark).palette());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 2);
        ApiTokenCreateDialog::show(dialog->tabs()->widget(2), testProgram().services().sync);
        auto* create = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
        ASSERT_NE(create, nullptr);
        // With "times" at 1 only the first POST is refused. The second click below sends the same
        // form again and succeeds, so one dialog gives both pictures. The fault is added again on
        // each pass of the loop.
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
            // The whole label has to lie inside the dialog, so a message that runs over the edge
            // fails here.
            EXPECT_TRUE(create->rect().contains(at));
            const QImage shot = create->grab().toImage();
            // The commonest colour in the label's area is taken as the background, and the best
            // contrast found against it must reach 3.0. Text nearly the colour of its background
            // fails even though the label counts as visible.
            EXPECT_GE(testing::bestContrastIn(shot, at, testing::dominantColorIn(shot, at)), 3.0) << theme.toStdString();
        }
        // The name typed before the refusal is not typed again, so this also relies on the form
        // keeping its input after a failure.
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
    // Holds 2,001 entries in the end: this one with an index address, placed first, and the 2,000
    // generated below. Serving it under the same path as SetUp did is what gives the connectors
    // tab the big list.
    Json packages = Json::array();
    packages.push_back({{"package_name", "vd-lab-db"}, {"display_name", "Lab database"},
                        {"description", "Reads runs from the lab's SQL database."},
                        {"index_url", "https://index.example/simple/"}});
    for (int i = 0; i < 2000; ++i)
        packages.push_back({{"package_name", "vd-package-" + std::to_string(i)}, {"display_name", "Package " + std::to_string(i)}});
    serveCatalogue("/default_connectors.json", packages);
    QString refusal;
    // Adds whole words until the length reaches 10,000, so it ends slightly above: 990 characters
    // for 0 to 99, then 11 for each word, stopping after "refused919" and its space at 10,010. The
    // spaces give the text places to wrap.
    for (int i = 0; refusal.size() < 10000; ++i) refusal += QStringLiteral("refused%1 ").arg(i);
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(buildTheme(dark).palette());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
        auto* tab = qobject_cast<PackagesTab*>(dialog->tabs()->widget(0));
        // Waits for a card as well as for the end of loading, since the picture is of the filled
        // list. The converters tab below needs only to have loaded, as its picture is of the
        // install dialog.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && !tab->availableCards().isEmpty(); }, 30000));
        QTest::qWait(300);  // lets the screen paint before its picture
        saveScreenshot(dialog, QStringLiteral("sync_settings_big_catalogue_%1.png").arg(theme));

        dialog->tabs()->setCurrentIndex(1);
        auto* converters = qobject_cast<PackagesTab*>(dialog->tabs()->widget(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !converters->state().isLoading(); }, 30000));
        // Set on the converters' path and used up by one request, so each theme adds its own and
        // no refusal is left over for the next pass.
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
    // Replaces the 1400 by 950 set in SetUp, before any dialog opens, so the dialogs are laid out
    // over the small window.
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
        // Clears whatever the field starts with, so the typed address is the whole value and not
        // an addition to it.
        editor->urlField()->selectAll();
        QTest::keyClick(editor->urlField(), Qt::Key_Delete);
        QTest::keyClicks(editor->urlField(), "http://lab.example:10410");
        QLabel* warning = editor->urlWarning();
        // For wrapped text, heightForWidth gives the height needed at the present width. A label
        // that is visible but shorter would cut off its last lines, so the wait ends only when
        // both conditions hold; on a timeout the two heights are printed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return warning->isVisible() && warning->height() >= warning->heightForWidth(warning->width()); }, 10000))
            << warning->height() << " < " << warning->heightForWidth(warning->width());
        QApplication::processEvents();
        // Makes sure the text really wraps to two lines or more. With a single line the height
        // check above would pass without testing anything.
        EXPECT_GE(warning->heightForWidth(warning->width()), 2 * warning->fontMetrics().lineSpacing());
        EXPECT_TRUE(editor->rect().contains(QRect(warning->mapTo(editor, QPoint(0, 0)), warning->size())));
        // Turned into screen coordinates because the available geometry is given in them; the
        // dialog must fit there whole, not just overlap.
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
