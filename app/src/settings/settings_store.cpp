#include "settings/settings_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include "platform/platform_paths.h"

namespace vardelo {

KeyValueSettingsStore::KeyValueSettingsStore(QString filePath, QStringList allowList)
    : filePath_(std::move(filePath)), allowList_(std::move(allowList)) {
    QFile file(filePath_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsStoreError("cannot read the settings file " + filePath_.toStdString() +
                                 ": " + file.errorString().toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw SettingsStoreError("the settings file " + filePath_.toStdString() +
                                 " is not a JSON object");
    const QJsonObject stored = doc.object();
    // Keys that the store does not know are left out of the cache.
    for (const QString& key : allowList_) {
        if (stored.contains(key)) cache_.insert(key, stored.value(key));
    }
}

void KeyValueSettingsStore::checkKey(const QString& key) const {
    if (!allowList_.contains(key))
        throw std::invalid_argument("the settings store does not accept the key " +
                                    key.toStdString());
}

std::optional<bool> KeyValueSettingsStore::getBool(const QString& key) const {
    checkKey(key);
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
    cache_.insert(key, value);
    persist();
}

void KeyValueSettingsStore::setString(const QString& key, const QString& value) {
    checkKey(key);
    cache_.insert(key, value);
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
    platform::createPrivateFolder(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly))
        throw SettingsStoreError("cannot write the settings file " + filePath_.toStdString() +
                                 ": " + file.errorString().toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(cache_).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw SettingsStoreError("cannot write the settings file " + filePath_.toStdString() +
                                 ": " + file.errorString().toStdString());
}

}  // namespace vardelo
