#pragma once

// The key-value settings store of older versions of the program. On Windows it was a
// store of the platform's own; here it is a small file of our own in the same place: a
// JSON object of key to value in "<roaming application data>/example.halvane/Vardelo".
// Only the launch reads it, to copy its values once into the current settings store.

#include <QJsonObject>
#include <QString>
#include <stdexcept>

#include "platform/platform_paths.h"

namespace vardelo::platform {

class LegacySettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folder of the older settings file: APPDATA, or where it is not set (Linux) the XDG
// config home, followed by "/example.halvane/Vardelo".
QString legacySettingsFolder(const EnvLookup& env);
// "<folder>/legacy_settings.json".
QString legacySettingsFilePath(const EnvLookup& env);

class LegacySettingsStore {
  public:
    // Reads the whole file; a missing file is an empty store. Throws LegacySettingsError
    // when the file cannot be read or is not a JSON object.
    static LegacySettingsStore open(const QString& filePath);

    const QString& filePath() const { return filePath_; }
    // Every stored value under its own key.
    const QJsonObject& values() const { return values_; }

  private:
    LegacySettingsStore(QString filePath, QJsonObject values)
        : filePath_(std::move(filePath)), values_(std::move(values)) {}
    QString filePath_;
    QJsonObject values_;
};

}  // namespace vardelo::platform
