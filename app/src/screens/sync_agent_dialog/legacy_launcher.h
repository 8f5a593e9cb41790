#pragma once

// Runs the launch script of the older, separately installed sync tool: the script is read
// from the application's assets, written to a fresh private temporary folder and started
// directly (no shell) with the Python environment's name as its only argument.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "rest/future.h"

namespace vardelo {

class LegacyLauncher {
  public:
    static inline const QString kAssetName = QStringLiteral("assets/scripts/launch_sync.bat");
    static inline const QString kScriptName = QStringLiteral("launch_sync.bat");

    // The asset's bytes by name, or none when the application does not carry it.
    using AssetSource = std::function<std::optional<QByteArray>(const QString& name)>;
    // Where "Exit code: …" and the outputs go (the application's standard output).
    using Console = std::function<void(const QString&)>;

    // The packaged assets (Qt resources under ":/") and standard output unless given.
    explicit LegacyLauncher(AssetSource assets = {}, Console console = {});

    // Letters, digits, "_", "." and "-" only; the empty name too (passed as one empty
    // argument).
    static bool isAcceptableEnvironmentName(const QString& name);

    // Completes with the status text: the launch message with the script's outputs, or
    // "Error: …" for a refused name, a missing asset, an unwritable folder or a program that
    // cannot be started. Never fails.
    rest::Future<QString> launch(const QString& environmentName) const;

    // The folder of the last run's script (tests).
    QString lastScriptPath() const { return *lastScript_; }

  private:
    AssetSource assets_;
    Console console_;
    std::shared_ptr<QString> lastScript_ = std::make_shared<QString>();
};

}  // namespace vardelo
