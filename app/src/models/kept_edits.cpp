#include "models/kept_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include "platform/folders.h"

namespace vardelo {

namespace {

// Far more than any number of edits kept at once; a larger file is not ours to trust.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
const std::string kAttributePrefix = "attributes:";

}  // namespace

std::optional<std::string> KeptEdits::attributeKey(const std::string& field) {
    if (field.rfind(kAttributePrefix, 0) != 0) return std::nullopt;
    return field.substr(kAttributePrefix.size());
}

QString KeptEdits::fileBeside(const QString& dbPath) {
    return QFileInfo(dbPath).absolutePath() + QLatin1Char('/') + kFileName;
}

void KeptEdits::useDatabase(const QString& dbPath, const QString& legacyFile) {
    useFile(fileBeside(dbPath));
    if (!legacyFile.isEmpty() && QFileInfo(legacyFile).absoluteFilePath() !=
                                     QFileInfo(*path_).absoluteFilePath())
        moveIn(legacyFile);
}

void KeptEdits::moveIn(const QString& legacyFile) {
    if (!QFileInfo::exists(legacyFile)) return;
    KeptEdits old;
    old.useFile(legacyFile);
    const std::map<std::string, Fields> marks = old.marks_;
    change([&] {
        for (const auto& [uuid, fields] : marks) marks_[uuid].insert(fields.begin(), fields.end());
        return !marks.empty();
    });
    // Read once: a later start finds the marks beside the database only.
    const QString moved = legacyFile + QStringLiteral(".moved");
    QFile::remove(moved);
    QFile::rename(legacyFile, moved);
}

void KeptEdits::useFile(const QString& path) {
    path_ = path;
    read();
}

void KeptEdits::read() {
    marks_.clear();
    const QFileInfo info(*path_);
    readStamp_ = {info.exists(), info.lastModified(), info.size()};
    QFile file(*path_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return;
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        Fields fields;
        for (const QJsonValue& v : it.value().toArray())
            if (v.isString()) fields.insert(v.toString().toStdString());
        if (!fields.empty()) marks_[it.key().toStdString()] = std::move(fields);
    }
}

void KeptEdits::ensureLoaded() {
    if (!path_) {
        // Beside the program's database; folders are made only when a mark is written.
        const Folders& folders = processFolders();
        useDatabase(folders.pathOf(QStringLiteral("sql")) + QStringLiteral("/kaplet_db.sql"),
                    folders.pathOf(QStringLiteral("nosql")) + QLatin1Char('/') + kFileName);
        return;
    }
    // Another copy of this program on the same database may have written the file since.
    const QFileInfo info(*path_);
    if (Stamp{info.exists(), info.lastModified(), info.size()} != readStamp_) read();
}

KeptEdits::Fields KeptEdits::fields(const std::string& uuid) {
    ensureLoaded();
    const auto it = marks_.find(uuid);
    return it == marks_.end() ? Fields{} : it->second;
}

void KeptEdits::change(const std::function<bool()>& edit) {
    ensureLoaded();
    // Read again and written under a lock: two copies of the program on one database each
    // add their marks instead of writing back their own older copy over the other's.
    QDir().mkpath(QFileInfo(*path_).absolutePath());
    QLockFile lock(*path_ + QStringLiteral(".lock"));
    // A lock still held after a while belongs to a run that hangs: the marks are written
    // all the same rather than lost.
    lock.tryLock(5000);
    read();
    if (edit()) write();
}

void KeptEdits::keep(const std::string& uuid, const Fields& fields) {
    if (fields.empty()) return;
    change([&] {
        marks_[uuid].insert(fields.begin(), fields.end());
        return true;
    });
}

KeptEdits::Fields KeptEdits::settle(const std::string& uuid, const Fields& fields) {
    Fields left;
    change([&] {
        const auto it = marks_.find(uuid);
        if (it == marks_.end()) return false;
        for (const std::string& field : fields) it->second.erase(field);
        left = it->second;
        if (left.empty()) marks_.erase(it);
        return true;
    });
    return left;
}

void KeptEdits::forget(const std::string& uuid) {
    change([&] { return marks_.erase(uuid) > 0; });
}

void KeptEdits::write() {
    QJsonObject all;
    for (const auto& [uuid, fields] : marks_) {
        QJsonArray list;
        for (const std::string& field : fields) list.append(QString::fromStdString(field));
        all.insert(QString::fromStdString(uuid), list);
    }
    // Whole or not at all: a torn file would lose every mark.
    QSaveFile file(*path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    file.commit();
    const QFileInfo info(*path_);
    readStamp_ = {info.exists(), info.lastModified(), info.size()};
}

}  // namespace vardelo
