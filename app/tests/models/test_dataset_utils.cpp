// Server records to local value sets, local paths, and new versions from files on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "session/session_hooks.h"
#include "platform/folders.h"
#include "kaplet_client/records/serializers.hpp"
#include "models/dataset_utils.h"
#include "record_fixtures.h"
#include "test_support.h"
#include "utils/safe_paths.h"

using namespace vardelo;
using nlohmann::ordered_json;
using namespace vardelo::testing;

// Follows datasets and files through the model conversions in both directions. Decoded server
// records become value sets for the local database, with the storage path of a file built from its
// identifiers; local rows become a view whose files can be turned into rows again; and a file on
// disk becomes a new version attached to a dataset. The tests share fixture identifiers and the
// data folder as path root, but each builds its own records, so they can run in any order.
TEST(RemoteToLocal, DatasetBecomesAnInputRecordFieldByField) {
    const auto input = DatasetUtils::remote2LocalDataset(decodeDataset(datasetJson()));
    const fenlow::DatasetsCompanion& d = input.dataset;
    // An absent field and a null one are different results: id is never set here, while
    // description below is set and holds null.
    EXPECT_FALSE(d.id.present());
    EXPECT_EQ(d.uuid.value(), kDataset);
    EXPECT_EQ(d.altUid.value(), fenlow::OptText("run-17"));
    EXPECT_EQ(d.collected.value(), utc("2024-03-01T09:00:00Z"));
    EXPECT_EQ(d.created.value(), utc("2024-03-01T09:30:00Z"));
    EXPECT_EQ(d.modified.value(), utc("2024-03-05T12:00:00Z"));
    EXPECT_EQ(d.name.value(), "Run 17");
    // The scope travels as its own value set in input.scope, so the dataset's row link to it stays
    // unset.
    EXPECT_FALSE(d.scopeId.present());
    EXPECT_EQ(d.description.value(), std::nullopt);
    EXPECT_EQ(d.keywords.value(), (std::vector<std::string>{"laser", "cold"}));
    EXPECT_FALSE(d.searchHelper.present());
    EXPECT_EQ(d.ranking.value(), 1);
    EXPECT_TRUE(d.synchronized.value());

    // The scope row takes the dataset's modification time.
    EXPECT_EQ(input.scope.uuid.value(), kScope);
    EXPECT_EQ(input.scope.created.value(), utc("2023-01-01T00:00:00Z"));
    EXPECT_EQ(input.scope.modified.value(), utc("2024-03-05T12:00:00Z"));
    EXPECT_EQ(input.scope.name.value(), "Physics Lab");
    EXPECT_EQ(input.scope.description.value(), "Optics");
    EXPECT_FALSE(input.scope.archived.value());
    EXPECT_FALSE(input.scope.schemaId.present());

    // ASSERT rather than EXPECT, because the indexing below would read past the end of a shorter
    // list. The order counts too: ordered_json keeps keys as inserted, where the default json type
    // would sort instrument ahead of sample.
    ASSERT_EQ(input.datasetAttrs.size(), 2u);
    EXPECT_EQ(input.datasetAttrs[0].key.value(), "sample");
    EXPECT_EQ(input.datasetAttrs[0].value.value(), "S1");
    EXPECT_EQ(input.datasetAttrs[1].key.value(), "instrument");
    EXPECT_FALSE(input.datasetAttrs[1].scopeId.present());

    ASSERT_EQ(input.files.size(), 2u);
    EXPECT_EQ(input.files[0].uuid.value(), kFile);
    EXPECT_EQ(input.files[1].uuid.value(), "5e7c1a00-0000-4000-8000-000000000202");
}

TEST(RemoteToLocal, NoAttributeMapGivesNoAttributes) {
    ordered_json j = datasetJson();
    // The key stays in the record with a null value, and the result has to be an empty list, not
    // an error.
    j["attributes"] = nullptr;
    EXPECT_TRUE(DatasetUtils::remote2LocalDataset(decodeDataset(j)).datasetAttrs.empty());
}

TEST(RemoteToLocal, FileVersionIsUnavailableWithItsPathInTheDataFolder) {
    const auto dataset = decodeDataset(datasetJson());
    const auto files = dataset.files();
    const fenlow::FilesCompanion f = DatasetUtils::remote2LocalFile(files[0], kScope, kDataset);
    EXPECT_FALSE(f.id.present());
    EXPECT_EQ(f.name.value(), "Notes");
    EXPECT_EQ(f.filename.value(), "notes.txt");
    EXPECT_EQ(f.fileGenerator.value(), fenlow::OptText("sync-agent"));
    EXPECT_EQ(f.versionId.value(), 1);
    EXPECT_EQ(f.creator.value(), "alice");
    // The kind comes from the record and not from the name, which ends in .txt here.
    EXPECT_EQ(f.type.value(), fenlow::LocalFileType::HDF5_NETCDF);
    // The scope and dataset uuids passed in show up in localPath only; the numeric row links are
    // left unset.
    EXPECT_FALSE(f.scopeId.present());
    EXPECT_FALSE(f.datasetId.present());
    EXPECT_EQ(f.modified.value(), utc("2024-03-02T08:00:00.250Z"));
    EXPECT_EQ(f.etag.value(), fenlow::OptText("\"abc\""));
    EXPECT_EQ(f.size.value(), 12);
    EXPECT_EQ(f.status.value(), fenlow::LocalFileStatus::unavailable);
    // The path is set although the status is unavailable. Its folders run scope, dataset, file,
    // version, so two versions with the same filename do not overwrite each other.
    EXPECT_EQ(QString::fromStdString(*f.localPath.value()),
              getDataDir() + "/" + QString::fromStdString(kScope + "/" + kDataset + "/" + kFile) + "/1/notes.txt");
    EXPECT_EQ(f.S3Link.value(), fenlow::OptText("http://127.0.0.1:1/s3/x?sig=1"));
    // 1700000000.0007 s is cut, not rounded, to whole milliseconds.
    ASSERT_TRUE(f.S3Validity.value().has_value());
    // In milliseconds the value is 1700000000000.7, which rounding would turn into 1700000000001.
    EXPECT_EQ(fenlow::millisecondsSinceEpoch(*f.S3Validity.value()), 1700000000000);
    EXPECT_TRUE(f.lastAccessed.value().has_value());
    EXPECT_TRUE(f.synchronized.value());
    EXPECT_EQ(f.ranking.value(), 0);  // no ranking on the record

    const fenlow::FilesCompanion g = DatasetUtils::remote2LocalFile(files[1], kScope, kDataset);
    // The second file takes the opposite cases: its validity comes out as null, and a ranking of 1
    // is kept where the first file got 0.
    EXPECT_EQ(g.S3Validity.value(), std::nullopt);
    EXPECT_EQ(g.ranking.value(), 1);
}

TEST(RemoteToLocal, HostileFileNamesStayInTheirVersionFolder) {
    const QString data = getDataDir();
    // The closing slash matters for the prefix check below: without it a path in version folder 70
    // would also match.
    const QString folder = data + "/" + QString::fromStdString(kScope + "/" + kDataset + "/" + kFile) + "/7/";
    for (const char* name : {"../../x", "a/b", "..", "/etc/passwd", "..\\..\\win"}) {
        SCOPED_TRACE(name);
        const QString path = DatasetUtils::makeFilePath(kScope, kDataset, kFile, 7, name);
        EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
        // The prefix check alone would accept folder + "../../x", so the rest must also be a
        // single component.
        EXPECT_FALSE(path.mid(folder.size()).contains('/'));
        EXPECT_TRUE(isUnderRoot(path, data));
    }
    // Leading ".." parts are dropped, while a separator between two real parts turns into an
    // underscore.
    EXPECT_EQ(DatasetUtils::makeFilePath(kScope, kDataset, kFile, 7, "../../x"), folder + "x");
    EXPECT_EQ(DatasetUtils::makeFilePath(kScope, kDataset, kFile, 7, "a/b"), folder + "a_b");
}

// Unlike file names, identifiers are rejected and not repaired, since a rewritten uuid would no
// longer name the same record. The first three calls spoil the scope, dataset and file position in
// turn, the last of them with an empty text.
TEST(RemoteToLocal, IdentifiersThatAreNoUuidsAreRefused) {
    EXPECT_THROW(DatasetUtils::makeFilePath("../..", kDataset, kFile, 1, "a"), UnsafePathException);
    EXPECT_THROW(DatasetUtils::makeFilePath(kScope, "x/../../y", kFile, 1, "a"), UnsafePathException);
    EXPECT_THROW(DatasetUtils::makeFilePath(kScope, kDataset, "", 1, "a"), UnsafePathException);
    ordered_json j = datasetJson();
    j["files"][0]["uuid"] = "../../../../tmp";
    // Decoding sits outside EXPECT_THROW on purpose: the bad uuid gets through it, and the refusal
    // comes when the path is built.
    const auto dataset = decodeDataset(j);
    EXPECT_THROW(DatasetUtils::remote2LocalFile(dataset.files()[0], kScope, kDataset), UnsafePathException);
}

TEST(LocalFiles, ViewOfALocalDatasetCarriesItsRowsAndFiles) {
    fenlow::DatasetScopeFileAttr local;
    local.dataset.id = 4;
    local.dataset.uuid = kDataset;
    local.dataset.name = "Run";
    local.dataset.ranking = -1;
    local.dataset.synchronized = false;
    local.scope.id = 2;
    local.scope.uuid = kScope;
    local.scope.name = "Physics Lab";
    fenlow::File row;
    row.uuid = kFile;
    row.versionId = 5;
    row.filename = "a.h5";
    row.type = fenlow::LocalFileType::HDF5_CACHE;
    row.ranking = 2;
    // The braces copy row, so a field set on it after this line would not reach the view.
    local.files = {row};
    local.datasetAttrs.set("sample", "S1");

    const DatasetDBPtr view = DatasetDB::fromLocalDataset(local);
    EXPECT_EQ(view->uuid, kDataset);
    EXPECT_EQ(view->scopeUuid, kScope);
    EXPECT_EQ(view->scopeName, std::optional<std::string>("Physics Lab"));
    EXPECT_EQ(view->ranking, -1);
    EXPECT_EQ(view->synchronized, std::optional<bool>(false));
    EXPECT_TRUE(view->hasLocal);
    EXPECT_FALSE(view->hasRemote);
    EXPECT_EQ(view->attributes, local.datasetAttrs);
    ASSERT_EQ(view->files->size(), 1u);
    const FileDBPtr file = view->files->front();
    EXPECT_EQ(file->type, FileDBType::HDF5_CACHE);
    EXPECT_EQ(file->ranking, 2);
    // The key joins uuid and version with an underscore, so two versions of one file get different
    // keys.
    EXPECT_EQ(file->uuidAndVersionId(), kFile + "_5");
    // The file points back at its dataset weakly; strong pointers both ways would keep the pair
    // alive forever. So view has to stay in scope while the file is used.
    EXPECT_EQ(file->dataset.lock(), view);

    // A new row of that version: complete, not synchronized, ids of the local rows.
    const fenlow::FilesCompanion c = DatasetUtils::fileDB2fileCompanion(*file);
    // Here the row links are filled, 2 and 4 from the local scope and dataset, in contrast to
    // remote2LocalFile, which leaves them unset.
    EXPECT_EQ(c.scopeId.value(), 2);
    EXPECT_EQ(c.datasetId.value(), 4);
    EXPECT_EQ(c.type.value(), fenlow::LocalFileType::HDF5_CACHE);
    EXPECT_EQ(c.status.value(), fenlow::LocalFileStatus::complete);
    EXPECT_FALSE(c.synchronized.value());
    EXPECT_FALSE(c.etag.present());
    EXPECT_FALSE(c.S3Link.present());
    EXPECT_FALSE(c.S3Validity.present());
    EXPECT_EQ(QString::fromStdString(*c.localPath.value()),
              getDataDir() + "/" + QString::fromStdString(kScope + "/" + kDataset + "/" + kFile) + "/5/a.h5");

    // Without a local record of its dataset there is no row to make.
    auto orphan = std::make_shared<DatasetDB>();
    file->dataset = orphan;
    EXPECT_THROW(DatasetUtils::fileDB2fileCompanion(*file), std::logic_error);
}

TEST(LocalFiles, FileOnDiskBecomesANewVersion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.path() + "/meta.json";
    const QString b = dir.path() + "/scan.png";
    for (const QString& p : {a, b}) {
        // Leaving the loop body destroys f, which closes and flushes it, so the size read later is
        // the full 8 bytes.
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"k\": 1}");
    }
    auto dataset = std::make_shared<DatasetDB>();
    const FileDBPtr first = DatasetUtils::ioFile2FileDB(a, dataset);
    const FileDBPtr second = DatasetUtils::ioFile2FileDB(b, dataset, QString("Scan"), 3);
    EXPECT_EQ(first->type, FileDBType::JSON);
    // Both files hold the same JSON text, so the differing kinds show that the extension decides
    // and not the content.
    EXPECT_EQ(second->type, FileDBType::UNKNOWN);
    EXPECT_EQ(first->name, "meta.json");
    EXPECT_EQ(second->name, "Scan");
    EXPECT_EQ(second->filename, "scan.png");
    EXPECT_EQ(first->creator, "unknown");
    EXPECT_EQ(first->fileGenerator, std::optional<std::string>("vardelo"));
    EXPECT_EQ(first->size, 8);
    EXPECT_EQ(second->ranking, 3);
    EXPECT_TRUE(isUuidText(first->uuid));
    EXPECT_EQ(QString::fromStdString(first->uuid), QString::fromStdString(first->uuid).toLower());
    EXPECT_NE(first->uuid, second->uuid);
    EXPECT_EQ(first->created, first->modified);
    EXPECT_FALSE(first->remoteFile.has_value());
    EXPECT_FALSE(first->localFile.has_value());
    EXPECT_EQ(first->dataset.lock(), dataset);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first->created.time_since_epoch()).count();
    // The version number is the creation time in milliseconds since the epoch: a file created at
    // 1700000000.250 s gets 1700000000250. Files added within the same millisecond share it, and
    // the uuid tells them apart.
    EXPECT_EQ(first->versionId, ms);
    // The collected time comes from the disk, not from the moment of import. On Unix the metadata
    // change time also moves when only permissions change.
    EXPECT_EQ(fenlow::millisecondsSinceEpoch(first->collected),
              QFileInfo(a).metadataChangeTime().toMSecsSinceEpoch());

    EXPECT_EQ(DatasetUtils::ioFile2FileDB(a, dataset, std::nullopt, 0, std::string("alice-sub"))->creator,
              "alice-sub");

    // The folder exists, so the missing file alone causes the error.
    EXPECT_THROW(DatasetUtils::ioFile2FileDB(dir.path() + "/missing.h5", dataset), std::filesystem::filesystem_error);
}
