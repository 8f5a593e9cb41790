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

// "<user_data>'plot_states_store/": beside "user_data", in the base folder.
QString plotStateStoreFolder();

// Prepares the store's folder (readable by the user only) and checks that it can be
// written; the plot engine puts its boxes there.
class FolderPlotStateStore : public PlotStateStore {
public:
    void initStorage(const QString& folderPath) override;
    const QString& folder() const { return folder_; }

private:
    QString folder_;
};

}  // namespace vardelo
