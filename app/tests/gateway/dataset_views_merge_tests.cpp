// The merge rules of the dataset and file views, their sync state, thumbnails and the
// comparisons the list and the panels use. In memory: no server, no database.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "dataset_views_support.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

const std::string kFileA = uuidN(901);
const std::string kFileB = uuidN(902);
const std::string kFileC = uuidN(903);

// With marks: as the gateway hands out the record's view.
DatasetDBPtr merged(const fenlow::DatasetScopeFileAttr& local, const kaplet_client::DatasetRead& remote,
                    KeptEdits* marks = nullptr) {
    DatasetDBPtr fetched = DatasetDB::fromRemoteDataset(remote);
    fetched->keptEdits = marks;
    return DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(local), fetched});
}

FileDBPtr fileWith(const std::string& uuid, std::int64_t version) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = version;
    return f;
}

}  // namespace

// ---- which record's fields a merged view shows, and its sync state ----

struct MergeCase {
    const char* label;
    const char* localModified;   // nullptr: no local entry
    const char* remoteModified;  // nullptr: no server entry
    bool localRowSynchronized;
    const char* expectedName;
    std::int64_t expectedRanking;
    bool expectedSynchronized;
    bool expectedHasLocal;
    bool expectedHasRemote;
    SyncStatus expectedSync;
};

inline void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.label; }

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, ShowsTheNewerRecordAndItsSyncState) {
    const MergeCase& c = GetParam();
    // Both sides hold the same synchronised version v1 of file A.
    std::vector<DatasetDBPtr> entries;
    if (c.localModified)
        entries.push_back(DatasetDB::fromLocalDataset(
            localDataset(c.localModified, "Local name", {localRow(kFileA, 1)}, c.localRowSynchronized, 0)));
    if (c.remoteModified)
        entries.push_back(DatasetDB::fromRemoteDataset(remoteDataset(c.remoteModified, "Server name",
                                                                     {remoteFileJson(kFileA, 1)}, 1)));
    const DatasetDBPtr view = DatasetDB::mergeDatasets(entries);
    EXPECT_EQ(view->name, c.expectedName);
    EXPECT_EQ(view->ranking, c.expectedRanking);
    ASSERT_TRUE(view->synchronized.has_value());
    EXPECT_EQ(*view->synchronized, c.expectedSynchronized);
    EXPECT_EQ(view->hasLocal, c.expectedHasLocal);
    EXPECT_EQ(view->hasRemote, c.expectedHasRemote);
    EXPECT_EQ(toString(view->getFilesSyncStatus()), toString(c.expectedSync));
    // The identifiers come from the entry the view was built from.
    EXPECT_EQ(view->uuid, kDataset);
    EXPECT_EQ(view->altUid, c.localModified ? std::optional<std::string>("local-alt") : std::optional<std::string>("run-17"));
    ASSERT_EQ(view->files->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    LocalAndServer, MergeTable,
    ::testing::Values(
        // A synchronised row without marks is no newer for its later time: that time also
        // moves when only its search text is rebuilt (a file arrived).
        MergeCase{"local_newer_synchronised", "2024-03-06T00:00:00Z", "2024-03-05T12:00:00Z", true, "Server name", 1,
                  true, true, true, SyncStatus::synchronized},
        MergeCase{"local_newer_not_synchronised", "2024-03-06T00:00:00Z", "2024-03-05T12:00:00Z", false, "Local name",
                  0, false, true, true, SyncStatus::uploadPending},
        // A row not on the server yet is said so, also under a newer record.
        MergeCase{"server_newer", "2024-03-05T11:59:59Z", "2024-03-05T12:00:00Z", false, "Server name", 1, false, true,
                  true, SyncStatus::uploadPending},
        MergeCase{"server_newer_synchronised", "2024-03-05T11:59:59Z", "2024-03-05T12:00:00Z", true, "Server name", 1,
                  true, true, true, SyncStatus::synchronized},
        MergeCase{"tie_keeps_the_local_entry", "2024-03-05T12:00:00Z", "2024-03-05T12:00:00Z", true, "Local name", 0,
                  true, true, true, SyncStatus::synchronized},
        MergeCase{"local_only", "2024-03-05T12:00:00Z", nullptr, true, "Local name", 0, true, true, false,
                  SyncStatus::uploadPending},
        MergeCase{"server_only", nullptr, "2024-03-05T12:00:00Z", true, "Server name", 1, true, false, true,
                  SyncStatus::remote}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.label); });

TEST(MergeDatasets, TheNewestOfEachSideIsUsedAndTheLocalEntryObjectIsReused) {
    const auto olderLocal = DatasetDB::fromLocalDataset(localDataset("2024-03-01T00:00:00Z", "old local"));
    const auto newerLocal = DatasetDB::fromLocalDataset(localDataset("2024-03-09T00:00:00Z", "new local"));
    const auto olderRemote = DatasetDB::fromRemoteDataset(remoteDataset("2024-03-02T00:00:00Z", "old server"));
    const auto newerRemote = DatasetDB::fromRemoteDataset(remoteDataset("2024-03-10T00:00:00Z", "new server"));
    const auto view = DatasetDB::mergeDatasets({newerRemote, newerLocal, olderLocal, olderRemote});
    EXPECT_EQ(view.get(), newerLocal.get());
    ASSERT_TRUE(view->remoteDataset.has_value());
    EXPECT_EQ(view->remoteDataset->name(), "new server");
    EXPECT_EQ(view->localDataset->dataset.name, "new local");
    EXPECT_EQ(view->name, "new server");  // the server record is later

    // Equal times: the later entry in the list wins.
    const auto first = DatasetDB::fromLocalDataset(localDataset("2024-03-09T00:00:00Z", "first"));
    const auto second = DatasetDB::fromLocalDataset(localDataset("2024-03-09T00:00:00Z", "second"));
    EXPECT_EQ(DatasetDB::mergeDatasets({first, second}).get(), second.get());

    EXPECT_THROW(DatasetDB::mergeDatasets({}), std::invalid_argument);
    const auto single = std::make_shared<DatasetDB>();
    EXPECT_EQ(DatasetDB::mergeDatasets({single}).get(), single.get());
}

TEST(MergeDatasets, ALocalResultAttachedLaterWithTheSameTimeChangesNothing) {
    const auto view = DatasetDB::fromRemoteDataset(remoteDataset("2024-03-05T12:00:00Z", "Server name"));
    view->localDataset = localDataset("2024-03-05T12:00:00Z", "Local name", {}, false, 0);
    view->remerge();
    EXPECT_FALSE(view->hasLocal);
    EXPECT_TRUE(view->hasRemote);
    EXPECT_EQ(view->name, "Server name");
    EXPECT_EQ(view->ranking, 1);
    EXPECT_TRUE(*view->synchronized);

    // A later local row takes over.
    view->localDataset = localDataset("2024-03-05T12:00:01Z", "Local name", {}, false, -1);
    view->remerge();
    EXPECT_TRUE(view->hasLocal);
    EXPECT_EQ(view->name, "Local name");
    EXPECT_EQ(view->ranking, -1);
    EXPECT_FALSE(*view->synchronized);
    EXPECT_EQ(view->keywords, std::vector<std::string>{"local"});
}

TEST(MergeDatasets, AttributesTakeTheServersValueAndKeepLocalOnlyKeys) {
    auto local = localDataset("2024-03-06T00:00:00Z", "Local");
    local.datasetAttrs.set("sample", "S9");
    local.datasetAttrs.set("operator", "ann");
    const auto view = merged(local, remoteDataset("2024-03-05T12:00:00Z", "Server"));
    ASSERT_NE(view->attributes.find("sample"), nullptr);
    EXPECT_EQ(*view->attributes.find("sample"), "S1");
    EXPECT_EQ(*view->attributes.find("operator"), "ann");
    EXPECT_EQ(*view->attributes.find("instrument"), "XRD");
    EXPECT_EQ(view->attributes.size(), 3u);
}

// A local row not yet on the server holds the user's edit: its values and deletions win
// over any server record, newer or older; a synchronised row leaves the server's values first.
// The fields a kept-locally edit changed (this program's marks) come from the row until they
// are on the server; every other field from the server record, however new the row is.
TEST(MergeDatasets, KeptFieldsComeFromTheRowAndEveryOtherFieldFromTheRecord) {
    QTemporaryDir dir;
    KeptEdits kept;
    kept.useFile(dir.path() + "/kept_edits.json");
    struct Case {
        const char* label;
        const char* localModified;
        bool synchronized;
        KeptEdits::Fields marks;
        const char* name;
        std::int64_t ranking;
        fenlow::AttrMap attributes;
        bool shownSynchronized;
    };
    // Row: name "Local", ranking 0, sample E2 (instrument removed). Record (12:00): name
    // "Server", ranking 1, sample S1, instrument XRD.
    const std::vector<Case> cases = {
        {"a kept ranking, the row newer", "2024-03-06T00:00:00Z", false, {KeptEdits::kRanking}, "Server", 0,
         {{"sample", "S1"}, {"instrument", "XRD"}}, false},
        {"a kept name, the row older", "2024-03-04T00:00:00Z", false, {KeptEdits::kName}, "Local", 1,
         {{"sample", "S1"}, {"instrument", "XRD"}}, false},
        {"a kept sample", "2024-03-06T00:00:00Z", false, {KeptEdits::attributeField("sample")}, "Server", 1,
         {{"sample", "E2"}, {"instrument", "XRD"}}, false},
        {"a kept deletion", "2024-03-06T00:00:00Z", false, {KeptEdits::attributeField("instrument")}, "Server", 1,
         {{"sample", "S1"}}, false},
        {"a ranking write in flight", "2024-03-06T00:00:00Z", true, {KeptEdits::kRanking}, "Server", 0,
         {{"sample", "S1"}, {"instrument", "XRD"}}, true},
        {"marks another writer has since put on the server", "2024-03-04T00:00:00Z", true, {KeptEdits::kName},
         "Server", 1, {{"sample", "S1"}, {"instrument", "XRD"}}, true},
        {"another program's edit of unknown fields", "2024-03-06T00:00:00Z", false, {}, "Local", 0,
         {{"sample", "E2"}}, false},
        {"an unknown edit marked as such", "2024-03-06T00:00:00Z", false, {KeptEdits::kUnknown}, "Local", 0,
         {{"sample", "E2"}}, false},
        {"our kept ranking beside an unknown edit, the record newer", "2024-03-04T00:00:00Z", false,
         {KeptEdits::kUnknown, KeptEdits::kRanking}, "Server", 0, {{"sample", "E2"}}, false},
        {"an unknown mark on a row another writer has since synchronised", "2024-03-04T00:00:00Z", true,
         {KeptEdits::kUnknown}, "Server", 1, {{"sample", "S1"}, {"instrument", "XRD"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kept.forget(kDataset);
        kept.keep(kDataset, c.marks);
        auto local = localDataset(c.localModified, "Local", {}, c.synchronized, 0);
        local.datasetAttrs.set("sample", "E2");
        for (int pass = 0; pass < 2; ++pass) {
            // Also after a restart: the marks are read back from the program's own file.
            if (pass == 1) kept.useFile(dir.path() + "/kept_edits.json");
            auto view = merged(local, remoteDataset("2024-03-05T12:00:00Z", "Server"), &kept);
            EXPECT_EQ(view->name, c.name) << pass;
            EXPECT_EQ(view->ranking, c.ranking) << pass;
            EXPECT_EQ(view->attributes, c.attributes) << pass;
            EXPECT_EQ(*view->synchronized, c.shownSynchronized) << pass;
        }
    }
    // Marks that reached the server are gone, also from the file.
    kept.forget(kDataset);
    kept.keep(kDataset, {KeptEdits::kRanking, KeptEdits::kName});
    EXPECT_EQ(kept.settle(kDataset, {KeptEdits::kRanking}), KeptEdits::Fields({KeptEdits::kName}));
    kept.useFile(dir.path() + "/kept_edits.json");
    EXPECT_EQ(kept.fields(kDataset), KeptEdits::Fields({KeptEdits::kName}));
    // A damaged file holds no marks.
    QFile damaged(dir.path() + "/damaged.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"" + QByteArray::fromStdString(kDataset) + "\": [\"name\"");
    damaged.close();
    kept.useFile(dir.path() + "/damaged.json");
    EXPECT_TRUE(kept.fields(kDataset).empty());
    kept.useFile(dir.path() + "/kept_edits.json");
    kept.forget(kDataset);
}

// Two runs of the program on one profile share the marks file: each one's marks stay, and
// each reads the other's.
TEST(MergeDatasets, TwoRunsOnOneProfileKeepEachOthersMarks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/prefs/kept_edits.json";
    const std::string other = "5e7c1a00-0000-4000-8000-0000000007aa";
    KeptEdits first;
    KeptEdits second;
    first.useFile(path);
    second.useFile(path);
    first.keep(kDataset, {KeptEdits::kName});
    second.keep(other, {KeptEdits::kRanking});
    second.keep(kDataset, {KeptEdits::kDescription});
    EXPECT_EQ(first.fields(kDataset), KeptEdits::Fields({KeptEdits::kName, KeptEdits::kDescription}));
    EXPECT_EQ(first.fields(other), KeptEdits::Fields({KeptEdits::kRanking}));
    EXPECT_EQ(first.settle(kDataset, {KeptEdits::kName}), KeptEdits::Fields({KeptEdits::kDescription}));
    second.forget(other);
    KeptEdits restarted;
    restarted.useFile(path);
    EXPECT_EQ(restarted.fields(kDataset), KeptEdits::Fields({KeptEdits::kDescription}));
    EXPECT_TRUE(restarted.fields(other).empty());
    EXPECT_EQ(second.fields(kDataset), KeptEdits::Fields({KeptEdits::kDescription}));
}

TEST(MergeDatasets, AnUnsynchronisedLocalRowsAttributesWinWithTheirDeletions) {
    struct Case {
        const char* localModified;
        const char* remoteModified;
        bool synchronized;
        fenlow::AttrMap expected;
    };
    const std::vector<Case> cases = {
        {"2024-03-06T00:00:00Z", "2024-03-05T12:00:00Z", false, {{"sample", "E2"}}},
        {"2024-03-04T00:00:00Z", "2024-03-05T12:00:00Z", false, {{"sample", "E2"}}},
        {"2024-03-05T12:00:00Z", "2024-03-05T12:00:00Z", false, {{"sample", "E2"}}},
        {"2024-03-06T00:00:00Z", "2024-03-05T12:00:00Z", true, {{"sample", "S1"}, {"instrument", "XRD"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.localModified) + " / " + c.remoteModified + (c.synchronized ? " synced" : " unsynced"));
        // The server holds sample S1 and instrument XRD; the user changed sample and removed instrument.
        auto local = localDataset(c.localModified, "Local", {}, c.synchronized);
        local.datasetAttrs.set("sample", "E2");
        auto view = merged(local, remoteDataset(c.remoteModified, "Server"));
        EXPECT_EQ(view->attributes, c.expected);
        // The same after a re-read of either side.
        view->remoteDataset = remoteDataset(c.remoteModified, "Server");
        view->remerge(DatasetDB::OnEqualTimes::takeRemote);
        EXPECT_EQ(view->attributes, c.expected);
    }
}

// ---- the file list ----

TEST(MergeFiles, EveryVersionOfBothSidesWithTheNewerRecordsFields) {
    fenlow::File onlyLocal = localRow(kFileB, 1);
    // Changed here and not on the server yet.
    fenlow::File localNewer = localRow(kFileA, 1, false, fenlow::LocalFileStatus::complete, fenlow::LocalFileType::TEXT,
                                       "2024-03-04T00:00:00Z");
    localNewer.ranking = 5;
    fenlow::File tie = localRow(kFileA, 2, true, fenlow::LocalFileStatus::complete, fenlow::LocalFileType::TEXT,
                                "2024-03-03T00:00:00Z");
    tie.ranking = 7;
    fenlow::File serverNewer = localRow(kFileC, 1, true, fenlow::LocalFileStatus::complete,
                                        fenlow::LocalFileType::TEXT, "2024-03-01T00:00:00Z");
    serverNewer.ranking = 9;
    ordered_json rA1 = remoteFileJson(kFileA, 1, "2024-03-02T00:00:00Z");
    ordered_json rA2 = remoteFileJson(kFileA, 2, "2024-03-03T00:00:00Z");
    rA2["ranking"] = 3;
    ordered_json rC1 = remoteFileJson(kFileC, 1, "2024-03-02T00:00:00Z");
    rC1["ranking"] = 4;
    ordered_json rA3 = remoteFileJson(kFileA, 3);  // only on the server

    const auto view = merged(localDataset("2024-03-06T00:00:00Z", "L", {localNewer, onlyLocal, tie, serverNewer}),
                             remoteDataset("2024-03-05T12:00:00Z", "S", {rC1, rA3, rA1, rA2}));
    std::vector<std::string> keys;
    for (const auto& f : *view->files) keys.push_back(f->uuidAndVersionId());
    // UUIDs in order of first appearance (local rows first), versions likewise.
    EXPECT_EQ(keys, (std::vector<std::string>{kFileA + "_1", kFileA + "_2", kFileA + "_3", kFileB + "_1",
                                              kFileC + "_1"}));
    const auto& files = *view->files;
    EXPECT_EQ(files[0]->ranking, 5);  // local later
    EXPECT_TRUE(files[0]->localFile && files[0]->remoteFile);
    EXPECT_EQ(files[1]->ranking, 7);  // a tie keeps the local row's fields
    EXPECT_TRUE(files[1]->localFile && files[1]->remoteFile);
    EXPECT_FALSE(files[2]->localFile.has_value());  // server only
    EXPECT_TRUE(files[2]->remoteFile.has_value());
    EXPECT_TRUE(files[3]->localFile.has_value());  // local only
    EXPECT_FALSE(files[3]->remoteFile.has_value());
    EXPECT_EQ(files[4]->ranking, 4);  // server later, carrying the local row
    EXPECT_TRUE(files[4]->localFile.has_value());
    for (const auto& f : files) EXPECT_EQ(f->dataset.lock().get(), view.get());

    // Every merge makes new views.
    const auto before = view->files;
    view->mergeLocalRemoteFileList();
    EXPECT_NE(view->files.get(), before.get());
    EXPECT_NE((*view->files)[0].get(), (*before)[0].get());

    EXPECT_THROW(FileDB::mergeLocalRemoteFile(nullptr, nullptr), std::invalid_argument);
}

// A synchronised file row holds the server's fields of when it was written: a later write of
// its download state moves its time but not its fields. Only a ranking changed here, whose
// mark is newer than the server's record, is the row's; a mark the record has overtaken is
// done and cleared. The record: "Server name", hidden (-1). The marks are made now, so a
// record of 2099 is newer than every mark.
TEST(MergeFiles, ASynchronisedRowIsNewerOnlyInARankingKeptHere) {
    QTemporaryDir dir;
    KeptEdits kept;
    kept.useFile(dir.path() + "/kept_edits.json");
    const std::string key = KeptEdits::fileKey(kFileA, 1);
    struct Case {
        const char* label;
        const char* rowModified;
        const char* recordModified;
        bool synchronized;
        bool rankingMarked;
        std::int64_t rowRanking;
        const char* name;
        std::int64_t ranking;
        bool markLeft;
        bool rowTime;
    };
    const std::vector<Case> cases = {
        {"downloaded after the server's change", "2024-03-06T00:00:00Z", "2024-03-05T12:00:00Z", true, false, 0,
         "Server name", -1, false, false},
        {"a ranking changed here, not on the server yet", "2024-03-06T00:00:00Z", "2024-03-05T12:00:00Z", true,
         true, 1, "Server name", 1, true, true},
        {"a ranking mark the server's record has overtaken, then a download", "2099-02-01T00:00:00Z",
         "2099-01-01T00:00:00Z", true, true, 1, "Server name", -1, false, false},
        {"a ranking mark whose value the server holds", "2099-02-01T00:00:00Z", "2024-03-05T12:00:00Z", true, true,
         -1, "Server name", -1, false, true},
        {"a ranking mark, the record newer than the row", "2024-03-04T00:00:00Z", "2024-03-05T12:00:00Z", true,
         true, 1, "Server name", -1, true, false},
        {"a row not on the server yet, newer", "2024-03-06T00:00:00Z", "2024-03-05T12:00:00Z", false, false, 0,
         "Row name", 0, false, true},
        {"a row not on the server yet, older", "2024-03-04T00:00:00Z", "2024-03-05T12:00:00Z", false, false, 0,
         "Server name", -1, false, false},
        {"a synchronised row, equal times", "2024-03-05T12:00:00Z", "2024-03-05T12:00:00Z", true, false, 0,
         "Row name", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kept.forget(key);
        if (c.rankingMarked) kept.keep(key, {KeptEdits::kRanking});
        fenlow::File row = localRow(kFileA, 1, c.synchronized, fenlow::LocalFileStatus::complete,
                                    fenlow::LocalFileType::TEXT, c.rowModified);
        row.name = "Row name";
        row.ranking = c.rowRanking;
        ordered_json record = remoteFileJson(kFileA, 1, c.recordModified);
        record["name"] = "Server name";
        record["ranking"] = -1;
        auto view = merged(localDataset("2024-03-06T00:00:00Z", "L", {row}),
                           remoteDataset("2024-03-05T12:00:00Z", "S", {record}), &kept);
        ASSERT_EQ(view->files->size(), 1u);
        const FileDBPtr& file = view->files->front();
        EXPECT_EQ(file->name, c.name);
        EXPECT_EQ(file->ranking, c.ranking);
        EXPECT_TRUE(file->localFile && file->remoteFile);
        // The shown time moves with a change of what is shown, and only then.
        EXPECT_EQ(file->modified, at(c.rowTime ? c.rowModified : c.recordModified));
        EXPECT_EQ(!kept.marks(key).empty(), c.markLeft);
    }
    // The mark of a ranking changed here is kept with its time, also for a restart.
    kept.forget(key);
    kept.keep(key, {KeptEdits::kRanking});
    KeptEdits restarted;
    restarted.useFile(dir.path() + "/kept_edits.json");
    const auto marks = restarted.marks(key);
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_TRUE(marks.at(KeptEdits::kRanking).has_value());
    EXPECT_EQ(restarted.marksOf(KeptEdits::kFilePrefix).size(), 1u);
    EXPECT_TRUE(restarted.fields(kDataset).empty());
}

// The row's time also moves when a file arrives (its search text is rebuilt): a mark left by
// a write that the server's record has since overtaken stays done; a mark of a write not on
// the server yet still counts. A mark of a run that kept no times is as old as the row.
TEST(MergeDatasets, AMarkCountsOnlyForTheWriteThatMadeIt) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/kept_edits.json";
    struct Case {
        const char* label;
        bool timed;
        const char* recordModified;
        std::int64_t ranking;
    };
    // The row (ranking 0) is written after the mark and after the record: a file arrived.
    const std::vector<Case> cases = {
        {"a write the record has overtaken, then a file arrived", true, "2099-01-01T00:00:00Z", 1},
        {"a write not on the server yet, then a file arrived", true, "2024-03-05T12:00:00Z", 0},
        {"a mark of a run without times", false, "2099-01-01T00:00:00Z", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(path);
        if (c.timed) {
            KeptEdits writer;
            writer.useFile(path);
            writer.keep(kDataset, {KeptEdits::kRanking});
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{\"" + QByteArray::fromStdString(kDataset) + "\": [\"ranking\"]}");
        }
        KeptEdits kept;
        kept.useFile(path);
        ASSERT_EQ(kept.fields(kDataset), KeptEdits::Fields({KeptEdits::kRanking}));
        auto view = merged(localDataset("2099-02-01T00:00:00Z", "Local", {}, true, 0),
                           remoteDataset(c.recordModified, "Server", {}, 1), &kept);
        EXPECT_EQ(view->ranking, c.ranking);
        EXPECT_EQ(view->name, "Server");
    }
    // A run that keeps no times reads the same file: every value but the times is a list of fields.
    QFile::remove(path);
    KeptEdits writer;
    writer.useFile(path);
    writer.keep(kDataset, {KeptEdits::kRanking});
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(written.readAll()).object();
    EXPECT_TRUE(all.value(QString::fromStdString(kDataset)).isArray());
    for (auto it = all.begin(); it != all.end(); ++it)
        EXPECT_TRUE(it.value().isArray() || it.key() == "@times") << it.key().toStdString();
}

// ---- sync state ----

struct SyncCase {
    const char* label;
    std::vector<fenlow::File> local;
    std::vector<std::int64_t> serverVersionsOfA;
    bool withServer;
    bool datasetRowSynchronized;
    SyncStatus expected;
};

inline void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.label; }

class SyncTable : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncTable, FollowsTheFileKeysAndFlags) {
    const SyncCase& c = GetParam();
    auto view = DatasetDB::fromLocalDataset(localDataset("2024-03-06T00:00:00Z", "L", c.local, c.datasetRowSynchronized));
    if (c.withServer) {
        std::vector<ordered_json> files;
        for (auto v : c.serverVersionsOfA) files.push_back(remoteFileJson(kFileA, v));
        view->remoteDataset = remoteDataset("2024-03-05T12:00:00Z", "S", files);
        view->remerge();
    }
    EXPECT_EQ(toString(view->getFilesSyncStatus()), toString(c.expected));
}

using LS = fenlow::LocalFileStatus;
using LT = fenlow::LocalFileType;

INSTANTIATE_TEST_SUITE_P(
    Files, SyncTable,
    ::testing::Values(
        SyncCase{"server_has_a_version_more", {localRow(kFileA, 1)}, {1, 2}, true, true, SyncStatus::remote},
        SyncCase{"and_a_local_unsynchronised_file",
                 {localRow(kFileA, 1), localRow(kFileB, 1, false, LS::complete)}, {1, 2}, true, true,
                 SyncStatus::uploadPending},
        SyncCase{"both_sides_have_extra_keys_all_synchronised",
                 {localRow(kFileA, 1), localRow(kFileB, 1, true, LS::complete)}, {1, 2}, true, true,
                 SyncStatus::synchronized},
        SyncCase{"same_keys", {localRow(kFileA, 1), localRow(kFileA, 2)}, {1, 2}, true, true,
                 SyncStatus::synchronized},
        SyncCase{"writing_row_whatever_the_server_has", {localRow(kFileA, 1, true, LS::writing)}, {1, 2}, true, true,
                 SyncStatus::uploadPending},
        SyncCase{"unsynchronised_cache_file_is_not_waited_for",
                 {localRow(kFileA, 1), localRow(kFileB, 1, false, LS::complete, LT::HDF5_CACHE)}, {1}, true, true,
                 SyncStatus::synchronized},
        SyncCase{"dataset_row_not_synchronised", {localRow(kFileA, 1)}, {1}, true, false, SyncStatus::uploadPending},
        SyncCase{"no_server_record", {localRow(kFileA, 1)}, {}, false, true, SyncStatus::uploadPending}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.label); });

TEST(SyncState, WritingFilesAndNoLocalResult) {
    auto remoteOnly = DatasetDB::fromRemoteDataset(remoteDataset("2024-03-05T12:00:00Z", "S"));
    EXPECT_EQ(remoteOnly->getFilesSyncStatus(), SyncStatus::remote);
    EXPECT_FALSE(remoteOnly->isAnyFileWriting());
    auto writing = DatasetDB::fromLocalDataset(
        localDataset("2024-03-06T00:00:00Z", "L", {localRow(kFileA, 1), localRow(kFileB, 1, true, LS::writing)}));
    EXPECT_TRUE(writing->isAnyFileWriting());
    EXPECT_EQ(toString(SyncStatus::uploadPending), "SyncStatus.uploadPending");
}

// ---- thumbnails ----

namespace {

FileDBPtr image(const std::string& uuid, std::int64_t version, const std::string& name, const std::string& filename,
                std::int64_t ranking, std::int64_t size = 1000) {
    auto f = fileWith(uuid, version);
    f->name = name;
    f->filename = filename;
    f->ranking = ranking;
    f->size = size;
    return f;
}

std::vector<std::int64_t> thumbnailNumbers(DatasetDB& view) {
    std::vector<std::int64_t> out;
    for (const auto& f : view.getThumbnailFiles()) out.push_back(*DatasetDB::_thumbnailIndex(*f));
    return out;
}

}  // namespace

TEST(Thumbnails, NamesNumbersRankingsAndSizes) {
    auto view = std::make_shared<DatasetDB>();
    *view->files = {image(uuidN(1), 1, "__thumbnail_0", "a.png", -1),
                    image(uuidN(2), 1, "__thumbnail_3", "b.png", -2),
                    image(uuidN(3), 1, "preview", "__thumbnail_1.png", 0, DatasetDB::kThumbnailMaxBytes),
                    image(uuidN(4), 1, "__thumbnail_5", "big.png", 0, DatasetDB::kThumbnailMaxBytes + 1),
                    image(uuidN(5), 1, "__thumbnail_6", "notes.txt", 0)};
    EXPECT_EQ(thumbnailNumbers(*view), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(view->nextFreeThumbnailIndex(), 7);  // every file counts, removed and too large ones too
    EXPECT_FALSE(DatasetDB::isRemovedThumbnailFile(*(*view->files)[0]));
    EXPECT_TRUE(DatasetDB::isRemovedThumbnailFile(*(*view->files)[1]));
    EXPECT_FALSE(DatasetDB::isRemovedThumbnailFile(*(*view->files)[2]));
    EXPECT_EQ(DatasetDB::thumbnailName(4), "__thumbnail_4");

    auto empty = std::make_shared<DatasetDB>();
    EXPECT_EQ(empty->nextFreeThumbnailIndex(), 0);
}

TEST(Thumbnails, PatternIsExact) {
    EXPECT_EQ(DatasetDB::_thumbnailIndex(*image(uuidN(1), 1, "__thumbnail_007", "x.png", 0)), 7);
    EXPECT_FALSE(DatasetDB::isThumbnailFile(*image(uuidN(1), 1, "__Thumbnail_1", "x.png", 0)));
    EXPECT_FALSE(DatasetDB::isThumbnailFile(*image(uuidN(1), 1, "__thumbnail_1a", "__thumbnail_1a.png", 0)));
    EXPECT_FALSE(DatasetDB::isThumbnailFile(*image(uuidN(1), 1, "__thumbnail_", "x.png", 0)));
    EXPECT_FALSE(DatasetDB::isThumbnailFile(*image(uuidN(1), 1, "__thumbnail_99999999999999999999", "x.png", 0)));
    // Only the last extension is cut from the file name.
    EXPECT_FALSE(DatasetDB::isThumbnailFile(*image(uuidN(1), 1, "x", "__thumbnail_2.png.png", 0)));
    EXPECT_EQ(DatasetDB::_thumbnailIndex(*image(uuidN(1), 1, "x", "__thumbnail_2", 0)), 2);
}

TEST(Thumbnails, OneVersionPerFileAndTheCacheFollowsTheFilesList) {
    auto view = std::make_shared<DatasetDB>();
    *view->files = {image(uuidN(1), 3, "__thumbnail_4", "a.png", -1), image(uuidN(1), 7, "__thumbnail_2", "a.png", -1),
                    image(uuidN(1), 5, "__thumbnail_9", "a.png", -1), image(uuidN(2), 1, "__thumbnail_3", "b.png", -1)};
    const auto list = view->getThumbnailFiles();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->versionId, 7);  // the greatest version, number 2
    EXPECT_EQ(list[1]->uuid, uuidN(2));

    // A ranking changed in memory shows only after invalidation.
    (*view->files)[1]->ranking = -2;
    EXPECT_EQ(view->getThumbnailFiles().size(), 2u);
    view->invalidateThumbnailFiles();
    const auto again = view->getThumbnailFiles();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]->uuid, uuidN(2));
    EXPECT_EQ(again[1]->versionId, 5);

    // A copy computes afresh; a replaced files list too.
    const auto copy = view->copyWith();
    EXPECT_FALSE(copy->thumbnailFilesCache.has_value());
    EXPECT_EQ(copy->files.get(), view->files.get());
    view->files = std::make_shared<DatasetDB::FileList>();
    EXPECT_TRUE(view->getThumbnailFiles().empty());
}

// ---- queries ----

TEST(DatasetQueries, GroupingNetcdfFilesAndLastActivity) {
    auto view = std::make_shared<DatasetDB>();
    auto a2 = fileWith(uuidN(1), 2);
    auto b1 = fileWith(uuidN(2), 1);
    auto a1 = fileWith(uuidN(1), 1);
    a2->type = FileDBType::HDF5_NETCDF;
    b1->type = FileDBType::HDF5_CACHE;
    a1->type = FileDBType::HDF5;
    *view->files = {a2, b1, a1};
    const auto groups = DatasetDB::groupFilesByUuid(*view->files);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, uuidN(1));
    EXPECT_EQ(groups[0].second, (DatasetDB::FileList{a2, a1}));
    EXPECT_EQ(groups[1].second, (DatasetDB::FileList{b1}));
    EXPECT_EQ(view->getNetcdfFiles(), (DatasetDB::FileList{b1, a2}));

    view->collected = at("2024-03-03T00:00:00Z");
    view->modified = at("2024-03-02T00:00:00Z");
    a1->modified = at("2024-03-01T00:00:00Z");
    EXPECT_EQ(view->lastActivity(), at("2024-03-03T00:00:00Z"));
    b1->modified = at("2024-03-09T00:00:00Z");
    EXPECT_EQ(view->lastActivity(), at("2024-03-09T00:00:00Z"));
    view->modified = at("2024-03-10T00:00:00Z");
    EXPECT_EQ(view->lastActivity(), at("2024-03-10T00:00:00Z"));
}

TEST(DatasetQueries, EquivalenceAndUnchangedServerContent) {
    const auto a = merged(localDataset("2024-03-06T00:00:00Z", "L", {localRow(kFileA, 1)}),
                          remoteDataset("2024-03-05T12:00:00Z", "S", {remoteFileJson(kFileA, 1)}));
    const auto b = merged(localDataset("2024-03-06T00:00:00Z", "L", {localRow(kFileA, 1)}),
                          remoteDataset("2024-03-05T12:00:00Z", "S", {remoteFileJson(kFileA, 1)}));
    EXPECT_TRUE(DatasetDB::areDatasetsEquivalent(*a, *b));
    EXPECT_TRUE(DatasetDB::isRemoteContentUnchanged(*a, *b));

    // Another file modification time (of a row changed here).
    const auto touched = merged(localDataset("2024-03-06T00:00:00Z", "L",
                                             {localRow(kFileA, 1, false, fenlow::LocalFileStatus::unavailable,
                                                       fenlow::LocalFileType::TEXT, "2024-03-02T08:00:01Z")}),
                                remoteDataset("2024-03-05T12:00:00Z", "S", {remoteFileJson(kFileA, 1)}));
    EXPECT_FALSE(DatasetDB::areDatasetsEquivalent(*a, *touched));
    EXPECT_TRUE(DatasetDB::isRemoteContentUnchanged(*a, *touched));

    // A server version's status or the server ranking.
    ordered_json pending = remoteFileJson(kFileA, 1);
    pending["status"] = "pending";
    const auto statusChanged = DatasetDB::fromRemoteDataset(remoteDataset("2024-03-05T12:00:00Z", "S", {pending}));
    EXPECT_FALSE(DatasetDB::isRemoteContentUnchanged(*a, *statusChanged));
    const auto reranked =
        DatasetDB::fromRemoteDataset(remoteDataset("2024-03-05T12:00:00Z", "S", {remoteFileJson(kFileA, 1)}, 0));
    EXPECT_FALSE(DatasetDB::isRemoteContentUnchanged(*a, *reranked));
    const auto localOnly = DatasetDB::fromLocalDataset(localDataset("2024-03-06T00:00:00Z", "L"));
    EXPECT_FALSE(DatasetDB::isRemoteContentUnchanged(*localOnly, *localOnly));
    EXPECT_FALSE(DatasetDB::areDatasetsEquivalent(*a, *localOnly));
}

TEST(FileViewText, NamesEveryFieldAndNoneAsNull) {
    auto f = fileWith(kFileA, 3);
    f->name = "Scan";
    f->filename = "scan.h5";
    f->creator = "alice";
    f->type = FileDBType::HDF5;
    f->size = 42;
    const QString text = f->toString();
    EXPECT_TRUE(text.startsWith("FileDB(name: Scan, filename: scan.h5, fileGenerator: null, uuid: " +
                                QString::fromStdString(kFileA) + ", versionId: 3, creator: alice, type: FileDBType.HDF5, "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(", size: 42)"));
    EXPECT_EQ(f->uuidAndVersionId(), kFileA + "_3");
}
