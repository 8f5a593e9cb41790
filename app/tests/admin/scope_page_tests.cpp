// The scope list page against the loopback Kaplet server: newest first, the search over name
// and description, the archived column, a failed load and a refresh, and the dialogs a row
// and the add button open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "screens/home/vardelo_pages.h"
#include "screens/scope_mgmt/scope_dialog.h"
#include "screens/scope_mgmt/scope_management_page.h"
#include "page_services_support.h"
#include "session_test_support.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Drives a real ScopeManagementPage with simulated typing and clicks, and compares what it shows
// with the rows seeded on the test server. SetUp signs in and seeds, then makePage builds the page
// and waits for its first load to end; names() and the tests read the rows through page_, so
// makePage has to run first. Dialogs open as separate top-level windows, which is why openDialog
// and TearDown search the application's widgets for them.
class ScopePageTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signInWithIssuedToken(3600, "admin");
        await(client_->getUserMe());
        // The three scopes are seeded out of date order, so a list that merely kept the server's
        // order would fail. They join two scopes the server already holds, Physics Lab and
        // Archive, which makes five rows.
        server->seed({{"scopes",
                       {{{"uid", "s-old"}, {"name", "Old optics"}, {"description", "first"},
                         {"created", "2023-05-01T08:00:00.000Z"}},
                        {{"uid", "s-new"}, {"name", "Spectroscopy"}, {"description", "Raman runs"},
                         {"created", "2024-06-02T09:30:15.000Z"}, {"modified", "2024-06-03T10:00:00.000Z"}},
                        {{"uid", "s-mid"}, {"name", "Tomography"}, {"description", "CT scans"}, {"archived", true},
                         {"created", "2023-11-20T12:00:00.000Z"}}}}});
        // Drops the requests made while signing in, so that index 0 in a test is the page's own
        // first request.
        server->clearRequests();
    }
    void TearDown() override {
        // Deleting one dialog may delete another window with it: hold them by guarded pointers.
        QList<QPointer<QWidget>> windows;
        // Collects the windows before deleting any, because the application's own list changes
        // with each deletion; a pointer whose window has already gone reads as null and is
        // skipped.
        for (QWidget* w : QApplication::topLevelWidgets()) windows.append(w);
        for (const QPointer<QWidget>& w : windows)
            if (w && qobject_cast<ScopeDialog*>(w.data())) delete w.data();
        // The page goes after the dialogs that may call back into it, and before the session it
        // works on is torn down.
        page_.reset();
        SessionTest::TearDown();
    }
    ScopeManagementPage& makePage() {
        page_ = std::make_unique<ScopeManagementPage>(nullptr, services(), &log_.logger());
        page_->resize(900, 600);
        page_->show();
        // Waits for the end of loading, not for success, so a test that expects a failed load can
        // use this too. ASSERT_TRUE is not possible here, since it needs a function returning
        // void.
        EXPECT_TRUE(waitUntil([&] { return page_->state().phase() != admin::AdminListStatus::Phase::loading; }));
        return *page_;
    }
    // Reads the rows left by the search, in list order, so one comparison checks both the order
    // and the filter.
    QStringList names() {
        QStringList out;
        for (const auto& s : page_->state().filtered()) out.append(QString::fromStdString(s.name()));
        return out;
    }
    // A closed dialog that still exists is hidden and does not count. Null means none is open yet,
    // which lets the tests poll this while they wait.
    ScopeDialog* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ScopeDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }

    std::unique_ptr<ScopeManagementPage> page_;
};

TEST_F(ScopePageTest, TheListIsNewestFirstAndTheSearchLooksInNameAndDescription) {
    ScopeManagementPage& page = makePage();
    // By creation time: June 2024 comes first, November 2023 fourth and May 2023 last, although
    // the last one was seeded first.
    EXPECT_EQ(names(), (QStringList{"Spectroscopy", "Physics Lab", "Archive", "Tomography", "Old optics"}));
    EXPECT_EQ(requestsTo("GET", "/api/v2/scopes/")[0].queryValue("offset"), "0");
    EXPECT_FALSE(requestsTo("GET", "/api/v2/scopes/")[0].queryValue("limit").has_value());
    const auto& model = page.state().model();
    // The cells are name, description, archived, created and modified. Times lose their
    // milliseconds and zone: 2024-06-02T09:30:15.000Z becomes 2024-06-02 09:30:15.
    EXPECT_EQ(model.cellsAt(0), (QStringList{"Spectroscopy", "Raman runs", "false", "2024-06-02 09:30:15",
                                             "2024-06-03 10:00:00"}));
    EXPECT_EQ(model.cellsAt(2)[2], "true");
    EXPECT_EQ(model.cellsAt(3)[2], "true");

    const std::vector<std::pair<QString, QStringList>> searches{
        {"TROSC", {"Spectroscopy"}},       // upper case, inside a word
        {"scans", {"Tomography"}},         // the description
        {"s-new", {}},                     // the UUID is not searched
        {"", {"Spectroscopy", "Physics Lab", "Archive", "Tomography", "Old optics"}},
    };
    for (const auto& [text, expected] : searches) {
        // Typed keys are added to the text already there, so the field is emptied first. For the
        // empty search nothing is typed, and clearing alone must bring back all five rows.
        page.listPage()->searchField()->clear();
        QTest::keyClicks(page.listPage()->searchField(), text);
        EXPECT_EQ(names(), expected) << text.toStdString();
    }
    // The search stays through a refresh and applies to the new list.
    QTest::keyClicks(page.listPage()->searchField(), "raph");
    EXPECT_EQ(names(), QStringList{"Tomography"});
    // Seeding adds to the stored scopes: Tomography stays, and the new scope also contains "raph".
    // Its 2025 date puts it first.
    server->seed({{"scopes", {{{"uid", "s-x"}, {"name", "Photography lab"}, {"created", "2025-01-01T00:00:00.000Z"}}}}});
    // Holds back one answer for 0.4 seconds, long enough for the progress view to be seen right
    // after the click.
    server->addFault({{"method", "GET"}, {"path", "/api/v2/scopes/"}, {"action", "delay"}, {"seconds", 0.4},
                      {"times", 1}});
    QTest::mouseClick(page.listPage()->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(page.listPage()->currentBody(), page.listPage()->progressView());
    ASSERT_TRUE(waitUntil([&] { return page.state().phase() == admin::AdminListStatus::Phase::ready; }));
    EXPECT_EQ(page.listPage()->searchField()->text(), "raph");
    EXPECT_EQ(names(), (QStringList{"Photography lab", "Tomography"}));
}

TEST_F(ScopePageTest, AFailedLoadShowsTheErrorAndARefreshReplacesIt) {
    // Set before the page is built, because building it starts the load. It applies once, so the
    // later refresh gets a normal answer.
    server->addFault({{"method", "GET"}, {"path", "/api/v2/scopes/"}, {"action", "status"}, {"status", 500},
                      {"times", 1}, {"body", {{"detail", "Database away"}}}});
    ScopeManagementPage& page = makePage();
    EXPECT_EQ(page.state().failureText(), "Error: Database away");
    EXPECT_EQ(page.listPage()->currentBody(), page.listPage()->errorView());
    EXPECT_TRUE(log_.contains("Database away"));
    QTest::mouseClick(page.listPage()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.state().phase() == admin::AdminListStatus::Phase::ready; }));
    EXPECT_EQ(page.state().rowCount(), 5);
}

TEST_F(ScopePageTest, ARowOpensItsScopeAndTheAddButtonANewOne) {
    ScopeManagementPage& page = makePage();
    QListView* list = page.listPage()->listView();
    const QModelIndex tomography = list->model()->index(3, 0);
    // The row has no valid rectangle until the view has laid out its items, and the click needs
    // its centre.
    ASSERT_TRUE(waitUntil([&] { return list->visualRect(tomography).isValid(); }));
    // Item views take mouse events on their viewport, and visualRect is in viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(tomography).center());
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    ScopeDialog* d = openDialog();
    EXPECT_EQ(d->title(), "Edit Scope: Tomography");
    // The dialog can be visible before its form exists; until then nameField() is null.
    ASSERT_TRUE(waitUntil([&] { return d->nameField() != nullptr; }));
    // A save calls the page back: the list loads again and shows the change.
    d->nameField()->setText("Tomography II");
    // Cleared just before the save, so the count below holds only the reload that the save causes:
    // exactly one.
    server->clearRequests();
    QTest::mouseClick(d->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return names().contains("Tomography II"); }));
    EXPECT_EQ(requestsTo("GET", "/api/v2/scopes/").size(), 1u);

    QTest::mouseClick(page.listPage()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    EXPECT_EQ(openDialog()->title(), "Add New Scope");
    EXPECT_EQ(page.listPage()->addButton()->toolTip(), "Add a new scope");
}

}  // namespace
}  // namespace vardelo::testing
