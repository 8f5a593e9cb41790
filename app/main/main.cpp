#include <QDir>
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "session/session_settings.h"
#include "platform/folders.h"
#include "settings/globals.h"
#include "logging/log_safe.h"
#include "logging/uncaught_errors.h"
#include "platform/link_delivery.h"
#include "platform/platform_paths.h"
#include "platform/termination_signals.h"
#include "rest/end_clients.h"
#include "rest/trusted_host.h"
#include "screens/browser/viewers/document_work.h"
#include "startup/app_startup.h"
#include "startup/program_objects.h"
#include "sync_client/default_packages.hpp"
#include "utils/download_utils.h"
#include "gateway/thumbnail_cache.h"
#include "vardelo_logger/vardelo_logger.h"

namespace {

// VARDELO_SERVER_LIST_HOST in the environment replaces the published host of the server
// list for this run (a local or test server); only https, or http on a loopback host, is
// taken: the list names the servers that receive the user's password.
void applyServerListHost() {
    const QString host = qEnvironmentVariable("VARDELO_SERVER_LIST_HOST").trimmed();
    if (host.isEmpty()) return;
    const QUrl url(host, QUrl::StrictMode);
    if (!rest::isTrustedAddress(url)) {
        vardelo::printErrorLine(QStringLiteral("VARDELO_SERVER_LIST_HOST refused, using the published host: ") +
                                rest::untrustedAddressText(host));
        return;
    }
    QString base = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    vardelo::SessionSettings::setServerListHost(base);
}

// VARDELO_PACKAGE_CATALOGUE_HOST replaces the maker's host of the package catalogues for
// this run; only https, or http on a loopback host, is taken.
void applyPackageCatalogueHost() {
    const QString host = qEnvironmentVariable("VARDELO_PACKAGE_CATALOGUE_HOST").trimmed();
    if (host.isEmpty()) return;
    if (!sync_client::DefaultPackagesMgr::setCatalogueHost(host))
        std::fprintf(stderr,
                     "VARDELO_PACKAGE_CATALOGUE_HOST is neither an https address nor a loopback one; using the "
                     "built-in host\n");
}

}  // namespace

int main(int argc, char** argv) {
    // From the first moment on a request of the system to end is kept, not fatal; it is
    // answered once the application object can take it.
    vardelo::platform::catchTerminationSignals();
    vardelo::VardeloApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("halvane"));
    QCoreApplication::setApplicationName(QStringLiteral("vardelo"));
    // From here on Qt's own messages go through the program's redaction.
    vardelo::installPlatformErrorHandler();

    // A link opened while the program runs goes to the running program.
    using vardelo::platform::LinkService;
    const QString socketName = LinkService::serverNameFor(
        vardelo::platform::localAppDataDir(vardelo::platform::systemEnvironment()));
    const auto link = LinkService::linkFromArguments(QCoreApplication::arguments());
    // A second start on the same profile would find the stores locked and end unseen.
    if (LinkService::handOverToRunningInstance(socketName, link)) {
        std::fprintf(stderr, "%s\n", LinkService::kAlreadyRunning);
        return 0;
    }
    LinkService links;
    links.listen(socketName);
    if (link) links.setInitialLink(*link);
    vardelo::setLinkService(&links);

    applyServerListHost();
    applyPackageCatalogueHost();

    vardelo::StartupOptions startupOptions;
    startupOptions.thumbnailPrune = [] { vardelo::ThumbnailCache::startPrune(); };
    // Downloads cut short by an earlier run's end leave their ".part" files behind.
    startupOptions.leftoverCleanup = [started = std::filesystem::file_time_type::clock::now()] {
        const QStringList roots{vardelo::getDataDir(), vardelo::getThumbnailCacheDir()};
        return std::function<void()>([roots, started] { vardelo::removeLeftoverPartFiles(roots, started); });
    };
    vardelo::DefaultStartupSteps steps(std::move(startupOptions));
    // A request of the system to end goes the way of the window's close button; before the
    // window exists the database is closed directly. Whenever it comes, start-up is not
    // carried on into the event loop.
    bool endRequested = false;
    auto endOrderly = [&steps, &endRequested] {
        if (endRequested) return;
        endRequested = true;
        if (steps.app() && steps.app()->mainWindow()) steps.app()->mainWindow()->close();
        vardelo::closeLocalDatabaseForExit(steps.objects().localDb());
        QCoreApplication::exit(0);
    };
    vardelo::platform::TerminationSignals termination([&endOrderly](int) { endOrderly(); });
    auto endedEarly = [&] {
        vardelo::setLinkService(nullptr);
        steps.shell().logging.shutdown();
        return 0;
    };
    if (vardelo::platform::caughtTerminationSignal() != 0) {
        endOrderly();
        return endedEarly();
    }
    if (auto exitCode = vardelo::runStartup(steps)) {
        steps.shell().logging.shutdown();
        return *exitCode;
    }
    if (endRequested || vardelo::platform::caughtTerminationSignal() != 0) {
        endOrderly();
        return endedEarly();
    }
    // The HTTP clients end while the windows still exist: their requests' failures may reach
    // them, and a network thread left running crashes the process's exit.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&steps] {
        vardelo::endDownloads();
        rest::endHttpClients();
        steps.shell().logging.shutdown();
    });
    const int code = app.exec();
    vardelo::setLinkService(nullptr);
    // A document still being built for a viewer is told to stop and not waited for.
    vardelo::viewers::endProgramWithoutWaitingForDocumentWork(code);
    return code;
}
