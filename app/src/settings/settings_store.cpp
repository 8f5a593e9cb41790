/*
 * Loads a JSON object file into an in-memory cache once, at construction, and answers every lookup
 * from that cache. The setters and remove change the cache and then rewrite the whole file through
 * persist, while removeFromCache leaves that call to its caller. The file is not read again, so a
 * write replaces whatever another store object has put there since.
 */
#include "settings/settings_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include "platform/platform_paths.h"

namespace vardelo {

KeyValueSettingsStore::KeyValueSettingsStore(QString filePath, QStringList allowList,
                                             QStringList keptKeys)
    : filePath_(std::move(filePath)), allowList_(std::move(allowList)) {
    read(keptKeys);
}

KeyValueSettingsStore::KeyValueSettingsStore(QString filePath)
    : filePath_(std::move(filePath)), anyKey_(true) {
    read({});
}

void KeyValueSettingsStore::read(const QStringList& keptKeys) {
    QFile file(filePath_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsStoreError("cannot read the settings file " + filePath_.toStdString() + ": " +
                                 file.errorString().toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A file of zero bytes ends here too, unlike a missing one, which counts as an empty store.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw SettingsStoreError("the settings file " + filePath_.toStdString() +
                                 " is not a JSON object");
    const QJsonObject stored = doc.object();
    if (anyKey_) {
        cache_ = stored;
        return;
    }
    // Keys that the store does not know are left out of the cache.
    for (const QString& key : allowList_) {
        if (stored.contains(key)) cache_.insert(key, stored.value(key));
    }
    for (const QString& key : keptKeys) {
        // A key on both lists belongs to the cache alone. Were it in kept_ as well, persist would
        // write the old value back after a remove.
        if (stored.contains(key) && !allowList_.contains(key)) kept_.insert(key, stored.value(key));
    }
}

void KeyValueSettingsStore::checkKey(const QString& key) const {
    if (!anyKey_ && !allowList_.contains(key))
        throw std::invalid_argument("the settings store does not accept the key " +
                                    key.toStdString());
}

std::optional<bool> KeyValueSettingsStore::getBool(const QString& key) const {
    checkKey(key);
    // An absent key gives an undefined value, so a missing entry and one of another type, such as
    // the text "true", both end as nullopt.
    const QJsonValue v = cache_.value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<QString> KeyValueSettingsStore::getString(const QString& key) const {
    checkKey(key);
    const QJsonValue v = cache_.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

void KeyValueSettingsStore::setBool(const QString& key, bool value) {
    checkKey(key);
    // The cache changes before the write: if persist throws, later reads still see the new value
    // and the next successful write stores it.
    cache_.insert(key, value);
    persist();
}

void KeyValueSettingsStore::setString(const QString& key, const QString& value) {
    checkKey(key);
    cache_.insert(key, value);
    persist();
}

bool KeyValueSettingsStore::contains(const QString& key) const {
    checkKey(key);
    return cache_.contains(key);
}

void KeyValueSettingsStore::setValues(const QJsonObject& values) {
    // All keys are checked before the first insert, so one refused key leaves the cache and the
    // file as they were.
    for (auto it = values.begin(); it != values.end(); ++it) checkKey(it.key());
    for (auto it = values.begin(); it != values.end(); ++it) cache_.insert(it.key(), it.value());
    persist();
}

void KeyValueSettingsStore::remove(const QString& key) {
    removeFromCache(key);
    persist();
}

void KeyValueSettingsStore::removeFromCache(const QString& key) {
    checkKey(key);
    cache_.remove(key);
}

void KeyValueSettingsStore::persist() {
    // QSaveFile puts its temporary file beside the target, so the folder has to exist before open.
    platform::createPrivateFolder(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly))
        throw SettingsStoreError("cannot write the settings file " + filePath_.toStdString() +
                                 ": " + file.errorString().toStdString());
    // Set while the temporary file is still empty, so the content is never written under wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QJsonObject written = kept_;
    for (auto it = cache_.begin(); it != cache_.end(); ++it) written.insert(it.key(), it.value());
    // QSaveFile remembers a failed write and then refuses the commit, so the check below covers
    // both and the old file stays in place.
    file.write(QJsonDocument(written).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw SettingsStoreError("cannot write the settings file " + filePath_.toStdString() +
                                 ": " + file.errorString().toStdString());
}

}  // namespace vardelo
