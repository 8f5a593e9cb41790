// The operation table of the sync agent and the agent and item groups.
#include "sync_client/client.hpp"

#include <nlohmann/json.hpp>

#include "client_support.hpp"

namespace sync_client {

using rest::BodyKind;
using rest::OperationSpec;
using rest::QuerySpec;

// Starts from the HTTP client's own defaults and sets what the built-in agent needs. The short
// connect time-out suits a loopback address, so a client aimed at another host needs both address
// and time-out replaced, as SyncMgr::applyAgentConfig does. The send time-out is cleared and no
// interceptor here sets one again.
rest::ClientOptions defaultSyncClientOptions() {
    rest::ClientOptions o;
    o.baseUrl = kDefaultAgentUrl;
    o.connectTimeout = kLoopbackConnectTimeout;
    o.sendTimeout.reset();
    o.receiveTimeout.reset();  // set per request by AgentWaitInterceptor
    o.maxBodyBytes = kAgentMaxAnswerBytes;
    return o;
}

namespace {

// One set of waits for the whole process: every client's AgentWaitInterceptor reads it, so a
// change reaches all of them and not a single gateway.
AgentWaits& waitsNow() {
    static AgentWaits waits;
    return waits;
}

// Gives each request the receive time-out of its kind, unless the caller set one, and the
// agent's rate floor: a drip that restarts the idle wait with every byte still ends, while a
// steady answer is never cut for its length.
class AgentWaitInterceptor : public rest::Interceptor {
  public:
    void onRequest(rest::RequestOptions options, rest::RequestHandler handler) override {
        // Copied once, so the time-out and the rate floor of a request come from the same set.
        const AgentWaits waits = waitsNow();
        // A time-out the caller set wins. Where agentReceiveTimeout has no value for the request,
        // the option stays empty and the rate floor below is what this interceptor adds.
        if (!options.receiveTimeout)
            options.receiveTimeout = agentReceiveTimeout(options.method, options.path, waits);
        options.rateFloor = waits.floor;
        // The request goes on through this call; options is moved into it and must not be read
        // afterwards.
        handler.next(std::move(options));
    }
};

}  // namespace

AgentWaits agentWaits() { return waitsNow(); }

// Takes effect for requests that reach the interceptor from now on; those already past it keep the
// values they were given.
void setAgentWaits(const AgentWaits& waits) { waitsNow() = waits; }

// Sorts a request by method and path ending. Any GET gets the read wait, a POST that starts or
// stops the agent gets the control wait, and the rest get none. For example, POST
// "/api/v1/sync/agent/stop/" gives waits.control, while POST "/api/v1/sync/sources/5/stop" gives
// nullopt, since its ending differs.
std::optional<rest::Milliseconds> agentReceiveTimeout(const QString& method, const QString& path,
                                                      const AgentWaits& waits) {
    if (method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) return waits.read;
    // Trailing slashes are cut so that they do not defeat the comparison of endings. Comparing
    // endings also lets a path with a prefix in front, such as a full address, match.
    QString p = path;
    while (p.endsWith(QLatin1Char('/'))) p.chop(1);
    if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0 &&
        (p.endsWith(QLatin1String("/api/v1/sync/agent/start")) ||
         p.endsWith(QLatin1String("/api/v1/sync/agent/stop"))))
        return waits.control;
    // Package installs and updates, item changes and deletions end up here: no fixed receive
    // time-out is chosen for them.
    return std::nullopt;
}

namespace {

// Builds one table entry. fromLatin1 copies the characters, so callers may pass pointers into
// temporary strings, as makeOperations does with under(...).c_str(). Names and paths must stay
// within Latin-1.
OperationSpec row(const char* group, const char* name, const char* method, const char* path,
                  std::vector<QuerySpec> query = {}, BodyKind body = BodyKind::None) {
    OperationSpec s;
    s.group = QString::fromLatin1(group);
    s.name = QString::fromLatin1(name);
    s.method = QString::fromLatin1(method);
    s.path = QString::fromLatin1(path);
    s.query = std::move(query);
    s.body = body;
    s.security = {};  // the agent declares no security scheme
    return s;
}

// The three kinds of query key a row can declare. A fixed key carries its value in the table, so
// the API methods pass no argument for it.
QuerySpec req(const char* key) { return QuerySpec::required(QString::fromLatin1(key)); }
QuerySpec opt(const char* key) { return QuerySpec::optional(QString::fromLatin1(key)); }
QuerySpec fixed(const char* key, qint64 value) { return QuerySpec::fixed(QString::fromLatin1(key), value); }

// The names are the lookup keys of detail::operation, so each must match the string in the calling
// method letter for letter; the compiler does not check this, and a mismatch shows as a StateError
// at the call. The names in braces in a path must likewise match the keys given to args.path, such
// as "sync_item_id".
std::vector<OperationSpec> makeOperations() {
    std::vector<OperationSpec> ops;
    const char* g = "SyncAgentApi";
    ops.push_back(row(g, "getSyncAgentStatusApiV1SyncAgentStatusGet", "GET", "/api/v1/sync/agent/status"));
    ops.push_back(row(g, "startSyncAgentApiV1SyncAgentStartPost", "POST", "/api/v1/sync/agent/start"));
    ops.push_back(row(g, "stopSyncAgentApiV1SyncAgentStopPost", "POST", "/api/v1/sync/agent/stop"));
    // The limit is part of the row, so getSyncAgentErrors takes no paging arguments and asks for
    // 50 errors at most.
    ops.push_back(row(g, "getSyncAgentErrorsApiV1SyncAgentErrorsGet", "GET", "/api/v1/sync/agent/errors",
                      {fixed("limit", 50)}));
    ops.push_back(row(g, "reportSyncAgentApiV1SyncAgentReportErrorPost", "POST", "/api/v1/sync/agent/report-error",
                      {}, BodyKind::Json));
    ops.push_back(row(g, "getSyncAgentErrorReportApiV1SyncAgentErrorReportGet", "GET",
                      "/api/v1/sync/agent/error-report", {req("message")}));

    g = "SyncItemsApi";
    // The three filters are optional and are left out when the caller has none; source, order and
    // page must be given on each call.
    ops.push_back(row(g, "getSyncItemsApiV1SyncItemsGet", "GET", "/api/v1/sync/items",
                      {req("source_id"), opt("query"), opt("is_synchronized"), opt("has_priority"), req("order_by"),
                       req("order_direction"), req("offset"), req("limit")}));
    ops.push_back(row(g, "getSyncItemApiV1SyncItemsSyncItemIdGet", "GET", "/api/v1/sync/items/{sync_item_id}"));
    ops.push_back(row(g, "resetSyncItemApiV1SyncItemsSyncItemIdResetPatch", "PATCH",
                      "/api/v1/sync/items/{sync_item_id}/reset"));
    ops.push_back(row(g, "prioritizeSyncItemApiV1SyncItemsSyncItemIdPrioritizePatch", "PATCH",
                      "/api/v1/sync/items/{sync_item_id}/prioritize"));
    ops.push_back(row(g, "reportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost", "POST",
                      "/api/v1/sync/items/{sync_item_id}/report-error", {}, BodyKind::Json));
    ops.push_back(row(g, "getSyncItemErrorReportApiV1SyncItemsSyncItemIdErrorReportGet", "GET",
                      "/api/v1/sync/items/{sync_item_id}/error-report", {req("message")}));

    g = "SyncSourcesApi";
    const char* src = "/api/v1/sync/sources/{source_id}";
    // Returns a std::string by value. The c_str() taken from it below lives until the end of the
    // whole push_back statement, by which time row has copied it; do not keep the pointer in a
    // variable.
    auto under = [src](const char* tail) { return std::string(src) + tail; };
    ops.push_back(row(g, "getSyncSourcesApiV1SyncSourcesGet", "GET", "/api/v1/sync/sources"));
    ops.push_back(row(g, "getSyncSourceApiV1SyncSourcesSourceIdGet", "GET", src));
    ops.push_back(row(g, "addSyncSourceApiV1SyncSourcesPost", "POST", "/api/v1/sync/sources", {}, BodyKind::Json));
    ops.push_back(row(g, "updateSyncSourceApiV1SyncSourcesSourceIdPatch", "PATCH", src, {}, BodyKind::Json));
    ops.push_back(row(g, "deleteSyncSourceApiV1SyncSourcesSourceIdDelete", "DELETE", src));
    // This path also fits the pattern "/api/v1/sync/sources/{source_id}". That causes no mix-up
    // here, as rows are found by name and not by path.
    ops.push_back(row(g, "getSyncSourceDefinitionsApiV1SyncSourcesConnectorsGet", "GET", "/api/v1/sync/sources/connectors"));
    ops.push_back(row(g, "takeOwnershipApiV1SyncSourcesSourceIdTakeOwnershipPost", "POST",
                      under("/take-ownership").c_str()));
    ops.push_back(row(g, "startSyncSourceApiV1SyncSourcesSourceIdStartPost", "POST", under("/start").c_str()));
    ops.push_back(row(g, "stopSyncSourceApiV1SyncSourcesSourceIdStopPost", "POST", under("/stop").c_str()));
    ops.push_back(row(g, "resetSyncSourceSyncItemsApiV1SyncSourcesSourceIdResetSyncItemsPost", "POST",
                      under("/reset-sync-items").c_str(), {req("include_successful")}));
    // These fixed values are what makes SyncMgr::getSyncSourceErrors return the first ten errors;
    // paging further would need declared arguments instead.
    ops.push_back(row(g, "getSyncSourceErrorsApiV1SyncSourcesSourceIdErrorsGet", "GET", under("/errors").c_str(),
                      {fixed("limit", 10), fixed("skip", 0)}));
    ops.push_back(row(g, "reportSyncSourceApiV1SyncSourcesSourceIdReportErrorPost", "POST",
                      under("/report-error").c_str(), {}, BodyKind::Json));
    ops.push_back(row(g, "getSyncSourceErrorReportApiV1SyncSourcesSourceIdErrorReportGet", "GET",
                      under("/error-report").c_str(), {req("message")}));
    ops.push_back(row(g, "getUnmappedScopeIdentifiersApiV1SyncSourcesSourceIdScopeMappingsUnmappedGet", "GET",
                      under("/scope-mappings/unmapped").c_str()));
    ops.push_back(row(g, "createScopeMappingApiV1SyncSourcesSourceIdScopeMappingsPost", "POST",
                      under("/scope-mappings").c_str(), {}, BodyKind::Json));
    ops.push_back(row(g, "updateScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierPatch", "PATCH",
                      under("/scope-mappings/{scope_identifier}").c_str(), {}, BodyKind::Json));
    ops.push_back(row(g, "deleteScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierDelete", "DELETE",
                      under("/scope-mappings/{scope_identifier}").c_str()));
    ops.push_back(row(g, "autoassignScopeMappingsApiV1SyncSourcesSourceIdScopeMappingsAutoassignPost", "POST",
                      under("/scope-mappings/autoassign").c_str()));

    // Connectors and converters share their routes, so one pass per kind builds both groups' names
    // and paths. For "Connector" the first row is "getConnectorsApiV1SyncConnectorsGet" in group
    // "SyncConnectorsApi", with GET on "/api/v1/sync/connectors". A change to a piece of text here
    // alters the lookup names of both kinds.
    for (const char* kind : {"Connector", "Converter"}) {
        const std::string K = kind;
        const std::string lower = K == "Connector" ? "connectors" : "converters";
        const std::string base = "/api/v1/sync/" + lower;
        const std::string gName = "Sync" + K + "sApi";
        const std::string mid = "ApiV1Sync" + K + "s";
        // Captures by reference the strings of this pass, so it must not outlive the loop body. It
        // gives no body kind: package operations send their arguments in the query.
        auto add = [&](const std::string& name, const char* method, const std::string& path,
                       std::vector<QuerySpec> query = {}) {
            ops.push_back(row(gName.c_str(), name.c_str(), method, path.c_str(), std::move(query)));
        };
        add("get" + K + "s" + mid + "Get", "GET", base);
        add("install" + K + "FromPypi" + mid + "InstallPypiPost", "POST", base + "/install/pypi",
            {req("package_name"), opt("index_url")});
        // The local install is where the two kinds differ: a connector must also say whether it is
        // editable, a converter has no such key.
        if (K == "Connector")
            add("install" + K + "FromLocalPath" + mid + "InstallLocalPost", "POST", base + "/install/local",
                {req("package_path"), req("editable")});
        else
            add("install" + K + "FromLocalPath" + mid + "InstallLocalPost", "POST", base + "/install/local",
                {req("package_path")});
        add("update" + K + "FromPypi" + mid + "UpdatePypiPost", "POST", base + "/update/pypi",
            {req("package_name"), opt("index_url")});
        add("update" + K + "FromLocalPath" + mid + "UpdateLocalPost", "POST", base + "/update/local",
            {req("package_path")});
        // For "Converter" this gives "uninstallConverterApiV1SyncConvertersPackageNameDelete" on
        // "/api/v1/sync/converters/{package_name}".
        add("uninstall" + K + mid + "PackageNameDelete", "DELETE", base + "/{package_name}");
    }

    g = "AuthAPITokensApi";
    ops.push_back(row(g, "createTokenApiV1AuthLocalApiTokensPost", "POST", "/api/v1/auth/local/api-tokens", {},
                      BodyKind::Json));
    ops.push_back(row(g, "listTokensApiV1AuthLocalApiTokensGet", "GET", "/api/v1/auth/local/api-tokens"));
    ops.push_back(row(g, "deleteTokenApiV1AuthLocalApiTokensApiKeyUidDelete", "DELETE",
                      "/api/v1/auth/local/api-tokens/{api_key_uid}"));
    ops.push_back(row(g, "checkTokenApiV1AuthLocalApiTokensApiKeyUidCheckGet", "GET",
                      "/api/v1/auth/local/api-tokens/{api_key_uid}/check"));

    // The line count "n" is required, so there is no default number of lines on the client's side.
    ops.push_back(row("AdminLogsApi", "getRecentLogLinesApiV1AdminLogsServiceGet", "GET", "/api/v1/admin/logs/{service}",
                      {req("n")}));
    return ops;
}

}  // namespace

// Built at the first call and then left unchanged. C++ makes the initialisation of a local static
// safe across threads, and the references that detail::operation hands out stay valid because the
// vector never grows afterwards.
const std::vector<OperationSpec>& syncOperations() {
    static const std::vector<OperationSpec> ops = makeOperations();
    return ops;
}

namespace detail {

// A linear, case-sensitive search by name alone; the group is not compared, so names must be
// unique across all groups, and with a duplicate the earlier row would win.
const OperationSpec& operation(const char* name) {
    const QString wanted = QString::fromLatin1(name);
    for (const OperationSpec& s : syncOperations())
        if (s.name == wanted) return s;
    throw wire::StateError(std::string("No sync agent operation ") + name);
}

// Accepts strings and refuses every other JSON value. The body "\"abc\"" sent as JSON yields abc
// without the quotes, and a plain text body arrives as a string already because decodeInPlace
// stored it as text. An object such as {"a":1} throws a TypeError that quotes it.
rest::Decoder<QString> textDecoder() {
    return [](const nlohmann::ordered_json& body) {
        // The answer must already be a text: a JSON string or a body that is no JSON.
        if (!body.is_string()) throw wire::TypeError("Expected a text answer, got " + body.dump());
        return QString::fromStdString(body.get<std::string>());
    };
}

// Returns a copy, so the result does not depend on how long the answer's document lives.
rest::Decoder<nlohmann::ordered_json> jsonDecoder() {
    return [](const nlohmann::ordered_json& body) { return body; };
}

}  // namespace detail

using detail::operation;

// Stores pointers to both arguments, so the HTTP client and the registry must outlive this object.
// SyncMgr meets this by declaring http_ before client_, which destroys client_ first.
SyncAgentClient::SyncAgentClient(rest::HttpClient& http, const wire::Serializers& registry)
    : http_(&http), registry_(&registry) {
    rest::addAuthInterceptors(http);
    // The interceptor belongs to the HTTP client, not to this object. A second SyncAgentClient on
    // the same HTTP client finds it there and adds no other.
    if (!http.findInterceptor<AgentWaitInterceptor>()) http.addInterceptor(std::make_shared<AgentWaitInterceptor>());
}

// ---- SyncAgentApi ------------------------------------------------------------------

Answer<SyncStatusReadV1> SyncAgentApi::getSyncAgentStatusApiV1SyncAgentStatusGet(
    std::optional<rest::CancelToken> cancelToken) const {
    rest::OperationArgs args;
    // Without a token the arguments stay empty and the request cannot be cancelled through this
    // call.
    if (cancelToken) args.cancelToken(*cancelToken);
    return detail::typed<SyncStatusReadV1>(*this, operation("getSyncAgentStatusApiV1SyncAgentStatusGet"), args);
}

Answer<SyncStatusReadV1> SyncAgentApi::startSyncAgentApiV1SyncAgentStartPost() const {
    // The empty braces are the operation's arguments: this route has no path value, query key or
    // body.
    return detail::typed<SyncStatusReadV1>(*this, operation("startSyncAgentApiV1SyncAgentStartPost"), {});
}

Answer<SyncStatusReadV1> SyncAgentApi::stopSyncAgentApiV1SyncAgentStopPost() const {
    return detail::typed<SyncStatusReadV1>(*this, operation("stopSyncAgentApiV1SyncAgentStopPost"), {});
}

Answer<wire::ListOf<SyncStatusErrors>> SyncAgentApi::getSyncAgentErrorsApiV1SyncAgentErrorsGet() const {
    return detail::typed<wire::ListOf<SyncStatusErrors>>(*this, operation("getSyncAgentErrorsApiV1SyncAgentErrorsGet"),
                                                         {});
}

Answer<nlohmann::ordered_json> SyncAgentApi::reportSyncAgentApiV1SyncAgentReportErrorPost(
    const BodyReportSyncAgentApiV1SyncAgentReportErrorPost& body) const {
    rest::OperationArgs args;
    // The record becomes the request body through this client's registry, which must therefore
    // know its type.
    detail::recordBody(args, registry(), body);
    // The answer has no record type of its own, so it is handed on as plain JSON.
    return detail::untyped(*this, operation("reportSyncAgentApiV1SyncAgentReportErrorPost"), args);
}

Answer<QString> SyncAgentApi::getSyncAgentErrorReportApiV1SyncAgentErrorReportGet(const QString& message) const {
    rest::OperationArgs args;
    args.query(QStringLiteral("message"), message);
    return detail::text(*this, operation("getSyncAgentErrorReportApiV1SyncAgentErrorReportGet"), args);
}

// ---- SyncItemsApi ------------------------------------------------------------------

Answer<wire::ListOf<SyncItemReadSummaryV1>> SyncItemsApi::getSyncItemsApiV1SyncItemsGet(
    const SyncItemsQuery& q, std::optional<rest::CancelToken> cancelToken) const {
    rest::OperationArgs args;
    // std::int64_t and qint64 can be different types of the same width (long and long long), so
    // the cast names the exact type the arguments take.
    args.query(QStringLiteral("source_id"), qint64(q.sourceId));
    // The three tests ask whether a filter is present, not whether it is true: isSynchronized
    // holding false is still passed and asks for unsynchronized items, while an empty optional
    // leaves the key out.
    if (q.query) args.query(QStringLiteral("query"), *q.query);
    if (q.isSynchronized) args.query(QStringLiteral("is_synchronized"), *q.isSynchronized);
    if (q.hasPriority) args.query(QStringLiteral("has_priority"), *q.hasPriority);
    // Enumeration values go through the registry, so the query uses the same codecs as the records
    // do.
    args.query(QStringLiteral("order_by"), detail::enumQuery<SyncItemSortKey>(registry(), q.orderBy));
    args.query(QStringLiteral("order_direction"), detail::enumQuery<OrderDirection>(registry(), q.orderDirection));
    args.query(QStringLiteral("offset"), qint64(q.offset));
    args.query(QStringLiteral("limit"), qint64(q.limit));
    if (cancelToken) args.cancelToken(*cancelToken);
    return detail::typed<wire::ListOf<SyncItemReadSummaryV1>>(*this, operation("getSyncItemsApiV1SyncItemsGet"), args);
}

Answer<SyncItemReadV1> SyncItemsApi::getSyncItemApiV1SyncItemsSyncItemIdGet(std::int64_t syncItemId) const {
    rest::OperationArgs args;
    // Fills the "{sync_item_id}" part of the row's path; the key must be spelled as it is there.
    args.path(QStringLiteral("sync_item_id"), qint64(syncItemId));
    return detail::typed<SyncItemReadV1>(*this, operation("getSyncItemApiV1SyncItemsSyncItemIdGet"), args);
}

RawAnswer SyncItemsApi::resetSyncItemApiV1SyncItemsSyncItemIdResetPatch(std::int64_t syncItemId) const {
    rest::OperationArgs args;
    args.path(QStringLiteral("sync_item_id"), qint64(syncItemId));
    // No record type or decoder is named for this answer; SyncMgr::resetSyncItem gives its own
    // caller just a rest::Unit.
    return detail::raw(*this, operation("resetSyncItemApiV1SyncItemsSyncItemIdResetPatch"), args);
}

RawAnswer SyncItemsApi::prioritizeSyncItemApiV1SyncItemsSyncItemIdPrioritizePatch(std::int64_t syncItemId) const {
    rest::OperationArgs args;
    args.path(QStringLiteral("sync_item_id"), qint64(syncItemId));
    return detail::raw(*this, operation("prioritizeSyncItemApiV1SyncItemsSyncItemIdPrioritizePatch"), args);
}

Answer<nlohmann::ordered_json> SyncItemsApi::reportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost(
    std::int64_t syncItemId, const BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost& body) const {
    rest::OperationArgs args;
    // The item's id travels in the path and the report in the JSON body, so the body record need
    // not repeat the id.
    args.path(QStringLiteral("sync_item_id"), qint64(syncItemId));
    detail::recordBody(args, registry(), body);
    return detail::untyped(*this, operation("reportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost"), args);
}

Answer<QString> SyncItemsApi::getSyncItemErrorReportApiV1SyncItemsSyncItemIdErrorReportGet(
    std::int64_t syncItemId, const QString& message) const {
    rest::OperationArgs args;
    args.path(QStringLiteral("sync_item_id"), qint64(syncItemId));
    args.query(QStringLiteral("message"), message);
    // Read through the text route like the agent's own error report, so the caller gets a QString
    // and not a record.
    return detail::text(*this, operation("getSyncItemErrorReportApiV1SyncItemsSyncItemIdErrorReportGet"), args);
}

}  // namespace sync_client
