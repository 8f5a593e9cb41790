/*
 * Finds the older settings file and reads it into a store held in memory. A missing file gives an
 * empty store, but a damaged one throws, so a caller can tell "nothing to copy" from "could not be
 * read".
 */
#include "platform/legacy_settings_store.h"

#include <QFile>
#include <QJsonDocument>

namespace vardelo::platform {

QString legacySettingsFolder(const EnvLookup& env) {
    // An APPDATA that is set but empty counts as not set.
    const QString root = nonEmptyEnv(env, "APPDATA").value_or(xdgConfigHome(env));
    return root + QStringLiteral("/example.halvane/Vardelo");
}

QString legacySettingsFilePath(const EnvLookup& env) {
    return legacySettingsFolder(env) + QStringLiteral("/legacy_settings.json");
}

LegacySettingsStore LegacySettingsStore::open(const QString& filePath) {
    QFile file(filePath);
    if (!file.exists()) return LegacySettingsStore(filePath, {});
    if (!file.open(QIODevice::ReadOnly))
        throw LegacySettingsError("cannot read the older settings file " + filePath.toStdString() +
                                  ": " + file.errorString().toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty file ends here too, as it holds no JSON document.
    if (error.error != QJsonParseError::NoError)
        throw LegacySettingsError("the older settings file " + filePath.toStdString() +
                                  " cannot be decoded: " + error.errorString().toStdString());
    // An array such as [1, 2] parses well but has no keys.
    if (!doc.isObject())
        throw LegacySettingsError("the older settings file " + filePath.toStdString() +
                                  " is not a JSON object");
    return LegacySettingsStore(filePath, doc.object());
}

}  // namespace vardelo::platform
