/*
 * Builds the per-user folder paths below one base folder and creates them on demand. basePath()
 * works the base out once and keeps it; customPath() relies on it and also creates the named
 * folder. The free functions share the one Folders object of processFolders(), so they agree on
 * the base.
 */
#include "platform/folders.h"

namespace vardelo {

Folders::Folders(platform::EnvLookup env) : env_(std::move(env)) {}

QString Folders::basePathFor(const platform::EnvLookup& env) {
    return platform::localAppDataDir(env) + QStringLiteral("/halvane/kaplet");
}

QString Folders::basePath() {
    if (!base_) {
        const QString path = basePathFor(env_);
        platform::createPrivateFolder(path);
        // Stored only after the folder was created: if creating it throws, the next call tries
        // again.
        base_ = path;
    }
    return *base_;
}

QString Folders::customPath(const QString& name) {
    const QString path = basePath() + QLatin1Char('/') + name;
    platform::createPrivateFolder(path);
    return path;
}

QString Folders::pathOf(const QString& name) const {
    // Before basePath() has run, the base is worked out afresh and not kept.
    return (base_ ? *base_ : basePathFor(env_)) + QLatin1Char('/') + name;
}

Folders& processFolders() {
    static Folders folders;
    return folders;
}

QString getSqlDir() {
    return processFolders().customPath(QStringLiteral("sql"));
}
QString getDataDir() {
    return processFolders().customPath(QStringLiteral("data"));
}
QString getLogDir() {
    return processFolders().customPath(QStringLiteral("logs"));
}
QDir getLogDirAsDir() {
    return QDir(getLogDir());
}
QString getThumbnailCacheDir() {
    return processFolders().customPath(QStringLiteral("thumbnails"));
}
QString getUserDataDir() {
    return processFolders().customPath(QStringLiteral("user_data"));
}
QString getNoSqlDir() {
    return processFolders().customPath(QStringLiteral("nosql"));
}
QString getDataTempDir() {
    return processFolders().customPath(QStringLiteral("data_temp"));
}

}  // namespace vardelo
