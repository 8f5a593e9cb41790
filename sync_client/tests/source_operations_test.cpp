// The source, package, token and log operations, and the package catalogues, against the
// loopback sync agent.

#include "agent_support.hpp"
#include "sync_client/default_packages.hpp"

using namespace sync_client;
using namespace sync_test;
using Kind = rest::RequestError::Kind;

namespace {

// Adds nothing to AgentTest; it only gives these tests a suite name of their own.
class SourceOperations : public AgentTest {};

// Shared by the request table and the state test. It leaves autoassign unset, yet the table
// expects "autoassign_scope_mapping": false in the body, so a change of that default shows up
// there.
SyncSourceCreateV1 newSource() {
    return SyncSourceCreateV1::make([](SyncSourceCreateV1Builder& b) {
        b.name("Lab C").connector("folder").defaultScope("scope-1");
        // The two settings have different JSON types, a text and an integer, and both must arrive
        // unchanged in config_data.
        b.configData().put("path", json("/data/c")).put("depth", json(1));
    });
}

// Sets one member only. The table expects a PATCH body with nothing but the name, because an unset
// member must not be sent as a change.
SyncSourceUpdateV1 rename() {
    return SyncSourceUpdateV1::make([](auto& b) { b.name("Renamed"); });
}

}  // namespace

// Each row pairs a call with the one request it must cause: label, call, method, path, query and
// body. Paths are compared in encoded form ("org%2Fpkg%20name"), queries in readable form
// ("message=m\nn").
TEST_F(SourceOperations, EveryOperationSendsItsMethodPathQueryAndBody) {
    // Built ahead of the table and captured by copy, so each row's call owns the body it sends.
    const auto create = SyncSourceScopeMappingCreate::make([](auto& b) { b.scopeIdentifier("beam_b").scopeUuid("u-2"); });
    const auto change = SyncSourceScopeMappingUpdate::make([](auto& b) { b.scopeUuid("u-3"); });
    using S = std::optional<SyncSourceReadV1>;
    // A body of nullopt means that none is sent, which is not the same as the empty object a token
    // without a name sends. Arguments left out of a call show their defaults, such as
    // "limit=10&skip=0" for the errors. Changes stand before deletions: source 2 is updated before
    // it is deleted, and so is the mapping beam_a.
    const std::vector<SentRequest> table = {
        {"sources", run<std::vector<SyncSourceReadV1>>([] { return mgr().getSyncSources(); }), "GET",
         "/api/v1/sync/sources", "", std::nullopt},
        {"source", run<S>([] { return mgr().getSyncSource(1); }), "GET", "/api/v1/sync/sources/1", "", std::nullopt},
        {"add", run<S>([] { return mgr().addSyncSource(newSource()); }), "POST", "/api/v1/sync/sources", "",
         json::parse(R"({"name": "Lab C", "connector": "folder", "config_data": {"path": "/data/c", "depth": 1},
                         "default_scope": "scope-1", "autoassign_scope_mapping": false})")},
        {"update", run<S>([] { return mgr().updateSyncSource(2, rename()); }), "PATCH", "/api/v1/sync/sources/2", "",
         json({{"name", "Renamed"}})},
        {"definitions", run<std::vector<ConnectorDefinition>>([] { return mgr().getConnectorDefinitions(); }), "GET",
         "/api/v1/sync/sources/connectors", "", std::nullopt},
        {"take", run<S>([] { return mgr().takeOwnershipOfSyncSource(1); }), "POST",
         "/api/v1/sync/sources/1/take-ownership", "", std::nullopt},
        {"start", run<S>([] { return mgr().startSyncSource(1); }), "POST", "/api/v1/sync/sources/1/start", "",
         std::nullopt},
        {"stop", run<S>([] { return mgr().stopSyncSource(1); }), "POST", "/api/v1/sync/sources/1/stop", "", std::nullopt},
        {"reset failed", run<std::int64_t>([] { return mgr().resetSyncSourceItems(1, false); }), "POST",
         "/api/v1/sync/sources/1/reset-sync-items", "include_successful=false", std::nullopt},
        {"reset all", run<std::int64_t>([] { return mgr().resetSyncSourceItems(1, true); }), "POST",
         "/api/v1/sync/sources/1/reset-sync-items", "include_successful=true", std::nullopt},
        {"errors", run<std::vector<SyncSourceError>>([] { return mgr().getSyncSourceErrors(1); }), "GET",
         "/api/v1/sync/sources/1/errors", "limit=10&skip=0", std::nullopt},
        {"report", run<rest::Unit>([] { return mgr().reportSyncSourceError(1, QStringLiteral("a \"b\"\nc")); }), "POST",
         "/api/v1/sync/sources/1/report-error", "", json("a \"b\"\nc")},
        {"error report", run<std::optional<QString>>([] { return mgr().getSyncSourceErrorReport(1, QStringLiteral("m\nn")); }),
         "GET", "/api/v1/sync/sources/1/error-report", "message=m\nn", std::nullopt},
        {"unmapped", run<QStringList>([] { return mgr().getUnmappedScopeIdentifiers(1); }), "GET",
         "/api/v1/sync/sources/1/scope-mappings/unmapped", "", std::nullopt},
        {"create mapping",
         run<std::optional<SyncSourceScopeMappingRead>>([create] { return mgr().createScopeMapping(1, create); }), "POST",
         "/api/v1/sync/sources/1/scope-mappings", "", json::parse(R"({"scope_identifier": "beam_b", "scope_uuid": "u-2"})")},
        {"update mapping",
         run<std::optional<SyncSourceScopeMappingRead>>(
             [change] { return mgr().updateScopeMapping(1, QStringLiteral("beam_a"), change); }),
         "PATCH", "/api/v1/sync/sources/1/scope-mappings/beam_a", "", json({{"scope_uuid", "u-3"}})},
        {"delete mapping", run<rest::Unit>([] { return mgr().deleteScopeMapping(1, QStringLiteral("beam_a")); }),
         "DELETE", "/api/v1/sync/sources/1/scope-mappings/beam_a", "", std::nullopt},
        {"autoassign", run<std::int64_t>([] { return mgr().autoassignScopeMappings(1); }), "POST",
         "/api/v1/sync/sources/1/scope-mappings/autoassign", "", std::nullopt},
        {"delete source", run<rest::Unit>([] { return mgr().deleteSyncSource(2); }), "DELETE", "/api/v1/sync/sources/2",
         "", std::nullopt},

        {"connectors", run<std::vector<ConnectorRead>>([] { return mgr().getConnectors(); }), "GET",
         "/api/v1/sync/connectors", "", std::nullopt},
        {"install connector", run<rest::Unit>([] { return mgr().installConnectorFromPypi(QStringLiteral("vd-x")); }),
         "POST", "/api/v1/sync/connectors/install/pypi", "package_name=vd-x", std::nullopt},
        {"install connector from index",
         run<rest::Unit>([] {
             // The index address is optional: given, it adds index_url to the query; left out, as
             // in the row before, the key is missing altogether.
             return mgr().installConnectorFromPypi(QStringLiteral("vd-x"), QStringLiteral("https://index.test/simple"));
         }),
         "POST", "/api/v1/sync/connectors/install/pypi", "package_name=vd-x&index_url=https://index.test/simple",
         std::nullopt},
        {"install connector locally",
         run<rest::Unit>([] { return mgr().installConnectorFromLocalPath(QStringLiteral("/src/x"), false); }), "POST",
         "/api/v1/sync/connectors/install/local", "package_path=/src/x&editable=false", std::nullopt},
        {"update connector",
         run<rest::Unit>([] { return mgr().updateConnectorFromPypi(QStringLiteral("vd-x"), QStringLiteral("i")); }),
         "POST", "/api/v1/sync/connectors/update/pypi", "package_name=vd-x&index_url=i", std::nullopt},
        {"update connector locally", run<rest::Unit>([] { return mgr().updateConnectorFromLocalPath(QStringLiteral("/s")); }),
         "POST", "/api/v1/sync/connectors/update/local", "package_path=/s", std::nullopt},
        {"uninstall connector", run<rest::Unit>([] { return mgr().uninstallConnector(QStringLiteral("org/pkg name")); }),
         "DELETE", "/api/v1/sync/connectors/org%2Fpkg%20name", "", std::nullopt},

        {"converters", run<std::vector<ConverterRead>>([] { return mgr().getConverters(); }), "GET",
         "/api/v1/sync/converters", "", std::nullopt},
        {"install converter", run<rest::Unit>([] { return mgr().installConverterFromPypi(QStringLiteral("vd-c")); }),
         "POST", "/api/v1/sync/converters/install/pypi", "package_name=vd-c", std::nullopt},
        {"install converter locally",
         run<rest::Unit>([] { return mgr().installConverterFromLocalPath(QStringLiteral("/src/c")); }), "POST",
         "/api/v1/sync/converters/install/local", "package_path=/src/c", std::nullopt},
        {"update converter", run<rest::Unit>([] { return mgr().updateConverterFromPypi(QStringLiteral("vd-c")); }),
         "POST", "/api/v1/sync/converters/update/pypi", "package_name=vd-c", std::nullopt},
        {"update converter locally",
         run<rest::Unit>([] { return mgr().updateConverterFromLocalPath(QStringLiteral("/src/c")); }), "POST",
         "/api/v1/sync/converters/update/local", "package_path=/src/c", std::nullopt},
        {"uninstall converter", run<rest::Unit>([] { return mgr().uninstallConverter(QStringLiteral("vd-converters")); }),
         "DELETE", "/api/v1/sync/converters/vd-converters", "", std::nullopt},

        {"create token", run<std::optional<APITokenCreateResponse>>([] { return mgr().createApiToken(); }), "POST",
         "/api/v1/auth/local/api-tokens", "", json::object()},
        {"create named token",
         run<std::optional<APITokenCreateResponse>>([] { return mgr().createApiToken(QStringLiteral("abc")); }), "POST",
         "/api/v1/auth/local/api-tokens", "", json({{"name", "abc"}})},
        {"tokens", run<std::vector<APITokenReadLocal>>([] { return mgr().listApiTokens(); }), "GET",
         "/api/v1/auth/local/api-tokens", "", std::nullopt},
        {"delete token", run<rest::Unit>([] { return mgr().deleteApiToken(QStringLiteral("x/y z")); }), "DELETE",
         "/api/v1/auth/local/api-tokens/x%2Fy%20z", "", std::nullopt},
        {"check token", run<std::optional<APITokenCheckResponse>>([] { return mgr().checkApiToken(QStringLiteral("u1")); }),
         "GET", "/api/v1/auth/local/api-tokens/u1/check", "", std::nullopt},

        {"api log", run<QStringList>([] { return mgr().getServiceLogs(LogService::api, 3); }), "GET",
         "/api/v1/admin/logs/api", "n=3", std::nullopt},
        {"sync log", run<QStringList>([] { return mgr().getServiceLogs(LogService::syncAgent, 200); }), "GET",
         "/api/v1/admin/logs/sync_agent", "n=200", std::nullopt},
    };
    // Every answer is accepted, so that only the request is judged here.
    agent().addFault({{"path_regex", "^/api/v1/(auth/local/api-tokens/|sync/connectors/org)"}, {"action", "status"},
                      {"status", 200}, {"body", ""}});
    // The fault has to be in place before this call. Its pattern covers the rows that delete or
    // check a token and the one that uninstalls "org/pkg name"; creating and listing tokens have
    // no slash after "api-tokens" and still get the agent's own answers.
    expectEachSendsItsRequest(agent(), table);
}

// Follows one source through its life, so the steps depend on each other: the count goes from 2 to
// 3 with the new source and back to 2 once it is deleted.
TEST_F(SourceOperations, SourcesAreReadWithTheirConfigurationAndMappings) {
    const auto sources = await(mgr().getSyncSources());
    // The elements are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(sources.size(), 2u);
    const auto& a = sources[0];
    EXPECT_EQ(a.scopeRequirement(), ScopeRequirement::REQUIRED);
    EXPECT_EQ(*a.configData().get("ratio"), json(2.5));
    // A configuration key with a null value is kept as a key holding null, unlike the nullable
    // members of a record, where null means unset.
    EXPECT_TRUE(a.configData().get("extra")->is_null());
    EXPECT_EQ((*a.scopeMappings())[0].scopeIdentifier(), "beam_a");
    // No mappings at all is an unset optional, not an empty list.
    EXPECT_FALSE(sources[1].scopeMappings().has_value());
    // The agent chooses the id, so the later update and delete take it from this answer.
    const auto added = await(mgr().addSyncSource(newSource()));
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->name(), "Lab C");
    EXPECT_EQ(*added->configData().get("path"), json("/data/c"));
    EXPECT_EQ(await(mgr().getSyncSources()).size(), 3u);
    // The answer to a change is the source as it now stands, so no second read is needed to see
    // the new name.
    EXPECT_EQ(await(mgr().updateSyncSource(added->id(), rename()))->name(), "Renamed");
    EXPECT_EQ(await(mgr().startSyncSource(1))->status(), SyncSourceStatus::syncing);
    EXPECT_EQ(await(mgr().takeOwnershipOfSyncSource(2))->hasOwner(), true);
    await(mgr().deleteSyncSource(added->id()));
    EXPECT_EQ(await(mgr().getSyncSources()).size(), 2u);
}

// The expected numbers come from the agent's starting data: resetting the failed items gives 4,
// and including the successful ones gives 6.
TEST_F(SourceOperations, CountsListsAndReports) {
    EXPECT_EQ(await(mgr().resetSyncSourceItems(1, false)), 4);
    EXPECT_EQ(await(mgr().resetSyncSourceItems(1, true)), 6);
    EXPECT_EQ(await(mgr().getUnmappedScopeIdentifiers(1)), (QStringList{"beam_b", "beam c"}));
    // Two identifiers were unmapped just before, and both are assigned here, so the list read next
    // is empty.
    EXPECT_EQ(await(mgr().autoassignScopeMappings(1)), 2);
    EXPECT_TRUE(await(mgr().getUnmappedScopeIdentifiers(1)).isEmpty());
    const auto errors = await(mgr().getSyncSourceErrors(1));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].logException(), "OSError: disk full");
    // Quotes, a line break and a backslash need escaping in JSON and encoding in a query. The same
    // message goes both ways, first as a body and then as a parameter.
    const QString message = QStringLiteral("line \"one\"\nline two \\ end");
    await(mgr().reportSyncSourceError(1, message));
    EXPECT_EQ(agent().state().at("reports").at(0).at("message"), message.toStdString());
    EXPECT_TRUE(await(mgr().getSyncSourceErrorReport(1, message))->endsWith(message));
    // The mapping must exist before the update below, since updating an unknown one is answered
    // with 404.
    const auto mapping = await(mgr().createScopeMapping(
        1, SyncSourceScopeMappingCreate::make([](auto& b) { b.scopeIdentifier("new").scopeUuid("u-9"); })));
    EXPECT_EQ(mapping->syncSourceId(), 1);
    const auto changed = await(mgr().updateScopeMapping(
        1, QStringLiteral("new"), SyncSourceScopeMappingUpdate::make([](auto& b) { b.scopeUuid("u-10"); })));
    EXPECT_EQ(changed->scopeUuid(), "u-10");
}

// An identifier is free text but fills exactly one path segment. Unescaped, "a/b" would address a
// different route.
TEST_F(SourceOperations, ScopeIdentifiersStayOnePathSegment) {
    auto update = SyncSourceScopeMappingUpdate::make([](auto& b) { b.scopeUuid("u"); });
    // Letters, digits and the underscore stay as they are, a space becomes %20, a slash %2F, and
    // "ä" its two UTF-8 bytes, %C3%A4.
    const std::vector<std::pair<QString, std::string>> cases = {
        {QStringLiteral("beam_A1"), "beam_A1"}, {QStringLiteral("beam c"), "beam%20c"}, {QStringLiteral("a/b"), "a%2Fb"},
        {QStringLiteral("ä"), "%C3%A4"}};
    for (const auto& [identifier, segment] : cases) {
        // Emptied on each round, so lastRequest() cannot return the request of the case before.
        agent().clearRequests();
        requestErrorOf(mgr().updateScopeMapping(1, identifier, update));  // no such mapping: 404
        EXPECT_EQ(agent().lastRequest().path, "/api/v1/sync/sources/1/scope-mappings/" + segment);
    }
    // Two dots would step up the path once the address is normalised: refused before sending.
    agent().clearRequests();
    // Percent-encoding offers no help here because dots are left unescaped, so the call has to
    // fail by itself. The empty request list proves that nothing went out.
    const auto error = requestErrorOf(mgr().deleteScopeMapping(1, QStringLiteral("..")));
    EXPECT_EQ(error.kind(), Kind::Unknown);
    EXPECT_TRUE(agent().requests().empty());
}

// An empty answer is not an error. What it becomes depends on the result type: an empty list, an
// unset optional, or zero for a count.
TEST_F(SourceOperations, AnswersWithoutBody) {
    // The prefix matches every operation called below, so one fault serves the whole test.
    agent().addFault({{"path_prefix", "/api/v1/"}, {"action", "status"}, {"status", 204}, {"body", ""}});
    EXPECT_TRUE(await(mgr().getSyncSources()).empty());
    EXPECT_TRUE(await(mgr().getConnectorDefinitions()).empty());
    EXPECT_TRUE(await(mgr().getSyncSourceErrors(1)).empty());
    EXPECT_TRUE(await(mgr().getUnmappedScopeIdentifiers(1)).isEmpty());
    EXPECT_TRUE(await(mgr().getConnectors()).empty());
    EXPECT_TRUE(await(mgr().getConverters()).empty());
    EXPECT_TRUE(await(mgr().listApiTokens()).empty());
    EXPECT_TRUE(await(mgr().getServiceLogs(LogService::api, 5)).isEmpty());
    // A single object has no natural empty value, so callers must check the optional before they
    // use it.
    EXPECT_FALSE(await(mgr().getSyncSource(1)).has_value());
    EXPECT_FALSE(await(mgr().addSyncSource(newSource())).has_value());
    EXPECT_FALSE(await(mgr().stopSyncSource(1)).has_value());
    EXPECT_FALSE(await(mgr().getSyncSourceErrorReport(1, QStringLiteral("m"))).has_value());
    EXPECT_FALSE(await(mgr().createApiToken()).has_value());
    EXPECT_FALSE(await(mgr().checkApiToken(QStringLiteral("u"))).has_value());
    // Zero can therefore mean an empty answer as well as a count of none.
    EXPECT_EQ(await(mgr().resetSyncSourceItems(1, true)), 0);
    EXPECT_EQ(await(mgr().autoassignScopeMappings(1)), 0);
    // These operations give no value, so completing without an exception is all there is to check.
    EXPECT_NO_THROW(await(mgr().deleteSyncSource(1)));
    EXPECT_NO_THROW(await(mgr().uninstallConverter(QStringLiteral("p"))));
}

// A count is read strictly: an object around it, a fraction or a number in quotes is refused
// instead of converted.
TEST_F(SourceOperations, CountsMustBeJsonIntegers) {
    // A text body is sent as it stands: "\"3\"" is the JSON string 3.
    for (const json& bad : {json({{"count", 1}}), json(2.5), json("\"3\"")}) {
        // The fault of the previous round is removed first, so that only the current body can be
        // served.
        agent().clearFaults();
        agent().addFault({{"path", "/api/v1/sync/sources/1/reset-sync-items"}, {"action", "status"}, {"status", 200},
                          {"body", bad}, {"content_type", "application/json"}});
        const auto error = requestErrorOf(mgr().resetSyncSourceItems(1, false));
        // The status is 200, so this is not a failed response: the kind is Unknown, and the answer
        // stays attached to the error for the caller to inspect.
        EXPECT_EQ(error.kind(), Kind::Unknown) << bad;
        EXPECT_TRUE(error.hasResponse()) << bad;
    }
}

TEST_F(SourceOperations, OneBadElementFailsTheWholeList) {
    // Works on a copy of the agent's state; the agent serves the damaged list only after seed()
    // puts it back. The first source stays intact.
    json sources = agent().state().at("sources");
    sources[1].erase("last_update");
    agent().seed({{"sources", sources}});
    const auto error = requestErrorOf(mgr().getSyncSources());
    EXPECT_EQ(error.kind(), Kind::Unknown);
    // The request error wraps the decoding error, whose text still names the type and the member.
    EXPECT_TRUE(contains(error.cause().toStdString(), required("SyncSourceReadV1", "lastUpdate")));
    json definitions = agent().state().at("definitions");
    // The fault sits in one parameter of one definition. An unknown type text there is enough to
    // lose the whole list of definitions.
    definitions[0]["config_data"][1]["type"] = "DIR_PATH";
    agent().seed({{"definitions", definitions}});
    EXPECT_EQ(requestErrorOf(mgr().getConnectorDefinitions()).kind(), Kind::Unknown);
}

// Reads the catalogue of connectors, then installs and removes packages and checks what the agent
// recorded.
TEST_F(SourceOperations, DefinitionsAndPackages) {
    const auto definitions = await(mgr().getConnectorDefinitions());
    ASSERT_EQ(definitions.size(), 2u);
    const auto params = definitions[0].configData();
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].type(), ConnectorParameteType::dirPath);
    // This default may be one of several JSON types, and the position tells which alternative was
    // read.
    EXPECT_EQ(params[2].default_()->anyOf().lowestPosition(), 1);
    EXPECT_TRUE(definitions[1].configData().empty());
    EXPECT_EQ(definitions[1].supportsScopeMapping(), false);
    EXPECT_EQ(await(mgr().getConnectors())[0].packageVersion(), "1.2.0");
    EXPECT_FALSE(await(mgr().getConverters())[0].modulePath().has_value());
    // The order of the two installs matters, since the checks below find the converter at index 0
    // and the connector at index 1.
    await(mgr().installConverterFromLocalPath(QStringLiteral("/src/c")));
    await(mgr().installConnectorFromLocalPath(QStringLiteral("/src/x"), true));
    const auto packages = agent().state().at("packages");
    // The flag was not passed for the converter, so the parameter is missing from the request and
    // not sent as false.
    EXPECT_FALSE(packages[0].contains("editable"));
    // It travels in the query, so the agent sees the text "true" and not a JSON boolean.
    EXPECT_EQ(packages[1].at("editable"), "true");
    await(mgr().uninstallConnector(QStringLiteral("vd-folder-connector")));
    // The connector installed from a path above is recorded among the packages but not listed
    // here, so removing the seeded one leaves nothing.
    EXPECT_TRUE(await(mgr().getConnectors()).empty());
}

TEST_F(SourceOperations, ServiceLogsComeInTheAgentsOrder) {
    // Two lines are the last two of the log, with the older one first; the client must not reverse
    // or sort them.
    EXPECT_EQ(await(mgr().getServiceLogs(LogService::syncAgent, 2)), (QStringList{"sync line 4", "sync line 5"}));
    rest::CancelToken token;
    // Cancelled before the call is made, so the call must notice a token that is already
    // cancelled, not only a later change.
    token.cancel();
    EXPECT_EQ(requestErrorOf(mgr().getServiceLogs(LogService::api, 2, token)).kind(), Kind::Cancel);
}

// Each step uses the uid from the creation, and the order counts: the check must succeed before
// the deletion and be answered with 404 after it.
TEST_F(SourceOperations, TokensAreCreatedListedCheckedAndDeleted) {
    const auto created = await(mgr().createApiToken(QStringLiteral("laptop")));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->name(), "laptop");
    const auto texts = agent().state().at("token_texts");
    // The agent keeps the token texts by uid, which allows a comparison with the text the client
    // received.
    EXPECT_EQ(created->apiToken(), texts.at(created->uid()).get<std::string>());
    const auto tokens = await(mgr().listApiTokens());
    ASSERT_EQ(tokens.size(), 1u);
    // The list calls the same identifier apiKeyUid, so this check ties the listed token to the
    // created one.
    EXPECT_EQ(tokens[0].apiKeyUid(), created->uid());
    EXPECT_TRUE(await(mgr().checkApiToken(QString::fromStdString(created->uid())))->valid());
    await(mgr().deleteApiToken(QString::fromStdString(created->uid())));
    EXPECT_TRUE(await(mgr().listApiTokens()).empty());
    EXPECT_EQ(requestErrorOf(mgr().checkApiToken(QString::fromStdString(created->uid()))).statusCode(), 404);
}

namespace {
// Qt takes a plain function pointer as its message handler, which cannot carry captured variables,
// so the target list is reached through this pointer. It is null outside the test that uses it.
QStringList* capturedMessages = nullptr;
// Takes the place of Qt's own output while installed: a message goes into the list, or nowhere
// when no list is set.
void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (capturedMessages) capturedMessages->append(message);
}
}  // namespace

// Covers both ways a token text could get out: a successful answer that is printed, and an
// unreadable answer kept inside an error.
TEST_F(SourceOperations, ANewTokensTextNeverReachesTheLog) {
    QStringList messages;
    capturedMessages = &messages;
    // Installed before the first request, so that messages from the client itself are caught too.
    // The previous handler is kept to be put back later.
    const auto previous = qInstallMessageHandler(capture);
    const auto created = await(mgr().createApiToken(QStringLiteral("laptop")));
    const std::string secret = created->apiToken();
    ASSERT_FALSE(secret.empty());
    // Printing the object is what a careless caller might do. It also makes sure that at least one
    // message is captured.
    qWarning().noquote() << "created" << QString::fromStdString(created->toString());
    EXPECT_FALSE(contains(created->toString(), secret));
    EXPECT_TRUE(contains(created->toString(), "apiToken=<redacted>"));

    // An answer that does not read: the error keeps the answer, without the token text.
    agent().addFault({{"path", "/api/v1/auth/local/api-tokens"}, {"method", "POST"}, {"action", "status"}, {"status", 200},
                      {"body", {{"uid", "u9"}, {"name", "n"}, {"api_token", "vat_leaked_secret"}}}});
    const auto error = requestErrorOf(mgr().createApiToken());
    ASSERT_TRUE(error.hasResponse());
    // Joins the forms in which the error exposes the answer: parsed data, raw body, its own text
    // and its cause. One search then covers them together.
    const std::string kept = error.response()->data.json().dump() + error.response()->rawBody.toStdString() +
                             error.toString().toStdString() + error.cause().toStdString();
    qWarning().noquote() << error.toString() << error.response()->data.textForm()
                         << QString::fromUtf8(error.response()->rawBody);
    EXPECT_FALSE(contains(kept, "vat_leaked_secret")) << kept;
    // Only the token's value is replaced. The key and the other members, such as the uid, stay
    // readable for finding the cause.
    EXPECT_EQ(error.response()->data.json().at("api_token"), "<redacted>");
    EXPECT_EQ(error.response()->data.json().at("uid"), "u9");
    // The old handler returns before the pointer is cleared, and both happen before the local list
    // goes out of scope.
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(messages.isEmpty());
    for (const QString& m : messages) {
        EXPECT_FALSE(m.contains(QString::fromStdString(secret)));
        EXPECT_FALSE(m.contains(QStringLiteral("vat_leaked_secret")));
    }
}

// ---- package catalogues ------------------------------------------------------------

class Catalogues : public AgentTest {
  protected:
    // The base set-up runs first, as the agent's address is needed for the host. ASSERT keeps a
    // test from going on to fetch from the real catalogue host if the setting is refused.
    void SetUp() override {
        AgentTest::SetUp();
        ASSERT_TRUE(DefaultPackagesMgr::setCatalogueHost(agent().baseUrl()));
    }
    // The host is static and outlives the test, so it is put back to the built-in one before the
    // agent is taken down.
    void TearDown() override {
        DefaultPackagesMgr::setCatalogueHost(QString());
        AgentTest::TearDown();
    }
    // Setting the same path again replaces the document, which the tests with several cases in a
    // row rely on.
    static void document(const char* path, const json& doc) { agent().setDocument({{"path", path}, {"json", doc}}); }
};

// The second entry has only a package name and shows what is filled in: the display name becomes
// "vd-only", the description is empty, and the index address and converters stay unset.
TEST_F(Catalogues, EntriesInDocumentOrderWithTheirDefaults) {
    document("/default_connectors.json",
             json::parse(R"({"version": 2, "packages": [
                {"package_name": "vd-folder", "display_name": "Folder", "description": "Watches a folder",
                 "index_url": "https://index.test/simple"},
                {"package_name": "vd-only"}]})"));
    const auto entries = await(DefaultPackagesMgr::getDefaultConnectors());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].displayName(), "Folder");
    EXPECT_EQ(entries[0].indexUrl(), QStringLiteral("https://index.test/simple"));
    EXPECT_EQ(entries[1].displayName(), "vd-only");
    EXPECT_EQ(entries[1].description(), "");
    EXPECT_FALSE(entries[1].indexUrl().has_value());
    EXPECT_FALSE(entries[1].converters().has_value());
    const auto r = agent().lastRequest();
    EXPECT_EQ(r.path, "/default_connectors.json");
    // The catalogue host is not the sync agent, so the agent's credentials must not be sent to it.
    EXPECT_FALSE(r.hasHeader("Authorization"));

    // This document has no version and still reads, and a null index_url counts as absent.
    document("/default_converters.json",
             json::parse(R"({"packages": [{"package_name": "vd-conv", "converters": ["nc4", "tiff"], "index_url": null}]})"));
    const auto converters = await(DefaultPackagesMgr::getDefaultConverters());
    ASSERT_EQ(converters.size(), 1u);
    EXPECT_EQ(*converters[0].converters(), (QStringList{"nc4", "tiff"}));
    EXPECT_FALSE(converters[0].indexUrl().has_value());
}

// Without a setting the build's host serves the catalogues; a host that could be read or
// changed on the way (plain http off this machine) is refused and the previous one kept.
TEST_F(Catalogues, HostIsTheBuildsOrAnHttpsOrLoopbackOne) {
    // An empty setting selects the built-in host.
    ASSERT_TRUE(DefaultPackagesMgr::setCatalogueHost(QString()));
    EXPECT_EQ(DefaultPackagesMgr::catalogueHost(), DefaultPackagesMgr::builtInCatalogueHost());
    EXPECT_TRUE(DefaultPackagesMgr::catalogueHost().startsWith("https://"));

    const std::vector<std::pair<const char*, bool>> hosts = {
        {"https://downloads.example.org", true},
        {"https://downloads.example.org:8443/", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.1.2.3", true},
        {"http://localhost:9000", true},
        {"http://[::1]:8080", true},
        {"http://downloads.example.org", false},
        {"http://10.0.0.5:8080", false},
        {"http://localhost.example.org", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc", false},
        {"https://", false},
        {"https://user:pw@downloads.example.org", false},
        {"not an address", false},
    };
    for (const auto& [host, ok] : hosts) {
        SCOPED_TRACE(host);
        EXPECT_EQ(DefaultPackagesMgr::isAcceptableCatalogueHost(host), ok);
        // Sets a known host before each case, so that a refused one can be seen to leave it in
        // place; otherwise the host accepted in an earlier round would still be there.
        ASSERT_TRUE(DefaultPackagesMgr::setCatalogueHost(agent().baseUrl()));
        EXPECT_EQ(DefaultPackagesMgr::setCatalogueHost(host), ok);
        EXPECT_EQ(DefaultPackagesMgr::catalogueHost(), ok ? QString(host) : agent().baseUrl());
    }
}

// A document without packages is a valid, empty catalogue. Only a value of the wrong type, as
// tested further down, is an error.
TEST_F(Catalogues, MissingOrNullPackagesIsEmpty) {
    document("/default_connectors.json", json::object({{"other", 1}}));
    EXPECT_TRUE(await(DefaultPackagesMgr::getDefaultConnectors()).empty());
    document("/default_connectors.json", json::parse(R"({"packages": null})"));
    EXPECT_TRUE(await(DefaultPackagesMgr::getDefaultConnectors()).empty());
}

TEST_F(Catalogues, StatusOtherThan200FailsNamingTheAddress) {
    const QString address = agent().baseUrl() + "/default_connectors.json";
    // 204 is a success in HTTP terms but fails here like 404 and 500, because only 200 brings a
    // catalogue.
    for (int status : {204, 404, 500}) {
        agent().setDocument({{"path", "/default_connectors.json"}, {"text", ""}, {"status", status}});
        const auto f = DefaultPackagesMgr::getDefaultConnectors();
        // The wait is bounded, so a fetch that never ends fails the test instead of hanging it.
        // The error can be examined only after the fetch has finished.
        ASSERT_TRUE(f.wait(10000));
        ASSERT_TRUE(f.hasError()) << status;
        EXPECT_EQ(DefaultPackagesMgr::failureText(f.error()),
                  QStringLiteral("Exception: Failed to load default packages list from ") + address)
            << status;
    }
}

// No entry is skipped. In four of these documents the trouble lies inside an entry, and in one of
// them a good entry stands before it.
TEST_F(Catalogues, BadDocumentsAndEntriesFailTheWholeCatalogue) {
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"application/json", "not json"},
        {"application/json", "[1, 2]"},
        {"application/json", R"({"packages": {"a": 1}})"},
        {"application/json", R"({"packages": [{"package_name": "ok"}, "text"]})"},
        {"application/json", R"({"packages": [{"package_name": "ok", "display_name": 5}]})"},
        {"application/json", R"({"packages": [{"display_name": "no name"}]})"},
        {"application/json", R"({"packages": [{"package_name": "c", "converters": [1]}]})"},
    };
    for (const auto& [type, text] : bad) {
        agent().setDocument({{"path", "/default_converters.json"}, {"text", text}, {"content_type", type}});
        const auto f = DefaultPackagesMgr::getDefaultConverters();
        ASSERT_TRUE(f.wait(10000));
        EXPECT_TRUE(f.hasError()) << text;
        // A document that arrives but does not read must not show the text used for a wrong
        // status, which would point to the server instead of the content.
        EXPECT_FALSE(DefaultPackagesMgr::failureText(f.error()).startsWith(QStringLiteral("Exception: Failed"))) << text;
    }
}

TEST_F(Catalogues, TextWithoutCharsetIsUtf8AndANamedCharsetIsHonoured) {
    // The umlauts take two bytes each in UTF-8, so reading them as Latin-1 would give a visibly
    // different description.
    const std::string utf8 = R"({"packages": [{"package_name": "p", "description": "Messgeräte für Röntgen"}]})";
    agent().setDocument({{"path", "/default_connectors.json"}, {"text", utf8}, {"content_type", "application/json"}});
    EXPECT_EQ(await(DefaultPackagesMgr::getDefaultConnectors())[0].description(), QStringLiteral("Messgeräte für Röntgen"));
    // In Latin-1 the "ä" is the single byte E4, which is not valid UTF-8 before a "t". The bytes
    // are therefore handed to the agent as base64, as a JSON text could not carry them unchanged.
    const QByteArray latin1 = QStringLiteral(R"({"packages": [{"package_name": "p", "description": "Gerät"}]})").toLatin1();
    agent().setDocument({{"path", "/default_connectors.json"},
                         {"base64", latin1.toBase64().toStdString()},
                         {"content_type", "application/json; charset=ISO-8859-1"}});
    EXPECT_EQ(await(DefaultPackagesMgr::getDefaultConnectors())[0].description(), QStringLiteral("Gerät"));
}

TEST_F(Catalogues, UnreachableHostFailsWithTheRequestError) {
    // A loopback address is accepted as a host, and a port with no listener refuses the connection
    // at once, so the test does not wait for the timeout.
    DefaultPackagesMgr::setCatalogueHost(QStringLiteral("http://127.0.0.1:1"));
    const auto f = DefaultPackagesMgr::getDefaultConnectors();
    // The original request error comes through here, so a caller can tell an unreachable host from
    // a wrong status or a bad document.
    EXPECT_EQ(requestErrorOf(f).kind(), Kind::ConnectionError);
    // Pins the limit for a fetch at 30 seconds, so changing it has to be a deliberate step.
    EXPECT_EQ(DefaultPackagesMgr::kFetchTimeout, rest::Milliseconds(30000));
}
