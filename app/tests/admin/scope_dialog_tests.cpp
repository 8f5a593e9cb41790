// The scope dialog against the loopback Kaplet server: the loads of an opening, the save in
// its order (scope write, the page's callback, member batches, groups one by one, schema
// removal, schema assignment), refusals, and the storage rows of a new scope.

#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "settings/globals.h"
#include "screens/router.h"
#include "screens/scope_mgmt/scope_dialog.h"
#include "screens/scope_mgmt/scope_management_page.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "ui_common/outside_choices.h"
#include "ui_common/snack_bar.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace kc = kaplet_client;

// The bucket that chooseStorage ends on by taking the first resource and its first bucket. The
// creation test expects it as bucket_uuid in the POST body, so a change of the seeded storage
// changes this value too.
const std::string kBucket = "5e7c1a00-0000-4000-8000-000000000002";
// The scope "Physics" as the generated records name it.
const std::string kPhysicsScope = "5e7c1a00-0000-4000-8000-000000000010";

// A main window for the navigator: where failures after the dialog has closed show.
class TestMainWindow : public QWidget, public Navigator {
public:
    // Route changes are swallowed and the current route is empty, so nothing the dialog does can
    // lead the test away from its window.
    void pushReplacementNamed(const QString&) override {}
    QString currentRoute() const override { return {}; }
};

// Runs one dialog at a time over a signed-in session and a loopback server. A test opens the
// dialog with open(), acts through the widgets or the model, then compares the requests the server
// recorded and the state it holds. Anything read after a successful save must come from a model
// kept by shared_from_this() or from the server, since the dialog closes and is deleted by then.
class ScopeDialogTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    // Valid between SetUp and TearDown, because own_ is created only in SetUp.
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    // The base runs first because own_ is built on its client_. The admin is signed in here, so a
    // test that needs another user signs in again.
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signIn("admin");
        window_ = std::make_unique<TestMainWindow>();
        window_->resize(1200, 900);
        window_->show();
        setNavigatorKey(window_.get());
    }
    // The dialog goes before the window it was opened on, and the navigator key is cleared before
    // that window is destroyed, so it does not point to a dead widget. The snack bar manager is
    // one instance for the whole process: a message left visible would satisfy snackShows() in the
    // next test.
    void TearDown() override {
        if (dialog_) delete dialog_.data();
        setNavigatorKey(nullptr);
        window_.reset();
        ui::SnackBarManager::instance().dismissAll();
        SessionTest::TearDown();
    }
    // Can be called again within a test to switch the session to another user. It waits for the
    // answer, so the request is over before the caller clears or counts requests.
    void signIn(const std::string& sub) {
        signInWithIssuedToken(3600, sub);
        await(client_->getUserMe());
    }
    // Reads the scope as a page would hold it: the server's state at this moment, which later
    // writes do not touch. The read is itself recorded as a request; as an argument of open() it
    // runs before open() clears the list. An unknown uuid throws, which fails the test.
    kc::ScopeReadWithUsers scopeRecord(const std::string& uuid) {
        for (const auto& s : await(generatedOperations<kaplet_client::ScopeApi>(*client_).getScopesApiV2ScopesGet()).data->toVector())
            if (s.uuid() == uuid) return s;
        throw std::runtime_error("no such scope");
    }
    // Clears the recorded requests first, so sent() starts with the loads of this opening. Pass
    // false for waitForLoads when a load is held or does not matter, since the wait would
    // otherwise run into its time limit.
    ScopeDialog& open(std::optional<kc::ScopeReadWithUsers> scope, bool waitForLoads = true) {
        server->clearRequests();
        dialog_ = openAddScopeDialog(window_.get(), [this] { ++callbacks_; }, std::move(scope), services());
        if (waitForLoads) {
            // A phase ends the wait by leaving loading, whether it became ready or failed. The
            // groups are judged by their list being filled, so the server needs at least one
            // group. EXPECT is used because ASSERT cannot return from a function that returns a
            // reference.
            EXPECT_TRUE(waitUntil([&] {
                auto& m = dialog_->model();
                return m.scopePhase() != ScopeDialogModel::Phase::loading &&
                       m.resourcePhase() != ScopeDialogModel::Phase::loading &&
                       m.schemaPhase() != ScopeDialogModel::Phase::loading && !m.allGroups().empty();
            }));
        }
        return *dialog_;
    }
    // Runs the event loop for 30 ms, so that queued layout, focus and deletion events are handled
    // before the next step.
    static void settle() { QTest::qWait(30); }
    // Events run after the click as well, so a submit that succeeds quickly may have deleted the
    // dialog before this returns. Take what is needed from the dialog, such as its model or the
    // new uuid, before clicking submit.
    void click(QWidget* w) {
        settle();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    // Chooses the entry of a closed drop-down by the keyboard, as a user would.
    void choose(QComboBox* box, int index) {
        // Steps one entry per key: from no selection (-1) to index 1 takes two presses of Down, by
        // way of 0. The index must be an existing, selectable entry, because the loops end only
        // when it is reached.
        box->setFocus();
        settle();
        if (box->currentIndex() < 0) QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
        settle();
    }
    // A dialog that was deleted and one that is merely hidden both count as closed. The null test
    // comes first, as the second half uses the pointer.
    bool closed() const { return dialog_.isNull() || !dialog_->isVisible(); }
    bool snackShows(const QString& text) { return ui::SnackBarManager::instance().visibleTexts().contains(text); }
    // Gives a user in the record type that the model's selectedUsers() holds. Like scopeRecord(),
    // it sends a request of its own, so call it before clearRequests() when the test counts
    // requests.
    kc::UserRead v2User(const std::string& name) {
        for (const auto& u : await(generatedOperations<kaplet_client::UserApi>(*client_).getUsersApiV2UsersGet()).data->toVector())
            if (u.username() == name) return u;
        throw std::runtime_error("no such user");
    }
    // "METHOD path" of every request after the opening, in the order the server got them.
    std::vector<std::string> sent(std::size_t from = 0) {
        std::vector<std::string> out;
        const auto all = server->requests();
        // The query is not part of an entry: the load of one scope shows as "GET /api/v2/scope/"
        // and its scope_uuid is checked through queryValue().
        for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].method + " " + all[i].decodedPath);
        return out;
    }
    // The resource comes first because the bucket box appears only once a resource is chosen and
    // its buckets have arrived. A failed ASSERT here ends this helper, not the calling test, which
    // then goes on without a bucket.
    void chooseStorage(ScopeDialog& d) {
        ASSERT_TRUE(waitUntil([&] { return d.resourceBox() && d.resourceBox()->count() > 0; }));
        choose(d.resourceBox(), 0);
        ASSERT_TRUE(waitUntil([&] { return d.bucketBox()->isVisible() && d.bucketBox()->count() > 0; }));
        choose(d.bucketBox(), 0);
        ASSERT_TRUE(d.model().selectedBucket().has_value());
    }

    std::unique_ptr<TestMainWindow> window_;
    // The dialog deletes itself after closing. QPointer turns null then, which is what closed()
    // and TearDown rely on.
    QPointer<ScopeDialog> dialog_;
    // Counts the page's callback over the whole test: open() does not reset it, so a second submit
    // adds to the first.
    int callbacks_ = 0;
};

TEST_F(ScopeDialogTest, AnOpeningLoadsSideBySideAndANewScopeAsksForNoScope) {
    // The resources are held until the scope and its groups have arrived.
    server->addFault({{"method", "GET"}, {"path", "/api/v2/S3/resource/read/"}, {"action", "hold"},
                      {"times", 1}});
    // Waiting for every load would not end here, since the resources are held by the fault above.
    ScopeDialog& d = open(scopeRecord(kPhysicsScope), false);
    // Read before any wait on the loads, so the title has to be there as soon as the dialog opens.
    EXPECT_EQ(d.title(), "Edit Scope: Physics Lab");
    ASSERT_TRUE(waitUntil([&] { return d.form() && !d.model().allGroups().empty(); }));
    // The form and the groups are already there while the resources are still loading, which shows
    // that they do not wait for each other.
    EXPECT_EQ(d.model().resourcePhase(), ScopeDialogModel::Phase::loading);
    // Clearing the faults lets the held request go, so the resources can arrive.
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] { return d.model().resourcePhase() == ScopeDialogModel::Phase::ready; }));
    const auto paths = sent();
    const std::vector<std::string> expected{"GET /api/v2/S3/resource/read/", "GET /api/v3/schemas",
                                            "GET /api/v2/scope/", "GET /api/v3/scopes/" + kPhysicsScope + "/members/usergroups",
                                            "GET /api/v3/usergroups"};
    // The loads run side by side, so each path is looked for anywhere in the list instead of at a
    // fixed place.
    for (const auto& e : expected) EXPECT_NE(std::find(paths.begin(), paths.end(), e), paths.end()) << e;
    EXPECT_EQ(requestsTo("GET", "/api/v2/scope/")[0].queryValue("scope_uuid"), kPhysicsScope);

    // What the form shows of the loaded scope: its storage, its schema, its members.
    EXPECT_EQ(d.nameField()->text(), "Physics Lab");
    EXPECT_EQ(d.uuidLine()->text(), QString::fromStdString(kPhysicsScope));
    EXPECT_EQ(d.storageLine()->text(), "Loopback storage");
    // An existing scope shows its storage as a line of text and has no box to choose another one.
    EXPECT_EQ(d.resourceBox(), nullptr);
    EXPECT_EQ(d.schemaBox()->currentText(), "Measurement");
    EXPECT_EQ(*d.model().selectedGroupUids(), QStringList{"physicists"});
    ASSERT_EQ(d.model().selectedUsers()->size(), 2u);
    EXPECT_NE(d.groups(), nullptr);
    // Deleted by hand because open() overwrites dialog_, and TearDown deletes only the dialog that
    // dialog_ still names.
    delete dialog_.data();

    ScopeDialog& fresh = open(std::nullopt);
    EXPECT_EQ(fresh.title(), "Add New Scope");
    EXPECT_TRUE(requestsTo("GET", "/api/v2/scope/").empty());
    // A new scope has no members on the server yet, so no request may ask for its groups.
    for (const auto& p : sent()) EXPECT_EQ(p.find("/members/usergroups"), std::string::npos) << p;
    EXPECT_EQ(fresh.schemaBox()->currentText(), "None");
    EXPECT_EQ(fresh.bucketText()->text(), "Select a resource to view the available buckets");
    EXPECT_EQ(fresh.uuidLine(), nullptr);
}

TEST_F(ScopeDialogTest, AnUnchangedSaveSendsNothing) {
    ScopeDialog& d = open(scopeRecord(kPhysicsScope));
    // The shared pointer keeps the model alive after the dialog is gone, so finishedSaves() can
    // still be read.
    auto model = d.model().shared_from_this();
    // Drops the loads of the opening, so that sent() below lists the save alone.
    server->clearRequests();
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return model->finishedSaves() == 1; }));
    EXPECT_TRUE(closed());
    // The page's callback runs once even though there was nothing to write.
    EXPECT_EQ(callbacks_, 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{}));
    EXPECT_EQ(server->state()["scopes"][kPhysicsScope]["schemas"], Json::array({kMeasurement}));
}

// Another client renames and archives the scope, before the dialog loads it or while it is
// open; ours adds a member and perhaps edits the description in the form. What ours did not
// change stays as the other client left it.
TEST_F(ScopeDialogTest, ASaveSendsOnlyTheFieldsChangedInTheFormAndKeepsAnotherClientsRename) {
    // The cases share one server and one scope, so the loop first brings the scope back to the
    // same start.
    const struct {
        const char* name;
        bool beforeTheLoad;
        const char* typed;  // appended to the description through the field
        Json body;          // the PATCH ours sends; null: none
    } cases[] = {
        {"renamed before the load, a member added", true, "", nullptr},
        {"renamed while open, a member added", false, "", nullptr},
        {"renamed while open, the description edited", false, " and more",
         {{"description", "Measurements of the physics lab and more"}}},
    };
    OtherWriter other = otherWriter(*server);
    const QString path = QStringLiteral("/api/v2/scope/?scope_uuid=") + QString::fromStdString(kPhysicsScope);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the rename and the archiving of the case before. The request calls the flag
        // "archived", while the server's state below holds it as "is_archived".
        other.send("PATCH", path, {{"name", "Physics Lab"}, {"description", "Measurements of the physics lab"},
                                   {"archived", false}});
        const Json users = server->state()["scopes"][kPhysicsScope]["users"];
        // Each case leaves bob as a member. He is taken out again, or adding him in the next case
        // would be no change. In the first case he is not there and nothing is sent.
        if (std::find(users.begin(), users.end(), "bob") != users.end())
            other.send("DELETE", "/api/v2/scope/remove_members/?scope_uuid=" + QString::fromStdString(kPhysicsScope) +
                                     "&username=bob");
        // Taken before the rename in every case, so the page's record holds the old name. In the
        // first case only the dialog's own load sees the new one.
        const kc::ScopeReadWithUsers page = scopeRecord(kPhysicsScope);
        const Json rename = {{"name", "Physics (closed)"}, {"archived", true}};
        if (c.beforeTheLoad) other.send("PATCH", path, rename);
        ScopeDialog& d = open(page);
        auto model = d.model().shared_from_this();
        // The loads are done, so the form still shows "Physics Lab" while the server has "Physics
        // (closed)". The name was not edited in the form, so it must not be sent back.
        if (!c.beforeTheLoad) other.send("PATCH", path, rename);
        // Goes straight into the model's selection, without the member widgets.
        d.model().selectedUsers()->push_back(v2User("bob"));
        // True when the text is not empty. The first two cases leave the form untouched.
        if (*c.typed) {
            d.descriptionField()->setFocus();
            // Moves the cursor to the end without selecting, so the typed text is appended to the
            // loaded description.
            d.descriptionField()->end(false);
            QTest::keyClicks(d.descriptionField(), c.typed);
        }
        server->clearRequests();
        click(d.submitButton());
        ASSERT_TRUE(waitUntil([&] { return model->finishedSaves() == 1; }));
        const auto patches = requestsTo("PATCH", "/api/v2/scope/");
        // A null body stands for no PATCH: adding a member is a step of its own and does not write
        // the scope's fields.
        if (c.body.is_null()) {
            EXPECT_TRUE(patches.empty());
        } else {
            ASSERT_EQ(patches.size(), 1u);
            EXPECT_EQ(patches[0].bodyJson(), c.body);
        }
        const Json scope = server->state()["scopes"][kPhysicsScope];
        // The other client's name and archiving hold in all three cases, also where ours sent a
        // PATCH for the description.
        EXPECT_EQ(scope["name"], "Physics (closed)");
        EXPECT_EQ(scope["is_archived"], true);
        EXPECT_EQ(scope["description"],
                  std::string("Measurements of the physics lab") + c.typed);
        EXPECT_EQ(scope["users"], Json::array({"admin", "alice", "bob"}));
        delete dialog_.data();
    }
}

// The page's record may hold another schema than the server (its reload can run before a
// schema step): the loaded scope's schema is what shows and what an unchanged save keeps.
TEST_F(ScopeDialogTest, TheLoadedSchemaIsTheSelectionWhateverThePagesRecordHolds) {
    // Changes the server through the session's client, past the dialog, so that the page's record
    // and the server can be made to differ.
    const auto removeSchema = [&] {
        await(generatedOperations<kaplet_client::ScopeApi>(*client_).removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete(QString::fromStdString(kPhysicsScope)));
    };
    const auto assignSchema = [&] {
        await(generatedOperations<kaplet_client::ScopeApi>(*client_).assignSchemaToScopeApiV2ScopeAssignSchemaPut(QString::fromStdString(kPhysicsScope),
                                                                                  QString::fromStdString(kMeasurement)));
    };
    const struct {
        const char* name;
        bool pageHasSchema;
        QString shown;
        Json kept;
    } cases[] = {
        {"the page still has a schema the server dropped", true, "None", Json::array()},
        {"the page has no schema the server has", false, "Measurement", Json::array({kMeasurement})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepares what the page reads; the step after the read then turns the server the other
        // way. In the first case the page reads the schema and the server drops it. In the second
        // the page reads none and the server gets it back.
        if (!c.pageHasSchema) removeSchema();
        const kc::ScopeReadWithUsers page = scopeRecord(kPhysicsScope);
        ASSERT_EQ(page.schema().has_value(), c.pageHasSchema);
        if (c.pageHasSchema) removeSchema();
        else assignSchema();

        ScopeDialog& d = open(page);
        auto model = d.model().shared_from_this();
        EXPECT_EQ(d.schemaBox()->currentText(), c.shown);
        // The comparison is with the schema the dialog loaded. Measured against the page's record,
        // both cases would count as changed and the save would send a schema step.
        EXPECT_FALSE(model->schemaChanged());
        server->clearRequests();
        click(d.submitButton());
        ASSERT_TRUE(waitUntil([&] { return model->finishedSaves() == 1; }));
        EXPECT_EQ(sent(), (std::vector<std::string>{}));
        // The server keeps what it had: no schema in the first case, the assigned one in the
        // second.
        EXPECT_EQ(server->state()["scopes"][kPhysicsScope]["schemas"], c.kept);
        // Back to the seeded state for the next case.
        if (c.kept.empty()) assignSchema();
    }
}

// Goes through the real page: create a scope with a schema, let the page reload before the schema
// is assigned, then reopen the scope from that outdated row and save it unchanged.
TEST_F(ScopeDialogTest, AScopeCreatedWithASchemaKeepsItWhenReopenedFromTheReloadedPage) {
    ScopeManagementPage page(window_.get(), services(), &log_.logger());
    page.resize(900, 600);
    page.show();
    auto& list = page.state();
    ASSERT_TRUE(waitUntil([&] { return list.phase() == admin::AdminListStatus::Phase::ready; }));
    // The page opens these dialogs itself, so dialog_ does not know them and they are searched
    // among the window's children. The visibility test skips a closed dialog that is still waiting
    // for its deletion.
    const auto shownDialog = [&]() -> ScopeDialog* {
        for (ScopeDialog* d : window_->findChildren<ScopeDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    };

    click(page.listPage()->addButton());
    ASSERT_TRUE(waitUntil([&] { return shownDialog() && shownDialog()->form(); }));
    ScopeDialog* d = shownDialog();
    QTest::keyClicks(d->nameField(), "Chemistry");
    chooseStorage(*d);
    // Entry 0 is "None", so more than one entry means that the schemas have arrived.
    ASSERT_TRUE(waitUntil([&] { return d->schemaBox()->count() > 1; }));
    choose(d->schemaBox(), 1);
    // The dialog's side chooses the uuid of the new scope. It is read now because the submit may
    // delete the dialog and its model.
    const std::string uuid = d->model().newUuid().toStdString();
    // The assignment is held: the page's reload, started after the write, is done first.
    server->addFault({{"method", "PUT"}, {"path", "/api/v2/scope/assign_schema/"}, {"action", "hold"},
                      {"times", 1}});
    click(d->submitButton());
    // Waits until the reload has put the new scope in the first row. The list is tested for being
    // empty before row 0 is read.
    ASSERT_TRUE(waitUntil([&] {
        return list.phase() == admin::AdminListStatus::Phase::ready && !list.filtered().empty() &&
               list.filteredAt(0).uuid() == uuid;
    }));
    server->clearFaults();
    // Waits for the assignment to reach the server, as the reopened dialog must find the schema
    // there.
    ASSERT_TRUE(waitUntil([&] { return server->state()["scopes"][uuid]["schemas"] == Json::array({kMeasurement}); }));
    EXPECT_FALSE(list.filteredAt(0).schema().has_value());  // the page's record is older than the server

    // Without this wait the search after the click on the row could find the first dialog instead
    // of the reopened one.
    ASSERT_TRUE(waitUntil([&] { return shownDialog() == nullptr; }));
    QListView* rows = page.listPage()->listView();
    // An item view takes its mouse events on the viewport, and visualRect() is in viewport
    // coordinates, so the click goes there.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
    ASSERT_TRUE(waitUntil([&] {
        return shownDialog() && shownDialog()->form() &&
               shownDialog()->model().schemaPhase() == ScopeDialogModel::Phase::ready;
    }));
    ScopeDialog* again = shownDialog();
    EXPECT_EQ(again->schemaBox()->currentText(), "Measurement");
    auto model = again->model().shared_from_this();
    server->clearRequests();
    click(again->submitButton());
    ASSERT_TRUE(waitUntil([&] { return model->finishedSaves() == 1; }));
    // Had the dialog trusted the page's record without a schema, the save could have taken the
    // schema away again.
    EXPECT_TRUE(requestsTo("DELETE", "/api/v2/scope/remove_schema/").empty());
    EXPECT_EQ(server->state()["scopes"][uuid]["schemas"], Json::array({kMeasurement}));
}

TEST_F(ScopeDialogTest, AUserRemovedAndAddedAgainCountsAsUnchanged) {
    ScopeDialog& d = open(scopeRecord(kPhysicsScope));
    // A reference to the model's own selection: the erase and push_back below are seen by
    // usersToAdd() and usersToRemove() at once.
    auto& users = d.model().selectedUsers();
    ASSERT_EQ(users->size(), 2u);
    // A copy, because the erase below would leave a reference pointing at a removed element.
    const kc::UserRead alice = users->at(1);
    users->erase(users->begin() + 1);
    // The differences are worked out against the loaded members. From admin and alice, dropping
    // alice gives one user to remove; putting her back leaves nothing to add or remove.
    EXPECT_EQ(d.model().usersToRemove(), std::vector<kc::UserRead>{alice});
    users->push_back(alice);
    EXPECT_TRUE(d.model().usersToAdd().empty());
    EXPECT_TRUE(d.model().usersToRemove().empty());
    // Choosing "None" removes the schema and assigns nothing.
    choose(d.schemaBox(), 0);
    EXPECT_FALSE(d.model().selectedSchema.has_value());
    server->clearRequests();
    // The save has ended, every step it sent answered, once the model counts it.
    const auto model = d.model().shared_from_this();
    const int saves = model->finishedSaves();
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return model->finishedSaves() > saves; }));
    // The single request is the schema removal: no member step for alice and no PATCH, as no field
    // was edited.
    EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE /api/v2/scope/remove_schema/"}));
    EXPECT_EQ(server->state()["scopes"][kPhysicsScope]["users"], Json::array({"admin", "alice"}));
}

TEST_F(ScopeDialogTest, ACreationSendsItsStepsInOrder) {
    ScopeDialog& d = open(std::nullopt);
    QTest::keyClicks(d.nameField(), "Chemistry");
    QTest::keyClicks(d.descriptionField(), "Wet lab");
    chooseStorage(d);
    choose(d.schemaBox(), 1);
    ASSERT_EQ(d.model().selectedSchema->uuid, QString::fromStdString(kMeasurement));
    // Two new members make two assign_members requests in the expected steps below.
    d.model().selectedUsers()->push_back(v2User("alice"));
    d.model().selectedUsers()->push_back(v2User("bob"));
    d.model().selectedGroupUids()->append("physicists");
    // Read before the submission: a successful write closes and deletes the dialog.
    const std::string uuid = d.model().newUuid().toStdString();
    server->clearRequests();
    click(d.submitButton());
    // The schema assignment is the last step, so once it has arrived the server has recorded all
    // the steps before it.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("PUT", "/api/v2/scope/assign_schema/").size() == 1; }));
    EXPECT_TRUE(closed());
    const auto paths = sent();
    ASSERT_GE(paths.size(), 5u);
    EXPECT_EQ(paths[0], "POST /api/v2/scope/");
    // The page's reload goes out after the write; the member PUTs together, then the group, then the schema.
    std::vector<std::string> steps;
    // Reads are left out because their place among the writes is not fixed.
    for (const auto& p : paths)
        if (p.rfind("GET ", 0) != 0) steps.push_back(p);
    EXPECT_EQ(steps, (std::vector<std::string>{"POST /api/v2/scope/", "PUT /api/v2/scope/assign_members/",
                                               "PUT /api/v2/scope/assign_members/",
                                               "POST /api/v3/scopes/" + uuid + "/members/usergroups",
                                               "PUT /api/v2/scope/assign_schema/"}));
    EXPECT_EQ(callbacks_, 1);
    const Json body = requestsTo("POST", "/api/v2/scope/")[0].bodyJson();
    // Json is ordered_json, which compares objects with their key order, so the keys must also
    // come in this order.
    EXPECT_EQ(body, (Json{{"name", "Chemistry"}, {"uuid", uuid}, {"description", "Wet lab"}, {"bucket_uuid", kBucket}}));
    const Json scope = server->state()["scopes"][uuid];
    // The member batches go out side by side: the server may take them in either order.
    std::vector<std::string> members = scope["users"].get<std::vector<std::string>>();
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(scope["usergroups"], Json::array({"physicists"}));
    EXPECT_EQ(scope["schemas"], Json::array({kMeasurement}));
    EXPECT_TRUE(console_.contains("adding users: alice, bob"));
}

TEST_F(ScopeDialogTest, ARefusedCreationKeepsTheDialogAndASecondSubmitSendsTheSameUuid) {
    ScopeDialog& d = open(std::nullopt);
    QTest::keyClicks(d.nameField(), "Optics");
    // Without a bucket nothing is sent.
    click(d.submitButton());
    EXPECT_TRUE(snackShows("Please select a bucket for the new scope"));
    // A later request of the same session is answered: a creation sent on the press has arrived.
    await(client_->getUserMe());
    // The callback count below is zero as well: a submit without a bucket ends before anything is
    // written or reported.
    EXPECT_TRUE(requestsTo("POST", "/api/v2/scope/").empty());
    EXPECT_EQ(callbacks_, 0);

    chooseStorage(d);
    // With times 1 only the first creation is refused; the second submit reaches the real handler.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/scope/"}, {"action", "status"}, {"status", 409},
                      {"times", 1}, {"body", {{"detail", "Scope name taken"}}}});
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return snackShows("Scope name taken"); }));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf("Scope name taken"), ui::SnackTone::failure);
    EXPECT_FALSE(closed());
    // The callback runs after a refused creation too, and once more after the one that succeeds,
    // which makes two in the end.
    EXPECT_EQ(callbacks_, 1);
    EXPECT_EQ(d.nameField()->text(), "Optics");
    EXPECT_TRUE(d.model().selectedBucket().has_value());
    EXPECT_TRUE(d.submitButton()->isEnabled());

    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(callbacks_, 2);
    const auto posts = requestsTo("POST", "/api/v2/scope/");
    ASSERT_EQ(posts.size(), 2u);
    // The uuid belongs to the opening and not to the submit, so sending the creation again names
    // the same scope.
    EXPECT_EQ(posts[0].bodyJson()["uuid"], posts[1].bodyJson()["uuid"]);
    // Counts over all scopes of the server, so a leftover second "Optics" would show.
    int optics = 0;
    const Json state = server->state();
    for (const auto& [uid, s] : state["scopes"].items()) optics += s["name"] == "Optics";
    EXPECT_EQ(optics, 1);
}

TEST_F(ScopeDialogTest, AWhileRunningSubmitIsRefused) {
    ScopeDialog& d = open(scopeRecord(kPhysicsScope));
    // Changes the name, because an unchanged form would send no PATCH and there would be nothing
    // to hold.
    QTest::keyClicks(d.nameField(), " 2");
    // Held until let go: the second submit comes while it runs, however slow the machine.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/scope/"}, {"action", "hold"}, {"seconds", 120},
                      {"times", 1}});
    const auto model = d.model().shared_from_this();
    click(d.submitButton());
    // A disabled button takes no click, so the second submit below calls the model's handler
    // directly.
    EXPECT_FALSE(d.submitButton()->isEnabled());
    // Refused at once: it sends nothing and waits on nothing.
    const rest::Future<bool> second = model->_onSubmitClicked();
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.value());
    server->clearFaults();
    // Both are needed: the dialog may close before the model has counted the save as finished.
    ASSERT_TRUE(waitUntil([&] { return closed() && model->finishedSaves() == 1; }));
    EXPECT_FALSE(model->isSubmitting());
    // One PATCH in total: the refused submit was neither sent nor queued for later.
    EXPECT_EQ(requestsTo("PATCH", "/api/v2/scope/").size(), 1u);
}

TEST_F(ScopeDialogTest, ARefusedMemberStepAfterTheCreationShowsOverTheMainWindowAndStopsTheRest) {
    ScopeDialog& d = open(std::nullopt);
    QTest::keyClicks(d.nameField(), "Geology");
    chooseStorage(d);
    choose(d.schemaBox(), 1);
    // The member, the group and the schema are all set, so that the refused member step has two
    // later steps to stop.
    d.model().selectedUsers()->push_back(v2User("alice"));
    d.model().selectedGroupUids()->append("physicists");
    server->addFault({{"method", "PUT"}, {"path", "/api/v2/scope/assign_members/"}, {"action", "status"},
                      {"status", 403}, {"body", {{"detail", "Not allowed to add members"}}}});
    const auto model = d.model().shared_from_this();
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return snackShows("Not allowed to add members"); }));
    // The scope itself was created, so the dialog is closed and the refusal shows through the main
    // window instead.
    EXPECT_TRUE(closed());
    // The save has ended: a step it would still send after the refusal has gone out by now.
    ASSERT_TRUE(waitUntil([&] { return model->finishedSaves() == 1; }));
    EXPECT_EQ(requestsTo("PUT", "/api/v2/scope/assign_schema/").size(), 0u);
    for (const auto& p : sent()) EXPECT_EQ(p.find("/members/usergroups"), std::string::npos) << p;
    EXPECT_TRUE(log_.contains("Not allowed to add members") || log_.contains("403"));
}

TEST_F(ScopeDialogTest, AnotherResourceClearsTheChosenBucket) {
    const std::string other = "5e7c1a00-0000-4000-8000-0000000000a1";
    // Adds a second resource with one bucket of its own. The seeded resource stays entry 0, so the
    // new one is entry 1 below.
    server->seed({{"resources", {{{"resource_uuid", other}, {"name", "Second store"}, {"type", "AWS"},
                                  {"endpoint", "https://s3.example.org"}, {"access_key", "k"}, {"secret_key", "s"},
                                  {"created_by", "admin"}}}},
                  {"buckets", {{{"bucket_uuid", "5e7c1a00-0000-4000-8000-0000000000b1"}, {"name", "second-one"},
                                {"resource_uuid", other}}}}});
    ScopeDialog& d = open(std::nullopt);
    chooseStorage(d);
    EXPECT_EQ(d.bucketBox()->currentText(), "vardelo-data");
    // Drops the bucket read of the first resource, so that entry 0 of the reads checked below
    // belongs to the second.
    server->clearRequests();
    choose(d.resourceBox(), 1);
    // Checked before waiting for the new buckets: the old choice must not outlive its resource, or
    // a submit could pair the scope with a bucket that is no longer shown.
    EXPECT_FALSE(d.model().selectedBucket().has_value());
    ASSERT_TRUE(waitUntil([&] { return d.bucketBox()->isVisible() && d.bucketBox()->count() == 1; }));
    EXPECT_EQ(d.bucketBox()->itemText(0), "second-one");
    // Even a single bucket is not chosen by itself; the user has to pick it.
    EXPECT_EQ(d.bucketBox()->currentIndex(), -1);
    EXPECT_EQ(requestsTo("GET", "/api/v2/S3/bucket/read/")[0].queryValue("resource_uuid"), other);
}

// A storage resource, a bucket and a schema whose names are a megabyte with a bidirectional
// override: each box lists a bounded, coded prefix with the name as its tooltip, keeps the
// dialog's width, and the dialog lays out a bounded count of characters.
TEST_F(ScopeDialogTest, MegabyteResourceBucketAndSchemaNamesAreBoundedAndCoded) {
    const std::string other = "5e7c1a00-0000-4000-8000-0000000000a1";
    // The first three bytes are U+202E in UTF-8, then come "Store" and 1,048,576 times "s":
    // 1,048,582 characters in a QString.
    const std::string mega = "\xE2\x80\xAE" "Store" + std::string(1 << 20, 's');
    server->seed({{"resources", {{{"resource_uuid", other}, {"name", mega}, {"type", "AWS"},
                                  {"endpoint", "https://s3.example.org"}, {"access_key", "k"}, {"secret_key", "s"},
                                  {"created_by", "admin"}}}},
                  {"buckets", {{{"bucket_uuid", "5e7c1a00-0000-4000-8000-0000000000b1"}, {"name", mega},
                                {"resource_uuid", other}}}},
                  {"schemas", {{{"uuid", "5e7c1a00-0000-4000-8000-0000000000c1"}, {"name", mega},
                                {"schema", {{"attributes", Json::array()}}}}}}});
    ScopeDialog& d = open(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return d.resourceBox() && d.resourceBox()->count() > 1; }));
    choose(d.resourceBox(), 1);
    ASSERT_TRUE(waitUntil([&] { return d.bucketBox()->isVisible() && d.bucketBox()->count() == 1; }));
    choose(d.bucketBox(), 0);
    ASSERT_TRUE(waitUntil([&] { return d.schemaBox()->count() > 1; }));
    // The row is found by its text because "None" and the seeded schema are in the box as well.
    int schemaRow = -1;
    for (int i = 0; i < d.schemaBox()->count(); ++i)
        if (d.schemaBox()->itemText(i).startsWith("<U+202E>Store")) schemaRow = i;
    ASSERT_GE(schemaRow, 0);
    choose(d.schemaBox(), schemaRow);
    // Lets the pending layout finish before the widths are read.
    QApplication::processEvents();
    qsizetype laidOut = 0;
    for (QComboBox* box : {d.resourceBox(), d.bucketBox(), d.schemaBox()}) {
        // The long name is the last entry of the resource and bucket boxes, while the schema row
        // was looked up above.
        const int row = box == d.schemaBox() ? schemaRow : box->count() - 1;
        const QString shown = box->itemText(row);
        EXPECT_TRUE(shown.startsWith("<U+202E>Storesss")) << box->objectName().toStdString();
        // One character more than the limit is allowed. The length is that of the shown text, with
        // the override already written out as "<U+202E>".
        EXPECT_LE(shown.size(), ui::kChoiceNameLimit + 1);
        EXPECT_EQ(box->currentIndex(), row) << box->objectName().toStdString();
        EXPECT_FALSE(box->itemData(row, Qt::ToolTipRole).toString().isEmpty());
        EXPECT_LE(box->width(), d.width()) << box->objectName().toStdString();
        // The size hint counts too: a box can be narrow now and still ask its layout for more
        // width later.
        EXPECT_LE(box->sizeHint().width(), d.width()) << box->objectName().toStdString();
        for (int i = 0; i < box->count(); ++i) {
            EXPECT_FALSE(box->itemText(i).contains(QChar(0x202E)));
            // Tooltips are added to the sum, so a tooltip holding the whole name would break the
            // limit of 20,000 below by itself.
            laidOut += box->itemText(i).size() + box->itemData(i, Qt::ToolTipRole).toString().size();
        }
    }
    for (const QLabel* label : d.findChildren<QLabel*>()) laidOut += label->text().size();
    EXPECT_LT(laidOut, 20'000);
    // 1200 is the width SetUp gives the main window.
    EXPECT_LE(d.width(), 1200);
}

TEST_F(ScopeDialogTest, OnlyAdminsAndSuperusersSeeTheStorageAddButtons) {
    // Adds a superuser, so that both roles that get the buttons are tried beside two users who do
    // not.
    server->seed({{"users", {{{"sub", "root"}, {"firstname", "Ro"}, {"lastname", "Ot"}, {"email", "r@x.org"},
                              {"role", "superuser"}, {"password", "root-pass"}}}}});
    for (const auto& [sub, offered] : std::vector<std::pair<std::string, bool>>{
             {"admin", true}, {"root", true}, {"bob", false}, {"alice", false}}) {
        // Signs in again over the same session, replacing the admin from SetUp before the dialog
        // is built.
        signIn(sub);
        ScopeDialog& d = open(std::nullopt, false);
        ASSERT_TRUE(waitUntil([&] { return d.form() != nullptr; })) << sub;
        // Compares in both directions: the button must exist for those offered it and must not be
        // created at all for the others.
        EXPECT_EQ(d.addResourceButton() != nullptr, offered) << sub;
        EXPECT_EQ(d.addBucketButton() != nullptr, offered) << sub;
        // Each round needs its own dialog, built for the user just signed in; the next open()
        // would lose hold of this one.
        delete dialog_.data();
    }
}

}  // namespace
}  // namespace vardelo::testing
