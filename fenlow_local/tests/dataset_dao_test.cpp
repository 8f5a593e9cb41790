// Dataset queries and the file, scope and attribute-pair access objects on real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "fenlow/dataset_dao.h"
#include "fenlow/dataset_did_dao.h"
#include "fenlow/errors.h"
#include "fenlow/fenlow_db.h"
#include "fenlow/file_dao.h"
#include "fenlow/scope_dao.h"
#include "test_support.h"

using namespace fenlow;
using fenlow_test::RawDb;
using fenlow_test::TempDir;
using Names = std::vector<std::string>;

namespace {

// The number fills the first eight hex digits and the group the next four, so uuidFor(101) gives
// "00000065-9dad-11d1-80b4-00c04fd430c8". Several tests write that UUID out by hand in upper case
// or without dashes, so changing this layout breaks them. The 36 characters and the terminator fit
// the 40-byte buffer.
std::string uuidFor(int n, int group = 0x9dad) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-11d1-80b4-00c04fd430c8", n, group);
  return buf;
}
// Scopes use their own second group, so scope 0xa and a dataset numbered 10 still get different
// UUIDs.
const std::string kScopeA = uuidFor(0xa, 0x5c0e);
const std::string kScopeB = uuidFor(0xb, 0x5c0e);
std::string label(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}
// A time in March 2024, UTC. The default of noon matters to the date filter tests: day(2) as a
// limit equals the collection time of a dataset made with day(2) exactly, which shows whether the
// limit itself is included.
DateTime day(unsigned d, unsigned hour = 12, unsigned minute = 0) { return utcDateTime(2024, 3, d, hour, minute); }

// Gives each test its own temporary directory and database. The tests write through the access
// objects of db and check or tamper with the same file through RawDb, a second connection, so the
// changes must be visible across connections.
class DaoTest : public ::testing::Test {
 protected:
  DatasetDao& dao() { return db->datasetDao(); }
  std::string path() const { return dir.file("sql/kaplet_db.sql"); }

  // The name takes characters 6 and 7 of the UUID, so kScopeA ("0000000a-...") becomes "Scope 0a".
  // One test finds the scope row by that ending.
  static ScopesCompanion scope(const std::string& uuid) {
    return ScopesCompanion{.uuid = uuid, .created = day(1), .modified = day(1), .name = "Scope " + uuid.substr(6, 2),
                           .description = "", .archived = false};
  }
  // Leaves scopeId and datasetId unset. Adding the file as part of a dataset fills both, but a
  // test that inserts a new file through FileDao has to set them itself or the write is refused.
  static FilesCompanion file(const std::string& uuid, std::int64_t version, const std::string& filename,
                             const std::string& name) {
    return FilesCompanion{.name = name,
                          .filename = filename,
                          .uuid = uuid,
                          .versionId = version,
                          .creator = "ada",
                          .type = LocalFileType::HDF5,
                          .collected = day(1),
                          .size = 100,
                          .status = LocalFileStatus::complete,
                          .synchronized = true};
  }
  // Ranking 0 keeps the dataset visible to a default search. The attributes carry no scopeId here,
  // unlike pairs given straight to DatasetDIDDao, and keep the order of the argument, which shows
  // up in the search text.
  static DatasetScopeFileAttrCompanion input(int n, const std::string& name, DateTime collected,
                                             const std::string& scopeUuid = kScopeA,
                                             std::vector<std::pair<std::string, std::string>> attrs = {},
                                             std::vector<FilesCompanion> files = {}) {
    DatasetScopeFileAttrCompanion in;
    in.dataset = DatasetsCompanion{.uuid = uuidFor(n),
                                   .collected = collected,
                                   .created = day(1),
                                   .modified = day(1),
                                   .name = name,
                                   .creator = "ada",
                                   .keywords = std::vector<std::string>{},
                                   .ranking = 0,
                                   .synchronized = true};
    in.scope = scope(scopeUuid);
    in.files = std::move(files);
    for (auto& [k, v] : attrs) in.datasetAttrs.push_back(DatasetAttrsCompanion{.key = k, .value = v});
    return in;
  }
  // Waits for the insert and returns the dataset's row id; a failed insert comes out of get() as
  // an exception, which the tests catch around this call.
  std::int64_t add(const DatasetScopeFileAttrCompanion& in) { return dao().addDatasetScopeFilesDIDs(in).get(); }

  // Keeps the order of the result, so comparing the names checks the sorting as well as the
  // selection.
  Names search(DatasetQuery q) {
    Names n;
    for (const auto& r : dao().getDatasetScopeFileAttrs(std::move(q)).get()) n.push_back(r.dataset.name);
    return n;
  }
  Names searchText(const std::string& text) {
    DatasetQuery q;
    q.searchQuery = text;
    return search(q);
  }
  // Runs one statement through db and waits for it before the second connection reads the file.
  // The answer is a single value as text, so counts are compared with strings such as "1".
  std::string sql(const std::string& query) {
    db->customSelect("SELECT 1").get();
    return RawDb(path()).scalar(query);
  }

  // Four datasets in scope A, one in scope B, collected on different days.
  void addSample() {
    // The five adds must stay in this order: the file is new, so they get the ids 1 to 5, and
    // later tests address the rows by those numbers.
    add(input(1, "cooldown fridge", day(1), kScopeA, {{"sample", "B12"}, {"cooler", "dry"}},
              {file(uuidFor(101), 1, "Run_01.hdf5", "Run_01")}));
    add(input(2, "fridge warmup", day(2), kScopeA, {{"sample", "B13"}, {"cooler", "dry"}}));
    add(input(3, "qubit 4 spectroscopy", day(3), kScopeA, {{"sample", "B12"}, {"cooler", "wet"}}));
    auto hidden = input(4, "hidden fridge", day(4), kScopeA);
    // A ranking of -1 lies below the default minimum, so searches that ask for nothing else see
    // four of the five datasets.
    hidden.dataset.ranking = -1;
    add(hidden);
    // This sample=B12 is a separate pair row from the one in scope A, because pairs are stored per
    // scope.
    add(input(5, "fridge in B", day(5), kScopeB, {{"sample", "B12"}}));
  }

  // Must be declared before db: path() needs it while db is being built, and members are destroyed
  // in reverse, so the database closes before its directory goes.
  TempDir dir;
  std::unique_ptr<FenlowDb> db = std::make_unique<FenlowDb>(path());
};

}  // namespace

TEST_F(DaoTest, AddedDatasetComesBackWithScopeFilesAndAttributes) {
  // The first two files share a UUID and differ in version, which makes them two rows, so three
  // files are expected.
  const auto id = add(input(1, "Run_07", day(1), kScopeA, {{"sample", "B12"}, {"order", "1"}},
                            {file(uuidFor(101), 1, "Run_07.hdf5", "Run_07"), file(uuidFor(101), 2, "Run_07.hdf5", "Run_07"),
                             file(uuidFor(102), 1, "notes.txt", "Notes")}));
  const DatasetScopeFileAttr r = dao().getDatasetById(id).get();
  EXPECT_EQ(r.dataset.uuid, uuidFor(1));
  // The text is the name, each key with its value, then the files, with "_" and "." turned into
  // spaces. A file's own name is added when its filename does not already contain it: "Run_07" is
  // part of "Run_07.hdf5", while "Notes" differs in case from "notes.txt" and so appears.
  EXPECT_EQ(r.dataset.searchHelper, "Run 07 sample B12 order 1 Run 07 hdf5 Run 07 hdf5 notes txt Notes");
  EXPECT_EQ(r.scope.uuid, kScopeA);
  EXPECT_EQ(r.dataset.scopeId, r.scope.id);
  ASSERT_EQ(r.files.size(), 3u);
  for (const auto& f : r.files) {
    EXPECT_EQ(f.datasetId, id);
    EXPECT_EQ(f.scopeId, r.scope.id);
  }
  EXPECT_EQ(r.datasetAttrs, (AttrMap{{"sample", "B12"}, {"order", "1"}}));
  EXPECT_EQ(sql("SELECT count(*) FROM scopes"), "1");
}

TEST_F(DaoTest, AddingAStoredUuidReturnsTheStoredRowUnchanged) {
  const auto id = add(input(1, "first", day(1), kScopeA, {{"k", "v"}}, {file(uuidFor(101), 1, "a.h5", "a")}));
  const auto before = dao().getDatasetById(id).get();
  // Everything but the UUID differs, so any field, file or attribute taken over from this input
  // shows up in the comparison with the row read before.
  auto again = input(1, "second", day(2), kScopeB, {{"k", "other"}}, {file(uuidFor(102), 1, "b.h5", "b")});
  again.dataset.uuid = "00000001-9DAD-11D1-80B4-00C04FD430C8";  // same UUID in another form
  EXPECT_EQ(add(again), id);
  EXPECT_EQ(dao().getDatasetById(id).get(), before);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr"), "1");
  // The scope of the refused input was still made.
  EXPECT_EQ(sql("SELECT count(*) FROM scopes"), "2");
}

TEST_F(DaoTest, AltUidHeldByAnotherDatasetFailsWithoutTyingTheInputToIt) {
  auto a = input(1, "a", day(1));
  a.dataset.altUid = OptText("ALT-1");
  add(a);
  auto b = input(2, "b", day(2), kScopeA, {{"k", "v"}}, {file(uuidFor(102), 1, "b.h5", "b")});
  b.dataset.altUid = OptText("ALT-1");
  // Dataset a was added without files or attributes, so the zero counts below prove that nothing
  // of b was attached to a, the row that holds the alt_uid.
  EXPECT_THROW(add(b), Error);
  EXPECT_EQ(sql("SELECT count(*) FROM datasets"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM ds_attr_link"), "0");
}

TEST_F(DaoTest, SearchByUuidInAnyFormFindsThatDatasetAlone) {
  addSample();
  // "fridge" is in the search text of several datasets; the UUID stage wins.
  RawDb(path()).exec("UPDATE datasets SET search_helper = search_helper || ' 00000002 9dad' WHERE id = 1");
  // The same UUID with dashes, in upper case without dashes, with spaces around it, and in upper
  // case with dashes: each has to be brought to the stored form before the comparison.
  for (const std::string& typed : {uuidFor(2), std::string("000000029DAD11D180B400C04FD430C8"),
                                   "  " + uuidFor(2) + "  ", std::string("00000002-9DAD-11D1-80B4-00C04FD430C8")}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(searchText(typed), Names{"fridge warmup"});
  }
  // Other conditions still apply.
  DatasetQuery q;
  q.searchQuery = uuidFor(2);
  // Dataset 2 is in scope A, so a UUID hit does not bypass the scope condition.
  q.scopeUuids = std::vector<std::string>{kScopeB};
  EXPECT_TRUE(search(q).empty());
}

TEST_F(DaoTest, UuidShapedTextThatMatchesNoUuidFallsToFullTextNotAltUid) {
  addSample();
  const std::string unknown = uuidFor(0x77);
  RawDb raw(path());
  // Dataset 1 gets exactly the typed text as its alt_uid and dataset 3 gets its five parts as
  // words. The result holds dataset 3 alone, so text shaped like a UUID skips the alt_uid
  // comparison and goes on to the full text.
  raw.exec("UPDATE datasets SET alt_uid = '" + unknown + "' WHERE id = 1");
  // The full-text index has to follow this plain UPDATE from another connection, or the search
  // below finds nothing.
  raw.exec("UPDATE datasets SET search_helper = '00000077 9dad 11d1 80b4 00c04fd430c8' WHERE id = 3");
  EXPECT_EQ(searchText(unknown), Names{"qubit 4 spectroscopy"});
}

TEST_F(DaoTest, AltUidMatchesExactlyAsTyped) {
  addSample();
  RawDb(path()).exec("UPDATE datasets SET alt_uid = 'Run 42' WHERE id = 3");
  // The search text of dataset 3 contains neither "Run" nor "42", so the alt_uid is what finds it.
  EXPECT_EQ(searchText("Run 42"), Names{"qubit 4 spectroscopy"});
  // With a trailing space it is not the alt_uid; the full text has no "Run" word.
  EXPECT_TRUE(searchText("Run 42 ").empty());
}

TEST_F(DaoTest, FullTextSearchWithOrderAndPaging) {
  addSample();
  // Newest collection time first: day 5, day 2, day 1. The hidden dataset of day 4 also contains
  // the word but is ranked too low.
  EXPECT_EQ(searchText("fridge"), (Names{"fridge in B", "fridge warmup", "cooldown fridge"}));
  // A typed word also matches as the beginning of a longer one.
  EXPECT_EQ(searchText("fri"), (Names{"fridge in B", "fridge warmup", "cooldown fridge"}));
  // All words are required but their order is free; the quoted text in the next check is matched
  // as a phrase.
  EXPECT_EQ(searchText("fridge cooldown"), Names{"cooldown fridge"});
  EXPECT_EQ(searchText("\"qubit 4\""), Names{"qubit 4 spectroscopy"});
  EXPECT_EQ(searchText("B12"), (Names{"fridge in B", "qubit 4 spectroscopy", "cooldown fridge"}));  // attributes
  EXPECT_EQ(searchText("Run_01"), Names{"cooldown fridge"});                                     // file names
  EXPECT_EQ(searchText("AND"), Names{});        // an operator word is searched as a word
  EXPECT_EQ(searchText("!!!").size(), 4u);      // no term: no full-text condition
  DatasetQuery page;
  page.limit = 2;
  // The visible datasets, newest first, are 5, 3, 2 and 1. Skipping one and taking two leaves 3
  // and 2.
  page.offset = 1;
  EXPECT_EQ(search(page), (Names{"qubit 4 spectroscopy", "fridge warmup"}));
  page.offset = 10;
  EXPECT_TRUE(search(page).empty());
}

TEST_F(DaoTest, RankingFilter) {
  addSample();
  EXPECT_EQ(searchText("hidden"), Names{});
  DatasetQuery byUuid;
  // Even an exact UUID condition keeps the default minimum ranking, so the hidden dataset appears
  // only once the minimum is lowered to -1.
  byUuid.uuid = uuidFor(4);
  EXPECT_TRUE(search(byUuid).empty());
  byUuid.minRanking = -1;
  EXPECT_EQ(search(byUuid), Names{"hidden fridge"});
  // Reading by row id applies no ranking condition.
  EXPECT_EQ(dao().getDatasetById(4).get().dataset.name, "hidden fridge");
  RawDb(path()).exec("UPDATE datasets SET ranking = 1 WHERE id = 2");
  DatasetQuery favourites;
  // The ranking is a lower bound here, unlike in getDistinctDates, where it must be equal.
  favourites.minRanking = 1;
  EXPECT_EQ(search(favourites), Names{"fridge warmup"});
  // The page without stages adds no ranking condition unless asked.
  DatasetQuery all;
  EXPECT_EQ(dao()._getDatasetScopeFileAttrsOptimized(all).get().size(), 5u);
}

TEST_F(DaoTest, ScopeAndDateFilters) {
  addSample();
  DatasetQuery q;
  // An empty list means "in none of the scopes" and finds nothing, while an unset list adds no
  // condition.
  q.scopeUuids = std::vector<std::string>{};
  EXPECT_TRUE(search(q).empty());
  q.scopeUuids = std::vector<std::string>{"0000000B5C0E11D180B400C04FD430C8"};
  EXPECT_EQ(search(q), Names{"fridge in B"});
  q.scopeUuids = std::vector<std::string>{kScopeA, kScopeB};
  // Three visible datasets in scope A and one in scope B.
  EXPECT_EQ(search(q).size(), 4u);

  DatasetQuery dates;
  // Datasets 2 and 5 were collected exactly at the limits and drop out, and dataset 4 is hidden,
  // which leaves dataset 3.
  dates.startDate = day(2);  // strictly later
  dates.endDate = day(5);    // strictly earlier
  EXPECT_EQ(search(dates), Names{"qubit 4 spectroscopy"});
  // One microsecond before noon lets dataset 2 in. Stored times have milliseconds, so a limit
  // rounded up to them would be noon again and lose it.
  dates.startDate = day(2) - std::chrono::microseconds(1);
  EXPECT_EQ(search(dates), (Names{"qubit 4 spectroscopy", "fridge warmup"}));
}

TEST_F(DaoTest, AttributeFilterNeedsEveryKeyWithOneOfItsValues) {
  addSample();
  auto withAttrs = [&](AttributeFilter f, std::optional<std::vector<std::string>> scopes = std::nullopt) {
    DatasetQuery q;
    q.attributes = std::move(f);
    q.scopeUuids = std::move(scopes);
    return search(q);
  };
  // B12 is on datasets 1, 3 and 5, and dry on 1 and 2; only dataset 1 has both. Values of one key
  // are alternatives, while different keys must all match.
  EXPECT_EQ(withAttrs({{"sample", {"B12"}}, {"cooler", {"dry"}}}), Names{"cooldown fridge"});
  EXPECT_EQ(withAttrs({{"sample", {"B12", "B13"}}}),
            (Names{"fridge in B", "qubit 4 spectroscopy", "fridge warmup", "cooldown fridge"}));
  EXPECT_EQ(withAttrs({{"sample", {"B12"}}}, std::vector<std::string>{kScopeA}),
            (Names{"qubit 4 spectroscopy", "cooldown fridge"}));
  // A key without permitted values can't be met, so it empties the result, also when another key
  // does match. Dropping such a key from the filter would wrongly widen the search.
  EXPECT_TRUE(withAttrs({{"sample", {}}}).empty());
  EXPECT_TRUE(withAttrs({{"sample", {"B12"}}, {"cooler", {}}}).empty());
  EXPECT_EQ(withAttrs({}).size(), 4u);  // an empty filter adds no condition

  // The same filter together with a full-text match.
  auto withText = [&](AttributeFilter f, std::optional<std::vector<std::string>> scopes = std::nullopt) {
    DatasetQuery q;
    q.attributes = std::move(f);
    q.scopeUuids = std::move(scopes);
    q.searchQuery = "fridge";
    return search(q);
  };
  EXPECT_EQ(withText({{"sample", {"B12"}}, {"cooler", {"dry"}}}), Names{"cooldown fridge"});
  // Dataset 3 has B12 but not the word "fridge", so it is missing here although the same filter
  // without text found it.
  EXPECT_EQ(withText({{"sample", {"B12", "B13"}}}), (Names{"fridge in B", "fridge warmup", "cooldown fridge"}));
  EXPECT_EQ(withText({{"sample", {"B12"}}}, std::vector<std::string>{kScopeA}), Names{"cooldown fridge"});
  EXPECT_TRUE(withText({{"sample", {}}}).empty());
  EXPECT_TRUE(withText({{"sample", {"B12"}}, {"cooler", {}}}).empty());
}

TEST_F(DaoTest, OneKeyMatchedTwiceDoesNotPassATwoKeyFilter) {
  addSample();
  // Another tool linked two values of "sample" to dataset 2.
  RawDb raw(path());
  // The pair goes into scope A, whose name "Scope 0a" is the one that ends in "0a".
  raw.exec("INSERT INTO dataset_attr (\"key\", value, scope_id) SELECT 'sample', 'B99', id FROM scopes WHERE name LIKE '%0a'");
  raw.exec("INSERT INTO ds_attr_link SELECT 2, id FROM dataset_attr WHERE value = 'B99'");
  DatasetQuery q;
  // Dataset 2 now matches "sample" twice, by B13 and B99, and "cooler" not at all. Two matched
  // pairs equal the two keys of the filter, so counting pairs would let it through; distinct keys
  // have to be counted.
  q.attributes = AttributeFilter{{"sample", {"B13", "B99"}}, {"cooler", {"wet"}}};
  EXPECT_TRUE(search(q).empty());
  q.attributes = AttributeFilter{{"sample", {"B13", "B99"}}, {"cooler", {"dry"}}};
  EXPECT_EQ(search(q), Names{"fridge warmup"});
  // Likewise when a full-text match comes first.
  q.searchQuery = "warmup";
  EXPECT_EQ(search(q), Names{"fridge warmup"});
  q.attributes = AttributeFilter{{"sample", {"B13", "B99"}}, {"cooler", {"wet"}}};
  EXPECT_TRUE(search(q).empty());
}

TEST_F(DaoTest, DatasetWithoutFilesOrAttributesHasEmptyLists) {
  // The dataset must still come back when there is nothing to join it with, its lists being empty.
  const auto id = add(input(1, "bare", day(1)));
  const auto r = dao().getDatasetById(id).get();
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.datasetAttrs.empty());
  // The inner handler checks the message and throws again, so that EXPECT_THROW can check the type
  // as well.
  EXPECT_THROW(
      {
        try {
          dao().getDatasetById(999).get();
        } catch (const NotFoundError& e) {
          EXPECT_STREQ(e.what(), "Dataset with id 999 not found");
          throw;
        }
      },
      NotFoundError);
}

TEST_F(DaoTest, FollowUpReadsAreBatchedForTheWholePage) {
  for (int i = 0; i < 30; ++i) {
    // The minute makes each collection time different, so the order is fixed and dataset 29 is the
    // newest. The attribute "i" repeats the number in the name, which later shows whether each
    // attribute went to its own dataset.
    add(input(i + 1, label("ds", i), day(1, 0, unsigned(i)), i % 2 ? kScopeA : kScopeB, {{"i", std::to_string(i)}},
              {file(uuidFor(1000 + i), 1, label("f", i) + ".h5", "f")}));
  }
  // Count the statements the engine runs for one page.
  static int statements = 0;
  // The trace has to be set on the connection that db itself uses, hence through run(). The
  // counter is static because a lambda passed as a C callback can't capture anything.
  db->run([](Connection& c) {
      sqlite3_trace_v2(
          c.handle(), SQLITE_TRACE_STMT, [](unsigned, void*, void*, void*) { return ++statements, 0; }, nullptr);
    }).get();
  // Reset after the trace is installed, so that statements run before the page don't count.
  statements = 0;
  const auto page = dao().getDatasetScopeFileAttrs(DatasetQuery{}).get();
  // Four statements serve all 30 datasets. Reading files or attributes per dataset would take at
  // least one statement for each and exceed this at once.
  EXPECT_EQ(statements, 4);
  // An empty event mask and a null callback switch the trace off.
  db->run([](Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); }).get();
  ASSERT_EQ(page.size(), 30u);
  for (const auto& r : page) {
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].datasetId, r.dataset.id);
    EXPECT_EQ(r.scope.id, r.dataset.scopeId);
    // For example, "ds17" without its first two characters is "17", the value stored under "i".
    EXPECT_EQ(*r.datasetAttrs.find("i"), r.dataset.name.substr(2));
  }
  EXPECT_EQ(page.front().dataset.name, "ds29");
}

TEST_F(DaoTest, DistinctDates) {
  // A zone where 23:30 UTC is already the next day: the day listed is the UTC one.
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, since changing the variable can invalidate the pointer from getenv.
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // The time zone belongs to the whole process, so the destructor puts it back however the test
  // ends. It distinguishes a variable that was unset from one that was empty, and calls tzset so
  // that the C library takes up the change.
  struct Restore {
    bool had;
    std::string tz;
    ~Restore() {
      if (had) setenv("TZ", tz.c_str(), 1); else unsetenv("TZ");
      tzset();
    }
  } restore{oldTz != nullptr, savedTz};
  addSample();
  // Falls on the same day as dataset 3, at another hour, so the two must give one entry.
  add(input(6, "same day", day(3, 8), kScopeA));
  // 23:30 UTC on 6 March is 08:30 on 7 March in Tokyo, yet the list must show the 6th.
  add(input(7, "late evening", day(6, 23, 30), kScopeA));
  auto dateTexts = [&](AttributeFilter f, std::optional<std::int64_t> ranking, std::vector<std::string> scopes,
                       std::optional<std::string> text) {
    std::vector<std::string> out;
    // Each date is printed in local time and expected at 00:00. The result is thus local midnight
    // of the UTC calendar day: for dataset 7 that is 6 March 00:00 in Tokyo, not midnight UTC,
    // which would print as 09:00.
    for (DateTime d : dao().getDistinctDates(f, ranking, scopes, text).get()) {
      const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(d));
      std::tm tm{};
      localtime_r(&t, &tm);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_hour, tm.tm_min);
      out.push_back(buf);
    }
    // Sorted here so that the checks don't depend on the order in which the dates come back.
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // Without a ranking, the hidden dataset's day 4 is listed, whereas a dataset search leaves it
  // out by default.
  EXPECT_EQ(dateTexts({}, std::nullopt, {kScopeA}, std::nullopt),
            (V{"2024-03-01 00:00", "2024-03-02 00:00", "2024-03-03 00:00", "2024-03-04 00:00", "2024-03-06 00:00"}));
  // Ranking 0 removes day 4, and an empty text adds no condition.
  EXPECT_EQ(dateTexts({}, 0, {kScopeA}, ""), (V{"2024-03-01 00:00", "2024-03-02 00:00", "2024-03-03 00:00",
                                                "2024-03-06 00:00"}));
  EXPECT_EQ(dateTexts({}, -1, {kScopeA}, std::nullopt), V{"2024-03-04 00:00"});  // ranking equals
  EXPECT_TRUE(dateTexts({}, std::nullopt, {}, std::nullopt).empty());
  // Case is ignored. With no ranking given, the hidden fridge of day 4 counts, and scope B adds
  // day 5.
  EXPECT_EQ(dateTexts({}, std::nullopt, {kScopeA, kScopeB}, "FRIDGE"),
            (V{"2024-03-01 00:00", "2024-03-02 00:00", "2024-03-04 00:00", "2024-03-05 00:00"}));
  EXPECT_EQ(dateTexts({}, std::nullopt, {kScopeA}, "fridge cooldown"), V{"2024-03-01 00:00"});
  EXPECT_EQ(dateTexts({{"cooler", {"wet"}}}, std::nullopt, {kScopeA}, std::nullopt), V{"2024-03-03 00:00"});
  // A UUID word never matches a search text, which holds no dashes.
  EXPECT_TRUE(dateTexts({}, std::nullopt, {kScopeA}, uuidFor(1)).empty());
}

TEST_F(DaoTest, UpdateDatasetLeavesTheSearchText) {
  addSample();
  const std::string before = sql("SELECT search_helper FROM datasets WHERE id = 2");
  // The result is the number of rows changed: 1 here, and 0 for the unknown UUID at the end.
  EXPECT_EQ(dao().updateDataset(uuidFor(2), DatasetsCompanion{.name = "renamed", .ranking = 1}).get(), 1);
  EXPECT_EQ(sql("SELECT name || ranking FROM datasets WHERE id = 2"), "renamed1");
  EXPECT_EQ(sql("SELECT search_helper FROM datasets WHERE id = 2"), before);
  // The companion sets no modified time, so the update itself has to move it on from the value
  // given at insertion.
  EXPECT_NE(sql("SELECT modified FROM datasets WHERE id = 2"), "2024-03-01 12:00:00.000");
  // The search text is left alone, so the dataset is still found by its old word and not by its
  // new name.
  EXPECT_EQ(searchText("warmup"), Names{"renamed"});
  EXPECT_TRUE(searchText("renamed").empty());
  EXPECT_EQ(dao().updateDataset(uuidFor(99), DatasetsCompanion{.name = "x"}).get(), 0);
}

TEST_F(DaoTest, ReplacingAttributesLinksUnlinksAndDeletesUnusedPairs) {
  addSample();
  // The update prints the attributes it found before replacing them, and the test checks that
  // line.
  testing::internal::CaptureStdout();
  // Dataset 1 has sample=B12 (shared with 3) and cooler=dry (shared with 2).
  dao().updateDatasetAndAttributes(AttrMap{{"sample", "B77"}, {"cooler", "dry"}}, DatasetsCompanion{}, uuidFor(1)).get();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("currentDs attrs: {sample: B12, cooler: dry}"), std::string::npos) << out;
  EXPECT_EQ(dao().getDatasetById(1).get().datasetAttrs, (AttrMap{{"cooler", "dry"}, {"sample", "B77"}}));
  // Two rows hold B12, one per scope. The one in scope A loses its link to dataset 1 but must
  // survive because dataset 3 uses it.
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr WHERE value = 'B12'"), "2");  // still linked by 3 and 5
  // Unlike updateDataset, this method rebuilds the search text, so the new value can be found and,
  // after the next change, the old one can't.
  EXPECT_EQ(searchText("B77"), Names{"cooldown fridge"});

  // The map is the complete new set: cooler=dry is not in it and loses its link to dataset 1 as
  // well.
  dao().updateDatasetAndAttributes(AttrMap{{"sample", "B78"}}, DatasetsCompanion{}, uuidFor(1)).get();
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr WHERE value = 'B77'"), "0");  // nobody links it any more
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr WHERE value = 'dry'"), "1");  // dataset 2 keeps it
  EXPECT_TRUE(searchText("B77").empty());

  // An empty map removes all attributes. It does not mean "leave them as they are".
  dao().updateDatasetAndAttributes(AttrMap{}, DatasetsCompanion{.description = OptText("new words")}, uuidFor(1)).get();
  const auto r = dao().getDatasetById(1).get();
  EXPECT_TRUE(r.datasetAttrs.empty());
  EXPECT_EQ(r.dataset.description, OptText("new words"));
  // The description comes after the name and before the files.
  EXPECT_EQ(r.dataset.searchHelper, "cooldown fridge new words Run 01 hdf5");
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr WHERE value = 'B78'"), "0");
}

TEST_F(DaoTest, ReplacingAttributesOfAnUnknownOrHiddenDatasetWritesNothing) {
  addSample();
  // 99 does not exist and 4 is hidden by its ranking of -1; this method reports both as not found,
  // although getDatasetById does return dataset 4.
  for (int n : {99, 4}) {
    try {
      dao().updateDatasetAndAttributes(AttrMap{{"x", "y"}}, DatasetsCompanion{.name = "changed"}, uuidFor(n)).get();
      ADD_FAILURE() << "accepted";
    } catch (const NotFoundError& e) {
      EXPECT_EQ(std::string(e.what()), "Dataset with uuid " + uuidFor(n) + " not found");
    }
  }
  EXPECT_EQ(sql("SELECT count(*) FROM datasets WHERE name = 'changed'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr WHERE \"key\" = 'x'"), "0");
}

TEST_F(DaoTest, ReplacingAttributesRollsBackAsAWhole) {
  addSample();
  // Another tool's trigger makes the unlinking step fail after the row and new pairs were written.
  RawDb(path()).exec("CREATE TRIGGER boom AFTER DELETE ON ds_attr_link BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  // The new map holds neither old pair, so both must be unlinked, which fires the trigger. The
  // name and the new pair have to be undone with it, leaving dataset 1 with its two links.
  EXPECT_THROW(dao().updateDatasetAndAttributes(AttrMap{{"new", "v"}}, DatasetsCompanion{.name = "changed"},
                                                uuidFor(1)).get(),
               SqliteError);
  EXPECT_EQ(sql("SELECT name FROM datasets WHERE id = 1"), "cooldown fridge");
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr WHERE \"key\" = 'new'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM ds_attr_link WHERE dataset_id = 1"), "2");
}

TEST_F(DaoTest, TextFormOfAResult) {
  const auto id = add(input(1, "x", day(1), kScopeA, {{"k", "v"}, {"a", "b"}},
                            {file(uuidFor(101), 1, "a.h5", "a"), file(uuidFor(102), 1, "b.h5", "b")}));
  const auto r = dao().getDatasetById(id).get();
  const std::string text = r.toString();
  // rfind with position 0 looks at the very start only, so this checks how the text begins.
  EXPECT_EQ(text.rfind("DatasetScopeFileAttr(\n\tdataset: Dataset(id: 1, ", 0), 0u);
  EXPECT_NE(text.find(", \n\tscope: Scope("), std::string::npos);
  EXPECT_NE(text.find("ranking: 0),\nFile(id: 2,"), std::string::npos);
  // The attributes appear in the order they were given, k before a, not sorted by key.
  EXPECT_NE(text.find(", \n\tdatasetAttrs: {k: v, a: b}, \n)"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n)");
}

// ---- FileDao, ScopeDao, DatasetDIDDao ----

TEST_F(DaoTest, AddFilesBatchReturnsStoredIdsFirst) {
  const auto d = add(input(1, "x", day(1), kScopeA, {}, {file(uuidFor(101), 1, "old.h5", "old")}));
  const auto storedId = std::stoll(sql("SELECT id FROM files"));
  auto fresh = file(uuidFor(102), 1, "new.h5", "new");
  // The first dataset created the only scope in this new file, so its id is 1.
  fresh.scopeId = 1;
  fresh.datasetId = d;
  // Has no scopeId, which does no harm because this version is already stored and is not written
  // again.
  auto stored = file(uuidFor(101), 1, "old.h5", "old");
  stored.datasetId = d;
  const auto ids = db->fileDao().addFilesBatch({fresh, stored}).get();
  ASSERT_EQ(ids.size(), 2u);
  // The ids don't follow the order of the input: {fresh, stored} gives the stored id first and
  // then the new one. A caller must not pair them with the files by position.
  EXPECT_EQ(ids[0], storedId);
  EXPECT_EQ(ids[1], std::stoll(sql("SELECT id FROM files WHERE filename = 'new.h5'")));
  EXPECT_EQ(sql("SELECT search_helper FROM datasets"), "x old h5 new h5");
}

TEST_F(DaoTest, AddFilesBatchInsertsADuplicateOnceAndFillsTimes) {
  const auto d = add(input(1, "x", day(1)));
  auto f = file(uuidFor(101), 1, "a.h5", "a");
  f.scopeId = 1;
  f.datasetId = d;
  auto g = f;
  g.uuid = "00000065-9DAD-11D1-80B4-00C04FD430C8";  // same file version written otherwise
  // The second argument turns off rebuilding the search text, which is why the text below stays
  // "x".
  const auto ids = db->fileDao().addFilesBatch({f, g}, false).get();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "1");
  // A file given without times gets the same moment for both.
  EXPECT_EQ(sql("SELECT created = modified FROM files"), "1");
  EXPECT_EQ(sql("SELECT search_helper FROM datasets"), "x");  // not regenerated

  auto given = file(uuidFor(103), 1, "c.h5", "c");
  given.scopeId = 1;
  given.datasetId = d;
  given.created = day(9);
  db->fileDao().addFilesBatch({given}).get();
  EXPECT_EQ(sql("SELECT created FROM files WHERE filename = 'c.h5'"), "2024-03-09 12:00:00.000");
  // The rebuild reads all files of the dataset, so it also picks up a.h5, which the earlier batch
  // had left out of the text.
  EXPECT_EQ(sql("SELECT search_helper FROM datasets"), "x a h5 c h5");
}

TEST_F(DaoTest, AddFilesBatchOfStoredVersionsStillRegeneratesTheSearchText) {
  const auto d = add(input(1, "x", day(1), kScopeA, {}, {file(uuidFor(101), 1, "a.h5", "a")}));
  RawDb(path()).exec("UPDATE datasets SET search_helper = 'stale'");
  auto stored = file(uuidFor(101), 1, "a.h5", "a");
  // The datasetId tells the batch whose search text to rebuild, even though no file is inserted.
  stored.datasetId = d;
  db->fileDao().addFilesBatch({stored}).get();
  EXPECT_EQ(sql("SELECT search_helper FROM datasets"), "x a h5");
  EXPECT_TRUE(db->fileDao().addFilesBatch({}).get().empty());
  // Without a UUID and version the file can't be looked up, which is an argument error and not the
  // data error of a refused write.
  EXPECT_THROW(db->fileDao().addFilesBatch({FilesCompanion{.name = "no key"}}).get(), ArgumentError);
}

TEST_F(DaoTest, AFailingInsertInTheBatchWritesNone) {
  const auto d = add(input(1, "x", day(1)));
  auto ok = file(uuidFor(101), 1, "a.h5", "a");
  ok.scopeId = 1;
  ok.datasetId = d;
  auto bad = file(uuidFor(102), 1, "b.h5", "b");
  bad.scopeId = 1;  // no datasetId: refused by the write check
  // The valid file stands first, so a count of zero shows that an earlier file of the batch does
  // not stay behind when a later one is refused.
  EXPECT_THROW(db->fileDao().addFilesBatch({ok, bad}).get(), InvalidDataError);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "0");
}

TEST_F(DaoTest, AddFileAndUpdateFile) {
  const auto d = add(input(1, "x", day(1), kScopeA, {}, {file(uuidFor(101), 1, "a.h5", "a")}));
  RawDb(path()).exec("UPDATE datasets SET search_helper = 'stale'");
  auto stored = file(uuidFor(101), 1, "a.h5", "a");
  stored.scopeId = 1;
  stored.datasetId = d;
  // The version is already stored: its id comes back and no row is added, but the stale search
  // text is still rebuilt.
  EXPECT_EQ(db->fileDao().addFile(stored).get(), 1);
  EXPECT_EQ(sql("SELECT count(*) FROM files"), "1");
  EXPECT_EQ(sql("SELECT search_helper FROM datasets"), "x a h5");

  auto local = file(uuidFor(102), 1, "b.h5", "b");
  local.scopeId = 1;
  local.datasetId = d;
  local.synchronized = false;
  const auto id = db->fileDao().addFile(local).get();
  EXPECT_EQ(sql("SELECT search_helper FROM datasets"), "x a h5 b h5");
  auto noDataset = file(uuidFor(103), 1, "c.h5", "c");
  noDataset.scopeId = 1;
  EXPECT_THROW(db->fileDao().addFile(noDataset).get(), InvalidDataError);

  testing::internal::CaptureStdout();
  db->fileDao().updateFile(FilesCompanion{.ranking = 2}, uuidFor(102), 1).get();
  // No version 7 exists, so nothing changes and no error is raised. The printed number is the
  // count of changed rows, 1 and then 0.
  db->fileDao().updateFile(FilesCompanion{.ranking = 2}, uuidFor(102), 7).get();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file updated with id: 1\nfile updated with id: 0\n");
  // 0x66 is 102, so this is the UUID of b.h5 in upper case.
  const auto f = db->fileDao().getFileFromUUIDandVersionId("00000066-9DAD-11D1-80B4-00C04FD430C8", 1).get();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->id, id);
  EXPECT_EQ(f->ranking, 2);
  EXPECT_FALSE(db->fileDao().getFileFromUUIDandVersionId(uuidFor(102), 2).get());
}

TEST_F(DaoTest, ScopeGetOrCreateMatchesAnyUuidFormAndNeverUpdates) {
  testing::internal::CaptureStdout();
  const auto id = db->scopeDao().getOrCreate(scope(kScopeA)).get();
  const std::string out = testing::internal::GetCapturedStdout();
  // The message appears when the lookup finds no row and the scope is then created.
  EXPECT_EQ(out, "did not find scope with uuid: " + kScopeA + "\n");
  auto other = scope("0000000A-5C0E-11D1-80B4-00C04FD430C8");
  other.name = "Renamed";
  other.archived = true;
  EXPECT_EQ(db->scopeDao().getOrCreate(other).get(), id);
  // The name and the archived flag joined together: "Scope 0a" and 0, both still from the first
  // call.
  EXPECT_EQ(sql("SELECT name || archived FROM scopes"), "Scope 0a0");
  EXPECT_EQ(db->scopeDao().create(other).get(), id);  // ignored insert: the stored row's id
  EXPECT_EQ(sql("SELECT count(*) FROM scopes"), "1");
  EXPECT_THROW(db->scopeDao().getOrCreate(ScopesCompanion{.name = "no uuid"}).get(), ArgumentError);
}

TEST_F(DaoTest, ScopeFindReadsTheStoredRowInAnyUuidForm) {
  // Keeps the message that getOrCreate prints for a new scope out of the test output.
  testing::internal::CaptureStdout();
  db->scopeDao().getOrCreate(scope(kScopeA)).get();
  testing::internal::GetCapturedStdout();
  const auto found = db->scopeDao().find("0000000A-5C0E-11D1-80B4-00C04FD430C8").get();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Scope 0a");
  EXPECT_FALSE(found->archived);
  EXPECT_FALSE(db->scopeDao().find(kScopeB).get());
}

TEST_F(DaoTest, AttributePairsArePerScope) {
  const auto a = db->scopeDao().getOrCreate(scope(kScopeA)).get();
  const auto b = db->scopeDao().getOrCreate(scope(kScopeB)).get();
  auto& pairs = db->datasetDIDDao();
  const auto p1 = pairs.getOrCreate(DatasetAttrsCompanion{.key = "order", .value = "1", .scopeId = a}).get();
  EXPECT_EQ(pairs.getOrCreate(DatasetAttrsCompanion{.key = "order", .value = "1", .scopeId = a}).get(), p1);
  // The same key and value in another scope are a different pair with its own id.
  EXPECT_NE(pairs.getOrCreate(DatasetAttrsCompanion{.key = "order", .value = "1", .scopeId = b}).get(), p1);
  // Creating a stored pair again adds nothing and returns the stored id.
  EXPECT_EQ(pairs.create(DatasetAttrsCompanion{.key = "order", .value = "1", .scopeId = a}).get(), p1);
  EXPECT_EQ(sql("SELECT count(*) FROM dataset_attr"), "2");
  // A pair can't be looked up without its scope, so a missing scopeId is refused.
  EXPECT_THROW(pairs.getOrCreate(DatasetAttrsCompanion{.key = "k", .value = "v"}).get(), ArgumentError);
}

// Many datasets sharing a few collection times, inserted out of time order: every page of
// the filtered searches lists them newest first and, among equal times, by row id, as the
// searches have always done.
TEST_F(DaoTest, PagesWithTiedTimesKeepTheirOrderUnderEveryFilter) {
  // What was inserted, kept in memory, so that the expected results are worked out without asking
  // the database.
  struct Made {
    std::int64_t id;
    DateTime collected;
    bool inA;
    std::int64_t ranking;
    bool fridge;
    std::string sample, cooler;
  };
  std::vector<Made> made;
  for (int i = 0; i < 90; ++i) {
    // Spreads the 90 datasets over five times, 18 on each. The numbers 0 to 4 fall on days 2, 4,
    // 6, 3 and 5, so the row ids do not follow time.
    const DateTime collected = day(2 + unsigned((i * 7) % 5));
    const bool inA = i % 3 != 0;
    const bool fridge = i % 2 == 1;
    const std::string sample = "B" + std::to_string(i % 4);
    const std::string cooler = i % 5 < 2 ? "dry" : "wet";
    auto in = input(i + 1, std::string(fridge ? "fridge" : "magnet") + " set " + std::to_string(i), collected,
                    inA ? kScopeA : kScopeB, {{"sample", sample}, {"cooler", cooler}},
                    {file(uuidFor(1000 + i), 1, "run_" + std::to_string(i) + ".h5", "run_" + std::to_string(i))});
    // The test for 7 comes first, so 0 and 77, which 11 also divides, are hidden and not
    // favourites.
    const std::int64_t ranking = i % 7 == 0 ? -1 : (i % 11 == 0 ? 1 : 0);
    in.dataset.ranking = ranking;
    // The records are appended in the order of insertion, so they are in order of row id, on which
    // the sort below relies.
    made.push_back(Made{add(in), collected, inA, ranking, fridge, sample, cooler});
  }
  // A query with the same conditions written as a plain test on a record; the two must be changed
  // together.
  struct Case {
    const char* what;
    DatasetQuery query;
    std::function<bool(const Made&)> keep;
  };
  std::vector<Case> cases;
  {
    DatasetQuery q;
    q.scopeUuids = std::vector<std::string>{kScopeA};
    q.searchQuery = "run";  // every dataset's file name
    cases.push_back({"one scope, a common word", q, [](const Made& m) { return m.inA && m.ranking >= 0; }});
  }
  {
    DatasetQuery q;
    q.scopeUuids = std::vector<std::string>{kScopeA};
    q.searchQuery = "fridge cool";  // "cool" is in every dataset's attribute key "cooler"
    q.attributes = AttributeFilter{{"cooler", {"dry"}}, {"sample", {"B1", "B2"}}};
    q.startDate = day(2);  // strictly later: the datasets of day 2 are left out
    // This leaves the numbers 1, 41 and 61: odd, dry, sample B1, in scope A and not hidden. All
    // three fall on day 4, so their order rests entirely on the row id.
    cases.push_back({"one scope, words, attributes and a start", q, [](const Made& m) {
                       return m.inA && m.ranking >= 0 && m.fridge && m.cooler == "dry" &&
                              (m.sample == "B1" || m.sample == "B2") && m.collected > day(2);
                     }});
  }
  {
    DatasetQuery q;
    q.scopeUuids = std::vector<std::string>{kScopeA};
    q.endDate = day(5);
    q.minRanking = -1;
    cases.push_back({"one scope, no words, hidden ones too", q,
                     [](const Made& m) { return m.inA && m.collected < day(5); }});
  }
  {
    DatasetQuery q;
    q.scopeUuids = std::vector<std::string>{kScopeA};
    q.attributes = AttributeFilter{{"sample", {"B3"}}};
    cases.push_back({"one scope, attributes only", q,
                     [](const Made& m) { return m.inA && m.ranking >= 0 && m.sample == "B3"; }});
  }
  {
    DatasetQuery q;
    q.searchQuery = "fri";
    cases.push_back({"every scope, a prefix", q, [](const Made& m) { return m.ranking >= 0 && m.fridge; }});
  }
  {
    DatasetQuery q;
    q.scopeUuids = std::vector<std::string>{kScopeA, kScopeB};
    q.searchQuery = "run";
    q.minRanking = 1;
    cases.push_back({"two scopes, favourites", q, [](const Made& m) { return m.ranking >= 1; }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Made> expected;
    for (const Made& m : made)
      if (c.keep(m)) expected.push_back(m);
    // The sort compares times alone. Being stable, it leaves equal times in order of row id, which
    // is the order the searches must give.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Made& a, const Made& b) { return a.collected > b.collected; });
    ASSERT_GE(expected.size(), 2u);
    // A case without two equal times next to each other would say nothing about the order of ties,
    // so the test insists on at least one.
    bool tied = false;
    for (std::size_t i = 1; i < expected.size(); ++i) tied = tied || expected[i].collected == expected[i - 1].collected;
    ASSERT_TRUE(tied);
    std::vector<std::int64_t> want, got;
    for (const Made& m : expected) want.push_back(m.id);
    DatasetQuery q = c.query;
    q.limit = 4;
    // Going on while the offset equals the size also asks for the page after the last row when the
    // size is a multiple of 4. The seven favourites take two pages, of 4 and 3.
    for (q.offset = 0; q.offset <= std::int64_t(expected.size()); q.offset += q.limit) {
      const auto page = dao().getDatasetScopeFileAttrs(q).get();
      EXPECT_LE(page.size(), std::size_t(q.limit));
      for (const auto& r : page) {
        got.push_back(r.dataset.id);
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_EQ(r.files[0].datasetId, r.dataset.id);
        EXPECT_EQ(r.datasetAttrs.size(), 2u);
      }
    }
    // The pages joined together must equal the whole list, so a row repeated or lost where a page
    // ends within a group of equal times is noticed.
    EXPECT_EQ(got, want);
  }
}
