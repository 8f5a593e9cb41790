/*
 * Shows one opened dataset as a tab: header, file strip, one viewer per file version and notices,
 * and takes files dropped on it. The model holds the state; user actions call the model, and its
 * signals come back to makeViewer(), makeGallery(), showNotices() and rebuild(), which copy its
 * state into the widgets. fileViewers_ maps a file key, or the gallery's key, to a page of the
 * stack, and rebuild() picks the page. Drags over a viewer are caught by an application-wide
 * filter and passed to the same handlers as drags over the panel itself. The widgets must exist
 * before the model picks its first file and must be gone before the model is.
 */
#include "screens/opened_dataset/opened_datasets_panel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "screens/opened_dataset/metadata_side_panel.h"
#include "services/frame_services.h"
#include "services/key_intents.h"
#include "settings/theme_notifier.h"
#include "ui_common/outside_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/home_icons.h"
#include "widgets/notice_style.h"

namespace vardelo {

namespace {
// Plain text, so that a dataset or file name containing markup is shown letter by letter. Used for
// the slots that have no factory and for the message shown when no file is selected.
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
    // The static makes the first panel install the filter and later panels reuse it; a second one
    // would handle each drag twice. The application owns it, so it outlasts any single panel.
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
        // The filter sees every event of the application's main thread, so everything but drags is
        // let through first, before the walk up the parents.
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
        // The walk starts at the parent: a drag aimed at the panel itself goes to its own
        // handlers. The nearest panel decides, and its false lets the event go on to the viewer.
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto* panel = qobject_cast<OpenedDatasetsPanel*>(up))
                return panel->takeViewerDrag(widget, event);
        return false;
    }

  private:
    using QObject::QObject;
};

}  // namespace

OpenedDatasetsPanel::OpenedDatasetsPanel(const PanelDescription& description,
                                         OpenedDatasetsNotifier& opened, DsListNotifier* list,
                                         Deps deps, QWidget* parent)
    : QWidget(parent),
      makeHeader_(std::move(deps.header)),
      makeStrip_(std::move(deps.fileStrip)),
      makeViewer_(std::move(deps.viewer)),
      makeGallery_(std::move(deps.gallery)) {
    setObjectName(QStringLiteral("openedDatasetPanel"));
    setFocusPolicy(Qt::StrongFocus);
    // Taken out before the rest of deps goes to the model, and used at the very end, when the side
    // panel is attached.
    MetadataSidePanel::ViewerFactory metadataViewer = std::move(deps.metadataViewer);
    // 1. The first-file pattern; 2. the panel's own record.
    model_ = std::make_unique<Model>(description, opened, list,
                                     static_cast<Model::Deps&&>(std::move(deps)));
    // The slots below use widgets that are created further down, which is why the model chooses
    // its first file only after all of them exist.
    connect(model_.get(), &Model::changed, this, [this] { rebuild(); });
    connect(model_.get(), &Model::noticesChanged, this, [this] { showNotices(); });
    connect(model_.get(), &Model::viewerNeeded, this, [this](const FileDBPtr& f) { makeViewer(f); });
    connect(model_.get(), &Model::galleryOpened, this,
            [this](const std::vector<FileDBPtr>& newest) { makeGallery(newest); });
    connect(model_.get(), &Model::fileSelected, this,
            [this](const FileDBPtr& f) { rememberWhenShown(f); });
    connect(model_.get(), &Model::message, this, [this](const PanelMessage& m) { say(m); });
    connect(model_.get(), &Model::uploadsFinished, this, &OpenedDatasetsPanel::uploadsFinished);
    const DatasetDBPtr& dataset = model_->dataset();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created before the two notices but added to the layout after them, so the notices stand
    // above the header.
    header_ = makeHeader_ ? makeHeader_(*this, this)
                          : slotLabel(ui::shownText(QString::fromStdString(dataset->name)), this);
    header_->setObjectName(QStringLiteral("panelHeader"));
    goneNotice_ = new QLabel(Model::kGoneFromServerText, this);
    goneNotice_->setObjectName(QStringLiteral("goneFromServerNotice"));
    goneNotice_->setTextFormat(Qt::PlainText);
    goneNotice_->setWordWrap(true);
    styleAsNotice(goneNotice_, QStringLiteral("padding: 6px;"));
    // The model may already have something to say, so the first state is read here and not left to
    // a later noticesChanged.
    goneNotice_->setVisible(model_->goneNoticeShown());
    layout->addWidget(goneNotice_);
    unreachableNotice_ = new QLabel(Model::kServerUnreachableText, this);
    unreachableNotice_->setObjectName(QStringLiteral("serverUnreachableNotice"));
    unreachableNotice_->setTextFormat(Qt::PlainText);
    unreachableNotice_->setWordWrap(true);
    styleAsNotice(unreachableNotice_, QStringLiteral("padding: 6px;"));
    unreachableNotice_->setVisible(model_->unreachableNoticeShown());
    layout->addWidget(unreachableNotice_);
    layout->addWidget(header_);
    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(20, 0, 4, 0);
    stripRow->setSpacing(4);
    strip_ = makeStrip_ ? makeStrip_(*this, this) : slotLabel(QString(), this);
    strip_->setObjectName(QStringLiteral("fileStrip"));
    stripRow->addWidget(strip_, 1);
    galleryToggle_ = new QToolButton(this);
    galleryToggle_->setObjectName(QStringLiteral("galleryToggle"));
    galleryToggle_->setAutoRaise(true);
    galleryToggle_->setIconSize(QSize(20, 20));
    galleryToggle_->setIcon(homeMaterialIcon(QStringLiteral("photo_library"), {}, 20));
    connect(galleryToggle_, &QToolButton::clicked, this, [this] { model_->switchToGalleryView(); });
    stripRow->addWidget(galleryToggle_, 0, Qt::AlignTop);
    hiddenToggle_ = new QToolButton(this);
    hiddenToggle_->setObjectName(QStringLiteral("hiddenFilesToggle"));
    hiddenToggle_->setAutoRaise(true);
    hiddenToggle_->setIconSize(QSize(20, 20));
    // The button has no icon or tooltip yet: both depend on whether hidden files are shown and are
    // set in rebuild().
    connect(hiddenToggle_, &QToolButton::clicked, this,
            [this] { model_->setShowHiddenFiles(!model_->showHiddenFiles()); });
    stripRow->addWidget(hiddenToggle_, 0, Qt::AlignTop);
    layout->addLayout(stripRow);
    layout->addSpacing(10);
    noFile_ = slotLabel(QString(), this);
    noFile_->setObjectName(QStringLiteral("noFileMessage"));
    // Shares the stretch with the viewer stack below; rebuild() shows one of the two, depending on
    // whether a file is selected.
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
    // Versions stopped runs left unfinished on the server, said while the record lists them.
    unfinishedNotice_ = new QLabel(this);
    unfinishedNotice_->setObjectName(QStringLiteral("unfinishedVersionsNotice"));
    unfinishedNotice_->setTextFormat(Qt::PlainText);
    unfinishedNotice_->setContentsMargins(20, 4, 20, 4);
    unfinishedNotice_->setWordWrap(true);
    unfinishedNotice_->hide();
    styleAsNotice(unfinishedNotice_);
    layout->addWidget(unfinishedNotice_);
    // The copies saved from this tab, with the bytes fetched, as a viewer shows its download.
    saveNotice_ = new QWidget(this);
    saveNotice_->setObjectName(QStringLiteral("saveProgress"));
    auto* saveRow = new QHBoxLayout(saveNotice_);
    saveRow->setContentsMargins(20, 4, 20, 4);
    saveText_ = new QLabel(saveNotice_);
    saveText_->setObjectName(QStringLiteral("saveProgressText"));
    saveText_->setTextFormat(Qt::PlainText);
    saveText_->setWordWrap(true);
    saveRow->addWidget(saveText_, 1);
    saveBar_ = new QProgressBar(saveNotice_);
    saveBar_->setObjectName(QStringLiteral("saveProgressBar"));
    // Whole steps of a thousandth, since the bar takes integers and the model gives a share: 0.25
    // becomes 250.
    saveBar_->setRange(0, 1000);
    saveBar_->setTextVisible(false);
    saveBar_->setFixedWidth(200);
    saveBar_->setFixedHeight(6);
    saveRow->addWidget(saveBar_, 0, Qt::AlignVCenter);
    saveNotice_->hide();
    layout->addWidget(saveNotice_);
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
    connect(dismiss, &QToolButton::clicked, this, [this] { model_->dismissKeptLocallyNotice(); });
    keptRow->addWidget(dismiss);
    styleAsNotice(keptNotice_);
    layout->addWidget(keptNotice_);
    // Read at once, because files may have been kept before this tab was built.
    keptText_->setText(model_->keptLocallyNoticeText());
    keptNotice_->setVisible(model_->keptLocallyFiles() > 0);
    // In no layout, as it covers the whole panel: rebuild() gives it the panel's rectangle while a
    // drag is on.
    dropOverlay_ = new QLabel(this);
    dropOverlay_->setObjectName(QStringLiteral("dropOverlay"));
    dropOverlay_->setTextFormat(Qt::PlainText);
    dropOverlay_->setAlignment(Qt::AlignCenter);
    // A narrow window wraps the sentence instead of cutting it at both edges.
    dropOverlay_->setWordWrap(true);
    dropOverlay_->setContentsMargins(16, 16, 16, 16);
    dropOverlay_->hide();

    // 3. The first file; 4. to 7. the timers and the listeners, so that the first choice is
    // not remembered.
    model_->assignInitialFile();
    model_->setFileToPlot(model_->initFileSelected());
    model_->start();
    setAcceptDrops(true);
    // Accepting drops covers only the panel's own area and children that leave drags alone;
    // viewers that take drags themselves need the filter.
    ViewerDrags::install();
    // The handler captures this, so the destructor takes it out again.
    description.focusNode->setHandler([this] { setFocus(Qt::OtherFocusReason); });
    // These intents and the keys in keyPressEvent() end in the same model calls, so a change to
    // one of them belongs in both places.
    KeyActions::bind(this, KeyIntent::NextFileIntent,
                     std::make_shared<NextFileAction>([this] { model_->selectNextFile(); }));
    KeyActions::bind(this, KeyIntent::PreviousFile, std::make_shared<PreviousFileAction>([this] {
                         model_->selectPreviousFile();
                     }));
    KeyActions::bind(this, KeyIntent::GalleryViewIntent, std::make_shared<CallbackAction>([this] {
                         std::fputs("gallery view shortcut\n", stdout);
                         std::fflush(stdout);
                         model_->switchToGalleryView();
                     }));
    // Comes after the first file is chosen, so the side panel starts with it. It listens to a
    // notifier of the model, which outlives it because the destructor deletes the children first.
    // A null result leaves the tab without a side panel and needs no handling.
    MetadataSidePanel::attach(*this, model_->selectedFile(), std::move(metadataViewer));
}

// The order matters. Left to QWidget's destructor, the children would be deleted only after the
// members, model_ included, and would then hold on to notifiers that are gone.
OpenedDatasetsPanel::~OpenedDatasetsPanel() {
    // A drop stops starting uploads with its tab; once the started ones end, the window says
    // how many were sent and how many not.
    model_->closeTab();
    // The slot widgets listen to the model's notifiers: they go while those still live.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // Reached through the model, so it has to happen before the reset. From here on a focus
    // request no longer calls into this panel.
    model_->description().focusNode->setHandler({});
    model_.reset();
}

// The window is looked up now, while the panel still has one, and held weakly: if it closes before
// the uploads end, the message is dropped. The result tells dropEvent() whether to accept the
// drop.
bool OpenedDatasetsPanel::dropFiles(const QStringList& paths) {
    // Once the tab is gone its window still says how the drop ended.
    QPointer<QWidget> where = window();
    return model_->dropFiles(paths, [where](const PanelMessage& m) {
        if (where) ui::showSnackBar(where, m.text, m.tone, m.shownFor);
    });
}

void OpenedDatasetsPanel::say(const PanelMessage& message) {
    ui::showSnackBar(this, message.text, message.tone, message.shownFor);
}

// Copies the whole notice state instead of single changes, so it can run at any time and as often
// as needed. It serves both noticesChanged and rebuild().
void OpenedDatasetsPanel::showNotices() {
    goneNotice_->setVisible(model_->goneNoticeShown());
    unreachableNotice_->setVisible(model_->unreachableNoticeShown());
    uploadNotice_->setText(model_->uploadNoticeText());
    uploadNotice_->setVisible(model_->uploadNoticeShown());
    const int unfinished = model_->unfinishedVersions();
    unfinishedNotice_->setText(unfinished > 0 ? Model::unfinishedVersionsText(unfinished)
                                              : QString());
    unfinishedNotice_->setVisible(unfinished > 0);
    saveText_->setText(model_->saveNoticeText());
    // No share means the progress cannot be given as a part of a whole: the bar is hidden and the
    // text stands alone. The 0.0 below only fills the hidden bar.
    const std::optional<double> share = model_->saveNoticeShare();
    saveBar_->setVisible(share.has_value());
    saveBar_->setValue(int(share.value_or(0.0) * 1000));
    saveNotice_->setVisible(model_->saveNoticeShown());
    keptText_->setText(model_->keptLocallyNoticeText());
    keptNotice_->setVisible(model_->keptLocallyFiles() > 0);
}

// The key includes the version, so a new version of a file gets its own viewer while the old one
// keeps its state. Asking again for a known key does nothing. The new page is only added here;
// rebuild() brings it to the front. A factory has to return a widget, since the result is used at
// once.
void OpenedDatasetsPanel::makeViewer(const FileDBPtr& file) {
    const QString key = QString::fromStdString(file->uuidAndVersionId());
    if (fileViewers_.count(key)) return;
    QWidget* viewer = makeViewer_ ? makeViewer_(file, model_->dataset(), viewers_)
                                  : slotLabel(QString::fromStdString(file->name), viewers_);
    viewer->setObjectName(key);
    fileViewers_[key] = viewer;
    viewers_->addWidget(viewer);
}

// Unlike a file viewer, the gallery is made anew each time, because its list of newest files may
// differ.
void OpenedDatasetsPanel::makeGallery(const std::vector<FileDBPtr>& newest) {
    auto old = fileViewers_.find(Model::kGalleryKey);
    if (old != fileViewers_.end()) {
        // Deletion waits for the event loop, as a click in the old gallery may still be running.
        // The map entry goes at once, so the key is free for the new one.
        old->second->deleteLater();
        fileViewers_.erase(old);
    }
    QWidget* gallery = nullptr;
    if (makeGallery_) {
        // The gallery keeps this callback and may call it late; the weak pointer turns a call
        // after the model's end into nothing.
        QPointer<Model> model = model_.get();
        gallery = makeGallery_(
            newest,
            [model](const FileDBPtr& f) {
                if (model) model->setFileToPlot(f);
            },
            viewers_);
    } else {
        QStringList names;
        for (const auto& f : newest) names << QString::fromStdString(f->name);
        gallery = slotLabel(names.join(u'\n'), viewers_);
    }
    gallery->setObjectName(Model::kGalleryKey);
    // Kept in the same map as the file viewers, so that rebuild() finds either kind of page by
    // key.
    fileViewers_[Model::kGalleryKey] = gallery;
    viewers_->addWidget(gallery);
}

namespace {

// Stores the last viewed file once the viewer has shown it; lives with the viewer.
class LastViewedSaver : public QObject {
    Q_OBJECT
  public:
    // As a child of the viewer it is deleted with it: if the viewer goes before it has shown the
    // file, the store never runs and the file is not remembered.
    LastViewedSaver(std::function<void()> store, QObject* viewer)
        : QObject(viewer), store_(std::move(store)) {}

  public slots:
    void save() {
        if (store_) store_();
        // deleteLater() takes effect only later, so the empty function makes a second call in
        // between harmless.
        store_ = nullptr;
        deleteLater();
    }

  private:
    std::function<void()> store_;
};

}  // namespace

// Stores at once when there is no viewer for the file, when the viewer has no fileShown() signal,
// or when hasShownFile says that it has already shown it. Otherwise the store waits for the
// signal.
void OpenedDatasetsPanel::rememberWhenShown(const FileDBPtr& file) {
    auto store = model_->lastViewedStore(file);
    // A file that hangs or crashes its viewer must not be the one the dataset reopens on:
    // a viewer that tells when it has shown the file is waited for.
    auto found = fileViewers_.find(QString::fromStdString(file->uuidAndVersionId()));
    QWidget* viewer = found == fileViewers_.end() ? nullptr : found->second;
    // The viewer is known only as a QWidget, so its signal is looked up by name; a negative index
    // means it has none. The property covers a file selected again after its viewer has loaded,
    // when waiting for another signal might never end.
    if (viewer && viewer->metaObject()->indexOfSignal("fileShown()") >= 0 &&
        !viewer->property("hasShownFile").toBool()) {
        // A signal known only by name needs the string form of connect, and that needs a slot of a
        // QObject, not a lambda. This is what LastViewedSaver is for.
        QObject::connect(viewer, SIGNAL(fileShown()), new LastViewedSaver(store, viewer),
                         SLOT(save()), Qt::SingleShotConnection);
        return;
    }
    store();
}

// Comes down to one question: without a selected file the result is null, otherwise it is the
// current page, which may be the gallery. Whether the stack is visible makes no difference.
QWidget* OpenedDatasetsPanel::shownViewer() const {
    const FileDBPtr& selected = model_->selectedFile().value();
    return viewers_->isVisible() || !selected ? (selected ? viewers_->currentWidget() : nullptr)
                                              : viewers_->currentWidget();
}

// Brings the widgets in line with the model after each change. It keeps no state of its own
// between runs apart from the counter, and emits rebuilt() last, when everything is up to date.
void OpenedDatasetsPanel::rebuild() {
    ++rebuilds_;
    // A new record may list other unfinished versions.
    showNotices();
    const DatasetDBPtr& dataset = model_->dataset();
    const auto& file = model_->selectedFile().value();
    noFile_->setText(model_->noFileMessage());
    noFile_->setVisible(!file);
    viewers_->setVisible(static_cast<bool>(file));
    if (file) {
        QString key = model_->showGallery() ? Model::kGalleryKey
                                            : QString::fromStdString(file->uuidAndVersionId());
        auto it = fileViewers_.find(key);
        // Without a page for the key the stack keeps the one it had.
        if (it != fileViewers_.end()) viewers_->setCurrentWidget(it->second);
    }
    // Applies to the plain label made when there is no header factory, and to a factory's header
    // if that is a QLabel. Other headers are left alone.
    if (auto* label = qobject_cast<QLabel*>(header_))
        label->setText(ui::shownText(QString::fromStdString(dataset->name)));
    galleryToggle_->setVisible(model_->offersGallery());
    galleryToggle_->setToolTip(model_->galleryToggleText());
    hiddenToggle_->setVisible(model_->hasHiddenFiles());
    QColor eye = palette().color(QPalette::WindowText);
    // An alpha of 50 out of 255 makes the eye faint while hidden files are not shown. The colour
    // is read from the palette on each run, so it follows the theme.
    if (!model_->showHiddenFiles()) eye.setAlpha(50);
    hiddenToggle_->setIcon(homeMaterialIcon(QStringLiteral("visibility"), eye, 20));
    hiddenToggle_->setToolTip(model_->hiddenFilesToggleText());
    if (model_->isDragging()) {
        // Half-transparent black in the dark theme, white in the light one.
        const bool dark = frameServices().theme && frameServices().theme->isDarkMode();
        dropOverlay_->setStyleSheet(
            dark ? QStringLiteral("background: rgba(0,0,0,128); color: white; font-size: 25px; "
                                  "font-weight: bold;")
                 : QStringLiteral("background: rgba(255,255,255,128); color: black; font-size: "
                                  "25px; font-weight: bold;"));
        // Size and style come before the text, because the name is shortened to the width and font
        // that they give.
        dropOverlay_->setGeometry(rect());
        // Applies the style sheet now. Otherwise the metrics below could still be those of the old
        // font, not of the bold 25 pixels, and the name would be cut at the wrong place.
        dropOverlay_->ensurePolished();
        // The name stays on one line of its own width: word wrap cannot break a long word.
        const QFontMetrics metrics = dropOverlay_->fontMetrics();
        // The content width leaves out the margins of 16 on both sides, so a panel 600 wide gives
        // 568, less the width of the brackets. In a very narrow panel the result is held at 0.
        const int room = std::max(0, dropOverlay_->contentsRect().width() -
                                         metrics.horizontalAdvance(QStringLiteral("()")));
        const QString name = metrics.elidedText(
            ui::shownText(QString::fromStdString(dataset->name)), Qt::ElideMiddle, room);
        dropOverlay_->setText(Model::dropOverlayText(name));
        // The side panel raises itself whenever it is placed, so the overlay has to be lifted
        // above it again.
        dropOverlay_->raise();
    }
    dropOverlay_->setVisible(model_->isDragging());
    emit rebuilt();
}

// Returns true when the event has been dealt with and must not reach the viewer. Targets outside
// the viewer stack, such as the header or the metadata panel, are left to themselves. The handlers
// are called directly and not through a new event, so the filter is not entered again.
bool OpenedDatasetsPanel::takeViewerDrag(QWidget* target, QEvent* event) {
    if (!viewers_->isAncestorOf(target)) return false;
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            // A tab that is not shown, or a drag without URLs such as selected text, stays with
            // the viewer. Past this check the viewer never sees the enter event, even if
            // dragEnterEvent() turns it down.
            if (!isShownInTabArea() || !enter->mimeData()->hasUrls()) return false;
            dragEnterEvent(enter);
            return true;
        }
        case QEvent::DragMove:
            // Only a drag that the model accepted on entering is followed; a viewer's own drag of
            // text or images passes by here, and likewise for leave and drop.
            if (!model_->isDragging()) return false;
            dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            if (!model_->isDragging()) return false;
            dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
            return true;
        case QEvent::Drop:
            if (!model_->isDragging()) return false;
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            return false;
    }
}

void OpenedDatasetsPanel::dragEnterEvent(QDragEnterEvent* event) {
    // The model has the last word and may refuse even a drag with URLs. When it accepts,
    // isDragging() turns true, and the move handler and rebuild()'s overlay depend on that.
    if (!model_->beginDrag(event->mimeData()->hasUrls())) return event->ignore();
    event->acceptProposedAction();
}

void OpenedDatasetsPanel::dragMoveEvent(QDragMoveEvent* event) {
    if (model_->isDragging()) event->acceptProposedAction();
}

void OpenedDatasetsPanel::dragLeaveEvent(QDragLeaveEvent*) { model_->endDrag(); }

void OpenedDatasetsPanel::dropEvent(QDropEvent* event) {
    // Ends the drag state first, so the overlay does not stay up while the dropped files are
    // handled.
    model_->endDrag();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Links to the web have no local path and are left out: a drop of one file and one web
        // link passes on one path. The list may end up empty, and the model then decides what that
        // means.
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (dropFiles(paths)) event->acceptProposedAction();
}

// Handled keys return without the base class and so count as used; the rest go to QWidget, which
// passes them on to the parent. The arrows work with any modifier, but G needs Ctrl alone, so
// Ctrl+Shift+G is not taken. Escape does not get here while a metadata side panel is attached, as
// its filter takes it first.
void OpenedDatasetsPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Right) return model_->selectNextFile();
    if (event->key() == Qt::Key_Left) return model_->selectPreviousFile();
    if (event->key() == Qt::Key_G && event->modifiers() == Qt::ControlModifier)
        return model_->switchToGalleryView();
    QWidget::keyPressEvent(event);
}

// The lambda captures nothing, so it can be stored and called at any time; each call moves its own
// description into a new panel object.
DatasetPanelFactory openedPanelFactory() {
    return [](PanelDescription description) {
        return std::make_shared<DatasetPanel>(std::move(description));
    };
}

}  // namespace vardelo

#include "opened_datasets_panel.moc"
