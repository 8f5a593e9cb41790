// The agent's status and errors, the validation bodies, and the registry itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "test_support.hpp"

using namespace sync_client;
using namespace sync_test;

namespace {

// Carries all five keys that SyncStatusReadV1 requires, in the wire's own spelling, so a decoded
// status can be compared whole with this text after encoding. Each call parses afresh, so a test
// may alter its copy freely.
json statusJson() {
    return json::parse(R"({"sync_api_service": "running", "sync_agent_service": "not_running",
        "sync_agent_status": "stopped", "sync_iteration_count": 4, "last_update": "2024-05-01T12:00:00.000Z"})");
}

// Leaves out "viewed" and "log_context" on purpose: the tests below rely on the first being filled
// in by its default and the second staying unset.
json errorJson() {
    return json::parse(R"({"id": 1, "sync_iteration": 3, "log_exception": "E",
        "log_timestamp": "2024-05-01T10:00:00.000Z"})");
}

}  // namespace

TEST(AgentRecords, StatusReadsAndWritesBack) {
    auto s = decodeJson<SyncStatusReadV1>(statusJson());
    EXPECT_EQ(s.syncApiService(), ServiceStatus::running);
    EXPECT_EQ(s.syncAgentService(), ServiceStatus::notRunning);
    EXPECT_EQ(s.syncAgentStatus(), SyncAgentStatus::stopped);
    EXPECT_EQ(s.syncIterationCount(), 4);
    EXPECT_EQ(encode<SyncStatusReadV1>(s), statusJson());
}

// Each pass erases one key from a fresh copy, so the failure can only come from that key. The
// error names the record's member, not the wire key: without "sync_api_service" it must mention
// "syncApiService".
TEST(AgentRecords, StatusMissingAnyKeyFailsNamingIt) {
    const std::vector<std::pair<std::string, std::string>> keys = {{"sync_api_service", "syncApiService"},
                                                                   {"sync_agent_service", "syncAgentService"},
                                                                   {"sync_agent_status", "syncAgentStatus"},
                                                                   {"sync_iteration_count", "syncIterationCount"},
                                                                   {"last_update", "lastUpdate"}};
    for (const auto& [key, member] : keys) {
        json j = statusJson();
        j.erase(key);
        EXPECT_TRUE(contains(errorOf([&] { decodeJson<SyncStatusReadV1>(j); }), required("SyncStatusReadV1", member)))
            << key;
    }
}

// An enum value is read from its wire text or from its member name, but written only as wire text:
// "noConnection" goes in and "no_connection" comes out.
TEST(AgentRecords, AgentStatusByMemberNameAndBadTexts) {
    json j = statusJson();
    j["sync_agent_status"] = "noConnection";
    auto s = decodeJson<SyncStatusReadV1>(j);
    EXPECT_EQ(s.syncAgentStatus(), SyncAgentStatus::noConnection);
    EXPECT_EQ(encode<SyncStatusReadV1>(s)["sync_agent_status"], "no_connection");
    // Matching is exact: another letter case, an empty text, a number and an unknown word all fail
    // instead of falling back to some default status. Each pass overwrites the same key, so no
    // earlier bad value lingers.
    for (const json& bad : {json("NO_CONNECTION"), json(""), json(3), json("sleeping")}) {
        j["sync_agent_status"] = bad;
        EXPECT_NE(errorOf([&] { decodeJson<SyncStatusReadV1>(j); }), "no error") << bad;
    }
    EXPECT_EQ(decodeJson<ServiceStatus>("notInstalled"), ServiceStatus::notInstalled);
    EXPECT_EQ(decodeJson<LogService>("syncAgent"), LogService::syncAgent);
    EXPECT_EQ(encode<LogService>(LogService::syncAgent), "sync_agent");
}

TEST(AgentRecords, AgentErrorViewedDefaultAndNullableMembers) {
    auto e = decodeJson<SyncStatusErrors>(errorJson());
    EXPECT_EQ(e.viewed(), false);
    EXPECT_EQ(encode<SyncStatusErrors>(e)["viewed"], false);
    // The default stands in for a missing key only; an explicit null for "viewed" is an error.
    json nullViewed = errorJson();
    nullViewed["viewed"] = nullptr;
    EXPECT_NE(errorOf([&] { decodeJson<SyncStatusErrors>(nullViewed); }), "no error");
    // Here null means the same as a missing key: the record equals the one read without
    // "log_context", and the key is left out when written.
    json nullContext = errorJson();
    nullContext["log_context"] = nullptr;
    EXPECT_EQ(decodeJson<SyncStatusErrors>(nullContext), e);
    EXPECT_FALSE(encode<SyncStatusErrors>(e).contains("log_context"));
    // The update record has no default for its flag, unlike SyncStatusErrors, so building it with
    // nothing set fails and names the member.
    EXPECT_EQ(errorOf([] { SyncStatusErrorUpdate::make([](auto&) {}); }), required("SyncStatusErrorUpdate", "viewed"));
    EXPECT_EQ(encode<SyncStatusErrorUpdate>(SyncStatusErrorUpdate::make([](auto& b) { b.viewed(true); })),
              json({{"viewed", true}}));
}

TEST(AgentRecords, DateTimesReadAsInstantsAndOnlyUtcIsWritten) {
    json j = errorJson();
    // Noon at an offset of two hours is 10:00 in UTC; the offset is resolved on reading, so the
    // member compares equal to the UTC instant.
    j["log_timestamp"] = "2024-05-01T12:00:00+02:00";
    EXPECT_EQ(decodeJson<SyncStatusErrors>(j).logTimestamp(), wire::DateTime::utc(2024, 5, 1, 10));
    j["log_timestamp"] = "not a time";
    EXPECT_NE(errorOf([&] { decodeJson<SyncStatusErrors>(j); }), "no error");
    // Building a record with a local time succeeds; the refusal comes only when it is encoded, so
    // a caller must convert to UTC before sending.
    auto local = SyncStatusErrors::make([](auto& b) {
        b.id(1).syncIteration(1).logException("E").logTimestamp(wire::DateTime::local(2024, 5, 1, 12));
    });
    EXPECT_TRUE(contains(errorOf([&] { encode<SyncStatusErrors>(local); }), "Must be in utc for serialization."));
}

TEST(AgentRecords, EqualityHashAndCopyWithChanges) {
    auto a = decodeJson<SyncStatusErrors>(errorJson());
    // rebuild leaves its source as it was and returns a changed record, which is why a can still
    // be compared with b afterwards.
    auto b = a.rebuild([](auto& builder) { builder.viewed(true); });
    EXPECT_NE(a, b);
    // Setting the flag back gives a record made by a different route, yet equal to a and with the
    // same hash: both depend on content, not on identity.
    EXPECT_EQ(b.rebuild([](auto& builder) { builder.viewed(false); }), a);
    EXPECT_EQ(b.rebuild([](auto& builder) { builder.viewed(false); }).hashCode(), a.hashCode());
    EXPECT_EQ(a.toBuilder().build(), a);
    // A builder that was never changed hands back the very object it came from, a stronger promise
    // than the equality checked above.
    EXPECT_TRUE(a.toBuilder().build().sameObject(a));
}

TEST(AgentRecords, DebugTextListsSetMembers) {
    // The unset log context does not appear at all, while "viewed" does, although the input never
    // gave it: a default counts as set.
    EXPECT_EQ(decodeJson<SyncStatusErrors>(errorJson()).toString(),
              "SyncStatusErrors {\n  id=1,\n  syncIteration=3,\n  logException=E,\n"
              "  logTimestamp=2024-05-01 10:00:00.000Z,\n  viewed=false,\n}");
}

// ---- validation bodies -------------------------------------------------------------

TEST(ValidationRecords, ValidationAnswerWithTextSteps) {
    auto v = decode<HTTPValidationError>(
        R"({"detail": [{"loc": ["body", "name"], "msg": "Field required", "type": "missing"}]})");
    // These two are assertions that stop the test, because the lines after them dereference the
    // optional and index the list.
    ASSERT_TRUE(v.detail().has_value());
    ASSERT_EQ(v.detail()->size(), 1u);
    const auto e = (*v.detail())[0];
    ASSERT_EQ(e.loc().size(), 2u);
    EXPECT_EQ(e.loc()[0].anyOf().lowest().asText(), "body");
    EXPECT_EQ(e.loc()[1].anyOf().lowest().asText(), "name");
    EXPECT_EQ(e.msg(), "Field required");
}

TEST(ValidationRecords, LocationStepsAreTextsOrIntegers) {
    auto e = decode<ValidationError>(R"({"loc": [0, "0"], "msg": "m", "type": "t"})");
    // A step keeps its value under the position of the type it matched, text at 0 and integer at
    // 1. The number 0 therefore lands at position 1 and the text "0" at position 0, with no
    // conversion between them.
    EXPECT_EQ(e.loc()[0].anyOf().lowestPosition(), 1);
    EXPECT_EQ(e.loc()[1].anyOf().lowestPosition(), 0);
    // Comparing the dumped text is stricter than comparing JSON values, where 0 and 0.0 would
    // count as equal.
    EXPECT_EQ(encode<ValidationError>(e)["loc"].dump(), R"([0,"0"])");
    EXPECT_EQ(e.loc()[0], locationStep(std::int64_t(0)));
    EXPECT_EQ(e.loc()[1], locationStep("0"));
    // The entries are spliced in as raw JSON without quotes, so true is a boolean and not a text.
    // A fraction is not rounded to an integer either.
    for (const char* bad : {"1.5", "true", "null", "[]", "{}"})
        EXPECT_NE(errorOf([&] {
                      decode<HTTPValidationError>(std::string(R"({"detail": [{"loc": [)") + bad +
                                                  R"(], "msg": "m", "type": "t"}]})");
                  }),
                  "no error")
            << bad;
}

TEST(ValidationRecords, MissingLocIsAnEmptyListAndNullFails) {
    // A missing "loc" becomes an empty list and is then written out as [], so the encoded body has
    // a key that the input lacked.
    auto e = decode<ValidationError>(R"({"msg": "m", "type": "t"})");
    EXPECT_TRUE(e.loc().empty());
    EXPECT_EQ(encode<ValidationError>(e), json::parse(R"({"loc": [], "msg": "m", "type": "t"})"));
    EXPECT_NE(errorOf([] { decode<ValidationError>(R"({"loc": null, "msg": "m", "type": "t"})"); }), "no error");
    // This body lacks both "loc" and "msg", but the error names "msg", since only that one has
    // nothing to stand in for it.
    EXPECT_TRUE(contains(errorOf([] { decode<ValidationError>(R"({"type": "t"})"); }), required("ValidationError", "msg")));
}

TEST(ValidationRecords, InputAndContextHoldAnyJson) {
    auto e = decode<ValidationError>(
        R"({"msg": "m", "type": "t", "input": {"a": [1, 2.5, null]}, "ctx": {"limit": 3}})");
    EXPECT_EQ(*e.input(), json::parse(R"({"a": [1, 2.5, null]})"));
    EXPECT_EQ(*e.ctx(), json::parse(R"({"limit": 3})"));
    EXPECT_EQ(encode<ValidationError>(e),
              json::parse(R"({"loc": [], "msg": "m", "type": "t", "input": {"a": [1, 2.5, null]}, "ctx": {"limit": 3}})"));
    EXPECT_EQ(encode<ValidationError>(e)["input"]["a"][1].dump(), "2.5");
    auto text = decode<ValidationError>(R"({"msg": "m", "type": "t", "input": "abc"})");
    EXPECT_EQ(*text.input(), json("abc"));
    // A null at the top of "input" reads as unset and is dropped on writing, whereas the null
    // nested inside the list above is kept as data. "ctx" differs: null there is an error.
    auto nullInput = decode<ValidationError>(R"({"msg": "m", "type": "t", "input": null})");
    EXPECT_FALSE(nullInput.input().has_value());
    EXPECT_FALSE(encode<ValidationError>(nullInput).contains("input"));
    EXPECT_NE(errorOf([] { decode<ValidationError>(R"({"msg": "m", "type": "t", "ctx": null})"); }), "no error");
}

TEST(ValidationRecords, HttpValidationErrorWithoutDetail) {
    auto v = decode<HTTPValidationError>("{}");
    EXPECT_FALSE(v.detail().has_value());
    EXPECT_EQ(encode<HTTPValidationError>(v), json::object());
    EXPECT_NE(errorOf([] { decode<HTTPValidationError>(R"({"detail": null})"); }), "no error");
    // An empty list stays distinct from no list: [] is written back as [], while the unset detail
    // above leaves the object empty.
    EXPECT_EQ(encode<HTTPValidationError>(decode<HTTPValidationError>(R"({"detail": []})")),
              json::parse(R"({"detail": []})"));
}

TEST(ValidationRecords, AgentErrorBody) {
    // In this record a null "detail" is accepted and omitted on writing, unlike the one in
    // HTTPValidationError, which refuses null.
    auto k = decode<Kapleterror>(R"({"error": "boom", "detail": null})");
    EXPECT_FALSE(k.detail().has_value());
    EXPECT_EQ(encode<Kapleterror>(k), json({{"error", "boom"}}));
    EXPECT_TRUE(contains(errorOf([] { decode<Kapleterror>(R"({"detail": "d"})"); }), required("Kapleterror", "error")));
}

// ---- the registry ------------------------------------------------------------------

TEST(Registry, HoldsEveryKindOfTheAgentAndTheSameCodecsInAllFour) {
    // The check runs one way: every name listed must be registered, but a kind added to the
    // registry and not to this list goes unnoticed.
    std::set<std::string> names;
    for (const auto& t : kindTypes()) names.insert(t.name());
    for (const char* name :
         {"BodyReportSyncAgentApiV1SyncAgentReportErrorPost", "BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost",
          "ContentAwareChecksum", "DataConvertor", "DataConvertorTypeEnum", "DatasetSyncRecordData",
          "DatasetSyncRecordDataLogsInner", "Kapleterror", "ErrorEntry", "ErrorEntryTypeEnum", "FileStatus",
          "FileUploadInfo", "HTTPValidationError", "LogEntry", "LogEntryTypeEnum", "LogService", "OrderDirection",
          "ServiceStatus", "SyncAgentStatus", "SyncItemReadSummaryV1", "SyncItemReadV1", "SyncItemSortKey",
          "SyncItemStatus", "SyncStatusErrorUpdate", "SyncStatusErrors", "SyncStatusReadV1", "TaskEntry",
          "TaskEntryTypeEnum", "ValidationError", "ValidationErrorLocInner"}) {
        EXPECT_TRUE(names.count(name)) << name;
        for (const wire::Serializers* s : {&baseSerializers(), &serializers(), &standardSerializers(), &customSerializers()})
            EXPECT_NE(s->codecFor(name), nullptr) << name;
    }
    EXPECT_NE(customSerializers().codecFor("Date"), nullptr);
    EXPECT_NE(customSerializers().codecFor("DateTime"), nullptr);
    EXPECT_FALSE(serializers().hasJsonPlugin());
    EXPECT_TRUE(customSerializers().hasJsonPlugin());
    // Builder factories are looked up by the full list type, element included, so a list of
    // records and a list of texts are checked separately.
    EXPECT_TRUE(customSerializers().hasBuilderFactory(wire::ValueTraits<wire::ListOf<FileUploadInfo>>::type()));
    EXPECT_TRUE(customSerializers().hasBuilderFactory(wire::ValueTraits<wire::ListOf<std::string>>::type()));
}

TEST(Registry, FlatFormWithoutThePluginRoundTrips) {
    auto e = decodeJson<SyncStatusErrors>(errorJson());
    // Without the JSON plugin a record is encoded as an array that begins with its first key, not
    // as an object. Such output has to be decoded by the same plugin-free registry, as the last
    // line does.
    const json flat = serializers().encodeAs<SyncStatusErrors>(e);
    ASSERT_TRUE(flat.is_array());
    EXPECT_EQ(flat[0], "id");
    EXPECT_EQ(serializers().decodeAs<SyncStatusErrors>(flat), e);
}

TEST(Registry, ServerRecordsOfTheSameNamesAreOtherTypes) {
    // The sync client's ValidationError carries "input" and "ctx"; it is its own kind.
    EXPECT_EQ(ValidationError::recordKind().name(), "ValidationError");
    EXPECT_TRUE(ValidationError::recordKind().indexOfKey("ctx").has_value());
    EXPECT_EQ(FileStatus::OK, decodeJson<FileStatus>("OK"));
    EXPECT_NE(errorOf([] { decodeJson<FileStatus>("secured"); }), "no error");
}
