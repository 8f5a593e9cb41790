/*
 * Opens the folder that holds the plot states and links the plot engine to the question whether a
 * file is plottable. With the engine built in, opening installs the error handler, opens the
 * engine's storage and then connects the counter; without it, only a trial file is written. A
 * failure on the way throws and leaves the folder name unset.
 */
#include "utils/plot_state_store.h"

#include <QFile>
#include <QTemporaryFile>
#include <stdexcept>

#include "logging/uncaught_errors.h"
#include "platform/folders.h"
#include "platform/platform_paths.h"

#include "utils/file_name_rules.h"

#ifdef VARDELO_PLOT_ENGINE_STORE
#include <QCoreApplication>
#include <QFuture>

#include "netcdf4_agent/store/plot_state_storage.h"
#include "netcdf4_agent/streams/plot_managers.h"
#endif

namespace vardelo {

QStringList plotStateBoxNames() {
    return {QStringLiteral("NetCDF4PlotStatesData"), QStringLiteral("NetCDF4PlotStatesOverview"),
            QStringLiteral("netCDF4Settings")};
}

QString plotStateStoreFolder() {
    // No slash comes before the apostrophe, so the name extends the last folder's name; another
    // spelling would open a different store.
    return getUserDataDir() + QStringLiteral("'hive_store/");
}

void FolderPlotStateStore::initStorage(const QString& folderPath) {
    // Made here first, so that the boxes never sit in a folder others can read.
    platform::createPrivateFolder(folderPath);
#ifdef VARDELO_PLOT_ENGINE_STORE
    auto& store = netcdf4_agent::plotStateStore();
    // Set before the storage opens, so that it is in place for the first write.
    store.setErrorHandler([](const std::string& message) {
        reportUncaughtError(UncaughtSource::runtime, QString::fromStdString(message));
    });
    netcdf4_agent::initStorage(folderPath.toStdString());
    connectRecommendedPlotCounter();
#else
    // Built without the plot engine: only check that the folder could take the boxes.
    QTemporaryFile probe(folderPath + QStringLiteral("/.open_check_XXXXXX"));
    // open() creates the file under a unique name, and the destructor removes it, so the check
    // leaves nothing behind.
    if (!probe.open())
        throw std::runtime_error("cannot write into the plot-state store " +
                                 folderPath.toStdString() + ": " +
                                 probe.errorString().toStdString());
#endif
    folder_ = folderPath;
}

void connectRecommendedPlotCounter() {
#ifdef VARDELO_PLOT_ENGINE_STORE
    setRecommendedPlotCounter([](const QString& fileKey, const QString& localPath) {
        // Each handler below keeps its own copy of the promise, since they run after this function
        // has returned.
        rest::Promise<int> promise;
        // The manager answers through the UI thread's event loop.
        netcdf4_agent::netCDF4PlotStateManager()
            .getRecommendedPlotStates(fileKey.toStdString(), localPath.toStdString())
            .then(qApp,
                  [promise](const std::vector<netcdf4_agent::PlotState>& states) {
                      promise.resolve(static_cast<int>(states.size()));
                  })
            .onFailed(qApp,
                      [promise](const netcdf4_agent::UnreadableFileError& e) {
                          // Must come before the general handler, which would take this error too.
                          // DamagedHdf5File is the one type isHDF5plottable passes on instead of
                          // answering false.
                          promise.reject(DamagedHdf5File(e.what()));
                      })
            .onFailed(
                qApp,
                [promise] {
                    promise.reject(std::runtime_error("the recommended plots could not be built"));
                })
            .onCanceled(qApp, [promise] {
                // A cancelled QFuture runs neither the result handler nor the failure handlers;
                // without this one the caller would wait forever.
                promise.reject(std::runtime_error("the recommended plots were not answered"));
            });
        return promise.future();
    });
#endif
}

}  // namespace vardelo
