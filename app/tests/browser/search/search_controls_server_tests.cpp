// The scope drop-down, the chips and the attribute filter list against the loopback Kaplet
// server.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "rest/future.h"
#include "screens/browser/search/attributes_filter.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/browser/search/search_bar.h"
#include "session_test_support.h"
#include "test_program.h"
#include "test_support.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// One selection_ is shared by the gateway and by the widget or state under test, so a change made
// through either is seen by both. The gateway is built new for each test over the session that the
// base fixture signs in.
class SearchControlsServer : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ensureApp();
        signInWithIssuedToken(3600);
        // Whatever record the selection starts with is dropped, and silently, so no listener is
        // told; the first-launch test can then take a record it finds as one the drop-down stored.
        selection_.scopeRecordNotifier().setValueSilently(std::nullopt);
        // client_ is dereferenced here and must be set by now, which is why the base set-up and
        // the sign-in come first.
        gateway_ = std::make_unique<ServerGateway>(*client_, selection_, data_);
    }
    void TearDown() override {
        // The gateway was built over client_ and data_ of the base fixture, so it goes before the
        // base takes its session down.
        gateway_.reset();
        SessionTest::TearDown();
    }
    // Usable only between SetUp and TearDown; outside them gateway_ is null.
    ServerGateway& gateway() { return *gateway_; }
    // Declared before gateway_, because members are destroyed in reverse order and the gateway
    // refers to this selection.
    QuerySelectionNotifier selection_;
    // The test's session, its search selection the one above.
    std::unique_ptr<ServerGateway> gateway_;
};

// The test does not call fetchScopes() itself: the state asks on construction, and that one answer
// must both fill the list and choose its first entry, uuid and record alike.
TEST_F(SearchControlsServer, AtFirstLaunchTheFirstListedScopeIsSelectedWithinOneFetch) {
    ServerGateway* gate = &gateway();
    // The second source tells the state that it is connected. With false it would skip its request
    // and loaded() would stay false.
    ScopeDropdownState state({[gate] { return gate->getScopesV3(); }, [] { return true; }}, selection_);
    ASSERT_TRUE(waitUntil([&] { return state.loaded(); }));
    ASSERT_TRUE(state.scopes());
    ASSERT_FALSE(state.scopes()->empty());
    EXPECT_EQ(selection_.scopeUuid(), QString::fromStdString(state.scopes()->front().uid()));
    ASSERT_TRUE(selection_.scopeRecord());
    EXPECT_EQ(selection_.scopeRecord()->uid(), state.scopes()->front().uid());
}

TEST_F(SearchControlsServer, TheChipsAskForTheDistinctAttributesOfTheSelection) {
    selection_.updateScope(QStringLiteral("5e7c1a00-0000-4000-8000-000000000010"));
    selection_.addAttribute(QStringLiteral("sample"), QStringLiteral("quartz"));
    ServerGateway* gate = &gateway();
    // Requests recorded so far are forgotten, so the searches through server->requests() below see
    // only what follows.
    server->clearRequests();
    // The request's answer is awaited too: the gateway goes with the test, and an answer
    // arriving after it would resume a request over a gateway that is gone.
    std::optional<rest::Future<AttributeValues>> asked;
    // The source keeps a copy of the future in asked and returns the same one to the state, so
    // test and state follow a single request.
    AttributeSelectionState state(
        [gate, &asked](kaplet_client::DatasetSelection s) {
            asked = gate->getDistinctAttributes(std::move(s));
            return *asked;
        },
        selection_);
    state.fetchAttributes();
    // asked is empty until the source has been called, hence the first half of the condition.
    // isFinished() holds for a failure too; this test judges what was sent and not what came back.
    ASSERT_TRUE(waitUntil([&] { return asked && asked->isFinished(); }));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : server->requests())
            if (r.method == "POST" && r.decodedPath.find("attributes") != std::string::npos) return true;
        return false;
    }));
    // With several matching requests the last body stays. With none, body stays null, and the
    // lookups below give null and fail the comparison instead of throwing.
    nlohmann::ordered_json body;
    for (const auto& r : server->requests())
        if (r.method == "POST" && r.decodedPath.find("attributes") != std::string::npos) body = r.bodyJson();
    EXPECT_EQ(body["scope_uuids"], nlohmann::ordered_json::array({"5e7c1a00-0000-4000-8000-000000000010"}));
    EXPECT_EQ(body["attributes"]["sample"], nlohmann::ordered_json::array({"quartz"}));
}

// A scope list or a chips answer of the wrong type is said as an answer that could not be read,
// with Retry, and logged as the request's failure, never as an uncaught error; Retry with the
// server sound again brings the list.
TEST_F(SearchControlsServer, AWrongTypedScopeListSaysItCouldNotBeReadAndRetryLoadsIt) {
    // Status 200 makes the request itself succeed, so the failure arises only when the text under
    // "scopes" is decoded as a list. The fault must be in place before the drop-down exists, since
    // that asks on construction.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/scopes"}, {"action", "status"}, {"status", 200},
                      {"body", {{"scopes", "not a list"}}}});
    // The log may already hold text from earlier steps, so only what is written after this
    // position is judged.
    const qsizetype logStart = appLogText().size();
    ServerGateway* gate = &gateway();
    ScopeDropdown dropdown({[gate] { return gate->getScopesV3(); }, [] { return true; }}, selection_);
    // isVisible() is true only for a widget whose parents are shown as well, so the checks on the
    // Retry button need the drop-down on screen.
    dropdown.show();
    ASSERT_TRUE(waitUntil([&] { return dropdown.state().offersRetry(); }));
    EXPECT_EQ(dropdown.statusLabel()->text(), ScopeDropdownState::kUnreadableText);
    EXPECT_TRUE(dropdown.retryButton()->isVisible());
    EXPECT_FALSE(appLogText().mid(logStart).contains("Uncaught error"));
    // The fault is lifted before the click, so that the repeated request gets a proper list.
    server->clearFaults();
    QTest::mouseClick(dropdown.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dropdown.state().loaded(); }));
    EXPECT_FALSE(dropdown.retryButton()->isVisible());
    EXPECT_TRUE(dropdown.state().showsDropdown());
}

// Two wrong shapes take turns: an array [1, 2] where an object is expected, then an object whose
// "sample" holds the text "quartz" instead of a list. Each round has its own view and log
// position.
TEST_F(SearchControlsServer, AWrongTypedAttributesAnswerSaysItCouldNotBeReadAndRetryShowsTheChips) {
    selection_.updateScope(QStringLiteral("5e7c1a00-0000-4000-8000-000000000010"));
    for (const nlohmann::ordered_json& wrong : {nlohmann::ordered_json::array({1, 2}),
                                                nlohmann::ordered_json{{"sample", "quartz"}}}) {
        server->clearFaults();
        server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/attributes/"}, {"action", "status"},
                          {"status", 200}, {"body", wrong}});
        const qsizetype logStart = appLogText().size();
        ServerGateway* gate = &gateway();
        AttributeSelectionWidget view(
            [gate](kaplet_client::DatasetSelection s) { return gate->getDistinctAttributes(std::move(s)); }, selection_);
        view.show();
        // The notice is looked up before any answer is handled: it exists from construction, and
        // only its visibility changes.
        auto* notice = view.findChild<QWidget*>("attributesUnreadable");
        ASSERT_NE(notice, nullptr);
        // The wrong body is printed on failure, since otherwise the message would not tell which
        // of the two rounds failed.
        ASSERT_TRUE(waitUntil([&] { return view.state().unreadable(); })) << wrong.dump();
        EXPECT_TRUE(notice->isVisible());
        const QString logged = appLogText().mid(logStart);
        EXPECT_FALSE(logged.contains("Uncaught error")) << logged.toStdString();
        EXPECT_TRUE(logged.contains("failed fetching the distinct attributes: ")) << logged.toStdString();
        server->clearFaults();
        auto* retry = view.findChild<QPushButton*>("attributesRetry");
        ASSERT_NE(retry, nullptr);
        QTest::mouseClick(retry, Qt::LeftButton);
        // Waiting for entries as well as for the flag means that the test does not go on when the
        // notice was merely taken back while the new answer is still under way.
        ASSERT_TRUE(waitUntil([&] { return !view.state().unreadable() && !view.state().loadedEntries().empty(); }));
        EXPECT_FALSE(notice->isVisible());
    }
}

// The attribute filter list asking the loopback server; the bodies are read where they
// arrived.
class AttributeFiltersServer : public SearchControlsServer {
protected:
    static constexpr const char* kPhysics = "5e7c1a00-0000-4000-8000-000000000010";
    // Counts each answer once the state has handled it: the count goes up after the state's
    // own step on that answer (a failure's too) has run.
    DistinctAttributesFetch fetch() {
        ServerGateway* gate = &gateway();
        auto handled = handled_;
        return [gate, handled](kaplet_client::DatasetSelection s) {
            // Each request gets a promise of its own between gateway and state. The state listens
            // to seen, so settling it runs the state's step before the count rises.
            rest::Promise<AttributeValues> seen;
            gate->getDistinctAttributes(std::move(s)).onFinished([seen, handled](const rest::Future<AttributeValues>& done) {
                if (done.hasError())
                    seen.reject(done.error());
                else
                    seen.resolve(done.value());
                ++*handled;
            });
            return seen.future();
        };
    }
    int handled() const { return *handled_; }
    // Shared with the callbacks made by fetch(), so a late answer still has a counter to raise
    // even if the fixture is gone.
    std::shared_ptr<int> handled_ = std::make_shared<int>(0);
    std::vector<nlohmann::ordered_json> attributeBodies() {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& r : requestsTo("POST", "/api/v2/datasets/attributes/")) out.push_back(r.bodyJson());
        return out;
    }
};

// With sample = A chosen, the first request carries that filter and the state offers only
// "instrument" as a new key. Editing "sample" asks again without it; otherwise the answer would be
// narrowed by the filter's own value and B could not be offered beside A.
TEST_F(AttributeFiltersServer, EditingAFilterSendsTheBodyWithoutItAndOffersEveryValue) {
    selection_.updateScope(QString::fromLatin1(kPhysics));
    selection_.addAttribute(QStringLiteral("sample"), QStringLiteral("A"));
    // Cleared before the state is built, because the state asks on construction and exactly one
    // body is expected afterwards.
    server->clearRequests();
    AttributesFilterState state(fetch(), selection_);
    ASSERT_TRUE(waitUntil([&] { return !state.available().isEmpty(); }));
    // A new filter: the body holds the filter; only the other key is offered.
    ASSERT_EQ(attributeBodies().size(), 1u);
    EXPECT_EQ(attributeBodies()[0]["attributes"]["sample"], nlohmann::ordered_json::array({"A"}));
    EXPECT_EQ(attributeBodies()[0]["scope_uuids"], nlohmann::ordered_json::array({kPhysics}));
    EXPECT_EQ(state.keyOptions(), QStringList{"instrument"});

    // Connected before the editing starts, so a signal sent at once would be seen too.
    bool changed = false;
    QObject::connect(&state, &AttributesFilterState::changed, [&] { changed = true; });
    state.startEditing(QStringLiteral("sample"));
    ASSERT_TRUE(waitUntil([&] { return changed; }));
    const auto bodies = attributeBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["scope_uuids"], nlohmann::ordered_json::array({kPhysics}));
    // A missing "attributes", a null one and an object without "sample" all pass; only a filter on
    // "sample" that was still sent fails.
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
    // A copy, so that it keeps the old offer whatever the state does with its own list.
    const auto before = state.available();
    // Added only after the first offer has arrived, and without a count of times, as both the
    // fetch and the later add have to meet it.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/attributes/"}, {"action", "status"}, {"status", 500}});
    bool answered = false;
    state.fetchAttributes([&](bool ok) {
        answered = true;
        EXPECT_FALSE(ok);
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(state.available(), before);
    // The add asks again, fails again, and is judged once the state has handled that failure.
    const int answers = handled();
    state.addFilter();
    ASSERT_TRUE(waitUntil([&] { return handled() > answers; }));
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::Idle);
    EXPECT_FALSE(state.adding());
}

}  // namespace
