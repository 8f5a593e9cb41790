#pragma once

// The HDF5 metadata of one file version in the dataset panel's side panel: the snapshot,
// the attributes and the object information the plot engine reports, one searchable JSON
// tree per tab. While the local file is missing the load tries again every 2 s.

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/file_db.h"
#include "netcdf4_agent/engine/hdf5_metadata.h"
#include "rest/future.h"

class QLabel;
class QProgressBar;
class QStackedLayout;
class QTabWidget;

namespace vardelo {

// Tab name to its content, in the order the tabs are shown.
using MetadataTabs = std::vector<std::pair<QString, nlohmann::ordered_json>>;

// What the load needs of the world; tests replace each of them.
struct Hdf5MetadataDeps {
    // Brings the version to the disk (default: FileDB.getFileFromDisk without progress).
    std::function<rest::Future<std::optional<QString>>(const FileDBPtr&)> fetchFile;
    // The plot engine's metadata request (default: loadHDF5MetaData on the plot worker).
    std::function<rest::Future<netcdf4_agent::HDF5MetaData>(const QString& path)> loadMetaData;
    // Runs then after the wait without blocking (default: a single-shot timer).
    std::function<void(std::chrono::milliseconds, std::function<void()>)> delay;
    // Whether a file exists at the path (default: QFileInfo).
    std::function<bool(const QString&)> fileExists;

    // The defaults for every member left empty.
    Hdf5MetadataDeps withDefaults() const;
};

// One load of the metadata tabs. The load holds itself until it ends, so a load whose
// viewer went away still runs to its end.
class Hdf5MetadataLoad {
  public:
    static constexpr std::chrono::milliseconds kRetryDelay{2000};
    static constexpr int kMaxRetries = 10;
    static inline const QString kMaxRetriesText = QStringLiteral(
        "Max retries for reading hdf5 file for getting metadatada reached. File still does not "
        "exist: ");

    // The three parts that are not empty, in the order snapshot, attributes, H5Info.
    static MetadataTabs tabsOf(const netcdf4_agent::HDF5MetaData& metadata);

    // Starts the load of the file view's tabs (none: no file view, retried all the same).
    static std::shared_ptr<Hdf5MetadataLoad> start(FileDBPtr file, Hdf5MetadataDeps deps = {});

    const rest::Future<MetadataTabs>& future() const { return future_; }
    int retryCounter() const { return retryCounter_; }
    int attempts() const { return attempts_; }

    // Use start().
    Hdf5MetadataLoad(FileDBPtr file, Hdf5MetadataDeps deps);

  private:
    void attempt();
    void afterFetch();
    void retryOrGiveUp();

    FileDBPtr file_;
    Hdf5MetadataDeps deps_;
    rest::Promise<MetadataTabs> promise_;
    rest::Future<MetadataTabs> future_;
    int retryCounter_ = 0;
    int attempts_ = 0;
    std::shared_ptr<Hdf5MetadataLoad> self_;  // until the load ends
};

class Hdf5MetadataViewer : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kNoFileText =
        QStringLiteral("No file selected. To see a file's metadata please select a file.");

    // The file view, or none when no file is selected.
    explicit Hdf5MetadataViewer(FileDBPtr file, QWidget* parent = nullptr,
                                Hdf5MetadataDeps deps = {});
    ~Hdf5MetadataViewer() override;

    const FileDBPtr& file() const { return file_; }
    // The load, none until the viewer was first shown.
    const std::shared_ptr<Hdf5MetadataLoad>& load() const { return load_; }
    // Starts the load unless it has started (the first show does this).
    void startLoad();

    QProgressBar* progressIndicator() const { return progress_; }
    QLabel* messageLabel() const { return message_; }
    QTabWidget* tabs() const { return tabs_; }
    QStringList tabNames() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showResult(const rest::Future<MetadataTabs>& result);
    void _buildMetaData(const MetadataTabs& tabs);

    FileDBPtr file_;
    Hdf5MetadataDeps deps_;
    std::shared_ptr<Hdf5MetadataLoad> load_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QStackedLayout* stack_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace vardelo
