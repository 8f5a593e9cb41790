#include "platform/legacy_settings_store.h"

#include <QFile>
#include <QJsonDocument>

namespace vardelo::platform {

namespace {

std::optional<QString> nonEmpty(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

}  // namespace

QString legacySettingsFolder(const EnvLookup& env) {
    QString root;
    if (auto appData = nonEmpty(env, "APPDATA")) {
        root = *appData;
    } else if (auto xdg = nonEmpty(env, "XDG_CONFIG_HOME")) {
        root = *xdg;
    } else {
        root = nonEmpty(env, "HOME").value_or(QString()) + QStringLiteral("/.config");
    }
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
    if (error.error != QJsonParseError::NoError)
        throw LegacySettingsError("the older settings file " + filePath.toStdString() +
                                  " cannot be decoded: " + error.errorString().toStdString());
    if (!doc.isObject())
        throw LegacySettingsError("the older settings file " + filePath.toStdString() +
                                  " is not a JSON object");
    return LegacySettingsStore(filePath, doc.object());
}

}  // namespace vardelo::platform
