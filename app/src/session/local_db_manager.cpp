/*
 * Serves the session's local dataset, scope and file records by turning requests into DAO calls
 * whose outcomes come back as futures. Searches read the installed selection at the moment of the
 * call, and a new empty dataset reads the installed scope record in the same way. Work that needs
 * several statements goes to run() as one job, and a file is copied in the background before its
 * row is written. Attached connections are held here and end in close().
 */
#include "session/local_db_manager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/background_task.h"
#include "fenlow/file_dao.h"
#include "fenlow/scope_dao.h"
#include "platform/folders.h"
#include "session/session_hooks.h"
#include "utils/safe_paths.h"

namespace vardelo {

namespace {

// Completion callbacks go to the application object's thread.
fenlow::ResultPoster uiThreadPoster() {
    // With an application object the callback is queued and runs later from its event loop, not
    // inside the posting call. Without one there is no loop to post to, so the callback runs at
    // once on the posting thread.
    return [](std::function<void()> callback) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(callback), Qt::QueuedConnection);
        else
            callback();
    };
}

std::optional<fenlow::AttributeFilter> filterOrNone(const fenlow::AttributeFilter& attributes) {
    if (attributes.empty()) return std::nullopt;
    return attributes;
}

// Now, at the local database's precision.
fenlow::DateTime nowAtDbPrecision() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

// Copies source over destination through "<destination>.part", so a failed copy leaves
// whatever was there before.
void copyReplacing(const QString& source, const QString& destination) {
    namespace fs = std::filesystem;
    const fs::path dest = destination.toStdString();
    const fs::path part = partFilePath(destination).toStdString();
    fs::create_directories(dest.parent_path());
    std::error_code ignored;
    // copy_file below uses copy_options::none and fails on an existing target, so a part file left
    // by an interrupted copy has to go first.
    fs::remove(part, ignored);
    try {
        fs::copy_file(source.toStdString(), part, fs::copy_options::none);
        // The destination changes only here, once the whole copy has succeeded; the rename
        // replaces a file already there.
        fs::rename(part, dest);
    } catch (...) {
        fs::remove(part, ignored);
        throw;
    }
}

}  // namespace

// The base class is initialised before dbPath_, so it reads dbPath before the move empties it.
LocalDbManager::LocalDbManager(QString dbPath)
    : fenlow::FenlowDb(dbPath.toStdString(), uiThreadPoster()), dbPath_(std::move(dbPath)) {}

LocalDbManager::~LocalDbManager() = default;

void LocalDbManager::attachConnection(std::unique_ptr<LocalDbConnection> connection) {
    if (connection) connections_.push_back(std::move(connection));
}

bool LocalDbManager::hasConnection() const {
    return !connections_.empty() || state() == State::open || state() == State::opening;
}

void LocalDbManager::close() {
    if (closed_) return;
    // Set before the work, so a close that fails is not tried again by a later call.
    closed_ = true;
    std::exception_ptr failure;
    try {
        // get() blocks until the close has an outcome. A failure is held back so that the attached
        // connections are closed as well, and is rethrown after them.
        fenlow::FenlowDb::close().get();
    } catch (...) {
        failure = std::current_exception();
    }
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& connection : connections) connection->close();
    if (failure) std::rethrow_exception(failure);
}

SearchSelectionSnapshot LocalDbManager::searchSelection() const {
    return searchSelection_ ? searchSelection_() : SearchSelectionSnapshot{};
}

rest::Future<std::vector<fenlow::DatasetScopeFileAttr>> LocalDbManager::getDatasetRowsLocal(
    std::optional<fenlow::DateTime> fromDateOnwards, std::int64_t limit, std::int64_t offset) {
    const SearchSelectionSnapshot selection = searchSelection();
    if (!selection.scopeUuid) {
        return rest::Future<std::vector<fenlow::DatasetScopeFileAttr>>::failed(
            std::logic_error("Local datasets need a selected scope"));
    }
    fenlow::DatasetQuery query;
    query.scopeUuids = std::vector<std::string>{*selection.scopeUuid};
    if (fromDateOnwards)
        query.startDate = fromDateOnwards;
    else
        query.startDate = selection.selectedDay;
    // The end lies 86400 seconds, one day, after selectedDay, so a day held as its midnight ends
    // at the next midnight. With fromDateOnwards given, the page runs from there to that same end;
    // with neither date both bounds stay unset.
    if (selection.selectedDay) query.endDate = *selection.selectedDay + std::chrono::seconds(86400);
    query.searchQuery = selection.searchQuery;
    query.attributes = filterOrNone(selection.attributes);
    query.minRanking = selection.ranking;
    query.limit = limit;
    query.offset = offset;
    return toFuture(datasetDao().getDatasetScopeFileAttrs(std::move(query)));
}

rest::Future<std::optional<fenlow::DatasetScopeFileAttr>> LocalDbManager::getDatasetsLocalFromUuid(
    const std::string& uuid) {
    fenlow::DatasetQuery query;
    query.uuid = uuid;
    query.minRanking = -1;  // the lowest ranking: hidden datasets are found too
    return toFuture(datasetDao().getDatasetScopeFileAttrs(std::move(query)))
        .then([](const std::vector<fenlow::DatasetScopeFileAttr>& results) {
            return results.empty() ? std::optional<fenlow::DatasetScopeFileAttr>()
                                   : std::optional<fenlow::DatasetScopeFileAttr>(results.front());
        });
}

rest::Future<std::vector<fenlow::DateTime>> LocalDbManager::getDistinctDates() {
    const SearchSelectionSnapshot selection = searchSelection();
    std::vector<std::string> scopes;
    // Without a selected scope the list stays empty and the query still runs, while
    // getDatasetRowsLocal fails in that case.
    if (selection.scopeUuid) scopes.push_back(*selection.scopeUuid);
    return toFuture(datasetDao().getDistinctDates(selection.attributes, selection.ranking,
                                                  std::move(scopes), selection.searchQuery));
}

rest::Future<fenlow::DatasetScopeFileAttr> LocalDbManager::addDatasetRows(
    fenlow::DatasetScopeFileAttrCompanion input) {
    fenlow::DatasetDao* dao = &datasetDao();
    // Insert and read-back form one job on the same connection, so the answer is read by the id
    // the insert just returned. The job holds a plain DAO pointer, which must stay valid until the
    // job has run.
    return toFuture(run([dao, input = std::move(input)](fenlow::Connection& c) {
        const std::int64_t id = dao->addDatasetScopeFilesDIDs(c, input);
        return dao->getDatasetById(c, id);
    }));
}

rest::Future<std::optional<kaplet_client::ScopeReadV3>> LocalDbManager::getScopeLocal(
    const std::string& uuid) {
    return toFuture(scopeDao().find(uuid)).then([](const std::optional<fenlow::Scope>& row) {
        std::optional<kaplet_client::ScopeReadV3> scope;
        // An unknown UUID is a successful answer without a scope, not a failure.
        if (!row) return scope;
        const auto micros = [](fenlow::DateTime t) {
            return wire::DateTime::fromMicrosUtc(
                std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch())
                    .count());
        };
        scope = kaplet_client::ScopeReadV3::make([&](kaplet_client::ScopeReadV3Builder& b) {
            b.uid(row->uuid)
                .name(row->name)
                .description(row->description)
                .isArchived(row->archived)
                .created(micros(row->created))
                .modified(micros(row->modified));
        });
        return scope;
    });
}

rest::Future<rest::Unit> LocalDbManager::createEmptyDataset(EmptyDatasetArgs args) {
    const auto scope = scopeRecord_ ? scopeRecord_() : std::nullopt;
    if (!scope)
        return rest::Future<rest::Unit>::failed(std::logic_error("No current scope record"));
    // One clock reading serves both the scope and the dataset, so their created and modified times
    // are all equal.
    const fenlow::DateTime now = nowAtDbPrecision();
    const fenlow::ScopesCompanion scopeValues{
        .uuid = args.scopeUuid,
        .created = now,
        .modified = now,
        .name = scope->name(),
        .description = scope->description().value_or(""),
        .archived = scope->isArchived().value_or(false),
    };
    fenlow::DatasetScopeFileAttrCompanion input;
    input.dataset = fenlow::DatasetsCompanion{
        .uuid = args.uuid,
        .collected = args.collected,
        .created = now,
        .modified = now,
        .name = std::string("New Dataset"),
        .creator = args.creator,
        .description = fenlow::OptText(""),
        .keywords = std::vector<std::string>{},
        .ranking = args.ranking,
        .synchronized = args.synchronized,
    };
    input.scope = fenlow::ScopesCompanion{.uuid = args.scopeUuid};
    fenlow::ScopeDao* scopes = &scopeDao();
    fenlow::DatasetDao* datasets = &datasetDao();
    return toFuture(run(
        [scopes, datasets, scopeValues, input = std::move(input)](fenlow::Connection& c) mutable {
            // The scope's row id is known only at this point, and the dataset must carry it before
            // it is inserted. That is why both steps share one job and the lambda is mutable.
            input.dataset.scopeId = scopes->getOrCreate(c, scopeValues);
            datasets->addDatasetScopeFilesDIDs(c, input);
        }));
}

rest::Future<rest::Unit> LocalDbManager::addFileCopy(fenlow::FilesCompanion values,
                                                     const QString& filePath) {
    QString localPath;
    try {
        localPath = QString::fromStdString(*values.localPath.value());
        // The path is checked before a file is touched, and a refusal becomes a failed future, so
        // the caller has one way to receive errors.
        requireUnderRoot(localPath, getDataDir());
    } catch (...) {
        return rest::Future<rest::Unit>::failed(std::current_exception());
    }
    // The paths are captured by value because the copy outlives this call. The row is added only
    // after the copy has succeeded, so a failed copy leaves no row for a file that is not there.
    return runInBackground([filePath, localPath] {
               copyReplacing(filePath, localPath);
               return rest::Unit{};
           })
        .then([this, values](const rest::Unit&) { return addFile(values); });
}

rest::Future<rest::Unit> LocalDbManager::addFile(fenlow::FilesCompanion file) {
    // The new row's id is dropped; the caller learns only that the insert succeeded.
    return toFuture(fileDao().addFile(std::move(file))).then([](const std::int64_t&) {});
}

rest::Future<rest::Unit> LocalDbManager::updateFile(const std::string& uuid,
                                                    std::int64_t versionId) {
    fenlow::FilesCompanion values{.status = fenlow::LocalFileStatus::complete};
    return toFuture(fileDao().updateFile(std::move(values), uuid, versionId));
}

}  // namespace vardelo
