#pragma once

// The viewer of one file version of a dataset tab: brings the version to the local disk,
// shows the download's progress when it takes longer than half a second and a retry view
// when it fails, then picks the view that fits the file.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "models/dataset_db.h"
#include "models/file_db.h"
#include "models/uploads_in_flight.h"
#include "rest/future.h"
#include "utils/download_failure_text.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace vardelo {

// The views the file viewer can choose, in the order of the choice.
enum class ViewerKind {
    dataExplorer,  // HDF5_NETCDF or HDF5_CACHE: plotted without asking
    hdf5Check,     // asks the plot engine first
    json,
    markdown,
    code,
    text,
    image,
    notebook,
    html,
    pdf,
    unsupported,
};

// The first rule that matches the stored type and the file name (not the display name).
ViewerKind chooseViewer(FileDBType type, const QString& fileName);

namespace file_viewer_texts {
inline const QString kNothing = QStringLiteral(
    "Could not retrive this file, it could still being uploaded. Please try again later.");
inline const QString kNotSecured = QStringLiteral(
    "The file is still being uploaded to the server. Please try downloading again in a few "
    "moments.");
// A version the server holds as not yet secured that no upload of this program is sending.
inline const QString kUploadUnfinished = download_failure_texts::kUploadUnfinished;
// The network failure's text; every other cause has its own (downloadFailureText).
inline const QString kFailed = download_failure_texts::kNetwork;
inline const QString kTryAgain = QStringLiteral("Try Again Now");
inline const QString kRetrying = QStringLiteral("Retrying...");
inline const QString kDownloading = QStringLiteral("Downloading file...");
inline const QString kCheckingHdf5 = QStringLiteral("Checking if HDF5 can be plotted...");
inline const QString kHdf5Error =
    QStringLiteral("Error opening the HDF5 file. Ensure this is a valid HDF5 file.");
inline const QString kJsonError =
    QStringLiteral("Something went wrong while loading this json file.");
inline const QString kJsonLoading = QStringLiteral("Loading file...");
}  // namespace file_viewer_texts

// A JSON file is read and decoded off the UI thread, and only up to these bounds: above
// them the tree would not fit in memory or be built in a reasonable time.
inline constexpr qint64 kLargestJsonBytes = 32ll * 1024 * 1024;
inline constexpr std::size_t kMostJsonValues = 500'000;
QString jsonTooLargeText(qint64 bytes);
QString jsonTooManyValuesText();

// "5.00 MB / 10.00 MB"
QString downloadReadout(qint64 received, qint64 total);
QString unsupportedFileText(const QString& fileName);
QString hdf5NotPlottableText(const QString& fileName);
// The plot screen's caption: the linked dataset name (line feeds as <br/>), the short UUID
// and the description. Texts are HTML-escaped before the line feeds become <br/>.
QString dataExplorerCaption(const QString& linkBase, const std::string& datasetUuid,
                            const std::string& name, const std::optional<std::string>& description);

// Where the viewer gets its file, asks the plot engine and logs; the defaults are the file
// view's download, isHDF5plottable and the application log. The state and the viewer fill
// every empty function with its default when they are made (filled), so none is called empty.
struct FileVisualizerDeps {
    // The token is cancelled when the viewer goes (its tab closed): the download stops.
    using Fetch = std::function<rest::Future<std::optional<QString>>(
        const FileDBPtr&, FileDB::ProgressFn, rest::CancelToken)>;
    using BuildView = std::function<QWidget*(ViewerKind, const QString& path, const FileDBPtr&,
                                             const DatasetDBPtr&, QWidget* parent)>;
    Fetch fetch;
    std::function<rest::Future<bool>(const QString& fileKey, const QString& path)> plottable;
    std::function<void(const QString&)> logError;
    // Only files inside this folder are opened.
    std::function<QString()> dataDir;
    // Whether this program is uploading that version now; none: it is not.
    std::function<bool(const FileDB&)> uploadingHere;
    // This program's uploads: when one ends, a viewer that waited for its file looks again
    // (the file is on the server now, or kept on this computer).
    const UploadsInFlight* uploads = nullptr;
    // Makes the chosen document view; none: the real viewers.
    BuildView buildView;
    int downloadDelayMs = 100;
    int revealDelayMs = 500;
    // From a view's first paint (or its own "done") to the file counting as shown.
    int shownDelayMs = 100;
    static FileVisualizerDeps defaults();
    // The deps with every empty function but buildView taken from defaults().
    static FileVisualizerDeps filled(FileVisualizerDeps deps);
};

// The download and what it ended with, without widgets.
class FileVisualizerState : public QObject {
    Q_OBJECT
  public:
    // notHere: another program's file that is not on this computer; unfinished: not secured
    // on the server while no upload of this program sends it; unsupported: no viewer shows
    // this kind of file, so nothing is downloaded.
    enum class Outcome { pending, file, nothing, notSecured, failed, notHere, unfinished, unsupported };

    FileVisualizerState(FileDBPtr file, FileVisualizerDeps deps, QObject* parent = nullptr);
    // A download still running stops: the viewer that wanted it is gone.
    ~FileVisualizerState() override;

    // The first download and the one progress reveal.
    void initState();
    // Starts a download unless one is running.
    void _initiateFileDownload();

    Outcome outcome() const { return outcome_; }
    const QString& localPath() const { return path_; }
    std::exception_ptr failure() const { return failure_; }
    qint64 received() const { return received_; }
    qint64 total() const { return total_; }
    bool progressVisible() const { return progressVisible_; }
    bool finished() const { return finished_; }
    bool running() const { return running_; }
    int downloadsStarted() const { return downloads_; }
    // The message of the failure view, empty unless the download failed or gave nothing: the
    // failure's own cause (downloadFailureText).
    QString failureMessage() const;
    // Whether a new download could end otherwise: not for an upload that ended unfinished,
    // whose bytes are on neither this computer nor the server.
    bool retryHelps() const { return outcome_ != Outcome::unfinished; }

  signals:
    void changed();

  private:
    rest::Future<std::optional<QString>> _createFreshDownloadFuture();
    void complete(const rest::Future<std::optional<QString>>& done, int generation);

    FileDBPtr file_;
    FileVisualizerDeps deps_;
    rest::Future<std::optional<QString>> ioFileFuture_;
    rest::CancelToken stop_;  // of the download running now
    Outcome outcome_ = Outcome::pending;
    QString path_;
    QString notHere_;
    std::exception_ptr failure_;
    qint64 received_ = 0;
    qint64 total_ = 1;
    bool progressVisible_ = false;
    bool finished_ = false;
    bool running_ = false;
    int downloads_ = 0;
    int generation_ = 0;
};

class FileVisualizer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool hasShownFile READ hasShownFile)
  public:
    FileVisualizer(FileDBPtr file, DatasetDBPtr dataset, QWidget* parent = nullptr,
                   FileVisualizerDeps deps = FileVisualizerDeps::defaults());
    ~FileVisualizer() override;

    FileVisualizerState& state() { return *state_; }
    // The view shown now: the progress read-out, the failure view, a chosen view or nothing.
    QWidget* currentView() const { return current_; }
    // None while no download can help.
    QPushButton* retryButton() const { return retry_; }
    QLabel* readoutLabel() const { return readout_; }
    QProgressBar* progressBar() const { return bar_; }
    // The centred text shown now (failure, check or fixed note), empty otherwise.
    QString shownText() const;
    std::optional<ViewerKind> chosenKind() const { return chosen_; }
    // True once the chosen view has shown the file (or said why it cannot); a view that
    // hangs or crashes on a file never gets there.
    bool hasShownFile() const { return hasShownFile_; }

    // The view of a local file; also the HDF5 check and the plot screen.
    QWidget* fileVisualizationWidget(const QString& path);
    QWidget* plotHdf5ifCompatible(const QString& path);
    QWidget* buildDataExplorerWidget(const QString& path);

  signals:
    void fileShown();

  private:
    void build();
    void followView(QWidget* view);
    void markShown();
    void clearView();
    void placeView(QWidget* view);
    QWidget* errorGettingFileWidget(const QString& message, bool offerRetry);
    QWidget* progressWidget();
    QWidget* centredText(const QString& text);
    QWidget* jsonView(const QString& path);
    QWidget* documentView(ViewerKind kind, const QString& path);

    FileDBPtr file_;
    DatasetDBPtr dataset_;
    FileVisualizerDeps deps_;
    FileVisualizerState* state_;
    QStackedLayout* stack_;
    QWidget* current_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* readout_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* text_ = nullptr;
    std::optional<ViewerKind> chosen_;
    enum class Shown { none, empty, progress, failure, view } shown_ = Shown::none;
    int checkGeneration_ = 0;
    bool hasShownFile_ = false;
};

}  // namespace vardelo
