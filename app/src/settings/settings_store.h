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
    // when the file cannot be read or is not a JSON object.
    KeyValueSettingsStore(QString filePath, QStringList allowList);

    const QString& filePath() const { return filePath_; }
    const QStringList& allowList() const { return allowList_; }

    // Any key outside the allow-list throws std::invalid_argument.
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void remove(const QString& key);

    // Cache first, file later: for writes whose caller does not wait.
    void removeFromCache(const QString& key);
    // Writes the cache to the file; throws SettingsStoreError.
    void persist();

private:
    void checkKey(const QString& key) const;
    QString filePath_;
    QStringList allowList_;
    QJsonObject cache_;
};

}  // namespace vardelo
