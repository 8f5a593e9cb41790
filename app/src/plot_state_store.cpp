/*
 * Names the plot-state boxes and their folder, and prepares that folder by creating it and opening
 * a temporary probe file in it.
 */
#include "plot_state_store.h"

#include <QFile>
#include <QTemporaryFile>
#include <stdexcept>

#include "folders.h"
#include "platform/platform_paths.h"

namespace vardelo {

QStringList plotStateBoxNames() {
    return {QStringLiteral("NetCDF4PlotStatesData"), QStringLiteral("NetCDF4PlotStatesOverview"),
            QStringLiteral("netCDF4Settings")};
}

QString plotStateStoreFolder() { return getUserDataDir() + QStringLiteral("'plot_states_store/"); }

void FolderPlotStateStore::initStorage(const QString& folderPath) {
    platform::createPrivateFolder(folderPath);
    // A folder that cannot take a new file cannot hold the boxes either.
    QTemporaryFile probe(folderPath + QStringLiteral("/.open_check_XXXXXX"));
    // Opening creates the file under a unique name; it is removed when the probe goes out of
    // scope.
    if (!probe.open())
        throw std::runtime_error("cannot write into the plot-state store " +
                                 folderPath.toStdString() + ": " + probe.errorString().toStdString());
    // Set last, so folder() does not change when a step above throws.
    folder_ = folderPath;
}

}  // namespace vardelo
