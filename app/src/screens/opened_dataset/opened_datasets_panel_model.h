#pragma once

// What one dataset tab knows, without widgets: its own copy of the record kept fresh by the
// local and the server poll while it is on screen and connected, the selected file and the
// view switches, a drag over it, the uploads of its drops with their progress, and the
// notices and messages it shows. The panel widget lays these out and makes the viewers.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/value_notifier.h"
#include "gateway/dataset_refresh.h"
#include "models/opened_datasets.h"
#include "models/poll_order.h"
#include "services/glob_matcher.h"
#include "ui_common/snack_bar.h"
#include "utils/upload_utils.h"

namespace vardelo {

namespace prefs {
class StorageService;
}

class DsListNotifier;

// A message of the tab for the window's message bar.
struct PanelMessage {
    QString text;
    ui::SnackTone tone = ui::SnackTone::neutral;
    std::chrono::seconds shownFor{4};
};

class OpenedDatasetsPanelModel : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kLocalRefresh{1000};
    static constexpr std::chrono::milliseconds kRemoteRefresh{3000};
    static constexpr std::chrono::milliseconds kUploadPause{250};
    static inline const QString kGalleryKey = QStringLiteral("gallery_view");
    static inline const QString kGoneFromServerText =
        QStringLiteral("This dataset no longer exists on the server");
    static inline const QString kServerUnreachableText = QStringLiteral(
        "The server cannot be reached. This tab shows what is stored on this computer.");
    static inline const QString kNoFileText = QStringLiteral(
        "This dataset does not contain (yet) any file which be visualized. \nNote: files upload "
        "may be pending.");

    struct Deps {
        std::function<bool()> isConnected;  // default: the connectivity check says connected
        // The upload of a dropped file and the two refreshes (refreshingThrough gives those
        // of a DatasetRefresh); none: the drop is not taken, the refresh is skipped.
        std::function<rest::Future<AddFileOutcome>(FileDBPtr, QString)> addFile;
        std::function<rest::Future<rest::Unit>(const DatasetDBPtr&)> refreshLocal;
        std::function<rest::Future<rest::Unit>(const DatasetDBPtr&)> refreshRemote;
        // The bytes of the uploads as they go out; none: a drop shows no progress of bytes.
        QPointer<UploadProgress> uploadProgress;
        // The signed-in user a dropped file is made by; none: "unknown".
        std::function<std::optional<std::string>()> signedInUser;
        // A drop's files counted and recorded as unfinished from the moment they are dropped
        // until each begins (DatasetRefresh::queueDrop and the two after it); none: not.
        struct DropQueue {
            std::function<int(const DatasetDB&, const QStringList&)> queue;
            std::function<void(int)> take;
            std::function<void(int, const DatasetDB&, const QStringList&)> stop;
            std::function<bool()> quitting;
        } dropQueue;
        // Whether an upload of this program sends the version; none: the versions the server
        // holds unfinished are not said.
        std::function<bool(const FileDB&)> uploadingHere;
        // Where the user's last viewed file of each dataset is kept (none: not kept); it
        // outlives the panel.
        std::optional<std::reference_wrapper<prefs::StorageService>> lastViewed;

        // Sets addFile, refreshLocal, refreshRemote, uploadProgress, signedInUser, dropQueue
        // and uploadingHere to those of datasets:
        // the upload with its local fallback; the local re-read then the copy of a server
        // record not stored yet; the server re-read synchronised into the local database;
        // the bytes of its uploads.
        Deps& refreshingThrough(DatasetRefresh datasets);
    };

    // Reads the first-file pattern and copies the tab's record; start() begins the rest.
    OpenedDatasetsPanelModel(const PanelDescription& description, OpenedDatasetsNotifier& opened,
                             DsListNotifier* list, Deps deps, QObject* parent = nullptr);
    // Stops the drops' uploads not begun yet (see closeTab), the timers and the listeners.
    ~OpenedDatasetsPanelModel() override;

    // Starts the two poll timers and listens to the list, the attribute order and the
    // selection; a selection made before is therefore not remembered as last viewed.
    void start();
    // The tab goes: its drops start no more uploads; once the started ones end, the window
    // is told how many were sent (through the sink given with the drop).
    void closeTab();

    const PanelDescription& description() const { return description_; }
    const DatasetDBPtr& dataset() const { return dataset_; }
    bool isLive() const { return description_.isLive; }
    DsListNotifier* dsListNotifier() const { return list_; }
    OpenedDatasetsNotifier& opened() const { return opened_; }

    // ---- on screen and polling
    bool isDatasetViewed() const;
    // Whether the panel is the one shown in the tab area (drops go only there).
    bool isShownInTabArea() const;
    void refreshDatasetLocal(std::function<void()> done = {});
    void refreshDatasetRemote(std::function<void()> done = {});
    void updatePlotWidgetIfNecessary(const DatasetDBPtr& previous);
    void _onListNotifierChange();
    QTimer& localTimer() { return localTimer_; }
    QTimer& remoteTimer() { return remoteTimer_; }
    // The local passes under way and begun; the server reads are the record's (serverReads).
    const PollOrder& localPasses() const { return localPasses_; }
    // Server passes whose end this panel has taken in (notices and views updated).
    std::uint64_t remotePassesHandled() const { return remotePassesHandled_; }

    // ---- the selected file and the view switches
    ValueNotifier<FileDBPtr>& selectedFile() { return selectedFile_; }
    const FileDBPtr& initFileSelected() const { return initFileSelected_; }
    const QString& noFileMessage() const { return noFileMessage_; }
    bool showGallery() const { return showGallery_; }
    bool showHiddenFiles() const { return showHiddenFiles_; }
    void setShowHiddenFiles(bool show);
    void assignInitialFile();
    void setFileToPlot(const FileDBPtr& file);
    void selectNextFile();
    void selectPreviousFile();
    // Toggles between the gallery and the single file, when there is more than one picture.
    void switchToGalleryView();
    // The gallery toggle is offered with more than one picture, hidden ones counted; the
    // hidden-files toggle with any hidden version. Their tooltips say what a press does.
    bool offersGallery() const;
    bool hasHiddenFiles() const;
    QString galleryToggleText() const;
    QString hiddenFilesToggleText() const;
    // Stores file as the dataset's last viewed one, unless another is selected by then or
    // the model is gone; the viewer calls it once it has shown the file.
    std::function<void()> lastViewedStore(const FileDBPtr& file);

    // ---- a drag over the tab
    // Taken when it carries files and the panel is shown in the tab area.
    bool beginDrag(bool carriesFiles);
    void endDrag();
    bool isDragging() const { return isDragging_; }
    // The overlay's sentence with the (already shortened) dataset name.
    static QString dropOverlayText(const QString& shownName);

    // ---- drops and their uploads
    // A drop of files from the desktop; refused (false) unless the panel is shown in the tab
    // area and can add files. afterClose says the result once the tab closed before its end.
    using Sink = std::function<void(const PanelMessage&)>;
    bool dropFiles(const QStringList& paths, Sink afterClose = {});
    // The notice of this tab while a drop uploads ("Uploading 3 of 500 files, 1.2 of 2.0 GB").
    bool uploadNoticeShown() const { return uploadNoticeShown_; }
    const QString& uploadNoticeText() const { return uploadNoticeText_; }
    static QString uploadProgressText(const QStringList& paths, int filesDone, qint64 sentBytes,
                                      qint64 totalBytes);
    static QString byteProgressText(qint64 sent, qint64 total);
    // What the window says when the tab closes before the drop is done.
    static QString uploadStoppedText(const QString& datasetName, int sent, int total);
    static QString uploadResultText(int total, int uploaded, int keptLocally, int failed);
    // The drop's result as said in the window; refused: what the same drop refused (its
    // folders), said after the result.
    static PanelMessage uploadResultMessage(int total, int uploaded, int keptLocally,
                                            const QString& refused = {});
    // What a drop says of a folder in it: "<name> is a folder: drop the files inside it".
    static QString droppedFolderText(const QString& path);

    // ---- copies saved from this tab
    // A save of a copy of fileName begins; it is said in the tab with the bytes fetched so
    // far until end runs (also when the model is gone by then).
    struct SaveCopyReport {
        std::function<void(qint64 received, qint64 total)> progress;
        std::function<void()> end;
    };
    SaveCopyReport beginSaveCopy(const QString& fileName);
    bool saveNoticeShown() const { return !saves_.empty(); }
    // The latest save still running: "Saving a copy of <name>, 1.2 of 2.0 MB".
    QString saveNoticeText() const;
    // The fetched share of that save in [0, 1]; none before its download reports.
    std::optional<double> saveNoticeShare() const;
    static QString saveProgressText(const QString& fileName, int running, qint64 received,
                                    qint64 total);

    // ---- notices
    // Shown while the server answers that the dataset is gone; the local copy stays open.
    bool goneNoticeShown() const { return goneNoticeShown_; }
    // Said in the tab too, not only above the list, until the server answers.
    bool unreachableNoticeShown() const { return unreachableNoticeShown_; }
    // "3 files kept on this computer; not on the server yet": said in the tab after a drop
    // until dismissed; 0: no notice.
    int keptLocallyFiles() const { return keptFiles_; }
    QString keptLocallyNoticeText() const;
    static QString keptLocallyText(int files);
    void dismissKeptLocallyNotice();
    // The versions of the record the server holds unfinished that no upload of this program
    // sends and that are not kept here to be sent: left by a run that was stopped, as each
    // one's viewer says. Said in the tab while the record lists them; 0: no notice.
    int unfinishedVersions() const;
    static QString unfinishedVersionsText(int versions);

  signals:
    // The panel redraws (new record, selection, switches, drag).
    void changed();
    // The notices above and below the files changed.
    void noticesChanged();
    // The viewer of this version is wanted (made once, kept for the panel's life).
    void viewerNeeded(const FileDBPtr& file);
    // The gallery opened, of the newest version of each picture.
    void galleryOpened(const std::vector<FileDBPtr>& newest);
    // The selection changed to this file and its viewer was asked for.
    void fileSelected(const FileDBPtr& file);
    void message(const PanelMessage& message);
    void uploadsFinished();

  private:
    struct UploadRun;
    struct SaveCopy {
        int id = 0;
        QString fileName;
        qint64 received = 0;
        qint64 total = -1;
    };
    void reportSaveCopy(int id, qint64 received, qint64 total);
    void endSaveCopy(int id);
    void showUploadProgress(const UploadRun& run);
    void endUploadRun(const std::shared_ptr<UploadRun>& run);
    void onFileSelectionChanged();
    void readKeptLocallyNotice();

    PanelDescription description_;
    OpenedDatasetsNotifier& opened_;
    DsListNotifier* list_;
    Deps deps_;
    DatasetDBPtr dataset_;
    ValueNotifier<FileDBPtr> selectedFile_;
    int selectedListener_ = 0;
    int listListener_ = 0;
    int attributeOrderListener_ = 0;
    bool started_ = false;
    FileDBPtr initFileSelected_;
    bool showGallery_ = false;
    bool showHiddenFiles_ = false;
    std::optional<GlobPattern> firstFileGlob_;
    QString noFileMessage_;
    bool isDragging_ = false;
    QTimer localTimer_;
    QTimer remoteTimer_;
    // The local passes under way; the server reads are counted by the record itself.
    PollOrder localPasses_;
    bool goneNoticeShown_ = false;
    bool unreachableNoticeShown_ = false;
    std::uint64_t remotePassesHandled_ = 0;
    bool uploadNoticeShown_ = false;
    QString uploadNoticeText_;
    int keptFiles_ = 0;
    std::vector<std::weak_ptr<UploadRun>> uploadRuns_;
    // In the order they began.
    std::vector<SaveCopy> saves_;
    int lastSaveId_ = 0;
};

}  // namespace vardelo
