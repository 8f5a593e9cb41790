#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/package_info.h"
#include "sync_client/sync_agent_config.hpp"

namespace vardelo {

class KeyValueSettingsStore;

namespace prefs {
class StorageService;
}

// Static access to the user's settings. Machine-wide choices (server, sign-in provider,
// theme, sync agents) live in the key-value settings store of five keys; the signed-in
// user's preferences live in the per-user preference store (StorageService).
class SettingsManager {
  public:
    static inline const QString kThemeMode = QStringLiteral("themeMode");
    static inline const QString kServerName = QStringLiteral("server_name");
    static inline const QString kOidcProviderName = QStringLiteral("oidc_provider_name");
    static inline const QString kSyncAgents = QStringLiteral("sync_agents");
    static inline const QString kActiveSyncAgentId = QStringLiteral("active_sync_agent_id");
    static QStringList allowList();
    // Marks that the values of the older settings store were copied into this one; not
    // readable through the restricted store, but kept by its writes.
    static inline const QString kMigrationCompleted = QStringLiteral("migrationCompleted");

    static constexpr std::chrono::milliseconds kQuietTime{500};
    static constexpr double kDefaultTileThumbnailHeight = 96;
    static constexpr double kMinTileThumbnailHeight = 56;
    static constexpr double kMaxTileThumbnailHeight = 200;

    // The settings file in the application-support folder.
    static QString settingsFilePath();

    // Opens (or re-opens) the store and reads the package information. Throws
    // SettingsStoreError when the store cannot be opened.
    static void init();
    static bool isInitialized();
    static std::optional<PackageInfo> packageInfo();
    // Forgets the open store and the package information (tests).
    static void resetForTesting();
    // The per-user half reads and writes the current record of this store (the start-up's,
    // or a test's own); it must outlive its use or be forgotten first. Forgetting another
    // store than the one in use changes nothing.
    static void useUserPrefsStore(prefs::StorageService& store);
    static void forgetUserPrefsStore(const prefs::StorageService& store);

    // Machine-wide half. Before init the getters answer as if nothing were stored and the
    // setters do nothing.
    static std::optional<QString> getServerName();
    static void setServerName(const QString& name);
    static std::optional<QString> getOidcProviderName();
    static void setOidcProviderName(const QString& name);
    // Forgets both at once; the file is rewritten on the next turn of the event loop.
    static void removeServerInfo();
    static bool getIsDarkMode();
    static void setIsDarkMode(bool dark);
    // The configured sync agents in stored order, never empty (the built-in agent alone
    // before init or when nothing readable is stored). The setter returns once written.
    static std::vector<sync_client::SyncAgentConfig> getSyncAgents();
    static void setSyncAgents(const std::vector<sync_client::SyncAgentConfig>& agents);
    // The stored id, or "local".
    static QString getActiveSyncAgentId();
    static void setActiveSyncAgentId(const QString& id);

    // Per-user half, on the current record of the store in use. Without a store or a current
    // record the getters answer their defaults and the setters do nothing.
    static bool getShowLivePlot();
    static void setShowLivePlot(bool value);
    static bool getIsAttributesShownInDatasetTile();
    static void setIsAttributesShownInDatasetTile(bool value);
    static bool getIsDescriptionShownInDatasetTile();
    static void setIsDescriptionShownInDatasetTile(bool value);
    static std::optional<QString> getFirstFileGlobPattern();
    static void setFirstFileGlobPattern(const std::optional<QString>& value);
    static std::optional<std::int64_t> getMaxTabWidth();
    static void setMaxTabWidth(const std::optional<std::int64_t>& value);
    static bool getTrackLastFileViewed();
    static void setTrackLastFileViewed(bool value);
    static bool getGalleryImageFitContain();
    static void setGalleryImageFitContain(bool value);
    static QStringList getPriorityAttributes();
    static void setPriorityAttributes(const QStringList& keys);
    static std::optional<QString> getSyncPageDiscoverySeenVersion();
    static void setSyncPageDiscoverySeenVersion(const std::optional<QString>& value);
    static std::optional<QString> getSyncPageTourSeenVersion();
    static void setSyncPageTourSeenVersion(const std::optional<QString>& value);
    static std::optional<QString> getSyncSettingsTourSeenVersion();
    static void setSyncSettingsTourSeenVersion(const std::optional<QString>& value);
    static void resetSyncTours();
    static bool getIsThumbnailShownInDatasetTile();
    static void setIsThumbnailShownInDatasetTile(bool value);
    static bool getCropThumbnailsInDatasetTile();
    static void setCropThumbnailsInDatasetTile(bool value);

    // Written 500 ms after the last change (one shared timer); getters see them at once.
    static std::optional<double> getDsListPanelWidth();
    static void setDsListPanelWidth(double value);
    static std::optional<double> getJsonPanelWidth();
    static void setJsonPanelWidth(double value);
    static double getDatasetTileThumbnailHeight();
    static void setDatasetTileThumbnailHeight(double value);
    // Whether a quiet-time write is waiting.
    static bool hasPendingQuietWrite();
    // The wait the pending quiet-time write was armed with; none when none waits.
    static std::optional<std::chrono::milliseconds> pendingQuietWriteWait();

  private:
    static void restartQuietTimer();
};

// Decodes a JSON array into the text form of each element; empty for anything else.
QStringList decodePriorityAttributes(const QString& json);
QString encodePriorityAttributes(const QStringList& keys);

}  // namespace vardelo
