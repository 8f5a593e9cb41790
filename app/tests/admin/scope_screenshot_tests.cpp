// The scope list and the scope dialog for a new scope and for an existing one over the
// loopback Kaplet server, in a real window under a virtual X server; the pictures go to the
// build folder's screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "admin_page_waits.h"
#include "screens/scope_mgmt/scope_dialog.h"
#include "screens/scope_mgmt/scope_management_page.h"
#include "screens/scope_mgmt/storage_dialogs.h"
#include "screenshot_support.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "settings/theme_notifier.h"

namespace vardelo::testing {
namespace {

class ScopeScreens : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        QApplication::setPalette(buildTheme(false).palette());
        server->seed({{"scopes",
                       {{{"uid", "s-1"}, {"name", "Spectroscopy of layered perovskite films"},
                         {"description", "Raman and photoluminescence runs of the thin-film group, 2024 campaign"},
                         {"created", "2024-06-02T09:30:15.000Z"}, {"modified", "2024-06-03T10:00:00.000Z"},
                         {"users", {"alice"}}}}}});
        signInWithIssuedToken(3600, "admin");
        await(client_->getUserMe());
    }
};

TEST_F(ScopeScreens, ListAndDialogs) {
    QWidget window;
    auto* page = new ScopeManagementPage(&window, services());
    ASSERT_NO_FATAL_FAILURE(showListPage(window, page, {1200, 700},
                                         [&] { return page->state().phase(); }));
    QTest::qWait(150);
    saveScreenshot(&window, "scope_list.png");

    ScopeDialog* created = openAddScopeDialog(&window, [] {}, std::nullopt, services());
    ASSERT_TRUE(waitUntil([&] {
        return created->resourceBox() && created->resourceBox()->count() > 0 && !created->model().allGroups().empty();
    }));
    created->model().chooseResource(created->model().resources().at(0));
    ASSERT_TRUE(waitUntil([&] { return created->model().bucketPhase() == ScopeDialogModel::Phase::ready; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(created));
    QTest::qWait(200);
    saveScreenshot(created, "scope_dialog_new.png");
    delete created;

    const auto scopes = await(generatedOperations<kaplet_client::ScopeApi>(*client_).getScopesApiV2ScopesGet()).data->toVector();
    ScopeDialog* edit = openAddScopeDialog(&window, [] {}, scopes.at(0), services());
    // Its groups and its schemas come from reads of their own.
    ASSERT_TRUE(waitUntil([&] {
        return edit->form() && !edit->model().allGroups().empty() &&
               edit->model().schemaPhase() == ScopeDialogModel::Phase::ready;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
    QTest::qWait(200);
    saveScreenshot(edit, "scope_dialog_edit.png");
    delete edit;

    NewBucketDialog* bucket = open_new_bucket_dialog(&window, [] {}, (*await(gateway().getS3Resources())).at(0),
                                                     services());
    QTest::keyClicks(bucket->nameField(), "Raw--");
    QTest::mouseClick(bucket->createButton(), Qt::LeftButton);
    QTest::qWait(150);
    saveScreenshot(bucket, "scope_new_bucket_rules.png");
    delete bucket;

    ResourceDialog* resource = openAddResourceDialog(&window, [] {}, services());
    QTest::mouseClick(resource->submitButton(), Qt::LeftButton);
    QTest::qWait(150);
    saveScreenshot(resource, "scope_resource_rules.png");
    delete resource;
}

}  // namespace
}  // namespace vardelo::testing
