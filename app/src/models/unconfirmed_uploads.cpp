/*
 * Keeps a JSON record on disk of uploads that are queued or announced but not confirmed, so that a
 * later run can find them. A change takes the lock file, reads the whole list, edits it in memory
 * and writes it back whole; no copy is held between calls. An entry starts as queued, known by
 * source path and dataset, and is replaced by an announced one, known by file uuid and version,
 * when add is given the same path and dataset. The public calls set the path before they lock or
 * read.
 */
#include "models/unconfirmed_uploads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>

#include "platform/folders.h"

namespace vardelo {

namespace {

// Far more than the uploads of any drop; a larger file is not ours to trust.
constexpr qint64 kMaxRecordBytes = 4 * 1024 * 1024;

// JSON numbers are doubles here, so a version id comes back exactly up to 2^53. entryFromJson must
// read the same keys.
QJsonObject entryToJson(const UnconfirmedUploads::Entry& e) {
    return QJsonObject{
        {QStringLiteral("server"), e.server},
        {QStringLiteral("file_uuid"), QString::fromStdString(e.fileUuid)},
        {QStringLiteral("version_id"), double(e.versionId)},
        {QStringLiteral("file_name"), e.fileName},
        {QStringLiteral("dataset_uuid"), QString::fromStdString(e.datasetUuid)},
        {QStringLiteral("dataset_name"), e.datasetName},
        {QStringLiteral("source_path"), e.sourcePath},
    };
}

// Answers none for a value that cannot be identified later: the uuid must be a string and the
// version a number, and an empty uuid needs a source path. A value that is no object becomes an
// empty one and fails the same test. The other fields may be missing and come out empty.
std::optional<UnconfirmedUploads::Entry> entryFromJson(const QJsonValue& value) {
    const QJsonObject o = value.toObject();
    const QJsonValue file = o.value(QStringLiteral("file_uuid"));
    const QJsonValue version = o.value(QStringLiteral("version_id"));
    const QString source = o.value(QStringLiteral("source_path")).toString();
    // A queued file has no uuid yet, only its source path.
    if (!file.isString() || !version.isDouble()) return std::nullopt;
    if (file.toString().isEmpty() && source.isEmpty()) return std::nullopt;
    UnconfirmedUploads::Entry e;
    e.server = o.value(QStringLiteral("server")).toString();
    e.fileUuid = file.toString().toStdString();
    e.versionId = std::int64_t(version.toDouble());
    e.fileName = o.value(QStringLiteral("file_name")).toString();
    e.datasetUuid = o.value(QStringLiteral("dataset_uuid")).toString().toStdString();
    e.datasetName = o.value(QStringLiteral("dataset_name")).toString();
    e.sourcePath = source;
    return e;
}

// Two copies of this program on one folder each change the file as it is now, never write
// back their own older copy over the other's. A lock still held after a while belongs to a
// run that hangs: the change is made all the same rather than lost.
class LockedRecord {
  public:
    // Held until the object is destroyed, so it has to outlive both the read and the write of a
    // change. The folder is made first because the lock file is created in it.
    explicit LockedRecord(const QString& path) : lock_(path + QStringLiteral(".lock")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        lock_.tryLock(5000);
    }

  private:
    QLockFile lock_;
};

}  // namespace

// A path set here wins over the default, which ensurePath fills in only while there is none.
// Entries in a file used before are not carried over.
void UnconfirmedUploads::useFile(const QString& path) {
    path_ = path;
}

void UnconfirmedUploads::ensurePath() {
    // The folder is made only when an entry is written.
    if (!path_)
        path_ = processFolders().pathOf(QStringLiteral("nosql")) + QLatin1Char('/') + kFileName;
}

QString UnconfirmedUploads::file() {
    ensurePath();
    return *path_;
}

// Needs path_ to be set. A file that cannot be opened, is too large or holds no JSON array gives
// an empty list; a single bad entry is skipped and the others are kept.
std::vector<UnconfirmedUploads::Entry> UnconfirmedUploads::read() const {
    std::vector<Entry> out;
    QFile f(*path_);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxRecordBytes) return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
        if (auto e = entryFromJson(v)) out.push_back(std::move(*e));
    return out;
}

void UnconfirmedUploads::write(const std::vector<Entry>& entries) const {
    QJsonArray all;
    for (const Entry& e : entries) all.append(entryToJson(e));
    // Whole or not at all: a torn file would lose every entry.
    QSaveFile f(*path_);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    // The new content replaces the old file only here; if writing or committing fails, the former
    // file stays.
    f.commit();
}

void UnconfirmedUploads::add(const Entry& entry) {
    ensurePath();
    const LockedRecord lock(*path_);
    std::vector<Entry> entries = read();
    // Erased before the new entry is appended, which would match itself otherwise. A queued entry
    // gives way to one with its path and dataset, which is how a dropped file turns into an
    // announced one; an announced entry gives way to the same uuid and version.
    std::erase_if(entries, [&](const Entry& e) {
        if (e.queued())
            return !entry.sourcePath.isEmpty() && e.sourcePath == entry.sourcePath &&
                   e.datasetUuid == entry.datasetUuid;
        return e.fileUuid == entry.fileUuid && e.versionId == entry.versionId;
    });
    entries.push_back(entry);
    write(entries);
}

void UnconfirmedUploads::addQueued(const QString& server, const std::string& datasetUuid,
                                   const QString& datasetName, const std::vector<QString>& sourcePaths) {
    if (sourcePaths.empty()) return;
    ensurePath();
    // One lock and one write cover the whole drop, so another copy of the program sees either none
    // of its files or all that were recorded.
    const LockedRecord lock(*path_);
    std::vector<Entry> entries = read();
    for (const QString& path : sourcePaths) {
        Entry e;
        e.server = server;
        e.fileName = QFileInfo(path).fileName();
        e.datasetUuid = datasetUuid;
        e.datasetName = datasetName;
        e.sourcePath = path;
        // Run for each path, so a path given twice is kept once: a, b, a leaves b, a.
        std::erase_if(entries, [&](const Entry& old) {
            return old.queued() && old.sourcePath == path && old.datasetUuid == datasetUuid;
        });
        entries.push_back(std::move(e));
    }
    write(entries);
}

void UnconfirmedUploads::removeQueued(const std::string& datasetUuid,
                                      const std::vector<QString>& sourcePaths) {
    if (sourcePaths.empty()) return;
    ensurePath();
    // Tested before locking, because taking the lock would create the folder just to find nothing.
    if (!QFileInfo::exists(*path_)) return;
    const LockedRecord lock(*path_);
    std::vector<Entry> entries = read();
    // Announced entries stay even when their source path is listed: those uploads have begun and
    // are taken out by uuid and version.
    const auto removed = std::erase_if(entries, [&](const Entry& e) {
        return e.queued() && e.datasetUuid == datasetUuid &&
               std::find(sourcePaths.begin(), sourcePaths.end(), e.sourcePath) != sourcePaths.end();
    });
    if (removed > 0) write(entries);
}

bool UnconfirmedUploads::removeEntry(const Entry& entry) {
    // Handed on before this method locks, since remove takes the same lock itself and would wait
    // for its own caller.
    if (!entry.queued()) return remove(entry.fileUuid, entry.versionId);
    ensurePath();
    if (!QFileInfo::exists(*path_)) return false;
    const LockedRecord lock(*path_);
    std::vector<Entry> entries = read();
    const auto removed = std::erase_if(entries, [&](const Entry& e) {
        return e.queued() && e.sourcePath == entry.sourcePath && e.datasetUuid == entry.datasetUuid;
    });
    if (removed == 0) return false;
    write(entries);
    return true;
}

bool UnconfirmedUploads::remove(const std::string& fileUuid, std::int64_t versionId) {
    ensurePath();
    if (!QFileInfo::exists(*path_)) return false;
    const LockedRecord lock(*path_);
    std::vector<Entry> entries = read();
    const auto removed = std::erase_if(entries, [&](const Entry& e) {
        // Without the queued test, an empty uuid with version 0 would match the files still
        // waiting in a drop.
        return !e.queued() && e.fileUuid == fileUuid && e.versionId == versionId;
    });
    if (removed == 0) return false;
    write(entries);
    return true;
}

std::vector<UnconfirmedUploads::Entry> UnconfirmedUploads::entries() {
    ensurePath();
    if (!QFileInfo::exists(*path_)) return {};
    const LockedRecord lock(*path_);
    return read();
}

}  // namespace vardelo
