// The plot screen of one version of one HDF5 or netCDF-4 file: waits while the file is being
// created, opens one plot stream and one plot panel per recommended plot and lays the panels
// out in the resizable grid. Closing the screen disposes every stream it opened.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QWidget>

#include "netcdf4_agent/streams/plot_stream.h"
#include "plot_environment/image_export.h"
#include "plot_lib/utility/plot_theme.h"

class QTimer;
class QLabel;
class QStackedLayout;

namespace netcdf4_agent {
class NetCDF4PlotManager;
}

namespace vardelo::plotenv {
class PlotEnvironment;
}

namespace vardelo::explorer {

class FlexGrid;

// What the file viewer hands the screen.
struct DataExplorerArgs {
    QString datasetUuid;  // with dashes, as the dataset record holds it
    QString fileKey;      // file UUID, "_" and version identifier
    QString path;         // the downloaded file
    QString caption;      // HTML naming and linking the dataset; used only for the image export
    QString dataTempDir;  // the per-user "data_temp" folder, for the exported image
    QString datasetWebLinkBase;  // the setting, ending in "/dataset/"
    plot::PlotTheme theme = plot::PlotTheme::light();
    // How long a load may run before the waiting text shows (tests set it).
    int waitingTextAfterMs = 500;
};

// The loading of the screen without widgets: the lock wait, the recommendations and one
// stream per recommended state. Finishes once, with or without an error.
class DataExplorerLoader : public QObject {
  public:
    explicit DataExplorerLoader(DataExplorerArgs args, QObject* parent = nullptr);
    ~DataExplorerLoader() override;

    // The lock check, then the plots; onFinished runs once at the end.
    void initPlotData(std::function<void()> onFinished);
    bool finished() const { return finished_; }
    const std::optional<std::string>& error() const { return error_; }
    // The file is in netCDF's classic format, which holds no HDF5 (known once loading started).
    bool isNetCDFClassic() const { return netCDFClassic_; }
    // Whether the loading waits for a ".lock" beside the file (false once the plots load).
    bool waitingForLock() const { return waitingForLock_; }
    // Why a file that is HDF5 could not be read at all (cut short, damaged), when it could not.
    const std::optional<std::string>& unreadableText() const { return unreadable_; }
    // How many plots the file recommends.
    std::size_t plotCount() const { return states_.size(); }
    // The stream of the plot at i, made (and asking the worker) on first use.
    const std::shared_ptr<netcdf4_agent::PlotStream>& streamAt(std::size_t i);
    // The streams made so far, in the order of the recommended plots.
    std::vector<std::shared_ptr<netcdf4_agent::PlotStream>> streams() const;
    // Logs and disposes each stream made (a disposed stream ignores a second dispose).
    void disposeStreams();
    // The ".lock" file beside the data file.
    static std::string lockPath(const std::string& path);

  private:
    void checkLock();
    void loadPlots();
    void finish(std::optional<std::string> error = std::nullopt);

    DataExplorerArgs args_;
    std::function<void()> onFinished_;
    std::unique_ptr<netcdf4_agent::NetCDF4PlotManager> manager_;
    // What the streams are made of, kept after the manager went.
    std::vector<netcdf4_agent::PlotState> states_;
    std::string datasetUuid_, fileKey_, caption_;
    std::int64_t plotCollId_ = 0;
    std::vector<std::shared_ptr<netcdf4_agent::PlotStream>> streams_;  // empty until made
    std::optional<std::string> error_;
    bool finished_ = false;
    bool netCDFClassic_ = false;
    bool waitingForLock_ = false;
    std::optional<std::string> unreadable_;
};

class DataExplorer : public QWidget {
  public:
    explicit DataExplorer(DataExplorerArgs args, QWidget* parent = nullptr);
    ~DataExplorer() override;

    enum class Shown { nothing, waiting, grid, noItems };
    Shown shown() const { return shown_; }
    DataExplorerLoader& loader() { return *loader_; }
    FlexGrid* grid() const { return grid_; }
    // The panels made so far (those that came into view), in the order of the plots.
    std::vector<plotenv::PlotEnvironment*> panels() const;
    QString messageText() const;
    const plot::PlotTheme& theme() const { return args_.theme; }

  protected:
    // A switch between the light and the dark palette gives the panels the matching theme.
    void changeEvent(QEvent* event) override;
    // A screen left for another file (kept for a return to it) parks its plots that wait, so
    // that the worker serves the file in front; shown again, its plots go first.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void showLoaded();
    QWidget* makePanel(std::size_t i);
    std::vector<std::int64_t> madePlotIds() const;

    DataExplorerArgs args_;
    std::unique_ptr<DataExplorerLoader> loader_;
    QStackedLayout* stack_;
    QWidget* empty_;
    QWidget* waiting_;
    QLabel* message_;
    QLabel* waitingLabel_;
    QTimer* waitTimer_;
    FlexGrid* grid_ = nullptr;
    std::vector<plotenv::PlotEnvironment*> panels_;  // null until made
    Shown shown_ = Shown::nothing;
};

// "The HDF5 file (<name>) does not contain items that can be plotted."
QString noItemsText(const QString& path);
// "The file (<name>) is in the netCDF classic format: it is not HDF5-based and cannot be opened."
QString classicFormatText(const QString& path);
// "The file (<name>) cannot be read. <reason>"
QString unreadableText(const QString& path, const QString& reason);
// "Please sit tight," and "the file is being read...": the waiting text without a lock.
QString readingText();
// The four waiting lines, while a lock file is there.
QString waitingText();

}  // namespace vardelo::explorer
