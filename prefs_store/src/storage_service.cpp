/*
 * Keeps one preference record per user and the file last viewed per dataset in an SQLite database.
 * Opening creates the tables and adds the columns they lack; after that a user's record is loaded
 * into memory, changed there by the caller and written back as a whole. The last-viewed methods
 * work for the user key set by the latest load. Statements go through a small wrapper that turns
 * SQLite errors into exceptions, and the methods that use the tables throw while the store is not
 * open.
 */
#include "prefs_store/storage_service.h"

#include "fenlow/private_files.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vardelo::prefs {

namespace {

std::string toUtf8(const QString& s) { return s.toStdString(); }

// The columns of user_prefs after id; rows written by older versions may lack some, and
// the store adds missing ones on open.
enum class Kind { Text, OptText, Bool, OptBool, OptInt, OptDouble };
struct Column {
    const char* name;
    Kind kind;
};
// The order is a contract: readPrefs and bindPrefs go through these columns by position. An entry
// added, moved or removed here needs the same change at the same place in both, or values land in
// the wrong fields.
const std::vector<Column> kPrefsColumns = {
    {"user_key", Kind::Text},
    {"scope_uuid", Kind::OptText},
    {"attributes_json", Kind::Text},
    {"show_live_plot", Kind::Bool},
    {"is_attributes_shown_in_dataset_tile", Kind::Bool},
    {"is_description_shown_in_dataset_tile", Kind::Bool},
    {"first_file_regex", Kind::OptText},
    {"first_file_glob_pattern", Kind::OptText},
    {"max_tab_width", Kind::OptInt},
    {"ds_list_panel_width", Kind::OptDouble},
    {"json_panel_width", Kind::OptDouble},
    {"track_last_file_viewed", Kind::Bool},
    {"gallery_image_fit_contain", Kind::Bool},
    {"priority_attributes_json", Kind::Text},
    {"sync_page_discovery_seen_version", Kind::OptText},
    {"sync_page_tour_seen_version", Kind::OptText},
    {"sync_settings_tour_seen_version", Kind::OptText},
    {"is_thumbnail_shown_in_dataset_tile", Kind::OptBool},
    {"dataset_tile_thumbnail_height", Kind::OptDouble},
    {"crop_thumbnails_in_dataset_tile", Kind::OptBool},
};
// Used only to add missing columns; the last-viewed queries name their columns themselves.
const std::vector<Column> kLastViewedColumns = {
    {"dataset_uuid", Kind::Text},
    {"file_uuid", Kind::Text},
    {"timestamp", Kind::OptInt},
    {"user_key", Kind::Text},
};

const char* sqlType(Kind kind) {
    switch (kind) {
        case Kind::Text:
        case Kind::OptText:
            return "TEXT";
        case Kind::OptDouble:
            return "REAL";
        // Whole numbers and both kinds of bool, which are stored as 0 or 1.
        default:
            return "INTEGER";
    }
}

// Owns one prepared statement and finalizes it when it goes out of scope. Copying is forbidden
// because two owners would finalize the same statement twice. Parameters are counted from 1,
// columns from 0.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql) : db_(db) {
        // When this throws, the destructor does not run, but a failed prepare leaves stmt_ null,
        // so nothing leaks.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("preference store: ") + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    void bind(int i, const QString& v) {
        const std::string s = toUtf8(v);
        // SQLITE_TRANSIENT makes SQLite take its own copy, because s is gone before the statement
        // runs.
        check(sqlite3_bind_text(stmt_, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
    }
    // An unset value is stored as NULL, which keeps it apart from an empty text.
    void bind(int i, const std::optional<QString>& v) { v ? bind(i, *v) : bindNull(i); }
    void bind(int i, std::int64_t v) { check(sqlite3_bind_int64(stmt_, i, v)); }
    // The cast picks the 64-bit overload; a plain int would be ambiguous between the overloads.
    void bind(int i, bool v) { bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
    void bind(int i, const std::optional<bool>& v) { v ? bind(i, *v) : bindNull(i); }
    void bind(int i, const std::optional<std::int64_t>& v) { v ? bind(i, *v) : bindNull(i); }
    void bind(int i, const std::optional<double>& v) {
        v ? check(sqlite3_bind_double(stmt_, i, *v)) : bindNull(i);
    }
    void bindNull(int i) { check(sqlite3_bind_null(stmt_, i)); }

    // True while a row is available.
    bool step() {
        // Writes give SQLITE_DONE at once and so return false; only a query has rows to return
        // true for.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("preference store: ") + sqlite3_errmsg(db_));
    }

    bool isNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    QString text(int c) const {
        // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
        // NULL gives an empty QString.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, c)) : QString();
    }
    std::optional<QString> optText(int c) const {
        return isNull(c) ? std::nullopt : std::optional<QString>(text(c));
    }
    std::int64_t int64(int c) const { return sqlite3_column_int64(stmt_, c); }
    // NULL reads as false; optBool is the one that keeps NULL apart.
    bool boolean(int c) const { return !isNull(c) && int64(c) != 0; }
    std::optional<bool> optBool(int c) const {
        return isNull(c) ? std::nullopt : std::optional<bool>(int64(c) != 0);
    }
    std::optional<std::int64_t> optInt(int c) const {
        return isNull(c) ? std::nullopt : std::optional<std::int64_t>(int64(c));
    }
    std::optional<double> optDouble(int c) const {
        return isNull(c) ? std::nullopt : std::optional<double>(sqlite3_column_double(stmt_, c));
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string("preference store: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied before the message is freed, since SQLite allocated it and the exception needs
        // the text afterwards.
        std::string message = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(message);
    }
}

std::set<std::string> existingColumns(sqlite3* db, const std::string& table) {
    std::set<std::string> names;
    // A table name cannot be a bound parameter, so it is joined into the SQL; the callers pass
    // fixed names. Column 1 of each result row is the column's name.
    Stmt stmt(db, "PRAGMA table_info(" + table + ")");
    while (stmt.step()) names.insert(toUtf8(stmt.text(1)));
    return names;
}

// On a new user_prefs table, which has only id and user_key, this adds the other 19 columns; on an
// up-to-date table it does nothing. Rows already there get NULL in an added column.
void addMissingColumns(sqlite3* db, const std::string& table, const std::vector<Column>& cols) {
    const auto present = existingColumns(db, table);
    for (const auto& col : cols) {
        if (present.count(col.name)) continue;
        exec(db, "ALTER TABLE " + table + " ADD COLUMN " + col.name + " " + sqlType(col.kind));
    }
}

// Naming the columns fixes the order of the results, whatever order they were added to the table
// in.
std::string prefsColumnList() {
    std::string list = "id";
    for (const auto& col : kPrefsColumns) list += std::string(", ") + col.name;
    return list;
}

UserPrefs readPrefs(const Stmt& s) {
    UserPrefs p;
    // Counts along prefsColumnList: id is 0, user_key 1, and the last column 20.
    int c = 0;
    p.id = s.int64(c++);
    p.userKey = s.text(c++);
    p.scopeUuid = s.optText(c++);
    p.attributesJson = s.text(c++);
    p.showLivePlot = s.boolean(c++);
    p.isAttributesShownInDatasetTile = s.boolean(c++);
    p.isDescriptionShownInDatasetTile = s.boolean(c++);
    p.firstFileRegex = s.optText(c++);
    p.firstFileGlobPattern = s.optText(c++);
    p.maxTabWidth = s.optInt(c++);
    p.dsListPanelWidth = s.optDouble(c++);
    p.jsonPanelWidth = s.optDouble(c++);
    p.trackLastFileViewed = s.boolean(c++);
    p.galleryImageFitContain = s.boolean(c++);
    p.priorityAttributesJson = s.text(c++);
    p.syncPageDiscoverySeenVersion = s.optText(c++);
    p.syncPageTourSeenVersion = s.optText(c++);
    p.syncSettingsTourSeenVersion = s.optText(c++);
    p.isThumbnailShownInDatasetTile = s.optBool(c++);
    p.datasetTileThumbnailHeight = s.optDouble(c++);
    p.cropThumbnailsInDatasetTile = s.optBool(c++);
    return p;
}

void bindPrefs(Stmt& s, const UserPrefs& p) {
    int i = 2;  // 1 is the id
    s.bind(i++, p.userKey);
    s.bind(i++, p.scopeUuid);
    s.bind(i++, p.attributesJson);
    s.bind(i++, p.showLivePlot);
    s.bind(i++, p.isAttributesShownInDatasetTile);
    s.bind(i++, p.isDescriptionShownInDatasetTile);
    s.bind(i++, p.firstFileRegex);
    s.bind(i++, p.firstFileGlobPattern);
    s.bind(i++, p.maxTabWidth);
    s.bind(i++, p.dsListPanelWidth);
    s.bind(i++, p.jsonPanelWidth);
    s.bind(i++, p.trackLastFileViewed);
    s.bind(i++, p.galleryImageFitContain);
    s.bind(i++, p.priorityAttributesJson);
    s.bind(i++, p.syncPageDiscoverySeenVersion);
    s.bind(i++, p.syncPageTourSeenVersion);
    s.bind(i++, p.syncSettingsTourSeenVersion);
    s.bind(i++, p.isThumbnailShownInDatasetTile);
    s.bind(i++, p.datasetTileThumbnailHeight);
    s.bind(i++, p.cropThumbnailsInDatasetTile);
}

}  // namespace

// The message is built in the base class, which is initialized before the members, so folder and
// error are still whole when it reads them. The arg call with two texts fills both places in one
// pass, so a "%2" within the folder name is left alone.
StorageInitException::StorageInitException(QString folder, QString error)
    : std::runtime_error(QStringLiteral("StorageInitException: Opening the preference store at "
                                        "\"%1\" failed: %2")
                             .arg(folder, error)
                             .toStdString()),
      folder_(std::move(folder)),
      error_(std::move(error)) {}

struct StorageService::Db {
    sqlite3* handle = nullptr;
    ~Db() {
        // SQLite usually hands out a handle even when opening fails, and that one has to be closed
        // too.
        if (handle) sqlite3_close_v2(handle);
    }
};

StorageService::StorageService(MillisClock clock) : clock_(std::move(clock)) {
    // Without a clock from the caller, the system time in milliseconds since 1970 UTC is used.
    if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

StorageService::~StorageService() { closeStore(); }

void StorageService::initialize(const QString& nosqlDir) {
    if (initialized_) return;
    // Stays set when opening fails, so resetStore can still be called to start over.
    storeDirectory_ = nosqlDir + QLatin1Char('/') + QLatin1String(kStoreFolderName);
    openStoreAndBoxes();
    // Set last, so a failed opening can be tried again.
    initialized_ = true;
}

void StorageService::resetStore() {
    if (!storeDirectory_) throw std::logic_error("preference store: initialize() was never called");
    // Closed before the folder goes, since an open database file cannot be deleted on Windows and
    // elsewhere the connection would stay tied to the deleted file.
    closeStore();
    std::error_code ignored;
    std::filesystem::remove_all(storeDirectory_->toStdString(), ignored);
    // If reopening throws, the store counts as not initialized and initialize can be called again.
    initialized_ = false;
    openStoreAndBoxes();
    initialized_ = true;
}

void StorageService::openStoreAndBoxes() {
    const std::string dir = storeDirectory_->toStdString();
    // Folder and file are the user's alone: they hold what the user did.
    fenlow::createPrivateFolder(dir);
    const std::string file = dir + "/" + kStoreFileName;
    // The file has to exist before the open call below, which does not ask SQLite to create one.
    fenlow::createPrivateFile(file);

    // Held locally until everything has worked. If a step throws, the connection closes, SQLite
    // rolls back the open transaction, and db_ stays empty.
    auto db = std::make_unique<Db>();
    try {
        if (sqlite3_open_v2(file.c_str(), &db->handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error(db->handle ? sqlite3_errmsg(db->handle) : "out of memory");
        // Waits up to a second for another connection's lock before reporting the database as
        // busy.
        sqlite3_busy_timeout(db->handle, 1000);
        // Takes the write lock at once. Two programs starting together would otherwise both see a
        // column missing and both try to add it.
        exec(db->handle, "BEGIN IMMEDIATE");
        // user_key is created here and not with the missing columns, because SQLite cannot add a
        // UNIQUE column to an existing table.
        exec(db->handle,
             "CREATE TABLE IF NOT EXISTS user_prefs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
             "user_key TEXT NOT NULL UNIQUE)");
        exec(db->handle,
             "CREATE TABLE IF NOT EXISTS last_viewed (id INTEGER PRIMARY KEY AUTOINCREMENT, "
             "dataset_uuid TEXT)");
        addMissingColumns(db->handle, "user_prefs", kPrefsColumns);
        addMissingColumns(db->handle, "last_viewed", kLastViewedColumns);
        exec(db->handle,
             "CREATE INDEX IF NOT EXISTS last_viewed_dataset ON last_viewed(dataset_uuid)");
        // Must follow addMissingColumns, since a newly created last_viewed table has no user_key
        // until then.
        exec(db->handle, "CREATE INDEX IF NOT EXISTS last_viewed_user ON last_viewed(user_key)");
        exec(db->handle, "PRAGMA user_version = 1");
        exec(db->handle, "COMMIT");
    } catch (const std::exception& e) {
        throw StorageInitException(*storeDirectory_, QString::fromUtf8(e.what()));
    }
    db_ = std::move(db);
}

void StorageService::closeStore() noexcept { db_.reset(); }

void StorageService::requireOpen() const {
    if (!db_) throw std::runtime_error("preference store: not open");
}

// Replaces the whole row: an existing one with the same id or user_key is removed and the new one
// inserted, so each column comes from prefs.
void StorageService::writeUserPrefs(UserPrefs& prefs) {
    requireOpen();
    std::string sql = "INSERT OR REPLACE INTO user_prefs (" + prefsColumnList() + ") VALUES (?";
    // One mark per column on top of the one for id, 21 in all.
    for (std::size_t i = 0; i < kPrefsColumns.size(); ++i) sql += ", ?";
    sql += ")";
    Stmt stmt(db_->handle, sql);
    if (prefs.id == 0) {
        // NULL makes SQLite choose the next id.
        stmt.bindNull(1);
    } else {
        stmt.bind(1, prefs.id);
    }
    bindPrefs(stmt, prefs);
    stmt.step();
    // Without the new id in the record, the next save would replace the row under yet another id.
    if (prefs.id == 0) prefs.id = sqlite3_last_insert_rowid(db_->handle);
}

void StorageService::loadUserPrefs(const QString& userKey) {
    requireOpen();
    currentUserKey_ = userKey;
    Stmt stmt(db_->handle, "SELECT " + prefsColumnList() + " FROM user_prefs WHERE user_key = ?");
    stmt.bind(1, userKey);
    if (stmt.step()) {
        current_ = readPrefs(stmt);
        return;
    }
    // A user seen for the first time is written at once, so the record in memory already has its
    // id.
    UserPrefs fresh = UserPrefs::newRecord(userKey);
    writeUserPrefs(fresh);
    current_ = fresh;
}

void StorageService::saveUserPrefs() {
    if (current_) writeUserPrefs(*current_);
}

void StorageService::resetUserPrefs() {
    if (!current_) return;
    UserPrefs fresh = UserPrefs::newRecord(current_->userKey);
    // Keeps the id, so the defaults take the place of the user's row under the same number.
    fresh.id = current_->id;
    // Written first: if this throws, the record in memory is still the old one.
    writeUserPrefs(fresh);
    current_ = fresh;
}

// Changes memory only. Until the next load, the last-viewed methods use the entries stored without
// a user.
void StorageService::clearCurrentUserPrefs() {
    current_.reset();
    currentUserKey_.reset();
}

void StorageService::saveLastViewed(const QString& datasetUuid, const QString& fileUuid) {
    requireOpen();
    // No user is stored as empty text and not as NULL, because "user_key = ?" would not match a
    // NULL.
    const QString key = currentUserKey_.value_or(QString());
    const std::int64_t now = clock_();
    // The table has no unique rule for dataset and user, so looking first is what keeps one row
    // per pair. getLastViewed uses the same order and limit and so picks the same row.
    Stmt find(db_->handle,
              "SELECT id FROM last_viewed WHERE dataset_uuid = ? AND user_key = ? ORDER BY id "
              "LIMIT 1");
    find.bind(1, datasetUuid);
    find.bind(2, key);
    if (find.step()) {
        Stmt update(db_->handle, "UPDATE last_viewed SET file_uuid = ?, timestamp = ? WHERE id = ?");
        update.bind(1, fileUuid);
        update.bind(2, now);
        // find still stands on its row here; stepping it again before this would lose the id.
        update.bind(3, find.int64(0));
        update.step();
        return;
    }
    Stmt insert(db_->handle,
                "INSERT INTO last_viewed (dataset_uuid, file_uuid, timestamp, user_key) "
                "VALUES (?, ?, ?, ?)");
    insert.bind(1, datasetUuid);
    insert.bind(2, fileUuid);
    insert.bind(3, now);
    insert.bind(4, key);
    insert.step();
}

std::optional<QString> StorageService::getLastViewed(const QString& datasetUuid) const {
    requireOpen();
    Stmt find(db_->handle,
              "SELECT file_uuid FROM last_viewed WHERE dataset_uuid = ? AND user_key = ? "
              "ORDER BY id LIMIT 1");
    find.bind(1, datasetUuid);
    find.bind(2, currentUserKey_.value_or(QString()));
    // No entry for this dataset and user is an ordinary result, not an error.
    if (!find.step()) return std::nullopt;
    return find.text(0);
}

void StorageService::clearLastViewed() {
    requireOpen();
    // Removes the current user's entries for all datasets and leaves those of other users.
    Stmt del(db_->handle, "DELETE FROM last_viewed WHERE user_key = ?");
    del.bind(1, currentUserKey_.value_or(QString()));
    del.step();
}

}  // namespace vardelo::prefs
