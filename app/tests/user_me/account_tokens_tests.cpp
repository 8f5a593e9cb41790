// The personal API tokens box offscreen against the loopback Kaplet server: the rows, the
// creation flow with the once-shown text and its copy, the confirmed deletion of the
// clicked row's token, and no token text or password in any log file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>

#include "kaplet_client/records/accounts.hpp"
#include "logging/app_logger.h"
#include "widgets/titled_dialog.h"
#include "screens/user_me/api_token_list_widget.h"
#include "screens/user_me/user_account_page.h"
#include "settings/theme_notifier.h"
#include "contrast_test_support.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "timer_waits.h"
#include "ui_common/clipboard.h"
#include "ui_common/snack_bar.h"
#include "vardelo_logger/vardelo_logger.h"
#include "widgets/inline_error_message.h"
#include "focus_window_keys.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::string kLaptop = "5e7c1a00-0000-4000-8000-000000000301";
const std::string kDesk = "5e7c1a00-0000-4000-8000-000000000302";
const std::string kCi = "5e7c1a00-0000-4000-8000-000000000303";

class TokensTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        ui::setClipboard(&clipboard_);
        signInWithIssuedToken(3600);
        await(client_->getUserMe());
        server->clearRequests();
    }
    void TearDown() override {
        widget_.reset();
        ui::SnackBarManager::instance().dismissAll();
        ui::setClipboard(nullptr);
        SessionTest::TearDown();
    }
    APITokenListWidget& openWidget() {
        widget_ = std::make_unique<APITokenListWidget>(nullptr, services());
        QSignalSpy fetched(&widget_->model(), &ApiTokenListModel::fetched);
        widget_->resize(600, 500);
        widget_->show();
        EXPECT_TRUE(waitUntil([this] { return !requestsTo("GET", "/api/v3/api-tokens").empty(); }));
        EXPECT_TRUE(waitUntil([&] { return fetched.count() >= 1; }));
        return *widget_;
    }
    // The list read once more, after whatever the code sent before: a request it sent has
    // reached the server by the time this read's answer is back.
    void readListAgain() { await(widget_->model().fetchTokens()); }
    // Shown as a window or inside the page's window.
    static TitledDialog* dialogNamed(const QString& name) {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<TitledDialog*>(w); d && d->isVisible() && d->objectName() == name) return d;
        return nullptr;
    }
    TitledDialog* waitForDialog(const QString& name) {
        EXPECT_TRUE(waitUntil([&] { return dialogNamed(name) != nullptr; })) << name.toStdString();
        return dialogNamed(name);
    }
    QStringList rowNames() {
        QStringList names;
        for (const auto& t : widget_->model().tokens()) names.append(QString::fromStdString(t.name()));
        return names;
    }
    void clickBin(int row) {
        QTest::mouseClick(widget_->view()->viewport(), Qt::LeftButton, {}, widget_->view()->binCenter(row));
    }
    // Creates a token through the widget's own flow and answers the "Token Created" dialog.
    TitledDialog* createThroughTheDialog(const QString& name) {
        QTest::mouseClick(widget_->createButton(), Qt::LeftButton);
        TitledDialog* ask = waitForDialog("tokenNameDialog");
        if (!ask) return nullptr;
        EXPECT_EQ(ask->title(), "Enter API Token Name");
        auto* field = ask->findChild<QLineEdit*>("tokenName");
        EXPECT_EQ(field->placeholderText(), "Token Name");
        QTest::keyClicks(field, name);
        QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
        return waitForDialog("tokenCreatedDialog");
    }
    std::string serverTokenText(const std::string& name) {
        const Json state = server->state();
        for (const auto& [uid, t] : state["api_tokens"].items())
            if (t["name"] == name) return t["api_token"].get<std::string>();
        return {};
    }

    ui::RecordingClipboard clipboard_;
    std::unique_ptr<APITokenListWidget> widget_;
};

TEST(TokenTexts, LastUseInUtcWithMillisecondsOrMicrosecondsElseADash) {
    EXPECT_EQ(lastUsedText(std::nullopt), "-");
    EXPECT_EQ(lastUsedText(wire::DateTime::utc(2024, 5, 1, 23, 30, 5)), "2024-05-01 23:30:05.000Z");
    EXPECT_EQ(lastUsedText(wire::DateTime::utc(2024, 5, 1, 23, 30, 5, 123000)), "2024-05-01 23:30:05.123Z");
    EXPECT_EQ(lastUsedText(wire::DateTime::utc(2024, 5, 1, 23, 30, 5, 123456)), "2024-05-01 23:30:05.123456Z");
    // A local time is written in UTC (the test zone is UTC+1).
    EXPECT_EQ(lastUsedText(wire::DateTime::local(2024, 5, 2, 0, 30, 0)), "2024-05-01 23:30:00.000Z");
    EXPECT_EQ(createdTokenText("kpt_x", "http://127.0.0.1:8000"), "kpt_x@http://127.0.0.1:8000");
}

TEST(TokenTexts, PrintedRecordsHideTheTokenAndThePasswords) {
    namespace kc = kaplet_client;
    const auto created = kc::APITokenCreateResponse::make([](kc::APITokenCreateResponseBuilder& b) {
        b.uid("u1").name("ci").apiToken("kpt_secret_text").owner("alice");
    });
    const auto change = kc::UserPasswordUpdate::make([](kc::UserPasswordUpdateBuilder& b) {
        b.username("alice").password("Old-Pass-1").newPassword("New-Pass-2!");
    });
    const std::string printed = created.toString() + change.toString();
    for (const char* secret : {"kpt_secret_text", "Old-Pass-1", "New-Pass-2!"})
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
    EXPECT_NE(printed.find("alice"), std::string::npos);
}

TEST_F(TokensTest, RowsInTheServersOrderWithTheirLastUse) {
    server->seed({{"api_tokens",
                   {{{"uid", kDesk}, {"name", "desk"}, {"last_validated", "2024-05-01T23:30:05.250Z"}},
                    {{"uid", kCi}, {"name", "ci"}, {"owner", "bob"}}}}});
    auto& w = openWidget();
    const auto gets = requestsTo("GET", "/api/v3/api-tokens");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].queryValue("sub"), "alice");
    EXPECT_EQ(rowNames(), (QStringList{"laptop", "desk"}));
    auto* model = w.view()->model();
    EXPECT_EQ(model->index(0, 0).data(ApiTokenListModel::LastUsedRole).toString(), "-");
    EXPECT_EQ(model->index(1, 0).data(ApiTokenListModel::LastUsedRole).toString(), "2024-05-01 23:30:05.250Z");
    EXPECT_EQ(w.createButton()->toolTip(), "Create New Token");
}

TEST_F(TokensTest, AUserWithoutTokensSeesTheHeadingAndNoRows) {
    server->seed({{"users", {{{"sub", "carol"}}}}});
    signInWithIssuedToken(3600, "carol");
    await(client_->getUserMe());
    auto& w = openWidget();
    EXPECT_EQ(w.view()->model()->rowCount(), 0);
    EXPECT_TRUE(w.createButton()->isVisible());
}

// "Create New Token" clicked and the name typed at once, each key sent to the window that has
// the keyboard as the X server sends it (no event processing between the click and the first
// key): the whole name reaches the field, and Return there creates the token of that name.
TEST_F(TokensTest, TheNameTypedRightAfterTheClickReachesTheNameDialogWhole) {
    openWidget();
    ASSERT_TRUE(giveKeyboardTo(widget_.get()));
    QTest::mouseClick(widget_->createButton(), Qt::LeftButton);
    typeToFocusWindow(QStringLiteral("notebook"));
    TitledDialog* ask = waitForDialog("tokenNameDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLineEdit*>("tokenName")->text(), "notebook");
    keyToFocusWindow(Qt::Key_Return);
    ASSERT_NE(waitForDialog("tokenCreatedDialog"), nullptr);
    const auto posts = requestsTo("POST", "/api/v3/api-tokens");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].bodyJson().dump(), R"({"name":"notebook"})");
}

TEST_F(TokensTest, ANewTokenIsShownOnceWithTheApiAddressAndCopiedExactly) {
    openWidget();
    TitledDialog* created = createThroughTheDialog("   ");
    ASSERT_NE(created, nullptr);
    const auto posts = requestsTo("POST", "/api/v3/api-tokens");
    ASSERT_EQ(posts.size(), 1u);
    // The name goes as typed, blanks and all.
    EXPECT_EQ(posts[0].bodyJson().dump(), R"({"name":"   "})");
    const QString token = QString::fromStdString(serverTokenText("   "));
    ASSERT_FALSE(token.isEmpty());
    const QString expected = token + "@" + server->baseUrl();
    EXPECT_EQ(created->findChild<QTextEdit*>("createdToken")->toPlainText(), "API Token: " + expected);
    EXPECT_EQ(created->findChild<QLabel*>("onceNote")->text(), "Note: This dialog is displayed only once.");

    auto* copy = created->findChild<QToolButton*>("copyToken");
    EXPECT_EQ(copy->toolTip(), "Copy to clipboard");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(clipboard_.texts, QStringList{expected});
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Copied to clipboard"));

    // The list was read again; once closed, nothing holds the text any more.
    ASSERT_TRUE(waitUntil([this] { return rowNames().size() == 2; }));
    QPointer<TitledDialog> watched = created;
    QTest::mouseClick(created->action("OK"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QLabel* label : top->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(token));
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QTextEdit* text : top->findChildren<QTextEdit*>()) EXPECT_FALSE(text->toPlainText().contains(token));
}

TEST_F(TokensTest, OkWithoutANameAndCancelSendNothing) {
    openWidget();
    QTest::mouseClick(widget_->createButton(), Qt::LeftButton);
    TitledDialog* ask = waitForDialog("tokenNameDialog");
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return dialogNamed("tokenNameDialog") == nullptr; }));

    QTest::mouseClick(widget_->createButton(), Qt::LeftButton);
    ask = waitForDialog("tokenNameDialog");
    QTest::keyClicks(ask->findChild<QLineEdit*>("tokenName"), "laptop 2");
    // A typed name is asked about first; discarding it closes the dialog.
    QTest::mouseClick(ask->action("Cancel"), Qt::LeftButton);
    TitledDialog* question = waitForDialog("confirmationDialog");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), "Discard changes?");
    QTest::mouseClick(question->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return dialogNamed("tokenNameDialog") == nullptr; }));
    readListAgain();
    EXPECT_TRUE(requestsTo("POST", "/api/v3/api-tokens").empty());
    EXPECT_EQ(dialogNamed("tokenCreatedDialog"), nullptr);
}

TEST_F(TokensTest, AFailedCreationShowsNoDialogAndKeepsTheList) {
    openWidget();
    server->addFault({{"method", "POST"}, {"path", "/api/v3/api-tokens"}, {"action", "status"}, {"status", 500}});
    QTest::mouseClick(widget_->createButton(), Qt::LeftButton);
    TitledDialog* ask = waitForDialog("tokenNameDialog");
    QTest::keyClicks(ask->findChild<QLineEdit*>("tokenName"), "ci");
    QSignalSpy failed(&widget_->model(), &ApiTokenListModel::failed);
    QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !requestsTo("POST", "/api/v3/api-tokens").empty(); }));
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    ASSERT_TRUE(waitPastZeroTimers(2));
    EXPECT_EQ(dialogNamed("tokenCreatedDialog"), nullptr);
    EXPECT_EQ(rowNames(), QStringList{"laptop"});
    EXPECT_TRUE(log_.contains("Internal"));  // the session logged the failed request
}

TEST_F(TokensTest, DeletionAsksFirstAndCancelKeepsTheToken) {
    openWidget();
    clickBin(0);
    TitledDialog* ask = waitForDialog("confirmationDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), "Delete API token: laptop");
    EXPECT_TRUE(requestsTo("DELETE", "/api/v3/api-tokens/" + kLaptop).empty());
    QTest::mouseClick(ask->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    readListAgain();
    EXPECT_TRUE(server->requests().size() == 0u || requestsTo("DELETE", "/api/v3/api-tokens/" + kLaptop).empty());
    EXPECT_EQ(rowNames(), QStringList{"laptop"});
}

TEST_F(TokensTest, TheClickedRowsTokenIsDeletedWhileAReloadReordersTheList) {
    server->seed({{"api_tokens", {{{"uid", kDesk}, {"name", "desk"}}}}});
    openWidget();
    ASSERT_EQ(rowNames(), (QStringList{"laptop", "desk"}));
    clickBin(1);
    TitledDialog* ask = waitForDialog("confirmationDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), "Delete API token: desk");

    // Meanwhile the list changes: a reload shows desk in row 0 and ci in row 1, and a
    // second, slow reload is still running when the user confirms.
    await(gateway().deleteApiKey(QString::fromStdString(kLaptop)));
    server->seed({{"api_tokens", {{{"uid", kCi}, {"name", "ci"}}}}});
    await(widget_->model().fetchTokens());
    ASSERT_EQ(rowNames(), (QStringList{"desk", "ci"}));
    server->addFault({{"method", "GET"}, {"path", "/api/v3/api-tokens"}, {"action", "delay"}, {"seconds", 0.5},
                      {"times", 1}});
    const auto slowReload = widget_->model().fetchTokens();
    server->clearRequests();
    QTest::mouseClick(ask->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return slowReload.isFinished() && rowNames() == QStringList{"ci"}; }));
    const auto deletes = server->requests();
    std::vector<std::string> deleted;
    for (const auto& r : deletes)
        if (r.method == "DELETE") deleted.push_back(r.decodedPath);
    EXPECT_EQ(deleted, std::vector<std::string>{"/api/v3/api-tokens/" + kDesk});
    // The deletion was followed by a read of the list.
    EXPECT_FALSE(requestsTo("GET", "/api/v3/api-tokens").empty());
}

TEST_F(TokensTest, AFailedDeletionKeepsTheListAndDoesNotReload) {
    openWidget();
    server->addFault({{"method", "DELETE"}, {"path_prefix", "/api/v3/api-tokens/"}, {"action", "status"},
                      {"status", 500}});
    server->clearRequests();
    clickBin(0);
    QSignalSpy failed(&widget_->model(), &ApiTokenListModel::failed);
    QTest::mouseClick(waitForDialog("confirmationDialog")->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !requestsTo("DELETE", "/api/v3/api-tokens/" + kLaptop).empty(); }));
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    // A read the code would start after the failure goes out before the test's own.
    readListAgain();
    EXPECT_EQ(requestsTo("GET", "/api/v3/api-tokens").size(), 1u);
    EXPECT_EQ(rowNames(), QStringList{"laptop"});
}

// Every file under the test program's folders, read as text.
QString allFilesText() {
    QString text;
    QDirIterator it(testRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) text += readFile(it.next()) + QLatin1Char('\n');
    return text;
}

TEST_F(TokensTest, NeitherTheTokenTextNorThePasswordsReachALogFile) {
    // The session writes its failed requests to the real application log here.
    ApiClientDeps d = deps();
    d.log = &logger();
    client_ = std::make_unique<ApiClient>(d);
    own_ = std::make_unique<OwnServices>(*client_);
    signInWithIssuedToken(3600);
    await(client_->getUserMe());
    client_->tokens().tokenType = TokenType::kapletToken;

    UserAccountPage page(nullptr, services());
    page.resize(900, 1000);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.accountInfo() && !page.isLoading(); }));
    widget_.reset();
    APITokenListWidget* tokens = page.accountInfo()->tokens();
    QTest::mouseClick(tokens->createButton(), Qt::LeftButton);
    TitledDialog* ask = waitForDialog("tokenNameDialog");
    QTest::keyClicks(ask->findChild<QLineEdit*>("tokenName"), "workstation");
    QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
    TitledDialog* created = waitForDialog("tokenCreatedDialog");
    ASSERT_NE(created, nullptr);
    const QString token = QString::fromStdString(serverTokenText("workstation"));
    QTest::mouseClick(created->findChild<QToolButton*>("copyToken"), Qt::LeftButton);
    QTest::mouseClick(created->action("OK"), Qt::LeftButton);

    // A refused previous password (logged by the session and by the dialog), then a
    // refusal that fails the request after it was sent, then the change itself.
    QTest::mouseClick(page.accountInfo()->changePasswordButton(), Qt::LeftButton);
    auto* dialog = qobject_cast<ChangePasswordDialog*>(waitForDialog("changePasswordDialog"));
    ASSERT_NE(dialog, nullptr);
    for (int i : {1, 2}) QTest::keyClicks(dialog->field(i), "Fresh-Secret-42");
    QTest::keyClicks(dialog->field(0), "Wrong-Old-17");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLine()->isVisible(); }));
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/user/update_password"}, {"action", "status"},
                      {"status", 500}, {"times", 1}});
    dialog->field(0)->clear();
    QTest::keyClicks(dialog->field(0), "alice-pass");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLine()->message() == "Internal Server Error" ||
                                       (dialog->errorLine()->isVisible() &&
                                        dialog->errorLine()->message() != "Incorrect password"); }));
    QPointer<ChangePasswordDialog> watched = dialog;
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
    // The change is said, not only the dialog gone.
    EXPECT_TRUE(waitUntil([] {
        return ui::SnackBarManager::instance().visibleTexts().contains("Password changed successfully");
    }));
    page.close();
    // What the requests log on their answers is written, and so is the sign-in row (a read
    // after its writes waits for them: the database has one worker).
    ASSERT_TRUE(waitUntil([&] { return client_->authHttpClient()->callsInFlight() == 0; }));
    row();
    QCoreApplication::processEvents();

    const QString files = allFilesText();
    // The failures did reach the log files, so their absence below means something.
    ASSERT_TRUE(files.contains("update_password")) << "no log file holds the failed requests";
    ASSERT_FALSE(token.isEmpty());
    for (const QString& secret : {token, QString("Fresh-Secret-42"), QString("Wrong-Old-17"), QString("alice-pass")})
        EXPECT_FALSE(files.contains(secret)) << secret.toStdString();
}

}  // namespace
}  // namespace vardelo::testing

namespace vardelo::testing {
namespace {

TEST_F(TokensTest, TheTokenRowIsReadableInBothThemesAndAfterASwitch) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(buildTheme(false).palette());
    auto& w = openWidget();
    ASSERT_TRUE(waitUntil([&] { return w.view()->model()->rowCount() > 0; }));
    for (bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette pal = buildTheme(dark).palette();
        QApplication::setPalette(pal);
        spin(50);
        const QImage shot = w.grab().toImage();
        const QRect row = w.view()->visualRect(w.view()->model()->index(0, 0));
        const QRect name = ApiTokenDelegate::nameRect(row).translated(w.view()->viewport()->mapTo(&w, QPoint(0, 0)));
        EXPECT_GE(bestContrastIn(shot, name, pal.color(QPalette::Window)), 4.5);
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace vardelo::testing
