/*
 * Holds the state and rules behind one dataset tab and reports changes through signals that the
 * panel redraws from. The constructor copies the record, and start() then attaches the timers and
 * listeners. Each refresh works on that copy, and updatePlotWidgetIfNecessary compares it with a
 * snapshot taken before the pass, to redraw and to inform the list and the open tabs only on a
 * real change. A drop of files becomes an UploadRun shared by its callbacks, so its counts survive
 * the tab: an open tab refreshes and then says the result, a closed one hands it to the sink given
 * at the drop. Callbacks test a QPointer before touching the model.
 */
#include "screens/opened_dataset/opened_datasets_panel_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "logging/app_logger.h"
#include "logging/uncaught_errors.h"
#include "models/dataset_utils.h"
#include "models/ds_list_notifier.h"
#include "prefs_store/storage_service.h"
#include "screens/opened_dataset/file_selection.h"
#include "session/connectivity.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"
#include "ui_common/outside_text.h"
#include "utils/error_texts.h"
#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "models/uploads_in_flight.h"

namespace vardelo {

// Fills the services from one DatasetRefresh. The lambdas hold it by value, while the upload
// progress and the uploads in flight are kept as plain pointers into the gateway's data, so that
// data must live as long as these Deps are used.
OpenedDatasetsPanelModel::Deps& OpenedDatasetsPanelModel::Deps::refreshingThrough(
    DatasetRefresh datasets) {
    addFile = [datasets](FileDBPtr f, QString path) {
        return datasets.addFileToDatasetWithOutcome(std::move(f), std::move(path));
    };
    // Two steps in order: the local record is updated first, then the sync runs on the result.
    // Capturing d keeps the record alive until the second step has begun.
    refreshLocal = [datasets](const DatasetDBPtr& d) {
        return datasets.updateLocalDs(*d).then(
            [datasets, d](const rest::Unit&) { return datasets.syncRemoteToLocalIfMissing(*d); });
    };
    refreshRemote = [datasets](const DatasetDBPtr& d) {
        return datasets.updateRemoteDsAndSyncToLocalDb(*d);
    };
    uploadProgress = &datasets.gateway().data().uploadProgress;
    signedInUser = [datasets] { return datasets.gateway().session().signedInSub(); };
    uploadingHere = [uploads = &datasets.gateway().data().uploadsInFlight](const FileDB& f) {
        return uploads->isUploading(f.uuid, f.versionId);
    };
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

// Leaves the model passive: the timer periods are set but nothing ticks and no listener is
// attached until start(). A first-file pattern that can't be read or compiled counts as none.
OpenedDatasetsPanelModel::OpenedDatasetsPanelModel(const PanelDescription& description,
                                                   OpenedDatasetsNotifier& opened,
                                                   DsListNotifier* list, Deps deps,
                                                   QObject* parent)
    : QObject(parent),
      description_(description),
      opened_(opened),
      list_(list),
      deps_(std::move(deps)) {
    if (!deps_.isConnected)
        deps_.isConnected = [] { return connCheck().status() == ConnectionStatus::connected; };
    // 1. The first-file pattern; 2. the panel's own record.
    try {
        if (auto pattern = SettingsManager::getFirstFileGlobPattern())
            firstFileGlob_ = GlobPattern::compile(*pattern);
    } catch (const std::exception&) {
        // No preferences to read: no pattern.
    }
    // A copy, because the refreshes change this record in place; sharing the description's record
    // would change it for its other holders too.
    dataset_ = description_.dataset->copyWith();
    goneNoticeShown_ = dataset_->goneFromServer;
    unreachableNoticeShown_ = dataset_->serverUnreachable;
    readKeptLocallyNotice();
    localTimer_.setInterval(kLocalRefresh);
    remoteTimer_.setInterval(kRemoteRefresh);
}

// One drop's uploads: counted here so that the counts outlive the tab.
struct OpenedDatasetsPanelModel::UploadRun {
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
    // Where the result goes once the tab is gone.
    Sink afterClose;
    QMetaObject::Connection progress;
    // Forgets the files not begun yet as unfinished (their drop stopped); set at the drop.
    std::function<void(const QStringList&)> stopQueue;
    std::function<void()> takeQueued;

    // Runs at most once, as the exchange empties stopQueue before the call. The files begun are
    // the first ones of paths: with 5 paths and 2 started, mid(2) hands over the last 3. When all
    // have started, the list is empty.
    void stopRest() {
        if (!stopQueue) return;
        const auto stop = std::exchange(stopQueue, {});
        stop(paths.mid(started));
    }

    // Finished files plus the current attempts: 100 bytes done and two files at 30 and 20 give
    // 150. The bytes of a file that failed or was kept locally leave the sum when it ends, so the
    // figure can go down.
    qint64 sentBytes() const {
        qint64 bytes = doneBytes;
        for (const auto& [path, sent] : sentNow) bytes += sent;
        return bytes;
    }
    // Marks the run as closed, so that no further file starts and the result goes to afterClose.
    // Uploads still pending are waited for: the report then comes from the last one to end.
    void tabClosed() {
        if (closed) return;
        closed = true;
        // Files not yet started, and the uploads under way, which need the tab's dataset.
        stoppedByClose = started < int(paths.size()) || pending > 0;
        startsDone = true;
        stopRest();
        reportClosedIfDone();
    }
    // Called both at the close and whenever an upload of a closed run ends, so reported keeps the
    // result from being said twice. Without a sink the run ends silently.
    void reportClosedIfDone() {
        if (!closed || pending > 0 || reported) return;
        reported = true;
        QObject::disconnect(progress);
        if (!afterClose) return;
        // When the close cut the run short, files kept locally count as not sent here: 5 files
        // with 3 uploaded and 1 kept give "3 of 5 files sent, 2 not sent".
        const int total = int(paths.size());
        // A close after the last upload had ended stopped nothing: the ordinary result.
        if (stoppedByClose && uploaded < total)
            afterClose({OpenedDatasetsPanelModel::uploadStoppedText(datasetName, uploaded, total),
                        ui::SnackTone::warning, std::chrono::seconds(10)});
        else
            afterClose(uploadResultMessage(total, uploaded, keptLocally, refused));
    }
};

// The runs are closed first, while the model is still whole, so that a finished one can report at
// once. The listeners exist only after start(), hence the test of started_.
OpenedDatasetsPanelModel::~OpenedDatasetsPanelModel() {
    closeTab();
    localTimer_.stop();
    remoteTimer_.stop();
    if (started_) {
        if (list_) list_->removeListener(listListener_);
        attributeOrderNotifier().removeListener(attributeOrderListener_);
        selectedFile_.removeListener(selectedListener_);
    }
}

// A second call does nothing; otherwise every listener would be added twice, and the destructor
// could remove only the later ones.
void OpenedDatasetsPanelModel::start() {
    if (started_) return;
    started_ = true;
    // 4. The refresh timers. A tick while the last pass of its timer still waits is skipped:
    // a slow server would otherwise hold one more read every period.
    connect(&localTimer_, &QTimer::timeout, this, [this] {
        // The local timer asks this panel's own pass order, while the remote timer below asks the
        // one kept in the record.
        if (localPasses_.mayTick()) refreshDatasetLocal();
    });
    connect(&remoteTimer_, &QTimer::timeout, this, [this] {
        if (dataset_->serverReads.mayTick()) refreshDatasetRemote();
    });
    localTimer_.start();
    remoteTimer_.start();
    // 5. and 7. The listeners; the first choice is therefore not remembered.
    if (list_) listListener_ = list_->addListener([this] { _onListNotifierChange(); });
    // The header orders the attributes by the user's priority list.
    attributeOrderListener_ = attributeOrderNotifier().addListener([this] { emit changed(); });
    selectedListener_ = selectedFile_.addListener([this] { onFileSelectionChanged(); });
}

// The runs are held weakly, as their upload callbacks own them; one that has already gone is
// skipped. Calling this again, as the destructor does, changes nothing because tabClosed acts
// once.
void OpenedDatasetsPanelModel::closeTab() {
    for (const auto& weak : uploadRuns_)
        if (auto run = weak.lock()) run->tabClosed();
}

// Compares uuids, so it is true for both panels when the live dataset is also open in a tab of its
// own. isShownInTabArea tells the two apart.
bool OpenedDatasetsPanelModel::isDatasetViewed() const {
    const auto& current = opened_.currentViewDataset();
    if (current && current->dataset()->uuid == description_.dataset->uuid) return true;
    const auto& live = opened_.liveDataset();
    if (live && live->dataset()->uuid == description_.dataset->uuid)
        return opened_.isLiveTabSelected();
    return false;
}

bool OpenedDatasetsPanelModel::isShownInTabArea() const {
    if (!isDatasetViewed()) return false;
    // With the same dataset live and in its own tab, only the panel whose kind matches the
    // selected tab answers true, so a drop is taken by one of them and not by both.
    return description_.isLive ? opened_.isLiveTabSelected() : !opened_.isLiveTabSelected();
}

// done is called on every path, also when the pass is skipped for being offline or out of view.
// The end of a drop is chained through it, and its result would otherwise never be said.
void OpenedDatasetsPanelModel::refreshDatasetLocal(std::function<void()> done) {
    if (!deps_.refreshLocal || !deps_.isConnected() || !isDatasetViewed()) {
        if (done) done();
        return;
    }
    // Taken before the pass starts: the refresh writes into dataset_ itself, so afterwards nothing
    // else would tell what changed.
    auto previous = dataset_->copyWith();
    QPointer<OpenedDatasetsPanelModel> self = this;
    // The ticket is handed back when the pass finishes, with or without success, which is how
    // mayTick learns that a pass is still waiting. Passes started by a drop take a ticket as well.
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

// Works like the local pass, but takes no ticket here and also updates the notices. The result of
// the future is not looked at: the flags in the record say whether the dataset is gone or the
// server unreachable.
void OpenedDatasetsPanelModel::refreshDatasetRemote(std::function<void()> done) {
    if (!deps_.refreshRemote || !deps_.isConnected() || !isDatasetViewed()) {
        if (done) done();
        return;
    }
    auto previous = dataset_->copyWith();
    QPointer<OpenedDatasetsPanelModel> self = this;
    deps_.refreshRemote(dataset_).onFinished(
        [self, previous, done](const rest::Future<rest::Unit>&) {
            if (self) {
                // One notice, standing while the server keeps answering that the dataset is gone.
                self->goneNoticeShown_ = self->dataset_->goneFromServer;
                self->unreachableNoticeShown_ = self->dataset_->serverUnreachable;
                emit self->noticesChanged();
                self->updatePlotWidgetIfNecessary(previous);
                ++self->remotePassesHandled_;
            }
            if (done) done();
        });
}

// previous is the snapshot from before the pass. When nothing shown differs it returns without a
// signal, so an idle poll causes no redraw from here.
void OpenedDatasetsPanelModel::updatePlotWidgetIfNecessary(const DatasetDBPtr& previous) {
    // Any field the header, the strip or the tile shows, not only the times and files: an
    // attribute changed elsewhere is drawn at the next poll.
    if (DatasetDB::areDatasetsEquivalent(*previous, *dataset_) &&
        DatasetDB::showSameFields(*previous, *dataset_))
        return;
    // The list and the open tabs each get a copy, so that later passes over this record don't
    // change theirs unannounced.
    if (list_) list_->updateDataset(dataset_->copyWith());
    opened_.updateDatasetDb(dataset_->copyWith());
    // A dataset that had no file to show may have received one with this pass, so the first choice
    // is made again. An existing selection is left alone and only redrawn.
    if (!selectedFile_.value()) {
        assignInitialFile();
        setFileToPlot(initFileSelected_);
    } else {
        emit changed();
    }
}

// Takes over the ranking alone, and only from an entry strictly newer than this record; the other
// fields arrive with the refreshes. An equal or older entry is ignored, so a stale list can't undo
// a newer ranking.
void OpenedDatasetsPanelModel::_onListNotifierChange() {
    auto entry = list_ ? list_->getDataset(QString::fromStdString(dataset_->uuid)) : nullptr;
    if (!entry || DatasetDB::areDatasetsEquivalent(*entry, *dataset_)) return;
    if (!(entry->modified > dataset_->modified)) return;
    dataset_->ranking = entry->ranking;
    emit changed();
}

// Only chooses and stores the file in initFileSelected_; the caller shows it with setFileToPlot.
// The last viewed file, the user's pattern and the hidden files switch all go into the choice.
void OpenedDatasetsPanelModel::assignInitialFile() {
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

// Always leaves the gallery. A null file sets the message and leaves selectedFile_ as it was; a
// given file is selected before viewerNeeded is emitted, so whoever handles the signal reads the
// new selection.
void OpenedDatasetsPanelModel::setFileToPlot(const FileDBPtr& file) {
    showGallery_ = false;
    if (file) {
        selectedFile_.setValue(file);
        emit viewerNeeded(file);
    } else {
        noFileMessage_ = kNoFileText;
    }
    emit changed();
}

void OpenedDatasetsPanelModel::onFileSelectionChanged() {
    const FileDBPtr file = selectedFile_.value();
    setFileToPlot(file);
    if (file) emit fileSelected(file);
}

// Stores nothing itself: the returned function does so when the viewer calls it. Both uuids are
// copied now, and the check at the call compares only the file's uuid, so another version of the
// same file still counts as selected.
std::function<void()> OpenedDatasetsPanelModel::lastViewedStore(const FileDBPtr& file) {
    QPointer<OpenedDatasetsPanelModel> self(this);
    return [self, datasetUuid = dataset_->uuid, fileUuid = file->uuid, keep = deps_.lastViewed] {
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
}

// Sets only selectedFile_; the listener attached in start() then asks for the viewer and emits
// fileSelected. Without a neighbour the selection stays. The hidden files switch decides which
// files are stepped through.
void OpenedDatasetsPanelModel::selectNextFile() {
    auto next = file_selection::neighbourFile(
        file_selection::groupFilesByUuid(*dataset_->files, showHiddenFiles_), selectedFile_.value(),
        +1);
    if (next) selectedFile_.setValue(next);
}

void OpenedDatasetsPanelModel::selectPreviousFile() {
    auto previous = file_selection::neighbourFile(
        file_selection::groupFilesByUuid(*dataset_->files, showHiddenFiles_), selectedFile_.value(),
        -1);
    if (previous) selectedFile_.setValue(previous);
}

void OpenedDatasetsPanelModel::switchToGalleryView() {
    auto images = file_selection::imageFiles(*dataset_->files);
    // The same limit as in offersGallery: a single image gives no gallery, also when the switch
    // comes from the keyboard.
    if (images.size() <= 1) return;
    showGallery_ = !showGallery_;
    if (showGallery_) {
        std::vector<FileDBPtr> newest;
        // One picture per file: the last version of each group is taken as its newest, so the
        // grouping must order versions from old to new and yield no empty group.
        for (const auto& [uuid, versions] :
             file_selection::groupFilesByUuid(images, showHiddenFiles_))
            newest.push_back(versions.back());
        emit galleryOpened(newest);
    }
    emit changed();
}

void OpenedDatasetsPanelModel::setShowHiddenFiles(bool show) {
    showHiddenFiles_ = show;
    emit changed();
}

bool OpenedDatasetsPanelModel::offersGallery() const {
    return file_selection::imageFiles(*dataset_->files).size() > 1;
}

// A negative ranking is what marks a version as hidden; one such version is enough.
bool OpenedDatasetsPanelModel::hasHiddenFiles() const {
    return std::any_of(dataset_->files->begin(), dataset_->files->end(),
                       [](const FileDBPtr& f) { return f->ranking < 0; });
}

QString OpenedDatasetsPanelModel::galleryToggleText() const {
    return showGallery_ ? QStringLiteral("Single file view (Ctrl + G)")
                        : QStringLiteral("Gallery view (Ctrl + G)");
}

QString OpenedDatasetsPanelModel::hiddenFilesToggleText() const {
    return showHiddenFiles_ ? QStringLiteral("Hide hidden files")
                            : QStringLiteral("Show hidden files");
}

// The result tells the caller whether to accept the drag. A refused one leaves the drop overlay as
// it is and emits nothing.
bool OpenedDatasetsPanelModel::beginDrag(bool carriesFiles) {
    if (!isShownInTabArea() || !carriesFiles) return false;
    isDragging_ = true;
    emit changed();
    return true;
}

void OpenedDatasetsPanelModel::endDrag() {
    isDragging_ = false;
    emit changed();
}

QString OpenedDatasetsPanelModel::dropOverlayText(const QString& shownName) {
    return QStringLiteral("Drop files here to add them to this dataset (") + shownName +
           QStringLiteral(")");
}

QString OpenedDatasetsPanelModel::droppedFolderText(const QString& path) {
    // A folder may come with a trailing separator, which would leave no name to say.
    return ui::shownText(QFileInfo(QDir::cleanPath(path)).fileName(), ui::kShownNameLimit) +
           QStringLiteral(" is a folder: drop the files inside it");
}

// Starts the files one after another with a pause between the starts, so several uploads may
// overlap. False means the drop was not taken; a drop of folders alone returns true, as it was
// answered with a message.
bool OpenedDatasetsPanelModel::dropFiles(const QStringList& dropped, Sink afterClose) {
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
        emit message({refused, ui::SnackTone::warning, std::chrono::seconds(8)});
    }
    if (paths.isEmpty()) return true;
    auto run = std::make_shared<UploadRun>();
    run->refused = refused;
    run->paths = paths;
    for (const QString& path : paths) {
        // Kept in the same order as paths, since startOne reads sizes by the same index. A file
        // that doesn't exist counts as 0 bytes.
        const qint64 size = std::max<qint64>(0, QFileInfo(path).size());
        run->sizes.push_back(size);
        run->totalBytes += size;
    }
    run->datasetName = QString::fromStdString(dataset_->name);
    run->afterClose = std::move(afterClose);
    // Both parts are needed: files put in the queue without a way to stop it could not be taken
    // back when the drop ends early. The dataset is captured by pointer so that this still works
    // after the tab is gone.
    if (deps_.dropQueue.queue && deps_.dropQueue.stop) {
        const int queue = deps_.dropQueue.queue(*dataset_, paths);
        run->stopQueue = [queue, stop = deps_.dropQueue.stop,
                          dataset = dataset_](const QStringList& rest) {
            stop(queue, *dataset, rest);
        };
        if (deps_.dropQueue.take)
            run->takeQueued = [queue, take = deps_.dropQueue.take] { take(queue); };
    }
    // Registered before the first file starts, so that closeTab reaches the run from then on.
    uploadRuns_.push_back(run);
    QPointer<OpenedDatasetsPanelModel> self = this;
    auto show = [self, run] {
        if (self && !run->closed) self->showUploadProgress(*run);
    };
    if (deps_.uploadProgress)
        run->progress = connect(deps_.uploadProgress, &UploadProgress::sent, this,
                                [run, show](const QString& path, qint64 bytes, qint64) {
                                    // The signal is shared by all uploads, so paths outside this
                                    // run, and files of it that have already ended, are skipped.
                                    // The value is replaced and not added, so a new attempt counts
                                    // from its own start.
                                    auto it = run->sentNow.find(path);
                                    if (it == run->sentNow.end()) return;
                                    it->second = bytes;
                                    show();
                                });
    show();
    auto finish = [self, run, total = int(paths.size())] {
        // Both tests are needed. If the first of 3 files ends during the pause before the second,
        // pending is 0 but startsDone is still false, and the run must go on.
        if (run->pending > 0 || !run->startsDone) return;
        if (!self || run->closed) return run->reportClosedIfDone();
        QObject::disconnect(run->progress);
        // The local pass comes first, then the remote one, and only then the result, so that the
        // files are looked up in the refreshed record. The tab may close during either pass, hence
        // a new test of self in each step.
        self->refreshDatasetLocal([self, run, total] {
            if (!self) return;
            self->refreshDatasetRemote([self, run, total] {
                if (!self) return;
                self->endUploadRun(run);
                self->opened_.addKeptLocallyNotice(self->description_.dataset->uuid,
                                                   run->keptLocally);
                self->readKeptLocallyNotice();
                emit self->noticesChanged();
                // Shows the file started last, found by uuid. If it isn't in the refreshed record,
                // the selection stays as it was.
                for (const auto& f : *self->dataset_->files) {
                    if (QString::fromStdString(f->uuid) == run->lastUuid) {
                        self->setFileToPlot(f);
                        self->initFileSelected_ = f;
                        break;
                    }
                }
                emit self->message(
                    uploadResultMessage(total, run->uploaded, run->keptLocally, run->refused));
                emit self->uploadsFinished();
            });
        });
    };
    auto startOne = std::make_shared<std::function<void(int)>>();
    *startOne = [self, run, paths, finish, show, startOne](int i) {
        if (!self || run->closed) return;
        if (i >= paths.size()) {
            // Set before finish(), which otherwise returns at once. If uploads are still pending,
            // the last one to end calls finish() again.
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
            // The failing file was not counted as started, so stopRest hands it over with the
            // rest. All of them show up as failed in the result, which is computed from the total.
            run->startsDone = true;
            run->stopRest();
            finish();
            return;
        }
        QString uuid = QString::fromStdString(file->uuid);
        run->lastUuid = uuid;
        // The counts and the sentNow entry come before addFile: progress for a path without an
        // entry is dropped, and an upload that ends at once must find itself counted in pending.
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
                // The entry is removed as the size moves to doneBytes, so that the file isn't
                // counted twice. The model isn't needed for any of this counting, which therefore
                // goes on after the tab has closed.
                run->sentNow.erase(path);
                if (!f.hasError() && f.value() == AddFileOutcome::uploaded) run->doneBytes += size;
                ++run->ended;
                --run->pending;
                show();
                finish();
            });
        // A quit keeps the rest at once instead of pacing them out.
        const bool quitting = self->deps_.dropQueue.quitting && self->deps_.dropQueue.quitting();
        // The model is the timer's context, so the next start never fires once it is destroyed; by
        // then tabClosed has handed the remaining files to stopQueue.
        QTimer::singleShot(quitting ? std::chrono::milliseconds(0) : kUploadPause, self,
                           [startOne, i] { (*startOne)(i + 1); });
    };
    (*startOne)(0);
    return true;
}

void OpenedDatasetsPanelModel::showUploadProgress(const UploadRun& run) {
    uploadNoticeText_ = uploadProgressText(run.paths, run.ended, run.sentBytes(), run.totalBytes);
    uploadNoticeShown_ = true;
    emit noticesChanged();
}

void OpenedDatasetsPanelModel::readKeptLocallyNotice() {
    // The count is kept per dataset in the notifier of open datasets and not here, so a panel
    // opened later for the same dataset shows it again.
    keptFiles_ = opened_.keptLocallyNotice(description_.dataset->uuid);
}

QString OpenedDatasetsPanelModel::keptLocallyNoticeText() const {
    return keptFiles_ > 0 ? keptLocallyText(keptFiles_) : QString();
}

void OpenedDatasetsPanelModel::dismissKeptLocallyNotice() {
    opened_.dismissKeptLocallyNotice(description_.dataset->uuid);
    readKeptLocallyNotice();
    emit noticesChanged();
}

// Also clears runs that no longer exist. The notice goes only when no run is left, so a second
// drop still under way keeps its progress in view.
void OpenedDatasetsPanelModel::endUploadRun(const std::shared_ptr<UploadRun>& run) {
    uploadRuns_.erase(std::remove_if(uploadRuns_.begin(), uploadRuns_.end(),
                                     [&](const std::weak_ptr<UploadRun>& w) {
                                         auto held = w.lock();
                                         return !held || held == run;
                                     }),
                      uploadRuns_.end());
    if (uploadRuns_.empty()) uploadNoticeShown_ = false;
}

// filesDone counts every ended upload, also failed and kept ones: 2 ended of 5 reads "Uploading 2
// of 5 files, 1.5 of 4.0 MB". A single file is named instead.
QString OpenedDatasetsPanelModel::uploadProgressText(const QStringList& paths, int filesDone,
                                                     qint64 sentBytes, qint64 totalBytes) {
    const QString bytes = byteProgressText(sentBytes, totalBytes);
    if (paths.size() == 1)
        return QStringLiteral("Uploading ") + ui::shownText(QFileInfo(paths.front()).fileName()) +
               QStringLiteral(", ") + bytes;
    return QStringLiteral("Uploading %1 of %2 files, ").arg(filesDone).arg(paths.size()) + bytes;
}

// The total picks the unit for both numbers so that they compare: 524288 of 1572864 reads "0.5 of
// 1.5 MB", though the first alone would be in kB. Totals under 1024 are given in plain bytes.
QString OpenedDatasetsPanelModel::byteProgressText(qint64 sent, qint64 total) {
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

OpenedDatasetsPanelModel::SaveCopyReport OpenedDatasetsPanelModel::beginSaveCopy(
    const QString& fileName) {
    // Saves are told apart by this number and not by name, as two copies of the same file may run
    // at once.
    const int id = ++lastSaveId_;
    saves_.push_back({id, fileName});
    emit noticesChanged();
    QPointer<OpenedDatasetsPanelModel> self = this;
    SaveCopyReport report;
    report.progress = [self, id](qint64 received, qint64 total) {
        // A download may report from its own thread; the model is read on its own.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, received, total] {
                // Tested here, on the application's thread, because the tab may have closed while
                // a queued report was waiting.
                if (self) self->reportSaveCopy(id, received, total);
            },
            QThread::currentThread() == QCoreApplication::instance()->thread()
                ? Qt::DirectConnection
                : Qt::QueuedConnection);
    };
    // Once, on the thread the save ends on: the save's own coroutine.
    report.end = [self, id] {
        if (self) self->endSaveCopy(id);
    };
    return report;
}

// An unknown id is ignored: a queued report can arrive after its save has ended.
void OpenedDatasetsPanelModel::reportSaveCopy(int id, qint64 received, qint64 total) {
    for (SaveCopy& save : saves_) {
        if (save.id != id) continue;
        save.received = received;
        save.total = total;
        emit noticesChanged();
        return;
    }
}

void OpenedDatasetsPanelModel::endSaveCopy(int id) {
    const auto gone = std::remove_if(saves_.begin(), saves_.end(),
                                     [id](const SaveCopy& save) { return save.id == id; });
    if (gone == saves_.end()) return;
    saves_.erase(gone, saves_.end());
    emit noticesChanged();
}

QString OpenedDatasetsPanelModel::saveNoticeText() const {
    if (saves_.empty()) return {};
    // The save begun last speaks for all; the text adds the number running when there are more.
    const SaveCopy& latest = saves_.back();
    return saveProgressText(latest.fileName, int(saves_.size()), latest.received, latest.total);
}

// Empty while the size is not known, so that no false share is drawn. 30 of 120 bytes give 0.25,
// and more bytes than announced stay at 1.0.
std::optional<double> OpenedDatasetsPanelModel::saveNoticeShare() const {
    if (saves_.empty() || saves_.back().total <= 0) return std::nullopt;
    return std::clamp(double(saves_.back().received) / double(saves_.back().total), 0.0, 1.0);
}

QString OpenedDatasetsPanelModel::saveProgressText(const QString& fileName, int running,
                                                   qint64 received, qint64 total) {
    QString text = QStringLiteral("Saving a copy of ") + ui::shownText(fileName);
    if (total > 0) text += QStringLiteral(", ") + byteProgressText(received, total);
    if (running > 1) text += QStringLiteral(" (%1 saves running)").arg(running);
    return text;
}

QString OpenedDatasetsPanelModel::uploadStoppedText(const QString& datasetName, int sent,
                                                    int total) {
    return QStringLiteral(
               "Upload to %1 stopped when its tab was closed: %2 of %3 files sent, %4 not sent")
        .arg(ui::shownText(datasetName))
        .arg(sent)
        .arg(total)
        .arg(total - sent);
}

PanelMessage OpenedDatasetsPanelModel::uploadResultMessage(int total, int uploaded,
                                                           int keptLocally,
                                                           const QString& refused) {
    // Whatever was neither uploaded nor kept is a failure, including files never started after an
    // error. With 5 files, 3 uploaded and 1 kept, 1 failed: the failure tone, shown for 8 seconds.
    const int failed = total - uploaded - keptLocally;
    QString text = uploadResultText(total, uploaded, keptLocally, failed);
    if (!refused.isEmpty()) text += QStringLiteral("; ") + refused;
    const bool warn = keptLocally > 0 || !refused.isEmpty();
    return {text,
            failed > 0 ? ui::SnackTone::failure
                       : (warn ? ui::SnackTone::warning : ui::SnackTone::neutral),
            std::chrono::seconds(failed > 0 || warn ? 8 : 4)};
}

// Parts with a count of zero are left out; only a complete upload gets the bare word. Neither the
// tone nor the duration is decided here.
QString OpenedDatasetsPanelModel::uploadResultText(int total, int uploaded, int keptLocally,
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

// Counts versions that have a remote record not yet secured, that aren't waiting here as a
// complete unsynchronized copy, and that this computer isn't uploading now. Without the
// uploadingHere service it gives 0, as an upload under way would look unfinished.
int OpenedDatasetsPanelModel::unfinishedVersions() const {
    if (!deps_.uploadingHere || !dataset_ || !dataset_->files) return 0;
    int count = 0;
    for (const FileDBPtr& file : *dataset_->files) {
        if (!file || !file->remoteFile ||
            file->remoteFile->status() == kaplet_client::FileStatus::secured)
            continue;
        // A copy kept here is sent later; the kept notice says it.
        const auto& local = file->localFile;
        if (local && local->localPath && !local->synchronized &&
            local->status == fenlow::LocalFileStatus::complete)
            continue;
        if (!deps_.uploadingHere(*file)) ++count;
    }
    return count;
}

QString OpenedDatasetsPanelModel::unfinishedVersionsText(int versions) {
    return versions == 1
               ? QStringLiteral("1 version here did not finish uploading; it is not on the server")
               : QStringLiteral("%1 versions here did not finish uploading; they are not on the "
                                "server")
                     .arg(versions);
}

QString OpenedDatasetsPanelModel::keptLocallyText(int files) {
    return files == 1 ? QStringLiteral("1 file kept on this computer; not on the server yet")
                      : QStringLiteral("%1 files kept on this computer; not on the server yet")
                            .arg(files);
}

}  // namespace vardelo
