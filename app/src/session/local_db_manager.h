#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/coroutine_owner.h"
#include "fenlow/dataset_dao.h"
#include "fenlow/fenlow_db.h"
#include "kaplet_client/records/datasets.hpp"
#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "session/session_hooks.h"

namespace vardelo {

// Another open connection on the database file (a tool's or a test's) that closes with the
// database.
class LocalDbConnection {
  public:
    virtual ~LocalDbConnection() = default;
    // Completes when the connection is closed.
    virtual void close() = 0;
};

// Arguments of LocalDbManager::createEmptyDataset.
struct EmptyDatasetArgs {
    fenlow::DateTime collected{};
    std::string creator;
    std::int64_t ranking = 0;
    std::string scopeUuid;
    bool synchronized = false;
    std::string uuid;
};

// The local dataset database (the program's is "<sql>/kaplet_db.sql", made by the start-up).
// Nothing is opened at construction: the database layer opens and migrates the file on a
// worker when the first statement runs. Operations complete on the UI thread; database
// errors reach the caller unchanged. The coroutines given it end where they wait once it is
// gone (answers of statements it ran may still come from the worker).
class LocalDbManager : public fenlow::FenlowDb, public CoroutineOwner {
  public:
    explicit LocalDbManager(QString dbPath);
    ~LocalDbManager() override;

    const QString& dbPath() const { return dbPath_; }

    // Another connection that close() ends too.
    void attachConnection(std::unique_ptr<LocalDbConnection> connection);
    // An attached connection, or the database's own once it was opened.
    bool hasConnection() const;

    // Waits for the pending statements, then closes the database and any attached
    // connection; later calls do nothing. No statement may follow.
    void close();

    // One page of local datasets for the current search selection (a scope must be
    // selected): collected after fromDateOnwards (else after the selected day) and before
    // the selected day's end; newest first. Their views: getDatasetsLocal
    // (gateway/local_dataset_views.h).
    rest::Future<std::vector<fenlow::DatasetScopeFileAttr>> getDatasetRowsLocal(
        std::optional<fenlow::DateTime> fromDateOnwards = std::nullopt, std::int64_t limit = 1000,
        std::int64_t offset = 0);
    // The dataset with that UUID, hidden ones included.
    rest::Future<std::optional<fenlow::DatasetScopeFileAttr>> getDatasetsLocalFromUuid(
        const std::string& uuid);
    // The scope as the local database keeps it (name, description, archived; no schemas),
    // for a start while the server cannot be reached.
    rest::Future<std::optional<kaplet_client::ScopeReadV3>> getScopeLocal(const std::string& uuid);
    // The days that hold datasets of the current search selection.
    rest::Future<std::vector<fenlow::DateTime>> getDistinctDates();
    // Stores a dataset with its scope, attributes and files, unless a dataset with its UUID
    // is stored already; answers the stored state either way. A server's dataset:
    // addRemoteDataset (gateway/local_dataset_views.h).
    rest::Future<fenlow::DatasetScopeFileAttr> addDatasetRows(
        fenlow::DatasetScopeFileAttrCompanion input);
    // A "New Dataset" in the scope of the record its scope source answers (it must answer one).
    rest::Future<rest::Unit> createEmptyDataset(EmptyDatasetArgs args);
    // Copies the file at filePath to the row's local path, which must lie in the data
    // folder, then adds the row. A file view's: addFileFromFileDB
    // (gateway/local_dataset_views.h).
    rest::Future<rest::Unit> addFileCopy(fenlow::FilesCompanion values, const QString& filePath);
    rest::Future<rest::Unit> addFile(fenlow::FilesCompanion file);
    // Marks the version's row complete; completes when the row is written.
    rest::Future<rest::Unit> updateFile(const std::string& uuid, std::int64_t versionId);

    // What its local searches read of the search selection; none: an empty selection, no
    // scope. A program's objects install their own selection here.
    void useSearchSelection(SearchSelectionSource source) { searchSelection_ = std::move(source); }
    // The same for the selected scope's record, which a new empty dataset's scope row copies.
    void useScopeRecord(CurrentScopeSource source) { scopeRecord_ = std::move(source); }
    // The search selection its next local search reads.
    SearchSelectionSnapshot searchSelection() const;

    LocalDbManager(const LocalDbManager&) = delete;
    LocalDbManager& operator=(const LocalDbManager&) = delete;

  private:

    QString dbPath_;
    SearchSelectionSource searchSelection_;
    CurrentScopeSource scopeRecord_;
    std::vector<std::unique_ptr<LocalDbConnection>> connections_;
    bool closed_ = false;
};

// The outcome of a database operation as a future completed on the UI thread.
template <class T>
rest::Future<T> toFuture(fenlow::DbFuture<T> future) {
    rest::Promise<T> promise;
    future.then([promise](fenlow::DbResult<T> result) {
        if (result.ok())
            promise.resolve(std::move(result).value());
        else
            promise.reject(result.error());
    });
    return promise.future();
}

inline rest::Future<rest::Unit> toFuture(fenlow::DbFuture<void> future) {
    rest::Promise<rest::Unit> promise;
    future.then([promise](fenlow::DbResult<void> result) {
        if (result.ok())
            promise.resolve(rest::Unit{});
        else
            promise.reject(result.error());
    });
    return promise.future();
}

}  // namespace vardelo
