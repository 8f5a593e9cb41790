#include "screens/launch/launch_sequence.h"

#include <QFile>
#include <QJsonObject>
#include <stdexcept>

#include "core/futures.h"
#include "core/navigator.h"
#include "core/routes.h"
#include "fenlow/user_settings_dao.h"
#include "gateway/session_preferences.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "platform/folders.h"
#include "platform/legacy_settings_store.h"
#include "prefs_store/storage_service.h"
#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "session/connectivity.h"
#include "session/server_reachability.h"
#include "session/session_end.h"
#include "session/token_interceptors.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"
#include "settings/settings_store.h"
#include "webview/web_view_setup.h"

namespace vardelo {

namespace {

// The list host answered, but with no list: an error status, an answer refused as too large,
// or one that is not JSON. The kept list serves then as when the host is away.
bool isBadListAnswer(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ServerListUnavailable&) {
        return true;
    } catch (const ServerListFormatError& e) {
        return QString::fromUtf8(e.what()).startsWith(QLatin1String("server list: not JSON"));
    } catch (const rest::RequestError& e) {
        return rest::classifyNoAnswer(e) == rest::NoAnswer::tooLarge;
    } catch (...) {
        return false;
    }
}

// The server answered the check of the stored tokens with a refusal (401 after the session's
// own refresh failed), or the session refused to send it without a usable token.
bool storedSignInRefused(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const rest::RequestError& e) {
        return e.statusCode() == 401 ||
               rest::classifyNoAnswer(e) == rest::NoAnswer::tokenNotRefreshed;
    } catch (...) {
        return false;
    }
}

}  // namespace

const QStringList& legacyTokenKeys() {
    static const QStringList keys = {QStringLiteral("accessToken"), QStringLiteral("refreshToken"),
                                     QStringLiteral("expiresAt"), QStringLiteral("tokenType"),
                                     QStringLiteral("idToken")};
    return keys;
}

LaunchDeps withDefaults(LaunchDeps d) {
    if (!d.navigator) d.navigator = [] { return navigatorKey(); };
    if (!d.env) d.env = platform::systemEnvironment();
    if (!d.legacySettingsPath) {
        auto env = d.env;
        d.legacySettingsPath = [env] { return platform::legacySettingsFilePath(env); };
    }
    if (!d.storage) throw std::invalid_argument("the launch needs a preference store");
    if (!d.nosqlDir) d.nosqlDir = [] { return getNoSqlDir(); };
    if (!d.connectivity) d.connectivity = &connCheck();
    if (!d.serverList) d.serverList = [] { return ServerInfoMgr::getConfigs(); };
    if (!d.serverListCopyPath)
        d.serverListCopyPath = [] { return ServerInfoMgr::defaultCopyPath(); };
    if (!d.loadPreferences)
        d.loadPreferences = [](ApiClient& session) { return session.loadPreferences(); };
    if (!d.startWebViewSetup) d.startWebViewSetup = [] { platform::initWebviewWindowsIfNeeded(); };
    return d;
}

applog::AppLogger& LaunchRun::log() const {
    return deps_.log ? *deps_.log : logger();
}

void LaunchRun::openLegacySettingsAndMigrate() {
    const QString legacyPath = deps_.legacySettingsPath();
    std::optional<platform::LegacySettingsStore> legacy;
    try {
        legacy = platform::LegacySettingsStore::open(legacyPath);
    } catch (const std::exception& e) {
        log().e(QStringLiteral("Error initializing shared preferences: ") +
                QString::fromUtf8(e.what()));
        // A file that cannot be read would stop every launch; its values are given up.
        if (QFile::exists(legacyPath)) {
            QFile file(legacyPath);
            if (file.remove()) {
                log().w(
                    QStringLiteral("The older settings file could not be read and was deleted: ") +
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
    return deps_.session.changeServer();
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
        run->log().w(
            QStringLiteral("No server provider selected, redirecting to server selection page"));
        // Nothing of this program's is signed in yet: the shared sign-in row belongs to
        // another program on this computer (or another run of ours) and stays as it is.
        SettingsManager::removeServerInfo();
        run->goTo(kRouteServerSelection);
        co_return rest::Unit{};
    }
    std::vector<ServerConfig> servers;
    std::exception_ptr listFailure;
    try {
        servers = co_await d.serverList();
    } catch (...) {
        listFailure = std::current_exception();
    }
    if (run->abandoned()) co_return rest::Unit{};
    if (listFailure) {
        // The server that publishes the list is away: the copy of the last list says where
        // the chosen server is.
        std::optional<std::vector<ServerConfig>> kept;
        if (isServerUnreachable(listFailure) || isBadListAnswer(listFailure))
            kept = ServerInfoMgr::readCopy(d.serverListCopyPath());
        if (!kept) std::rethrow_exception(listFailure);
        run->log().w(
            QStringLiteral(
                "The server list cannot be reached, using the one kept from the last start: ") +
            rest::errorText(listFailure));
        run->serverUnreachable = true;
        servers = std::move(*kept);
    }
    const auto listed = std::find_if(servers.begin(), servers.end(),
                                     [&](const ServerConfig& s) { return s.name == *serverName; });
    if (listed == servers.end()) {
        co_await run->toServerSelection();
        co_return rest::Unit{};
    }

    // 11.-12. The address first, so that no credential of another server goes along.
    ApiClient& session = d.session;
    session.updateKapletUrl(listed->kapletUrl);
    session.server() = *listed;
    co_await session.tokens().loadFromStorage();
    if (run->abandoned()) co_return rest::Unit{};

    // 13.
    if (session.tokens().tokenType == TokenType::oidcToken) {
        std::optional<OpenIdConfig> provider;
        if (providerName && session.server())
            provider = session.server()->findProvider(*providerName);
        if (!provider) {
            run->log().w(
                QStringLiteral("No oidc provider selected, redirecting to server selection page."));
            co_await run->toServerSelection();
            co_return rest::Unit{};
        }
        session.server()->selectedOpenIdConfig = provider;
    }

    // 14.-16.
    std::exception_ptr checkFailure;
    try {
        run->signedIn = co_await session.checkIfLoggedIn();
    } catch (...) {
        checkFailure = std::current_exception();
    }
    if (run->abandoned()) co_return rest::Unit{};
    if (checkFailure) {
        // A server that cannot be reached has not refused the sign-in: the stored one goes
        // on with what this computer holds, and the session asks the server until it answers.
        // A refusal has already signed out, so no tokens are held then.
        const bool held = session.tokens().accessToken && session.tokens().refreshToken;
        if (storedSignInRefused(checkFailure)) {
            // Tokens of another server, or spent ones: the sign-in page, not the error view.
            run->log().w(QStringLiteral("The stored sign-in was refused by the server: ") +
                         rest::errorText(checkFailure));
            // A sign-out of the lost session is under way and shows the sign-in page with its
            // notice itself; a second page would come without the notice.
            if (session.sessionEnd().hasNotice())
                run->route = kRouteLogin;
            else
                run->goTo(kRouteLogin);
            co_return rest::Unit{};
        }
        // A server that drips its answer is there: going on without it would hide that it
        // is too slow; the error view says so and offers to try again.
        if (!isServerUnreachable(checkFailure) || isServerTooSlow(checkFailure) || !held)
            std::rethrow_exception(checkFailure);
        const std::optional<fenlow::UserSettingsData> row =
            co_await onUiThread(session.userSettingsDao().readUserSettings());
        if (run->abandoned()) co_return rest::Unit{};
        if (!row || !row->userSub || row->userSub->empty()) std::rethrow_exception(checkFailure);
        run->log().w(
            QStringLiteral("The server cannot be reached; going on with the stored sign-in: ") +
            rest::errorText(checkFailure));
        run->serverUnreachable = true;
        session.continueWithoutServer(*row->userSub);
        run->signedIn = true;
    }
    if (*run->signedIn) co_await d.loadPreferences(session);
    if (run->abandoned()) co_return rest::Unit{};
    if (!*run->signedIn && run->serverUnreachable) session.sessionEnd().markServerUnreachable();
    run->goTo(*run->signedIn ? kRouteHomepage : kRouteLogin);
    co_return rest::Unit{};
}

}  // namespace vardelo
