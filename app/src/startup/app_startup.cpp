#include "startup/app_startup.h"
#include "logging/log_safe.h"

#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QStyleFactory>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>

#include "gateway/session_dataset_services.h"
#include "licences/licence_registry.h"
#include "logging/app_logger.h"
#include "logging/uncaught_errors.h"
#include "models/query_selection.h"
#include "platform/folders.h"
#include "platform/link_delivery.h"
#include "platform/platform_paths.h"
#include "platform/url_scheme.h"
#include "screens/launch_screen.h"
#include "services/frame_services.h"
#include "session/api_client.h"
#include "session/connectivity.h"
#include "session/local_db_manager.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"
#include "startup/composition_root.h"
#include "startup/program_objects.h"
#include "startup/session_wiring.h"
#include "ui_common/keyboard_focus.h"
#include "vardelo_logger/vardelo_logger.h"
#include "widgets/keyboard_return.h"
#ifdef VARDELO_PLOT_ENGINE
#include "netcdf4_agent/engine/plot_engine_services.h"
#endif
#ifdef VARDELO_PLOT_ENGINE_START
#include "netcdf4_agent/streams/plot_engine_start.h"
#endif

namespace vardelo {

std::optional<int> runStartup(StartupSteps& steps) {
    steps.configureLogging();
    steps.registerLicences();
    try {
        steps.openPlotStateStore();
    } catch (const std::exception& e) {
        // A second copy on the same folder ends here: the console gets the reason in a line.
        logger().eTraceInFile(QString::fromUtf8(e.what()), applog::StackTrace::current());
        logger().w(QStringLiteral("exiting the app."));
        // Started from a menu, the console is not seen: a window says it too.
        steps.showStartFailure(QString::fromUtf8(e.what()));
        steps.wait(kPlotStoreFailureWait);
        steps.closeApplication();
        // Not 0: the program did not start.
        return kPlotStoreFailureExitCode;
    }
    steps.startThumbnailPrune();
    steps.initWindowService();
    steps.configureWindow();
    steps.registerUrlScheme();
    steps.installErrorHandlers();
    steps.runApp();
    return std::nullopt;
}

QString startFailureText(const QString& reason) {
    return QStringLiteral(
               "Vardelo could not open the store where it keeps the state of its plots, so it "
               "cannot start.\n\n%1\n\nIf another Vardelo is still running or ending with this "
               "profile, close it or end its process, then start Vardelo again. If none is running, "
               "check that the folder can be written.")
        .arg(reason);
}

VardeloApp::VardeloApp(ProgramObjects& objects, platform::WindowService& windowService,
                       bool maximiseWhenReady, MainWindow::PageBuilder firstScreen, QObject* parent)
    : QObject(parent), objects_(objects) {
    // The process's one probe of the machine's network looks for this session's server.
    connCheck().setQuery([&session = objects.session()] {
        return systemConnectionKinds([&session] { return session.server(); });
    });
    // The dataset and file views reach the server and the local database through these.
    useSessionDatasetServices(
        SessionDatasetParts{objects.gateway(), objects.localDb(), nullptr, {}});
    // The theme needs the stored flag, so the settings store opens before the root is
    // built; the launch screen opens it again and shows what went wrong, if anything.
    try {
        SettingsManager::init();
    } catch (const std::exception& e) {
        logger().w(QStringLiteral("The settings store could not be opened"),
                   QString::fromUtf8(e.what()));
    }
    theme_ = new ThemeNotifier(SettingsManager::getIsDarkMode(), this);
    activeAgent_ = new ActiveSyncAgentNotifier(objects.shell().sync, this);
    frameServices().theme = theme_;
    frameServices().activeSyncAgent = activeAgent_;
    connect(theme_, &ThemeNotifier::changed, this, &VardeloApp::applyTheme);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    applyTheme();
    ui::installKeyboardFocusRing(qApp);
    installKeyboardReturn(qApp, objects.shell().tour);

    const CompositionRoot root(objects.services());
    if (!firstScreen) {
        firstScreen = [services = root.services()](Navigator* nav) {
            return new LaunchScreen(nav, services);
        };
    }
    window_ = new MainWindow(windowService, root.services(), root.routes(), std::move(firstScreen));
    setNavigatorKey(window_);
    connect(window_, &MainWindow::exitRequested, this, &VardeloApp::handleExitRequest);
    // A second start on the same profile hands over and ends; this window comes forward.
    if (platform::LinkService* links = linkService())
        connect(links, &platform::LinkService::frontRequested, window_,
                [&windowService] { windowService.bringToFront(); });
    QPointer<MainWindow> window = window_;
    windowService.waitUntilReadyToShow([&windowService, window, maximiseWhenReady] {
        if (!window) return;
        window->show();
        if (maximiseWhenReady) windowService.maximize();
    });
}

VardeloApp::~VardeloApp() {
    if (navigatorKey() == window_) setNavigatorKey(nullptr);
    if (frameServices().theme == theme_) frameServices() = {};
    connCheck().setQuery([] { return systemConnectionKinds(); });
    delete window_;
}

void VardeloApp::applyTheme() {
    QApplication::setPalette(theme_->getTheme().palette());
}

void VardeloApp::handleExitRequest() {
    closeLocalDatabaseForExit(objects_.localDb());
}

void closeLocalDatabaseForExit(LocalDbManager& localDb) {
    static bool done = false;
    if (done) return;
    done = true;
    try {
        localDb.close();
    } catch (const std::exception& e) {
        printErrorLine(QStringLiteral("closing the local database failed: ") + QString::fromUtf8(e.what()));
    }
    std::fprintf(stdout, "database disconnected\n");
    std::fflush(stdout);
}

DefaultStartupSteps::DefaultStartupSteps(StartupOptions options)
    : shell_(std::make_unique<ShellObjects>()), options_(std::move(options)) {
    // The settings' per-user half reads the program's preference store.
    SettingsManager::useUserPrefsStore(shell_->storage);
    if (!options_.plotStateStore)
        options_.plotStateStore = std::make_unique<FolderPlotStateStore>();
    if (!options_.wait) {
        options_.wait = [](std::chrono::milliseconds duration) {
            QEventLoop loop;
            QTimer::singleShot(duration, &loop, &QEventLoop::quit);
            loop.exec();
        };
    }
    if (options_.executablePath.isEmpty())
        options_.executablePath = QCoreApplication::applicationFilePath();
    if (options_.applicationsDir.isEmpty())
        options_.applicationsDir = platform::desktopApplicationsDir(platform::systemEnvironment());
}

DefaultStartupSteps::~DefaultStartupSteps() {
    // A library load under way is waited for; an engine start not yet run is dropped.
    plotEngineStart_.reset();
    // The root and its window use the shell's objects.
    app_.reset();
#ifdef VARDELO_PLOT_ENGINE
    netcdf4_agent::useLoggingFacility(nullptr);
#endif
}

ProgramObjects& DefaultStartupSteps::objects() {
    // Made once, here and not before: the program's folders are known by then. Never
    // deleted: requests of its session may still complete while the process ends.
    if (!options_.objects) {
        ProgramObjectsOptions own;
        own.shell = shell_.get();
        options_.objects = new ProgramObjects(std::move(own));
    }
    return *options_.objects;
}

void DefaultStartupSteps::configureLogging() {
    log::Logger::setHierarchicalLoggingEnabled(true);
    log::Logger::get(kOpenIdLoggerName).setLevel(log::Level::OFF);
    shell_->logging.initLog2File(getLogDirAsDir());
#ifdef VARDELO_PLOT_ENGINE
    netcdf4_agent::useLoggingFacility(&shell_->logging);
#endif
    log::recordLogger().info("Vardelo started");
    logger().i(QStringLiteral("Starting the app."));
}

void DefaultStartupSteps::registerLicences() {
    registerNativeLibraryLicenses(shell_->licences);
}

void DefaultStartupSteps::openPlotStateStore() {
    options_.plotStateStore->initStorage(plotStateStoreFolder());
}

void DefaultStartupSteps::showStartFailure(const QString& reason) {
    failure_ = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kStartFailureTitle),
                               startFailureText(reason), QMessageBox::Ok);
    failure_->setTextFormat(Qt::PlainText);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure_->show();
}

void DefaultStartupSteps::startThumbnailPrune() {
    if (options_.thumbnailPrune) QTimer::singleShot(0, qApp, options_.thumbnailPrune);
    if (options_.leftoverCleanup) {
        if (auto work = options_.leftoverCleanup())
            QThreadPool::globalInstance()->start(std::move(work));
    }
}

void DefaultStartupSteps::initWindowService() {
    windowService_.initialize();
}

void DefaultStartupSteps::configureWindow() {
    windowService_.initialize();
    maximiseWhenReady_ = true;
}

void DefaultStartupSteps::registerUrlScheme() {
    try {
        platform::registerLinksProtocol(options_.executablePath, options_.applicationsDir);
    } catch (const std::exception& e) {
        // Links will not open the program, everything else works.
        logger().w(QStringLiteral("The URL scheme could not be registered"),
                   QString::fromUtf8(e.what()));
    }
}

void DefaultStartupSteps::installErrorHandlers() {
    installPlatformErrorHandler();
}

void DefaultStartupSteps::runApp() {
    app_ = std::make_unique<VardeloApp>(objects(), windowService_, maximiseWhenReady_,
                                        options_.firstScreen);
#ifdef VARDELO_PLOT_ENGINE_START
    // The first file's one-time work (the HDF5 library, the worker and its warm-up) is done
    // while the user finds the file, off the UI thread.
    plotEngineStart_ = std::make_shared<netcdf4_agent::PlotEngineStart>(qApp);
#endif
}

void DefaultStartupSteps::wait(std::chrono::milliseconds duration) {
    options_.wait(duration);
}

void DefaultStartupSteps::closeApplication() {
    if (failure_) {
        // The program ends once the window that says why has been read and closed.
        if (failure_->isVisible()) {
            QEventLoop loop;
            QObject::connect(failure_, &QDialog::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        delete failure_;
    }
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

}  // namespace vardelo
