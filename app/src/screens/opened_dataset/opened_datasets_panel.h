#pragma once

// The content of one dataset tab and of the live tab: the header above the file area with
// its viewers, the notices and the drop zone, laid out from the panel's model (the record,
// its poll, the drops and what they say). The header, the file strip and the viewers are
// slots that later screens fill through the factories below.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "screens/opened_dataset/metadata_side_panel.h"
#include "screens/opened_dataset/opened_datasets_panel_model.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace vardelo {

class OpenedDatasetsPanel : public QWidget {
    Q_OBJECT
  public:
    using Model = OpenedDatasetsPanelModel;

    // Slots of later screens: the header, the strip of files and the viewer of a version.
    using HeaderFactory = std::function<QWidget*(OpenedDatasetsPanel&, QWidget* parent)>;
    using FileStripFactory = std::function<QWidget*(OpenedDatasetsPanel&, QWidget* parent)>;
    using ViewerFactory =
        std::function<QWidget*(const FileDBPtr&, const DatasetDBPtr&, QWidget* parent)>;
    // The gallery of the given versions; a tap on one of them calls onOpen with it.
    using GalleryFactory =
        std::function<QWidget*(std::vector<FileDBPtr> images,
                               std::function<void(const FileDBPtr&)> onOpen, QWidget* parent)>;

    // The model's services (the refreshes, the uploads, the last viewed file) and the slots.
    struct Deps : Model::Deps {
        // The slots; none: the dataset's name, no strip, no viewer, no gallery.
        HeaderFactory header;
        FileStripFactory fileStrip;
        ViewerFactory viewer;
        GalleryFactory gallery;
        // The metadata view of the side panel (none: the side panel stays empty).
        MetadataSidePanel::ViewerFactory metadataViewer;
    };

    OpenedDatasetsPanel(const PanelDescription& description, OpenedDatasetsNotifier& opened,
                        DsListNotifier* list, Deps deps = {}, QWidget* parent = nullptr);
    ~OpenedDatasetsPanel() override;

    // What the panel shows and its rules.
    Model& model() const { return *model_; }

    // Short ways to the model for the header, the strip and the menus.
    const DatasetDBPtr& dataset() const { return model_->dataset(); }
    bool isLive() const { return model_->isLive(); }
    ValueNotifier<FileDBPtr>& selectedFile() { return model_->selectedFile(); }
    const FileDBPtr& initFileSelected() const { return model_->initFileSelected(); }
    const QString& noFileMessage() const { return model_->noFileMessage(); }
    bool showGallery() const { return model_->showGallery(); }
    bool showHiddenFiles() const { return model_->showHiddenFiles(); }
    void setShowHiddenFiles(bool show) { model_->setShowHiddenFiles(show); }
    bool isDatasetViewed() const { return model_->isDatasetViewed(); }
    bool isShownInTabArea() const { return model_->isShownInTabArea(); }
    void refreshDatasetLocal(std::function<void()> done = {}) {
        model_->refreshDatasetLocal(std::move(done));
    }
    void refreshDatasetRemote(std::function<void()> done = {}) {
        model_->refreshDatasetRemote(std::move(done));
    }
    void selectNextFile() { model_->selectNextFile(); }
    void selectPreviousFile() { model_->selectPreviousFile(); }
    void switchToGalleryView() { model_->switchToGalleryView(); }
    QTimer& localTimer() { return model_->localTimer(); }
    QTimer& remoteTimer() { return model_->remoteTimer(); }
    const PollOrder& localPasses() const { return model_->localPasses(); }
    // The page's dataset list model (none in some tests); the header reaches it here.
    DsListNotifier* dsListNotifier() const { return model_->dsListNotifier(); }
    // A drop of files from the desktop; ignored unless the panel is shown in the tab area.
    bool dropFiles(const QStringList& paths);

    const std::map<QString, QWidget*>& fileViewers() const { return fileViewers_; }
    QWidget* shownViewer() const;
    QToolButton* galleryToggle() const { return galleryToggle_; }
    QToolButton* hiddenFilesToggle() const { return hiddenToggle_; }
    QLabel* goneNotice() const { return goneNotice_; }
    QLabel* unreachableNotice() const { return unreachableNotice_; }
    QLabel* uploadNotice() const { return uploadNotice_; }
    QWidget* keptLocallyNotice() const { return keptNotice_; }
    QWidget* saveNotice() const { return saveNotice_; }
    QLabel* unfinishedVersionsNotice() const { return unfinishedNotice_; }
    // A drag event the platform gave to a widget inside the viewers: taken for the drop zone
    // (true) when it carries files and the panel is shown; otherwise left to the widget.
    bool takeViewerDrag(QWidget* target, QEvent* event);
    int rebuilds() const { return rebuilds_; }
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
    void rebuild();
    void showNotices();
    void makeViewer(const FileDBPtr& file);
    void makeGallery(const std::vector<FileDBPtr>& newest);
    void rememberWhenShown(const FileDBPtr& file);
    void say(const PanelMessage& message);

    std::unique_ptr<Model> model_;
    HeaderFactory makeHeader_;
    FileStripFactory makeStrip_;
    ViewerFactory makeViewer_;
    GalleryFactory makeGallery_;
    std::map<QString, QWidget*> fileViewers_;
    int rebuilds_ = 0;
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
    QLabel* unfinishedNotice_ = nullptr;
    QWidget* saveNotice_ = nullptr;
    QLabel* saveText_ = nullptr;
    QProgressBar* saveBar_ = nullptr;
    QLabel* keptText_ = nullptr;
    QStackedWidget* viewers_ = nullptr;
};

// The panel factory of the home page's tab model.
DatasetPanelFactory openedPanelFactory();

}  // namespace vardelo
