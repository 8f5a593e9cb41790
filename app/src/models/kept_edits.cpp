#include "models/kept_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

KeptEdits& KeptEdits::instance() {
    static KeptEdits edits;
    return edits;
}

void KeptEdits::useFile(const QString& path) {
    path_ = path;
    marks_.clear();
    QFile file(path);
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
    if (!path_) useFile(getNoSqlDir() + QStringLiteral("/kept_edits.json"));
}

KeptEdits::Fields KeptEdits::fields(const std::string& uuid) {
    ensureLoaded();
    const auto it = marks_.find(uuid);
    return it == marks_.end() ? Fields{} : it->second;
}

void KeptEdits::keep(const std::string& uuid, const Fields& fields) {
    ensureLoaded();
    if (fields.empty()) return;
    marks_[uuid].insert(fields.begin(), fields.end());
    write();
}

KeptEdits::Fields KeptEdits::settle(const std::string& uuid, const Fields& fields) {
    ensureLoaded();
    const auto it = marks_.find(uuid);
    if (it == marks_.end()) return {};
    for (const std::string& field : fields) it->second.erase(field);
    Fields left = it->second;
    if (left.empty()) marks_.erase(it);
    write();
    return left;
}

void KeptEdits::forget(const std::string& uuid) {
    ensureLoaded();
    if (marks_.erase(uuid)) write();
}

void KeptEdits::write() const {
    if (!path_) return;
    QJsonObject all;
    for (const auto& [uuid, fields] : marks_) {
        QJsonArray list;
        for (const std::string& field : fields) list.append(QString::fromStdString(field));
        all.insert(QString::fromStdString(uuid), list);
    }
    QDir().mkpath(QFileInfo(*path_).absolutePath());
    // Whole or not at all: a torn file would lose every mark.
    QSaveFile file(*path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    file.commit();
}

}  // namespace vardelo
