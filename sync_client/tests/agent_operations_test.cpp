// The agent and sync item operations against the loopback sync agent.

#include <QtCore/qtestsupport_core.h>

#include <chrono>
#include <ctime>

#include "agent_support.hpp"
#include "sync_client/answer_parsing.hpp"

using namespace sync_client;
using namespace sync_test;

namespace {

// Drives the client's operations against a loopback agent and checks both sides: the request the
// agent recorded and the value or error the caller gets. Tests reach the client through mgr() and
// the agent through agent(); await gives a call's result and requestErrorOf its failure. Fault
// rules added to the agent replace its usual answers, so a rule has to be in place before the call
// it is meant for, and cleared or used up before the next. The last test instead measures on which
// thread answers are parsed.
class AgentOperations : public AgentTest {};

}  // namespace

TEST_F(AgentOperations, EveryOperationSendsItsMethodPathQueryAndBody) {
    // A row holds a label, the call, then the expected method, path, query and body, with nullopt
    // where no body is expected. Queries are written unescaped, as "a b\nc&d" shows, so the
    // escaping itself is left to the next test.
    const std::vector<SentRequest> table = {
        {"status", run<std::optional<SyncStatusReadV1>>([] { return mgr().getSyncStatus(); }), "GET",
         "/api/v1/sync/agent/status", "", std::nullopt},
        {"start", run<std::optional<SyncStatusReadV1>>([] { return mgr().startSyncAgent(); }), "POST",
         "/api/v1/sync/agent/start", "", std::nullopt},
        {"stop", run<std::optional<SyncStatusReadV1>>([] { return mgr().stopSyncAgent(); }), "POST",
         "/api/v1/sync/agent/stop", "", std::nullopt},
        {"errors", run<std::vector<SyncStatusErrors>>([] { return mgr().getSyncAgentErrors(); }), "GET",
         "/api/v1/sync/agent/errors", "limit=50", std::nullopt},
        {"report agent", run<rest::Unit>([] { return mgr().reportSyncAgentError(QStringLiteral("it broke")); }), "POST",
         "/api/v1/sync/agent/report-error", "", json({{"message", "it broke"}})},
        {"agent error report",
         run<std::optional<QString>>([] { return mgr().getSyncAgentErrorReport(QStringLiteral("a b\nc&d")); }), "GET",
         "/api/v1/sync/agent/error-report", "message=a b\nc&d", std::nullopt},
        {"items, plain",
         run<std::vector<SyncItemReadSummaryV1>>(
             [] { return mgr().getSyncItems(1, 0, 25, SyncItemSortKey::syncpriority, OrderDirection::desc); }),
         "GET", "/api/v1/sync/items", "source_id=1&order_by=syncpriority&order_direction=desc&offset=0&limit=25",
         std::nullopt},
        {"items, filtered",
         run<std::vector<SyncItemReadSummaryV1>>([] {
             // A filter set to false must still be sent: is_synchronized=false differs from
             // leaving the filter out, as the plain row does. The arguments 5 and 10 are offset
             // and limit, and the key lastUpdate travels as last_update.
             return mgr().getSyncItems(1, 5, 10, SyncItemSortKey::lastUpdate, OrderDirection::asc, QStringLiteral("run"),
                                       false, true);
         }),
         "GET", "/api/v1/sync/items",
         "source_id=1&query=run&is_synchronized=false&has_priority=true&order_by=last_update&order_direction=asc&"
         "offset=5&limit=10",
         std::nullopt},
        {"item", run<std::optional<SyncItemReadV1>>([] { return mgr().getSyncItem(101); }), "GET",
         "/api/v1/sync/items/101", "", std::nullopt},
        {"reset item", run<rest::Unit>([] { return mgr().resetSyncItem(102); }), "PATCH",
         "/api/v1/sync/items/102/reset", "", std::nullopt},
        {"prioritize item", run<rest::Unit>([] { return mgr().prioritizeSyncItem(103); }), "PATCH",
         "/api/v1/sync/items/103/prioritize", "", std::nullopt},
        {"report item", run<rest::Unit>([] { return mgr().reportSyncItemError(104, QString()); }), "POST",
         "/api/v1/sync/items/104/report-error", "", json({{"message", ""}})},
        {"item error report",
         run<std::optional<QString>>([] { return mgr().getSyncItemErrorReport(105, QStringLiteral("x")); }), "GET",
         "/api/v1/sync/items/105/error-report", "message=x", std::nullopt},
    };
    expectEachSendsItsRequest(agent(), table);
}

TEST_F(AgentOperations, QueryValuesArePercentEncoded) {
    // The text holds a line break and an ampersand. An unescaped ampersand would end the value and
    // start a new parameter.
    await(mgr().getSyncAgentErrorReport(QStringLiteral("two\nlines & \"more\"")));
    const auto r = agent().lastRequest();
    // The raw query shows the escapes on the wire; the decoded value below shows that nothing was
    // lost or escaped twice.
    EXPECT_NE(r.rawQuery.find("%0A"), std::string::npos) << r.rawQuery;
    EXPECT_NE(r.rawQuery.find("%26"), std::string::npos) << r.rawQuery;
    EXPECT_EQ(r.queryValue("message"), "two\nlines & \"more\"");
}

TEST_F(AgentOperations, StatusStartAndStopAnswerTheAgentsStatus) {
    // These steps depend on their order: the agent begins stopped, and each later expectation
    // rests on the call before it.
    auto status = await(mgr().getSyncStatus());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->syncAgentStatus(), SyncAgentStatus::stopped);
    EXPECT_EQ(status->syncApiService(), ServiceStatus::running);
    auto started = await(mgr().startSyncAgent());
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->syncAgentStatus(), SyncAgentStatus::running);
    EXPECT_EQ(started->syncIterationCount(), 1);
    // A separate read shows that the start changed the agent's state and not merely the answer to
    // that one call.
    EXPECT_EQ(await(mgr().getSyncStatus())->syncAgentStatus(), SyncAgentStatus::running);
    EXPECT_EQ(await(mgr().stopSyncAgent())->syncAgentStatus(), SyncAgentStatus::stopped);
}

TEST_F(AgentOperations, ErrorsAndReports) {
    const auto errors = await(mgr().getSyncAgentErrors());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].logContext(), "upload");
    EXPECT_EQ(errors[1].viewed(), false);  // not sent: the default
    // The agent keeps reports in the order they arrive, so the agent report is entry 0 and the
    // item report entry 1, with the item's id as its target.
    await(mgr().reportSyncAgentError(QStringLiteral("agent is stuck")));
    await(mgr().reportSyncItemError(103, QStringLiteral("item 103 fails")));
    const auto reports = agent().state().at("reports");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].at("message"), "agent is stuck");
    EXPECT_EQ(reports[1].at("target"), 103);
    // The line break has to survive the query and come back inside the report text, which ends
    // with the message.
    const auto preview = await(mgr().getSyncItemErrorReport(103, QStringLiteral("line one\nline two")));
    ASSERT_TRUE(preview.has_value());
    EXPECT_TRUE(preview->endsWith(QStringLiteral("Message:\nline one\nline two"))) << preview->toStdString();
}

TEST_F(AgentOperations, ItemsAreListedInTheAgentsOrder) {
    // The limit of 3 cuts the list, so the two id checks cover the first and the last item of the
    // page.
    const auto byAttemptsDesc = await(mgr().getSyncItems(1, 0, 3, SyncItemSortKey::attempts, OrderDirection::desc));
    ASSERT_EQ(byAttemptsDesc.size(), 3u);
    EXPECT_EQ(byAttemptsDesc[0].id(), 106);
    EXPECT_EQ(byAttemptsDesc[2].id(), 104);
    // The nullopt holds the place of the search text; the true after it is the filter for
    // synchronized items.
    const auto synced = await(mgr().getSyncItems(1, 0, 50, SyncItemSortKey::id, OrderDirection::asc, std::nullopt, true));
    ASSERT_EQ(synced.size(), 2u);
    for (const auto& item : synced) EXPECT_EQ(item.status(), SyncItemStatus::synchronized);
    const auto statuses = await(mgr().getSyncItems(1, 0, 50, SyncItemSortKey::id, OrderDirection::asc));
    EXPECT_EQ(statuses[3].status(), SyncItemStatus::noMapping);
    EXPECT_EQ(statuses[5].status(), SyncItemStatus::noCredentials);
    // A source without items, here 9, gives an empty list and no error.
    EXPECT_TRUE(await(mgr().getSyncItems(9, 0, 50, SyncItemSortKey::id, OrderDirection::asc)).empty());
}

TEST_F(AgentOperations, OneItemWithItsSyncRecord) {
    const auto item = await(mgr().getSyncItem(101));
    // Both levels are optional, the item and its record, and both must be present before the
    // record is dereferenced.
    ASSERT_TRUE(item && item->syncRecord());
    const auto record = *item->syncRecord();
    EXPECT_EQ(record.datasetSyncPath(), "/data/run-001");
    const auto raw = *record.files()->get("raw");
    EXPECT_EQ(raw[0].contentAwareChecksum()->method(), "h5sum");
    EXPECT_EQ(raw[0].converter()->status(), FileStatus::OK);
    EXPECT_EQ(raw[1].error(), "permission denied");
    const auto logs = *record.logs();
    ASSERT_EQ(logs.size(), 2u);
    // Log entries come in several shapes. The as... functions give an optional, empty when the
    // entry is of another shape, so the task is checked before its content is opened.
    const auto task = asTaskEntry(logs[0]);
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->hasErrors(), true);
    // A task's content holds log entries again, which are read by the same kind of function.
    EXPECT_EQ(asErrorEntry((*task->content())[0])->exception(), "PermissionError");
    // An untagged entry with message and date reads as a plain log entry.
    EXPECT_EQ(asLogEntry(logs[1])->message(), "sync done");
    // An item may exist without a sync record: this call finds item 102, and only the inner
    // optional is empty.
    EXPECT_FALSE(await(mgr().getSyncItem(102))->syncRecord().has_value());
}

TEST_F(AgentOperations, ResetAndPrioritizeChangeTheItemAndAnswerNothing) {
    // Both calls answer nothing, so their effect can be seen only by reading the items again.
    await(mgr().resetSyncItem(103));
    await(mgr().prioritizeSyncItem(104));
    const auto reset = await(mgr().getSyncItem(103));
    EXPECT_EQ(reset->status(), SyncItemStatus::pending);
    EXPECT_EQ(reset->attempts(), 0);
    EXPECT_TRUE(await(mgr().getSyncItem(104))->hasPriority());
}

TEST_F(AgentOperations, AnswersWithoutBodyGiveNothingEmptyOrZero) {
    for (int status : {200, 204}) {
        SCOPED_TRACE(status);
        // Drops the rule of the previous round, so that each status is tested by its own rule
        // alone.
        agent().clearFaults();
        // The path prefix covers all operations called below. With nothing to read, the result
        // type decides the outcome: an optional is empty, a list has no elements, and a call
        // without a result simply succeeds.
        agent().addFault({{"path_prefix", "/api/v1/"}, {"action", "status"}, {"status", status}, {"body", ""}});
        EXPECT_FALSE(await(mgr().getSyncStatus()).has_value());
        EXPECT_FALSE(await(mgr().startSyncAgent()).has_value());
        EXPECT_TRUE(await(mgr().getSyncAgentErrors()).empty());
        EXPECT_TRUE(await(mgr().getSyncItems(1, 0, 5, SyncItemSortKey::id, OrderDirection::asc)).empty());
        EXPECT_FALSE(await(mgr().getSyncItem(101)).has_value());
        EXPECT_FALSE(await(mgr().getSyncAgentErrorReport(QStringLiteral("m"))).has_value());
        EXPECT_NO_THROW(await(mgr().reportSyncAgentError(QStringLiteral("m"))));
        EXPECT_NO_THROW(await(mgr().resetSyncItem(101)));
    }
    // A JSON null body is no value too.
    agent().clearFaults();
    // Here the body is the JSON text null, unlike the empty body above, so it is parsed and then
    // found to hold no value.
    agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", "status"}, {"status", 200}, {"body", nullptr}});
    EXPECT_FALSE(await(mgr().getSyncStatus()).has_value());
}

TEST_F(AgentOperations, TextAnswersComeAsJsonStringOrPlainTextAndAnythingElseFails) {
    // With "times" at 1 the rule serves the first request alone. The second call gets the agent's
    // own answer, so both forms of text are read in one test.
    agent().addFault({{"path", "/api/v1/sync/agent/error-report"}, {"action", "status"}, {"status", 200},
                      {"body", "plain report"}, {"content_type", "text/plain"}, {"times", 1}});
    EXPECT_EQ(await(mgr().getSyncAgentErrorReport(QStringLiteral("m"))), QStringLiteral("plain report"));
    EXPECT_TRUE(await(mgr().getSyncAgentErrorReport(QStringLiteral("m")))->startsWith(QStringLiteral("Error report")));
    // An object is neither a JSON string nor plain text. The call fails although the status is
    // 200, and the parsed object stays reachable through the error.
    agent().addFault({{"path", "/api/v1/sync/agent/error-report"}, {"action", "status"}, {"status", 200},
                      {"body", {{"report", "x"}}}});
    const auto error = requestErrorOf(mgr().getSyncAgentErrorReport(QStringLiteral("m")));
    EXPECT_EQ(error.kind(), rest::RequestError::Kind::Unknown);
    ASSERT_TRUE(error.hasResponse());
    EXPECT_EQ(error.response()->data.json().at("report"), "x");
}

TEST_F(AgentOperations, AnswerThatDoesNotReadFailsKeepingTheAnswer) {
    json items = json::array();
    for (int i = 0; i < 2; ++i)
        items.push_back({{"id", i}, {"data_identifier", "d"}, {"dataset_uuid", "u"}, {"sync_priority", 0},
                         {"has_priority", false}, {"attempts", 0}, {"status", "pending"},
                         {"last_update", "2024-05-01T00:00:00Z"}});
    // The first item stays complete and the second loses a required key: one unreadable element
    // fails the whole list, and the good one is not returned.
    items[1].erase("status");
    agent().addFault({{"path", "/api/v1/sync/items"}, {"action", "status"}, {"status", 200}, {"body", items}});
    const auto error = requestErrorOf(mgr().getSyncItems(1, 0, 5, SyncItemSortKey::id, OrderDirection::asc));
    // The kind is Unknown and not BadResponse, because the status was fine and the failure came
    // while reading the body.
    EXPECT_EQ(error.kind(), rest::RequestError::Kind::Unknown);
    ASSERT_TRUE(error.hasResponse());
    EXPECT_EQ(error.statusCode(), 200);
    EXPECT_EQ(error.response()->data.json(), items);
    // The cause names the record type and the missing key, which is what leads a reader to the
    // broken field.
    EXPECT_TRUE(contains(error.cause().toStdString(), required("SyncItemReadSummaryV1", "status")))
        << error.cause().toStdString();

    // All keys are present, and "asleep" is the one value that is not known. An unknown status is
    // an error that quotes the value; it is not mapped to some default.
    json status = {{"sync_api_service", "running"}, {"sync_agent_service", "running"}, {"sync_agent_status", "asleep"},
                   {"sync_iteration_count", 1}, {"last_update", "2024-05-01T00:00:00Z"}};
    agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", "status"}, {"status", 200}, {"body", status}});
    const auto statusError = requestErrorOf(mgr().getSyncStatus());
    EXPECT_EQ(statusError.kind(), rest::RequestError::Kind::Unknown);
    EXPECT_TRUE(statusError.cause().contains(QStringLiteral("asleep"))) << statusError.cause().toStdString();
}

TEST_F(AgentOperations, RefusedStatusIsABadResponseKeepingTheErrorBody) {
    // No fault rule is needed: the agent itself refuses the unknown id 999 with its own error
    // body.
    const auto missing = requestErrorOf(mgr().getSyncItem(999));
    EXPECT_EQ(missing.kind(), rest::RequestError::Kind::BadResponse);
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_EQ(missing.response()->data.json().at("detail"), "Sync item not found");

    agent().addFault({{"path", "/api/v1/sync/agent/start"}, {"action", "status"}, {"status", 422},
                      {"body", {{"detail", {{{"loc", {"body", "x"}}, {"msg", "Field required"}, {"type", "missing"}}}}}}});
    const auto rejected = requestErrorOf(mgr().startSyncAgent());
    EXPECT_EQ(rejected.kind(), rest::RequestError::Kind::BadResponse);
    EXPECT_EQ(rejected.statusCode(), 422);
    // The body stays unread by the client; it reads as the agent's validation record.
    const auto body = decodeJson<HTTPValidationError>(rejected.response()->data.json());
    // The detail list has one entry, built from the rule's location, message and type.
    EXPECT_EQ((*body.detail())[0].msg(), "Field required");
    EXPECT_EQ(agent().requests().size(), 2u);  // nothing retried
}

TEST_F(AgentOperations, CancelledStatusRequestFailsWithKindCancel) {
    // Held far longer than the cancel takes: an answer fails the test. The cancel comes once
    // the agent holds the request, so it ends one that is out, not one still being sent.
    agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", "delay"}, {"seconds", 10}});
    rest::CancelToken token;
    auto pending = mgr().getSyncStatus(token);
    // Waiting this way keeps the event loop running, which the request needs in order to leave. It
    // also makes sure that exactly one request has arrived before the cancel.
    ASSERT_TRUE(QTest::qWaitFor([] { return agent().requests().size() == 1u; }, 30000));
    // If the answer were already in, the cancel below would have nothing to end and the test would
    // prove nothing.
    EXPECT_FALSE(pending.isFinished());
    token.cancel();
    EXPECT_EQ(requestErrorOf(pending, 30000).kind(), rest::RequestError::Kind::Cancel);

    // The other order: the token is cancelled before the call is made, and the call must end with
    // the same kind of error.
    rest::CancelToken itemsToken;
    itemsToken.cancel();
    EXPECT_EQ(requestErrorOf(mgr().getSyncItems(1, 0, 5, SyncItemSortKey::id, OrderDirection::asc, std::nullopt,
                                                std::nullopt, std::nullopt, itemsToken))
                  .kind(),
              rest::RequestError::Kind::Cancel);
}

TEST_F(AgentOperations, ABodyThatCannotBeWrittenFailsBeforeSending) {
    wire::Serializers withoutBodyCodec;  // knows no record kind at all
    // Adds the JSON plugin but no serializer for the body's record, so writing the body is the
    // step that fails.
    const wire::Serializers plain = withoutBodyCodec.withJsonPlugin();
    // Shares the manager's HTTP client and swaps just the serializers, so the base address
    // expected below is still the configured one.
    SyncAgentApi bare(mgr().client().httpClient(), plain);
    auto body = BodyReportSyncAgentApiV1SyncAgentReportErrorPost::make([](auto& b) { b.message("m"); });
    const auto error = requestErrorOf(bare.reportSyncAgentApiV1SyncAgentReportErrorPost(body));
    // A failure before sending arrives through the future like the others. It has no response, but
    // it still names the path and base address of the intended request.
    EXPECT_EQ(error.kind(), rest::RequestError::Kind::Unknown);
    EXPECT_FALSE(error.hasResponse());
    EXPECT_EQ(error.request().path, "/api/v1/sync/agent/report-error");
    EXPECT_EQ(error.request().baseUrl, config().url());
    EXPECT_TRUE(error.cause().contains(QStringLiteral("No serializer"))) << error.cause().toStdString();
    // Proves that the failure came before the network: the agent recorded nothing.
    EXPECT_TRUE(agent().requests().empty());
}

TEST_F(AgentOperations, NoKapletCredentialReachesTheAgent) {
    // Even a token stored in the sync client's chain by mistake is never sent: no agent
    // operation declares a security scheme.
    rest::setOAuthToken(mgr().client().httpClient(), QStringLiteral("kaplet-access-token"));
    // One call without a body and one with a body, so both kinds of request are checked for the
    // token.
    await(mgr().getSyncStatus());
    await(mgr().reportSyncAgentError(QStringLiteral("m")));
    for (const auto& r : agent().requests()) {
        EXPECT_FALSE(r.hasHeader("Authorization"));
        EXPECT_EQ(r.rawQuery.find("kaplet-access-token"), std::string::npos);
    }
    rest::setOAuthToken(mgr().client().httpClient(), QString());
    const auto& chain = mgr().client().httpClient().interceptors();
    // Guards the four indexed reads below. The auth interceptors are expected at the head of the
    // chain in exactly this order; others may follow them.
    ASSERT_GE(chain.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<rest::OAuthInterceptor>(chain[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<rest::BasicAuthInterceptor>(chain[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<rest::BearerAuthInterceptor>(chain[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<rest::ApiKeyAuthInterceptor>(chain[3]));
    // The reason the token stays unsent: an operation with an empty security list gives the
    // interceptors nothing to act on. An operation added with a scheme fails here.
    for (const auto& opSpec : syncOperations()) EXPECT_TRUE(opSpec.security.isEmpty()) << opSpec.name.toStdString();
}

TEST_F(AgentOperations, BaseAddressWithAPathPrefixJoinsWithOneSlash) {
    // The base ends in a slash and operation paths begin with one, so plain joining would give
    // "/prefix//api".
    mgr().applyAgentConfig(SyncAgentConfig(QStringLiteral("p"), QStringLiteral("p"), agent().baseUrl() + "/prefix/"));
    // The 404 is expected, as the agent serves nothing below the prefix. What counts is the path
    // it recorded.
    EXPECT_EQ(requestErrorOf(mgr().getSyncItems(1, 0, 5, SyncItemSortKey::id, OrderDirection::asc)).statusCode(), 404);
    EXPECT_EQ(agent().lastRequest().path, "/prefix/api/v1/sync/items");
}

namespace {

// A JSON document of about `bytes` that is slow to parse: many small records.
json heavyDocument(std::size_t bytes, bool withTokens = false) {
    json records = json::array();
    std::size_t size = 0;
    // Runs until the summed record sizes reach the wanted size, so the result overshoots by less
    // than one record. At about 100 bytes a record, 6 MiB takes some sixty thousand of them.
    for (int i = 0; size < bytes; ++i) {
        json r = {{"loc", json::array({"body", "field_" + std::to_string(i)})},
                  {"msg", "Input should be valid"},
                  {"type", "value_error"},
                  {"n", i},
                  {"ok", i % 2 == 0}};
        // The shared start "secret-" lets the test search for any leaked token with a single text,
        // whatever its number.
        if (withTokens) r["api_token"] = "secret-" + std::to_string(i);
        // Measures just the new record; dumping the whole document in each round would make the
        // cost grow with the square of its length. The 1 stands for the comma between records.
        size += r.dump().size() + 1;
        records.push_back(std::move(r));
    }
    return {{"detail", std::move(records)}};
}

}  // namespace

// Error-report texts, refusals of typed, untyped and raw operations and the token refusal that
// is written out without its tokens, each answered with several megabytes of JSON: all are
// read (parsed and decoded) off the UI thread: none of their bytes are parsed on it.
TEST_F(AgentOperations, LargeUntypedAnswersTextsAndRefusalsAreReadOffTheUiThread) {
    // 6 << 20 is 6,291,456 bytes. The report text uses half of that, and the limit at the end an
    // eighth.
    constexpr std::size_t kBytes = 6u << 20;
    const json heavy = heavyDocument(kBytes);
    const json tokens = heavyDocument(kBytes, true);
    // The report text: a JSON string that takes its time (escapes throughout).
    std::string report;
    while (report.size() < kBytes / 2) report += "Trace \u00e9\u00e8 line\n\t";
    // The call is stored and not made at once, because its fault rule has to be installed first.
    struct Row {
        const char* label;
        json fault;  // the answer, null: a document set below
        std::function<void()> call;
    };
    // A fatal assertion in here leaves only this lambda, so the remaining rows still run. The
    // checks confirm that the large body was really parsed and is attached to the error.
    const auto refused = [](auto future, int status) {
        const auto error = requestErrorOf(future);
        ASSERT_TRUE(error.hasResponse());
        EXPECT_EQ(error.response()->statusCode, status);
        ASSERT_TRUE(error.response()->data.isJson()) << "the refusal's JSON was not read";
        EXPECT_TRUE(error.response()->data.json().contains("detail"));
    };
    std::vector<Row> rows = {
        {"typed refusal", {{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"status", 422}, {"body", heavy}},
         [&] { refused(mgr().getSyncSources(), 422); }},
        {"untyped refusal", {{"method", "DELETE"}, {"path", "/api/v1/sync/sources/1"}, {"status", 409}, {"body", heavy}},
         [&] { refused(mgr().deleteSyncSource(1), 409); }},
        {"untyped answer", {{"method", "POST"}, {"path", "/api/v1/sync/sources/1/report-error"}, {"status", 200}, {"body", heavy}},
         [&] { await(mgr().reportSyncSourceError(1, QStringLiteral("x"))); }},
        {"raw answer", {{"method", "PATCH"}, {"path", "/api/v1/sync/items/1/reset"}, {"status", 200}, {"body", heavy}},
         [&] { await(mgr().resetSyncItem(1)); }},
        {"raw refusal", {{"method", "PATCH"}, {"path", "/api/v1/sync/items/1/prioritize"}, {"status", 400}, {"body", heavy}},
         [&] { refused(mgr().prioritizeSyncItem(1), 400); }},
        {"text refusal", {{"method", "GET"}, {"path", "/api/v1/sync/items/1/error-report"}, {"status", 422}, {"body", heavy}},
         [&] { refused(mgr().getSyncItemErrorReport(1, QStringLiteral("x")), 422); }},
        {"token refusal", {{"method", "POST"}, {"path", "/api/v1/auth/local/api-tokens"}, {"status", 422}, {"body", tokens}},
         [&] {
             // Looks at the raw text and not at the parsed data: the tokens must be gone from the
             // bytes that the error keeps, with the placeholder in their place.
             const auto error = requestErrorOf(mgr().createApiToken(QStringLiteral("t")));
             ASSERT_TRUE(error.hasResponse());
             EXPECT_FALSE(error.response()->rawBody.contains("secret-"));
             EXPECT_TRUE(error.response()->rawBody.contains("<redacted>"));
         }},
        {"error report text", nullptr,
         [&] {
             // Given a wait of 60 seconds, as the text is several megabytes long. It is then
             // compared in full, so each escape has to come back unchanged.
             const auto text = await(mgr().getSyncAgentErrorReport(QStringLiteral("x")), 60000);
             ASSERT_TRUE(text.has_value());
             EXPECT_EQ(text->toStdString(), report);
         }},
    };
    // Set as a document and not as a fault rule, so it outlasts the clearFaults call made before
    // each row.
    agent().setDocument({{"path", "/api/v1/sync/agent/error-report"}, {"json", report}});
    std::int64_t answered = 0;
    // Adds up the compact JSON size of the answers: the rule's body, or the report as a quoted and
    // escaped string where a row has no rule.
    for (const Row& row : rows)
        answered += std::int64_t(row.fault.is_null() ? json(report).dump().size() : row.fault["body"].dump().size());

    // The counters keep running across calls, so only the difference between two readings tells
    // what these rows parsed. The first reading is taken right before the first call.
    const sync_client::AnswerBytesParsed before = sync_client::answerBytesParsed();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Removes the rule of the row before, which matters most for the report row, as it adds
        // none of its own.
        agent().clearFaults();
        if (!row.fault.is_null()) {
            // The rows leave out the action they all share, so it is added to a copy here.
            json rule = row.fault;
            rule["action"] = "status";
            agent().addFault(rule);
        }
        row.call();
    }
    agent().clearFaults();
    const sync_client::AnswerBytesParsed after = sync_client::answerBytesParsed();
    // Every answer parsed elsewhere; what the UI thread parsed meanwhile (small answers of
    // anything else that asked the agent) is far below one of them.
    EXPECT_GE(after.elsewhere - before.elsewhere, answered);
    // The limit is 786,432 bytes. Parsing even one of the large answers on the UI thread would go
    // beyond it, while small unrelated answers stay under it.
    EXPECT_LT(after.onMainThread - before.onMainThread, std::int64_t(kBytes / 8))
        << "bytes of answers parsed on the UI thread";
}
