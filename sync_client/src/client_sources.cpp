// The sync source group.
#include <nlohmann/json.hpp>

#include "client_support.hpp"

namespace sync_client {

using detail::operation;
using detail::typed;

namespace {
// The base of each call that concerns one source: callers add query values, a body or a cancel
// token to the arguments returned. The id is not range-checked, and the cast names Qt's 64-bit
// type because std::int64_t may be a different one.
rest::OperationArgs sourceArgs(std::int64_t sourceId) {
    rest::OperationArgs args;
    args.path(QStringLiteral("source_id"), qint64(sourceId));
    return args;
}
// Starts from sourceArgs because a mapping is addressed within its source: both path values are
// needed, for instance source 7 with scope "team-a". Updating and deleting a mapping share it.
rest::OperationArgs mappingArgs(std::int64_t sourceId, const QString& scopeIdentifier) {
    rest::OperationArgs args = sourceArgs(sourceId);
    args.path(QStringLiteral("scope_identifier"), scopeIdentifier);
    return args;
}
}  // namespace

Answer<wire::ListOf<SyncSourceReadV1>> SyncSourcesApi::getSyncSourcesApiV1SyncSourcesGet(
    std::optional<rest::CancelToken> cancelToken) const {
    rest::OperationArgs args;
    // Without a token nothing is recorded, and the request then runs until it is answered or fails
    // by itself.
    if (cancelToken) args.cancelToken(*cancelToken);
    return typed<wire::ListOf<SyncSourceReadV1>>(*this, operation("getSyncSourcesApiV1SyncSourcesGet"), args);
}

Answer<SyncSourceReadV1> SyncSourcesApi::getSyncSourceApiV1SyncSourcesSourceIdGet(
    std::int64_t sourceId, std::optional<rest::CancelToken> cancelToken) const {
    rest::OperationArgs args = sourceArgs(sourceId);
    // The token joins arguments that already hold the source id; the two settings are independent,
    // so their order does not matter.
    if (cancelToken) args.cancelToken(*cancelToken);
    return typed<SyncSourceReadV1>(*this, operation("getSyncSourceApiV1SyncSourcesSourceIdGet"), args);
}

// Two record types are involved: the create record is only written, and the result is read from
// the service's answer, not built from what was sent.
Answer<SyncSourceReadV1> SyncSourcesApi::addSyncSourceApiV1SyncSourcesPost(const SyncSourceCreateV1& body) const {
    rest::OperationArgs args;
    detail::recordBody(args, registry(), body);
    return typed<SyncSourceReadV1>(*this, operation("addSyncSourceApiV1SyncSourcesPost"), args);
}

// The id travels in the path and the changes in the body, so the update record is not what selects
// the source.
Answer<SyncSourceReadV1> SyncSourcesApi::updateSyncSourceApiV1SyncSourcesSourceIdPatch(
    std::int64_t sourceId, const SyncSourceUpdateV1& body) const {
    rest::OperationArgs args = sourceArgs(sourceId);
    detail::recordBody(args, registry(), body);
    return typed<SyncSourceReadV1>(*this, operation("updateSyncSourceApiV1SyncSourcesSourceIdPatch"), args);
}

// The answer is handed over as whatever JSON value arrives, without being checked against a record
// type, so the caller must look at its type before using it.
Answer<nlohmann::ordered_json> SyncSourcesApi::deleteSyncSourceApiV1SyncSourcesSourceIdDelete(
    std::int64_t sourceId) const {
    return detail::untyped(*this, operation("deleteSyncSourceApiV1SyncSourcesSourceIdDelete"), sourceArgs(sourceId));
}

// Asks for definitions across the whole group and therefore takes no source id, unlike most of its
// neighbours.
Answer<wire::ListOf<ConnectorDefinition>> SyncSourcesApi::getSyncSourceDefinitionsApiV1SyncSourcesConnectorsGet() const {
    return typed<wire::ListOf<ConnectorDefinition>>(
        *this, operation("getSyncSourceDefinitionsApiV1SyncSourcesConnectorsGet"), {});
}

// The request has no body: the source id and the operation say everything. Starting and stopping a
// source work the same way, and each gives back the source record from the answer.
Answer<SyncSourceReadV1> SyncSourcesApi::takeOwnershipApiV1SyncSourcesSourceIdTakeOwnershipPost(
    std::int64_t sourceId) const {
    return typed<SyncSourceReadV1>(*this, operation("takeOwnershipApiV1SyncSourcesSourceIdTakeOwnershipPost"),
                                   sourceArgs(sourceId));
}

Answer<SyncSourceReadV1> SyncSourcesApi::startSyncSourceApiV1SyncSourcesSourceIdStartPost(std::int64_t sourceId) const {
    return typed<SyncSourceReadV1>(*this, operation("startSyncSourceApiV1SyncSourcesSourceIdStartPost"),
                                   sourceArgs(sourceId));
}

Answer<SyncSourceReadV1> SyncSourcesApi::stopSyncSourceApiV1SyncSourcesSourceIdStopPost(std::int64_t sourceId) const {
    return typed<SyncSourceReadV1>(*this, operation("stopSyncSourceApiV1SyncSourcesSourceIdStopPost"),
                                   sourceArgs(sourceId));
}

Answer<std::int64_t> SyncSourcesApi::resetSyncSourceSyncItemsApiV1SyncSourcesSourceIdResetSyncItemsPost(
    std::int64_t sourceId, bool includeSuccessful) const {
    rest::OperationArgs args = sourceArgs(sourceId);
    // The flag is sent for false too, so the request states the choice and does not lean on a
    // default of the service.
    args.query(QStringLiteral("include_successful"), includeSuccessful);
    // The whole body must be one JSON integer: an answer of 12 gives 12, while an object such as
    // {"count":12} does not fit this type and fails the call.
    return typed<std::int64_t>(*this, operation("resetSyncSourceSyncItemsApiV1SyncSourcesSourceIdResetSyncItemsPost"),
                               args);
}

Answer<wire::ListOf<SyncSourceError>> SyncSourcesApi::getSyncSourceErrorsApiV1SyncSourcesSourceIdErrorsGet(
    std::int64_t sourceId) const {
    return typed<wire::ListOf<SyncSourceError>>(*this, operation("getSyncSourceErrorsApiV1SyncSourcesSourceIdErrorsGet"),
                                                sourceArgs(sourceId));
}

// The message is the JSON body here, while the error report call below sends it in the query.
Answer<nlohmann::ordered_json> SyncSourcesApi::reportSyncSourceApiV1SyncSourcesSourceIdReportErrorPost(
    std::int64_t sourceId, const QString& message) const {
    rest::OperationArgs args = sourceArgs(sourceId);
    // The body is a bare JSON string, not an object with a field: the text say "hi" is sent as
    // "say \"hi\"", and an empty message as "". toStdString gives UTF-8, the encoding the JSON
    // library expects.
    args.jsonBody(nlohmann::ordered_json(message.toStdString()));
    return detail::untyped(*this, operation("reportSyncSourceApiV1SyncSourcesSourceIdReportErrorPost"), args);
}

// Read through detail::text, so the report may arrive either as a JSON string, which is unwrapped,
// or as plain text. Reading it with typed() would refuse the plain form.
Answer<QString> SyncSourcesApi::getSyncSourceErrorReportApiV1SyncSourcesSourceIdErrorReportGet(
    std::int64_t sourceId, const QString& message) const {
    rest::OperationArgs args = sourceArgs(sourceId);
    args.query(QStringLiteral("message"), message);
    return detail::text(*this, operation("getSyncSourceErrorReportApiV1SyncSourcesSourceIdErrorReportGet"), args);
}

// The elements are std::string in UTF-8, while the mapping calls below take a QString, so an
// identifier from this list must be converted with QString::fromStdString before it is passed on.
Answer<wire::ListOf<std::string>>
SyncSourcesApi::getUnmappedScopeIdentifiersApiV1SyncSourcesSourceIdScopeMappingsUnmappedGet(std::int64_t sourceId) const {
    return typed<wire::ListOf<std::string>>(
        *this, operation("getUnmappedScopeIdentifiersApiV1SyncSourcesSourceIdScopeMappingsUnmappedGet"),
        sourceArgs(sourceId));
}

Answer<SyncSourceScopeMappingRead> SyncSourcesApi::createScopeMappingApiV1SyncSourcesSourceIdScopeMappingsPost(
    std::int64_t sourceId, const SyncSourceScopeMappingCreate& body) const {
    rest::OperationArgs args = sourceArgs(sourceId);
    // The body is added to arguments that already carry the source id, so the new mapping is tied
    // to its source by the path.
    detail::recordBody(args, registry(), body);
    return typed<SyncSourceScopeMappingRead>(
        *this, operation("createScopeMappingApiV1SyncSourcesSourceIdScopeMappingsPost"), args);
}

Answer<SyncSourceScopeMappingRead>
SyncSourcesApi::updateScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierPatch(
    std::int64_t sourceId, const QString& scopeIdentifier, const SyncSourceScopeMappingUpdate& body) const {
    // The identifier in the path picks the mapping to change; the record in the body holds only
    // what is to change. Both parts have to be in the same arguments before typed() sends them.
    rest::OperationArgs args = mappingArgs(sourceId, scopeIdentifier);
    detail::recordBody(args, registry(), body);
    return typed<SyncSourceScopeMappingRead>(
        *this, operation("updateScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierPatch"), args);
}

Answer<nlohmann::ordered_json>
SyncSourcesApi::deleteScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierDelete(
    std::int64_t sourceId, const QString& scopeIdentifier) const {
    // Needs both path values: with sourceArgs alone the request would lack the scope identifier
    // that says which mapping goes.
    return detail::untyped(*this, operation("deleteScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierDelete"), mappingArgs(sourceId, scopeIdentifier));
}

// Covers the whole source, so it takes no scope identifier, and like the reset call it expects a
// bare integer as the answer.
Answer<std::int64_t> SyncSourcesApi::autoassignScopeMappingsApiV1SyncSourcesSourceIdScopeMappingsAutoassignPost(
    std::int64_t sourceId) const {
    return typed<std::int64_t>(*this, operation("autoassignScopeMappingsApiV1SyncSourcesSourceIdScopeMappingsAutoassignPost"),
                               sourceArgs(sourceId));
}

}  // namespace sync_client
