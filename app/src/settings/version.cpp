/*
 * Builds the program's version text from the package's version and build number. The first part of
 * the build number picks the pre-release name and the remaining parts follow it unchecked.
 * versionText turns the exception for an unmapped number into "unknown", so only direct callers of
 * convertBuildNr need to handle it.
 */
#include "settings/version.h"

#include <QStringList>
#include <stdexcept>

#include "settings/settings_manager.h"

namespace vardelo {

std::optional<QString> convertBuildNr(const QString& buildNumber) {
    if (buildNumber.isEmpty()) return std::nullopt;
    QStringList parts = buildNumber.split(QLatin1Char('.'));
    const QString stage = parts.takeFirst();
    QString suffix;
    if (stage == QLatin1String("0")) {
        suffix = QStringLiteral("alpha");
    } else if (stage == QLatin1String("1")) {
        suffix = QStringLiteral("beta");
    } else if (stage == QLatin1String("2")) {
        suffix = QStringLiteral("rc");
    } else if (stage == QLatin1String("3")) {
        return std::nullopt;
    } else {
        throw std::invalid_argument(
            "the build number provided is not recognized by our mapping to prerelease");
    }
    // For "0.7.2" the parts left are 7 and 2, which gives "alpha.7.2".
    if (!parts.isEmpty()) suffix += QLatin1Char('.') + parts.join(QLatin1Char('.'));
    return suffix;
}

QString versionText(const std::optional<PackageInfo>& info) {
    if (!info) return QStringLiteral("unknown");
    try {
        // A build number equal to the version counts as none; otherwise "1.2.0" would become
        // "1.2.0-beta.2.0".
        const QString build = info->buildNumber == info->version ? QString() : info->buildNumber;
        const auto suffix = convertBuildNr(build);
        return suffix ? info->version + QLatin1Char('-') + *suffix : info->version;
    } catch (const std::exception&) {
        return QStringLiteral("unknown");
    }
}

QString vardeloVersion() {
    return versionText(SettingsManager::packageInfo());
}

}  // namespace vardelo
