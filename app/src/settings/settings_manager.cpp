/*
 * Serves the program's settings from two stores behind static functions that share one State. The
 * keys of allowList go through the key-value store that init creates; per-user values live in a
 * UserPrefs object reached through the service given to useUserPrefsStore. While its store is
 * missing, a getter returns a default and a setter does nothing. Most per-user setters save at
 * once through writeNow, but panel widths and the thumbnail height change in memory and are saved
 * by a timer once changes pause.
 */
#include "settings/settings_manager.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/platform_paths.h"
#include "prefs_store/storage_service.h"
#include "settings/settings_store.h"

namespace vardelo {

namespace {

struct State {
    std::unique_ptr<KeyValueSettingsStore> store;
    std::optional<PackageInfo> packageInfo;
    // Owned by the application object; its destroyed signal sets this back to null.
    QTimer* quietTimer = nullptr;
    // Not owned: the service has to be detached with forgetUserPrefsStore before it goes away.
    prefs::StorageService* userPrefs = nullptr;
};

State& state() {
    static State s;
    return s;
}

// Null when no service is attached and also when the service has no current preferences, so
// callers test the result.
prefs::UserPrefs* current() {
    return state().userPrefs ? state().userPrefs->currentUserPrefs() : nullptr;
}

void saveUserPrefs() {
    if (state().userPrefs) state().userPrefs->saveUserPrefs();
}

// Changes the preferences in memory, then saves before returning; without preferences the change
// is dropped. Since the callable runs before the return, setters may capture their arguments by
// reference. A quiet write already waiting stays scheduled.
template <class F>
void writeNow(F&& change) {
    prefs::UserPrefs* p = current();
    if (!p) return;
    change(*p);
    saveUserPrefs();
}

}  // namespace

QStringList SettingsManager::allowList() {
    return {kThemeMode, kServerName, kOidcProviderName, kSyncAgents, kActiveSyncAgentId};
}

QString SettingsManager::settingsFilePath() {
    return platform::applicationSupportDir(platform::systemEnvironment()) +
           QStringLiteral("/settings.json");
}

void SettingsManager::init() {
    // Built completely before it replaces the old store, so a constructor that throws leaves the
    // previous one in use. kMigrationCompleted is handed over in a list of its own, outside
    // allowList.
    auto store = std::make_unique<KeyValueSettingsStore>(settingsFilePath(), allowList(),
                                                         QStringList{kMigrationCompleted});
    state().store = std::move(store);
    state().packageInfo = buildPackageInfo();
}

void SettingsManager::useUserPrefsStore(prefs::StorageService& store) {
    state().userPrefs = &store;
}

void SettingsManager::forgetUserPrefsStore(const prefs::StorageService& store) {
    // The address is compared so that an old service detaching late does not remove a newer one:
    // after A and then B are attached, forgetting A leaves B in place.
    if (state().userPrefs == &store) state().userPrefs = nullptr;
}

bool SettingsManager::isInitialized() {
    return state().store != nullptr;
}

std::optional<PackageInfo> SettingsManager::packageInfo() {
    return state().packageInfo;
}

// Stops the timer without saving, so a waiting quiet write is dropped. The timer object and the
// attached user preferences stay.
void SettingsManager::resetForTesting() {
    state().store.reset();
    state().packageInfo.reset();
    if (state().quietTimer) state().quietTimer->stop();
}

std::optional<QString> SettingsManager::getServerName() {
    return isInitialized() ? state().store->getString(kServerName) : std::nullopt;
}

void SettingsManager::setServerName(const QString& name) {
    if (isInitialized()) state().store->setString(kServerName, name);
}

std::optional<QString> SettingsManager::getOidcProviderName() {
    return isInitialized() ? state().store->getString(kOidcProviderName) : std::nullopt;
}

void SettingsManager::setOidcProviderName(const QString& name) {
    if (isInitialized()) state().store->setString(kOidcProviderName, name);
}

// The names leave the cache at once, so getters stop returning them, while the file is written on
// a later turn of the event loop.
void SettingsManager::removeServerInfo() {
    if (!isInitialized()) return;
    state().store->removeFromCache(kServerName);
    state().store->removeFromCache(kOidcProviderName);
    KeyValueSettingsStore* store = state().store.get();
    // The raw pointer is compared with the current store before it is used, so a replaced store is
    // never dereferenced.
    auto write = [store] {
        // Nobody waits for this write; a later init may have replaced the store.
        if (state().store.get() != store) return;
        // The cache has already changed and no caller is left to tell, so a failed write ends
        // here.
        try {
            store->persist();
        } catch (const std::exception&) {
        }
    };
    if (QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), write);
    } else {
        // Without an application object there is no event loop to run a delayed write.
        write();
    }
}

// Dark is the default both before init and when no theme has been stored.
bool SettingsManager::getIsDarkMode() {
    if (!isInitialized()) return true;
    return state().store->getBool(kThemeMode).value_or(true);
}

void SettingsManager::setIsDarkMode(bool dark) {
    if (isInitialized()) state().store->setBool(kThemeMode, dark);
}

std::vector<sync_client::SyncAgentConfig> SettingsManager::getSyncAgents() {
    // Before init the decoder gets none, the same input as for a list that was never stored.
    return sync_client::decodeSyncAgents(isInitialized() ? state().store->getString(kSyncAgents)
                                                         : std::nullopt);
}

void SettingsManager::setSyncAgents(const std::vector<sync_client::SyncAgentConfig>& agents) {
    if (isInitialized())
        state().store->setString(kSyncAgents, sync_client::encodeSyncAgents(agents));
}

// Falls back to the local agent; the id is not checked against getSyncAgents.
QString SettingsManager::getActiveSyncAgentId() {
    if (!isInitialized()) return sync_client::kLocalAgentId;
    return state().store->getString(kActiveSyncAgentId).value_or(sync_client::kLocalAgentId);
}

void SettingsManager::setActiveSyncAgentId(const QString& id) {
    if (isInitialized()) state().store->setString(kActiveSyncAgentId, id);
}

// Per-user half.

bool SettingsManager::getShowLivePlot() {
    // The literal default counts only while no preferences are loaded; otherwise the field's own
    // value is returned.
    return current() ? current()->showLivePlot : true;
}
void SettingsManager::setShowLivePlot(bool v) {
    writeNow([v](auto& p) { p.showLivePlot = v; });
}

bool SettingsManager::getIsAttributesShownInDatasetTile() {
    return current() ? current()->isAttributesShownInDatasetTile : true;
}
void SettingsManager::setIsAttributesShownInDatasetTile(bool v) {
    writeNow([v](auto& p) { p.isAttributesShownInDatasetTile = v; });
}

bool SettingsManager::getIsDescriptionShownInDatasetTile() {
    return current() ? current()->isDescriptionShownInDatasetTile : false;
}
void SettingsManager::setIsDescriptionShownInDatasetTile(bool v) {
    writeNow([v](auto& p) { p.isDescriptionShownInDatasetTile = v; });
}

std::optional<QString> SettingsManager::getFirstFileGlobPattern() {
    return current() ? current()->firstFileGlobPattern : std::nullopt;
}
void SettingsManager::setFirstFileGlobPattern(const std::optional<QString>& v) {
    writeNow([&v](auto& p) { p.firstFileGlobPattern = v; });
}

std::optional<std::int64_t> SettingsManager::getMaxTabWidth() {
    return current() ? current()->maxTabWidth : std::nullopt;
}
// Does not inform maxTabWidthNotifier, which reads the preference only when it is created.
void SettingsManager::setMaxTabWidth(const std::optional<std::int64_t>& v) {
    writeNow([&v](auto& p) { p.maxTabWidth = v; });
}

bool SettingsManager::getTrackLastFileViewed() {
    return current() ? current()->trackLastFileViewed : true;
}
void SettingsManager::setTrackLastFileViewed(bool v) {
    writeNow([v](auto& p) { p.trackLastFileViewed = v; });
}

bool SettingsManager::getGalleryImageFitContain() {
    return current() ? current()->galleryImageFitContain : false;
}
void SettingsManager::setGalleryImageFitContain(bool v) {
    writeNow([v](auto& p) { p.galleryImageFitContain = v; });
}

QStringList SettingsManager::getPriorityAttributes() {
    return current() ? decodePriorityAttributes(current()->priorityAttributesJson) : QStringList();
}
// The list is kept as JSON text. attributeOrderNotifier is not increased here.
void SettingsManager::setPriorityAttributes(const QStringList& keys) {
    writeNow([&keys](auto& p) { p.priorityAttributesJson = encodePriorityAttributes(keys); });
}

std::optional<QString> SettingsManager::getSyncPageDiscoverySeenVersion() {
    return current() ? current()->syncPageDiscoverySeenVersion : std::nullopt;
}
void SettingsManager::setSyncPageDiscoverySeenVersion(const std::optional<QString>& v) {
    writeNow([&v](auto& p) { p.syncPageDiscoverySeenVersion = v; });
}

std::optional<QString> SettingsManager::getSyncPageTourSeenVersion() {
    return current() ? current()->syncPageTourSeenVersion : std::nullopt;
}
void SettingsManager::setSyncPageTourSeenVersion(const std::optional<QString>& v) {
    writeNow([&v](auto& p) { p.syncPageTourSeenVersion = v; });
}

std::optional<QString> SettingsManager::getSyncSettingsTourSeenVersion() {
    return current() ? current()->syncSettingsTourSeenVersion : std::nullopt;
}
void SettingsManager::setSyncSettingsTourSeenVersion(const std::optional<QString>& v) {
    writeNow([&v](auto& p) { p.syncSettingsTourSeenVersion = v; });
}

void SettingsManager::resetSyncTours() {
    // One call for all three fields, so they are saved together with a single write.
    writeNow([](auto& p) {
        p.syncPageDiscoverySeenVersion.reset();
        p.syncPageTourSeenVersion.reset();
        p.syncSettingsTourSeenVersion.reset();
    });
}

bool SettingsManager::getIsThumbnailShownInDatasetTile() {
    // The field itself is optional, so there are two defaults: one for a value never set and one
    // for missing preferences.
    return current() ? current()->isThumbnailShownInDatasetTile.value_or(true) : true;
}
void SettingsManager::setIsThumbnailShownInDatasetTile(bool v) {
    writeNow([v](auto& p) { p.isThumbnailShownInDatasetTile = v; });
}

bool SettingsManager::getCropThumbnailsInDatasetTile() {
    return current() ? current()->cropThumbnailsInDatasetTile.value_or(true) : true;
}
void SettingsManager::setCropThumbnailsInDatasetTile(bool v) {
    writeNow([v](auto& p) { p.cropThumbnailsInDatasetTile = v; });
}

std::optional<double> SettingsManager::getDsListPanelWidth() {
    return current() ? current()->dsListPanelWidth : std::nullopt;
}
void SettingsManager::setDsListPanelWidth(double v) {
    // The new width is visible to the getter at once; only the saving waits, so dragging a panel
    // does not write at every step.
    if (!current()) return;
    current()->dsListPanelWidth = v;
    restartQuietTimer();
}

std::optional<double> SettingsManager::getJsonPanelWidth() {
    return current() ? current()->jsonPanelWidth : std::nullopt;
}
void SettingsManager::setJsonPanelWidth(double v) {
    if (!current()) return;
    current()->jsonPanelWidth = v;
    restartQuietTimer();
}

double SettingsManager::getDatasetTileThumbnailHeight() {
    const double h =
        current() ? current()->datasetTileThumbnailHeight.value_or(kDefaultTileThumbnailHeight)
                  : kDefaultTileThumbnailHeight;
    // The limits are applied on reading, as the setter stores what it is given: a height above
    // kMaxTileThumbnailHeight is kept but returned as that maximum.
    return std::clamp(h, kMinTileThumbnailHeight, kMaxTileThumbnailHeight);
}
void SettingsManager::setDatasetTileThumbnailHeight(double v) {
    if (!current()) return;
    current()->datasetTileThumbnailHeight = v;
    restartQuietTimer();
}

bool SettingsManager::hasPendingQuietWrite() {
    return state().quietTimer && state().quietTimer->isActive();
}

std::optional<std::chrono::milliseconds> SettingsManager::pendingQuietWriteWait() {
    if (!hasPendingQuietWrite()) return std::nullopt;
    // The full interval of the timer, not the time still left of it.
    return std::chrono::milliseconds(state().quietTimer->interval());
}

// Puts off the save until kQuietTime has passed without another call. With a quiet time of T,
// changes at 0 and T/2 lead to one save at 3T/2. The timer is shared, so one save covers both
// widths and the height.
void SettingsManager::restartQuietTimer() {
    auto& s = state();
    if (!QCoreApplication::instance()) {
        // No event loop to wait in (command-line tools): write at once.
        saveUserPrefs();
        return;
    }
    // Runs once for each application object, so the signals are not connected twice.
    if (!s.quietTimer) {
        s.quietTimer = new QTimer(QCoreApplication::instance());
        s.quietTimer->setSingleShot(true);
        s.quietTimer->setInterval(kQuietTime);
        QObject::connect(s.quietTimer, &QTimer::timeout,
                         [] { saveUserPrefs(); });
        // Without this the pointer would dangle after the application object has deleted its
        // child; null makes the next call build a new timer.
        QObject::connect(s.quietTimer, &QObject::destroyed, [] { state().quietTimer = nullptr; });
        // The timer goes with the application object: a width set just before the end is
        // written then, not dropped.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, s.quietTimer, [] {
            if (!hasPendingQuietWrite()) return;
            // Stopped before saving, so nothing counts as pending any more even if the save
            // throws.
            state().quietTimer->stop();
            try {
                saveUserPrefs();
            } catch (const std::exception& e) {
                // The program is ending, so the failure is reported on stderr and quitting goes
                // on.
                std::fprintf(stderr, "the panel widths could not be saved: %s\n", e.what());
            }
        });
    }
    // Starting a running timer begins its interval again, which is what moves the save back.
    s.quietTimer->start();
}

QStringList decodePriorityAttributes(const QString& json) {
    if (json.isEmpty()) return {};
    // With exceptions turned off, malformed text gives a discarded value, so damaged preferences
    // read as an empty list.
    const auto parsed = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    QStringList keys;
    for (const auto& element : parsed) {
        // Elements that are not strings are kept as their JSON text: ["a", 5, null] gives "a", "5"
        // and "null".
        keys << QString::fromStdString(element.is_string() ? element.get<std::string>()
                                                           : element.dump());
    }
    return keys;
}

// Writes each key as a string, so a 5 read by decodePriorityAttributes goes back as "5". An empty
// list becomes [], which decodes to an empty list again.
QString encodePriorityAttributes(const QStringList& keys) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString& key : keys) array.push_back(key.toStdString());
    return QString::fromStdString(array.dump());
}

}  // namespace vardelo
