#include "screens/opened_dataset/opened_datasets_panel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "gateway/dataset_refresh.h"
#include "logging/app_logger.h"
#include "logging/uncaught_errors.h"
#include "models/dataset_utils.h"
#include "models/ds_list_notifier.h"
#include "prefs_store/storage_service.h"
#include "screens/opened_dataset/file_selection.h"
#include "screens/opened_dataset/metadata_side_panel.h"
#include "services/frame_services.h"
#include "services/key_intents.h"
#include "session/connectivity.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"
#include "settings/theme_notifier.h"
#include "ui_common/outside_text.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "utils/upload_utils.h"
#include "widgets/home_icons.h"
#include "widgets/notice_style.h"

namespace vardelo {

namespace {
QLabel* slotLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
}  // namespace

namespace {

// Web, PDF and other viewers take file drags themselves (a web page "copies" them and nothing
// is uploaded). One filter of the application hands every drag over a viewer to the panel
// around it, whichever widget of the viewer the platform chose as the target.
class ViewerDrags : public QObject {
  public:
    static void install() {
        static ViewerDrags* filter = [] {
            auto* made = new ViewerDrags(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        (void)filter;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::DragLeave:
            case QEvent::Drop:
                break;
            default:
                return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto* panel = qobject_cast<OpenedDatasetsPanel*>(up))
                return panel->takeViewerDrag(widget, event);
        return false;
    }

  private:
    using QObject::QObject;
};

}  // namespace

OpenedDatasetsPanel::Deps& OpenedDatasetsPanel::Deps::refreshingThrough(DatasetRefresh datasets) {
    addFile = [datasets](FileDBPtr f, QString path) {
        return datasets.addFileToDatasetWithOutcome(std::move(f), std::move(path));
    };
    refreshLocal = [datasets](const DatasetDBPtr& d) {
        return datasets.updateLocalDs(*d).then(
            [datasets, d](const rest::Unit&) { return datasets.syncRemoteToLocalIfMissing(*d); });
    };
    refreshRemote = [datasets](const DatasetDBPtr& d) {
        return datasets.updateRemoteDsAndSyncToLocalDb(*d);
    };
    uploadProgress = &datasets.gateway().data().uploadProgress;
    signedInUser = [datasets] { return datasets.gateway().session().signedInSub(); };
    dropQueue.queue = [datasets](const DatasetDB& d, const QStringList& paths) {
        return datasets.queueDrop(d, paths);
    };
    dropQueue.take = [datasets](int id) { datasets.takeFromDrop(id); };
    dropQueue.stop = [datasets](int id, const DatasetDB& d, const QStringList& notBegun) {
        datasets.stopDrop(id, d, notBegun);
    };
    dropQueue.quitting = [datasets] { return datasets.quitting(); };
    return *this;
}

OpenedDatasetsPanel::OpenedDatasetsPanel(const PanelDescription& description,
                                         OpenedDatasetsNotifier& opened, DsListNotifier* list,
                                         Deps deps, QWidget* parent)
    : QWidget(parent),
      description_(description),
      opened_(opened),
      list_(list),
      deps_(std::move(deps)) {
    setObjectName(QStringLiteral("openedDatasetPanel"));
    setFocusPolicy(Qt::StrongFocus);
    if (!deps_.isConnected)
        deps_.isConnected = [] { return connCheck().status() == ConnectionStatus::connected; };

    // 1. The first-file pattern; 2. the panel's own record; 3. the first file.
    try {
        if (auto pattern = SettingsManager::getFirstFileGlobPattern())
            firstFileGlob_ = GlobPattern::compile(*pattern);
    } catch (const std::exception&) {
        // No preferences to read: no pattern.
    }
    dataset_ = description_.dataset->copyWith();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = deps_.header ? deps_.header(*this, this)
                           : slotLabel(ui::shownText(QString::fromStdString(dataset_->name)), this);
    header_->setObjectName(QStringLiteral("panelHeader"));
    goneNotice_ = new QLabel(kGoneFromServerText, this);
    goneNotice_->setObjectName(QStringLiteral("goneFromServerNotice"));
    goneNotice_->setTextFormat(Qt::PlainText);
    goneNotice_->setWordWrap(true);
    styleAsNotice(goneNotice_, QStringLiteral("padding: 6px;"));
    goneNotice_->setVisible(dataset_->goneFromServer);
    layout->addWidget(goneNotice_);
    unreachableNotice_ = new QLabel(kServerUnreachableText, this);
    unreachableNotice_->setObjectName(QStringLiteral("serverUnreachableNotice"));
    unreachableNotice_->setTextFormat(Qt::PlainText);
    unreachableNotice_->setWordWrap(true);
    styleAsNotice(unreachableNotice_, QStringLiteral("padding: 6px;"));
    unreachableNotice_->setVisible(dataset_->serverUnreachable);
    layout->addWidget(unreachableNotice_);
    layout->addWidget(header_);
    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(20, 0, 4, 0);
    stripRow->setSpacing(4);
    strip_ = deps_.fileStrip ? deps_.fileStrip(*this, this) : slotLabel(QString(), this);
    strip_->setObjectName(QStringLiteral("fileStrip"));
    stripRow->addWidget(strip_, 1);
    galleryToggle_ = new QToolButton(this);
    galleryToggle_->setObjectName(QStringLiteral("galleryToggle"));
    galleryToggle_->setAutoRaise(true);
    galleryToggle_->setIconSize(QSize(20, 20));
    galleryToggle_->setIcon(homeMaterialIcon(QStringLiteral("photo_library"), {}, 20));
    connect(galleryToggle_, &QToolButton::clicked, this, [this] { switchToGalleryView(); });
    stripRow->addWidget(galleryToggle_, 0, Qt::AlignTop);
    hiddenToggle_ = new QToolButton(this);
    hiddenToggle_->setObjectName(QStringLiteral("hiddenFilesToggle"));
    hiddenToggle_->setAutoRaise(true);
    hiddenToggle_->setIconSize(QSize(20, 20));
    connect(hiddenToggle_, &QToolButton::clicked, this,
            [this] { setShowHiddenFiles(!showHiddenFiles_); });
    stripRow->addWidget(hiddenToggle_, 0, Qt::AlignTop);
    layout->addLayout(stripRow);
    layout->addSpacing(10);
    noFile_ = slotLabel(QString(), this);
    noFile_->setObjectName(QStringLiteral("noFileMessage"));
    layout->addWidget(noFile_, 1);
    viewers_ = new QStackedWidget(this);
    viewers_->setObjectName(QStringLiteral("fileViewers"));
    viewers_->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(viewers_, 1);
    // The progress of this tab's drops: a part of the tab, so it goes with it.
    uploadNotice_ = new QLabel(this);
    uploadNotice_->setObjectName(QStringLiteral("uploadProgress"));
    uploadNotice_->setTextFormat(Qt::PlainText);
    uploadNotice_->setContentsMargins(20, 4, 20, 4);
    uploadNotice_->setWordWrap(true);
    uploadNotice_->hide();
    layout->addWidget(uploadNotice_);
    // What drops left only on this computer: it stays with the tab until dismissed.
    keptNotice_ = new QWidget(this);
    keptNotice_->setObjectName(QStringLiteral("keptLocallyNotice"));
    auto* keptRow = new QHBoxLayout(keptNotice_);
    keptRow->setContentsMargins(20, 4, 20, 4);
    keptText_ = new QLabel(keptNotice_);
    keptText_->setObjectName(QStringLiteral("keptLocallyText"));
    keptText_->setTextFormat(Qt::PlainText);
    keptText_->setWordWrap(true);
    keptRow->addWidget(keptText_, 1);
    auto* dismiss = new QToolButton(keptNotice_);
    dismiss->setObjectName(QStringLiteral("dismissKeptLocallyNotice"));
    dismiss->setText(QStringLiteral("Dismiss"));
    dismiss->setAutoRaise(true);
    connect(dismiss, &QToolButton::clicked, this, [this] {
        opened_.dismissKeptLocallyNotice(description_.dataset->uuid);
        showKeptLocallyNotice();
    });
    keptRow->addWidget(dismiss);
    styleAsNotice(keptNotice_);
    layout->addWidget(keptNotice_);
    showKeptLocallyNotice();
    dropOverlay_ = new QLabel(this);
    dropOverlay_->setObjectName(QStringLiteral("dropOverlay"));
    dropOverlay_->setTextFormat(Qt::PlainText);
    dropOverlay_->setAlignment(Qt::AlignCenter);
    // A narrow window wraps the sentence instead of cutting it at both edges.
    dropOverlay_->setWordWrap(true);
    dropOverlay_->setContentsMargins(16, 16, 16, 16);
    dropOverlay_->hide();

    assignInitialFile();
    setFileToPlot(initFileSelected_);
    // 4. The refresh timers.
    localTimer_.setInterval(kLocalRefresh);
    remoteTimer_.setInterval(kRemoteRefresh);
    // A tick while the last pass of its timer still waits is skipped: a slow server would
    // otherwise hold one more read every period.
    connect(&localTimer_, &QTimer::timeout, this, [this] {
        if (localPasses_.mayTick()) refreshDatasetLocal();
    });
    connect(&remoteTimer_, &QTimer::timeout, this, [this] {
        if (dataset_->serverReads.mayTick()) refreshDatasetRemote();
    });
    localTimer_.start();
    remoteTimer_.start();
    // 5. and 7. The listeners; the first choice above is therefore not remembered.
    if (list_) listListener_ = list_->addListener([this] { _onListNotifierChange(); });
    // The header orders the attributes by the user's priority list.
    attributeOrderListener_ = attributeOrderNotifier().addListener([this] { rebuild(); });
    selectedListener_ = selectedFile_.addListener([this] { onFileSelectionChanged(); });
    setAcceptDrops(true);
    ViewerDrags::install();
    started_ = true;
    description_.focusNode->setHandler([this] { setFocus(Qt::OtherFocusReason); });
    KeyActions::bind(this, KeyIntent::NextFileIntent,
                     std::make_shared<NextFileAction>([this] { selectNextFile(); }));
    KeyActions::bind(this, KeyIntent::PreviousFile,
                     std::make_shared<PreviousFileAction>([this] { selectPreviousFile(); }));
    KeyActions::bind(this, KeyIntent::GalleryViewIntent, std::make_shared<CallbackAction>([this] {
                         std::fputs("gallery view shortcut\n", stdout);
                         std::fflush(stdout);
                         switchToGalleryView();
                     }));
    MetadataSidePanel::attach(*this, deps_.metadataViewer);
}

// One drop's uploads: counted here so that the counts outlive the tab.
struct OpenedDatasetsPanel::UploadRun {
    QStringList paths;
    std::vector<qint64> sizes;
    std::map<QString, qint64> sentNow;  // path -> bytes of its current attempt
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;  // of the files whose upload ended with success
    int pending = 0;
    int started = 0;
    int ended = 0;
    int uploaded = 0;
    int keptLocally = 0;
    bool startsDone = false;
    bool closed = false;
    bool reported = false;
    bool stoppedByClose = false;
    QString lastUuid;
    QString datasetName;
    // The folders of the same drop, refused: said again with the result, which takes the
    // place of the notice that said it first.
    QString refused;
    QPointer<QWidget> window;
    QMetaObject::Connection progress;
    // Forgets the files not begun yet as unfinished (their drop stopped); set at the drop.
    std::function<void(const QStringList&)> stopQueue;
    std::function<void()> takeQueued;

    void stopRest() {
        if (!stopQueue) return;
        const auto stop = std::exchange(stopQueue, {});
        stop(paths.mid(started));
    }

    qint64 sentBytes() const {
        qint64 bytes = doneBytes;
        for (const auto& [path, sent] : sentNow) bytes += sent;
        return bytes;
    }
    void tabClosed() {
        if (closed) return;
        closed = true;
        // Files not yet started, and the uploads under way, which need the tab's dataset.
        stoppedByClose = started < int(paths.size()) || pending > 0;
        startsDone = true;
        stopRest();
        reportClosedIfDone();
    }
    void reportClosedIfDone() {
        if (!closed || pending > 0 || reported) return;
        reported = true;
        QObject::disconnect(progress);
        if (!window) return;
        const int total = int(paths.size());
        // A close after the last upload had ended stopped nothing: the ordinary result.
        if (stoppedByClose && uploaded < total)
            ui::showSnackBar(window,
                             OpenedDatasetsPanel::uploadStoppedText(datasetName, uploaded, total),
                             ui::SnackTone::warning, std::chrono::seconds(10));
        else
            OpenedDatasetsPanel::showUploadResult(window, total, uploaded, keptLocally, refused);
    }
};

OpenedDatasetsPanel::~OpenedDatasetsPanel() {
    // A drop stops starting uploads with its tab; once the started ones end, the window says
    // how many were sent and how many not.
    for (const auto& weak : uploadRuns_)
        if (auto run = weak.lock()) run->tabClosed();
    // The slot widgets listen to this panel's notifiers: they go while those still live.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    localTimer_.stop();
    remoteTimer_.stop();
    if (list_) list_->removeListener(listListener_);
    attributeOrderNotifier().removeListener(attributeOrderListener_);
    selectedFile_.removeListener(selectedListener_);
    description_.focusNode->setHandler({});
}

bool OpenedDatasetsPanel::isDatasetViewed() const {
    const auto& current = opened_.currentViewDataset();
    if (current && current->dataset()->uuid == description_.dataset->uuid) return true;
    const auto& live = opened_.liveDataset();
    if (live && live->dataset()->uuid == description_.dataset->uuid)
        return opened_.isLiveTabSelected();
    return false;
}

bool OpenedDatasetsPanel::isShownInTabArea() const {
    if (!isDatasetViewed()) return false;
    return description_.isLive ? opened_.isLiveTabSelected() : !opened_.isLiveTabSelected();
}

void OpenedDatasetsPanel::refreshDatasetLocal(std::function<void()> done) {
    if (!deps_.refreshLocal || !deps_.isConnected() || !isDatasetViewed()) {
        if (done) done();
        return;
    }
    auto previous = dataset_->copyWith();
    QPointer<OpenedDatasetsPanel> self = this;
    const PollOrder::Ticket pass = localPasses_.begin();
    deps_.refreshLocal(dataset_).onFinished(
        [self, previous, done, pass](const rest::Future<rest::Unit>&) {
            if (self) {
                self->localPasses_.answered(pass);
                self->updatePlotWidgetIfNecessary(previous);
            }
            if (done) done();
        });
}

void OpenedDatasetsPanel::refreshDatasetRemote(std::function<void()> done) {
    if (!deps_.refreshRemote || !deps_.isConnected() || !isDatasetViewed()) {
        if (done) done();
        return;
    }
    auto previous = dataset_->copyWith();
    QPointer<OpenedDatasetsPanel> self = this;
    deps_.refreshRemote(dataset_).onFinished(
        [self, previous, done](const rest::Future<rest::Unit>&) {
            if (self) {
                // One notice, standing while the server keeps answering that the dataset is gone.
                self->goneNotice_->setVisible(self->dataset_->goneFromServer);
                // Said in the tab too, not only above the list, until the server answers.
                self->unreachableNotice_->setVisible(self->dataset_->serverUnreachable);
                self->updatePlotWidgetIfNecessary(previous);
            }
            if (done) done();
        });
}

void OpenedDatasetsPanel::updatePlotWidgetIfNecessary(const DatasetDBPtr& previous) {
    // Any field the header, the strip or the tile shows, not only the times and files: an
    // attribute changed elsewhere is drawn at the next poll.
    if (DatasetDB::areDatasetsEquivalent(*previous, *dataset_) &&
        DatasetDB::showSameFields(*previous, *dataset_))
        return;
    if (list_) list_->updateDataset(dataset_->copyWith());
    opened_.updateDatasetDb(dataset_->copyWith());
    if (!selectedFile_.value()) {
        assignInitialFile();
        setFileToPlot(initFileSelected_);
    } else {
        rebuild();
    }
}

void OpenedDatasetsPanel::_onListNotifierChange() {
    auto entry = list_ ? list_->getDataset(QString::fromStdString(dataset_->uuid)) : nullptr;
    if (!entry || DatasetDB::areDatasetsEquivalent(*entry, *dataset_)) return;
    if (!(entry->modified > dataset_->modified)) return;
    dataset_->ranking = entry->ranking;
    rebuild();
}

void OpenedDatasetsPanel::assignInitialFile() {
    std::optional<QString> lastViewed;
    // The last viewed file counts only while the user lets it be tracked.
    try {
        if (deps_.lastViewed && SettingsManager::getTrackLastFileViewed())
            lastViewed =
                deps_.lastViewed->get().getLastViewed(QString::fromStdString(dataset_->uuid));
    } catch (const std::exception&) {
        // Nobody signed in or the store is closed: no last viewed file.
    }
    std::function<bool(const QString&)> glob;
    if (firstFileGlob_)
        glob = [this](const QString& name) { return firstFileGlob_->matches(name); };
    initFileSelected_ =
        file_selection::chooseInitialFile(*dataset_->files, showHiddenFiles_, lastViewed, glob);
}

void OpenedDatasetsPanel::setFileToPlot(const FileDBPtr& file) {
    showGallery_ = false;
    if (file) {
        selectedFile_.setValue(file);
        QString key = QString::fromStdString(file->uuidAndVersionId());
        if (!fileViewers_.count(key)) {
            QWidget* viewer = deps_.viewer
                                  ? deps_.viewer(file, dataset_, viewers_)
                                  : slotLabel(QString::fromStdString(file->name), viewers_);
            viewer->setObjectName(key);
            fileViewers_[key] = viewer;
            viewers_->addWidget(viewer);
        }
    } else {
        noFileMessage_ = kNoFileText;
    }
    rebuild();
}

namespace {

// Stores the last viewed file once the viewer has shown it; lives with the viewer.
class LastViewedSaver : public QObject {
    Q_OBJECT
  public:
    LastViewedSaver(std::function<void()> store, QObject* viewer)
        : QObject(viewer), store_(std::move(store)) {}

  public slots:
    void save() {
        if (store_) store_();
        store_ = nullptr;
        deleteLater();
    }

  private:
    std::function<void()> store_;
};

}  // namespace

void OpenedDatasetsPanel::onFileSelectionChanged() {
    const FileDBPtr file = selectedFile_.value();
    setFileToPlot(file);
    if (!file) return;
    const std::string datasetUuid = dataset_->uuid;
    QPointer<OpenedDatasetsPanel> self(this);
    auto store = [self, datasetUuid, fileUuid = file->uuid, keep = deps_.lastViewed] {
        // A viewer that finishes late stores nothing once another file is selected.
        const FileDBPtr selected = self ? self->selectedFile_.value() : nullptr;
        if (!selected || selected->uuid != fileUuid) return;
        try {
            if (keep && SettingsManager::getTrackLastFileViewed())
                keep->get().saveLastViewed(QString::fromStdString(datasetUuid),
                                           QString::fromStdString(fileUuid));
        } catch (const std::exception& e) {
            logger().w(QStringLiteral("The last viewed file could not be stored"),
                       QString::fromUtf8(e.what()));
        }
    };
    // A file that hangs or crashes its viewer must not be the one the dataset reopens on:
    // a viewer that tells when it has shown the file is waited for.
    auto found = fileViewers_.find(QString::fromStdString(file->uuidAndVersionId()));
    QWidget* viewer = found == fileViewers_.end() ? nullptr : found->second;
    if (viewer && viewer->metaObject()->indexOfSignal("fileShown()") >= 0 &&
        !viewer->property("hasShownFile").toBool()) {
        QObject::connect(viewer, SIGNAL(fileShown()), new LastViewedSaver(store, viewer),
                         SLOT(save()), Qt::SingleShotConnection);
        return;
    }
    store();
}

void OpenedDatasetsPanel::selectNextFile() {
    auto next = file_selection::neighbourFile(
        file_selection::groupFilesByUuid(*dataset_->files, showHiddenFiles_), selectedFile_.value(),
        +1);
    if (next) selectedFile_.setValue(next);
}

void OpenedDatasetsPanel::selectPreviousFile() {
    auto previous = file_selection::neighbourFile(
        file_selection::groupFilesByUuid(*dataset_->files, showHiddenFiles_), selectedFile_.value(),
        -1);
    if (previous) selectedFile_.setValue(previous);
}

void OpenedDatasetsPanel::switchToGalleryView() {
    auto images = file_selection::imageFiles(*dataset_->files);
    if (images.size() <= 1) return;
    showGallery_ = !showGallery_;
    if (showGallery_) {
        auto old = fileViewers_.find(kGalleryKey);
        if (old != fileViewers_.end()) {
            old->second->deleteLater();
            fileViewers_.erase(old);
        }
        std::vector<FileDBPtr> newest;
        for (const auto& [uuid, versions] :
             file_selection::groupFilesByUuid(images, showHiddenFiles_))
            newest.push_back(versions.back());
        QWidget* gallery = nullptr;
        if (deps_.gallery) {
            QPointer<OpenedDatasetsPanel> self = this;
            gallery = deps_.gallery(
                std::move(newest),
                [self](const FileDBPtr& f) {
                    if (self) self->setFileToPlot(f);
                },
                viewers_);
        } else {
            QStringList names;
            for (const auto& f : newest) names << QString::fromStdString(f->name);
            gallery = slotLabel(names.join(u'\n'), viewers_);
        }
        gallery->setObjectName(kGalleryKey);
        fileViewers_[kGalleryKey] = gallery;
        viewers_->addWidget(gallery);
    }
    rebuild();
}

void OpenedDatasetsPanel::setShowHiddenFiles(bool show) {
    showHiddenFiles_ = show;
    rebuild();
}

QWidget* OpenedDatasetsPanel::shownViewer() const {
    return viewers_->isVisible() || !selectedFile_.value()
               ? (selectedFile_.value() ? viewers_->currentWidget() : nullptr)
               : viewers_->currentWidget();
}

void OpenedDatasetsPanel::rebuild() {
    ++rebuilds_;
    const auto& file = selectedFile_.value();
    noFile_->setText(noFileMessage_);
    noFile_->setVisible(!file);
    viewers_->setVisible(static_cast<bool>(file));
    if (file) {
        QString key = showGallery_ ? kGalleryKey : QString::fromStdString(file->uuidAndVersionId());
        auto it = fileViewers_.find(key);
        if (it != fileViewers_.end()) viewers_->setCurrentWidget(it->second);
    }
    if (auto* label = qobject_cast<QLabel*>(header_))
        label->setText(ui::shownText(QString::fromStdString(dataset_->name)));
    // The toggles beside the strip: the gallery with more than one picture (hidden ones
    // counted), the hidden files with any hidden version.
    galleryToggle_->setVisible(file_selection::imageFiles(*dataset_->files).size() > 1);
    galleryToggle_->setToolTip(showGallery_ ? QStringLiteral("Single file view (Ctrl + G)")
                                            : QStringLiteral("Gallery view (Ctrl + G)"));
    const bool anyHidden = std::any_of(dataset_->files->begin(), dataset_->files->end(),
                                       [](const FileDBPtr& f) { return f->ranking < 0; });
    hiddenToggle_->setVisible(anyHidden);
    QColor eye = palette().color(QPalette::WindowText);
    if (!showHiddenFiles_) eye.setAlpha(50);
    hiddenToggle_->setIcon(homeMaterialIcon(QStringLiteral("visibility"), eye, 20));
    hiddenToggle_->setToolTip(showHiddenFiles_ ? QStringLiteral("Hide hidden files")
                                               : QStringLiteral("Show hidden files"));
    if (isDragging_) {
        // Half-transparent black in the dark theme, white in the light one.
        const bool dark = frameServices().theme && frameServices().theme->isDarkMode();
        dropOverlay_->setStyleSheet(
            dark ? QStringLiteral("background: rgba(0,0,0,128); color: white; font-size: 25px; "
                                  "font-weight: bold;")
                 : QStringLiteral("background: rgba(255,255,255,128); color: black; font-size: "
                                  "25px; font-weight: bold;"));
        dropOverlay_->setGeometry(rect());
        dropOverlay_->ensurePolished();
        // The name stays on one line of its own width: word wrap cannot break a long word.
        const QFontMetrics metrics = dropOverlay_->fontMetrics();
        const int room = std::max(0, dropOverlay_->contentsRect().width() -
                                         metrics.horizontalAdvance(QStringLiteral("()")));
        const QString name = metrics.elidedText(
            ui::shownText(QString::fromStdString(dataset_->name)), Qt::ElideMiddle, room);
        dropOverlay_->setText(QStringLiteral("Drop files here to add them to this dataset (") +
                              name + QStringLiteral(")"));
        dropOverlay_->raise();
    }
    dropOverlay_->setVisible(isDragging_);
    emit rebuilt();
}

QString OpenedDatasetsPanel::droppedFolderText(const QString& path) {
    return ui::shownText(QFileInfo(path).fileName(), ui::kShownNameLimit) +
           QStringLiteral(" is a folder: drop the files inside it");
}

bool OpenedDatasetsPanel::dropFiles(const QStringList& dropped) {
    if (!isShownInTabArea() || !deps_.addFile) return false;
    // A folder is no file to add: said by its name, the files beside it still go.
    QStringList paths;
    QStringList folders;
    for (const QString& path : dropped) (QFileInfo(path).isDir() ? folders : paths) << path;
    QString refused;
    if (!folders.isEmpty()) {
        QStringList said;
        for (const QString& folder : folders) said << droppedFolderText(folder);
        refused = said.join(QStringLiteral("; "));
        ui::showSnackBar(this, refused, ui::SnackTone::warning, std::chrono::seconds(8));
    }
    if (paths.isEmpty()) return true;
    auto run = std::make_shared<UploadRun>();
    run->refused = refused;
    run->paths = paths;
    for (const QString& path : paths) {
        const qint64 size = std::max<qint64>(0, QFileInfo(path).size());
        run->sizes.push_back(size);
        run->totalBytes += size;
    }
    run->datasetName = QString::fromStdString(dataset_->name);
    run->window = window();
    if (deps_.dropQueue.queue && deps_.dropQueue.stop) {
        const int queue = deps_.dropQueue.queue(*dataset_, paths);
        run->stopQueue = [queue, stop = deps_.dropQueue.stop, dataset = dataset_](const QStringList& rest) {
            stop(queue, *dataset, rest);
        };
        if (deps_.dropQueue.take) run->takeQueued = [queue, take = deps_.dropQueue.take] { take(queue); };
    }
    uploadRuns_.push_back(run);
    QPointer<OpenedDatasetsPanel> self = this;
    auto show = [self, run] {
        if (self && !run->closed) self->showUploadProgress(*run);
    };
    if (deps_.uploadProgress)
        run->progress = connect(deps_.uploadProgress, &UploadProgress::sent, this,
                                [run, show](const QString& path, qint64 bytes, qint64) {
                                    auto it = run->sentNow.find(path);
                                    if (it == run->sentNow.end()) return;
                                    it->second = bytes;
                                    show();
                                });
    show();
    auto finish = [self, run, total = int(paths.size())] {
        if (run->pending > 0 || !run->startsDone) return;
        if (!self || run->closed) return run->reportClosedIfDone();
        QObject::disconnect(run->progress);
        self->refreshDatasetLocal([self, run, total] {
            if (!self) return;
            self->refreshDatasetRemote([self, run, total] {
                if (!self) return;
                self->endUploadRun(run);
                self->opened_.addKeptLocallyNotice(self->description_.dataset->uuid,
                                                   run->keptLocally);
                self->showKeptLocallyNotice();
                for (const auto& f : *self->dataset_->files) {
                    if (QString::fromStdString(f->uuid) == run->lastUuid) {
                        self->setFileToPlot(f);
                        self->initFileSelected_ = f;
                        break;
                    }
                }
                showUploadResult(self, total, run->uploaded, run->keptLocally, run->refused);
                emit self->uploadsFinished();
            });
        });
    };
    auto startOne = std::make_shared<std::function<void(int)>>();
    *startOne = [self, run, paths, finish, show, startOne](int i) {
        if (!self || run->closed) return;
        if (i >= paths.size()) {
            run->startsDone = true;
            run->stopRest();
            finish();
            return;
        }
        FileDBPtr file;
        try {
            file = DatasetUtils::ioFile2FileDB(
                paths[i], self->dataset_, std::nullopt, 0,
                self->deps_.signedInUser ? self->deps_.signedInUser() : std::nullopt);
        } catch (const std::exception& e) {
            // The rest of the drop is not added; uploads already started go on.
            reportUncaughtError(UncaughtSource::runtime, QString::fromUtf8(e.what()));
            run->startsDone = true;
            run->stopRest();
            finish();
            return;
        }
        QString uuid = QString::fromStdString(file->uuid);
        run->lastUuid = uuid;
        ++run->pending;
        ++run->started;
        if (run->takeQueued) run->takeQueued();
        run->sentNow[paths[i]] = 0;
        QString datasetUuid = QString::fromStdString(self->dataset_->uuid);
        QString name = QString::fromStdString(file->filename);
        const QString path = paths[i];
        const qint64 size = run->sizes[i];
        self->deps_.addFile(file, paths[i])
            .onFinished([run, finish, show, name, datasetUuid, path,
                         size](const rest::Future<AddFileOutcome>& f) {
                if (f.hasError())
                    logger().e(QStringLiteral("Failed to add file ") + name +
                               QStringLiteral(" to dataset ") + datasetUuid + QStringLiteral(": ") +
                               exceptionText(f.error()));
                else if (f.value() == AddFileOutcome::uploaded)
                    ++run->uploaded;
                else
                    ++run->keptLocally;
                run->sentNow.erase(path);
                if (!f.hasError() && f.value() == AddFileOutcome::uploaded) run->doneBytes += size;
                ++run->ended;
                --run->pending;
                show();
                finish();
            });
        // A quit keeps the rest at once instead of pacing them out.
        const bool quitting = self->deps_.dropQueue.quitting && self->deps_.dropQueue.quitting();
        QTimer::singleShot(quitting ? std::chrono::milliseconds(0) : kUploadPause, self,
                           [startOne, i] { (*startOne)(i + 1); });
    };
    (*startOne)(0);
    return true;
}

void OpenedDatasetsPanel::showUploadProgress(const UploadRun& run) {
    uploadNotice_->setText(uploadProgressText(run.paths, run.ended, run.sentBytes(), run.totalBytes));
    uploadNotice_->show();
}

void OpenedDatasetsPanel::showKeptLocallyNotice() {
    const int files = opened_.keptLocallyNotice(description_.dataset->uuid);
    keptText_->setText(files > 0 ? keptLocallyText(files) : QString());
    keptNotice_->setVisible(files > 0);
}

void OpenedDatasetsPanel::endUploadRun(const std::shared_ptr<UploadRun>& run) {
    uploadRuns_.erase(std::remove_if(uploadRuns_.begin(), uploadRuns_.end(),
                                     [&](const std::weak_ptr<UploadRun>& w) {
                                         auto held = w.lock();
                                         return !held || held == run;
                                     }),
                      uploadRuns_.end());
    if (uploadRuns_.empty()) uploadNotice_->hide();
}

QString OpenedDatasetsPanel::uploadProgressText(const QStringList& paths, int filesDone,
                                                qint64 sentBytes, qint64 totalBytes) {
    const QString bytes = byteProgressText(sentBytes, totalBytes);
    if (paths.size() == 1)
        return QStringLiteral("Uploading ") + ui::shownText(QFileInfo(paths.front()).fileName()) +
               QStringLiteral(", ") + bytes;
    return QStringLiteral("Uploading %1 of %2 files, ").arg(filesDone).arg(paths.size()) + bytes;
}

QString OpenedDatasetsPanel::byteProgressText(qint64 sent, qint64 total) {
    struct Unit {
        qint64 size;
        const char* name;
    };
    static constexpr Unit units[] = {{qint64(1) << 30, "GB"}, {qint64(1) << 20, "MB"},
                                     {qint64(1) << 10, "kB"}};
    for (const Unit& unit : units) {
        if (total >= unit.size)
            return QStringLiteral("%1 of %2 %3")
                .arg(double(sent) / double(unit.size), 0, 'f', 1)
                .arg(double(total) / double(unit.size), 0, 'f', 1)
                .arg(QLatin1String(unit.name));
    }
    return QStringLiteral("%1 of %2 bytes").arg(sent).arg(total);
}

QString OpenedDatasetsPanel::uploadStoppedText(const QString& datasetName, int sent, int total) {
    return QStringLiteral("Upload to %1 stopped when its tab was closed: %2 of %3 files sent, %4 not sent")
        .arg(ui::shownText(datasetName))
        .arg(sent)
        .arg(total)
        .arg(total - sent);
}

void OpenedDatasetsPanel::showUploadResult(QWidget* where, int total, int uploaded,
                                           int keptLocally, const QString& refused) {
    const int failed = total - uploaded - keptLocally;
    QString text = uploadResultText(total, uploaded, keptLocally, failed);
    if (!refused.isEmpty()) text += QStringLiteral("; ") + refused;
    const bool warn = keptLocally > 0 || !refused.isEmpty();
    ui::showSnackBar(where, text,
                     failed > 0 ? ui::SnackTone::failure
                                : (warn ? ui::SnackTone::warning : ui::SnackTone::neutral),
                     std::chrono::seconds(failed > 0 || warn ? 8 : 4));
}

QString OpenedDatasetsPanel::uploadResultText(int total, int uploaded, int keptLocally,
                                              int failed) {
    if (uploaded == total) return QStringLiteral("Uploaded");
    QStringList parts;
    if (uploaded > 0) parts << QStringLiteral("Uploaded %1 of %2 files").arg(uploaded).arg(total);
    if (keptLocally > 0) parts << keptLocallyText(keptLocally);
    if (failed > 0)
        parts << (failed == 1
                      ? QStringLiteral("1 file could not be added (see the log)")
                      : QStringLiteral("%1 files could not be added (see the log)").arg(failed));
    return parts.join(QStringLiteral("; "));
}

QString OpenedDatasetsPanel::keptLocallyText(int files) {
    return files == 1 ? QStringLiteral("1 file kept on this computer; not on the server yet")
                      : QStringLiteral("%1 files kept on this computer; not on the server yet")
                            .arg(files);
}

bool OpenedDatasetsPanel::takeViewerDrag(QWidget* target, QEvent* event) {
    if (!viewers_->isAncestorOf(target)) return false;
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            if (!isShownInTabArea() || !enter->mimeData()->hasUrls()) return false;
            dragEnterEvent(enter);
            return true;
        }
        case QEvent::DragMove:
            if (!isDragging_) return false;
            dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            if (!isDragging_) return false;
            dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
            return true;
        case QEvent::Drop:
            if (!isDragging_) return false;
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            return false;
    }
}

void OpenedDatasetsPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (!isShownInTabArea() || !event->mimeData()->hasUrls()) return event->ignore();
    isDragging_ = true;
    rebuild();
    event->acceptProposedAction();
}

void OpenedDatasetsPanel::dragMoveEvent(QDragMoveEvent* event) {
    if (isDragging_) event->acceptProposedAction();
}

void OpenedDatasetsPanel::dragLeaveEvent(QDragLeaveEvent*) {
    isDragging_ = false;
    rebuild();
}

void OpenedDatasetsPanel::dropEvent(QDropEvent* event) {
    isDragging_ = false;
    rebuild();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (dropFiles(paths)) event->acceptProposedAction();
}

void OpenedDatasetsPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Right) return selectNextFile();
    if (event->key() == Qt::Key_Left) return selectPreviousFile();
    if (event->key() == Qt::Key_G && event->modifiers() == Qt::ControlModifier)
        return switchToGalleryView();
    QWidget::keyPressEvent(event);
}

DatasetPanelFactory openedPanelFactory() {
    return [](PanelDescription description) {
        return std::make_shared<DatasetPanel>(std::move(description));
    };
}

}  // namespace vardelo

#include "opened_datasets_panel.moc"
