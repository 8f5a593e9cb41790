// The logs page against the loopback server: its request, its rows, failures, and opening
// a bundle's download address.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "screens/periphery/logs_widget.h"
#include "platform/folders.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "test_support.h"
#include "ui_common/url_launcher.h"

using namespace vardelo;
using namespace vardelo::testing;
using nlohmann::ordered_json;

namespace {

// Builds one record of the logs list. The number only shapes the key (1 gives "key1"); the user
// and the creation time are the same in every record, which is why the tests can expect fixed
// titles and dates. A missing address is written as an explicit JSON null, not left out.
ordered_json bundleJson(int n, const std::string& reason, const std::string& status = "pending",
                        std::optional<std::string> url = std::nullopt) {
    return {{"key", "key" + std::to_string(n)},
            {"reason", reason},
            {"status", status},
            {"user",
             {{"username", "alice"},
              {"firstname", "Alice"},
              {"lastname", "Adams"},
              {"disable_on", nullptr},
              {"email", "alice@example.org"},
              {"created", "2024-01-01T00:00:00Z"},
              {"modified", "2024-01-01T00:00:00Z"},
              {"user_type", "standard_user"},
              {"active", true}}},
            {"url", url ? ordered_json(*url) : ordered_json(nullptr)},
            {"url_expiration_timestamp", nullptr},
            {"created", "2025-03-14T09:05:07Z"}};
}

class LogsPageTest : public SessionTest {
protected:
    // The base set-up comes first, because the services are built from the client it leaves in
    // client_. Signing in precedes page(), whose widget sends its first request without a click.
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signInWithIssuedToken(3600);
        ui::setUrlLauncherBackend(&launcher_);
    }
    void TearDown() override {
        // The launcher is a member of this fixture, so the pointer to it has to be withdrawn
        // before the fixture is destroyed.
        ui::setUrlLauncherBackend(nullptr);
        SessionTest::TearDown();
    }
    // The next answer of the logs list, whatever is deposited.
    void answerLogsWith(const ordered_json& body) {
        // The server's fault mechanism doubles as a way to dictate a body: status 200 makes it an
        // ordinary answer, and "times" 1 uses it up on the first matching request. Call this
        // before page(), since opening the page already fetches.
        server->addFault({{"method", "GET"}, {"path", "/api/v2/logs/"}, {"action", "status"}, {"status", 200},
                          {"body", body}, {"times", 1}});
    }
    // Opening the page starts a fetch of its own, so tests wait for settled() before they look at
    // rows or count requests. The widget is shown at a fixed size so that its rows have a real
    // geometry to click on.
    std::unique_ptr<LogsWidget> page() {
        auto widget = std::make_unique<LogsWidget>(own_->services(), nullptr, &log_.logger());
        widget->resize(1200, 800);
        widget->show();
        return widget;
    }
    // True for a failed fetch as well as for an answered one, so a test that cares must check the
    // state or the message too. Waiting on this after a click relies on the click having already
    // put the model into loading; otherwise the previous result would satisfy it.
    static bool settled(LogsWidget& w) { return w.model().state() != LogsPageModel::State::loading; }
    // Leaves a bundle on the server through the real API. Without confirmation it stays "pending";
    // with it, it ends as "secured". A failed assertion here only returns from this helper, and
    // the calling test goes on.
    void deposit(const QString& reason, bool confirmed) {
        const auto info = await(generatedOperations<kaplet_client::LogsApi>(*client_).depositLogCreateApiV2LogsDepositCreatePost("a.zip", reason));
        ASSERT_TRUE(info.data);
        if (!confirmed) return;
        const auto entry = server->state()["logs"][info.data->key()];
        ASSERT_TRUE(entry.is_object());
        // The bytes go straight into the server's object store in place of an upload, under the
        // object key the server chose, and the confirmation follows.
        server->putObject(entry["object_key"].get<std::string>(), "PK");
        await(generatedOperations<kaplet_client::LogsApi>(*client_).depositLogConfirmApiV2LogsDepositConfirmPost(QString::fromStdString(info.data->key())));
    }

    ui::RecordingUrlLauncher launcher_;
    // A gateway of the test's own over its session, for the page.
    std::unique_ptr<OwnServices> own_;
};

TEST_F(LogsPageTest, OpensWithTheAnswerForAnEmptyUserName) {
    auto w = page();
    EXPECT_EQ(w->resultStack()->currentIndex(), 0);  // the progress indicator first
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    const auto sent = requestsTo("GET", "/api/v2/logs/");
    // Exactly one request: opening the page fetches once by itself, with the empty name sent as a
    // parameter.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queryValue("username"), "");
    EXPECT_EQ(sent[0].queryValue("offset"), "0");
    EXPECT_EQ(sent[0].queryValue("limit"), "50");
    // The server holds no bundles in this test, so the empty list turns into the "no data" text.
    EXPECT_EQ(w->messageLabel()->text(), LogsWidget::kNoData);
    EXPECT_EQ(w->usernameField()->placeholderText(), "username");
    EXPECT_LE(w->usernameField()->maximumWidth(), 200);
}

TEST_F(LogsPageTest, GetLogsListsTheUsersBundlesWithTheirTexts) {
    deposit("Plot froze", false);
    deposit("Crash on start", true);
    auto w = page();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    QTest::keyClicks(w->usernameField(), "alice");
    w->getLogsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    // The last request is the one to look at; the first came from opening the page and carried an
    // empty user name.
    EXPECT_EQ(requestsTo("GET", "/api/v2/logs/").back().queryValue("username"), "alice");
    const auto rows = w->rowWidgets();
    ASSERT_EQ(rows.size(), 2);
    QStringList statuses;
    QStringList reasons;
    for (auto* row : rows) {
        EXPECT_EQ(row->row().title, "Alice Adams (alice)");
        // A subtitle is the reason, then " \n ", then the key. Section 0 is therefore the reason,
        // and everything from section 1 on is the key.
        reasons.append(row->row().subtitle.section(" \n ", 0, 0));
        EXPECT_EQ(row->row().subtitle.section(" \n ", 1).size(), 32);  // the deposit's key
        statuses.append(row->findChild<QLabel*>("logStatus")->text());
        EXPECT_TRUE(row->findChild<QLabel*>("logTitle")->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    // Both lists are sorted before comparing, so the test does not depend on the order in which
    // the server lists the two deposits.
    statuses.sort();
    reasons.sort();
    EXPECT_EQ(statuses, (QStringList{"pending", "secured"}));
    EXPECT_EQ(reasons, (QStringList{"Crash on start", "Plot froze"}));
    // Page 2 of the stack is the list of rows; page 0 is the progress indicator and page 1 the
    // message.
    EXPECT_EQ(w->resultStack()->currentIndex(), 2);
}

TEST_F(LogsPageTest, RowTextsFollowTheServersRecord) {
    answerLogsWith(ordered_json::array({bundleJson(1, "Plot froze", "secured", "http://127.0.0.1:1/s3/x?sig=1"),
                                        bundleJson(2, "")}));
    auto w = page();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    const auto& rows = w->model().rows();
    ASSERT_EQ(rows.size(), 2u);
    // The record's "2025-03-14T09:05:07Z" is expected day first, with the hour unchanged.
    EXPECT_EQ(rows[0].created, "14-03-2025 09:05:07");
    EXPECT_EQ(rows[0].title, "Alice Adams (alice)");
    EXPECT_EQ(rows[0].subtitle, "Plot froze \n key1");
    EXPECT_EQ(rows[0].status, "secured");
    // The address keeps its query here, because the row needs the complete address to open the
    // download.
    EXPECT_EQ(rows[0].url, "http://127.0.0.1:1/s3/x?sig=1");
    // An empty reason: the subtitle begins with the blank and the line break.
    EXPECT_EQ(rows[1].subtitle, " \n key2");
    EXPECT_EQ(rows[1].url, std::nullopt);
}

TEST_F(LogsPageTest, OnlyTheFirstFiftyBundlesAreListed) {
    ordered_json many = ordered_json::array();
    // The dictated answer ignores the requested limit and returns 55 records, so the cut to 50 has
    // to happen on the page's side. Counting starts at 0, which makes "key49" the last one kept.
    for (int i = 0; i < 55; ++i) many.push_back(bundleJson(i, "r"));
    answerLogsWith(many);
    auto w = page();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    ASSERT_EQ(w->model().rows().size(), 50u);
    EXPECT_EQ(w->model().rows().back().subtitle, "r \n key49");
    EXPECT_EQ(w->rowWidgets().size(), 50);
}

TEST_F(LogsPageTest, AFailedFetchShowsTheErrorAndLogsIt) {
    server->addFault({{"method", "GET"}, {"path", "/api/v2/logs/"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "boom"}}}, {"times", 1}});
    auto w = page();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    EXPECT_EQ(w->model().state(), LogsPageModel::State::failed);
    EXPECT_TRUE(w->messageLabel()->text().startsWith("Error: "));
    EXPECT_EQ(w->resultStack()->currentIndex(), 1);
    // The failure has to reach the log at error level as well as the screen.
    EXPECT_FALSE(log_.messages(applog::Level::error).isEmpty());
    // The field and the button stay usable: the next fetch lists again.
    EXPECT_TRUE(w->getLogsButton()->isEnabled());
    // The fault was good for one request only, so this second fetch gets the server's real answer,
    // an empty list.
    w->getLogsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    EXPECT_EQ(w->messageLabel()->text(), LogsWidget::kNoData);
}

TEST_F(LogsPageTest, TheLatestFetchIsTheOneShown) {
    deposit("old answer", false);
    auto w = page();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    // A slow answer that would list a bundle, replaced by a quick one that lists none.
    server->addFault({{"method", "GET"}, {"path", "/api/v2/logs/"}, {"action", "delay"}, {"seconds", 1.0}, {"times", 1}});
    // The delay is used up by the first request to arrive, so the fetch for alice, who has a
    // bundle, must go out before the one for nobody.
    w->usernameField()->setText("alice");
    w->getLogsButton()->click();
    w->usernameField()->setText("nobody");
    w->getLogsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    EXPECT_EQ(w->messageLabel()->text(), LogsWidget::kNoData);
    // The slow answer has come and been handled too (dropped, as the fetch was replaced).
    ASSERT_TRUE(waitUntil([&] { return w->model().answersHandled() == 3; }));
    // Checked again after the late answer: had it been applied, the "old answer" bundle would now
    // replace the message.
    EXPECT_EQ(w->messageLabel()->text(), LogsWidget::kNoData);
    EXPECT_TRUE(w->rowWidgets().isEmpty());
    // Three fetches: the opening one, the slow one for alice and the quick one for nobody. A
    // replaced fetch still counts, both here and among the answers handled.
    EXPECT_EQ(w->model().fetchCount(), 3);
}

TEST_F(LogsPageTest, AClickOpensTheDownloadAddressWhenThereIsOne) {
    answerLogsWith(ordered_json::array({bundleJson(1, "a", "secured", "https://store.example/logs/a.zip?sig=s"),
                                        bundleJson(2, "b")}));
    auto w = page();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    const auto rows = w->rowWidgets();
    ASSERT_EQ(rows.size(), 2);
    // The click lands on the row itself, two pixels above its lower edge and halfway across.
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() / 2, rows[0]->height() - 2));
    ASSERT_EQ(launcher_.opened.size(), 1u);
    EXPECT_EQ(launcher_.opened[0], QUrl("https://store.example/logs/a.zip?sig=s"));
    // A click on one of its texts opens it too.
    QTest::mouseClick(rows[0]->findChild<QLabel*>("logTitle"), Qt::LeftButton);
    EXPECT_EQ(launcher_.opened.size(), 2u);
    // Without an address nothing opens.
    rows[1]->activate();
    // The count is cumulative: two from the first row's clicks, and none added by the row without
    // an address.
    EXPECT_EQ(launcher_.opened.size(), 2u);
}

TEST_F(LogsPageTest, AnAddressTheSystemCannotOpenIsRefused) {
    const QString logFile = getLogDir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "_vardelo_APP.log";
    // The log file may already hold lines from earlier tests, so its present length is remembered
    // and newLog() reads only what was added after it.
    const qsizetype logStart = readFile(logFile).size();
    auto newLog = [&] { return readFile(logFile).mid(logStart); };
    // The launcher still records the attempt but reports that the system could not open it.
    launcher_.externalResult = false;
    QString message;
    EXPECT_FALSE(launchLogUrl("https://store.example:8443/a.zip?sig=secret", &message));
    // Host, port and path stay in the message, while the query is cut off because it can carry a
    // signature.
    EXPECT_EQ(message, "Could not launch https://store.example:8443/a.zip");
    // Only web addresses reach the system; the rest is refused with a plain message, the
    // address as it came but without its query.
    launcher_.externalResult = true;
    const struct {
        const char* address;
        const char* message;
    } refused[] = {
        {"file:///etc/passwd", "Only web addresses can be opened: file:///etc/passwd"},
        {"file://etc/passwd", "Only web addresses can be opened: file://etc/passwd"},
        {"mailto:admin@example.org", "Only web addresses can be opened: mailto:admin@example.org"},
        {"vardelo://dataset/5e7c1a00-0000-4000-8000-000000000101?x=1",
         "Only web addresses can be opened: vardelo://dataset/5e7c1a00-0000-4000-8000-000000000101"},
    };
    for (const auto& c : refused) {
        // Cleared for each case, so that a message left by the previous one cannot pass for this
        // one's.
        message.clear();
        EXPECT_FALSE(launchLogUrl(c.address, &message)) << c.address;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.address;
        // The refusal must be logged too. The file is read again on every try, as the line may
        // arrive after the call has returned.
        EXPECT_TRUE(waitUntil([&] { return newLog().contains(QString::fromUtf8(c.message)); })) << c.address;
    }
    // The single recorded attempt is the failed one from the beginning; none of the refused
    // addresses reached the launcher by either route.
    EXPECT_TRUE(launcher_.opened.size() == 1u && launcher_.delivered.empty());
    EXPECT_TRUE(launchLogUrl("https://store.example/a.zip?sig=secret"));
    EXPECT_EQ(launcher_.opened.size(), 2u);
    // Holds for both the failed and the successful launch, as both addresses carried this query.
    EXPECT_FALSE(newLog().contains("sig=secret"));
    EXPECT_TRUE(newLog().contains("Could not launch https://store.example:8443/a.zip"));
}

// A bundle whose address is one of the program's own links is not handed to the link
// handler: the click is refused with a plain message.
TEST_F(LogsPageTest, ABundleWithAnOwnLinkIsRefusedOnClick) {
    answerLogsWith(ordered_json::array({bundleJson(1, "a", "secured", "vardelo://dataset/5e7c1a00-0000-4000-8000-000000000101")}));
    auto w = page();
    w->show();
    ASSERT_TRUE(waitUntil([&] { return settled(*w); }));
    const auto rows = w->rowWidgets();
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() / 2, rows[0]->height() - 2));
    EXPECT_TRUE(launcher_.opened.empty());
    EXPECT_TRUE(launcher_.delivered.empty());
    QLabel* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The search starts at the window, because the notice need not be a child of the row that
        // was clicked. Hidden labels are passed over.
        for (QLabel* l : w->window()->findChildren<QLabel*>())
            if (l->isVisible() && l->text().startsWith("Only web addresses can be opened: vardelo://dataset/")) notice = l;
        return notice != nullptr;
    }));
    // Plain text makes the label show the address character by character; with automatic
    // detection, markup inside an address could be rendered.
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
}

}  // namespace
