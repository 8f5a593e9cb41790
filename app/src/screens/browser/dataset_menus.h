#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "gateway/dataset_refresh.h"
#include "models/dataset_db.h"
#include "rest/future.h"
#include "ui_common/snack_bar.h"

namespace vardelo {

// One entry of a dataset menu: what choosing it does, its value and its label.
struct DatasetMenuEntry {
    enum class Kind { copy, ranking, save };
    Kind kind = Kind::copy;
    std::optional<QString> value;
    QString label;
};

// What a save of a copy reports while it runs: the bytes fetched so far, then its end,
// once, on every way out.
struct SaveProgress {
    std::function<void(qint64 received, qint64 total)> received;
    std::function<void()> ended;
};
// The progress of a save of the named file; none: the save reports nothing.
using SaveProgressSource = std::function<SaveProgress(const QString& fileName)>;

class OpenedDatasetsPanelModel;
// The saves said in that dataset tab, as long as it is open.
SaveProgressSource saveProgressIn(OpenedDatasetsPanelModel& tab);

// Ends a save's progress when it goes out of scope.
class SaveProgressScope {
  public:
    explicit SaveProgressScope(SaveProgress progress) : progress_(std::move(progress)) {}
    ~SaveProgressScope() {
        if (progress_.ended) progress_.ended();
    }
    SaveProgressScope(const SaveProgressScope&) = delete;
    SaveProgressScope& operator=(const SaveProgressScope&) = delete;
    // For getFileFromDisk: none when nothing listens.
    std::function<void(qint64, qint64)> received() const { return progress_.received; }

  private:
    SaveProgress progress_;
};

// Where a menu reports its results and how it puts a re-read record back into the list.
struct DatasetMenuContext {
    explicit DatasetMenuContext(DatasetRefresh through) : datasets(through) {}

    // The writes and re-reads of the records.
    DatasetRefresh datasets;
    // Messages appear at the bottom of this view's window, only while it is shown.
    QPointer<QWidget> view;
    // Replaces the list entry of the record's UUID; throws when it is not listed.
    std::function<void(const DatasetDBPtr&)> replaceDataset;
    // The saves of copies show their progress here; none: they show none.
    SaveProgressSource saveProgress;
};

// The folder below downloads that a dataset's copies go to, created with its parents: one
// component of at most 255 bytes that keeps the " - <UUID without dashes>" end.
QString datasetDownloadsFolder(const QString& downloads, const QString& folderName);
// Copies source into folder under fittedFileName(name), replacing an older copy, and
// stamps it with now; answers the copy's path. Throws on any failure.
QString copyIntoDownloads(const QString& source, const QString& folder, const QString& name);

// The name, or the name with "_2", "_3"… before its extension, whose fileNameKey is not
// among takenKeys; that key is taken then.
QString unusedName(std::set<QString>& takenKeys, const QString& name);

// One save into a dataset's downloads folder: an earlier save's copy is replaced, a copy this
// save wrote never is (a second name of the same key gets a suffix).
class DownloadsSave {
  public:
    explicit DownloadsSave(QString folder);
    // copyIntoDownloads under name or its unused form; answers the copy's path. Throws as
    // copyIntoDownloads does.
    QString copy(const QString& source, const QString& name);
    // How many of the copies are in the folder now under the names they were written with.
    int onDisk() const;

  private:
    QString folder_;
    std::set<QString> keys_;
    std::set<QString> written_;
};

// Shows the transient message when the view is still shown.
void showDatasetMenuMessage(const DatasetMenuContext& context, const QString& text);

// The web application's page of a dataset: the base (ending in "/dataset/", added when it
// is missing, never doubled) and the UUID without dashes.
QString datasetWebLink(const std::string& uuid, const QString& base);
QString datasetWebLink(const std::string& uuid);
// The process's base address of dataset pages; replaceable for tests.
QString datasetWebLinkBaseAddress();

// A Python string literal of the text, in single quotes, with backslash escapes for
// quotes, backslashes and control characters.
QString pythonStringLiteral(const QString& text);
// The text with control characters escaped, so it stays on one line.
QString oneLineText(const QString& text);
// "2024-01-01 12:00:00.000Z", three more digits when the microseconds are not zero.
QString detailsTimeText(fenlow::DateTime time);

class DatasetCopyMenu {
  public:
    DatasetCopyMenu(DatasetDBPtr dataset, DatasetMenuContext context);

    std::vector<DatasetMenuEntry> buildDropdownItems() const;
    // Copies, or hides/unhides and re-reads; failures of the ranking write fail the future.
    rest::Future<rest::Unit> onItemClicked(const DatasetMenuEntry& entry);

    static QString datasetDetailsToString(const DatasetDB& dataset);
    static QString pythonImportSnippet(const DatasetDB& dataset);

  private:
    DatasetDBPtr dataset_;
    DatasetMenuContext context_;
};

class DatasetMultiSelectionMenu {
  public:
    DatasetMultiSelectionMenu(std::vector<DatasetDBPtr> selected, DatasetMenuContext context);

    std::vector<DatasetMenuEntry> buildDropdownItems() const;
    rest::Future<rest::Unit> onItemClicked(const DatasetMenuEntry& entry);
    QString _getCopyText(const QString& value) const;

  private:
    std::vector<DatasetDBPtr> selected_;
    DatasetMenuContext context_;
};

// What a save says, and in which tone.
struct DatasetSaveReport {
    QString text;
    ui::SnackTone tone = ui::SnackTone::neutral;
    bool operator==(const DatasetSaveReport&) const = default;
};

// The outcome of saving files into a folder: only files written count as saved; a file
// that could not be fetched or copied is counted apart, the first failure's text kept.
class DatasetSaveTally {
  public:
    void addSaved() { ++saved_; }
    void addFailed(const QString& text);
    int saved() const { return saved_; }
    int failed() const { return failed_; }
    // "N files saved to <folder>", or with failures, in the warning tone:
    // "S of N files saved to <folder>; F could not be saved: <first failure>".
    DatasetSaveReport report(const QString& folder) const;
    // The one file of "save current" could not be saved: "Error saving file: <text>".
    static DatasetSaveReport singleFailure(const QString& text);

  private:
    int saved_ = 0;
    int failed_ = 0;
    QString firstFailure_;
};

class DatasetOptions {
  public:
    using ExportList = std::vector<std::pair<FileDBPtr, QString>>;
    // Where saved copies go; none when the platform names no downloads folder.
    using DownloadsFolderSource = std::function<std::optional<QString>()>;

    DatasetOptions(DatasetDBPtr dataset, FileDBPtr currentFile, DatasetMenuContext context,
                   DownloadsFolderSource downloads = {});

    std::vector<DatasetMenuEntry> buildDropdownItems() const;
    // Saves copies; shows the result as a message and answers it (none when nothing was
    // tried: no downloads folder, no current file, an unknown value).
    rest::Future<std::optional<DatasetSaveReport>> onItemSelected(const QString& value);
    // The downloads folder, created when missing; none when none is known.
    std::optional<QString> _getDownloadsFolder() const;
    ExportList _resolveFilesForExport(bool latestOnly) const;
    static ExportList resolveFilesForExport(const DatasetDB& dataset, bool latestOnly);
    // "<name with \ / : * ? " < > | replaced by _> - <UUID without dashes>"
    static QString exportFolderName(const DatasetDB& dataset);

  private:
    DatasetDBPtr dataset_;
    FileDBPtr currentFile_;
    DatasetMenuContext context_;
    DownloadsFolderSource downloads_;
};

}  // namespace vardelo
