#include "models/kept_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <chrono>

#include "platform/folders.h"

namespace vardelo {

namespace {

// Far more than any number of edits kept at once; a larger file is not ours to trust.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
const std::string kAttributePrefix = "attributes:";
// Beside the marks: an object, which a run that keeps no times reads as no marks at all.
const QString kTimesKey = QStringLiteral("@times");

qint64 nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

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
    const auto times = old.times_;
    change([&] {
        for (const auto& [uuid, fields] : marks) marks_[uuid].insert(fields.begin(), fields.end());
        for (const auto& [uuid, fieldTimes] : times)
            for (const auto& [field, at] : fieldTimes) times_[uuid].emplace(field, at);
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
    times_.clear();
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
    const QJsonObject times = all.value(kTimesKey).toObject();
    for (auto it = times.begin(); it != times.end(); ++it) {
        const auto marked = marks_.find(it.key().toStdString());
        if (marked == marks_.end()) continue;
        const QJsonObject fieldTimes = it.value().toObject();
        for (auto t = fieldTimes.begin(); t != fieldTimes.end(); ++t) {
            const std::string field = t.key().toStdString();
            if (t.value().isDouble() && marked->second.count(field))
                times_[marked->first][field] = static_cast<qint64>(t.value().toDouble());
        }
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

KeptEdits::Times KeptEdits::marks(const std::string& uuid) {
    ensureLoaded();
    return loadedMarks(uuid);
}

KeptEdits::Times KeptEdits::loadedMarks(const std::string& uuid) const {
    Times out;
    const auto it = marks_.find(uuid);
    if (it == marks_.end()) return out;
    const auto times = times_.find(uuid);
    for (const std::string& field : it->second) {
        std::optional<fenlow::DateTime> at;
        if (times != times_.end()) {
            const auto t = times->second.find(field);
            if (t != times->second.end())
                at = fenlow::DateTime(std::chrono::microseconds(t->second));
        }
        out.emplace(field, at);
    }
    return out;
}

std::map<std::string, KeptEdits::Times> KeptEdits::marksOf(const std::string& prefix) {
    ensureLoaded();
    std::map<std::string, Times> out;
    for (auto it = marks_.lower_bound(prefix);
         it != marks_.end() && it->first.rfind(prefix, 0) == 0; ++it)
        out.emplace(it->first, loadedMarks(it->first));
    return out;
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
        // A field marked again belongs to this write from now on.
        const qint64 now = nowMicros();
        for (const std::string& field : fields) times_[uuid][field] = now;
        return true;
    });
}

KeptEdits::Fields KeptEdits::settle(const std::string& uuid, const Fields& fields) {
    Fields left;
    change([&] {
        const auto it = marks_.find(uuid);
        if (it == marks_.end()) return false;
        for (const std::string& field : fields) {
            it->second.erase(field);
            if (auto t = times_.find(uuid); t != times_.end()) t->second.erase(field);
        }
        left = it->second;
        if (left.empty()) {
            marks_.erase(it);
            times_.erase(uuid);
        }
        return true;
    });
    return left;
}

void KeptEdits::forget(const std::string& uuid) {
    change([&] {
        times_.erase(uuid);
        return marks_.erase(uuid) > 0;
    });
}

void KeptEdits::write() {
    QJsonObject all;
    for (const auto& [uuid, fields] : marks_) {
        QJsonArray list;
        for (const std::string& field : fields) list.append(QString::fromStdString(field));
        all.insert(QString::fromStdString(uuid), list);
    }
    QJsonObject times;
    for (const auto& [uuid, fieldTimes] : times_) {
        if (!marks_.count(uuid) || fieldTimes.empty()) continue;
        QJsonObject entry;
        for (const auto& [field, at] : fieldTimes)
            entry.insert(QString::fromStdString(field), static_cast<double>(at));
        times.insert(QString::fromStdString(uuid), entry);
    }
    if (!times.isEmpty()) all.insert(kTimesKey, times);
    // Whole or not at all: a torn file would lose every mark.
    QSaveFile file(*path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    file.commit();
    const QFileInfo info(*path_);
    readStamp_ = {info.exists(), info.lastModified(), info.size()};
}

}  // namespace vardelo
