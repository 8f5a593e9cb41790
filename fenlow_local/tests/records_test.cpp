/*
 * Checks how record types turn into text, JSON, companions and column lists, and how they compare
 * and hash, without opening a database. Two builders return filled rows whose times hang off the
 * fixed kNoon, so expected output can be written as literals. A row goes either straight to
 * toString or toJson, or through toCompanion, whose present slots toColumns then turns into stored
 * values. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "fenlow/records.h"
#include "fixed_times.h"

using namespace fenlow;
using fenlow_test::kNoon;

namespace {

Dataset sampleDataset() {
  Dataset d;
  d.id = 3;
  d.uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  d.altUid = std::nullopt;
  // 1500 µs is one and a half milliseconds: the text form keeps it as .001500, while JSON drops
  // the half and gives noon + 1. A whole-millisecond time such as kNoon prints just three digits.
  d.collected = kNoon + std::chrono::microseconds(1500);
  d.created = kNoon;
  d.modified = kNoon;
  d.name = "Run_07";
  d.scopeId = 1;
  d.creator = "ada";
  d.description = "T=10 mK";
  d.keywords = {"cal", "qubit"};
  d.searchHelper = "Run 07";
  d.ranking = 0;
  d.synchronized = true;
  return d;
}

// Fields not assigned here, such as S3Validity and etag, stay null; the JSON and companion tests
// rely on that.
File sampleFile() {
  File f;
  f.id = 9;
  f.name = "Notes";
  f.filename = "notes.txt";
  f.uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  f.versionId = 2;
  f.creator = "ada";
  f.type = LocalFileType::TEXT;
  f.scopeId = 1;
  f.datasetId = 3;
  // 999 µs is just short of a millisecond, so truncation must give exactly noon, 1704110400000;
  // rounding to nearest would end in 001.
  f.collected = kNoon + std::chrono::microseconds(999);
  f.created = kNoon;
  f.modified = kNoon;
  f.size = 42;
  f.status = LocalFileStatus::complete;
  f.synchronized = false;
  f.ranking = 1;
  return f;
}

}  // namespace

TEST(Records, DatasetTextForm) {
  EXPECT_EQ(sampleDataset().toString(),
            "Dataset(id: 3, uuid: 6ba7b810-9dad-11d1-80b4-00c04fd430c8, altUid: null, "
            "collected: 2024-01-01 12:00:00.001500Z, created: 2024-01-01 12:00:00.000Z, "
            "modified: 2024-01-01 12:00:00.000Z, name: Run_07, scopeId: 1, creator: ada, description: T=10 mK, "
            "keywords: [cal, qubit], searchHelper: Run 07, ranking: 0, synchronized: true)");
}

TEST(Records, DatasetJsonFormInColumnOrder) {
  const Json j = sampleDataset().toJson();
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so an object that sorts its keys, as the default
  // nlohmann::json does, would fail here.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "uuid", "altUid", "collected", "created", "modified", "name",
                                            "scopeId", "creator", "description", "keywords", "searchHelper",
                                            "ranking", "synchronized"}));
  EXPECT_EQ(j["collected"], millisecondsSinceEpoch(kNoon) + 1);
  EXPECT_TRUE(j["altUid"].is_null());
  EXPECT_EQ(j["keywords"], Json::array({"cal", "qubit"}));
}

TEST(Records, FileJsonFormWritesNullAndEpochMilliseconds) {
  const Json j = sampleFile().toJson();
  // A null field keeps its key. Reading a missing key with operator[] on a const Json is
  // undefined, so presence is checked first.
  EXPECT_TRUE(j.contains("S3Validity"));
  EXPECT_TRUE(j["S3Validity"].is_null());
  EXPECT_EQ(j["collected"], 1704110400000);
  EXPECT_EQ(j["type"], "TEXT");
  EXPECT_EQ(j["status"], "complete");
  EXPECT_EQ(std::prev(j.end()).key(), "ranking");
}

TEST(Records, ToCompanionMakesNullFieldsAbsent) {
  const DatasetsCompanion c = sampleDataset().toCompanion();
  // Null turns into an absent slot, not a present null, so a write built from this companion
  // leaves the column out instead of setting it to NULL.
  EXPECT_FALSE(c.altUid.present());
  ASSERT_TRUE(c.description.present());
  EXPECT_EQ(c.description.value(), OptText("T=10 mK"));
  EXPECT_TRUE(c.keywords.present());
  EXPECT_TRUE(c.synchronized.present());

  const FilesCompanion fc = sampleFile().toCompanion();
  EXPECT_FALSE(fc.S3Validity.present());
  EXPECT_FALSE(fc.etag.present());
  EXPECT_TRUE(fc.ranking.present());
}

TEST(Records, CompanionColumnsHoldOnlyPresentSlotsInStoredForm) {
  // altUid is given an empty OptText, which makes a present slot holding null; the slots not named
  // here stay absent.
  DatasetsCompanion c{.uuid = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                      .altUid = OptText(),
                      .collected = kNoon,
                      .keywords = std::vector<std::string>{"a"},
                      .synchronized = true};
  const ColumnValues cols = c.toColumns();
  // Columns come in declaration order with absent ones skipped, so the indexes below are positions
  // among the five set slots. ASSERT stops the test before a short list is indexed.
  ASSERT_EQ(cols.size(), 5u);
  EXPECT_EQ(cols[0].first, "uuid");
  EXPECT_EQ(std::get<std::string>(cols[0].second), "6ba7b8109dad11d180b400c04fd430c8");
  EXPECT_EQ(cols[1].first, "alt_uid");
  EXPECT_TRUE(isNull(cols[1].second));  // present null writes NULL
  EXPECT_EQ(std::get<std::string>(cols[2].second), "2024-01-01 12:00:00.000");
  EXPECT_EQ(std::get<std::string>(cols[3].second), R"(["a"])");
  EXPECT_EQ(std::get<std::int64_t>(cols[4].second), 1);
}

TEST(Records, CompanionTextFormShowsAbsentAndPresent) {
  ScopesCompanion s{.uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8", .name = "Lab", .archived = false};
  EXPECT_EQ(s.toString(),
            "ScopesCompanion(id: Value.absent(), uuid: Value(6ba7b810-9dad-11d1-80b4-00c04fd430c8), "
            "created: Value.absent(), modified: Value.absent(), name: Value(Lab), description: Value.absent(), "
            "archived: Value(false), schemaId: Value.absent())");
  DatasetAttrsCompanion a{.key = "order", .value = "1"};
  EXPECT_EQ(a.toString(),
            "DatasetAttrsCompanion(id: Value.absent(), key: Value(order), value: Value(1), scopeId: Value.absent())");
  // The extra parentheses keep the preprocessor from splitting the macro arguments at the comma
  // inside the braces.
  EXPECT_EQ((DsAttrLinksCompanion{.datasetId = 1, .datasetAttrId = 2}.toString()),
            "DsAttrLinksCompanion(datasetId: Value(1), datasetAttrId: Value(2), rowid: Value.absent())");
  EXPECT_EQ(AlembicVersionsCompanion{.versionNum = std::string("x")}.toString(),
            "AlembicVersionsCompanion(versionNum: Value(x), rowid: Value.absent())");
}

TEST(Records, SmallRowTextAndJsonForms) {
  EXPECT_EQ((DatasetAttr{1, "key", "B12", 2}).toString(), "DatasetAttr(id: 1, key: key, value: B12, scopeId: 2)");
  EXPECT_EQ((DsAttrLink{4, 5}).toString(), "DsAttrLink(datasetId: 4, datasetAttrId: 5)");
  EXPECT_EQ((DatasetAttr{1, "k", "v", 2}).toJson().dump(), R"({"id":1,"key":"k","value":"v","scopeId":2})");
  EXPECT_EQ((DsAttrLink{4, 5}).toJson().dump(), R"({"datasetId":4,"datasetAttrId":5})");
  // The empty description prints as nothing after its colon, while the unset schemaId prints as
  // null, so the two stay distinguishable.
  Scope s{7, "6ba7b810-9dad-11d1-80b4-00c04fd430c8", kNoon, kNoon, "Lab", "", true, std::nullopt};
  EXPECT_EQ(s.toString(),
            "Scope(id: 7, uuid: 6ba7b810-9dad-11d1-80b4-00c04fd430c8, created: 2024-01-01 12:00:00.000Z, "
            "modified: 2024-01-01 12:00:00.000Z, name: Lab, description: , archived: true, schemaId: null)");
  EXPECT_EQ(s.toJson().dump(),
            R"({"id":7,"uuid":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","created":1704110400000,)"
            R"("modified":1704110400000,"name":"Lab","description":"","archived":true,"schemaId":null})");
  TessmoorAppRegisterData t{1, ProcTypes::kaplet_client, "1.0", "/opt", kNoon};
  EXPECT_EQ(t.toString(),
            "TessmoorAppRegisterData(id: 1, type: ProcTypes.kaplet_client, version: 1.0, location: /opt, "
            "lastSession: 2024-01-01 12:00:00.000Z)");
  // JSON carries the bare enumerator name; only the text form above puts ProcTypes. in front.
  EXPECT_EQ(t.toJson()["type"], "kaplet_client");
}

TEST(Records, SignInRowTextFormNeverShowsTokens) {
  UserSettingsData u;
  u.userSub = "ada";
  u.token = R"({"access_token":"secret-access"})";
  u.apiToken = "secret-api";
  const std::string text = u.toString();
  // Both token values contain "secret", so one search covers the two fields.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("token: <redacted>"), std::string::npos);
  EXPECT_NE(text.find("userSub: ada"), std::string::npos);
  UserSettingsTableCompanion c{.token = OptText("secret-x")};
  EXPECT_EQ(c.toString().find("secret"), std::string::npos);
  // The JSON form is the data itself, keyed by field name.
  EXPECT_EQ(u.toJson()["token"], R"({"access_token":"secret-access"})");
  EXPECT_EQ(u.toJson().begin().key(), "id");
  EXPECT_EQ(std::prev(u.toJson().end()).key(), "defaultAttributes");
}

TEST(Records, EqualityAndHash) {
  Dataset a = sampleDataset();
  Dataset b = sampleDataset();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  b.keywords.push_back("x");
  // Only inequality is checked, not the hashes, because unequal rows may still share a hash.
  EXPECT_NE(a, b);
  // Needs a hash and operator== that agree: two equal samples must collapse into one element.
  std::unordered_set<File> files{sampleFile(), sampleFile()};
  EXPECT_EQ(files.size(), 1u);
  File f = sampleFile();
  f.S3Validity = kNoon;
  EXPECT_NE(f, sampleFile());
}
