#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "prefs_store/user_prefs.h"

namespace vardelo::prefs {

// The preference store could not be opened.
class StorageInitException : public std::runtime_error {
public:
    StorageInitException(QString folder, QString error);
    const QString& folder() const { return folder_; }
    const QString& error() const { return error_; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString folder_;
    QString error_;
};

// The per-user preference store: one UserPrefs record per user key and the last file
// viewed per dataset and user, in an SQLite file of its own (the start-up makes the
// program's; a test its own). Everything runs
// synchronously on the calling (UI) thread; failed writes throw std::runtime_error.
class StorageService {
public:
    using MillisClock = std::function<std::int64_t()>;

    // Name of the store's folder inside the "nosql" folder.
    static constexpr const char* kStoreFolderName = "prefs_store";
    static constexpr const char* kStoreFileName = "prefs.db";

    explicit StorageService(MillisClock clock = {});
    ~StorageService();
    StorageService(const StorageService&) = delete;
    StorageService& operator=(const StorageService&) = delete;

    // Opens the store in its folder inside nosqlDir; later calls do nothing once open.
    // Throws StorageInitException, or std::filesystem::filesystem_error when the folder
    // cannot be created.
    void initialize(const QString& nosqlDir);
    // Deletes the store and opens an empty one; the current record stays in memory.
    void resetStore();
    bool isInitialized() const { return initialized_; }
    std::optional<QString> storeDirectory() const { return storeDirectory_; }

    void loadUserPrefs(const QString& userKey);
    void saveUserPrefs();
    void resetUserPrefs();
    void clearCurrentUserPrefs();
    UserPrefs* currentUserPrefs() { return current_ ? &*current_ : nullptr; }
    const UserPrefs* currentUserPrefs() const { return current_ ? &*current_ : nullptr; }
    std::optional<QString> currentUserKey() const { return currentUserKey_; }

    void saveLastViewed(const QString& datasetUuid, const QString& fileUuid);
    std::optional<QString> getLastViewed(const QString& datasetUuid) const;
    void clearLastViewed();

private:
    struct Db;
    void openStoreAndBoxes();
    void closeStore() noexcept;
    void requireOpen() const;
    void writeUserPrefs(UserPrefs& prefs);

    MillisClock clock_;
    std::unique_ptr<Db> db_;
    std::optional<QString> storeDirectory_;
    bool initialized_ = false;
    std::optional<UserPrefs> current_;
    std::optional<QString> currentUserKey_;
};

}  // namespace vardelo::prefs
