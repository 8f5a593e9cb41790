/*
 * Builds the entries of three dataset menus and carries out the one chosen: text for the
 * clipboard, a ranking write, or file copies in the downloads folder. For one dataset the copy
 * entries already hold the finished text; for a multi-selection and for saving, the entry holds a
 * key word that is worked out on the click. A ranking click writes through DatasetUpdater,
 * re-reads the records through the context's DatasetRefresh and then hands copies to the list. A
 * save resolves the files and their names, fetches and copies them one after another with saveOne,
 * and turns the outcome into one message. One DownloadsSave has to serve a whole save, since it
 * remembers the names used so far.
 */
#include "screens/browser/dataset_menus.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <set>

#include "core/futures.h"
#include "fenlow/encodings.h"
#include "models/dataset_services.h"
#include "platform/platform_paths.h"
#include "screens/browser/dataset_updater.h"
#include "screens/opened_dataset/opened_datasets_panel_model.h"
#include "session/session_settings.h"
#include "ui_common/clipboard.h"
#include "ui_common/snack_bar.h"
#include "utils/download_failure_text.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"
#include "utils/safe_paths.h"

namespace vardelo {

namespace {

QString withoutDashes(const std::string& uuid) {
    return q(uuid).remove(QLatin1Char('-'));
}

const QString kDatasetPath = QStringLiteral("/dataset/");

QString pythonList(const QStringList& items) {
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The copy's name with insert placed before its extension (from the last "."; a name whose
// only dot starts it, ".bashrc", has none), cut to one component that keeps both: a
// shortened name never loses what tells it apart.
QString insertBeforeExtension(const QString& name, const QString& insert) {
    const QString fitted = fittedFileName(name);
    // With "scan.h5" the dot is at 4, so the ending is ".h5" with its dot, and an insert of "_2"
    // gives "scan_2.h5". Without an extension the ending is empty and the insert goes at the end.
    const qsizetype dot = fitted.lastIndexOf(QLatin1Char('.'));
    const bool extension = dot > 0;
    const QString ending = extension ? fitted.mid(dot) : QString();
    const QString joined = (extension ? fitted.left(dot) : fitted) + insert + ending;
    // The second argument is the length of the tail to keep: for "_2" and ".h5" that is 2 + 3 = 5
    // characters, so a cut falls in the stem before them.
    return fitComponentLength(joined, insert.size() + ending.size());
}

}  // namespace

QString unusedName(std::set<QString>& takenKeys, const QString& name) {
    QString unique = name;
    // Every try starts from the original name, so suffixes do not pile up: with the keys of "a.h5"
    // and "a_2.h5" taken, "a.h5" becomes "a_3.h5" and not "a_2_3.h5". The count starts at 2
    // because the plain name stands for the first.
    for (int n = 2; takenKeys.count(fileNameKey(unique)) > 0; ++n)
        unique = insertBeforeExtension(name, QStringLiteral("_%1").arg(n));
    takenKeys.insert(fileNameKey(unique));
    return unique;
}

// The view is a QPointer, so it turns null when the widget is destroyed. Callers can therefore
// report after a long await without checking first whether the page still exists.
void showDatasetMenuMessage(const DatasetMenuContext& context, const QString& text) {
    if (!context.view || !context.view->isVisible()) return;
    ui::showSnackBar(context.view, text);
}

QString datasetWebLinkBaseAddress() {
    return SessionSettings::datasetWebLinkBase();
}

QString datasetWebLink(const std::string& uuid, const QString& base) {
    QString root = base;
    while (root.endsWith(QLatin1Char('/'))) root.chop(1);
    // The trailing slashes must be gone by now, or a base ending in "/dataset/" would not match
    // here and the part would be doubled. "root/app/dataset/" becomes "root/app/dataset", then,
    // less these 8 characters, "root/app", and gets "/dataset/" and the UUID again. A base without
    // that part goes straight to the last step.
    if (root.endsWith(QStringLiteral("/dataset"))) root.chop(8);
    return root + kDatasetPath + withoutDashes(uuid);
}

QString datasetWebLink(const std::string& uuid) {
    return datasetWebLink(uuid, datasetWebLinkBaseAddress());
}

QString pythonStringLiteral(const QString& text) {
    QString out = QStringLiteral("'");
    // Escapes in a single pass over the source text, so the backslashes added here are not escaped
    // again. The loop goes by UTF-16 unit; the two halves of a character outside the basic plane
    // are appended in turn and form the same pair in the result.
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\'':
                out += QStringLiteral("\\'");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            default:
                if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator ||
                    c == QChar::ParagraphSeparator)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    return out + QLatin1Char('\'');
}

QString oneLineText(const QString& text) {
    // The literal has at least its two quotes, so cutting one character from either end also works
    // for empty text, which gives an empty result.
    const QString literal = pythonStringLiteral(text);
    // The literal's quote escapes are not needed in a comment.
    return literal.mid(1, literal.size() - 2).replace(QStringLiteral("\\'"), QStringLiteral("'"));
}

QString detailsTimeText(fenlow::DateTime time) {
    return q(fenlow::dateTimeText(time));
}

// ---- copy menu ----

DatasetCopyMenu::DatasetCopyMenu(DatasetDBPtr dataset, DatasetMenuContext context)
    : dataset_(std::move(dataset)), context_(std::move(context)) {}

// The texts are worked out while the menu is built, so a click copies the record as it was at that
// moment. A menu kept open across a change of the record has to be built again to show it.
std::vector<DatasetMenuEntry> DatasetCopyMenu::buildDropdownItems() const {
    using Kind = DatasetMenuEntry::Kind;
    const DatasetDB& d = *dataset_;
    std::vector<DatasetMenuEntry> entries;
    entries.push_back({Kind::copy, withoutDashes(d.uuid), QStringLiteral("UUID")});
    // A record without an alternative UID still gets its entry, but with no value; onItemClicked
    // recognises that and says so instead of clearing the clipboard.
    entries.push_back({Kind::copy, d.altUid ? std::optional<QString>(q(*d.altUid)) : std::nullopt,
                       QStringLiteral("Alt UID")});
    entries.push_back({Kind::copy, datasetWebLink(d.uuid), QStringLiteral("Link")});
    entries.push_back({Kind::copy, datasetDetailsToString(d), QStringLiteral("Dataset details")});
    entries.push_back({Kind::copy, pythonImportSnippet(d), QStringLiteral("Python Import")});
    // A ranking of -1 means hidden, and any other ranking, a favourite's included, offers to hide.
    // Unhiding writes 0, so a favourite that was hidden comes back as a normal dataset.
    if (d.ranking == -1)
        entries.push_back({Kind::ranking, QStringLiteral("unhide"), QStringLiteral("Unhide")});
    else
        entries.push_back({Kind::ranking, QStringLiteral("hide"), QStringLiteral("Hide")});
    return entries;
}

// Runs as a coroutine. The entry is a reference and the menu object may be gone after a
// suspension, so the entry and the members are read before the first co_await and the rest works
// on local copies. Keep that order when adding steps.
rest::Future<rest::Unit> DatasetCopyMenu::onItemClicked(const DatasetMenuEntry& entry) {
    if (entry.kind == DatasetMenuEntry::Kind::copy) {
        if (!entry.value) {
            showDatasetMenuMessage(context_, QStringLiteral("Value is null, nothing to copy."));
            co_return rest::Unit{};
        }
        ui::clipboard().setText(*entry.value);
        showDatasetMenuMessage(context_, QStringLiteral("Copied to Clipboard"));
        co_return rest::Unit{};
    }
    if (entry.kind != DatasetMenuEntry::Kind::ranking || !entry.value) co_return rest::Unit{};
    const bool hide = *entry.value == QStringLiteral("hide");
    const DatasetDBPtr dataset = dataset_;
    const DatasetMenuContext context = context_;
    // A refusal by the server is kept here and handled further down, because C++ allows no
    // co_await inside a catch block. Other exceptions are not caught and fail the returned future.
    std::exception_ptr refused;
    try {
        co_await DatasetUpdater::updateSingleDataset(context.datasets, dataset, hide ? -1 : 0);
    } catch (const ServerWriteRefused&) {
        refused = std::current_exception();
    }
    // The local step runs after a refusal too, while the server re-read is skipped then. The
    // failure message comes after the list has its entry, so the page is updated in both cases.
    if (dataset->hasLocal) co_await context.datasets.updateLocalDs(*dataset);
    if (dataset->hasRemote && !refused) co_await context.datasets.updateRemoteDs(*dataset);
    // The list gets a new object made by copyWith, not the record this coroutine holds.
    if (context.replaceDataset) context.replaceDataset(dataset->copyWith());
    if (refused) {
        datasetLog().e(datasetFailureText(refused));
        showDatasetMenuMessage(context, datasetWriteNotice(refused));
        co_return rest::Unit{};
    }
    showDatasetMenuMessage(
        context, hide ? QStringLiteral("Dataset hidden") : QStringLiteral("Dataset unhidden"));
    co_return rest::Unit{};
}

// Gives one indented "label value" line per row between "dataset: {" and "}". A missing
// alternative UID, description, sync state or dataset part reads "N/A", a missing scope name reads
// "null". The UUID keeps its dashes here, unlike in the menu's own UUID entry.
QString DatasetCopyMenu::datasetDetailsToString(const DatasetDB& d) {
    QStringList keywords;
    for (const auto& k : d.keywords) keywords << q(k);
    QStringList attributes;
    for (const auto& [key, value] : d.attributes)
        attributes << q(key) + QStringLiteral(": ") + q(value);
    QStringList files;
    if (d.files)
        for (const auto& file : *d.files) files << file->toString();
    const QString na = QStringLiteral("N/A");
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("Name: "), q(d.name)},
        {QStringLiteral("UUID: "), q(d.uuid)},
        {QStringLiteral("Alternative UID: "), d.altUid ? q(*d.altUid) : na},
        {QStringLiteral("Collected: "), detailsTimeText(d.collected)},
        {QStringLiteral("Modified: "), detailsTimeText(d.modified)},
        {QStringLiteral("Scope Name: "), d.scopeName ? q(*d.scopeName) : QStringLiteral("null")},
        {QStringLiteral("Scope UUID: "), q(d.scopeUuid)},
        {QStringLiteral("Creator: "), q(d.creator)},
        {QStringLiteral("Description: "), d.description ? q(*d.description) : na},
        {QStringLiteral("Ranking: "), QString::number(d.ranking)},
        {QStringLiteral("Keywords: "), keywords.join(QStringLiteral(", "))},
        {QStringLiteral("Attributes: "),
         QLatin1Char('{') + attributes.join(QStringLiteral(", ")) + QLatin1Char('}')},
        {QStringLiteral("Synchronized: "),
         d.synchronized ? (*d.synchronized ? QStringLiteral("true") : QStringLiteral("false"))
                        : na},
        {QStringLiteral("Is Remote: "), d.hasRemote ? QStringLiteral("Yes") : QStringLiteral("No")},
        {QStringLiteral("Is Local: "), d.hasLocal ? QStringLiteral("Yes") : QStringLiteral("No")},
        {QStringLiteral("Files: "), files.join(QStringLiteral(",\n"))},
        {QStringLiteral("Remote Dataset: "), d.remoteDataset ? q(d.remoteDataset->toString()) : na},
        {QStringLiteral("Local Dataset: "), d.localDataset ? q(d.localDataset->toString()) : na},
    };
    QStringList lines{QStringLiteral("dataset: {")};
    for (const auto& [label, value] : rows) lines << QStringLiteral("  ") + label + value;
    lines << QStringLiteral("}");
    return lines.join(QLatin1Char('\n'));
}

// Builds a snippet that opens the dataset and then reads one variable for each group of NetCDF
// files. Without such files it ends after the dataset line.
QString DatasetCopyMenu::pythonImportSnippet(const DatasetDB& d) {
    QString text = QStringLiteral("from fenlow import dataset\n");
    // The UUID goes between double quotes; escaping keeps an odd record from breaking out.
    QString uuidLiteral = pythonStringLiteral(withoutDashes(d.uuid));
    uuidLiteral = QLatin1Char('"') +
                  uuidLiteral.mid(1, uuidLiteral.size() - 2)
                      .replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                  QLatin1Char('"');
    text += QStringLiteral("dsq = dataset(") + uuidLiteral + QStringLiteral(") ");
    // The alternative UID goes into a Python comment, so it must stay on one line: a raw line
    // break in it would end the comment and turn the rest into code.
    if (d.altUid) text += QStringLiteral("# ") + oneLineText(q(*d.altUid));
    text += QLatin1Char('\n');
    const auto groups = DatasetDB::groupFilesByUuid(d.getNetcdfFiles());
    if (groups.empty()) return text;
    QString index;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        // A single group gets the plain name "dsx"; two groups give "dsx1" and "dsx2". The
        // variable lives outside the loop because the closing line repeats the last name, "dsx2"
        // in that case, as a bare expression.
        index = groups.size() == 1 ? QString() : QString::number(k + 1);
        // The group's first file supplies the name, so a group must hold at least one file.
        const QString name = q(groups[k].second.front()->name);
        text += QStringLiteral("dsx") + index + QStringLiteral(" = dsq[") +
                pythonStringLiteral(name) + QStringLiteral("].xarray \n");
    }
    text += QStringLiteral("dsx") + index;
    return text;
}

// ---- multi-selection menu ----

DatasetMultiSelectionMenu::DatasetMultiSelectionMenu(std::vector<DatasetDBPtr> selected,
                                                     DatasetMenuContext context)
    : selected_(std::move(selected)), context_(std::move(context)) {}

// Offers a ranking action when at least one selected dataset would change by it, so a mixed
// selection can show opposite actions together. Rankings 1 and -1 give all four: "like" because -1
// is below 1, "unlike" because of the 1, "unhide" because of the -1, and "hide" because not all
// are hidden. An empty selection gets the four copy entries alone, as any_of is false and all_of
// is true for an empty range.
std::vector<DatasetMenuEntry> DatasetMultiSelectionMenu::buildDropdownItems() const {
    using Kind = DatasetMenuEntry::Kind;
    auto any = [this](auto predicate) {
        return std::any_of(selected_.begin(), selected_.end(), predicate);
    };
    auto all = [this](auto predicate) {
        return std::all_of(selected_.begin(), selected_.end(), predicate);
    };
    std::vector<DatasetMenuEntry> entries{
        {Kind::copy, QStringLiteral("uuids"), QStringLiteral("Copy UUIDs")},
        {Kind::copy, QStringLiteral("altuids"), QStringLiteral("Copy Alt UIDs")},
        {Kind::copy, QStringLiteral("links"), QStringLiteral("Copy Links")},
        {Kind::copy, QStringLiteral("python"), QStringLiteral("Copy Python Import")},
    };
    if (any([](const DatasetDBPtr& d) { return d->ranking < 1; }))
        entries.push_back(
            {Kind::ranking, QStringLiteral("like"), QStringLiteral("Mark as favorite")});
    if (any([](const DatasetDBPtr& d) { return d->ranking > 0; }))
        entries.push_back(
            {Kind::ranking, QStringLiteral("unlike"), QStringLiteral("Remove from favorites")});
    if (any([](const DatasetDBPtr& d) { return d->ranking == -1; }))
        entries.push_back({Kind::ranking, QStringLiteral("unhide"), QStringLiteral("Unhide")});
    if (!all([](const DatasetDBPtr& d) { return d->ranking == -1; }))
        entries.push_back({Kind::ranking, QStringLiteral("hide"), QStringLiteral("Hide")});
    return entries;
}

// Gives one line per dataset in selection order; a missing alternative UID holds its place as
// "N/A", so the lines still match those of the other copies. An unknown value gives empty text.
QString DatasetMultiSelectionMenu::_getCopyText(const QString& value) const {
    QStringList lines;
    if (value == QStringLiteral("uuids")) {
        for (const auto& d : selected_) lines << withoutDashes(d->uuid);
    } else if (value == QStringLiteral("altuids")) {
        for (const auto& d : selected_)
            lines << (d->altUid ? q(*d->altUid) : QStringLiteral("N/A"));
    } else if (value == QStringLiteral("links")) {
        for (const auto& d : selected_) lines << datasetWebLink(d->uuid);
    } else if (value == QStringLiteral("python")) {
        QStringList uuids, altUids;
        // The alt_uids list is written when at least one dataset has such an ID. The others then
        // appear as None, which keeps both lists the same length and in the same order.
        bool anyAlt = false;
        for (const auto& d : selected_) {
            uuids << pythonStringLiteral(q(d->uuid));
            altUids << (d->altUid ? pythonStringLiteral(q(*d->altUid)) : QStringLiteral("None"));
            anyAlt = anyAlt || d->altUid.has_value();
        }
        lines << QStringLiteral("from fenlow import dataset")
              << QStringLiteral("uuids = ") + pythonList(uuids);
        if (anyAlt) lines << QStringLiteral("alt_uids = ") + pythonList(altUids);
        lines << QStringLiteral("datasets = [dataset(uuid) for uuid in uuids]")
              << QStringLiteral("datasets");
    }
    return lines.join(QLatin1Char('\n'));
}

rest::Future<rest::Unit> DatasetMultiSelectionMenu::onItemClicked(const DatasetMenuEntry& entry) {
    if (!entry.value) co_return rest::Unit{};
    const QString value = *entry.value;
    if (entry.kind == DatasetMenuEntry::Kind::copy) {
        ui::clipboard().setText(_getCopyText(value));
        showDatasetMenuMessage(context_, QStringLiteral("Copied to Clipboard"));
        co_return rest::Unit{};
    }
    // Maps an entry's value to the ranking to write and the message for success. "unlike" and
    // "unhide" both write 0 and differ in their message alone. The values must match those given
    // out by buildDropdownItems, since an unknown one ends the click without a word.
    static const std::map<QString, std::pair<std::int64_t, const char*>> actions = {
        {QStringLiteral("like"), {1, "Marked as favorites"}},
        {QStringLiteral("unlike"), {0, "Removed from favorites"}},
        {QStringLiteral("hide"), {-1, "Hidden selected datasets"}},
        {QStringLiteral("unhide"), {0, "Unhidden selected datasets"}},
    };
    const auto action = actions.find(value);
    if (action == actions.end()) co_return rest::Unit{};
    // Copied before the first co_await, as the coroutine may outlive the menu object; the action
    // found above points into a static map and stays valid.
    const std::vector<DatasetDBPtr> selected = selected_;
    const DatasetMenuContext context = context_;
    std::exception_ptr refused;
    try {
        co_await DatasetUpdater::updateMultipleDatasets(context.datasets, selected,
                                                        action->second.first);
    } catch (const ServerWriteRefused&) {
        refused = std::current_exception();
    }
    for (const auto& dataset : selected) {
        co_await context.datasets.updateLocalDs(*dataset);
        // One refusal counts for the whole selection: the server re-read is then skipped for each
        // dataset, while the local step and the list entry still follow.
        if (!refused) co_await context.datasets.updateRemoteDsAndSyncToLocalDb(*dataset);
        if (context.replaceDataset) context.replaceDataset(dataset->copyWith());
    }
    if (refused) {
        datasetLog().e(datasetFailureText(refused));
        showDatasetMenuMessage(context, datasetWriteNotice(refused));
        co_return rest::Unit{};
    }
    showDatasetMenuMessage(context, QString::fromUtf8(action->second.second));
    co_return rest::Unit{};
}

// ---- save menu ----

DatasetOptions::DatasetOptions(DatasetDBPtr dataset, FileDBPtr currentFile,
                               DatasetMenuContext context, DownloadsFolderSource downloads)
    : dataset_(std::move(dataset)),
      currentFile_(std::move(currentFile)),
      context_(std::move(context)),
      downloads_(std::move(downloads)) {
    // An empty source is replaced by the platform's folder, so _getDownloadsFolder can call it
    // without a check.
    if (!downloads_)
        downloads_ = [] { return platform::downloadsDir(platform::systemEnvironment()); };
}

std::vector<DatasetMenuEntry> DatasetOptions::buildDropdownItems() const {
    using Kind = DatasetMenuEntry::Kind;
    return {
        {Kind::save, QStringLiteral("current"), QStringLiteral("Save a copy of the current file")},
        {Kind::save, QStringLiteral("latest"),
         QStringLiteral("Save of all files (latest version)")},
        {Kind::save, QStringLiteral("all"), QStringLiteral("Save all files (all versions)")},
    };
}

std::optional<QString> DatasetOptions::_getDownloadsFolder() const {
    // No folder from the source is an ordinary answer, and onItemSelected then does nothing. A
    // folder that is known but cannot be created throws instead. An existing folder passes, since
    // mkpath succeeds for it.
    const auto folder = downloads_();
    if (!folder) return std::nullopt;
    if (!QDir().mkpath(*folder))
        throw std::runtime_error(
            QStringLiteral("Cannot create the downloads folder %1").arg(*folder).toStdString());
    return folder;
}

QString DatasetOptions::exportFolderName(const DatasetDB& dataset) {
    QString name = q(dataset.name);
    // Replaces characters that Windows forbids in file names, and the path separators among them
    // would otherwise split the name into folders: "a/b:c" becomes "a_b_c" before the dash and the
    // UUID are added.
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) name.replace(c, QLatin1Char('_'));
    return name + QStringLiteral(" - ") + withoutDashes(dataset.uuid);
}

// Lists the files to save with the names of their copies, for each group of versions the newest
// first. The newest keeps its own name and older ones get their version number: versions 3 and 1
// of "scan.h5" become "scan.h5" and "scan_v1.h5". If a second group also has a "scan.h5", the last
// step makes it "scan_2.h5". A dataset without a file list gives an empty result.
DatasetOptions::ExportList DatasetOptions::resolveFilesForExport(const DatasetDB& dataset,
                                                                 bool latestOnly) {
    ExportList out;
    const auto groups =
        DatasetDB::groupFilesByUuid(dataset.files ? *dataset.files : DatasetDB::FileList{});
    for (const auto& [uuid, versions] : groups) {
        DatasetDB::FileList sorted = versions;
        // The sort works on a copy of the group and is stable: versions with equal numbers keep
        // their order, so the first of them counts as the newest.
        std::stable_sort(sorted.begin(), sorted.end(), [](const FileDBPtr& a, const FileDBPtr& b) {
            return a->versionId > b->versionId;
        });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const QString fileName = fittedFileName(q(sorted[i]->filename));
            if (i == 0) {
                out.emplace_back(sorted[i], fileName);
                continue;
            }
            if (latestOnly) break;
            out.emplace_back(
                sorted[i],
                insertBeforeExtension(fileName, QStringLiteral("_v%1").arg(sorted[i]->versionId)));
        }
    }
    // Judged on the names as stored, so two long names cut to the same text stay apart, and
    // by the key a file system that ignores case or normalization goes by: "Data.h5" and
    // "data.h5" are one file on NTFS.
    std::set<QString> taken;
    for (auto& [file, name] : out) name = unusedName(taken, name);
    return out;
}

DatasetOptions::ExportList DatasetOptions::_resolveFilesForExport(bool latestOnly) const {
    return resolveFilesForExport(*dataset_, latestOnly);
}

QString datasetDownloadsFolder(const QString& downloads, const QString& folderName) {
    constexpr qsizetype kUuidEnd = 3 + 32;  // " - " and the UUID without dashes
    // Keeps the last 35 characters when the name is cut, so two datasets with the same long name
    // still get different folders.
    const QString folder =
        QDir(downloads).filePath(fitComponentLength(safeFileComponent(folderName), kUuidEnd));
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    return folder;
}

QString copyIntoDownloads(const QString& source, const QString& folder, const QString& name) {
    const QString target = folder + QLatin1Char('/') + fittedFileName(name);
    // Checked before anything is deleted or written, so the steps below work on a path inside the
    // folder.
    requireUnderRoot(target, folder);
    // QFile::copy does not overwrite, so an older copy has to be removed first.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        throw std::runtime_error(QStringLiteral("Cannot replace %1").arg(target).toStdString());
    QFile in(source);
    if (!in.copy(target))
        throw std::runtime_error(QStringLiteral("Cannot copy %1 to %2: %3")
                                     .arg(source, target, in.errorString())
                                     .toStdString());
    QFile out(target);
    // Qt sets a file time only on an open file. ReadWrite is chosen with care: WriteOnly alone
    // would empty the copy just made.
    if (!out.open(QIODevice::ReadWrite) ||
        !out.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime))
        throw std::runtime_error(
            QStringLiteral("Cannot set the time of %1").arg(target).toStdString());
    return target;
}

DownloadsSave::DownloadsSave(QString folder) : folder_(std::move(folder)) {}

QString DownloadsSave::copy(const QString& source, const QString& name) {
    // Another name when this save wrote one of the same key already: the copy would replace
    // that file where case or normalization is ignored.
    const QString unique = unusedName(keys_, fittedFileName(name));
    const QString target = copyIntoDownloads(source, folder_, unique);
    // Noted after the copy has succeeded, so onDisk does not look for a failed one. The key in
    // keys_ is taken before that and stays taken after a failure. This set keeps the letter case
    // of the name, which the comparison with the folder's listing relies on.
    written_.insert(unique.normalized(QString::NormalizationForm_C));
    return target;
}

int DownloadsSave::onDisk() const {
    // Listed as the folder holds them: two written names that became one file count once.
    int found = 0;
    // The hidden and system flags are needed because a plain listing leaves out such files, for
    // instance names that start with a dot on Unix. Both sides are compared in form C, since a
    // file system may hand back a name in another normalization form.
    for (const QString& entry : QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (written_.count(entry.normalized(QString::NormalizationForm_C)) > 0) ++found;
    return found;
}

void DatasetSaveTally::addFailed(const QString& text) {
    // The old count is compared and then raised, so the text of the first failure stays and later
    // ones just add to the number.
    if (failed_++ == 0) firstFailure_ = text;
}

DatasetSaveReport DatasetSaveTally::report(const QString& folder) const {
    // The plural follows the total, not the saved number: with 1 saved and 1 failed the text reads
    // "1 of 2 files saved". Without failures the shorter text is used, which for an empty list
    // says "0 files".
    const int total = saved_ + failed_;
    const QString files = total == 1 ? QStringLiteral("file") : QStringLiteral("files");
    if (failed_ == 0)
        return {QStringLiteral("%1 %2 saved to %3").arg(saved_).arg(files, folder),
                ui::SnackTone::neutral};
    return {QStringLiteral("%1 of %2 %3 saved to %4; %5 could not be saved: %6")
                .arg(saved_)
                .arg(total)
                .arg(files, folder)
                .arg(failed_)
                .arg(firstFailure_),
            ui::SnackTone::warning};
}

DatasetSaveReport DatasetSaveTally::singleFailure(const QString& text) {
    return {QStringLiteral("Error saving file: ") + text, ui::SnackTone::warning};
}

SaveProgressSource saveProgressIn(OpenedDatasetsPanelModel& tab) {
    // The returned function may be called after the tab was closed. The QPointer is null by then,
    // and the save goes on with an empty progress that reports nothing.
    QPointer<OpenedDatasetsPanelModel> model = &tab;
    return [model](const QString& fileName) -> SaveProgress {
        if (!model) return {};
        auto report = model->beginSaveCopy(fileName);
        return {std::move(report.progress), std::move(report.end)};
    };
}

namespace {

// A fetch that ended without a copy on disk.
const QString kNotFetched =
    download_failure_texts::other(QStringLiteral("the file is not available from the server"));

// A written copy that another copy of the same save took the place of.
const QString kReplacedBySave =
    QStringLiteral("another file of this save took its place on this file system");

// Fetches the file and copies it through save under name (its own name when empty), its
// progress shown through progress; answers the failure's text, none when the copy was written.
rest::Future<std::optional<QString>> saveOne(FileDBPtr file, DownloadsSave* save, QString name,
                                             SaveProgressSource progress) {
    // Lives until the coroutine ends, so its destructor reports the end of the progress on each
    // co_return below. The file and the name are taken by value and survive the await; save is a
    // plain pointer, so the caller has to keep that object alive until this future is done, as
    // onItemSelected does by awaiting it.
    const SaveProgressScope shown(progress ? progress(name.isEmpty() ? q(file->filename) : name)
                                           : SaveProgress{});
    std::optional<QString> local;
    std::exception_ptr failure;
    // Whatever is thrown becomes a text for the caller, not a failed future. That lets a save of
    // many files go on with the next one.
    try {
        local = co_await file->getFileFromDisk(shown.received());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        datasetLog().e(QStringLiteral("Error fetching file %1: %2")
                           .arg(q(file->filename), exceptionText(failure)));
        co_return downloadFailureText(failure);
    }
    // A fetch can also end without an exception and without a path; that counts as a failure with
    // its own fixed text.
    if (!local) {
        datasetLog().e(
            QStringLiteral("Error fetching file %1: not available").arg(q(file->filename)));
        co_return kNotFetched;
    }
    // An empty name comes from "save current" and stands for the last part of the fetched path,
    // after whichever separator is further right: in "/cache/ab/scan.h5" that is index 9, so the
    // name starts at 10. With neither separator both searches give -1, and -1 + 1 = 0 takes the
    // whole text.
    if (name.isEmpty())
        name = local->mid(
            std::max(local->lastIndexOf(QLatin1Char('/')), local->lastIndexOf(QLatin1Char('\\'))) +
            1);
    try {
        save->copy(*local, name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        datasetLog().e(
            QStringLiteral("Error copying file %1: %2").arg(name, exceptionText(failure)));
        co_return exceptionText(failure);
    }
    co_return std::nullopt;
}

void showSaveReport(const DatasetMenuContext& context, const DatasetSaveReport& report) {
    if (!context.view || !context.view->isVisible()) return;
    ui::showSnackBar(context.view, report.text, report.tone);
}

}  // namespace

rest::Future<std::optional<DatasetSaveReport>> DatasetOptions::onItemSelected(
    const QString& value) {
    const auto downloads = _getDownloadsFolder();
    if (!downloads) co_return std::nullopt;
    // From here on the coroutine uses locals once it has been suspended. The reference value,
    // currentFile_ and the file list are all read before the first co_await of their branch;
    // reading them later could reach an object that is gone.
    const DatasetDBPtr dataset = dataset_;
    const DatasetMenuContext context = context_;
    QString folder;
    try {
        folder = datasetDownloadsFolder(*downloads, exportFolderName(*dataset));
    } catch (const std::exception& e) {
        const DatasetSaveReport report =
            DatasetSaveTally::singleFailure(QString::fromUtf8(e.what()));
        showSaveReport(context, report);
        co_return report;
    }

    if (value == QStringLiteral("current")) {
        if (!currentFile_) co_return std::nullopt;
        DownloadsSave save(folder);
        const std::optional<QString> failure =
            co_await saveOne(currentFile_, &save, QString(), context.saveProgress);
        const DatasetSaveReport report =
            failure
                ? DatasetSaveTally::singleFailure(*failure)
                : DatasetSaveReport{QStringLiteral("Saved to ") + folder, ui::SnackTone::neutral};
        showSaveReport(context, report);
        co_return report;
    }
    if (value != QStringLiteral("latest") && value != QStringLiteral("all")) co_return std::nullopt;

    const ExportList files = _resolveFilesForExport(value == QStringLiteral("latest"));
    DatasetSaveTally tally;
    // Shared by the whole loop: it keeps the copies of this save apart from each other and can
    // count them at the end. With a new one per file, a later copy could replace an earlier one.
    DownloadsSave save(folder);
    int copied = 0;
    for (const auto& [file, name] : files) {
        const std::optional<QString> failure =
            co_await saveOne(file, &save, name, context.saveProgress);
        if (failure)
            tally.addFailed(*failure);
        else
            ++copied;
    }
    // Saved is what is on disk now, not what was copied.
    const int kept = std::min(copied, save.onDisk());
    for (int i = 0; i < kept; ++i) tally.addSaved();
    // Added after the failures of the loop, so a fetch or copy error, if there was one, remains
    // the text shown in the report.
    for (int i = kept; i < copied; ++i) tally.addFailed(kReplacedBySave);
    const DatasetSaveReport report = tally.report(folder);
    showSaveReport(context, report);
    co_return report;
}

}  // namespace vardelo
