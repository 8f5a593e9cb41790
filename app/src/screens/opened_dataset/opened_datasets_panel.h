#pragma once

// The content of one dataset tab and of the live tab: the header above the file area with
// its viewers, kept fresh by polling while the panel is on screen and the application is
// connected. The header, the file strip and the viewers are slots that later screens fill
// through the factories below.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/value_notifier.h"
#include "gateway/dataset_refresh.h"
#include "models/opened_datasets.h"
#include "models/poll_order.h"
#include "screens/opened_dataset/metadata_side_panel.h"
#include "services/glob_matcher.h"
#include "utils/upload_utils.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace vardelo {

namespace prefs {
class StorageService;
}

class DsListNotifier;

class OpenedDatasetsPanel : public QWidget {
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

    // Slots of later screens: the header, the strip of files and the viewer of a version.
    using HeaderFactory = std::function<QWidget*(OpenedDatasetsPanel&, QWidget* parent)>;
    using FileStripFactory = std::function<QWidget*(OpenedDatasetsPanel&, QWidget* parent)>;
    using ViewerFactory =
        std::function<QWidget*(const FileDBPtr&, const DatasetDBPtr&, QWidget* parent)>;
    // The gallery of the given versions; a tap on one of them calls onOpen with it.
    using GalleryFactory =
        std::function<QWidget*(std::vector<FileDBPtr> images,
                               std::function<void(const FileDBPtr&)> onOpen, QWidget* parent)>;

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
        // The slots; none: the dataset's name, no strip, no viewer, no gallery.
        HeaderFactory header;
        FileStripFactory fileStrip;
        ViewerFactory viewer;
        GalleryFactory gallery;
        // The metadata view of the side panel (none: the side panel stays empty).
        MetadataSidePanel::ViewerFactory metadataViewer;
        // Where the user's last viewed file of each dataset is kept (none: not kept); it
        // outlives the panel.
        std::optional<std::reference_wrapper<prefs::StorageService>> lastViewed;

        // Sets addFile, refreshLocal, refreshRemote, uploadProgress, signedInUser and
        // dropQueue to those of datasets:
        // the upload with its local fallback; the local re-read then the copy of a server
        // record not stored yet; the server re-read synchronised into the local database;
        // the bytes of its uploads.
        Deps& refreshingThrough(DatasetRefresh datasets);
    };

    OpenedDatasetsPanel(const PanelDescription& description, OpenedDatasetsNotifier& opened,
                        DsListNotifier* list, Deps deps = {}, QWidget* parent = nullptr);
    ~OpenedDatasetsPanel() override;

    const DatasetDBPtr& dataset() const { return dataset_; }
    bool isLive() const { return description_.isLive; }
    ValueNotifier<FileDBPtr>& selectedFile() { return selectedFile_; }
    const FileDBPtr& initFileSelected() const { return initFileSelected_; }
    const QString& noFileMessage() const { return noFileMessage_; }
    bool showGallery() const { return showGallery_; }
    bool showHiddenFiles() const { return showHiddenFiles_; }
    void setShowHiddenFiles(bool show);
    const std::map<QString, QWidget*>& fileViewers() const { return fileViewers_; }
    QWidget* shownViewer() const;
    QToolButton* galleryToggle() const { return galleryToggle_; }
    QToolButton* hiddenFilesToggle() const { return hiddenToggle_; }
    // Shown while the server answers that the dataset is gone; the local copy stays open.
    QLabel* goneNotice() const { return goneNotice_; }
    QLabel* unreachableNotice() const { return unreachableNotice_; }

    bool isDatasetViewed() const;
    // Whether the panel is the one shown in the tab area (drops go only there).
    bool isShownInTabArea() const;
    void refreshDatasetLocal(std::function<void()> done = {});
    void refreshDatasetRemote(std::function<void()> done = {});
    void updatePlotWidgetIfNecessary(const DatasetDBPtr& previous);
    void _onListNotifierChange();

    void assignInitialFile();
    void setFileToPlot(const FileDBPtr& file);
    void selectNextFile();
    void selectPreviousFile();
    void switchToGalleryView();
    // A drag event the platform gave to a widget inside the viewers: taken for the drop zone
    // (true) when it carries files and the panel is shown; otherwise left to the widget.
    bool takeViewerDrag(QWidget* target, QEvent* event);
    // A drop of files from the desktop; ignored unless the panel is shown in the tab area.
    bool dropFiles(const QStringList& paths);
    // The notice of this tab while a drop uploads ("Uploading 3 of 500 files, 1.2 of 2.0 GB"),
    // its result, and what the window says when the tab closes before the drop is done.
    static QString uploadProgressText(const QStringList& paths, int filesDone, qint64 sentBytes,
                                      qint64 totalBytes);
    static QString byteProgressText(qint64 sent, qint64 total);
    static QString uploadStoppedText(const QString& datasetName, int sent, int total);
    QLabel* uploadNotice() const { return uploadNotice_; }
    static QString uploadResultText(int total, int uploaded, int keptLocally, int failed);
    // "3 files kept on this computer; not on the server yet": said in the tab after a drop
    // until dismissed.
    static QString keptLocallyText(int files);
    QWidget* keptLocallyNotice() const { return keptNotice_; }
    // What a drop says of a folder in it: "<name> is a folder: drop the files inside it".
    static QString droppedFolderText(const QString& path);
    // refused: what the same drop refused (its folders), said after the result.
    static void showUploadResult(QWidget* where, int total, int uploaded, int keptLocally,
                                 const QString& refused = {});
    QTimer& localTimer() { return localTimer_; }
    QTimer& remoteTimer() { return remoteTimer_; }
    // The local passes under way and begun; the server reads are the record's (serverReads).
    const PollOrder& localPasses() const { return localPasses_; }
    int rebuilds() const { return rebuilds_; }
    // The page's dataset list model (none in some tests); the header reaches it here.
    DsListNotifier* dsListNotifier() const { return list_; }
    // Redraws the panel and its slots (the header after a favourite toggle or an edit).
    void rebuildPanel() { rebuild(); }

  signals:
    void uploadsFinished();
    // After each redraw of the panel (new dataset record, selection, switches).
    void rebuilt();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct UploadRun;
    void rebuild();
    void showUploadProgress(const UploadRun& run);
    void endUploadRun(const std::shared_ptr<UploadRun>& run);
    void onFileSelectionChanged();
    void showKeptLocallyNotice();

    PanelDescription description_;
    OpenedDatasetsNotifier& opened_;
    DsListNotifier* list_;
    Deps deps_;
    DatasetDBPtr dataset_;
    ValueNotifier<FileDBPtr> selectedFile_;
    int selectedListener_ = 0;
    int listListener_ = 0;
    int attributeOrderListener_ = 0;
    FileDBPtr initFileSelected_;
    std::map<QString, QWidget*> fileViewers_;
    bool showGallery_ = false;
    bool showHiddenFiles_ = false;
    std::optional<GlobPattern> firstFileGlob_;
    QString noFileMessage_;
    bool isDragging_ = false;
    bool started_ = false;
    int rebuilds_ = 0;
    QTimer localTimer_;
    QTimer remoteTimer_;
    // The local passes under way; the server reads are counted by the record itself.
    PollOrder localPasses_;
    QWidget* header_ = nullptr;
    QWidget* strip_ = nullptr;
    QToolButton* galleryToggle_ = nullptr;
    QToolButton* hiddenToggle_ = nullptr;
    QLabel* noFile_ = nullptr;
    QLabel* goneNotice_ = nullptr;
    QLabel* unreachableNotice_ = nullptr;
    QLabel* dropOverlay_ = nullptr;
    QLabel* uploadNotice_ = nullptr;
    QWidget* keptNotice_ = nullptr;
    QLabel* keptText_ = nullptr;
    std::vector<std::weak_ptr<UploadRun>> uploadRuns_;
    QStackedWidget* viewers_ = nullptr;
};

// The panel factory of the home page's tab model.
DatasetPanelFactory openedPanelFactory();

}  // namespace vardelo
