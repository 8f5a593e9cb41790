#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace vardelo {

class SettingsStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A persistent key-value store of typed values (booleans and texts) with an in-memory
// cache, restricted to a fixed list of keys. The file is a JSON object, readable by the
// user only, replaced atomically on every write.
class KeyValueSettingsStore {
  public:
    // Opens the file (missing means empty) and fills the cache. Throws SettingsStoreError
    // when the file cannot be read or is not a JSON object. Keys of keptKeys are neither
    // read nor written through this store but survive its rewrites of the file; every
    // other key outside the allow-list is dropped at the first write.
    KeyValueSettingsStore(QString filePath, QStringList allowList, QStringList keptKeys = {});
    // The same file with every key allowed: for the launch's migration and clean-up, which
    // touch keys outside the restricted list. Its writes keep every key of the file.
    explicit KeyValueSettingsStore(QString filePath);

    const QString& filePath() const { return filePath_; }
    const QStringList& allowList() const { return allowList_; }

    // Any key outside the allow-list throws std::invalid_argument.
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void remove(const QString& key);

    // Any type of value; only for a store that allows every key.
    bool contains(const QString& key) const;
    QJsonObject values() const { return cache_; }
    // Sets all of them in one write of the file.
    void setValues(const QJsonObject& values);

    // Cache first, file later: for writes whose caller does not wait.
    void removeFromCache(const QString& key);
    // Writes the cache to the file; throws SettingsStoreError.
    void persist();

  private:
    void checkKey(const QString& key) const;
    void read(const QStringList& keptKeys);
    QString filePath_;
    QStringList allowList_;
    bool anyKey_ = false;
    QJsonObject cache_;
    QJsonObject kept_;
};

}  // namespace vardelo
