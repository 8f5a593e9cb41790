// "Schema Management" offscreen against the loopback Kaplet server: the rows and their
// order, the request, the failure text, the refresh, and the dialog opened from a row and
// from "Add new schema" with the page's reload as its callback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "screens/schema_mgmt/schema_dialog.h"
#include "screens/schema_mgmt/schema_management_page.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "widgets/inline_error_message.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Builds a stored schema without attributes. The creation time is the same for all of them, so
// only the modification time can decide the order of the rows. Without a description the field is
// left out altogether, not sent as an empty string.
Json schema(const std::string& uuid, const std::string& name, const std::string& modified, bool deprecated = false,
            const std::optional<std::string>& description = std::nullopt) {
    Json s = {{"uuid", uuid}, {"name", name}, {"created", "2024-01-02T08:00:00Z"}, {"modified", modified},
              {"deprecated", deprecated}, {"schema", {{"attributes", Json::array()}}}};
    if (description) s["description"] = *description;
    return s;
}

// Opens the page on a server without schemas; each test seeds what it needs. The page opens
// dialogs as windows of their own, so the fixture finds them among the application's top-level
// windows instead of through the page.
class SchemaPageTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    // The reset leaves no schemas behind, which the test of the empty list relies on. The admin
    // user is seeded after it and before the sign-in, since a reset in between would undo the
    // seeding.
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        server->reset(false);
        server->seed({{"users", {{{"sub", "admin"}, {"role", "admin"}}}}});
        signInWithIssuedToken(3600, "admin");
        await(client_->getUserMe());
        server->clearRequests();
    }
    // Dialogs still open go first, because their callback is the page's reload and must not
    // outlive the page. The page in turn goes before the session it reads from.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SchemaDialog*>(w)) delete w;
        page_.reset();
        SessionTest::TearDown();
    }
    // Waits only for the end of loading, not for success, so a test of a failed read can use it
    // too.
    SchemaManagementPage& openPage() {
        page_ = std::make_unique<SchemaManagementPage>(nullptr, services(), &log_.logger());
        page_->resize(900, 600);
        page_->show();
        EXPECT_TRUE(waitUntil([this] { return page_->state().phase() != admin::AdminListStatus::Phase::loading; }));
        return *page_;
    }
    // Reads the cells from the model, in the order name, description, created, modified, so the
    // result does not depend on which rows are scrolled into view.
    std::vector<QStringList> rows() {
        std::vector<QStringList> out;
        auto& model = page_->state().model();
        for (int i = 0; i < model.rowCount(); ++i) out.push_back(model.cellsAt(i));
        return out;
    }
    SchemaDialog* shownDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<SchemaDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    // Counts since the last clearing, which is in the set-up, so the page's first read is
    // included. The dialog reads the same path when it opens and adds to the number as well.
    std::size_t listRequests() { return requestsTo("GET", "/api/v3/schemas").size(); }

    std::unique_ptr<SchemaManagementPage> page_;
};

// The seeding order is oldest, middle, newest and the rows must come out reversed: 9, 5 and 1
// March. The deprecated schema is asked for explicitly and takes its place by date like the
// others. The half second in 07:15:09.500 is cut off, not rounded up.
TEST_F(SchemaPageTest, AllSchemasNewestChangeFirstInUtcWithDeprecatedOnesAmongThem) {
    server->seed({{"schemas",
                   {schema("5e7c1a00-0000-4000-8000-00000000a001", "Old", "2024-03-01T10:00:00Z", false, "first one"),
                    schema("5e7c1a00-0000-4000-8000-00000000a002", "Retired", "2024-03-05T23:30:00Z", true),
                    schema("5e7c1a00-0000-4000-8000-00000000a003", "Fresh", "2024-03-09T07:15:09.500Z")}}});
    openPage();
    const auto sent = requestsTo("GET", "/api/v3/schemas");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queryValue("include_deprecated"), "true");
    EXPECT_EQ(sent[0].queryValue("name"), "");
    const std::vector<QStringList> expected{
        {"Fresh", "", "2024-01-02 08:00:00", "2024-03-09 07:15:09"},
        {"Retired", "", "2024-01-02 08:00:00", "2024-03-05 23:30:00"},
        {"Old", "first one", "2024-01-02 08:00:00", "2024-03-01 10:00:00"},
    };
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(page_->listPage()->currentBody(), static_cast<QWidget*>(page_->listPage()->listView()));
    EXPECT_FALSE(page_->listPage()->searchField()->isVisible());
    EXPECT_EQ(page_->refreshButton()->toolTip(), "Refresh the list");
    EXPECT_EQ(page_->addButton()->text(), "Add new schema");
}

// An empty answer counts as a normal result: the list stays the page's body and no message takes
// its place.
TEST_F(SchemaPageTest, NoSchemasShowTheHeaderAndAnEmptyList) {
    openPage();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(page_->listPage()->headerRow()->isVisible());
    EXPECT_EQ(page_->listPage()->currentBody(), static_cast<QWidget*>(page_->listPage()->listView()));
}

TEST_F(SchemaPageTest, AFailedReadShowsErrorAndTheRefreshTriesAgain) {
    // Fails one read only, so the refresh below gets a real answer without the fault being
    // removed.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/schemas"}, {"action", "status"}, {"status", 503},
                      {"times", 1}, {"body", {{"detail", "Schema store unavailable"}}}});
    openPage();
    auto* error = qobject_cast<InlineErrorMessage*>(page_->listPage()->currentBody());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), "Error: Schema store unavailable");
    EXPECT_TRUE(log_.contains("503"));
    // Stored after the failed read, so the row can only come from the refresh.
    server->seed({{"schemas", {schema("5e7c1a00-0000-4000-8000-00000000a001", "Back", "2024-03-01T10:00:00Z")}}});
    QTest::mouseClick(page_->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return rows().size() == 1; }));
    EXPECT_EQ(page_->listPage()->currentBody(), static_cast<QWidget*>(page_->listPage()->listView()));
}

TEST_F(SchemaPageTest, TwoQuickRefreshesSendTwoRequestsAndTheProgressFollowsTheNewest) {
    openPage();
    // The delay keeps both refreshes under way long enough for the second click to come while the
    // first still runs.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/schemas"}, {"action", "delay"}, {"seconds", 0.3},
                      {"times", 2}});
    QTest::mouseClick(page_->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(page_->listPage()->currentBody(), page_->listPage()->progressView());
    // Stored between the two clicks; the final row check therefore wants the state that the newest
    // request reads.
    server->seed({{"schemas", {schema("5e7c1a00-0000-4000-8000-00000000a001", "Later", "2024-03-01T10:00:00Z")}}});
    QTest::mouseClick(page_->refreshButton(), Qt::LeftButton);
    // The first refresh's request is superseded; whether the server saw it before the client let
    // it go depends on the machine's load, so only the second one is certain.
    ASSERT_TRUE(waitUntil([this] { return listRequests() >= 2; }));
    // At most the read on opening plus the two refreshes.
    EXPECT_LE(listRequests(), 3u);
    ASSERT_TRUE(waitUntil([this] { return page_->state().phase() == admin::AdminListStatus::Phase::ready; }));
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0][0], "Later");
}

// Covers both ways into the dialog, a row and the button, and the reload that follows each save.
TEST_F(SchemaPageTest, ARowOpensItsSchemaAndASaveReloadsTheList) {
    server->seed({{"schemas", {schema("5e7c1a00-0000-4000-8000-00000000a001", "Imaging", "2024-03-01T10:00:00Z")}}});
    openPage();
    QListView* view = page_->listPage()->listView();
    // The rows of a list view are drawn, not widgets, so the click goes to the viewport at the
    // centre of the row's rectangle.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    ASSERT_TRUE(waitUntil([this] { return shownDialog() != nullptr; }));
    SchemaDialog* dialog = shownDialog();
    EXPECT_EQ(dialog->title(), "Edit Schema: Imaging");
    // The dialog reads the schemas anew when it opens: that read is not the save's reload.
    ASSERT_TRUE(waitUntil([&] { return dialog->model().loadDone(); }));
    const std::size_t before = listRequests();
    // Nothing was edited, and the list is still read once more, because the callback runs after an
    // unchanged save too.
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 1 && shownDialog() == nullptr; }));

    QTest::mouseClick(page_->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return shownDialog() != nullptr; }));
    EXPECT_EQ(shownDialog()->title(), "Add New Schema");
    QTest::keyClicks(shownDialog()->nameField(), "Spectra");
    QTest::mouseClick(shownDialog()->submitButton(), Qt::LeftButton);
    // The second row appears only if the creation succeeded and the page then read the list again.
    ASSERT_TRUE(waitUntil([this] { return rows().size() == 2; }));
    // The new schema was changed later than the seeded one of March 2024, so it comes first.
    EXPECT_EQ(rows()[0][0], "Spectra");
}

}  // namespace
}  // namespace vardelo::testing
