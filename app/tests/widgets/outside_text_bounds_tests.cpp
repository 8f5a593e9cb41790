// Every screen fed the worst text from outside, through the real widgets: a megabyte refusal
// detail from the Kaplet server or the sync agent, a megabyte name, identifier or
// configuration value. Each shows while the event loop keeps answering, no wider than its
// dialog or the screen, lays out a bounded prefix, and adds a few kilobytes to the log.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "page_services_support.h"
#include "platform/folders.h"
#include "prefs_store/storage_service.h"
#include "screens/admin_kit/admin_list_page.h"
#include "screens/admin_kit/named_multi_selection.h"
#include "screens/browser/search/attributes_filter.h"
#include "screens/browser/search/search_bar.h"
#include "screens/scope_mgmt/storage_dialogs.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_source/scope_mappings_dialog.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/package_cards.h"
#include "screens/user_and_groups_mgmt/group_dialog.h"
#include "screens/user_and_groups_mgmt/user_management_page.h"
#include "screens/user_me/user_account_page.h"
#include "session_test_support.h"
#include "settings/settings_manager.h"
#include "startup/session_wiring.h"
#include "sync_agent_fake.h"
#include "sync_client/default_packages.hpp"
#include "sync_client/serializers.hpp"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/outside_text.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/inline_error_message.h"
#include "widgets/titled_dialog.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
using vardelo::testProgram;

// 1,048,576 characters without a space: word wrapping finds no place to break, so a label that
// shows it uncut asks for an enormous width.
const std::string kMega(1 << 20, 'x');
// A megabyte of words, as a server's prose would be.
const std::string kMegaWords = [] {
    // Eight characters are added each time, so the loop ends after 131,072 rounds at exactly
    // 1,048,576 characters. Unlike the unbroken string above, this one can wrap, so it tests
    // height and layout time more than width.
    std::string out;
    while (out.size() < (1u << 20)) out += "refused ";
    return out;
}();

// What a label or text view may lay out at most: the bound, the break marks inside it, a
// prefix of the screen's own and the cut mark.
constexpr int kMostLaidOut = ui::kShownTextLimit + ui::kShownTextLimit / 24 + 200;

// A 100 ms timer that counts its ticks and the longest pause between them.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // restart() returns the milliseconds since the last tick and starts counting anew in
            // one step. While the event loop is blocked the timer cannot fire, so the block shows
            // up as one long gap, recorded by the first tick after it.
            longest_ = std::max(longest_, since_.restart());
            ++ticks_;
        });
        since_.start();
        timer_.start();
    }
    int ticks() const { return ticks_; }
    qint64 longestPauseMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    int ticks_ = 0;
    qint64 longest_ = 0;
};

// What the rows hand back: the window that shows the text and the controls that must stay
// in reach inside it.
struct Shown {
    // Stays null when a row could not bring its screen up; the test loop takes that as a failure.
    QWidget* window = nullptr;
    QList<QWidget*> inReach;
};

// One fake sync agent serves the whole suite and is reset before each test, while the services,
// host window and settings folder are made anew for each test. Rows put their page in page_ or
// open a dialog over host_, and closeAll removes both.
class OutsideTextTest : public SessionTest {
public:
    static void SetUpTestSuite() {
        SessionTest::SetUpTestSuite();
        // Started after the base suite's set-up and deleted before its tear-down, so the agent
        // lives strictly inside the base fixture's lifetime.
        agent_ = new fakes::SyncAgentFake();
        agent_->start();
    }
    static void TearDownTestSuite() {
        delete agent_;
        agent_ = nullptr;
        SessionTest::TearDownTestSuite();
    }

protected:
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signInWithIssuedToken(3600, "admin");
        // Waits for the signed-in user before the recorded requests are cleared, so the sign-in
        // traffic does not remain among the requests a test sees.
        await(client_->getUserMe());
        server->clearRequests();
        agent_->reset();
        SettingsManager::resetForTesting();
        // The order matters: the old settings are dropped, the configuration folder is pointed at
        // this test's temporary directory, and only then does init() run. Initialising first could
        // read or write the real user's settings.
        setEnv("XDG_CONFIG_HOME", settingsDir_.path());
        SettingsManager::init();
        testProgram().services().sync.applyAgentConfig(
            {QStringLiteral("local"), QStringLiteral("Local"), agent_->baseUrl() + "/", true});
        auto& prefs = testProgram().services().storage;
        prefs.initialize(testRoot() + QStringLiteral("/nosql"));
        prefs.clearCurrentUserPrefs();
        prefs.loadUserPrefs(QStringLiteral("OutsideText"));
        // Parent window for the dialogs. It is shown and exposed before any row runs, because some
        // dialogs appear inside their parent's window and would stay invisible in a hidden one.
        host_ = std::make_unique<QWidget>();
        host_->resize(780, 700);
        host_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    }
    void TearDown() override {
        // Dialogs and the page go first, since the dialogs were opened over the host and use the
        // services; the host follows, then the snack bars, and the base session comes last.
        closeAll();
        host_.reset();
        ui::SnackBarManager::instance().dismissAll();
        testProgram().services().storage.clearCurrentUserPrefs();
        SettingsManager::resetForTesting();
        SessionTest::TearDown();
    }

    static fakes::SyncAgentFake& agent() { return *agent_; }
    // Decodes through the sync client's own serializers, so a widget receives the type it would
    // get from a real answer, and a row can alter plain JSON fields beforehand.
    static sync_client::SyncSourceReadV1 record(const Json& j) {
        return sync_client::customSerializers().decodeAs<sync_client::SyncSourceReadV1>(j);
    }
    // Returned by value: rows edit their copy freely without changing what the agent itself
    // answers.
    static Json source() { return agent().state()["sources"][0]; }
    // Waits up to 30 seconds for a visible dialog with this object name and returns null if none
    // appears, so callers must check the result. If several match, the last one visited is
    // returned.
    static TitledDialog* shownDialog(const char* name) {
        TitledDialog* found = nullptr;
        waitUntil(
            [&] {
                // Shown as a window or inside the window it covers.
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* d = qobject_cast<TitledDialog*>(w); d && d->isVisible() && d->objectName() == name)
                        found = d;
                return found != nullptr;
            },
            30000);
        return found;
    }
    // Closes the dialogs the row opened (some are children of others) and its page.
    void closeAll() {
        // Held by QPointer because deleting one dialog also deletes its child dialogs, which may
        // be in the list too. Their entries then turn null and deleting null does nothing; plain
        // pointers would be deleted twice.
        QList<QPointer<QWidget>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != host_.get() && w->inherits("QDialog")) dialogs << w;
        // And those shown inside a window (the host's too), over its shade.
        for (QWidget* w : QApplication::allWidgets())
            if (!w->isWindow() && w->inherits("QDialog") && w->parentWidget() &&
                w->parentWidget()->objectName() == QLatin1String("inWindowShade"))
                dialogs << w;
        for (const QPointer<QWidget>& d : dialogs) delete d.data();
        page_.reset();
        QApplication::processEvents();
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Sends key events instead of calling setText, so validators and handlers of user edits run as
    // they do for real typing.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // The application log and this session's log, in bytes.
    qint64 logBytes() const {
        // Adds the sizes of the files below the log folder to the UTF-8 size of the events held in
        // memory. Text that reaches both counts twice, so the total is meaningful only as a
        // difference between two calls.
        qint64 n = 0;
        QDirIterator files(getLogDir(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) n += QFileInfo(files.next()).size();
        for (const auto& e : log_.events())
            n += e.message.toUtf8().size() + (e.error ? e.error->toUtf8().size() : 0);
        return n;
    }

    // Inside the shown window: no label or text view lays out more than the bound, none of
    // them and none of the controls in reach reaches past the window's right edge, and the
    // window fits the screen without a sideways scroll bar.
    static void expectBounded(const Shown& shown) {
        QWidget* window = shown.window;
        // The available geometry leaves out areas reserved by the desktop, such as a task bar, so
        // the width limit is the room a window can really use.
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_LE(window->width(), screen.width());
        for (auto* label : window->findChildren<QLabel*>()) {
            // Labels on hidden pages or in collapsed parts are skipped, as their text is not laid
            // out for the user and their geometry may never have been set.
            if (!label->isVisibleTo(window)) continue;
            EXPECT_LE(label->text().size(), kMostLaidOut) << label->objectName().toStdString();
            // The label's right edge in window coordinates. Comparing the label's own width would
            // miss one that is narrow but pushed out past the edge; the check allows one pixel for
            // rounding.
            const int right = label->mapTo(window, QPoint(label->width(), 0)).x();
            if (!inScrolledPage(label, window)) {
                EXPECT_LE(right, window->width() + 1) << label->objectName().toStdString();
            }
        }
        for (auto* view : window->findChildren<QTextEdit*>()) {
            if (view->isVisibleTo(window)) {
                EXPECT_LE(view->toPlainText().size(), kMostLaidOut) << view->objectName().toStdString();
            }
        }
        for (auto* area : window->findChildren<QAbstractScrollArea*>()) {
            // Text views and list views are exempt from the sideways check. For the other visible
            // areas a scroll bar maximum of 0 means that the content fits the width.
            if (area->isVisibleTo(window) && !area->inherits("QTextEdit") && !area->inherits("QListView")) {
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << area->objectName().toStdString();
            }
        }
        for (QWidget* w : shown.inReach) {
            // Rows pass findChild results on unchecked, so a missing control arrives here as null
            // and fails. ASSERT leaves just this function; the caller goes on with its remaining
            // checks.
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisibleTo(window)) << w->objectName().toStdString();
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            // The whole rectangle must lie inside, which also catches a button pushed below the
            // bottom edge by a text that grew in height.
            EXPECT_TRUE(window->rect().contains(r)) << w->objectName().toStdString();
        }
    }
    // A label of a page inside a scroll area is checked through the area's scroll bar.
    static bool inScrolledPage(QWidget* w, QWidget* window) {
        // The walk starts at the parent and stops before the window, so a window that is itself a
        // scroll area does not exempt its labels.
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (p->inherits("QAbstractScrollArea")) return true;
        return false;
    }

    // An inline static member, so the suite's static set-up and tear-down can reach it without a
    // separate definition.
    inline static fakes::SyncAgentFake* agent_ = nullptr;
    QTemporaryDir settingsDir_;
    // The pages' gateway over this test's session; it outlives them.
    std::unique_ptr<OwnServices> own_;
    std::unique_ptr<QWidget> host_;
    // Owns a page made without a parent. Dialogs are not held here: closeAll finds them among the
    // application's widgets.
    std::unique_ptr<QWidget> page_;
};

TEST_F(OutsideTextTest, EveryScreenShowsAMegabyteBoundedAndAnswering) {
    struct Case {
        const char* name;
        // Brings up one screen with the text in it and returns what to measure. An empty Shown
        // means that a step never happened. Rows that are not refusals ignore the argument and put
        // their own megabyte into the data.
        std::function<Shown(const std::string& refusal)> show;
        // Such rows run twice, first with a short text, so their function has to work again after
        // closeAll and must set up its own fault each time.
        bool failure;  // the row is a refused request: what the refusal adds to the log is checked
    };
    // The functions capture by reference and run later, inside the loop below; the fixture and
    // this array both outlive those calls.
    const Case cases[] = {
        {"password error line",
         [&](const std::string& refusal) -> Shown {
             auto* account = new UserAccountPage(nullptr, own_->services());
             // Handed to page_ straight away, so an early return further down cannot leak the
             // page.
             page_.reset(account);
             account->resize(760, 700);
             account->show();
             if (!waitUntil([&] { return account->accountInfo() && !account->isLoading(); })) return {};
             // The fault answers a single PATCH. Each run of this row adds its own, so neither the
             // short nor the long run uses up the other's.
             server->addFault({{"method", "PATCH"}, {"path", "/api/v2/user/update_password"}, {"action", "status"},
                               {"status", 500}, {"times", 1}, {"body", {{"detail", refusal}}}});
             click(account->accountInfo()->changePasswordButton());
             ChangePasswordDialog* dialog = nullptr;
             waitUntil([&] {
                 // Shown inside the page's window.
                 for (QWidget* w : QApplication::allWidgets())
                     if (auto* d = qobject_cast<ChangePasswordDialog*>(w); d && d->isVisible()) dialog = d;
                 return dialog != nullptr;
             });
             if (!dialog) return {};
             type(dialog->field(0), "alice-pass");
             type(dialog->field(1), "N3w-secret!");
             type(dialog->field(2), "N3w-secret!");
             click(dialog->submitButton());
             if (!waitUntil([&] { return dialog->errorLine()->isVisible(); })) return {};
             // Both refusal texts begin with this word, which tells the server's answer from an
             // error the form might raise by itself.
             EXPECT_TRUE(dialog->errorLine()->message().startsWith("refused"));
             return {dialog, {dialog->submitButton(), dialog->field(0)}};
         },
         true},
        {"list-page error",
         [&](const std::string& refusal) -> Shown {
             // Set before the page exists, because the page loads its list on its own and the
             // fault has to meet that first request.
             server->addFault({{"method", "GET"}, {"path", "/api/v3/users"}, {"action", "status"}, {"status", 500},
                               {"times", 1}, {"body", {{"detail", refusal}}}});
             auto* page = new UserManagementPage(own_->services(), nullptr);
             page_.reset(page);
             page->resize(760, 600);
             page->show();
             if (!waitUntil([&] { return page->state().phase() == admin::AdminListStatus::Phase::failed; }))
                 return {};
             return {page, {page->listPage()->refreshButton(), page->listPage()->errorView()}};
         },
         true},
        {"storage resource dialog",
         [&](const std::string& refusal) -> Shown {
             // Opened over the host window and not stored in page_, so closeAll has to find it.
             // The fields are filled before submitting so that the form has something to send and
             // the refusal can come back.
             ResourceDialog* d = openAddResourceDialog(host_.get(), [] {}, own_->services());
             type(d->nameField(), "Lab store");
             type(d->endpointField(), "https://s3.lab.example.org");
             type(d->accessKeyField(), "AKIA-LAB-ACCESS");
             type(d->secretKeyField(), "lab-secret-value");
             server->addFault({{"method", "POST"}, {"path", "/api/v2/S3/resource/create/"}, {"action", "status"},
                               {"status", 400}, {"times", 1}, {"body", {{"detail", refusal}}}});
             click(d->submitButton());
             if (!waitUntil([&] { return d->errorLine()->isVisible(); })) return {};
             return {d, {d->submitButton(), d->nameField()}};
         },
         true},
        {"new bucket dialog",
         [&](const std::string& refusal) -> Shown {
             // Copies the first resource the server lists. at(0) throws on an empty list, so the
             // row depends on the fake server having at least one resource.
             kaplet_client::S3ResourceRead resource = (*await(own_->gateway().getS3Resources())).at(0);
             NewBucketDialog* d = open_new_bucket_dialog(host_.get(), [] {}, resource, own_->services());
             type(d->nameField(), "beam-bucket");
             server->addFault({{"method", "POST"}, {"path", "/api/v2/S3/bucket/create/"}, {"action", "status"},
                               {"status", 400}, {"times", 1}, {"body", {{"detail", refusal}}}});
             click(d->createButton());
             if (!waitUntil([&] { return d->errorLine()->isVisible(); })) return {};
             return {d, {d->createButton(), d->nameField()}};
         },
         true},
        {"detail panel mapping and configuration",
         [&](const std::string&) -> Shown {
             Json j = source();
             j["supports_scope_mapping"] = true;
             // The identifier is one unbroken megabyte, the hard case for the width of the mapping
             // row. The flag above it marks the source as supporting mappings.
             j["scope_mappings"] = Json::array({{{"id", 1},
                                                 {"sync_source_id", 1},
                                                 {"scope_identifier", kMega},
                                                 {"scope_uuid", "5e7c1a00-0000-4000-8000-000000000010"}}});
             j["config_data"] = {{"path", "/data"}, {"note", kMega}};
             auto* panel = new sync_source::SyncSourceDetailPanel(record(j), testProgram().services(), [] {}, nullptr,
                                                                  sync_source::DetailHooks{});
             page_.reset(panel);
             panel->resize(760, 600);
             panel->show();
             if (!QTest::qWaitForWindowExposed(panel)) return {};
             // Passes that change only counters leave the panel's widgets as they are.
             QLabel* config = panel->configLabel();
             // The passes set the counter to 101, 102 and 103 and leave the megabyte values alone.
             // Rebuilding the labels on each pass would lay the long text out again every time.
             for (int i = 1; i <= 3; ++i) {
                 j["items_total"] = 100 + i;
                 panel->setSource(record(j));
                 QApplication::processEvents();
             }
             // Proves that the passes reached the panel; without it, an unchanged label pointer
             // below could simply mean that nothing was updated.
             EXPECT_EQ(panel->rowValue("Items Total"), "103");
             EXPECT_EQ(panel->configLabel(), config);
             return {panel, {panel->button("edit"), panel->button("delete"), panel->button("manage")}};
         },
         false},
        {"create banner",
         [&](const std::string& refusal) -> Shown {
             sync_source::SourceFormHooks hooks;
             // Answers at once with an empty list, so opening the form does not depend on a server
             // request for the scopes.
             hooks.fetchScopes = [] {
                 return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::ready({});
             };
             hooks.diagnostic = [](const QString&) {};
             auto* d = sync_source::SyncSourceCreateDialog::open(host_.get(), testProgram().services(), hooks);
             if (!waitUntil([&] { return d->bodyState() == "form"; })) return {};
             d->state().selectConnector(1);
             // The name field is looked up by key and may not exist until the connector chosen
             // above has its form built, so the row waits before typing into it.
             if (!waitUntil([&] { return d->field("name") != nullptr; })) return {};
             type(qobject_cast<QLineEdit*>(d->field("name")), "Tape");
             // The refusal carries two messages, each with the full text, so the banner is offered
             // about two megabytes and has to bound the joined result, not just a single message.
             agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/sources"}, {"times", 1}, {"action", "status"},
                               {"status", 422},
                               {"body", {{"detail", Json::array({{{"loc", {"body", "name"}}, {"msg", refusal}},
                                                                 {{"loc", {"body", "config"}}, {"msg", refusal}}})}}}});
             click(d->submitButton());
             if (!waitUntil([&] { return d->errorBanner()->isVisible(); })) return {};
             // The banner's own height is checked as well, with 40 pixels of allowance, because
             // one that grew with its text would push the submit button out of the dialog.
             EXPECT_LE(d->errorBanner()->height(), ErrorBox::kMaxHeight + 40);
             return {d, {d->submitButton(), d->field("name")}};
         },
         true},
        {"token card and its delete dialog",
         [&](const std::string&) -> Shown {
             // Seeded before the tab is built, so the token with the megabyte name is already
             // there when the tab loads its list.
             agent().seed({{"tokens", Json::array({{{"user_sub", "alice"},
                                                    {"user_name", "Alice"},
                                                    {"api_key_name", kMega},
                                                    {"api_key_uid", "tok-1"},
                                                    {"server_url", "https://kaplet.test"}}})}});
             auto* tab = new sync_settings::ApiTokensTab(testProgram().services().sync, nullptr);
             page_.reset(tab);
             tab->resize(760, 600);
             tab->show();
             if (!waitUntil([&] { return !tab->state().isLoading() && tab->list()->model()->rowCount() == 1; }))
                 return {};
             QListView* list = tab->list();
             const QRect row = list->visualRect(list->model()->index(0, 0));
             // The remove control has no widget of its own that could be clicked. Its rectangle
             // comes from the delegate's geometry for this row, and the click goes to the list's
             // viewport at its centre.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               tab->delegate()->geometry(row, 0).remove.center());
             TitledDialog* dialog = shownDialog("confirmationDialog");
             if (!dialog) return {};
             EXPECT_LE(dialog->width(), tab->window()->screen()->availableGeometry().width());
             return {dialog, {dialog->findChild<QPushButton*>("confirm"), dialog->findChild<QPushButton*>("cancel")}};
         },
         false},
        {"source delete summary",
         [&](const std::string&) -> Shown {
             Json j = source();
             j["name"] = kMega;
             j["connector_identifier"] = kMega;
             auto* d = sync_source::SyncSourceDeleteDialog::open(host_.get(), testProgram().services(), record(j));
             if (!QTest::qWaitForWindowExposed(d)) return {};
             auto* value = d->findChild<QLabel*>("summaryValue");
             // The ellipsis at the end shows that the value was cut, not merely clipped by the
             // label. findChild may return null, so the pointer is tested first.
             EXPECT_TRUE(value && value->text().endsWith(QChar(0x2026)));
             return {d, {d->findChild<QPushButton*>("confirm")}};
         },
         false},
        {"scope mapping row",
         [&](const std::string&) -> Shown {
             // Two identifiers for source 1, one of a megabyte and one short: the wait below
             // expects two cards, and the short card's button must stay in reach beside the long
             // one.
             agent().seed({{"unmapped", {{"1", Json::array({kMega, "beam_b"})}}}});
             auto* d = sync_source::SyncSourceScopeMappingsDialog::open(
                 host_.get(), testProgram().services(), record(source()),
                 [] { return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::ready({}); });
             if (!waitUntil([&] { return d->findChildren<QWidget*>("unmappedCard").size() == 2; })) return {};
             QList<QWidget*> reach;
             for (auto* map : d->findChildren<QPushButton*>("map")) reach << map;
             return {d, reach};
         },
         false},
        {"chip",
         [&](const std::string&) -> Shown {
             auto* frame = new QWidget();
             page_.reset(frame);
             frame->resize(520, 300);
             auto selection = std::make_shared<QStringList>();
             auto* control = new admin::NamedMultiSelection(
                 {{"g1", QString::fromStdString(kMega), QString::fromStdString(kMega)}, {"g2", "Physics", "Physics"}},
                 selection, "Groups", frame);
             control->setGeometry(10, 10, 500, 280);
             frame->show();
             if (!QTest::qWaitForWindowExposed(frame)) return {};
             // Ticked in the menu as a user would.
             click(control->button());
             // Null when the click did not open the menu; the row then fails through its empty
             // result instead of crashing.
             if (!control->menuList()) return {};
             QListView* menu = control->menuList();
             for (int row = 0; row < menu->model()->rowCount(); ++row) {
                 // The megabyte entry is found by its text, so the row does not depend on the
                 // order in which the menu lists its entries.
                 if (!menu->model()->index(row, 0).data().toString().startsWith("xxx")) continue;
                 QTest::mouseClick(menu->viewport(), Qt::LeftButton, {},
                                   menu->visualRect(menu->model()->index(row, 0)).center());
             }
             if (!waitUntil([&] { return control->chips().size() == 1; })) return {};
             // Closes the menu before measuring, so the frame is checked in the state the user is
             // left with after choosing.
             QTest::keyClick(menu, Qt::Key_Escape);
             QApplication::processEvents();
             QList<QWidget*> reach{control->button()};
             for (QWidget* chip : control->chips()) {
                 // Both the chip and its remove button must lie inside the frame; a chip as wide
                 // as its name would carry the button out of reach.
                 reach << chip;
                 if (auto* x = chip->findChild<QToolButton*>("removeChip")) reach << x;
             }
             return {frame, reach};
         },
         false},
        {"package card",
         [&](const std::string&) -> Shown {
             auto* frame = new QWidget();
             page_.reset(frame);
             frame->resize(600, 400);
             // Display name, description and converter each hold the unbroken megabyte, so the
             // three places of the card are stretched at once. The install callback is just a
             // ready future, as the button is measured and not clicked.
             auto* card = new sync_settings::AvailablePackageCard(
                 sync_client::DefaultPackage::fromJson({{"package_name", "vd-folder"},
                                                        {"display_name", kMega},
                                                        {"description", kMega},
                                                        {"converters", Json::array({kMega})}}),
                 "storage", QColor("#1e88e5"), "Install", [] { return rest::Future<rest::Unit>::ready({}); },
                 {}, frame);
             card->setGeometry(0, 0, 600, 400);
             frame->show();
             if (!QTest::qWaitForWindowExposed(frame)) return {};
             QApplication::processEvents();
             return {frame, {card->actionButton()}};
         },
         false},
        {"attribute key headings and filter lines",
         [&](const std::string&) -> Shown {
             // A megabyte key ending in U+202E, and a short one with it inside.
             const QString mega = QString::fromStdString(kMega) + QChar(0x202E);
             // U+202E is the Unicode right-to-left override, which reverses how the text after it
             // is displayed. In the long key it sits at the very end, past any cut; here it falls
             // inside the part that is shown.
             const QString shortKey = QStringLiteral("beam") + QChar(0x202E) + QStringLiteral("line");
             // The fault mechanism is used to supply a successful answer: status 200 with a body
             // whose keys are the two attribute names.
             server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/attributes/"}, {"action", "status"},
                               {"status", 200},
                               {"body", {{mega.toStdString(), Json::array({"quartz"})},
                                         {shortKey.toStdString(), Json::array({"7"})}}}});
             QuerySelectionNotifier& selection = own_->gateway().selection();
             // Each key gets a selected value before the widgets are built, which gives the filter
             // list its two lines, matching the two headings awaited below.
             for (const QString& key : {mega, shortKey}) selection.setAttributes(key, {QStringLiteral("v")});
             auto* frame = new QWidget();
             page_.reset(frame);
             frame->resize(760, 680);
             auto* column = new QVBoxLayout(frame);
             auto* view = new AttributeSelectionWidget(distinctAttributesOf(own_->gateway()), selection, frame);
             auto* filters = new AttributesFilterWidget2(distinctAttributesOf(own_->gateway()), selection, frame);
             column->addWidget(view, 1);
             column->addWidget(filters);
             frame->show();
             if (!QTest::qWaitForWindowExposed(frame)) return {};
             if (!waitUntil([&] {
                     return view->findChildren<QLabel*>("attributeKeyHeading").size() == 2 &&
                            filters->filterTexts().size() == 2;
                 }))
                 return {};
             for (QLabel* heading : view->findChildren<QLabel*>("attributeKeyHeading")) {
                 EXPECT_FALSE(heading->text().contains(QChar(0x202E)));
                 // The 40 characters allow for what is added around the bounded key, such as the
                 // colon.
                 EXPECT_LE(heading->text().size(), ui::kShownNameLimit + 40);
             }
             bool codeShown = false;
             // One heading must show the override as a readable code. Merely dropping the
             // character would satisfy the check above but hide from the user that the key
             // contains it.
             for (QLabel* heading : view->findChildren<QLabel*>("attributeKeyHeading"))
                 codeShown = codeShown || ui::displayedText(heading) == "BEAM<U+202E>LINE:";
             EXPECT_TRUE(codeShown);
             // Hovered, a line's card names its key as bounded plain text too.
             for (FilterLineText* line : filters->filterTexts()) {
                 line->showToolTipAt(line->mapToGlobal(QPoint(4, 4)));
                 QApplication::processEvents();
             }
             // The cards opened by hovering are not children of the frame, so their key labels are
             // looked for under the application's top-level windows.
             for (QWidget* w : QApplication::topLevelWidgets())
                 for (QLabel* key : w->findChildren<QLabel*>("filterToolTipKey")) {
                     EXPECT_FALSE(key->text().contains(QChar(0x202E)));
                     EXPECT_LE(key->text().size(), ui::kShownNameLimit + 40);
                 }
             // The lines are rebuilt as the selection answers: their buttons are looked at here,
             // the controls that stay are handed back.
             EXPECT_NE(filters->removeButton(mega), nullptr);
             EXPECT_NE(filters->removeButton(shortKey), nullptr);
             return {frame, {view->searchField()}};
         },
         false},
        {"group name in the dialog title",
         [&](const std::string&) -> Shown {
             const std::string name = kMega + "\u202E";
             server->seed({{"groups", Json::array({{{"uid", "g-mega"}, {"name", name}, {"description", ""},
                                                     {"users", Json::array()}}})}});
             std::optional<kaplet_client::UserGroupRead> group;
             // Picked by uid, since the list may hold other groups, and read through the gateway
             // so the dialog gets the same type the real page passes it.
             for (const auto& g : await(own_->gateway().getUserGroups()))
                 if (g.uid() == "g-mega") group = g;
             if (!group) return {};
             GroupDialog* d = openAddGroupDialog(host_.get(), [] {}, group, own_->services());
             if (!QTest::qWaitForWindowExposed(d)) return {};
             EXPECT_TRUE(d->windowTitle().startsWith("Edit Group: xxx"));
             // The limit covers the whole title: the prefix "Edit Group: " takes 12 characters,
             // which leaves at most 198 for the name and its cut mark.
             EXPECT_LE(d->windowTitle().size(), 210);
             EXPECT_FALSE(d->windowTitle().contains(QChar(0x202E)));
             return {d, {d->findChild<QPushButton*>("submit")}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused request logs its own lines and stack traces whatever the answer says:
        // the same refusal with a short text first, so the megabyte's part is what is left.
        qint64 shortGrowth = 0;
        if (c.failure) {
            const qint64 before = logBytes();
            ASSERT_NE(c.show("refused").window, nullptr);
            shortGrowth = logBytes() - before;
            // The first screen must be gone before the second run, because rows look up dialogs by
            // class or name among all widgets and could pick up the old one.
            closeAll();
        }
        const qint64 logBefore = logBytes();
        // Started before the screen is built, so a stall while creating it or laying out the text
        // counts towards the longest pause as well.
        Heartbeat beat;
        const Shown shown = c.show(kMegaWords);
        // ASSERT ends the whole test, so later rows do not run; whatever this row left open is
        // removed by TearDown.
        ASSERT_NE(shown.window, nullptr);
        // Still answering once shown: nothing keeps laying the text out.
        const int ticks = beat.ticks();
        // Three further ticks mean about 300 ms of a working event loop after the screen is up.
        // The long limit leaves room for a slow machine, while a loop that stays blocked still
        // fails.
        EXPECT_TRUE(waitUntil([&] { return beat.ticks() >= ticks + 3; }, 30000));
        // Recorded in the test report and not compared with a limit, since the pause depends on
        // the machine.
        RecordProperty(std::string(c.name) + " longest pause ms", static_cast<int>(beat.longestPauseMs()));
        expectBounded(shown);
        if (c.failure) {
            // If the short refusal added 6,000 bytes and the long one 9,000, the difference of
            // 3,000 passes. Logging the text whole even once would add 1,048,576 bytes and fail.
            EXPECT_LT(logBytes() - logBefore - shortGrowth, 10 * 1024);
        }
        closeAll();
    }
}

}  // namespace
}  // namespace vardelo::testing
