/*
 * Holds the rules of the file strip without any widgets: FileStripModel groups a dataset's files
 * by uuid, and FileEntryModel decides for one group which version is shown, which marks and menu
 * items it has and what a tap does. User actions end in the selectedFile notifier or in
 * writeRanking, mostly followed by onFilesChanged. Fresh data comes back through setFiles and
 * setVersions, which tell their caller whether the list really changed. An entry's versions share
 * one uuid and are ordered with the newest last, on which the version labels and the move to a
 * newer version rely.
 */
#include "screens/browser/file_strip_model.h"

#include <map>

#include <QTextStream>
#include <stdexcept>

#include "gateway/file_updater.h"
#include "logging/uncaught_errors.h"
#include "models/dataset_db.h"
#include "models/tile_layout.h"
#include "utils/error_texts.h"
#include "utils/file_name_rules.h"

namespace vardelo::file_strip {

namespace {
void debugLine(const QString& text) {
    QTextStream out(stdout);
    out << text << Qt::endl;
}
// The ranking carries two marks in one number: 1 and above is starred, 0 is plain, below 0 is
// hidden. A version can therefore not be starred and hidden at once.
bool isVisible(const FileDBPtr& f) {
    return f->ranking >= 0;
}
}  // namespace

RankingWriter defaultRankingWriter() {
    return [](const FileDBPtr& version, std::int64_t ranking) {
        // Nobody waits for it: a failure is logged by the updater, then ends up here.
        FileUpdater::updateSingleFile(*version, ranking).onError([](std::exception_ptr failure) {
            reportUncaughtError(UncaughtSource::runtime, exceptionText(failure));
        });
    };
}

// The three functions are given by position, so their order has to follow that of the members of
// ThumbnailRoles.
ThumbnailRoles defaultThumbnailRoles() {
    return {
        [](const FileDB& f) { return isSupportedImage(QString::fromStdString(f.filename)); },
        [](const FileDB& f) { return DatasetDB::isThumbnailFile(f); },
        [](const FileDB& f) { return DatasetDB::isRemovedThumbnailFile(f); },
    };
}

// Fills in the defaults before anything uses them; the roles are replaced as a whole when
// isSupportedImage is empty. Throws std::logic_error if the versions differ in uuid. wasSelected_
// is the starting value with which setVersions later compares.
FileEntryModel::FileEntryModel(Inputs inputs) : in_(std::move(inputs)) {
    if (!in_.writeRanking) in_.writeRanking = defaultRankingWriter();
    if (!in_.roles.isSupportedImage) in_.roles = defaultThumbnailRoles();
    checkUuidConsistency();
    const FileDBPtr selected = in_.selectedFile ? in_.selectedFile->value() : nullptr;
    shown_ = file_selection::shownVersionFor(in_.versions, selected);
    wasSelected_ = isSelected();
}

// The reference points into the first version, or to a static empty string when there is none, so
// a caller that needs the uuid beyond a change of the list has to copy it.
const std::string& FileEntryModel::fileUuid() const {
    static const std::string none;
    return in_.versions.empty() ? none : in_.versions.front()->uuid;
}

// Compares the file's uuid and not the version, so the entry counts as selected whichever of its
// versions is.
bool FileEntryModel::isSelected() const {
    const FileDBPtr selected = in_.selectedFile ? in_.selectedFile->value() : nullptr;
    return selected && !in_.versions.empty() && selected->uuid == fileUuid();
}

// One version with the mark is enough, here as in hasHidden and isKeptLocally, so an entry can
// show star and hidden mark together.
bool FileEntryModel::hasStar() const {
    for (const auto& v : in_.versions)
        if (v->ranking >= 1) return true;
    return false;
}

bool FileEntryModel::hasHidden() const {
    for (const auto& v : in_.versions)
        if (v->ranking < 0) return true;
    return false;
}

bool FileEntryModel::isKeptLocally() const {
    for (const auto& v : in_.versions)
        if (v->isKeptLocally()) return true;
    return false;
}

QString FileEntryModel::label() const {
    if (in_.versions.empty()) return {};
    QString text = QString::fromStdString(in_.versions.front()->filename);
    // The dash leads over to the version button beside the name: "scan.png-" followed by "V2".
    if (hasVersionMenu()) text += QStringLiteral("-");
    return text;
}

// The number is the place in the list, not the versionId, and the last version comes first: three
// versions give V2, V1, V0.
QStringList FileEntryModel::versionLabels() const {
    QStringList labels;
    for (int i = static_cast<int>(in_.versions.size()) - 1; i >= 0; --i)
        labels << QStringLiteral("V%1").arg(i);
    return labels;
}

// Turns the list place round to match versionLabels: of three versions, place 2 gives menu index 0
// and place 0 gives 2. The comparison is between pointers, which is why lookUpShown has to swap
// shown_ for the object from the new list. Without a match the first menu item counts as shown.
int FileEntryModel::shownVersionMenuIndex() const {
    const int n = static_cast<int>(in_.versions.size());
    for (int i = 0; i < n; ++i)
        if (in_.versions[static_cast<std::size_t>(i)] == shown_) return n - 1 - i;
    return 0;
}

// The reverse of shownVersionMenuIndex: with three versions, menu index 0 leads to place 2. An
// index outside the menu is ignored. shown_ is set before the notifier, so listeners already find
// the new version here.
void FileEntryModel::chooseVersion(int menuIndex) {
    const int n = static_cast<int>(in_.versions.size());
    if (menuIndex < 0 || menuIndex >= n) return;
    shown_ = in_.versions[static_cast<std::size_t>(n - 1 - menuIndex)];
    debugLine(QStringLiteral("updated selected file ") + QString::fromStdString(shown_->uuid) +
              QStringLiteral(" + ") + QString::number(shown_->versionId));
    if (in_.selectedFile) in_.selectedFile->setValue(shown_);
}

// The second tap doesn't set the selection, as the first one did so. lastTap_ moves on with each
// tap, so the gap is measured from the previous tap and not from the first of a row.
FileEntryModel::TapResult FileEntryModel::tap(Clock::time_point now) {
    const bool quick = lastTap_ && now - *lastTap_ <= kDoubleTap;
    lastTap_ = now;
    if (quick) return TapResult::openExternally;
    if (in_.selectedFile) in_.selectedFile->setValue(shown_);
    return TapResult::selected;
}

std::vector<MenuItem> FileEntryModel::menuItems() const {
    std::vector<MenuItem> items;
    if (!shown_) return items;
    const bool starred = shown_->ranking >= 1;
    const bool hidden = shown_->ranking < 0;
    const bool several = hasVersionMenu();
    items.push_back({QStringLiteral("Open file externally"), QStringLiteral("open")});
    items.push_back({starred ? QStringLiteral("Un-star file") : QStringLiteral("Star file"),
                     QStringLiteral("toggleFavorite")});
    if (several)
        items.push_back({starred ? QStringLiteral("Un-star this file version")
                                 : QStringLiteral("Star this file version"),
                         QStringLiteral("toggleFavoriteVersion")});
    items.push_back({hidden ? QStringLiteral("Show file") : QStringLiteral("Hide file"),
                     QStringLiteral("toggleVisibility")});
    if (several)
        items.push_back(
            {hidden ? QStringLiteral("Show this version") : QStringLiteral("Hide this version"),
             QStringLiteral("toggleVisibilityVersion")});
    const bool thumb = in_.roles.isThumbnailFile(*shown_);
    const bool removed = in_.roles.isRemovedThumbnailFile(*shown_);
    // A removed thumbnail can be taken back whatever its file type. The two thumbnail items
    // exclude each other: a thumbnail that isn't removed gets only the second one.
    if ((in_.roles.isSupportedImage(*shown_) && !thumb) || removed)
        items.push_back({QStringLiteral("Use as thumbnail"), QStringLiteral("useAsThumbnail")});
    if (thumb && !removed)
        items.push_back(
            {QStringLiteral("Remove from thumbnails"), QStringLiteral("removeThumbnail")});
    items.push_back({QStringLiteral("Save to Downloads"), QStringLiteral("saveAs")});
    return items;
}

// Finds the shown version again in a new list by versionId and takes the new object for it. If
// that version is gone, the last one is shown; an empty list leaves nothing shown.
void FileEntryModel::lookUpShown() {
    if (in_.versions.empty()) {
        shown_.reset();
        return;
    }
    for (const auto& v : in_.versions)
        if (shown_ && v->versionId == shown_->versionId) {
            shown_ = v;
            return;
        }
    shown_ = in_.versions.back();
}

// Returns true only when the new selection is a version of this file. wasSelected_ is brought up
// to date in either case, so that setVersions doesn't mistake this change for a new one.
bool FileEntryModel::onSelectedFileChanged() {
    const FileDBPtr selected = in_.selectedFile ? in_.selectedFile->value() : nullptr;
    wasSelected_ = isSelected();
    if (!selected || in_.versions.empty() || selected->uuid != fileUuid()) return false;
    shown_ = file_selection::shownVersionFor(in_.versions, selected);
    debugLine(QStringLiteral("file changed ") + QString::fromStdString(shown_->uuid) +
              QStringLiteral(" + ") + QString::number(shown_->versionId));
    return true;
}

// Takes a new version list and returns false when neither the files nor the selected state
// changed, though the new objects are stored even then. An entry that showed the latest version
// moves on to the newest: with versions 1, 2 and 2 shown, a list of 1, 2, 3 makes it show 3. With
// 1 shown it stays at 1, since the user's choice of an older version is kept.
bool FileEntryModel::setVersions(FileList versions, bool showHidden) {
    in_.showHidden = showHidden;
    const bool selectedNow = isSelected();
    if (!file_selection::areFilesDifferent(in_.versions, versions) && selectedNow == wasSelected_) {
        in_.versions = std::move(versions);
        lookUpShown();
        return false;
    }
    FileList old = std::move(in_.versions);
    in_.versions = std::move(versions);
    checkUuidConsistency();
    wasSelected_ = selectedNow;
    lookUpShown();
    if (!shown_) return true;
    bool newHasNonCache = false;
    for (const auto& v : in_.versions)
        if (v->type != FileDBType::HDF5_CACHE) newHasNonCache = true;
    // The entry stays put only when the list holds nothing but HDF5_CACHE versions.
    if (shown_->type != FileDBType::HDF5_CACHE || newHasNonCache) {
        const auto& newest = in_.versions.back();
        // Asked of the old list, because in the new one the version that was shown is no longer
        // the last.
        const bool wasLatest = file_selection::isLatestVersion(*shown_, old);
        if (wasLatest && shown_ != newest && shown_->versionId != newest->versionId) {
            shown_ = newest;
            // Only noted here, without touching the notifier; the caller fetches it with
            // takePendingSelection. An entry that isn't selected changes its view but not the
            // selection.
            if (selectedNow) pendingSelection_ = newest;
        }
    }
    return true;
}

// Hands the version out once; a second call gives null until setVersions notes another.
FileDBPtr FileEntryModel::takePendingSelection() {
    FileDBPtr f = std::move(pendingSelection_);
    pendingSelection_.reset();
    return f;
}

void FileEntryModel::checkUuidConsistency() const {
    for (const auto& v : in_.versions)
        if (v->uuid != in_.versions.front()->uuid) throw std::logic_error(kInconsistentUuids);
}

void FileEntryModel::write(const FileDBPtr& version, std::int64_t ranking) {
    in_.writeRanking(version, ranking);
}

// One starred version is enough to clear all: rankings 1, 0, 0 become 0, 0, 0. With no star all
// become 1, which also lifts hiding. onFilesChanged comes once, after the last write.
void FileEntryModel::toggleFavoriteForAllVersions() {
    const std::int64_t ranking = hasStar() ? 0 : 1;
    for (const auto& v : in_.versions) write(v, ranking);
    if (in_.onFilesChanged) in_.onFilesChanged();
}

void FileEntryModel::toggleFavoriteForVersion() {
    if (!shown_) return;
    write(shown_, shown_->ranking < 1 ? 1 : 0);
    if (in_.onFilesChanged) in_.onFilesChanged();
}

// Hides all versions if at least one is visible, otherwise brings them all back to 0. The
// selection moves on before onFilesChanged, while the strip's groups still contain this file and
// its neighbours can be found. With hidden files on display the entry stays, and so does the
// selection.
void FileEntryModel::toggleVisibilityForAllVersions() {
    bool anyVisible = false;
    for (const auto& v : in_.versions)
        if (isVisible(v)) anyVisible = true;
    for (const auto& v : in_.versions) write(v, anyVisible ? -1 : 0);
    if (anyVisible && !in_.showHidden && in_.selectNextVisibleFile)
        in_.selectNextVisibleFile(fileUuid());
    if (in_.onFilesChanged) in_.onFilesChanged();
}

void FileEntryModel::toggleVisibilityForVersion() {
    if (!shown_) return;
    // Read before the write, so the steps below don't depend on whether the writer changes the
    // ranking in the object.
    const bool hiding = isVisible(shown_);
    write(shown_, hiding ? -1 : 0);
    if (hiding && !in_.showHidden) {
        FileDBPtr next;
        // Looks from the newest version back: with versions 1, 2, 3, where 3 is being hidden and 2
        // already is, version 1 gets selected. Only when no visible version is left does the
        // selection go to another file.
        for (auto it = in_.versions.rbegin(); it != in_.versions.rend(); ++it)
            if ((*it)->versionId != shown_->versionId && isVisible(*it)) {
                next = *it;
                break;
            }
        if (next) {
            if (in_.selectedFile) in_.selectedFile->setValue(next);
        } else if (in_.selectNextVisibleFile) {
            in_.selectNextVisibleFile(fileUuid());
        }
    }
    if (in_.onFilesChanged) in_.onFilesChanged();
}

bool FileEntryModel::shownIsRemovedThumbnail() const {
    return shown_ && in_.roles.isRemovedThumbnailFile(*shown_);
}

// Unlike the toggles, this changes the ranking in the objects too, so the entry can redraw at once
// without onFilesChanged. The thumbnail list and the tile layout are refreshed after the loop so
// that they see the new rankings. The dataset is held weakly and may be gone, in which case that
// step is left out.
void FileEntryModel::setThumbnailRanking(std::int64_t ranking) {
    const std::string uuid = fileUuid();
    for (const auto& v : in_.versions) {
        write(v, ranking);
        v->ranking = ranking;
    }
    if (shown_)
        if (auto d = shown_->dataset.lock()) d->invalidateThumbnailFiles();
    refreshDatasetTileLayout();
    if (!in_.showHidden && in_.selectNextVisibleFile) in_.selectNextVisibleFile(uuid);
}

// The groups are made from files_ and showHidden_, so both have to be declared before fileEtnries_
// in the class.
FileStripModel::FileStripModel(ValueNotifier<FileDBPtr>& selectedFile, FileList files,
                               bool showHidden)
    : selectedFile_(selectedFile),
      files_(std::move(files)),
      showHidden_(showHidden),
      fileEtnries_(file_selection::groupFilesByUuid(files_, showHidden_)) {}

// The comparison has to come before files_ is overwritten. Returns true when the groups were made
// anew and the entries have to follow; otherwise the groups keep their order and merely get the
// new objects.
bool FileStripModel::setFiles(FileList files, bool showHidden) {
    const bool regroup =
        showHidden != showHidden_ || file_selection::areFilesDifferent(files_, files);
    files_ = std::move(files);
    showHidden_ = showHidden;
    if (regroup) {
        fileEtnries_ = file_selection::groupFilesByUuid(files_, showHidden_);
        return true;
    }
    // The same groups, holding the new views: what an entry shows of a version (whether it
    // is kept only here) can change while its key and time stay.
    std::map<std::string, FileDBPtr> byKey;
    for (const auto& f : files_) byKey.emplace(f->uuidAndVersionId(), f);
    for (auto& [uuid, versions] : fileEtnries_)
        for (auto& v : versions)
            if (const auto it = byKey.find(v->uuidAndVersionId()); it != byKey.end()) v = it->second;
    return false;
}

bool FileStripModel::isSelected(const std::string& fileUuid) const {
    const auto& s = selectedFile_.value();
    return s && s->uuid == fileUuid;
}

// Where no other visible file is found, the selection stays as it is and is not cleared.
void FileStripModel::selectNextVisibleFile(const std::string& fileUuid) {
    if (FileDBPtr next = file_selection::nextVisibleFile(fileEtnries_, fileUuid))
        selectedFile_.setValue(next);
}

}  // namespace vardelo::file_strip
