// Sync items, their sync records with files and log entries.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace sync_client;
using namespace sync_test;

namespace {

// Gives each caller a fresh, complete summary that the tests then alter with with() or without().
// The values are already in the form the writer uses, such as three fraction digits in
// "12:00:00.000Z", so a decoded and encoded copy can be compared with it directly.
json summaryJson() {
    return json::parse(R"({"id": 7, "data_identifier": "run-7", "dataset_uuid": "d-7", "sync_priority": 3,
        "has_priority": false, "owner": "alice", "attempts": 2, "status": "pending",
        "last_update": "2024-05-01T12:00:00.000Z"})");
}

// Takes the document by value, so the erase touches a copy and the caller's json keeps the key.
// Erasing a key that is not there changes nothing, so a misspelt key would give back the full
// document.
json without(json j, const std::string& key) {
    j.erase(key);
    return j;
}

}  // namespace

// A full round trip. The json type has to keep insertion order, since a later test expects "raw"
// before "derived"; comparing two such objects then also compares the order of their keys.
TEST(ItemRecords, SummaryReadsEveryMemberAndWritesThemBackInOrder) {
    auto item = decodeJson<SyncItemReadSummaryV1>(summaryJson());
    EXPECT_EQ(item.id(), 7);
    EXPECT_EQ(item.dataIdentifier(), "run-7");
    EXPECT_EQ(item.datasetUuid(), "d-7");
    EXPECT_EQ(item.syncPriority(), wire::Number(3));
    EXPECT_FALSE(item.hasPriority());
    EXPECT_EQ(item.owner(), "alice");
    EXPECT_EQ(item.attempts(), 2);
    EXPECT_EQ(item.status(), SyncItemStatus::pending);
    // The time parts left out of utc() count as zero, so this is 12:00:00.000.
    EXPECT_EQ(item.lastUpdate(), wire::DateTime::utc(2024, 5, 1, 12));
    EXPECT_EQ(encode<SyncItemReadSummaryV1>(item), summaryJson());
}

// A nullable member has one unset state, however the sender expressed it.
TEST(ItemRecords, OwnerNullAndAbsentAreTheSameAndWrittenWithoutKey) {
    auto absent = decodeJson<SyncItemReadSummaryV1>(without(summaryJson(), "owner"));
    auto null = decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "owner", nullptr));
    EXPECT_EQ(absent, null);
    // Equal items must hash alike, or a hashed container could hold both.
    EXPECT_EQ(absent.hashCode(), null.hashCode());
    EXPECT_FALSE(encode<SyncItemReadSummaryV1>(null).contains("owner"));
}

// The number remembers whether it was an integer or a real for writing, but that form takes no
// part in equality or hashing.
TEST(ItemRecords, PriorityKeepsIntegerOrRealAndComparesByValue) {
    auto three = decodeJson<SyncItemReadSummaryV1>(summaryJson());
    auto threeReal = decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "sync_priority", 3.0));
    auto half = decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "sync_priority", 2.5));
    EXPECT_TRUE(three.syncPriority().isInteger());
    EXPECT_FALSE(half.syncPriority().isInteger());
    // The texts are compared because json treats 3 and 3.0 as equal; only dump() shows that the
    // integer was not turned into a real.
    EXPECT_EQ(encode<SyncItemReadSummaryV1>(three)["sync_priority"].dump(), "3");
    EXPECT_EQ(encode<SyncItemReadSummaryV1>(half)["sync_priority"].dump(), "2.5");
    EXPECT_EQ(three, threeReal);
    // The hash has to come from the numeric value: hashing the stored form would separate 3 from
    // 3.0, although they compare equal.
    EXPECT_EQ(three.hashCode(), threeReal.hashCode());
    EXPECT_NE(three, half);
}

// The text "3" is in the list to show that even a numeric string is not converted.
TEST(ItemRecords, PriorityTakesOnlyJsonNumbersNotTheNumberTexts) {
    for (const char* text : {"NaN", "INF", "-INF", "3"}) {
        // errorOf gives the text of what was thrown, and "no error" when the call succeeded, so
        // comparing with that text is how a test demands some failure without fixing its wording.
        const std::string error = errorOf([&] { decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "sync_priority", text)); });
        EXPECT_NE(error, "no error") << text;
    }
}

// Reading takes two spellings, "no_mapping" and "noMapping", while writing uses only the first.
// Code that compares raw documents must therefore not expect the spelling it read to come back.
TEST(ItemRecords, StatusReadsWireTextOrMemberNameAndWritesWireText) {
    auto byName = decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "status", "noMapping"));
    EXPECT_EQ(byName.status(), SyncItemStatus::noMapping);
    EXPECT_EQ(encode<SyncItemReadSummaryV1>(byName)["status"], "no_mapping");
    EXPECT_EQ(decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "status", "no_credentials")).status(),
              SyncItemStatus::noCredentials);
    // These stand for a text in neither spelling (case matters), an empty text and a value that is
    // no text at all.
    for (const json& bad : {json("NO_MAPPING"), json(""), json(5)}) {
        const auto error = errorOf([&] { decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "status", bad)); });
        EXPECT_TRUE(contains(error, "Deserializing to 'SyncItemReadSummaryV1'")) << error;
        // The argument error carries the text (the empty text for a non-text).
        EXPECT_TRUE(contains(error, "failed due to: " + (bad.is_string() ? bad.get<std::string>() : std::string())))
            << error;
    }
}

// Members are found by key and not by position, and unknown keys are skipped, so a sender may add
// fields without breaking this reader.
TEST(ItemRecords, UndeclaredKeysAndAnyKeyOrderAreAccepted) {
    json reordered = json::object();
    // The loop needs both iterators from one object, so the document is held here instead of
    // calling summaryJson() for each end.
    const json base = summaryJson();
    // Walks backwards to reverse the keys: "last_update" is inserted first and "id" last. The step
    // comes before the access because end() cannot be dereferenced, and the loop stops once the
    // first key has been copied.
    for (auto it = base.end(); it != base.begin();) {
        --it;
        reordered[it.key()] = *it;
    }
    reordered["newer_agent_field"] = {{"x", 1}};
    reordered["sync_record"] = {{"sync_time", "2024-05-01T12:00:00Z"}};  // not declared by the summary
    EXPECT_EQ(decodeJson<SyncItemReadSummaryV1>(reordered), decodeJson<SyncItemReadSummaryV1>(base));
}

TEST(ItemRecords, RequiredMembersMissingOrNullFailNamingTheMember) {
    // The key removed is "last_update", but the error names the C++ member, lastUpdate.
    const auto missing = errorOf([] { decodeJson<SyncItemReadSummaryV1>(without(summaryJson(), "last_update")); });
    EXPECT_TRUE(contains(missing, required("SyncItemReadSummaryV1", "lastUpdate"))) << missing;
    // A null in a required member is reported differently from a missing key, so the two cases
    // need separate checks.
    const auto null = errorOf([] { decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "attempts", nullptr)); });
    EXPECT_TRUE(contains(null, "got null")) << null;
    // An integer member takes JSON integers only.
    EXPECT_NE(errorOf([] { decodeJson<SyncItemReadSummaryV1>(with(summaryJson(), "id", 7.0)); }), "no error");
    EXPECT_NE(errorOf([] { decodeJson<SyncItemReadSummaryV1>(json::parse(R"({"id": 1e2})")); }), "no error");
}

// Reading a list is all or nothing: the sound first element does not survive a bad second one.
TEST(ItemRecords, OneBadElementFailsTheWholeList) {
    json list = json::array({summaryJson(), without(summaryJson(), "dataset_uuid")});
    EXPECT_TRUE(contains(errorOf([&] { decodeJson<wire::ListOf<SyncItemReadSummaryV1>>(list); }),
                         required("SyncItemReadSummaryV1", "datasetUuid")));
    // Repairing just the second element makes the same list readable, which shows that it alone
    // caused the failure.
    list[1] = summaryJson();
    EXPECT_EQ(decodeJson<wire::ListOf<SyncItemReadSummaryV1>>(list).size(), 2u);
}

// A null record reads as no record and, like an unset owner, is left out when written.
TEST(ItemRecords, ItemWithNullSyncRecordHasNone) {
    auto item = decodeJson<SyncItemReadV1>(with(summaryJson(), "sync_record", nullptr));
    EXPECT_FALSE(item.syncRecord().has_value());
    EXPECT_FALSE(encode<SyncItemReadV1>(item).contains("sync_record"));
}

TEST(ItemRecords, ItemWithSyncRecordReadsFilesAndLogsAndWritesThemBack) {
    // The second file has only its name and "derived" is an empty list, so the document covers
    // both a filled-in default and a group that must survive without files.
    const json record = json::parse(R"({
        "dataset_sync_path": "/data/run-7", "sync_time": "2024-05-01T11:30:00.000Z",
        "files": {"raw": [{"filename": "a.h5", "size": 10, "status": "OK"}, {"filename": "b.txt"}],
                  "derived": []},
        "logs": [{"message": "done", "date": "2024-05-01T11:30:00.000Z", "type": "log"}]})");
    auto item = decodeJson<SyncItemReadV1>(with(summaryJson(), "sync_record", record));
    // ASSERT stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(item.syncRecord().has_value());
    const auto sr = *item.syncRecord();
    EXPECT_EQ(sr.version(), 1);
    ASSERT_TRUE(sr.files().has_value());
    // The map keeps the document's order; sorted keys would put "derived" first.
    EXPECT_EQ(sr.files()->keys(), (std::vector<std::string>{"raw", "derived"}));
    const auto raw = *sr.files()->get("raw");
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].status(), FileStatus::OK);
    EXPECT_EQ(raw[1].status(), FileStatus::ERROR);  // the default
    // A log element is a wrapper that may hold several kinds of entry, so the wanted kind has to
    // be asked for before its members can be read.
    EXPECT_EQ(asLogEntry((*sr.logs())[0])->message(), "done");

    // The written record differs from the one read by its defaults. Version 1 was absent from the
    // input and is written first, so it starts the expected object and the record's own keys
    // follow in their order.
    json expected = json::object({{"version", 1}});
    for (auto it = record.begin(); it != record.end(); ++it) expected[it.key()] = *it;
    // b.txt came without a status, so it is written with the default "ERROR"; a.h5 keeps its "OK".
    expected["files"]["raw"][1]["status"] = "ERROR";
    EXPECT_EQ(encode<SyncItemReadV1>(item)["sync_record"], expected);
}

// The item does not fall back to having no record when the record is present but unreadable. The
// message keeps both the innermost cause and the outer type, so a reader can find the faulty
// field.
TEST(ItemRecords, AFailureInsideTheSyncRecordMakesTheItemUnreadable) {
    const json badFile = json::parse(R"({"sync_time": "2024-05-01T11:30:00Z", "files": {"raw": [{"size": 3}]}})");
    const auto error = errorOf([&] { decodeJson<SyncItemReadV1>(with(summaryJson(), "sync_record", badFile)); });
    EXPECT_TRUE(contains(error, required("FileUploadInfo", "filename"))) << error;
    EXPECT_TRUE(contains(error, "Deserializing to 'SyncItemReadV1'")) << error;
}

// Both report bodies are built through make(), which hands a builder to the callback and builds
// once the callback returns.
TEST(ItemRecords, ReportBodyIsTheObjectWithMessageAlone) {
    auto body = BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost::make(
        [](auto& b) { b.message("abc"); });
    EXPECT_EQ(encode<BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost>(body), json({{"message", "abc"}}));
    // Nothing is being decoded here, so the text is exactly the missing-member message, without
    // the "Deserializing to" part that reading adds.
    EXPECT_EQ(errorOf([] { BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost::make([](auto&) {}); }),
              required("BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost", "message"));
    EXPECT_EQ(errorOf([] { BodyReportSyncAgentApiV1SyncAgentReportErrorPost::make([](auto&) {}); }),
              required("BodyReportSyncAgentApiV1SyncAgentReportErrorPost", "message"));
    // Reading ignores other keys.
    auto read = decode<BodyReportSyncAgentApiV1SyncAgentReportErrorPost>(R"({"x": 1, "message": "m"})");
    EXPECT_EQ(read.message(), "m");
    // The debug form puts a comma after the last member too.
    EXPECT_EQ(read.toString(), "BodyReportSyncAgentApiV1SyncAgentReportErrorPost {\n  message=m,\n}");
}

// Member names and wire texts can differ: lastUpdate is written "last_update", yet syncpriority
// has no underscore in either form. Deriving one from the other by rule would break the sort key.
TEST(ItemRecords, SortKeyAndDirectionWireTexts) {
    EXPECT_EQ(encode<SyncItemSortKey>(SyncItemSortKey::syncpriority), "syncpriority");
    EXPECT_EQ(encode<SyncItemSortKey>(SyncItemSortKey::lastUpdate), "last_update");
    EXPECT_EQ(decodeJson<SyncItemSortKey>("lastUpdate"), SyncItemSortKey::lastUpdate);
    EXPECT_EQ(encode<OrderDirection>(OrderDirection::asc), "asc");
    // enumName gives the member's name, not the wire text "no_credentials".
    EXPECT_EQ(wire::enumName(SyncItemStatus::noCredentials), "noCredentials");
}

// ---- the sync record ---------------------------------------------------------------

namespace {
// The smallest record that reads: sync_time is required, and the other members are either
// defaulted or left unset.
json recordJson() { return json::parse(R"({"sync_time": "2024-05-01T11:30:00.000Z"})"); }
}  // namespace

// The default applies only to an absent key. An explicit null is an error, not a request for the
// default.
TEST(SyncRecord, VersionDefaultsToOneAndNullFails) {
    auto r = decodeJson<DatasetSyncRecordData>(recordJson());
    EXPECT_EQ(r.version(), 1);
    EXPECT_EQ(encode<DatasetSyncRecordData>(r)["version"], 1);
    EXPECT_EQ(decodeJson<DatasetSyncRecordData>(with(recordJson(), "version", 2)).version(), 2);
    EXPECT_TRUE(contains(errorOf([] { decodeJson<DatasetSyncRecordData>(with(recordJson(), "version", nullptr)); }),
                         "got null"));
}

// The unset and the empty map stay apart through reading, comparing and writing, so code must test
// has_value() before it looks at the entries.
TEST(SyncRecord, FilesAbsentIsNoMapWhichDiffersFromAnEmptyMap) {
    auto none = decodeJson<DatasetSyncRecordData>(recordJson());
    auto empty = decodeJson<DatasetSyncRecordData>(with(recordJson(), "files", json::object()));
    EXPECT_FALSE(none.files().has_value());
    ASSERT_TRUE(empty.files().has_value());
    EXPECT_TRUE(empty.files()->empty());
    EXPECT_NE(none, empty);
    EXPECT_FALSE(encode<DatasetSyncRecordData>(none).contains("files"));
    EXPECT_EQ(encode<DatasetSyncRecordData>(empty)["files"], json::object());
    // These members may not be null, even though files and logs may be absent. Sending null to
    // mean "none" makes the whole record unreadable.
    for (const char* key : {"files", "logs", "sync_time"})
        EXPECT_NE(errorOf([&] { decodeJson<DatasetSyncRecordData>(with(recordJson(), key, nullptr)); }), "no error")
            << key;
    EXPECT_TRUE(contains(errorOf([] { decodeJson<DatasetSyncRecordData>(json::object()); }),
                         required("DatasetSyncRecordData", "syncTime")));
}

// A file without a status counts as ERROR, so a missing report is not taken for a success. The
// text is matched with its case: "OK" reads and "ok" does not.
TEST(SyncRecord, FileStatusDefaultsToErrorAndNullFails) {
    EXPECT_EQ(decode<FileUploadInfo>(R"({"filename": "a"})").status(), FileStatus::ERROR);
    EXPECT_EQ(decode<FileUploadInfo>(R"({"filename": "a", "status": "OK"})").status(), FileStatus::OK);
    EXPECT_NE(errorOf([] { decode<FileUploadInfo>(R"({"filename": "a", "status": null})"); }), "no error");
    EXPECT_NE(errorOf([] { decode<FileUploadInfo>(R"({"filename": "a", "status": "ok"})"); }), "no error");
    EXPECT_NE(errorOf([] { decode<FileUploadInfo>(R"({"filename": null})"); }), "no error");
    // A nullable member: a JSON null leaves it as it was.
    EXPECT_EQ(decode<FileUploadInfo>(R"({"filename": "a", "content_aware_checksum": null})"),
              decode<FileUploadInfo>(R"({"filename": "a"})"));
}

// The type is a fixed tag. It may be left out, but it is written every time, and any other value,
// null included, is refused.
TEST(SyncRecord, ConverterTypeDefaultsAndAcceptsOnlyItsTag) {
    auto c = decode<DataConvertor>(R"({"method": "nc4", "status": "OK"})");
    EXPECT_EQ(c.type(), DataConvertorTypeEnum::converter);
    EXPECT_EQ(encode<DataConvertor>(c), json::parse(R"({"method": "nc4", "status": "OK", "type": "converter"})"));
    EXPECT_NE(errorOf([] { decode<DataConvertor>(R"({"method": "m", "status": "OK", "type": "task"})"); }), "no error");
    EXPECT_NE(errorOf([] { decode<DataConvertor>(R"({"method": "m", "status": "OK", "type": null})"); }), "no error");
    // The file itself is complete; the error comes from the nested converter and names that type
    // and its missing member.
    EXPECT_TRUE(contains(errorOf([] { decode<FileUploadInfo>(R"({"filename": "f", "converter": {"method": "m"}})"); }),
                         required("DataConvertor", "status")));
}

// The debug text lists only members that have a value, in a fixed order. A nested object is
// indented by two more spaces and closes with "},".
TEST(SyncRecord, FileDebugTextIsTheShownForm) {
    auto plain = decode<FileUploadInfo>(R"({"filename": "a.h5", "size": 10, "status": "OK"})");
    EXPECT_EQ(plain.toString(), "FileUploadInfo {\n  filename=a.h5,\n  size=10,\n  status=OK,\n}");
    // No size and no status are given: the expected text has no size line but does show
    // status=ERROR, because a default counts as a value. The time keeps all six fraction digits.
    auto full = decode<FileUploadInfo>(R"({"filename": "a.h5", "file_m_time": "2024-05-01T12:00:00.123456Z",
        "content_aware_checksum": {"method": "h5", "value": "v"},
        "converter": {"method": "nc4", "status": "ERROR", "error": "bad"}})");
    EXPECT_EQ(full.toString(),
              "FileUploadInfo {\n"
              "  filename=a.h5,\n"
              "  fileMTime=2024-05-01 12:00:00.123456Z,\n"
              "  contentAwareChecksum=ContentAwareChecksum {\n"
              "    method=h5,\n"
              "    value=v,\n"
              "  },\n"
              "  status=ERROR,\n"
              "  converter=DataConvertor {\n"
              "    method=nc4,\n"
              "    status=ERROR,\n"
              "    error=bad,\n"
              "    type=converter,\n"
              "  },\n"
              "}");
}

TEST(SyncRecord, NestedBuildersAreMadeOnAccessAndReportTheirField) {
    FileUploadInfoBuilder b;
    b.filename("x");
    // Calling converter() creates the nested builder inside b and gives access to it, so the
    // method set here stays with b.
    b.converter().method("m");  // status still missing
    // The nested failure is wrapped with the name of the outer field, so the message says where
    // the missing status belongs.
    EXPECT_EQ(errorOf([&] { b.build(); }),
              "Tried to build class \"FileUploadInfo\" but nested builder for field \"converter\" threw: " +
                  required("DataConvertor", "status"));
    // A failed build leaves the builder usable. Method "m" is still set, so adding the status is
    // enough for the next build to succeed.
    b.converter().status(FileStatus::OK);
    EXPECT_EQ(b.build().converter()->type(), DataConvertorTypeEnum::converter);
}

// ---- log entries -------------------------------------------------------------------

TEST(LogEntries, TaggedEntryReadsAsItsKindAlone) {
    // With a "type" present, just the matching kind is held, though this entry also has the
    // message and date that a log entry needs.
    auto task = decode<DatasetSyncRecordDataLogsInner>(
        R"({"type": "task", "name": "scan", "sync_iteration": 1, "date": "2024-05-01T00:00:00Z", "message": "m"})");
    EXPECT_TRUE(asTaskEntry(task).has_value());
    EXPECT_FALSE(asLogEntry(task).has_value());
    EXPECT_FALSE(asErrorEntry(task).has_value());
    // These members fit both a log and an error entry, so the tag alone decides which kind the two
    // following entries become.
    const std::string mixed = R"("message": "m", "exception": "E", "date": "2024-05-01T00:00:00Z")";
    auto log = decode<DatasetSyncRecordDataLogsInner>("{" + mixed + R"(, "type": "log"})");
    EXPECT_TRUE(asLogEntry(log) && !asErrorEntry(log));
    auto error = decode<DatasetSyncRecordDataLogsInner>("{" + mixed + R"(, "type": "error"})");
    EXPECT_TRUE(asErrorEntry(error) && !asLogEntry(error));
}

// Without a tag each kind is tried and fills in its own default type, so more than one can fit.
TEST(LogEntries, UntaggedEntryKeepsEveryKindThatReadsAndShowsAsTheFirst) {
    auto both = decode<DatasetSyncRecordDataLogsInner>(
        R"({"message": "m", "exception": "E", "date": "2024-05-01T00:00:00Z"})");
    // The positions are those of the kinds in the union, not of the hits: error is 0 and log is 2,
    // and 1 is skipped because a task entry needs a name.
    const auto held = both.anyOf().held();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].first, 0);
    EXPECT_EQ(held[1].first, 2);
    EXPECT_EQ(both.anyOf().lowestPosition(), 0);
    // Written back as the merged object of both kinds: the later kind's "type" stands.
    EXPECT_EQ(encode<DatasetSyncRecordDataLogsInner>(both),
              json::parse(R"({"message": "m", "exception": "E", "date": "2024-05-01T00:00:00.000Z", "type": "log"})"));
    auto taskAndLog = decode<DatasetSyncRecordDataLogsInner>(
        R"({"name": "n", "sync_iteration": 2, "date": "2024-05-01T00:00:00Z", "message": "m"})");
    // There is no "exception" here, so the error kind drops out while task and log both fit.
    EXPECT_TRUE(asTaskEntry(taskAndLog) && asLogEntry(taskAndLog) && !asErrorEntry(taskAndLog));
}

// In order: a task without its name, an unknown tag on members that would fit a log entry, a
// message without a date, and a text instead of an object.
TEST(LogEntries, EntryOfNoKindFails) {
    for (const char* bad : {R"({"type": "task", "message": "m", "date": "2024-05-01T00:00:00Z"})",
                            R"({"type": "warning", "message": "m", "date": "2024-05-01T00:00:00Z"})",
                            R"({"message": "m"})", R"("text")"}) {
        const auto error = errorOf([&] { decode<DatasetSyncRecordDataLogsInner>(bad); });
        EXPECT_TRUE(contains(error, "failed to deserialize to any of the provided types: ")) << bad << ": " << error;
    }
}

// The wrapper adds no level of its own to the document.
TEST(LogEntries, WrapperOfOneLogEntryWritesThatEntry) {
    auto entry = LogEntry::make([](auto& b) { b.message("hello").date(wire::DateTime::utc(2024, 5, 1)); });
    EXPECT_EQ(encode<DatasetSyncRecordDataLogsInner>(logEntryOf(entry)), encode<LogEntry>(entry));
    EXPECT_EQ(encode<LogEntry>(entry),
              json::parse(R"({"message": "hello", "date": "2024-05-01T00:00:00.000Z", "type": "log"})"));
}

TEST(LogEntries, TaskContentAbsentEmptyOrNull) {
    // The members are kept without braces so that each case can append its own; the tag is missing
    // too, and is filled in on writing.
    const std::string base = R"("name": "n", "sync_iteration": 1, "date": "2024-05-01T00:00:00Z")";
    auto none = decode<TaskEntry>("{" + base + "}");
    EXPECT_FALSE(none.content().has_value());
    // Accepts an unset flag as well as false; the written form below then settles that it goes out
    // as false.
    EXPECT_FALSE(none.hasErrors() && *none.hasErrors());
    const json written = encode<TaskEntry>(none);
    EXPECT_FALSE(written.contains("content"));
    EXPECT_EQ(written["has_errors"], false);
    EXPECT_EQ(written["type"], "task");
    auto empty = decode<TaskEntry>("{" + base + R"(, "content": []})");
    ASSERT_TRUE(empty.content().has_value());
    EXPECT_EQ(encode<TaskEntry>(empty)["content"], json::array());
    // As with a record's files, an empty list is a value and differs from an absent one.
    EXPECT_NE(none, empty);
    EXPECT_NE(errorOf([&] { decode<TaskEntry>("{" + base + R"(, "content": null})"); }), "no error");
    EXPECT_NE(errorOf([&] { decode<TaskEntry>("{" + base + R"(, "has_errors": null})"); }), "no error");
}

// Task entries hold log entries, which may again be tasks, so reading recurses and an error at the
// bottom has to travel up through each level.
TEST(LogEntries, TasksNestToAnyDepth) {
    auto task = decode<TaskEntry>(R"({"name": "outer", "sync_iteration": 1, "date": "2024-05-01T00:00:00Z",
        "content": [{"type": "task", "name": "inner", "sync_iteration": 1, "date": "2024-05-01T00:00:01Z",
                     "content": [{"type": "error", "message": "e", "exception": "X", "date": "2024-05-01T00:00:02Z"},
                                 {"type": "log", "message": "l", "date": "2024-05-01T00:00:03Z"}]}]})");
    // The inner task is tagged, so it is held as a task alone and this optional is set.
    const auto inner = asTaskEntry((*task.content())[0]);
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->name(), "inner");
    ASSERT_EQ(inner->content()->size(), 2u);
    EXPECT_EQ(asErrorEntry((*inner->content())[0])->exception(), "X");
    EXPECT_EQ(asLogEntry((*inner->content())[1])->message(), "l");
    // One unreadable nested entry makes the task unreadable.
    EXPECT_NE(errorOf([] {
                  // The faulty entry lies two levels down. It makes "i" unreadable, which in turn
                  // makes "o" unreadable, instead of being dropped from the list.
                  decode<TaskEntry>(R"({"name": "o", "sync_iteration": 1, "date": "2024-05-01T00:00:00Z",
                      "content": [{"type": "task", "name": "i", "sync_iteration": 1, "date": "2024-05-01T00:00:00Z",
                                   "content": [{"type": "error", "message": "no exception or date"}]}]})");
              }),
              "no error");
}
