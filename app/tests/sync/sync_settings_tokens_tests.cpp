// The API Tokens tab and the token creation dialog against the loopback agent: the list, the
// validity check (answered, refused, unreachable), copying a UID, deletion after the
// confirmation, and a new token shown once and written to no log file.

#include <QDirIterator>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include "logging/app_logger.h"
#include "settings/globals.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "sync_client/serializers.hpp"
#include "sync_agent_support.h"
#include "sync_client/client.hpp"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo::sync_settings {
namespace {

using testing::AgentsFixture;
using Json = testing::json;

Json token(const char* name, const char* uid) {
    Json t{{"user_sub", "alice"}, {"user_name", "Alice"}, {"api_key_name", nullptr}, {"api_key_uid", nullptr},
           {"server_url", "https://kaplet.test"}};
    if (name) t["api_key_name"] = name;
    if (uid) t["api_key_uid"] = uid;
    return t;
}

// ---- the creation dialog's state, without widgets

class TokenCreateStateTest : public AgentsFixture {};

// Against the loopback agent: the trimmed name goes out once, the answer becomes the result,
// and the state never leaves its result.
TEST_F(TokenCreateStateTest, SendsTheTrimmedNameOnceAndKeepsItsResult) {
    ApiTokenCreateState state(testProgram().services().sync);
    int changes = 0;
    QObject::connect(&state, &ApiTokenCreateState::changed, [&] { ++changes; });
    state.setName("  lab  pc ");
    agent().clearRequests();
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "delay"},
                      {"seconds", 0.3}, {"times", 1}});
    auto first = state.create();
    EXPECT_TRUE(state.busy());
    EXPECT_EQ(changes, 1);
    // A second press while the first runs sends nothing.
    auto second = state.create();
    EXPECT_FALSE(second.get(1000));
    EXPECT_TRUE(first.get(30000));
    EXPECT_FALSE(state.busy());
    ASSERT_TRUE(state.result().has_value());
    EXPECT_EQ(state.result()->name(), "lab  pc");
    EXPECT_FALSE(state.errorText().has_value());
    const auto sent = agent().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent[0].body.toStdString()), (Json{{"name", "lab  pc"}}));
    // One-way: no second token.
    EXPECT_FALSE(state.create().get(1000));
    EXPECT_EQ(agent().requests().size(), 1u);
    state.release();
    EXPECT_TRUE(state.name().isEmpty());
}

// A refusal keeps the typed name and says why; a blank name sends no name; an answer without
// a body leaves the form, without an error; a state gone before the answer is left alone.
TEST_F(TokenCreateStateTest, FailuresAndEmptyAnswersLeaveTheForm) {
    {
        ApiTokenCreateState state(testProgram().services().sync);
        state.setName("bench");
        agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "status"},
                          {"status", 502}, {"body", {{"detail", "server unreachable"}}}, {"times", 1}});
        EXPECT_FALSE(state.create().get(30000));
        EXPECT_FALSE(state.busy());
        EXPECT_EQ(state.errorText(), QString("server unreachable"));
        EXPECT_EQ(state.name(), "bench");
        EXPECT_FALSE(state.result().has_value());
        // The next try clears the text.
        state.setName("   ");
        agent().clearRequests();
        EXPECT_TRUE(state.create().get(30000));
        EXPECT_FALSE(state.errorText().has_value());
        EXPECT_EQ(Json::parse(agent().lastRequest().body.toStdString()), Json::object());
    }
    rest::Promise<ApiTokenCreateState::Created> answer;
    std::vector<std::optional<QString>> names;
    auto request = [&](const std::optional<QString>& name) {
        names.push_back(name);
        return answer.future();
    };
    {
        ApiTokenCreateState state(request);
        auto done = state.create();
        answer.resolve(std::nullopt);
        EXPECT_FALSE(done.get(1000));
        EXPECT_FALSE(state.busy());
        EXPECT_FALSE(state.result().has_value());
        EXPECT_FALSE(state.errorText().has_value());
    }
    rest::Promise<ApiTokenCreateState::Created> late;
    auto lateRequest = [&](const std::optional<QString>&) { return late.future(); };
    rest::Future<bool> orphan;
    {
        ApiTokenCreateState state(lateRequest);
        orphan = state.create();
    }
    late.reject(std::runtime_error("gone"));
    EXPECT_FALSE(orphan.get(1000));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_FALSE(names[0].has_value());
}

class TokensTabTest : public AgentsFixture {
protected:
    ApiTokensTab* open() {
        auto* tab = new ApiTokensTab(testProgram().services().sync, window());
        tab->resize(900, 700);
        tab->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading(); }, 30000));
        return tab;
    }
    // Clicks one of the painted buttons of a row.
    static void press(ApiTokensTab* tab, int row, TokenCardDelegate::Button button) {
        auto* list = tab->list();
        const QRect rowRect = list->visualRect(list->model()->index(row, 0));
        const auto g = tab->delegate()->geometry(rowRect, row);
        const QRect r = button == TokenCardDelegate::Button::check  ? g.check
                        : button == TokenCardDelegate::Button::copy ? g.copy
                                                                     : g.remove;
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    static int rows(ApiTokensTab* tab) { return tab->list()->model()->rowCount(); }
};

TEST_F(TokensTabTest, EmptyAgentShowsThePanelAndItsOwnAddButton) {
    auto* tab = open();
    auto* empty = tab->findChild<QLabel*>("emptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "No API tokens found");
    EXPECT_TRUE(tab->findChild<QPushButton*>("addTokenEmpty")->isVisible());
    EXPECT_FALSE(tab->list()->isVisible());
}

TEST_F(TokensTabTest, ChecksMarkAnsweredAndRefusedTokensAndAnUnreachableAgentLeavesTheMarkUnknown) {
    agent().seed({{"tokens", Json::array({token("laptop", "tok-1"), token(nullptr, "tok-2"), token("ghost", nullptr)})}});
    auto* tab = open();
    ASSERT_EQ(rows(tab), 3);
    EXPECT_EQ(tab->list()->model()->index(1, 0).data().toString(), "Unnamed token");
    // A token without a UID has no check button and no UID detail.
    const auto ghost = tab->delegate()->geometry(tab->list()->visualRect(tab->list()->model()->index(2, 0)), 2);
    EXPECT_TRUE(ghost.check.isEmpty());
    EXPECT_EQ(TokenCardDelegate::detailsText(tab->state().tokens()[2]), "User: Alice    Server: https://kaplet.test");
    EXPECT_EQ(TokenCardDelegate::detailsText(tab->state().tokens()[0]),
              "User: Alice    UID: tok-1    Server: https://kaplet.test");

    // The agent answers "not valid" (it holds no text for the seeded tokens).
    press(tab, 0, TokenCardDelegate::Button::check);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->state().checkResult("tok-1").has_value(); }, 30000));
    EXPECT_EQ(tab->state().checkResult("tok-1"), false);
    EXPECT_EQ(agent().lastRequest().path, "/api/v1/auth/local/api-tokens/tok-1/check");

    // A refusal with an answer marks the token invalid, silently.
    agent().addFault({{"path", "/api/v1/auth/local/api-tokens/tok-2/check"}, {"action", "status"}, {"status", 403},
                      {"body", {{"detail", "Forbidden"}}}, {"times", 1}});
    press(tab, 1, TokenCardDelegate::Button::check);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->state().checkResult("tok-2").has_value(); }, 30000));
    EXPECT_EQ(tab->state().checkResult("tok-2"), false);
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().isEmpty());

    // No answer at all: the mark stays unknown and the failure is said in red.
    agent().seed({{"tokens", Json::array({token("laptop", "tok-1"), token(nullptr, "tok-3")})}});
    click(tab->findChild<QToolButton*>("refresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && rows(tab) == 2; }, 30000));
    EXPECT_EQ(tab->state().checkResult("tok-1"), false);  // kept over the reload
    agent().addFault({{"path", "/api/v1/auth/local/api-tokens/tok-3/check"}, {"action", "drop"}});
    press(tab, 1, TokenCardDelegate::Button::check);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto texts = ui::SnackBarManager::instance().visibleTexts();
            return !texts.isEmpty() && texts.last().startsWith("Could not check the token: ");
        },
        30000));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(ui::SnackBarManager::instance().visibleTexts().last()),
              ui::SnackTone::failure);
    EXPECT_FALSE(tab->state().checkResult("tok-3").has_value());
}

TEST_F(TokensTabTest, CopyUidAndDeletionAfterTheConfirmation) {
    agent().seed({{"tokens", Json::array({token(nullptr, "tok-7"), token("ghost", nullptr)})}});
    auto* tab = open();
    press(tab, 0, TokenCardDelegate::Button::copy);
    EXPECT_EQ(clipboard_.texts, QStringList{"tok-7"});
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Token UID copied to clipboard"));
    // The disabled copy button of a token without UID copies nothing.
    press(tab, 1, TokenCardDelegate::Button::copy);
    EXPECT_EQ(clipboard_.texts.size(), 1);

    // Confirming the deletion of a token without UID does nothing.
    press(tab, 1, TokenCardDelegate::Button::remove);
    auto* ghost = waitForDialog("confirmationDialog");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->findChild<QLabel*>("confirmationText")->text(), "Delete token \"ghost\"? This cannot be undone.");
    const auto before = agent().requests().size();
    click(ghost->findChild<QPushButton*>("confirm"));
    // A request would go out from the click; every request made has had its answer, so the
    // agent has logged it.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(QTest::qWaitFor([] { return testProgram().services().sync.client().httpClient().callsInFlight() == 0; }, 30000));
    EXPECT_EQ(agent().requests().size(), before);

    press(tab, 0, TokenCardDelegate::Button::remove);
    auto* cancelled = waitForDialog("confirmationDialog");
    EXPECT_EQ(cancelled->findChild<QLabel*>("confirmationText")->text(),
              "Delete token \"tok-7\"? This cannot be undone.");
    const auto beforeCancel = agent().requests().size();
    click(cancelled->findChild<QPushButton*>("cancel"));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(QTest::qWaitFor([] { return testProgram().services().sync.client().httpClient().callsInFlight() == 0; }, 30000));
    EXPECT_EQ(agent().requests().size(), beforeCancel);
    EXPECT_EQ(agent().state()["tokens"].size(), 2u);

    press(tab, 0, TokenCardDelegate::Button::remove);
    click(waitForDialog("confirmationDialog")->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(snackShows("Token \"tok-7\" deleted", ui::SnackTone::warning));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && rows(tab) == 1; }, 30000));

    // A failed deletion says so and keeps the list.
    agent().seed({{"tokens", Json::array({token("gone", "tok-9")})}});
    click(tab->findChild<QToolButton*>("refresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && rows(tab) == 1; }, 30000));
    agent().seed({{"tokens", Json::array()}});
    press(tab, 0, TokenCardDelegate::Button::remove);
    click(waitForDialog("confirmationDialog")->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(snackShows("Failed to delete: API token not found", ui::SnackTone::failure));
    EXPECT_EQ(rows(tab), 1);
}

// The token list's model keeps Qt's model rules through loads that grow, shrink and empty it.
TEST_F(TokensTabTest, TheTokenModelKeepsTheModelRules) {
    agent().seed({{"tokens", Json::array({token("one", "tok-1")})}});
    auto* tab = new ApiTokensTab(testProgram().services().sync, window());
    QAbstractItemModelTester tester(tab->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    tab->resize(900, 700);
    tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && rows(tab) == 1; }, 30000));
    for (const Json& tokens : {Json::array({token("one", "tok-1"), token("two", "tok-2"), token(nullptr, nullptr)}),
                               Json::array({token("two", "tok-2")}), Json::array()}) {
        agent().seed({{"tokens", tokens}});
        click(tab->findChild<QToolButton*>("refresh"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && rows(tab) == static_cast<int>(tokens.size()); }, 30000))
            << tokens.size();
    }
}

TEST_F(TokensTabTest, ListFailureShowsRetry) {
    agent().addFault({{"path", "/api/v1/auth/local/api-tokens"}, {"method", "GET"}, {"action", "status"},
                      {"status", 500}, {"body", {{"detail", "store locked"}}}, {"times", 1}});
    auto* tab = open();
    auto* error = tab->findChild<QLabel*>("errorText");
    ASSERT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "store locked");
    click(tab->findChild<QPushButton*>("retry"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading(); }, 30000));
    EXPECT_TRUE(tab->findChild<QLabel*>("emptyText")->isVisible());
}

QString allLogText() {
    QString text;
    QDirIterator it(loggingDirectory(), QDirIterator::Subdirectories);
    while (it.hasNext()) text += vardelo::testing::readFile(it.next());
    return text;
}

TEST_F(TokensTabTest, NewTokenIsShownOnceAndWrittenToNoLog) {
    auto* tab = open();
    click(tab->findChild<QPushButton*>("addToken"));
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->focusWidget(), dialog->nameField());
    // The console's dialog frame: its title row and its actions at the bottom.
    EXPECT_NE(qobject_cast<TitledDialog*>(dialog), nullptr);
    EXPECT_EQ(dialog->title(), "Add API Token");
    EXPECT_EQ(dialog->action("Create"), dialog->createButton());
    EXPECT_EQ(dialog->action("Cancel"), dialog->cancelButton());

    // A failure stays in the dialog with the typed name.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "status"},
                      {"status", 502}, {"body", {{"detail", "server unreachable"}}}, {"times", 1}});
    QTest::keyClicks(dialog->nameField(), "  lab  pc ");
    click(dialog->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->isVisible(); }, 30000));
    EXPECT_EQ(dialog->errorLabel()->text(), "server unreachable");
    EXPECT_EQ(dialog->nameField()->text(), "  lab  pc ");

    // Two presses of Enter send one request.
    agent().clearRequests();
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "delay"},
                      {"seconds", 0.3}, {"times", 1}});
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->inResultPhase(); }, 30000));
    const auto sent = agent().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent[0].body.toStdString()), (Json{{"name", "lab  pc"}}));
    // The result phase: its own title and "Done" as the only action.
    EXPECT_EQ(dialog->title(), "Token created");
    EXPECT_EQ(dialog->windowTitle(), "Token created");
    EXPECT_FALSE(dialog->createButton()->isVisible());
    EXPECT_FALSE(dialog->cancelButton()->isVisible());
    ASSERT_NE(dialog->doneButton(), nullptr);
    EXPECT_TRUE(dialog->doneButton()->isVisible());
    EXPECT_EQ(dialog->action("Done"), dialog->doneButton());

    const QString secret = QString::fromStdString(agent().state()["token_texts"].begin().value().get<std::string>());
    auto* shown = dialog->findChild<QTextEdit*>("tokenText");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->toPlainText(), secret);
    EXPECT_FALSE(shown->acceptRichText());
    click(dialog->findChild<QToolButton*>("copyToken"));
    EXPECT_EQ(clipboard_.texts.last(), secret);
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Token copied to clipboard"));
    QPointer<ApiTokenCreateDialog> alive(dialog);
    click(dialog->doneButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && rows(tab) == 1; }, 30000));
    EXPECT_FALSE(allLogText().contains(secret));
}

// In a window 1024 wide a one-time token with dashes stands whole in its box, on as many
// lines as it needs: a label broke it at its first dash and showed that line alone.
TEST_F(TokensTabTest, TheOneTimeTokenIsNotCutAtTenTwentyFour) {
    const std::string secret = "vat_7XoFYmRCJrCyQQhYpKCaYt3lnDdNVsE-Qm4-fT9kLw2ZpR8sHn1-vBcX6yJd0uEaG5";
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "status"},
                      {"status", 200},
                      {"body", {{"uid", "tok-1"}, {"name", "lab pc"}, {"api_token", secret}, {"server_url", "https://kaplet.test"}}},
                      {"times", 1}});
    window()->resize(1024, 700);
    auto* tab = open();
    click(tab->findChild<QPushButton*>("addToken"));
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), "lab pc");
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->inResultPhase(); }, 30000));
    auto* shown = dialog->findChild<QTextEdit*>("tokenText");
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible() && shown->viewport()->width() > 0; }, 30000));
    QApplication::processEvents();
    EXPECT_EQ(shown->toPlainText(), QString::fromStdString(secret));
    // Every line in sight: nothing to scroll, the text from its first line.
    EXPECT_EQ(shown->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(shown->verticalScrollBar()->value(), 0);
    EXPECT_LE(shown->document()->size().height(), shown->viewport()->height());
    // It does take more than one line at this width.
    EXPECT_GT(shown->document()->size().height(), 1.5 * shown->fontMetrics().lineSpacing());
    auto* box = dialog->findChild<QFrame*>("tokenBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->contentsRect().contains(QRect(shown->mapTo(box, QPoint(0, 0)), shown->size())));
    EXPECT_TRUE(dialog->rect().contains(QRect(box->mapTo(dialog, QPoint(0, 0)), box->size())));
}

TEST_F(TokensTabTest, AnAnswerThatCannotBeReadNeverShowsOrLogsTheTokenText) {
    const std::string secret = "vat_never_shown_4711";
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "status"},
                      {"status", 200}, {"body", {{"name", "x"}, {"api_token", secret}}}, {"times", 1}});
    auto* tab = open();
    click(tab->findChild<QPushButton*>("addToken"));
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(dialog, nullptr);
    click(dialog->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->isVisible(); }, 30000));
    EXPECT_FALSE(dialog->inResultPhase());
    EXPECT_FALSE(dialog->errorLabel()->text().contains(QString::fromStdString(secret)))
        << dialog->errorLabel()->text().toStdString();
    EXPECT_FALSE(allLogText().contains(QString::fromStdString(secret)));
}

TEST_F(TokensTabTest, BlankNameSendsNoNameAndCancelDoesNotReload) {
    auto* tab = open();
    click(tab->findChild<QPushButton*>("addTokenEmpty"));
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    QPointer<ApiTokenCreateDialog> first(dialog);
    agent().clearRequests();
    click(dialog->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 30000));
    // The dialog's answer (false) reached the tab as it closed: a reload would have started
    // then, and any request made has had its answer by now.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(tab->state().isLoading());
    ASSERT_TRUE(QTest::qWaitFor([] { return testProgram().services().sync.client().httpClient().callsInFlight() == 0; }, 30000));
    EXPECT_TRUE(agent().requests().empty());

    click(tab->findChild<QPushButton*>("addTokenEmpty"));
    dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    QTest::keyClicks(dialog->nameField(), "   ");
    click(dialog->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->inResultPhase(); }, 30000));
    EXPECT_EQ(Json::parse(agent().lastRequest().body.toStdString()), Json::object());
}

// Escape after the agent made the token closes the dialog, and the tab lists the new token.
TEST_F(TokensTabTest, ATokenCreatedAndClosedWithEscapeIsListed) {
    auto* tab = open();
    ASSERT_EQ(rows(tab), 0);
    click(tab->findChild<QPushButton*>("addTokenEmpty"));
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(dialog, nullptr);
    QPointer<ApiTokenCreateDialog> alive(dialog);
    QTest::keyClicks(dialog->nameField(), "lab pc");
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->inResultPhase(); }, 30000));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull() || !alive->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && rows(tab) == 1; }, 30000));
    EXPECT_EQ(tokenTitle(tab->state().tokens().front()), "lab pc");
}

// A one-line refusal: the box takes its text's height and the dialog fits it (the box kept the
// text view's first guess of about 200 px, the dialog grew to it and stayed).
TEST_F(TokensTabTest, AShortRefusalKeepsTheDialogSnug) {
    auto* tab = open();
    click(tab->findChild<QPushButton*>("addTokenEmpty"));
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(dialog, nullptr);
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "status"},
                      {"status", 502}, {"body", {{"detail", "The server did not answer."}}}, {"times", 1}});
    click(dialog->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->isVisible(); }, 30000));
    QApplication::processEvents();
    const int textHeight = dialog->errorLabel()->view()->height();
    EXPECT_LT(textHeight, 60);
    EXPECT_LE(dialog->errorLabel()->height(), textHeight + 24);
    EXPECT_LE(dialog->height(), dialog->sizeHint().height() + 2);
}

// A refusal of 10,000 characters stays in its box of at most 240 px; Create and Cancel remain.
TEST_F(TokensTabTest, ALongRefusalFitsTheCreationDialog) {
    window()->resize(1600, 1000);
    auto* tab = open();
    click(tab->findChild<QPushButton*>("addTokenEmpty"));
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(dialog, nullptr);
    std::string refusal;
    for (int i = 0; refusal.size() < 10000; ++i) refusal += "refused" + std::to_string(i) + " ";
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"action", "status"},
                      {"status", 502}, {"body", {{"detail", refusal}}}, {"times", 1}});
    click(dialog->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->isVisible(); }, 30000));
    QApplication::processEvents();
    QWidget* box = dialog->errorLabel();
    EXPECT_LE(dialog->errorLabel()->view()->height(), ErrorBox::kMaxHeight);
    EXPECT_LE(dialog->height(), 1000);
    for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(dialog->createButton()),
                       static_cast<QWidget*>(dialog->cancelButton())}) {
        const QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog->rect().contains(r)) << w->objectName().toStdString();
    }
    EXPECT_TRUE(dialog->errorLabel()->text().startsWith("refused0 refused1"));
}

}  // namespace
}  // namespace vardelo::sync_settings

namespace vardelo::sync_settings {
namespace {

// A megabyte user name, UID or server leaves the other parts of the token card's line in sight.
TEST(TokenCardDetails, EachPartIsBoundedOnItsOwn) {
    const std::string mega(1 << 20, 'u');
    struct Case {
        const char* label;
        const char* field;
        QStringList kept;
    };
    const std::vector<Case> cases{
        {"user name", "user_name", {"UID: uid-1", "Server: https://kaplet.test"}},
        {"uid", "api_key_uid", {"User: Alice", "Server: https://kaplet.test"}},
        {"server", "server_url", {"User: Alice", "UID: uid-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json t = token("name", "uid-1");
        t[c.field] = mega;
        const auto record = sync_client::customSerializers().decodeAs<sync_client::APITokenReadLocal>(t);
        const QString line = TokenCardDelegate::detailsText(record);
        EXPECT_LT(line.size(), 400);
        for (const QString& part : c.kept) EXPECT_TRUE(line.contains(part)) << line.left(300).toStdString();
    }
}

}  // namespace
}  // namespace vardelo::sync_settings
