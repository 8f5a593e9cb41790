/*
 * Collects recently changed log files and packs them into a zip archive in the same folder.
 * prepareZippedLogs() runs the search and the packing in the background, then reports the path in
 * a continuation and passes it on. No folder means no archive, while a folder without recent files
 * still gets an empty one. Failures while packing are thrown as LogArchiveException. The archive
 * handle and the copied file data change owner along the way, so the order of the library calls
 * matters.
 */
#include "screens/periphery/report_archive.h"
#include "logging/log_safe.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/background_task.h"
#include "utils/safe_paths.h"

namespace vardelo {

// The same day and subject give the same name, so a later archive replaces the earlier one.
QString logArchiveName(const QDate& today, const std::optional<QString>& sub) {
    // The subject comes from the server; it must not leave the log folder.
    return today.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('_') +
           safeFileComponent(sub.value_or(QStringLiteral("null"))) + QStringLiteral("_logs.zip");
}

// No value means there is no folder to look in; an empty list means the folder holds nothing
// recent. The caller treats the two differently.
std::optional<QFileInfoList> listRecentFiles(const QString& folder, const QDateTime& now) {
    QDir dir(folder);
    // An empty path has to be checked separately, because QDir takes it as the current directory.
    if (folder.isEmpty() || !dir.exists()) return std::nullopt;
    const QDateTime since = now.addSecs(-kRecentLogSeconds);
    QFileInfoList out;
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        if (!info.isFile()) continue;
        // Archives are written into this same folder, so without this check an earlier one would
        // be packed into the next.
        if (info.filePath().endsWith(QLatin1String(".zip"), Qt::CaseSensitive)) continue;
        // The comparison is strict: a file exactly kRecentLogSeconds old is left out.
        if (info.lastModified() > since) out.append(info);
    }
    return out;
}

namespace {

// Drops the open archive without writing it when an exception leaves createZipFile(). A null
// handle means there is nothing left to release.
struct ArchiveCloser {
    zip_t* archive = nullptr;
    ~ArchiveCloser() {
        if (archive) zip_discard(archive);
    }
};

QString zipError(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

}  // namespace

QString createZipFile(const QFileInfoList& files, const QString& archivePath) {
    int code = 0;
    ArchiveCloser holder;
    holder.archive =
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // Without a handle there is no archive to ask for the error, so its text is made from the
    // returned code.
    if (!holder.archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw LogArchiveException(QStringLiteral("Could not create the archive ") + archivePath +
                                  QStringLiteral(": ") + text);
    }
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            throw LogArchiveException(QStringLiteral("Could not read ") + info.filePath() +
                                      QStringLiteral(": ") + file.errorString());
        // A copy of what is on disk now: the log writers go on appending meanwhile.
        const QByteArray data = file.readAll();
        // The library releases the buffer with free(), hence malloc. One byte is requested for an
        // empty file because malloc(0) may return null, which would look like running out of
        // memory.
        void* buffer = std::malloc(data.isEmpty() ? 1 : static_cast<size_t>(data.size()));
        if (!buffer)
            throw LogArchiveException(QStringLiteral("Out of memory reading ") + info.filePath());
        if (!data.isEmpty())
            std::memcpy(buffer, data.constData(), static_cast<size_t>(data.size()));
        // The final 1 hands the buffer to the source. The data is read in zip_close(), so it must
        // not be freed after this call succeeds.
        zip_source_t* source =
            zip_source_buffer(holder.archive, buffer, static_cast<zip_uint64_t>(data.size()), 1);
        // If no source was made, the buffer still belongs to this function.
        if (!source) {
            std::free(buffer);
            throw LogArchiveException(QStringLiteral("Could not add ") + info.fileName() +
                                      QStringLiteral(": ") + zipError(holder.archive));
        }
        // Entries carry the bare file name, and a second file of the same name replaces the first.
        // On success the archive owns the source; on failure it is freed here, and the buffer goes
        // with it.
        if (zip_file_add(holder.archive, info.fileName().toUtf8().constData(), source,
                         ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            throw LogArchiveException(QStringLiteral("Could not add ") + info.fileName() +
                                      QStringLiteral(": ") + zipError(holder.archive));
        }
    }
    zip_t* archive = holder.archive;
    // The entries are written at this point. A failed close leaves the handle valid, so the error
    // text can be read before the holder discards it.
    if (zip_close(archive) < 0) {
        const QString text = zipError(archive);
        throw LogArchiveException(QStringLiteral("Could not write the archive ") + archivePath +
                                  QStringLiteral(": ") + text);
    }
    // A successful close has freed the handle; the holder must forget it or it would be released
    // twice.
    holder.archive = nullptr;
    // An archive without entries is not written by the library; the deposit still gets a file.
    if (!QFileInfo::exists(archivePath)) {
        QFile empty(archivePath);
        // The elements not listed are zero, as the language fills up a partly initialised array.
        static const char kEmptyZip[22] = {'P', 'K', 5, 6};
        if (!empty.open(QIODevice::WriteOnly) ||
            empty.write(kEmptyZip, sizeof kEmptyZip) != sizeof kEmptyZip)
            throw LogArchiveException(QStringLiteral("Could not write the archive ") + archivePath);
    }
    return archivePath;
}

rest::Future<std::optional<QString>> prepareZippedLogs(
    const QString& archiveName, std::function<QString()> folder,
    std::function<void(const QString&)> console) {
    // Name and folder function are held by value, since the task can outlast this call.
    auto future =
        runInBackground([archiveName, folder = std::move(folder)]() -> std::optional<QString> {
            // Without a folder function the path is empty, which listRecentFiles() answers with no
            // value.
            const QString dir = folder ? folder() : QString();
            const auto files = listRecentFiles(dir);
            if (!files) return std::nullopt;
            const QString path = QDir(dir).filePath(archiveName);
            return createZipFile(*files, path);
        });
    // The path goes to the console on the UI thread, where the console lives.
    return future.then([console](const std::optional<QString>& path) {
        if (path) {
            const QString line = QStringLiteral("Zipped logs: ") + *path;
            // A given console receives the formatted entry; otherwise the plain line is printed.
            if (console)
                console(logEntryText(line));
            else
                printLine(line);
        }
        // Handed on unchanged, so the caller can tell a missing folder from a finished archive.
        return path;
    });
}

}  // namespace vardelo
