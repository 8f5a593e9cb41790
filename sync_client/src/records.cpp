// The kind objects of the sync agent's records and the small helpers over them.
#include <nlohmann/json.hpp>

#include "sync_client/records.hpp"

namespace sync_client {

// Writes compact text without line breaks or indentation. The ordered JSON type keeps keys in the
// order they were added, so {"b":1,"a":2} is not sorted on the way out. A string inside the value
// that is not valid UTF-8 makes dump throw.
std::string jsonText(const nlohmann::ordered_json& value) { return value.dump(); }

// Reverses jsonText. Any kind of JSON value may stand at the top level, so 5, "x" and null parse
// just as objects and arrays do.
nlohmann::ordered_json parseJsonText(const std::string& text) {
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Turns the parser's exception into the engine's own error type, so encoding a field that
        // holds bad JSON text fails like a value of the wrong type.
        throw wire::TypeError(std::string("Not a JSON text: ") + e.what());
    }
}

WIRE_DEFINE_ENUM(TaskEntryTypeEnum, SYNC_TASK_ENTRY_TYPE_ENUM)
WIRE_DEFINE_ENUM(ErrorEntryTypeEnum, SYNC_ERROR_ENTRY_TYPE_ENUM)
WIRE_DEFINE_ENUM(LogEntryTypeEnum, SYNC_LOG_ENTRY_TYPE_ENUM)
WIRE_DEFINE_ANY_OF_WRAPPER(DatasetSyncRecordDataLogsInner, SYNC_DATASET_SYNC_RECORD_DATA_LOGS_INNER)
WIRE_DEFINE_RECORD(TaskEntry, SYNC_TASK_ENTRY)
WIRE_DEFINE_RECORD(ErrorEntry, SYNC_ERROR_ENTRY)
WIRE_DEFINE_RECORD(LogEntry, SYNC_LOG_ENTRY)

WIRE_DEFINE_ENUM(ServiceStatus, SYNC_SERVICE_STATUS)
WIRE_DEFINE_ENUM(SyncAgentStatus, SYNC_AGENT_STATUS)
WIRE_DEFINE_ENUM(LogService, SYNC_LOG_SERVICE)
WIRE_DEFINE_RECORD(SyncStatusReadV1, SYNC_STATUS_READ_V1)
WIRE_DEFINE_RECORD(SyncStatusErrors, SYNC_STATUS_ERRORS)
WIRE_DEFINE_RECORD(SyncStatusErrorUpdate, SYNC_STATUS_ERROR_UPDATE)
WIRE_DEFINE_RECORD(BodyReportSyncAgentApiV1SyncAgentReportErrorPost, SYNC_BODY_REPORT_SYNC_AGENT)

WIRE_DEFINE_ENUM(FileStatus, SYNC_FILE_STATUS)
WIRE_DEFINE_ENUM(DataConvertorTypeEnum, SYNC_DATA_CONVERTOR_TYPE_ENUM)
WIRE_DEFINE_RECORD(ContentAwareChecksum, SYNC_CONTENT_AWARE_CHECKSUM)
WIRE_DEFINE_RECORD(DataConvertor, SYNC_DATA_CONVERTOR)
WIRE_DEFINE_RECORD(FileUploadInfo, SYNC_FILE_UPLOAD_INFO)
WIRE_DEFINE_RECORD(DatasetSyncRecordData, SYNC_DATASET_SYNC_RECORD_DATA)

WIRE_DEFINE_ENUM(SyncItemStatus, SYNC_ITEM_STATUS)
WIRE_DEFINE_ENUM(SyncItemSortKey, SYNC_ITEM_SORT_KEY)
WIRE_DEFINE_ENUM(OrderDirection, SYNC_ORDER_DIRECTION)
WIRE_DEFINE_RECORD(SyncItemReadSummaryV1, SYNC_ITEM_SUMMARY_FIELDS)
WIRE_DEFINE_RECORD(SyncItemReadV1, SYNC_ITEM_READ_V1)
WIRE_DEFINE_RECORD(BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost,
                   SYNC_BODY_REPORT_SYNC_ITEM)

WIRE_DEFINE_ANY_OF_WRAPPER(ValidationErrorLocInner, SYNC_VALIDATION_ERROR_LOC_INNER)
WIRE_DEFINE_RECORD(ValidationError, SYNC_VALIDATION_ERROR)
WIRE_DEFINE_RECORD(HTTPValidationError, SYNC_HTTP_VALIDATION_ERROR)
WIRE_DEFINE_RECORD(Kapleterror, SYNC_KAPLETERROR)

const wire::EnumKind& wireEnumKind(ConnectorParameteType) {
    // Written by hand: the member "float" cannot be a C++ name.
    static const wire::EnumKind kind("ConnectorParameteType", {{"string", "string"},
                                                               {"integer", "integer"},
                                                               {"float", "float"},
                                                               {"boolean", "boolean"},
                                                               {"path", "path"},
                                                               {"dirPath", "dir_path"},
                                                               {"filePath", "file_path"},
                                                               {"list", "list"},
                                                               {"dict", "dict"}});
    // The kind is a function-local static, so it is built on the first call and every later call
    // returns a reference to that same object.
    return kind;
}
WIRE_DEFINE_ENUM(ScopeRequirement, SYNC_SCOPE_REQUIREMENT)
WIRE_DEFINE_ANY_OF_WRAPPER(ModelDefault, SYNC_MODEL_DEFAULT)
WIRE_DEFINE_RECORD(ConnectorParameterInfo, SYNC_CONNECTOR_PARAMETER_INFO)
WIRE_DEFINE_RECORD(ConnectorDefinition, SYNC_CONNECTOR_DEFINITION)
WIRE_DEFINE_RECORD(ConnectorRead, SYNC_CONNECTOR_READ)
WIRE_DEFINE_RECORD(ConverterRead, SYNC_CONVERTER_READ)

WIRE_DEFINE_ENUM(SyncSourceStatus, SYNC_SOURCE_STATUS)
WIRE_DEFINE_RECORD(SyncSourceError, SYNC_SOURCE_ERROR)
WIRE_DEFINE_RECORD(SyncSourceErrorUpdate, SYNC_SOURCE_ERROR_UPDATE)
WIRE_DEFINE_RECORD(SyncSourceScopeMappingRead, SYNC_SOURCE_SCOPE_MAPPING_READ)
WIRE_DEFINE_RECORD(SyncSourceScopeMappingCreate, SYNC_SOURCE_SCOPE_MAPPING_CREATE)
WIRE_DEFINE_RECORD(SyncSourceScopeMappingUpdate, SYNC_SOURCE_SCOPE_MAPPING_UPDATE)
WIRE_DEFINE_RECORD(SyncSourceReadV1, SYNC_SOURCE_READ_V1)
WIRE_DEFINE_RECORD(SyncSourceCreateV1, SYNC_SOURCE_CREATE_V1)
WIRE_DEFINE_RECORD(SyncSourceUpdateV1, SYNC_SOURCE_UPDATE_V1)

WIRE_DEFINE_RECORD(APITokenReadLocal, SYNC_API_TOKEN_READ_LOCAL)
WIRE_DEFINE_RECORD(APITokenCreateRequest, SYNC_API_TOKEN_CREATE_REQUEST)
WIRE_DEFINE_RECORD(APITokenCreateResponse, SYNC_API_TOKEN_CREATE_RESPONSE)
WIRE_DEFINE_RECORD(APITokenCheckResponse, SYNC_API_TOKEN_CHECK_RESPONSE)

namespace {

// Builds a log wrapper that holds the entry as its single alternative. The position says which
// alternative of LogEntryKinds it is, so it has to match the record type passed in; the logEntryOf
// overloads below fix that pairing.
template <class R>
DatasetSyncRecordDataLogsInner wrap(int position, const R& entry) {
    return DatasetSyncRecordDataLogsInner::make([&](DatasetSyncRecordDataLogsInnerBuilder& b) {
        b.anyOf(LogEntryKinds::of(position, wire::Value(static_cast<const wire::Record&>(entry))));
    });
}

// Reads one alternative back as a typed record, or returns nullopt when the wrapper does not hold
// that position. A decoded wrapper can hold several positions at once, because the codec keeps
// each alternative that could read the JSON, so a value for one type does not rule out the others.
template <class R>
std::optional<R> kept(const DatasetSyncRecordDataLogsInner& wrapper, int position) {
    const wire::AnyOf a = wrapper.anyOf();
    if (!a.has(position)) return std::nullopt;
    return R(a.at(position).asRecord());
}

}  // namespace

// Positions 0, 1 and 2 stand for error, task and log entries. asErrorEntry, asTaskEntry and
// asLogEntry use the same numbers, and a change on one side alone would read an entry as the wrong
// type.
DatasetSyncRecordDataLogsInner logEntryOf(const ErrorEntry& entry) { return wrap(0, entry); }
DatasetSyncRecordDataLogsInner logEntryOf(const TaskEntry& entry) { return wrap(1, entry); }
DatasetSyncRecordDataLogsInner logEntryOf(const LogEntry& entry) { return wrap(2, entry); }

std::optional<ErrorEntry> asErrorEntry(const DatasetSyncRecordDataLogsInner& w) {
    return kept<ErrorEntry>(w, 0);
}
std::optional<TaskEntry> asTaskEntry(const DatasetSyncRecordDataLogsInner& w) {
    return kept<TaskEntry>(w, 1);
}
std::optional<LogEntry> asLogEntry(const DatasetSyncRecordDataLogsInner& w) {
    return kept<LogEntry>(w, 2);
}

// Makes a location step that is a text key, held at position 0. A path such as "body", 2 needs
// this overload for its first step and the integer one for its second.
ValidationErrorLocInner locationStep(const std::string& key) {
    return ValidationErrorLocInner::make([&](ValidationErrorLocInnerBuilder& b) {
        b.anyOf(ValidationErrorLocKinds::of(0, wire::Value::text(key)));
    });
}

// Position 1 is the integer alternative, so the index stays a number and is not turned into text.
ValidationErrorLocInner locationStep(std::int64_t index) {
    return ValidationErrorLocInner::make([&](ValidationErrorLocInnerBuilder& b) {
        b.anyOf(ValidationErrorLocKinds::of(1, wire::Value::integer(index)));
    });
}

}  // namespace sync_client
