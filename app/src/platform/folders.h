#pragma once

#include <QDir>
#include <QString>
#include <optional>

#include "platform/platform_paths.h"

namespace vardelo {

// The per-user base folder "<local application data>/halvane/kaplet" and its sub-folders.
// Paths are joined with "/", also behind a Windows first part that uses "\".
class Folders {
  public:
    explicit Folders(platform::EnvLookup env = platform::systemEnvironment());

    // "<local application data>/halvane/kaplet" for the environment; creates nothing.
    static QString basePathFor(const platform::EnvLookup& env);

    // Built and created on the first call, then kept for the rest of the run.
    QString basePath();
    // "<base>/<name>", created with its parents whenever it is missing.
    QString customPath(const QString& name);
    // "<base>/<name>"; creates nothing (for what creates its own folder when it first opens).
    QString pathOf(const QString& name) const;

  private:
    platform::EnvLookup env_;
    std::optional<QString> base_;
};

// The process's folders, built from the environment at their first use.
Folders& processFolders();

QString getSqlDir();
QString getDataDir();
QString getLogDir();
QDir getLogDirAsDir();
QString getThumbnailCacheDir();
QString getUserDataDir();
QString getNoSqlDir();
QString getDataTempDir();

}  // namespace vardelo
