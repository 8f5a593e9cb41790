#pragma once

// The log archive of a bug report: the recent files of the log folder in one ZIP file.

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "rest/future.h"

namespace vardelo {

// Files this recent (by their last change) go into the archive.
inline constexpr qint64 kRecentLogSeconds = 864000;

// The archive could not be written.
class LogArchiveException : public std::runtime_error {
  public:
    explicit LogArchiveException(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// "yyyy_MM_dd_<sub>_logs.zip"; the subject identifier made one safe file-name component
// ("null" without a signed-in user).
QString logArchiveName(const QDate& today, const std::optional<QString>& sub);

// None when the folder does not exist; otherwise the regular files directly in it, changed
// after now minus 10 days, whose path does not end in ".zip", by name.
std::optional<QFileInfoList> listRecentFiles(const QString& folder,
                                             const QDateTime& now = QDateTime::currentDateTime());

// Writes the files, each under its own name at the top level, into a new archive at the
// path (an older one there is replaced). Each file's content is read when it is added.
// Throws LogArchiveException.
QString createZipFile(const QFileInfoList& files, const QString& archivePath);

// On a worker thread: the folder is asked for there, its recent files written into the
// archive of that name inside it. Completes with the archive's path, or none when the
// folder does not exist; fails with LogArchiveException.
rest::Future<std::optional<QString>> prepareZippedLogs(
    const QString& archiveName, std::function<QString()> folder,
    std::function<void(const QString&)> console = {});

}  // namespace vardelo
