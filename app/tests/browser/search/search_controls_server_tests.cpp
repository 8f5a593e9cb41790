// The scope drop-down, the chips and the attribute filter list against the loopback Kaplet
// server.

#include <gtest/gtest.h>

#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "screens/browser/search/attributes_filter.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/browser/search/search_bar.h"
#include "session_test_support.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

class SearchControlsServer : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ensureApp();
        signInWithIssuedToken(3600);
        currentScopeRecord().setValueSilently(std::nullopt);
        gateway_ = std::make_unique<ServerGateway>(*client_, selection_, data_);
    }
    void TearDown() override {
        gateway_.reset();
        SessionTest::TearDown();
    }
    ServerGateway& gateway() { return *gateway_; }
    QuerySelectionNotifier selection_;
    // The test's session, its search selection the one above.
    std::unique_ptr<ServerGateway> gateway_;
};

TEST_F(SearchControlsServer, AtFirstLaunchTheFirstListedScopeIsSelectedWithinOneFetch) {
    ServerGateway* gate = &gateway();
    ScopeDropdownState state({[gate] { return gate->getScopesV3(); }, [] { return true; }}, selection_);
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
    ServerGateway* gate = &gateway();
    server->clearRequests();
    AttributeSelectionState state([gate](kaplet_client::DatasetSelection s) { return gate->getDistinctAttributes(std::move(s)); },
                                  selection_);
    state.fetchAttributes();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : server->requests())
            if (r.method == "POST" && r.decodedPath.find("attributes") != std::string::npos) return true;
        return false;
    }));
    nlohmann::ordered_json body;
    for (const auto& r : server->requests())
        if (r.method == "POST" && r.decodedPath.find("attributes") != std::string::npos) body = r.bodyJson();
    EXPECT_EQ(body["scope_uuids"], nlohmann::ordered_json::array({"5e7c1a00-0000-4000-8000-000000000010"}));
    EXPECT_EQ(body["attributes"]["sample"], nlohmann::ordered_json::array({"quartz"}));
}

// The attribute filter list asking the loopback server; the bodies are read where they
// arrived.
class AttributeFiltersServer : public SearchControlsServer {
protected:
    static constexpr const char* kPhysics = "5e7c1a00-0000-4000-8000-000000000010";
    DistinctAttributesFetch fetch() {
        ServerGateway* gate = &gateway();
        return [gate](kaplet_client::DatasetSelection s) { return gate->getDistinctAttributes(std::move(s)); };
    }
    std::vector<nlohmann::ordered_json> attributeBodies() {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& r : requestsTo("POST", "/api/v2/datasets/attributes/")) out.push_back(r.bodyJson());
        return out;
    }
};

TEST_F(AttributeFiltersServer, EditingAFilterSendsTheBodyWithoutItAndOffersEveryValue) {
    selection_.updateScope(QString::fromLatin1(kPhysics));
    selection_.addAttribute(QStringLiteral("sample"), QStringLiteral("A"));
    server->clearRequests();
    AttributesFilterState state(fetch(), selection_);
    ASSERT_TRUE(waitUntil([&] { return !state.available().isEmpty(); }));
    // A new filter: the body holds the filter; only the other key is offered.
    ASSERT_EQ(attributeBodies().size(), 1u);
    EXPECT_EQ(attributeBodies()[0]["attributes"]["sample"], nlohmann::ordered_json::array({"A"}));
    EXPECT_EQ(attributeBodies()[0]["scope_uuids"], nlohmann::ordered_json::array({kPhysics}));
    EXPECT_EQ(state.keyOptions(), QStringList{"instrument"});

    bool changed = false;
    QObject::connect(&state, &AttributesFilterState::changed, [&] { changed = true; });
    state.startEditing(QStringLiteral("sample"));
    ASSERT_TRUE(waitUntil([&] { return changed; }));
    const auto bodies = attributeBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["scope_uuids"], nlohmann::ordered_json::array({kPhysics}));
    EXPECT_FALSE(bodies[1].contains("attributes") && bodies[1]["attributes"].is_object() &&
                 bodies[1]["attributes"].contains("sample"))
        << bodies[1].dump();
    EXPECT_EQ(state.valueOptions(), (QStringList{"A", "B"}));
    // The values chosen go into the selection at each tick.
    state.onValuesChanged({"A", "B"});
    EXPECT_EQ(selection_.attributes()[0].second, (QStringList{"A", "B"}));
}

TEST_F(AttributeFiltersServer, AFailedRequestKeepsTheOfferAndOpensNoEditor) {
    selection_.updateScope(QString::fromLatin1(kPhysics));
    AttributesFilterState state(fetch(), selection_);
    ASSERT_TRUE(waitUntil([&] { return !state.available().isEmpty(); }));
    const auto before = state.available();
    server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/attributes/"}, {"action", "status"}, {"status", 500}});
    bool answered = false;
    state.fetchAttributes([&](bool ok) {
        answered = true;
        EXPECT_FALSE(ok);
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(state.available(), before);
    state.addFilter();
    spin(300);
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::Idle);
}

}  // namespace
