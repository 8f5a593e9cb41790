#include "screens/launch/launch_sequence.h"

#include <QFile>
#include <QJsonObject>

#include "api_client/api_client.h"
#include "api_client/session_async.h"
#include "api_client/session_preferences.h"
#include "folders.h"
#include "globals.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "platform/legacy_settings_store.h"
#include "platform/web_view_setup.h"
#include "prefs_store/storage_service.h"
#include "connectivity.h"
#include "screens/router.h"
#include "settings/settings_manager.h"
#include "settings/settings_store.h"

namespace vardelo {

const QStringList& legacyTokenKeys() {
    static const QStringList keys = {QStringLiteral("accessToken"), QStringLiteral("refreshToken"),
                                     QStringLiteral("expiresAt"), QStringLiteral("tokenType"),
                                     QStringLiteral("idToken")};
    return keys;
}

LaunchDeps withDefaults(LaunchDeps d) {
    if (!d.session) d.session = []() -> ApiClient& { return ApiClient::instance(); };
    if (!d.navigator) d.navigator = [] { return navigatorKey(); };
    if (!d.env) d.env = platform::systemEnvironment();
    if (!d.legacySettingsPath) {
        auto env = d.env;
        d.legacySettingsPath = [env] { return platform::legacySettingsFilePath(env); };
    }
    if (!d.storage) d.storage = []() -> prefs::StorageService& { return prefs::StorageService::instance(); };
    if (!d.nosqlDir) d.nosqlDir = [] { return getNoSqlDir(); };
    if (!d.connectivity) d.connectivity = &connCheck();
    if (!d.serverList) d.serverList = [] { return ServerInfoMgr::getConfigs(); };
    if (!d.loadPreferences) d.loadPreferences = &PreferencesStore::loadPreferences;
    if (!d.startWebViewSetup) d.startWebViewSetup = [] { platform::initWebviewWindowsIfNeeded(); };
    return d;
}

applog::AppLogger& LaunchRun::log() const { return deps_.log ? *deps_.log : logger(); }

void LaunchRun::openLegacySettingsAndMigrate() {
    const QString legacyPath = deps_.legacySettingsPath();
    std::optional<platform::LegacySettingsStore> legacy;
    try {
        legacy = platform::LegacySettingsStore::open(legacyPath);
    } catch (const std::exception& e) {
        log().e(QStringLiteral("Error initializing shared preferences: ") + QString::fromUtf8(e.what()) +
                QLatin1Char('\n') + applog::StackTrace::current().toString());
        // A file that cannot be read would stop every launch; its values are given up.
        if (QFile::exists(legacyPath)) {
            QFile file(legacyPath);
            if (file.remove()) {
                log().w(QStringLiteral("The older settings file could not be read and was deleted: ") +
                        legacyPath);
            } else {
                log().e(QStringLiteral("Could not delete the older settings file ") + legacyPath +
                        QStringLiteral(": ") + file.errorString());
            }
        }
        // A second failure ends the chain.
        legacy = platform::LegacySettingsStore::open(legacyPath);
    }

    KeyValueSettingsStore settings(SettingsManager::settingsFilePath());
    if (settings.contains(SettingsManager::kMigrationCompleted)) return;
    QJsonObject copied = legacy->values();
    copied.insert(SettingsManager::kMigrationCompleted, true);
    // Values and marker in one write: a migration is either done or not.
    settings.setValues(copied);
}

void LaunchRun::openSettingsAndRemoveLegacyKeys() {
    SettingsManager::init();
    KeyValueSettingsStore settings(SettingsManager::settingsFilePath());
    for (const QString& key : legacyTokenKeys()) {
        if (settings.contains(key)) settings.remove(key);
    }
}

void LaunchRun::openPreferenceStore() {
    const QString nosql = deps_.nosqlDir();
    try {
        deps_.storage().initialize(nosql);
    } catch (const prefs::StorageInitException&) {
        throw;
    } catch (const std::exception& e) {
        // A folder in the way is as much a store that cannot be opened: the reset clears it.
        throw prefs::StorageInitException(
            nosql + QLatin1Char('/') + QLatin1String(prefs::StorageService::kStoreFolderName),
            QString::fromUtf8(e.what()));
    }
}

void LaunchRun::goTo(const QString& target) {
    route = target;
    if (Navigator* nav = deps_.navigator()) nav->pushReplacementNamed(target);
}

rest::Future<rest::Unit> LaunchRun::toServerSelection() {
    route = kRouteServerSelection;
    return deps_.session().changeServer();
}

rest::Future<rest::Unit> LaunchRun::start(std::shared_ptr<LaunchRun> run) {
    const LaunchDeps& d = run->deps_;
    // 1. Alongside the rest of the chain, never awaited.
    d.startWebViewSetup();
    // The page is set up before anything of the chain changes it.
    co_await rest::delay(0);
    if (run->abandoned()) co_return rest::Unit{};

    // 2.-6.
    run->openLegacySettingsAndMigrate();
    run->openSettingsAndRemoveLegacyKeys();
    run->openPreferenceStore();

    // 7.
    co_await d.connectivity->checkConnectionPlus();
    if (run->abandoned()) co_return rest::Unit{};
    if (d.connectivity->status() != ConnectionStatus::connected) throw NoInternetConnection();

    // 8.-10.
    const std::optional<QString> serverName = SettingsManager::getServerName();
    const std::optional<QString> providerName = SettingsManager::getOidcProviderName();
    if (!serverName) {
        run->log().w(QStringLiteral("No server provider selected, redirecting to server selection page"));
        co_await run->toServerSelection();
        co_return rest::Unit{};
    }
    const std::vector<ServerConfig> servers = co_await d.serverList();
    if (run->abandoned()) co_return rest::Unit{};
    const auto listed = std::find_if(servers.begin(), servers.end(),
                                     [&](const ServerConfig& s) { return s.name == *serverName; });
    if (listed == servers.end()) {
        co_await run->toServerSelection();
        co_return rest::Unit{};
    }

    // 11.-12. The address first, so that no credential of another server goes along.
    ApiClient& session = d.session();
    session.updateKapletUrl(listed->kapletUrl);
    currentServer() = *listed;
    co_await session.storedTokens.loadFromStorage();
    if (run->abandoned()) co_return rest::Unit{};

    // 13.
    if (session.storedTokens.tokenType == TokenType::oidcToken) {
        std::optional<OpenIdConfig> provider;
        if (providerName && currentServer()) provider = currentServer()->findProvider(*providerName);
        if (!provider) {
            run->log().w(QStringLiteral("No oidc provider selected, redirecting to server selection page."));
            co_await run->toServerSelection();
            co_return rest::Unit{};
        }
        currentServer()->selectedOpenIdConfig = provider;
    }

    // 14.-16.
    run->signedIn = co_await session.checkIfLoggedIn();
    if (run->abandoned()) co_return rest::Unit{};
    if (*run->signedIn) co_await d.loadPreferences(session);
    if (run->abandoned()) co_return rest::Unit{};
    run->goTo(*run->signedIn ? kRouteHomepage : kRouteLogin);
    co_return rest::Unit{};
}

}  // namespace vardelo
