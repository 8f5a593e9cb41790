/*
 * Fetches one file version and shows it in the viewer its stored type and name call for.
 * FileVisualizerState runs the download and condenses its result into an outcome; each change
 * emits changed(), and FileVisualizer::build() turns the current outcome into an empty area, a
 * progress read-out, a failure note or a viewer. The widget connects to that signal before it
 * calls initState(), so the first change is not missed. JSON and HDF5 files get a holder with a
 * waiting text that is swapped when background work answers. fileShown() is emitted at most once,
 * when the view reports that it is done.
 */
#include "screens/browser/file_viewers/file_visualizer.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QThread>
#include <memory>
#include <utility>
#include <QVBoxLayout>

#include "core/background_task.h"
#include "data_explorer/data_explorer.h"
#include "json_data_explorer/json_explorer_model.h"
#include "json_data_explorer/json_explorer_widget.h"
#include "json_data_explorer/json_values.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "platform/folders.h"
#include "screens/browser/file_viewers/image_gallery.h"
#include "screens/browser/file_viewers/image_viewer.h"
#include "screens/browser/viewers/code_viewer_widget.h"
#include "screens/browser/viewers/html_file_web_viewer.h"
#include "screens/browser/viewers/jupyter_notebook_viewer.h"
#include "screens/browser/viewers/markdown_viewer_widget.h"
#include "screens/browser/viewers/pdf_viewer_widget.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/viewer_bounds.h"
#include "session/session_settings.h"
#include "settings/theme_notifier.h"
#include "ui_common/plain_label.h"
#include "utils/error_texts.h"
#include "utils/file_name_rules.h"
#include "ui_common/plain_text.h"
#include "utils/safe_paths.h"
#include "utils/transfer_exceptions.h"
#include "utils/transfer_support.h"

namespace vardelo {

namespace texts = file_viewer_texts;

// The order of the checks is the rule: the HDF5 kinds go first, then JSON, markdown, code and text
// names count whatever the stored type is. A TEXT file whose name passes isMarkdown therefore
// opens as markdown, while a TEXT file with a picture name that passes none of the earlier checks
// opens as text. The state and the widget both call this with the same two values, so they agree
// on what is unsupported.
ViewerKind chooseViewer(FileDBType type, const QString& name) {
    if (type == FileDBType::HDF5_NETCDF || type == FileDBType::HDF5_CACHE)
        return ViewerKind::dataExplorer;
    if (type == FileDBType::HDF5) return ViewerKind::hdf5Check;
    if (type == FileDBType::JSON || isJSON(name)) return ViewerKind::json;
    if (isMarkdown(name)) return ViewerKind::markdown;
    if (isSupportedCode(name)) return ViewerKind::code;
    if (type == FileDBType::TEXT || isSupportedText(name)) return ViewerKind::text;
    // Kinds told by the name alone apply only to files of no stored kind.
    if (type == FileDBType::UNKNOWN) {
        if (isSupportedImage(name)) return ViewerKind::image;
        if (isJupyterNb(name)) return ViewerKind::notebook;
        if (isHtmlFile(name)) return ViewerKind::html;
        if (isPdfFile(name)) return ViewerKind::pdf;
        if (isHDF5File(name)) return ViewerKind::hdf5Check;
    }
    // Reached also by a file of another stored kind whose name fits a picture, notebook, HTML, PDF
    // or HDF5 file, because those name checks are skipped for it.
    return ViewerKind::unsupported;
}

// Megabytes are counted as 1024 * 1024 bytes with two decimals: 1572864 of 10485760 bytes reads
// "1.50 MB / 10.00 MB".
QString downloadReadout(qint64 received, qint64 total) {
    auto mb = [](qint64 bytes) { return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2); };
    return mb(received) + QStringLiteral(" MB / ") + mb(total) + QStringLiteral(" MB");
}

QString unsupportedFileText(const QString& fileName) {
    return QStringLiteral("This file type cannot be previewed: ") + fileName +
           QStringLiteral(
               ".\nDouble-click to open it with the default application, or right-click to save a "
               "copy.");
}

QString hdf5NotPlottableText(const QString& fileName) {
    return QStringLiteral("This HDF5 file (") + fileName +
           QStringLiteral(") cannot be plotted, seems like it is not netCDF4 compliant.");
}

QString dataExplorerCaption(const QString& linkBase, const std::string& datasetUuid,
                            const std::string& name,
                            const std::optional<std::string>& description) {
    const QString shortUuid = shortDatasetUuid(datasetUuid);
    // toHtmlEscaped() leaves apostrophes alone, so they are replaced separately. The link lands
    // inside a double-quoted attribute, where an unescaped quote would end it early.
    const QString link =
        (linkBase + shortUuid).toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
    // Escaping comes before the line breaks are inserted; in the reverse order the break tags
    // would be escaped too and appear as text.
    auto lines = [](const std::string& text) {
        return QString::fromStdString(text).toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
    };
    QString caption = QStringLiteral("<a href=\"") + link + QStringLiteral("\"> ") + lines(name) +
                      QStringLiteral("</a> (UUID: ") + shortUuid + QStringLiteral(")");
    // A missing and an empty description are treated alike, so neither leaves a dangling line
    // break after the UUID.
    if (description && !description->empty())
        caption += QStringLiteral(" <br/> ") + lines(*description);
    return caption;
}

QString jsonTooLargeText(qint64 bytes) {
    const viewers::SizeTexts sizes = viewers::sizeAgainstLimit(bytes, kLargestJsonBytes);
    // Both texts go through one arg() call, which fills the two places at once; a percent sign in
    // the first text is not taken for a placeholder.
    return QStringLiteral(
               "This JSON file is too large to preview (%1; at most %2 can be shown).\n"
               "Save the file and open it with another program.")
        .arg(sizes.size, sizes.limit);
}

QString jsonTooManyValuesText() {
    return QStringLiteral(
               "This JSON file holds more than %1 values, too many to preview.\n"
               "Save the file and open it with another program.")
        .arg(countText(static_cast<qint64>(kMostJsonValues)));
}

// Gives each required callable a working default. The upload notifier and buildView are left alone
// here, and both are tested before use: without buildView the built-in viewers are made.
FileVisualizerDeps FileVisualizerDeps::defaults() {
    FileVisualizerDeps deps;
    deps.fetch = [](const FileDBPtr& file, FileDB::ProgressFn progress, rest::CancelToken stop) {
        return file->getFileFromDisk(std::move(progress), std::move(stop));
    };
    deps.plottable = [](const QString& key, const QString& path) {
        return isHDF5plottable(key, path);
    };
    deps.logError = [](const QString& message) { logger().e(message); };
    deps.dataDir = [] { return getDataDir(); };
    // With this default a RemoteFileStatusException counts as an unfinished upload, since no
    // upload is known to run in this program.
    deps.uploadingHere = [](const FileDB&) { return false; };
    return deps;
}

// Replaces empty callables only, so a caller may supply a single one and keep the defaults for the
// rest. Running it twice changes nothing, which matters because the widget fills its copy and the
// state fills it again.
FileVisualizerDeps FileVisualizerDeps::filled(FileVisualizerDeps deps) {
    FileVisualizerDeps own = defaults();
    if (!deps.fetch) deps.fetch = std::move(own.fetch);
    if (!deps.plottable) deps.plottable = std::move(own.plottable);
    if (!deps.logError) deps.logError = std::move(own.logError);
    if (!deps.dataDir) deps.dataDir = std::move(own.dataDir);
    if (!deps.uploadingHere) deps.uploadingHere = std::move(own.uploadingHere);
    return deps;
}

// ---- the state ----

FileVisualizerState::FileVisualizerState(FileDBPtr file, FileVisualizerDeps deps, QObject* parent)
    : QObject(parent), file_(std::move(file)), deps_(FileVisualizerDeps::filled(std::move(deps))) {
    if (deps_.uploads)
        connect(deps_.uploads, &UploadsInFlight::changed, this, [this] {
            // An upload change matters just while the viewer waits for this file to be secured.
            // When the upload is no longer running here, whether it succeeded or not, one new
            // attempt finds out the result.
            if (outcome_ != Outcome::notSecured || running_) return;
            if (deps_.uploadingHere(*file_)) return;
            _initiateFileDownload();
        });
}

FileVisualizerState::~FileVisualizerState() {
    // Tells a fetch still under way to stop, as nobody is left to show its result. The callbacks
    // hold a QPointer to this object and do nothing if they arrive later.
    if (running_) stop_.cancel(QStringLiteral("the viewer was closed"));
}

void FileVisualizerState::initState() {
    // Told by the stored type and the name: a file no viewer shows is not downloaded.
    if (chooseViewer(file_->type, QString::fromStdString(file_->filename)) == ViewerKind::unsupported) {
        // The outcome is final: _initiateFileDownload() refuses to start once it is set, so a
        // later call cannot replace the text with a download.
        outcome_ = Outcome::unsupported;
        finished_ = true;
        emit changed();
        return;
    }
    _initiateFileDownload();
    // Armed once per viewer: a retry stays without read-out until it ends.
    QTimer::singleShot(deps_.revealDelayMs, this, [this] {
        // A download that ended before the delay ran out shows no progress at all, which spares
        // quick files a flicker of the bar.
        if (finished_) return;
        progressVisible_ = true;
        emit changed();
    });
}

// Starts the first attempt and each retry by resetting everything the previous one left behind. A
// call during a running attempt is ignored, so repeated clicks or upload signals do not start a
// second fetch beside the first.
void FileVisualizerState::_initiateFileDownload() {
    if (running_ || outcome_ == Outcome::unsupported) return;
    finished_ = false;
    progressVisible_ = false;
    received_ = 0;
    // The total starts at 1 rather than 0 because build() divides by it.
    total_ = 1;
    running_ = true;
    outcome_ = Outcome::pending;
    path_.clear();
    failure_ = nullptr;
    ++downloads_;
    // Each attempt carries its own number, and complete() drops a result whose number is not the
    // current one.
    const int generation = ++generation_;
    ioFileFuture_ = _createFreshDownloadFuture();
    QPointer<FileVisualizerState> self(this);
    ioFileFuture_.onFinished([self, generation](const rest::Future<std::optional<QString>>& done) {
        if (self) self->complete(done, generation);
    });
    // Sent with the outcome back at pending, so build() removes the failure view of the attempt
    // before.
    emit changed();
}

// Returns the future at once and starts the fetch after downloadDelayMs; the promise then follows
// the fetch's own future. The delayed call is bound to this object, so closing the viewer during
// the delay means that no fetch is started.
rest::Future<std::optional<QString>> FileVisualizerState::_createFreshDownloadFuture() {
    rest::Promise<std::optional<QString>> result;
    QPointer<FileVisualizerState> self(this);
    // A fresh token for each attempt; it is the one the destructor cancels.
    stop_ = rest::CancelToken();
    QTimer::singleShot(deps_.downloadDelayMs, this, [self, result] {
        if (!self) return;
        // Runs for each progress report. It emits changed() even before the read-out is revealed;
        // build() then finds the empty area already in place and does nothing.
        FileDB::ProgressFn progress = [self](qint64 received, qint64 total) {
            if (!self) return;
            self->received_ = received;
            // A total that is unknown or zero becomes 1 to keep the division in build() defined.
            self->total_ = total > 0 ? total : 1;
            emit self->changed();
        };
        try {
            result.follow(self->deps_.fetch(self->file_, std::move(progress), self->stop_));
        } catch (...) {
            // A fetch that throws instead of returning a failed future ends in the same place, so
            // complete() handles both alike and the attempt does not stay running.
            result.reject(std::current_exception());
        }
    });
    return result.future();
}

// Turns the ended attempt into an outcome, with its path or failure, before the single changed()
// at the end. The running and finished flags are set first, so listeners see a state from which a
// retry can start.
void FileVisualizerState::complete(const rest::Future<std::optional<QString>>& done,
                                   int generation) {
    if (generation != generation_) return;
    finished_ = true;
    running_ = false;
    progressVisible_ = false;
    if (done.hasError()) {
        failure_ = done.error();
        // Rethrown to sort the failure by its type: the two named exceptions get outcomes of their
        // own, everything else becomes failed.
        try {
            std::rethrow_exception(failure_);
        } catch (const RemoteFileStatusException& e) {
            // Still on its way only while this program sends it; otherwise its upload ended
            // (a program that quit or was killed) and waiting will not bring it.
            const bool uploading = deps_.uploadingHere(*file_);
            // The choice decides what happens next: notSecured is retried by itself when the
            // uploads change, as the constructor arranges, while unfinished is not.
            outcome_ = uploading ? Outcome::notSecured : Outcome::unfinished;
            deps_.logError(QStringLiteral("RemoteFileStatusException: ") + e.message());
        } catch (const FileNotOnThisComputer& e) {
            // Not a network cause: no download can bring it.
            outcome_ = Outcome::notHere;
            notHere_ = e.message();
            deps_.logError(e.message());
        } catch (...) {
            outcome_ = Outcome::failed;
            deps_.logError(QStringLiteral("Error downloading the file: ") +
                           transfer::failureText(failure_));
        }
    } else if (!done.value()) {
        // The fetch succeeded but named no file, which is kept apart from a failure and has its
        // own text.
        outcome_ = Outcome::nothing;
    } else {
        const QString path = *done.value();
        const QString root = deps_.dataDir();
        // A row of the shared database may name any path; outside the data folder only a
        // readable regular file is opened, to be read.
        if (!isUnderRoot(path, root) && !isReadableRegularFile(path)) {
            // The refusal is wrapped as an exception so that failureMessage() can word it the same
            // way as a download that failed. path_ stays empty, as the attempt cleared it at its
            // start.
            failure_ = std::make_exception_ptr(
                UnsafePathException(QStringLiteral("Path %1 lies outside %2").arg(path, root)));
            outcome_ = Outcome::failed;
            deps_.logError(QStringLiteral("Error downloading the file: ") +
                           transfer::failureText(failure_));
        } else {
            outcome_ = Outcome::file;
            path_ = path;
        }
    }
    emit changed();
}

// Gives the text for the outcomes that build() shows as failures. Pending, unsupported and file
// have none here and yield an empty string.
QString FileVisualizerState::failureMessage() const {
    switch (outcome_) {
        case Outcome::nothing:
            return texts::kNothing;
        case Outcome::notSecured:
            return texts::kNotSecured;
        case Outcome::unfinished:
            return texts::kUploadUnfinished;
        case Outcome::failed:
            return downloadFailureText(failure_);
        case Outcome::notHere:
            return ui::shownText(notHere_, 2000);
        default:
            return {};
    }
}

// ---- the widget ----

FileVisualizer::FileVisualizer(FileDBPtr file, DatasetDBPtr dataset, QWidget* parent,
                               FileVisualizerDeps deps)
    : QWidget(parent),
      file_(std::move(file)),
      dataset_(std::move(dataset)),
      deps_(FileVisualizerDeps::filled(std::move(deps))) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    state_ = new FileVisualizerState(file_, deps_, this);
    // Connected before initState(), which may emit changed() at once for an unsupported file. The
    // plain build() call in between puts a first view in place.
    connect(state_, &FileVisualizerState::changed, this, &FileVisualizer::build);
    build();
    state_->initState();
}

// The state is a child object and goes with the widget; its own destructor cancels a download that
// is still running.
FileVisualizer::~FileVisualizer() = default;

QString FileVisualizer::shownText() const {
    return ui::displayedText(text_);
}

// Takes the current view away and forgets each pointer into it. Call it before building the next
// view: the builders set text_, bar_, readout_, retry_ and chosen_, and clearing afterwards would
// wipe the new values.
void FileVisualizer::clearView() {
    if (current_) {
        stack_->removeWidget(current_);
        // Deleted later, not at once, because this can run inside a click on the view's own retry
        // button: the click starts a download, which emits changed() and leads back here.
        current_->deleteLater();
    }
    current_ = nullptr;
    text_ = nullptr;
    readout_ = nullptr;
    bar_ = nullptr;
    retry_ = nullptr;
    chosen_.reset();
}

// Views are built without a parent; adding them to the stacked layout makes them children of this
// widget, which then owns them.
void FileVisualizer::placeView(QWidget* view) {
    current_ = view;
    if (view) {
        stack_->addWidget(view);
        stack_->setCurrentWidget(view);
    }
}

QWidget* FileVisualizer::centredText(const QString& text) {
    auto* label = new QLabel(text);
    // Plain text, since the text can hold a file name and markup in it must show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Runs on each changed() and may be called any number of times. shown_ remembers which view
// stands, so a view is built on a transition only; a repeated signal updates the bar and read-out
// in place and leaves an open viewer, with its scroll position, untouched.
void FileVisualizer::build() {
    const FileVisualizerState& s = *state_;
    switch (s.outcome()) {
        case FileVisualizerState::Outcome::pending:
            if (s.progressVisible()) {
                if (shown_ != Shown::progress) {
                    clearView();
                    placeView(progressWidget());
                    shown_ = Shown::progress;
                }
                // Scales to the bar's range of 0 to 1000: 300 of 1200 bytes gives 250. The clamp
                // keeps the value in range when more arrives than was announced, for example after
                // an unknown total was replaced by 1.
                bar_->setValue(
                    int(std::clamp(double(s.received()) / double(s.total()), 0.0, 1.0) * 1000));
                readout_->setText(downloadReadout(s.received(), s.total()));
            } else if (shown_ != Shown::empty) {
                // Also while a retry runs: the area stays empty until it ends.
                clearView();
                placeView(new QWidget());
                shown_ = Shown::empty;
            }
            return;
        case FileVisualizerState::Outcome::unsupported:
            if (shown_ != Shown::view) {
                clearView();
                // Set after clearView(), which resets it.
                chosen_ = ViewerKind::unsupported;
                QWidget* view = centredText(unsupportedFileText(QString::fromStdString(file_->filename)));
                text_ = qobject_cast<QLabel*>(view);
                placeView(view);
                shown_ = Shown::view;
                followView(view);
            }
            return;
        case FileVisualizerState::Outcome::file:
            if (shown_ != Shown::view) {
                clearView();
                QWidget* view = fileVisualizationWidget(s.localPath());
                placeView(view);
                shown_ = Shown::view;
                followView(view);
            }
            return;
        default:
            if (shown_ != Shown::failure) {
                clearView();
                placeView(errorGettingFileWidget(s.failureMessage(), s.retryHelps()));
                shown_ = Shown::failure;
            }
            if (retry_) {
                retry_->setText(s.running() ? texts::kRetrying : texts::kTryAgain);
                retry_->setEnabled(!s.running());
            }
            return;
    }
}

// Arranges for markShown() once the view has its content. It returns early when the file has been
// reported as shown, so a later view is not followed again.
void FileVisualizer::followView(QWidget* view) {
    if (hasShownFile_ || !view) return;
    // The views that read or load on their own say when they are done; the others have
    // shown the file once the event loop has come round again.
    QPointer<FileVisualizer> self(this);
    auto shownAfterPaint = [self, delay = deps_.shownDelayMs] {
        QTimer::singleShot(delay, self, [self] {
            if (self) self->markShown();
        });
    };
    // Single-shot, because a view may repeat its signal, for instance on a reload, and the first
    // one is enough.
    auto follow = [&](auto* sender, auto signal) {
        connect(sender, signal, this, shownAfterPaint, Qt::SingleShotConnection);
    };
    // A view that has finished already will not send its signal for this load again, so the loaded
    // state is asked first; the picture viewer further down is treated the same way.
    if (auto* text = qobject_cast<viewers::SimpleTextFileViewer*>(view)) {
        if (text->isLoaded())
            shownAfterPaint();
        else
            follow(text, &viewers::SimpleTextFileViewer::loaded);
    } else if (auto* code = qobject_cast<viewers::CodeViewerWidget*>(view)) {
        // Being ready may mean that the code view fell back to a plain text viewer. That one loads
        // on its own, so it is followed in turn instead of counting as shown here.
        connect(
            code, &viewers::CodeViewerWidget::ready, this,
            [self, code] {
                if (!self) return;
                if (auto* plain =
                        qobject_cast<viewers::SimpleTextFileViewer*>(code->plainTextViewer()))
                    self->followView(plain);
                else
                    QTimer::singleShot(self->deps_.shownDelayMs, self, [self] {
                        if (self) self->markShown();
                    });
            },
            Qt::SingleShotConnection);
    } else if (auto* markdown = qobject_cast<viewers::MarkdownViewerWidget*>(view)) {
        follow(markdown, &viewers::MarkdownViewerWidget::markdownLoaded);
    } else if (auto* html = qobject_cast<viewers::HtmlFileWebViewerWindows*>(view)) {
        follow(html, &viewers::HtmlFileWebViewerWindows::settled);
    } else if (auto* notebook = qobject_cast<viewers::JupyterNotebookViewer*>(view)) {
        follow(notebook, &viewers::JupyterNotebookViewer::converted);
    } else if (auto* image = qobject_cast<ImageViewer*>(view)) {
        if (image->loaded())
            shownAfterPaint();
        else
            follow(image, &ImageViewer::loadedChanged);
    } else if (view->property("vardeloJsonPending").toBool()) {
        // The JSON view calls back once decoded (jsonView).
    } else {
        // Views without a signal of their own, such as the PDF viewer or a centred text, count as
        // shown after the delay.
        shownAfterPaint();
    }
}

void FileVisualizer::markShown() {
    if (hasShownFile_) return;
    // Set before the signal goes out, so a listener that leads back here does not cause a second
    // fileShown().
    hasShownFile_ = true;
    emit fileShown();
}

QWidget* FileVisualizer::progressWidget() {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* title = new QLabel(texts::kDownloading, box);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* bar = new QProgressBar(box);
    bar->setObjectName(QStringLiteral("downloadProgress"));
    // The range must match the factor of 1000 used in build().
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedWidth(200);
    bar->setFixedHeight(6);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addSpacing(5);
    auto* readout = new QLabel(downloadReadout(0, 1), box);
    readout->setObjectName(QStringLiteral("downloadReadout"));
    QFont font = readout->font();
    font.setPixelSize(12);
    readout->setFont(font);
    column->addWidget(readout, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Kept so that build() can update both in place; clearView() drops them together with the box.
    bar_ = bar;
    readout_ = readout;
    return box;
}

// Builds the failure view with its message and, where trying again can help, a retry button.
// Without the button retry_ stays null, as clearView() left it, and build() checks for that.
QWidget* FileVisualizer::errorGettingFileWidget(const QString& message, bool offerRetry) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* label = new QLabel(box);
    label->setObjectName(QStringLiteral("downloadFailure"));
    ui::setPlainText(label, message);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The full width, so the layout gives a wrapped text the height of all its lines.
    column->addWidget(label);
    text_ = label;
    if (offerRetry) {
        column->addSpacing(8);
        auto* button = new QPushButton(texts::kTryAgain, box);
        button->setObjectName(QStringLiteral("retryDownload"));
        // The click leads through changed() to build(), which replaces this very box while the
        // click is still being delivered; clearView() allows for that by deleting it later.
        connect(button, &QPushButton::clicked, this, [this] { state_->_initiateFileDownload(); });
        column->addWidget(button, 0, Qt::AlignHCenter);
        retry_ = button;
    }
    column->addStretch(1);
    return box;
}

// Picks the view for a downloaded file. Data explorer, HDF5 and JSON files have builders of their
// own because they need extra arguments or background work; the remaining kinds take little more
// than the path and go to documentView().
QWidget* FileVisualizer::fileVisualizationWidget(const QString& path) {
    const QString name = QString::fromStdString(file_->filename);
    const ViewerKind kind = chooseViewer(file_->type, name);
    chosen_ = kind;
    switch (kind) {
        case ViewerKind::dataExplorer:
            return buildDataExplorerWidget(path);
        case ViewerKind::hdf5Check:
            return plotHdf5ifCompatible(path);
        case ViewerKind::json:
            return jsonView(path);
        case ViewerKind::unsupported: {
            QWidget* view = centredText(unsupportedFileText(name));
            text_ = qobject_cast<QLabel*>(view);
            return view;
        }
        default:
            return documentView(kind, path);
    }
}

QWidget* FileVisualizer::documentView(ViewerKind kind, const QString& path) {
    // A supplied buildView takes over here for each document kind, and the same callable is
    // consulted for JSON and the data explorer at their own places.
    if (deps_.buildView) return deps_.buildView(kind, path, file_, dataset_, nullptr);
    switch (kind) {
        case ViewerKind::markdown:
            return new viewers::MarkdownViewerWidget(path);
        case ViewerKind::code:
            return new viewers::CodeViewerWidget(path);
        case ViewerKind::text:
            return new viewers::SimpleTextFileViewer(path);
        case ViewerKind::image:
            return new ImageViewer(path, dataset_, file_);
        case ViewerKind::notebook:
            return new viewers::JupyterNotebookViewer(path);
        case ViewerKind::html:
            return new viewers::HtmlFileWebViewerWindows(path);
        case ViewerKind::pdf:
            return new viewers::PDFViewerWidget(path);
        default:
            return centredText(unsupportedFileText(QString::fromStdString(file_->filename)));
    }
}

// Returns a holder at once and fills it when the worker is done. The size is checked first, so an
// oversized file costs neither a read nor a thread.
QWidget* FileVisualizer::jsonView(const QString& path) {
    const qint64 size = QFileInfo(path).size();
    if (size > kLargestJsonBytes) {
        QWidget* view = centredText(jsonTooLargeText(size));
        text_ = qobject_cast<QLabel*>(view);
        return view;
    }
    auto* holder = new QWidget();
    // followView() looks for this mark and then leaves the reporting to the callback below;
    // without it the file would count as shown while the waiting text still stands.
    holder->setProperty("vardeloJsonPending", true);
    auto* layout = new QStackedLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* waiting = qobject_cast<QLabel*>(centredText(texts::kJsonLoading));
    layout->addWidget(waiting);
    text_ = waiting;

    // The viewer's model, its tree built on the worker and moved to the UI thread; deleted
    // there too, through its event loop, unless the view took it: the last reference may drop
    // on the worker when the visualizer is gone before the result arrives.
    struct DecodedModel {
        json_explorer::JsonExplorerModel* model = nullptr;
        DecodedModel() = default;
        DecodedModel(const DecodedModel&) = delete;
        DecodedModel& operator=(const DecodedModel&) = delete;
        ~DecodedModel() {
            if (model) model->deleteLater();
        }
        std::unique_ptr<json_explorer::JsonExplorerModel> take() {
            // Empties the pointer while handing the model over, so the destructor does not also
            // delete what the view now owns. The holder is shared, which is why this works through
            // a constant result.
            return std::unique_ptr<json_explorer::JsonExplorerModel>(std::exchange(model, nullptr));
        }
    };
    struct Decoded {
        std::shared_ptr<DecodedModel> model;
        QString error;
        bool tooManyValues = false;
    };
    // Read, decoded and its tree built on a worker: a large document would hold the UI for
    // seconds.
    QThread* ui = thread();
    // The worker gets copies of the path and the UI thread pointer and touches no widget. Problems
    // travel back in the result's error text, not as exceptions.
    rest::Future<Decoded> decoding = runInBackground([path, ui]() {
        Decoded out;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return out;
        }
        // Reads one byte past the limit to notice a file that grew after the size check: with a
        // limit of 100 bytes, up to 101 are read, and getting 101 means it is too large. Memory
        // stays bounded however much it grew.
        const QByteArray bytes = file.read(kLargestJsonBytes + 1);
        if (bytes.size() > kLargestJsonBytes) {
            out.error =
                QStringLiteral("the file grew beyond %1").arg(formatBytes(kLargestJsonBytes));
            return out;
        }
        auto value = json_explorer::decodeJsonFileBytes(bytes, kMostJsonValues, &out.error,
                                                        &out.tooManyValues);
        if (value) {
            auto model = std::make_unique<json_explorer::JsonExplorerModel>(std::move(*value));
            // Must happen here on the worker: Qt lets an object be pushed to another thread only
            // from the thread it lives in, and only while it has no parent.
            model->moveToThread(ui);
            out.model = std::make_shared<DecodedModel>();
            out.model->model = model.release();
        }
        return out;
    });
    QPointer<QWidget> guard(holder);
    QPointer<FileVisualizer> self(this);
    decoding.onFinished([guard, self, layout, waiting, path](const rest::Future<Decoded>& done) {
        // Either may be gone by now, as clearView() deletes the holder when the view changes. The
        // layout and the waiting label live inside the holder, so checking it covers them too.
        if (!guard || !self) return;
        QWidget* next = nullptr;
        QLabel* note = nullptr;
        // A failed future is put into the same form as a decoding error, so one chain of branches
        // below covers both.
        const Decoded result =
            done.hasError() ? Decoded{nullptr, exceptionText(done.error()), false} : done.value();
        if (result.model && result.model->model) {
            if (self->deps_.buildView)
                next = self->deps_.buildView(ViewerKind::json, path, self->file_, self->dataset_,
                                             nullptr);
            else
                next = new json_explorer::JsonExplorerWidget(result.model->take());
        } else if (result.tooManyValues) {
            note = qobject_cast<QLabel*>(self->centredText(jsonTooManyValuesText()));
            next = note;
        } else {
            // The details go to the log, while the user sees a fixed text.
            self->deps_.logError(QStringLiteral("error loading json file: ") + result.error);
            note = qobject_cast<QLabel*>(self->centredText(texts::kJsonError));
            next = note;
        }
        layout->addWidget(next);
        layout->setCurrentWidget(next);
        layout->removeWidget(waiting);
        waiting->deleteLater();
        // Repointed only if it still names the waiting label, which is about to be deleted. When a
        // viewer took its place note is null, so text_ becomes null as well.
        if (self->text_ == waiting) self->text_ = note;
        // Errors count as shown too, so whoever waits for fileShown() is not left waiting after a
        // JSON file that could not be decoded.
        QTimer::singleShot(self->deps_.shownDelayMs, self, [self] {
            if (self) self->markShown();
        });
    });
    return holder;
}

// Asks whether the file can be plotted and shows a waiting text until the answer comes. A yes
// opens the data explorer, a no explains why there is no plot, and a failure gives one of two
// error texts.
QWidget* FileVisualizer::plotHdf5ifCompatible(const QString& path) {
    auto* holder = new QWidget();
    auto* layout = new QStackedLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* waiting = new QLabel(texts::kCheckingHdf5, holder);
    waiting->setAlignment(Qt::AlignCenter);
    layout->addWidget(waiting);
    text_ = waiting;

    rest::Future<bool> answer;
    try {
        answer = deps_.plottable(QString::fromStdString(file_->uuidAndVersionId()), path);
    } catch (...) {
        // An exception thrown while asking becomes a failed future, so the handler below is the
        // one place that deals with failures.
        answer = rest::Future<bool>::failed(std::current_exception());
    }
    QPointer<QWidget> guard(holder);
    QPointer<FileVisualizer> self(this);
    const QString name = QString::fromStdString(file_->filename);
    answer.onFinished([guard, self, layout, waiting, path, name](const rest::Future<bool>& done) {
        if (!guard || !self) return;
        QWidget* next = nullptr;
        QLabel* note = nullptr;
        if (done.hasError()) {
            std::optional<QString> damaged;
            // Damage to the file itself is told to the user with its cause and is not logged; any
            // other failure is logged and shown as a general text.
            try {
                std::rethrow_exception(done.error());
            } catch (const DamagedHdf5File& e) {
                damaged = QString::fromStdString(e.what());
            } catch (...) {
            }
            if (damaged) {
                note = qobject_cast<QLabel*>(self->centredText(explorer::unreadableText(name, *damaged)));
            } else {
                self->deps_.logError(transfer::failureText(done.error()));
                note = qobject_cast<QLabel*>(self->centredText(texts::kHdf5Error));
            }
            next = note;
        } else if (done.value()) {
            next = self->buildDataExplorerWidget(path);
        } else {
            note = qobject_cast<QLabel*>(self->centredText(hdf5NotPlottableText(name)));
            next = note;
        }
        layout->addWidget(next);
        layout->setCurrentWidget(next);
        layout->removeWidget(waiting);
        waiting->deleteLater();
        // The data explorer leaves note null, so text_ is cleared here rather than left pointing
        // at the deleted waiting label.
        if (self->text_ == waiting) self->text_ = note;
    });
    return holder;
}

// Used both for files of a stored data kind and after a positive HDF5 check. The dataset may be
// null; its UUID and the caption are then empty.
QWidget* FileVisualizer::buildDataExplorerWidget(const QString& path) {
    if (deps_.buildView)
        return deps_.buildView(ViewerKind::dataExplorer, path, file_, dataset_, nullptr);
    const QString base = SessionSettings::datasetWebLinkBase();
    explorer::DataExplorerArgs args;
    args.datasetUuid = dataset_ ? QString::fromStdString(dataset_->uuid) : QString();
    // The key names the file together with its version, the same one the HDF5 check uses, so two
    // versions of a file do not share a key.
    args.fileKey = QString::fromStdString(file_->uuidAndVersionId());
    args.path = path;
    args.caption =
        dataset_ ? dataExplorerCaption(base, dataset_->uuid, dataset_->name, dataset_->description)
                 : QString();
    args.dataTempDir = getDataTempDir();
    args.datasetWebLinkBase = base;
    // The plot theme follows the palette as it is at the moment the view is built.
    args.theme = paletteIsDark() ? plot::PlotTheme::dark() : plot::PlotTheme::light();
    return new explorer::DataExplorer(std::move(args));
}

}  // namespace vardelo
