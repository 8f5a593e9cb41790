// The scope drop-down and the chips against the loopback Kaplet server.

#include <gtest/gtest.h>

#include "models/query_selection.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/browser/search/search_bar.h"
#include "session_test_support.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// Signs in to the loopback server before each test, so that the requests of the controls are
// answered as for a user, and gives every test a fresh selection notifier.
class SearchControlsServer : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ensureApp();
        signInWithIssuedToken(3600);
        // The record is not a member of the fixture, so a scope left by an earlier test could
        // still be in it; emptied, it stands for a first launch.
        currentScopeRecord().setValueSilently(std::nullopt);
    }
    QuerySelectionNotifier selection_;
};

TEST_F(SearchControlsServer, AtFirstLaunchTheFirstListedScopeIsSelectedWithinOneFetch) {
    ApiClient* client = client_.get();
    ScopeDropdownState state({[client] { return client->getScopesV3(); }, [] { return true; }}, &selection_);
    // Constructing the state is enough to start the fetch; nothing here calls for it.
    ASSERT_TRUE(waitUntil([&] { return state.loaded(); }));
    ASSERT_TRUE(state.scopes());
    ASSERT_FALSE(state.scopes()->empty());
    EXPECT_EQ(selection_.scopeUuid(), QString::fromStdString(state.scopes()->front().uid()));
    ASSERT_TRUE(currentScopeRecord().value());
    EXPECT_EQ(currentScopeRecord().value()->uid(), state.scopes()->front().uid());
}

TEST_F(SearchControlsServer, TheChipsAskForTheDistinctAttributesOfTheSelection) {
    selection_.updateScope(QStringLiteral("5e7c1a00-0000-4000-8000-000000000010"));
    selection_.addAttribute(QStringLiteral("sample"), QStringLiteral("quartz"));
    ApiClient* client = client_.get();
    // Drops the requests made so far, so those searched below were sent after this point.
    server->clearRequests();
    AttributeSelectionState state([client](kaplet_client::DatasetSelection s) { return client->getDistinctAttributes(std::move(s)); },
                                  &selection_);
    state.fetchAttributes();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : server->requests())
            if (r.method == "POST" && r.decodedPath.find("attributes") != std::string::npos) return true;
        return false;
    }));
    // The loop does not stop at a match, so this ends up as the body of the last attributes
    // request.
    nlohmann::ordered_json body;
    for (const auto& r : server->requests())
        if (r.method == "POST" && r.decodedPath.find("attributes") != std::string::npos) body = r.bodyJson();
    // A single scope is still sent as a list, and attribute values are lists grouped under their
    // key.
    EXPECT_EQ(body["scope_uuids"], nlohmann::ordered_json::array({"5e7c1a00-0000-4000-8000-000000000010"}));
    EXPECT_EQ(body["attributes"]["sample"], nlohmann::ordered_json::array({"quartz"}));
}

}  // namespace
