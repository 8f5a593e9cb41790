// A session that ends on its own while a form stands over the page, through the program's own
// objects and main window against the loopback server: the server ends the tokens and refuses
// the refresh, the window goes to its sign-in page, and the user signs in again by keyboard.
// Nothing of the old page's form may outlive it, take the keys or save what is typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

#include "core/routes.h"
#include "focus_window_keys.h"
#include "kaplet_fake_server.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "session/local_db_manager.h"
#include "models/session_data.h"
#include "platform/folders.h"
#include "platform/window_service.h"
#include "screens/browser/dataset_editor.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/home/title_bar.h"
#include "screens/main_window.h"
#include "screens/sign_in/login_page.h"
#include "screens/sync/sync_source/scope_mappings_dialog.h"
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "screens/user_and_groups_mgmt/user_dialog.h"
#include "screens/user_me/user_account_page.h"
#include "services/frame_services.h"
#include "session/session_end.h"
#include "loopback_suite.h"
#include "session_test_support.h"
#include "settings/settings_manager.h"
#include "startup/app_startup.h"
#include "startup/composition_root.h"
#include "startup/program_objects.h"
#include "startup/shell_objects.h"
#include "widgets/titled_dialog.h"

namespace vardelo::testing {
namespace {

namespace kc = kaplet_client;

const QString kNotice = QStringLiteral("Your session has ended; please sign in again.");

// A form the row opens over the shown home page; answers it (the keyboard is in its field).
struct Opened {
    QPointer<QWidget> form;
    QString typedWork;  // what the sign-in page says went with it; empty: nothing is said
};

class SessionEndForms : public testing::LoopbackSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        server->reset();
        server->clearFaults();
        server->clearRequests();
        // The program's own objects over a folder of this test, its pages changed by its window.
        ProgramObjectsOptions options;
        options.shell = &shell_;
        options.localDbPath = dir_.path() + "/sql/kaplet_db.sql";
        options.session.log = &log_.logger();
        options.session.openUrl = [](const QUrl&) { return true; };
        options.session.navigator = [this]() -> Navigator* { return app_ ? app_->mainWindow() : nullptr; };
        objects_ = std::make_unique<ProgramObjects>(std::move(options));
        ServerConfig tessmoor;
        tessmoor.name = QStringLiteral("Tessmoor");
        tessmoor.kapletUrl = server->baseUrl();
        objects_->session().server() = tessmoor;
        objects_->session().updateKapletUrl(tessmoor.kapletUrl);
        app_ = std::make_unique<VardeloApp>(*objects_, windowService_, false,
                                            [](Navigator*) { return new QWidget; });
        // After the root opened the settings store: the login page names the server from it.
        SettingsManager::setServerName(tessmoor.name);
        window()->resize(1280, 860);
        window()->show();
        ASSERT_TRUE(giveKeyboardTo(window()));
    }
    void TearDown() override {
        server->clearFaults();
        app_.reset();
        spin(20);
        waitUntil([&] { return objects_->session().authHttpClient()->callsInFlight() == 0; }, 20000);
        objects_->localDb().close();
        objects_.reset();
    }

    MainWindow* window() const { return app_->mainWindow(); }
    PageServices services() const { return CompositionRoot(objects_->services()).services(); }

    // Signed in as alice on the home page, the scope's datasets listed.
    HomePageWidget* signedInHome() {
        await(objects_->session().login(QStringLiteral("alice-pass"), QStringLiteral("alice")));
        objects_->selection().updateScope(kPhysics);
        window()->pushReplacementNamed(kRouteHomepage);
        HomePageWidget* home = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            home = window()->currentPage()->findChild<HomePageWidget*>();
            if (!home) home = qobject_cast<HomePageWidget*>(window()->currentPage());
            return home != nullptr;
        }, 30000));
        return home;
    }
    BrowserApp* browser() const { return window()->currentPage()->findChild<BrowserApp*>(); }
    // The listed record of the scope's first dataset, once the page's list holds it.
    DatasetDBPtr listedDataset() {
        DatasetDBPtr found;
        EXPECT_TRUE(waitUntil([&] {
            BrowserApp* page = browser();
            found = page ? page->dsListNotifier().getDataset(kDataset1) : nullptr;
            return found != nullptr;
        }, 30000));
        return found;
    }
    // The home page's page of that label, shown by a click on its button.
    void showPage(HomePageWidget* home, const QString& label) {
        for (QToolButton* button : home->pageSelector()->pageButtons())
            if (button->toolTip() == label || button->text() == label || button->accessibleName() == label) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no page button " << label.toStdString();
    }

    // The server ends alice's tokens and refuses the refresh; the next request of the program
    // finds it out (as the page's next poll would).
    void endTheSession() {
        server->expireTokens(std::string("alice"));
        server->addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "status"}, {"status", 400}});
        objects_->session().getUserMe();
        ASSERT_TRUE(waitUntil([&] { return window()->currentRoute() == kRouteLogin; }, 30000));
        ASSERT_TRUE(waitUntil([&] { return !objects_->session().tokens().accessToken.has_value(); }, 30000));
        server->clearFaults();
    }
    LoginPage* loginPage() const {
        if (auto* page = qobject_cast<LoginPage*>(window()->currentPage())) return page;
        return window()->currentPage()->findChild<LoginPage*>();
    }
    // Every file below the folders the program writes to that holds the text.
    QStringList filesHolding(const QByteArray& text) const {
        QStringList found;
        for (const QString& root : {dir_.path(), getDataDir()}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) found << file.fileName();
            }
        }
        return found;
    }
    // The dialogs of the window that still show, and the layers a page left over it.
    QStringList leftOver() const {
        QStringList out;
        for (QDialog* d : window()->findChildren<QDialog*>())
            if (d->isVisible()) out << d->metaObject()->className();
        out << QStringList(window()->findChildren<QWidget*>(QStringLiteral("inWindowShade")).size(), "shade");
        out << QStringList(window()->findChildren<QWidget*>(QStringLiteral("dialogBarrier")).size(), "barrier");
        return out;
    }

    QTemporaryDir dir_;
    RecordingLog log_;
    ShellObjects shell_;
    platform::WindowService windowService_;
    std::unique_ptr<ProgramObjects> objects_;
    std::unique_ptr<VardeloApp> app_;
};


struct Row {
    const char* name;
    // Opens the form over the shown home page with the keyboard in the field the word goes to.
    std::function<Opened(SessionEndForms&, HomePageWidget*)> open;
};

// The fixture's helpers are protected: the rows reach them through this.
struct Reach : SessionEndForms {
    using SessionEndForms::browser;
    using SessionEndForms::listedDataset;
    using SessionEndForms::services;
    using SessionEndForms::showPage;
    using SessionEndForms::window;
};
Reach& reach(SessionEndForms& t) { return static_cast<Reach&>(t); }

QWidget* focusedIn(QWidget* form) {
    QWidget* focus = QApplication::focusWidget();
    return form && focus && (focus == form || form->isAncestorOf(focus)) ? focus : nullptr;
}

// The form the row's click opened: the visible dialog of that class in the window.
template <class Dialog>
Dialog* shownDialog(QWidget* window) {
    Dialog* found = nullptr;
    waitUntil([&] {
        for (Dialog* d : window->findChildren<Dialog*>())
            if (d->isVisible()) found = d;
        return found != nullptr && focusedIn(found) != nullptr;
    }, 30000);
    return found;
}

const std::vector<Row>& rows() {
    static const std::vector<Row> all = {
        {"the dataset editor with a typed description",
         [](SessionEndForms& t, HomePageWidget*) {
             Reach& r = reach(t);
             DatasetDBPtr listed = r.listedDataset();
             BrowserApp* page = r.browser();
             // Opened with the page's own list, as a tile's "Edit" does.
             DatasetEditorDialog* editor =
                 showDatasetEditor(r.services(), page, &page->dsListNotifier(), listed, {}, false);
             QTest::mouseClick(editor->editor()->descriptionField()->viewport(), Qt::LeftButton);
             EXPECT_TRUE(waitUntil([&] { return focusedIn(editor) == editor->editor()->descriptionField(); }, 30000));
             return Opened{editor, QStringLiteral("The changes typed in the dataset editor were not saved.")};
         }},
        {"the \"Create dataset\" editor",
         [](SessionEndForms& t, HomePageWidget*) {
             Reach& r = reach(t);
             r.listedDataset();
             r.browser()->_createEmptyDataset();
             auto* editor = shownDialog<DatasetEditorDialog>(r.window());
             return Opened{editor, QStringLiteral("The changes typed in the dataset editor were not saved.")};
         }},
        {"Settings",
         [](SessionEndForms& t, HomePageWidget* home) {
             runMenuAction(MenuItems::settings, home, reach(t).services());
             auto* dialog = shownDialog<TitledDialog>(reach(t).window());
             return Opened{dialog, QStringLiteral("The changes typed in the \u201CSettings\u201D form were not saved.")};
         }},
        {"the bug report",
         [](SessionEndForms& t, HomePageWidget* home) {
             runMenuAction(MenuItems::report, home, reach(t).services());
             auto* dialog = shownDialog<TitledDialog>(reach(t).window());
             return Opened{dialog, dialog ? dialog->typedWorkName() : QString()};
         }},
        {"Change Password",
         [](SessionEndForms& t, HomePageWidget* home) {
             reach(t).showPage(home, QStringLiteral("Your account"));
             QPushButton* change = nullptr;
             EXPECT_TRUE(waitUntil([&] {
                 change = reach(t).window()->findChild<QPushButton*>(QStringLiteral("changePassword"));
                 return change && change->isVisible();
             }, 30000));
             if (change) QTest::mouseClick(change, Qt::LeftButton);
             auto* dialog = shownDialog<ChangePasswordDialog>(reach(t).window());
             return Opened{dialog, dialog ? dialog->typedWorkName() : QString()};
         }},
        {"the API token's name",
         [](SessionEndForms& t, HomePageWidget* home) {
             reach(t).showPage(home, QStringLiteral("Your account"));
             QToolButton* create = nullptr;
             EXPECT_TRUE(waitUntil([&] {
                 create = reach(t).window()->findChild<QToolButton*>(QStringLiteral("createToken"));
                 return create && create->isVisible();
             }, 30000));
             if (create) QTest::mouseClick(create, Qt::LeftButton);
             auto* dialog = shownDialog<TitledDialog>(reach(t).window());
             return Opened{dialog, dialog ? dialog->typedWorkName() : QString()};
         }},
        {"the agent form",
         [](SessionEndForms& t, HomePageWidget* home) {
             auto* dialog = new sync_settings::AgentEditorDialog(
                 std::nullopt, *frameServices().activeSyncAgent, TitledDialog::hostFor(home));
             dialog->open();
             dialog = shownDialog<sync_settings::AgentEditorDialog>(reach(t).window());
             return Opened{dialog, dialog ? dialog->typedWorkName() : QString()};
         }},
        {"the package form",
         [](SessionEndForms& t, HomePageWidget* home) {
             sync_settings::PackageFormDialog::open(
                 home, {}, [](const QString&, const std::optional<QString>&, bool) {
                     return rest::Future<rest::Unit>::ready(rest::Unit{});
                 });
             auto* dialog = shownDialog<sync_settings::PackageFormDialog>(reach(t).window());
             return Opened{dialog, dialog ? dialog->typedWorkName() : QString()};
         }},
        {"the scope-mapping form",
         [](SessionEndForms& t, HomePageWidget* home) {
             sync_source::ScopeMappingFormDialog::show(home, std::nullopt, std::nullopt, false, [] {
                 return rest::Future<std::vector<kc::ScopeReadV3>>::ready({});
             });
             auto* dialog = shownDialog<sync_source::ScopeMappingFormDialog>(reach(t).window());
             return Opened{dialog, dialog ? dialog->typedWorkName() : QString()};
         }},
        {"a dialog that is a window of its own (Add New User)",
         [](SessionEndForms& t, HomePageWidget* home) {
             openAddUserDialog(home, {}, std::nullopt, reach(t).services());
             auto* dialog = shownDialog<UserDialog>(reach(t).window());
             // The word goes into the name, as a click on it puts it there.
             auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("username")) : nullptr;
             EXPECT_NE(name, nullptr);
             if (name) {
                 QTest::mouseClick(name, Qt::LeftButton);
                 EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }, 30000));
             }
             return Opened{dialog, dialog ? dialog->typedWorkName() : QString()};
         }},
    };
    return all;
}

class EachForm : public SessionEndForms, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EachForm, EndsWithItsPageAndTheNextSignInIsTypedWhole) {
    const Row& row = rows()[GetParam()];
    SCOPED_TRACE(row.name);
    HomePageWidget* home = signedInHome();
    ASSERT_NE(home, nullptr);
    const auto datasetsBefore = server->state()["datasets"];
    const auto localBefore = await(objects_->localDb().getDatasetsLocalFromUuid(kDataset1.toStdString()));

    Opened opened = row.open(*this, home);
    ASSERT_FALSE(opened.form.isNull());
    ASSERT_NE(focusedIn(opened.form), nullptr);
    QWidget* form = opened.form;
    // The word goes where the keyboard is, as the X server sends it.
    if (QWidget* formWindow = form->window(); formWindow != window()) {
        ASSERT_TRUE(giveKeyboardTo(formWindow));
    }
    typeToFocusWindow(QStringLiteral("Word"));
    auto* typedInto = focusedIn(opened.form);
    ASSERT_NE(typedInto, nullptr);
    if (auto* line = qobject_cast<QLineEdit*>(typedInto)) {
        EXPECT_TRUE(line->text().contains("Word"));
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(typedInto)) {
        EXPECT_TRUE(text->toPlainText().contains("Word"));
    }

    endTheSession();
    // Nothing of the old page is left: the form, its shade, its barrier.
    EXPECT_TRUE(waitUntil([&] { return opened.form.isNull(); }, 30000)) << "the form outlived its page";
    EXPECT_TRUE(waitUntil([&] { return leftOver().isEmpty(); }, 30000)) << leftOver().join(", ").toStdString();
    LoginPage* login = loginPage();
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->sessionNotice(), nullptr);
    EXPECT_EQ(login->sessionNotice()->text(), kNotice);
    EXPECT_TRUE(login->serverLine()->text().contains("<b>Tessmoor</b>"));
    if (!opened.typedWork.isEmpty()) {
        ASSERT_NE(login->unsavedWorkNotice(), nullptr);
        EXPECT_TRUE(login->unsavedWorkNotice()->text().contains(opened.typedWork))
            << login->unsavedWorkNotice()->text().toStdString();
    }

    // Escape asks nothing: no form is there to ask for.
    ASSERT_TRUE(giveKeyboardTo(window()));
    keyToFocusWindow(Qt::Key_Escape);
    spin(50);
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(", ").toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The user signs in again by keyboard, right after a click on the name.
    QTest::mouseClick(login->usernameField(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == login->usernameField(); }, 30000));
    typeToFocusWindow(QStringLiteral("alice"));
    keyToFocusWindow(Qt::Key_Tab);
    typeToFocusWindow(QStringLiteral("alice-pass"));
    QPointer<LoginPage> watched = login;
    EXPECT_EQ(login->usernameField()->text(), "alice");
    EXPECT_EQ(login->passwordField()->text(), "alice-pass");
    keyToFocusWindow(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window()->currentRoute() == kRouteHomepage; }, 30000));
    ASSERT_TRUE(objects_->session().currentUser().has_value());
    EXPECT_EQ(objects_->session().currentUser()->sub(), "alice");
    EXPECT_TRUE(objects_->session().tokens().accessToken.has_value());

    // Nothing was saved: no server record, no local row, no kept mark; the password is in no file.
    spin(200);
    EXPECT_EQ(server->state()["datasets"], datasetsBefore);
    const auto localAfter = await(objects_->localDb().getDatasetsLocalFromUuid(kDataset1.toStdString()));
    EXPECT_EQ(localAfter.has_value(), localBefore.has_value());
    if (localAfter && localBefore) {
        EXPECT_EQ(localAfter->dataset.name, localBefore->dataset.name);
    }
    EXPECT_TRUE(objects_->data().keptEdits.fields(kDataset1.toStdString()).empty());
    EXPECT_EQ(filesHolding("alice-pass"), QStringList());
    EXPECT_EQ(filesHolding("Word"), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Forms, EachForm, ::testing::Range<std::size_t>(0, rows().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (char c : std::string(rows()[info.param].name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// Three requests refused at once under an open form: one session end, one sign-in page, and
// it says why.
TEST_F(SessionEndForms, ThreeRequestsRefusedAtOnceEndOnOneSignInPageWithTheNotice) {
    HomePageWidget* home = signedInHome();
    ASSERT_NE(home, nullptr);
    server->expireTokens(std::string("alice"));
    server->addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "status"}, {"status", 400}});
    QPointer<QWidget> firstLogin;
    for (int i = 0; i < 3; ++i) objects_->session().getUserMe();
    ASSERT_TRUE(waitUntil([&] { return window()->currentRoute() == kRouteLogin; }, 30000));
    firstLogin = window()->currentPage();
    // The other refusals have had their answers.
    ASSERT_TRUE(waitUntil([&] { return objects_->session().authHttpClient()->callsInFlight() == 0; }, 30000));
    spin(200);
    server->clearFaults();
    EXPECT_EQ(window()->currentPage(), firstLogin.data()) << "a second sign-in page replaced the first";
    LoginPage* login = loginPage();
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->sessionNotice(), nullptr);
    EXPECT_EQ(login->sessionNotice()->text(), kNotice);
}

// A role change that takes away the page shown ends what that page opened (an "Edit User"
// window stood over the browser after a demotion), and the account page shows the role the
// poll brought (it kept "User Type: admin" after a promotion).
TEST_F(SessionEndForms, ARoleChangeEndsTheFormsOfThePageItTakesAndTheAccountShowsTheNewRole) {
    const auto giveAlice = [](const char* role) {
        server->seed({{"users", {{{"sub", "alice"}, {"firstname", "Alice"}, {"lastname", "Adams"}, {"role", role}}}}});
    };
    giveAlice("superuser");
    HomePageWidget* home = signedInHome();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return home->pageSelector()->pageButtons().size() == 7; }, 30000));
    QTest::mouseClick(window()->findChild<QToolButton*>(QStringLiteral("page-Users & Groups")), Qt::LeftButton);
    QWidget* users = home->pageSelector()->currentPageView();
    ASSERT_NE(users, nullptr);
    QPointer<UserDialog> dialog = openAddUserDialog(users, {}, std::nullopt, services());
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->isVisible(); }, 30000));

    giveAlice("user");
    home->model()._updateUserData();  // the page's poll
    ASSERT_TRUE(waitUntil([&] { return home->pageSelector()->pageButtons().size() == 3; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 30000)) << "the dialog outlived the page the role took";
    EXPECT_TRUE(waitUntil([&] { return leftOver().isEmpty(); }, 30000)) << leftOver().join(", ").toStdString();
    EXPECT_NE(home->pageSelector()->currentPageView(), users);

    giveAlice("admin");
    home->model()._updateUserData();
    ASSERT_TRUE(waitUntil([&] { return home->pageSelector()->pageButtons().size() == 6; }, 30000));
    QTest::mouseClick(window()->findChild<QToolButton*>(QStringLiteral("page-Your account")), Qt::LeftButton);
    UserAccountPage* account = nullptr;
    const auto userType = [&]() -> QString {
        account = window()->findChild<UserAccountPage*>();
        if (!account || !account->accountInfo() || !account->accountInfo()->rowValue("User Type")) return {};
        return account->accountInfo()->rowValue("User Type")->text();
    };
    ASSERT_TRUE(waitUntil([&] { return userType() == "admin"; }, 30000)) << userType().toStdString();
    giveAlice("superuser");
    home->model()._updateUserData();
    EXPECT_TRUE(waitUntil([&] { return userType() == "superuser"; }, 30000)) << userType().toStdString();
}

}  // namespace
}  // namespace vardelo::testing
