#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace vardelo {

// The store of plot states, opened once at start-up and kept open for the whole run.
class PlotStateStore {
  public:
    virtual ~PlotStateStore() = default;
    // Opens the store in the folder; throws when it cannot be opened.
    virtual void initStorage(const QString& folderPath) = 0;
};

// The boxes the plot engine keeps its states in.
QStringList plotStateBoxNames();

// "<user_data>'hive_store/": beside "user_data", in the base folder.
QString plotStateStoreFolder();

// Lets isHDF5plottable ask the plot engine for a file's recommended plots; the store of the
// process connects it once open. Without the plot engine in the build it connects nothing.
void connectRecommendedPlotCounter();

// The plot engine's store of the process (its three boxes, the collection-id counter), in a
// folder readable by the user only. Writes that fail later, when nobody waits for them, are
// reported as uncaught runtime errors. The process's store opens once per run.
class FolderPlotStateStore : public PlotStateStore {
  public:
    void initStorage(const QString& folderPath) override;
    const QString& folder() const { return folder_; }

  private:
    QString folder_;
};

}  // namespace vardelo
