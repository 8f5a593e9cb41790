/*
 * Builds matching local and server records of one test dataset, and a fixture that joins a real
 * database file to a signed-in gateway. The record helpers share file names and default times, so
 * a test passes only the values in which the two sides should differ. SetUp() registers the
 * fixture's gateway and database as the process-wide dataset services, and TearDown() hands those
 * back to the program's own before destroying them. The read helpers then let a test compare what
 * the database, the server and the data folder hold.
 */
#pragma once

// Records of datasets and file versions for the merged views, and a fixture with a real
// local database file and a signed-in session against the loopback server.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <string>
#include <vector>

#include "session/local_db_manager.h"
#include "fenlow/file_dao.h"
#include "platform/folders.h"
#include "models/dataset_db.h"
#include "models/kept_edits.h"
#include "gateway/dataset_refresh.h"
#include "gateway/server_gateway.h"
#include "gateway/session_dataset_services.h"
#include "models/query_selection.h"
#include "services/page_services.h"
#include "startup/session_wiring.h"
#include "models/dataset_utils.h"
#include "page_services_support.h"
#include "record_fixtures.h"
#include "session_test_support.h"
#include "test_program.h"

namespace vardelo::testing {

// Goes through the wire format's parser, so local rows and server JSON can be given the same ISO
// strings and end up as the same instants.
inline fenlow::DateTime at(const char* iso) { return toInstant(wire::DateTime::parseIso8601(iso)); }

// A local file row of the test dataset.
inline fenlow::File localRow(const std::string& uuid, std::int64_t version, bool synchronized = true,
                             fenlow::LocalFileStatus status = fenlow::LocalFileStatus::unavailable,
                             fenlow::LocalFileType type = fenlow::LocalFileType::TEXT,
                             const char* modified = "2024-03-02T08:00:00Z") {
    fenlow::File row;
    // A 36-character UUID leaves its last 6 characters as the name's suffix; a string shorter than
    // 30 makes substr() throw.
    row.name = "File " + uuid.substr(30);
    row.filename = "file.txt";
    row.uuid = uuid;
    row.versionId = version;
    row.creator = "alice";
    row.type = type;
    row.collected = at("2024-03-01T10:00:00Z");
    row.created = at("2024-03-01T10:05:00Z");
    row.modified = at(modified);
    row.size = 12;
    row.status = status;
    row.synchronized = synchronized;
    return row;
}

// A server file version of the test dataset.
inline ordered_json remoteFileJson(const std::string& uuid, std::int64_t version,
                                   const char* modified = "2024-03-02T08:00:00Z") {
    // The file name and the default modified time equal those of localRow(), so the two records
    // differ only where the test says so.
    ordered_json j = fileJson(uuid, version, "file.txt");
    j["type"] = "TEXT";
    j["modified"] = modified;
    return j;
}

// The local side of a merge. Its ranking defaults to 0 where remoteDataset() has 1, so a merged
// value shows which side it came from.
inline fenlow::DatasetScopeFileAttr localDataset(const char* modified, const std::string& name,
                                                 std::vector<fenlow::File> files = {}, bool synchronized = true,
                                                 std::int64_t ranking = 0) {
    fenlow::DatasetScopeFileAttr local;
    local.dataset.id = 1;
    local.dataset.uuid = kDataset;
    local.dataset.altUid = "local-alt";
    local.dataset.collected = at("2024-03-01T09:00:00Z");
    local.dataset.created = at("2024-03-01T09:30:00Z");
    local.dataset.modified = at(modified);
    local.dataset.name = name;
    local.dataset.creator = "alice";
    local.dataset.keywords = {"local"};
    local.dataset.ranking = ranking;
    local.dataset.synchronized = synchronized;
    local.scope.id = 1;
    local.scope.uuid = kScope;
    local.scope.name = "Physics Lab";
    local.files = std::move(files);
    return local;
}

// The server side of a merge, built as JSON and decoded like an answer. The files of the base
// record are replaced, so an empty argument means a dataset without files.
inline kaplet_client::DatasetRead remoteDataset(const char* modified, const std::string& name,
                                                std::vector<ordered_json> files = {}, std::int64_t ranking = 1) {
    ordered_json j = datasetJson();
    j["modified"] = modified;
    j["name"] = name;
    j["ranking"] = ranking;
    j["files"] = ordered_json::array();
    for (auto& f : files) j["files"].push_back(f);
    return decodeDataset(j);
}

// A signed-in session, a local database of the test's own and an empty data folder; the
// views reach them through the dataset services.
class DatasetViewsTest : public SessionTest {
protected:
    // The base comes first because dir_ and client_ are used here. The services are registered
    // last, since they take references to the gateway and the database.
    void SetUp() override {
        SessionTest::SetUp();
        // The marks of kept-locally edits beside the test's database, fresh for every test.
        data_.keptEdits.useDatabase(dir_.path() + "/views/kaplet_db.sql");
        QDir(getDataDir()).removeRecursively();
        localDb_ = std::make_unique<LocalDbManager>(dir_.path() + "/views/kaplet_db.sql");
        readSelectionOf(*localDb_);
        signInWithIssuedToken(3600);
        gateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
        useSessionDatasetServices(SessionDatasetParts{*gateway_, *localDb_, &log_.logger(),
                                                      [this](const QString& line) { console_.append(line); }});
    }
    void TearDown() override {
        // Lets queued work run while the objects it may use still exist.
        spin(20);
        const PageServices program = testProgram().services();
        // The registered services refer to *gateway_ and *localDb_, so they are pointed back at
        // the program's objects before those two go away.
        useSessionDatasetServices(SessionDatasetParts{program.gateway, program.localDb, nullptr, {}});
        localDb_->close();
        localDb_.reset();
        gateway_.reset();
        SessionTest::TearDown();
    }

    LocalDbManager& db() { return *localDb_; }
    ServerGateway& gateway() { return *gateway_; }
    // The refreshes and additions of datasets over the test's session and database.
    DatasetRefresh datasets() { return DatasetRefresh(*gateway_, *localDb_); }
    // The program's services with the test's session, gateway and database.
    PageServices services() { return servicesOver(*gateway_, *localDb_); }
    std::optional<fenlow::DatasetScopeFileAttr> stored(const std::string& uuid = kDataset) {
        return await(db().getDatasetsLocalFromUuid(uuid));
    }
    std::optional<fenlow::File> storedFile(const std::string& uuid, std::int64_t version) {
        return db().fileDao().getFileFromUUIDandVersionId(uuid, version).get();
    }
    kaplet_client::DatasetRead serverDataset(const std::string& uuid = kDataset) {
        auto record = await(gateway_->getDataset(QString::fromStdString(uuid)));
        // Throws instead of returning an empty optional, so a missing dataset fails the test with
        // its uuid in the message.
        if (!record) throw std::runtime_error("no server dataset " + uuid);
        return *record;
    }
    int storageGets() {
        int n = 0;
        // rfind() with position 0 tests for a prefix: "/s3/a" counts, "/api/s3/a" does not.
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.decodedPath.rfind("/s3/", 0) == 0) ++n;
        return n;
    }
    // Files below the data folder.
    QStringList dataFiles() {
        QStringList out;
        QDir root(getDataDir());
        // A std::function, because the lambda has to call itself by name. A missing folder lists
        // nothing, so the result is empty right after SetUp(), and hidden files are left out
        // because QDir::Hidden is not passed.
        std::function<void(const QString&)> walk = [&](const QString& path) {
            const QDir dir(path);
            for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (info.isDir())
                    walk(info.filePath());
                else
                    out.append(root.relativeFilePath(info.filePath()));
            }
        };
        walk(getDataDir());
        return out;
    }

    // Both exist only between SetUp() and TearDown(); the accessors above dereference them
    // unchecked.
    std::unique_ptr<LocalDbManager> localDb_;
    std::unique_ptr<ServerGateway> gateway_;
};

}  // namespace vardelo::testing
