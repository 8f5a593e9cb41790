#pragma once

// The state and rules of the file strip of an opened dataset and of its entries, without
// widgets: grouping, the shown version, taps, the context menu's items and the ranking
// toggles with the selection that follows a hide.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/value_notifier.h"
#include "screens/opened_dataset/file_selection.h"

namespace vardelo::file_strip {

using file_selection::FileGroups;
using file_selection::FileList;
using Clock = std::chrono::steady_clock;

// Starts a ranking write for one version; nobody waits for it.
using RankingWriter = std::function<void(const FileDBPtr& version, std::int64_t ranking)>;
// FileUpdater::updateSingleFile, its failure handed to the handler of uncaught errors.
RankingWriter defaultRankingWriter();

struct MenuItem {
    QString label;
    QString value;
    bool operator==(const MenuItem&) const = default;
};

// Whether a version may become a thumbnail / is one in use / is a removed one.
struct ThumbnailRoles {
    std::function<bool(const FileDB&)> isSupportedImage;
    std::function<bool(const FileDB&)> isThumbnailFile;
    std::function<bool(const FileDB&)> isRemovedThumbnailFile;
};
ThumbnailRoles defaultThumbnailRoles();

class FileEntryModel {
  public:
    static constexpr std::chrono::milliseconds kDoubleTap{300};
    static inline const char* kInconsistentUuids = "Inconsistent UUIDs in fileList";

    struct Inputs {
        FileList versions;  // oldest first, one file UUID
        ValueNotifier<FileDBPtr>* selectedFile = nullptr;
        bool showHidden = false;
        std::function<void()> onFilesChanged;
        std::function<void(const std::string& fileUuid)> selectNextVisibleFile;
        RankingWriter writeRanking;
        ThumbnailRoles roles;
    };

    explicit FileEntryModel(Inputs inputs);

    const FileList& versions() const { return in_.versions; }
    const FileDBPtr& shown() const { return shown_; }
    const std::string& fileUuid() const;
    bool isSelected() const;
    bool showHidden() const { return in_.showHidden; }
    bool hasStar() const;
    bool hasHidden() const;
    // A listed version is kept only on this computer (FileDB::isKeptLocally).
    bool isKeptLocally() const;
    bool hasVersionMenu() const { return in_.versions.size() > 1; }
    // The oldest listed version's file name, with "-" after it when there are several.
    QString label() const;
    // "V<n>" for each listed version, newest first (n counts from 0 for the oldest).
    QStringList versionLabels() const;
    // Index into versionLabels() of the shown version.
    int shownVersionMenuIndex() const;
    void chooseVersion(int menuIndex);

    enum class TapResult { selected, openExternally };
    TapResult tap(Clock::time_point now);

    std::vector<MenuItem> menuItems() const;

    // The notifier changed: follows it when it holds a version of this file. Answers
    // whether the shown version was looked up again (the entry redraws then).
    bool onSelectedFileChanged();
    // A new version list: answers whether the entry changed. A newest-version follow of
    // the selected file leaves the version to select in pendingSelection().
    bool setVersions(FileList versions, bool showHidden);
    FileDBPtr takePendingSelection();
    // Throws std::logic_error with kInconsistentUuids when versions of several files mix.
    void checkUuidConsistency() const;

    void toggleFavoriteForAllVersions();
    void toggleFavoriteForVersion();
    void toggleVisibilityForAllVersions();
    void toggleVisibilityForVersion();
    bool shownIsRemovedThumbnail() const;
    // Every listed version gets ranking (-2 removes, -1 restores), in memory at once; the
    // dataset's thumbnail list is dropped and the tiles laid out again.
    void setThumbnailRanking(std::int64_t ranking);

  private:
    void lookUpShown();
    void write(const FileDBPtr& version, std::int64_t ranking);

    Inputs in_;
    FileDBPtr shown_;
    FileDBPtr pendingSelection_;
    std::optional<Clock::time_point> lastTap_;
    bool wasSelected_ = false;
};

// The strip's grouped list, regrouped only when the versions are out of date or the
// show-hidden switch changed.
class FileStripModel {
  public:
    FileStripModel(ValueNotifier<FileDBPtr>& selectedFile, FileList files, bool showHidden);

    const FileGroups& fileEtnries() const { return fileEtnries_; }
    const FileList& files() const { return files_; }
    bool showHidden() const { return showHidden_; }
    // Answers whether the list was regrouped (keys or times changed); otherwise the groups
    // stay and hold the new views.
    bool setFiles(FileList files, bool showHidden);
    bool isSelected(const std::string& fileUuid) const;
    void selectNextVisibleFile(const std::string& fileUuid);

  private:
    ValueNotifier<FileDBPtr>& selectedFile_;
    FileList files_;
    bool showHidden_;
    FileGroups fileEtnries_;
};

}  // namespace vardelo::file_strip
