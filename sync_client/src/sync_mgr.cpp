/*
 * Gives the application one object for talking to a sync agent: each call picks an API group,
 * sends the request and converts the typed answer to plain values through a small function passed
 * to then. The API groups are created on first use and share one HTTP client, whose address and
 * connect timeout applyAgentConfig sets. Installing, updating and uninstalling packages also
 * passes through onePackageOperation, which keeps a table of running operations so that a package
 * has at most one at a time per agent. Testing a candidate agent uses a separate client and leaves
 * the shared one alone.
 */
#include "sync_client/sync_mgr.hpp"

#include <memory>
#include <stdexcept>

#include <QTimer>
#include <QUrl>

#include "sync_client/serializers.hpp"

namespace sync_client {

namespace {

// The converters here run on an answer that has arrived. This one passes on the optional data, so
// nullopt means an answer without a value.
template <class T>
std::optional<T> valueOf(const rest::TypedResponse<T>& answer) {
    return answer.data;
}

// An answer without data becomes an empty vector, so callers cannot tell it from an empty list and
// need no check of their own.
template <class R>
std::vector<R> listOf(const rest::TypedResponse<wire::ListOf<R>>& answer) {
    if (!answer.data) return {};
    return answer.data->toVector();
}

// For requests whose answer is a plain response: the caller learns only that the request is over,
// not what came back.
rest::Unit dropped(const rest::Response&) { return {}; }

// A missing count is reported as 0.
std::int64_t countOf(const rest::TypedResponse<std::int64_t>& answer) { return answer.data.value_or(0); }

// Converts each text from UTF-8 and keeps the order; no data gives an empty list.
QStringList textsOf(const rest::TypedResponse<wire::ListOf<std::string>>& answer) {
    QStringList out;
    if (!answer.data) return out;
    for (const std::string& text : *answer.data) out.append(QString::fromStdString(text));
    return out;
}

// Like dropped, but for endpoints that return a typed value. The value is still decoded before it
// is thrown away here, and the type has to be named at the call, since then receives the function
// itself.
template <class T>
rest::Unit droppedValue(const rest::TypedResponse<T>&) {
    return {};
}

}  // namespace

// The client is built from *http_, so http_ must be declared before client_ in the class: members
// are initialised in the order of declaration, whatever the order written here.
SyncMgr::SyncMgr()
    : http_(std::make_unique<rest::HttpClient>(defaultSyncClientOptions())),
      client_(*http_, customSerializers()) {}

// Counts the API groups created so far, from 0 on a new manager to 7 once each getter has been
// called.
int SyncMgr::groupsMade() const {
    return int(syncAgentApi_.has_value()) + int(syncItemApi_.has_value()) + int(syncSourceApi_.has_value()) +
           int(connectorsApi_.has_value()) + int(convertersApi_.has_value()) + int(adminLogsApi_.has_value()) +
           int(authTokensApi_.has_value());
}

// Creates the group on the first call and returns the same object afterwards; the other group
// getters work alike. applyAgentConfig does not discard the groups, because it changes the
// settings of the HTTP client beneath them and not the client itself.
SyncSourcesApi& SyncMgr::syncSourceApi() {
    if (!syncSourceApi_) syncSourceApi_.emplace(client_.getSyncSourcesApi());
    return *syncSourceApi_;
}

SyncConnectorsApi& SyncMgr::connectorsApi() {
    if (!connectorsApi_) connectorsApi_.emplace(client_.getSyncConnectorsApi());
    return *connectorsApi_;
}

SyncConvertersApi& SyncMgr::convertersApi() {
    if (!convertersApi_) convertersApi_.emplace(client_.getSyncConvertersApi());
    return *convertersApi_;
}

AdminLogsApi& SyncMgr::adminLogsApi() {
    if (!adminLogsApi_) adminLogsApi_.emplace(client_.getAdminLogsApi());
    return *adminLogsApi_;
}

AuthAPITokensApi& SyncMgr::authTokensApi() {
    if (!authTokensApi_) authTokensApi_.emplace(client_.getAuthAPITokensApi());
    return *authTokensApi_;
}

SyncAgentApi& SyncMgr::syncAgentApi() {
    if (!syncAgentApi_) syncAgentApi_.emplace(client_.getSyncAgentApi());
    return *syncAgentApi_;
}

SyncItemsApi& SyncMgr::syncItemApi() {
    if (!syncItemApi_) syncItemApi_.emplace(client_.getSyncItemsApi());
    return *syncItemApi_;
}

// Points the shared client at another agent. All checks come before the first change, so when this
// throws the previous address and timeout are still in force.
void SyncMgr::applyAgentConfig(const SyncAgentConfig& agent) {
    const QString& url = agent.url();
    // An empty address skips the checks and is set as it is. It does not count as loopback, so it
    // gets the remote timeout.
    if (!url.isEmpty()) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid())
            throw std::invalid_argument("Not an address: " + url.toStdString() + " (" +
                                        parsed.errorString().toStdString() + ")");
        // Strict parsing alone is not enough: localhost:8080 is a valid URL with the scheme
        // localhost and no host, and it is refused here.
        if (parsed.host().isEmpty()) throw std::invalid_argument("The address has no host: " + url.toStdString());
    }
    rest::HttpClient& http = client_.httpClient();
    http.setBaseUrl(url);
    // Set again on every change of agent; otherwise the timeout chosen for the last address would
    // be used for the new one.
    http.options().connectTimeout = agent.isLoopback() ? kLoopbackConnectTimeout : kRemoteConnectTimeout;
}

// Asks the candidate for its status through a client of its own, so requests to the current agent
// go on undisturbed. The address is not checked here as it is in applyAgentConfig.
rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::testAgentConnection(const SyncAgentConfig& candidate) {
    rest::ClientOptions options = defaultSyncClientOptions();
    options.baseUrl = candidate.url();
    options.connectTimeout = candidate.isLoopback() ? kLoopbackConnectTimeout : kRemoteConnectTimeout;
    // Both objects are shared pointers because they must outlive this function while the request
    // runs. The client is built on *http, so the two have to be kept together.
    auto http = std::make_shared<rest::HttpClient>(options);
    auto client = std::make_shared<SyncAgentClient>(*http, customSerializers());
    auto answer = client->getSyncAgentApi().getSyncAgentStatusApiV1SyncAgentStatusGet();
    // The private client lives until its one request is over, and is let go on a later
    // turn of the event loop, not inside its own completion.
    answer.onFinished([http, client](const auto&) { QTimer::singleShot(0, [http, client]() {}); });
    // The caller gets the converted answer; the clean-up above is attached to the original one and
    // does not depend on whether the caller keeps the result.
    return answer.then(valueOf<SyncStatusReadV1>);
}

// ---- agent -------------------------------------------------------------------------

rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::getSyncStatus(std::optional<rest::CancelToken> cancelToken) {
    // The cancel token is optional and is moved on to the request, which lets a caller that polls
    // the status drop a request it no longer needs.
    return syncAgentApi().getSyncAgentStatusApiV1SyncAgentStatusGet(std::move(cancelToken)).then(valueOf<SyncStatusReadV1>);
}

// The agent answers with its status, so a caller can show the new state without asking again
// through getSyncStatus.
rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::startSyncAgent() {
    return syncAgentApi().startSyncAgentApiV1SyncAgentStartPost().then(valueOf<SyncStatusReadV1>);
}

rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::stopSyncAgent() {
    return syncAgentApi().stopSyncAgentApiV1SyncAgentStopPost().then(valueOf<SyncStatusReadV1>);
}

rest::Future<std::vector<SyncStatusErrors>> SyncMgr::getSyncAgentErrors() {
    return syncAgentApi().getSyncAgentErrorsApiV1SyncAgentErrorsGet().then(listOf<SyncStatusErrors>);
}

// Sends the message in a request body. The agent's JSON answer is dropped, so the future only
// tells when the report is done.
rest::Future<rest::Unit> SyncMgr::reportSyncAgentError(const QString& message) {
    // Records are made through a builder passed to make; the builder takes standard strings, hence
    // the conversion to UTF-8.
    auto body = BodyReportSyncAgentApiV1SyncAgentReportErrorPost::make(
        [&](BodyReportSyncAgentApiV1SyncAgentReportErrorPostBuilder& b) { b.message(message.toStdString()); });
    return syncAgentApi().reportSyncAgentApiV1SyncAgentReportErrorPost(body).then(droppedValue<nlohmann::ordered_json>);
}

// Fetches a report text for the message, whereas reportSyncAgentError sends the message and
// returns nothing.
rest::Future<std::optional<QString>> SyncMgr::getSyncAgentErrorReport(const QString& message) {
    return syncAgentApi().getSyncAgentErrorReportApiV1SyncAgentErrorReportGet(message).then(valueOf<QString>);
}

// ---- sync items --------------------------------------------------------------------

rest::Future<std::vector<SyncItemReadSummaryV1>> SyncMgr::getSyncItems(
    std::int64_t sourceId, std::int64_t offset, std::int64_t limit, SyncItemSortKey orderBy,
    OrderDirection orderDirection, std::optional<QString> query, std::optional<bool> isSynchronized,
    std::optional<bool> hasPriority, std::optional<rest::CancelToken> cancelToken) {
    // Gathers the arguments into one query object. The filters are passed on as optionals, so
    // nullopt stays distinct from false: isSynchronized=false asks for something, an unset one
    // does not.
    SyncItemsQuery q;
    q.sourceId = sourceId;
    q.offset = offset;
    q.limit = limit;
    q.orderBy = orderBy;
    q.orderDirection = orderDirection;
    q.query = std::move(query);
    q.isSynchronized = isSynchronized;
    q.hasPriority = hasPriority;
    return syncItemApi().getSyncItemsApiV1SyncItemsGet(q, std::move(cancelToken)).then(listOf<SyncItemReadSummaryV1>);
}

// Returns the full record of one item; the list from getSyncItems holds only summaries.
rest::Future<std::optional<SyncItemReadV1>> SyncMgr::getSyncItem(std::int64_t syncItemId) {
    return syncItemApi().getSyncItemApiV1SyncItemsSyncItemIdGet(syncItemId).then(valueOf<SyncItemReadV1>);
}

// This endpoint returns a plain response without a typed value, so dropped fits here and
// droppedValue would not.
rest::Future<rest::Unit> SyncMgr::resetSyncItem(std::int64_t syncItemId) {
    return syncItemApi().resetSyncItemApiV1SyncItemsSyncItemIdResetPatch(syncItemId).then(dropped);
}

rest::Future<rest::Unit> SyncMgr::prioritizeSyncItem(std::int64_t syncItemId) {
    return syncItemApi().prioritizeSyncItemApiV1SyncItemsSyncItemIdPrioritizePatch(syncItemId).then(dropped);
}

// The item id goes beside the body and not into it; the body holds only the message.
rest::Future<rest::Unit> SyncMgr::reportSyncItemError(std::int64_t syncItemId, const QString& message) {
    auto body = BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost::make(
        [&](BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPostBuilder& b) { b.message(message.toStdString()); });
    return syncItemApi()
        .reportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost(syncItemId, body)
        .then(droppedValue<nlohmann::ordered_json>);
}

rest::Future<std::optional<QString>> SyncMgr::getSyncItemErrorReport(std::int64_t syncItemId, const QString& message) {
    return syncItemApi()
        .getSyncItemErrorReportApiV1SyncItemsSyncItemIdErrorReportGet(syncItemId, message)
        .then(valueOf<QString>);
}

// ---- sync sources ------------------------------------------------------------------

rest::Future<std::vector<SyncSourceReadV1>> SyncMgr::getSyncSources(std::optional<rest::CancelToken> cancelToken) {
    return syncSourceApi().getSyncSourcesApiV1SyncSourcesGet(std::move(cancelToken)).then(listOf<SyncSourceReadV1>);
}

// Returns nullopt only for an answer without data, as valueOf does everywhere in this class.
rest::Future<std::optional<SyncSourceReadV1>> SyncMgr::getSyncSource(std::int64_t sourceId,
                                                                      std::optional<rest::CancelToken> cancelToken) {
    return syncSourceApi()
        .getSyncSourceApiV1SyncSourcesSourceIdGet(sourceId, std::move(cancelToken))
        .then(valueOf<SyncSourceReadV1>);
}

// Returns the source as the agent sends it back, which is what a caller should show or store in
// place of the record it passed in.
rest::Future<std::optional<SyncSourceReadV1>> SyncMgr::addSyncSource(const SyncSourceCreateV1& source) {
    return syncSourceApi().addSyncSourceApiV1SyncSourcesPost(source).then(valueOf<SyncSourceReadV1>);
}

// The id says which source to change, and the change record holds the fields. A field left unset
// in it is omitted from the JSON unless its declaration says that it is always written.
rest::Future<std::optional<SyncSourceReadV1>> SyncMgr::updateSyncSource(std::int64_t sourceId,
                                                                         const SyncSourceUpdateV1& change) {
    return syncSourceApi().updateSyncSourceApiV1SyncSourcesSourceIdPatch(sourceId, change).then(valueOf<SyncSourceReadV1>);
}

rest::Future<rest::Unit> SyncMgr::deleteSyncSource(std::int64_t sourceId) {
    return syncSourceApi()
        .deleteSyncSourceApiV1SyncSourcesSourceIdDelete(sourceId)
        .then(droppedValue<nlohmann::ordered_json>);
}

// Goes through the sync source group, not the connector group: it lists connector definitions,
// while getConnectors returns ConnectorRead records.
rest::Future<std::vector<ConnectorDefinition>> SyncMgr::getConnectorDefinitions() {
    return syncSourceApi().getSyncSourceDefinitionsApiV1SyncSourcesConnectorsGet().then(listOf<ConnectorDefinition>);
}

rest::Future<std::optional<SyncSourceReadV1>> SyncMgr::takeOwnershipOfSyncSource(std::int64_t sourceId) {
    return syncSourceApi().takeOwnershipApiV1SyncSourcesSourceIdTakeOwnershipPost(sourceId).then(valueOf<SyncSourceReadV1>);
}

// As with stopping and taking ownership, the result is the source after the request as the agent
// reports it.
rest::Future<std::optional<SyncSourceReadV1>> SyncMgr::startSyncSource(std::int64_t sourceId) {
    return syncSourceApi().startSyncSourceApiV1SyncSourcesSourceIdStartPost(sourceId).then(valueOf<SyncSourceReadV1>);
}

rest::Future<std::optional<SyncSourceReadV1>> SyncMgr::stopSyncSource(std::int64_t sourceId) {
    return syncSourceApi().stopSyncSourceApiV1SyncSourcesSourceIdStopPost(sourceId).then(valueOf<SyncSourceReadV1>);
}

// Yields the number the agent sends back, or 0 when the answer has no value. The flag is passed on
// unchanged.
rest::Future<std::int64_t> SyncMgr::resetSyncSourceItems(std::int64_t sourceId, bool includeSuccessful) {
    return syncSourceApi()
        .resetSyncSourceSyncItemsApiV1SyncSourcesSourceIdResetSyncItemsPost(sourceId, includeSuccessful)
        .then(countOf);
}

rest::Future<std::vector<SyncSourceError>> SyncMgr::getSyncSourceErrors(std::int64_t sourceId) {
    return syncSourceApi().getSyncSourceErrorsApiV1SyncSourcesSourceIdErrorsGet(sourceId).then(listOf<SyncSourceError>);
}

// Here the message is an argument of the endpoint itself, so no body record is built as it is for
// agent and item errors.
rest::Future<rest::Unit> SyncMgr::reportSyncSourceError(std::int64_t sourceId, const QString& message) {
    return syncSourceApi()
        .reportSyncSourceApiV1SyncSourcesSourceIdReportErrorPost(sourceId, message)
        .then(droppedValue<nlohmann::ordered_json>);
}

rest::Future<std::optional<QString>> SyncMgr::getSyncSourceErrorReport(std::int64_t sourceId, const QString& message) {
    return syncSourceApi()
        .getSyncSourceErrorReportApiV1SyncSourcesSourceIdErrorReportGet(sourceId, message)
        .then(valueOf<QString>);
}

// An answer without data and an answer with no identifiers both give an empty list.
rest::Future<QStringList> SyncMgr::getUnmappedScopeIdentifiers(std::int64_t sourceId) {
    return syncSourceApi().getUnmappedScopeIdentifiersApiV1SyncSourcesSourceIdScopeMappingsUnmappedGet(sourceId).then(textsOf);
}

rest::Future<std::optional<SyncSourceScopeMappingRead>> SyncMgr::createScopeMapping(
    std::int64_t sourceId, const SyncSourceScopeMappingCreate& mapping) {
    return syncSourceApi()
        .createScopeMappingApiV1SyncSourcesSourceIdScopeMappingsPost(sourceId, mapping)
        .then(valueOf<SyncSourceScopeMappingRead>);
}

// A mapping is addressed by its source and its scope identifier together, here and in
// deleteScopeMapping; the identifier alone is not enough.
rest::Future<std::optional<SyncSourceScopeMappingRead>> SyncMgr::updateScopeMapping(
    std::int64_t sourceId, const QString& scopeIdentifier, const SyncSourceScopeMappingUpdate& change) {
    return syncSourceApi()
        .updateScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierPatch(sourceId, scopeIdentifier, change)
        .then(valueOf<SyncSourceScopeMappingRead>);
}

rest::Future<rest::Unit> SyncMgr::deleteScopeMapping(std::int64_t sourceId, const QString& scopeIdentifier) {
    return syncSourceApi()
        .deleteScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierDelete(sourceId, scopeIdentifier)
        .then(droppedValue<nlohmann::ordered_json>);
}

// Like resetSyncSourceItems, yields the number from the answer and 0 when there is none.
rest::Future<std::int64_t> SyncMgr::autoassignScopeMappings(std::int64_t sourceId) {
    return syncSourceApi().autoassignScopeMappingsApiV1SyncSourcesSourceIdScopeMappingsAutoassignPost(sourceId).then(countOf);
}

// ---- one operation per package ----------------------------------------------------

QString SyncMgr::packageKey(PackageType type, const QString& packageName) const {
    // Per agent: the same package at another agent is another one.
    return client_.httpClient().options().baseUrl + QLatin1Char('\n') +
           (type == PackageType::connector ? QStringLiteral("connector")
                                           : QStringLiteral("converter")) +
           QLatin1Char('\n') + packageName.trimmed().toLower();
}

// Tells whether a package is being worked on at the current agent, and gives the operation with
// its future so that the caller can wait for it. The name is trimmed and lower-cased for the
// lookup, so " Foo " finds an operation started for "foo". Operations started at another base
// address are not found, because the address is part of the key.
std::optional<std::pair<PackageOperation, rest::Future<rest::Unit>>>
SyncMgr::runningPackageOperation(PackageType type, const QString& packageName) const {
    auto found = runningPackages_.find(packageKey(type, packageName));
    if (found == runningPackages_.end()) return std::nullopt;
    return std::make_pair(found->second.operation, found->second.answer);
}

// Lets one operation per package run at a time. The same operation requested again joins the
// running one, a different one fails at once, and otherwise send is called and its future is
// recorded until it finishes.
rest::Future<rest::Unit> SyncMgr::onePackageOperation(
    PackageType type, const QString& packageName, PackageOperation operation,
    const std::function<rest::Future<rest::Unit>()>& send) {
    // Computed once and captured below. The key contains the base address, so working it out again
    // on completion would miss the entry if the agent had been changed in the meantime.
    const QString key = packageKey(type, packageName);
    if (auto found = runningPackages_.find(key); found != runningPackages_.end()) {
        // Joining goes by key and operation alone. A second install of the same name with another
        // index address sends nothing and gets the future of the first.
        if (found->second.operation == operation) return found->second.answer;
        return rest::Future<rest::Unit>::failed(std::make_exception_ptr(PackageBusyError(
            "The sync agent is still working on this package; try again when it has finished.")));
    }
    rest::Future<rest::Unit> answer;
    // An exception thrown while the request is being set up becomes a failed future, so callers
    // have one place to handle errors.
    try {
        answer = send();
    } catch (...) {
        answer = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    // An operation that is already over, such as one that failed in the block above, is not
    // recorded, since it would show the package as busy.
    if (answer.isFinished()) return answer;
    // Gives each recorded operation its own number, so its completion can recognise its own entry.
    const int serial = ++packageSerial_;
    // The entry is stored before the completion handler is attached, so that the handler finds it
    // whenever it runs.
    runningPackages_[key] = RunningPackage{operation, answer, serial};
    // The handler captures this, so it must not run after the manager has been destroyed. Success
    // and failure are treated alike: either way the package is free again.
    answer.onFinished([this, key, serial](const rest::Future<rest::Unit>&) {
        auto found = runningPackages_.find(key);
        // Removes only the entry this operation made. If the key has since been given to a later
        // one, say serial 4 while this handler belongs to 3, that entry stays.
        if (found != runningPackages_.end() && found->second.serial == serial)
            runningPackages_.erase(found);
    });
    return answer;
}

// ---- connector packages ------------------------------------------------------------

rest::Future<std::vector<ConnectorRead>> SyncMgr::getConnectors() {
    return connectorsApi().getConnectorsApiV1SyncConnectorsGet().then(listOf<ConnectorRead>);
}

// The lambda is the request itself and is called only if no operation is running for this package.
// It sends the name as given; trimming and lower-casing apply to the key alone.
rest::Future<rest::Unit> SyncMgr::installConnectorFromPypi(const QString& packageName,
                                                           const std::optional<QString>& indexUrl) {
    return onePackageOperation(PackageType::connector, packageName, PackageOperation::install,
                               [this, indexUrl, packageName]() {
                                   return connectorsApi()
                                       .installConnectorFromPypiApiV1SyncConnectorsInstallPypiPost(
                                           packageName, indexUrl)
                                       .then(dropped);
                               });
}

// The path takes the place of the package name in the key, so this operation is compared only with
// others given the same path. The editable flag is not part of the key.
rest::Future<rest::Unit> SyncMgr::installConnectorFromLocalPath(const QString& packagePath, bool editable) {
    return onePackageOperation(
        PackageType::connector, packagePath, PackageOperation::install,
        [this, editable, packagePath]() {
            return connectorsApi()
                .installConnectorFromLocalPathApiV1SyncConnectorsInstallLocalPost(packagePath,
                                                                                  editable)
                .then(dropped);
        });
}

// An update requested while an install of the same package is running fails with PackageBusyError,
// and the other way round.
rest::Future<rest::Unit> SyncMgr::updateConnectorFromPypi(const QString& packageName,
                                                          const std::optional<QString>& indexUrl) {
    return onePackageOperation(PackageType::connector, packageName, PackageOperation::update,
                               [this, indexUrl, packageName]() {
                                   return connectorsApi()
                                       .updateConnectorFromPypiApiV1SyncConnectorsUpdatePypiPost(
                                           packageName, indexUrl)
                                       .then(dropped);
                               });
}

// Keyed by path like the local install, so the two exclude each other when they are given the same
// path.
rest::Future<rest::Unit> SyncMgr::updateConnectorFromLocalPath(const QString& packagePath) {
    return onePackageOperation(
        PackageType::connector, packagePath, PackageOperation::update, [this, packagePath]() {
            return connectorsApi()
                .updateConnectorFromLocalPathApiV1SyncConnectorsUpdateLocalPost(packagePath)
                .then(dropped);
        });
}

// Uses the package name for both key and request, so it is refused while an install or update
// under that name is still running.
rest::Future<rest::Unit> SyncMgr::uninstallConnector(const QString& packageName) {
    return onePackageOperation(
        PackageType::connector, packageName, PackageOperation::uninstall, [this, packageName]() {
            return connectorsApi()
                .uninstallConnectorApiV1SyncConnectorsPackageNameDelete(packageName)
                .then(dropped);
        });
}

// ---- converter packages ------------------------------------------------------------

rest::Future<std::vector<ConverterRead>> SyncMgr::getConverters() {
    return convertersApi().getConvertersApiV1SyncConvertersGet().then(listOf<ConverterRead>);
}

// The package type is part of the key, so a connector and a converter of the same name can be
// installed at the same time.
rest::Future<rest::Unit> SyncMgr::installConverterFromPypi(const QString& packageName,
                                                           const std::optional<QString>& indexUrl) {
    return onePackageOperation(PackageType::converter, packageName, PackageOperation::install,
                               [this, indexUrl, packageName]() {
                                   return convertersApi()
                                       .installConverterFromPypiApiV1SyncConvertersInstallPypiPost(
                                           packageName, indexUrl)
                                       .then(dropped);
                               });
}

// Unlike the connector version there is no editable choice; the path is the only argument sent.
rest::Future<rest::Unit> SyncMgr::installConverterFromLocalPath(const QString& packagePath) {
    return onePackageOperation(
        PackageType::converter, packagePath, PackageOperation::install, [this, packagePath]() {
            return convertersApi()
                .installConverterFromLocalPathApiV1SyncConvertersInstallLocalPost(packagePath)
                .then(dropped);
        });
}

// Follows the same rules as updateConnectorFromPypi, but through the converter group and with
// converter keys.
rest::Future<rest::Unit> SyncMgr::updateConverterFromPypi(const QString& packageName,
                                                          const std::optional<QString>& indexUrl) {
    return onePackageOperation(PackageType::converter, packageName, PackageOperation::update,
                               [this, indexUrl, packageName]() {
                                   return convertersApi()
                                       .updateConverterFromPypiApiV1SyncConvertersUpdatePypiPost(
                                           packageName, indexUrl)
                                       .then(dropped);
                               });
}

rest::Future<rest::Unit> SyncMgr::updateConverterFromLocalPath(const QString& packagePath) {
    return onePackageOperation(
        PackageType::converter, packagePath, PackageOperation::update, [this, packagePath]() {
            return convertersApi()
                .updateConverterFromLocalPathApiV1SyncConvertersUpdateLocalPost(packagePath)
                .then(dropped);
        });
}

// A repeated call while the first is running returns the same future, so a double click sends one
// request.
rest::Future<rest::Unit> SyncMgr::uninstallConverter(const QString& packageName) {
    return onePackageOperation(
        PackageType::converter, packageName, PackageOperation::uninstall, [this, packageName]() {
            return convertersApi()
                .uninstallConverterApiV1SyncConvertersPackageNameDelete(packageName)
                .then(dropped);
        });
}

// ---- local API tokens --------------------------------------------------------------

rest::Future<std::optional<APITokenCreateResponse>> SyncMgr::createApiToken(const std::optional<QString>& name) {
    auto request = APITokenCreateRequest::make([&](APITokenCreateRequestBuilder& b) {
        // Without a name the field stays unset, which is different from sending an empty name.
        if (name) b.name(name->toStdString());
    });
    return authTokensApi().createTokenApiV1AuthLocalApiTokensPost(request).then(valueOf<APITokenCreateResponse>);
}

rest::Future<std::vector<APITokenReadLocal>> SyncMgr::listApiTokens() {
    // Returns the tokens as APITokenReadLocal records, a different type from the response that
    // createApiToken gives.
    return authTokensApi().listTokensApiV1AuthLocalApiTokensGet().then(listOf<APITokenReadLocal>);
}

// The token is addressed by its uid, the same key that checkApiToken takes.
rest::Future<rest::Unit> SyncMgr::deleteApiToken(const QString& apiKeyUid) {
    return authTokensApi().deleteTokenApiV1AuthLocalApiTokensApiKeyUidDelete(apiKeyUid).then(dropped);
}

rest::Future<std::optional<APITokenCheckResponse>> SyncMgr::checkApiToken(const QString& apiKeyUid) {
    return authTokensApi().checkTokenApiV1AuthLocalApiTokensApiKeyUidCheckGet(apiKeyUid).then(valueOf<APITokenCheckResponse>);
}

// ---- service logs ------------------------------------------------------------------

rest::Future<QStringList> SyncMgr::getServiceLogs(LogService service, std::int64_t lines,
                                                  std::optional<rest::CancelToken> cancelToken) {
    // The line count is passed to the agent as given, without a limit being applied here. The
    // texts come back in the order of the answer.
    return adminLogsApi().getRecentLogLinesApiV1AdminLogsServiceGet(service, lines, std::move(cancelToken)).then(textsOf);
}

}  // namespace sync_client
