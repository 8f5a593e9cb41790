#pragma once

// The updates list: the newer stable and beta versions with their entries and download
// controls, first as plain content (tested without widgets), then as widgets.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "screens/periphery/version_info.h"

class QWidget;

namespace vardelo {

enum class DownloadPlatform { windows, macos, other };
// The platform this program was built for.
DownloadPlatform currentDownloadPlatform();

struct DownloadLink {
    QString text;
    QString url;
};

// One version's download buttons on the platform, in order; empty: no address.
std::vector<DownloadLink> downloadLinks(const QString& version, const VardeloVersion& record,
                                        DownloadPlatform platform);

inline const QString kDownloadNotAvailable =
    QStringLiteral("Download not available for this platform.");

struct VersionEntryText {
    QString heading;  // "Version 1.4.0 (2026-01-10)", bold
    QString changelog;
    QStringList featureLines;  // "• " and the feature, each
};
VersionEntryText versionEntryText(const QString& version, const VardeloVersion& record);

using VersionList = std::vector<std::pair<QString, VardeloVersion>>;

struct UpdatesListContent {
    // Lines before the groups, in order.
    QStringList introLines;
    // Ascending; stable: newer without pre-release identifiers, beta: newer whose
    // pre-release identifiers include "beta".
    VersionList stable;
    VersionList beta;
};

// Throws VersionTextError when the running version or a listed one cannot be compared.
UpdatesListContent updatesListContent(const VardeloVersionInfo& info, const QString& running);

inline const QString kUpToDate =
    QStringLiteral("You are up to date! No new stable or beta versions are yet available.");
inline const QString kUpdateToLatest = QStringLiteral("Update to the latest stable release!");
inline const QString kBetaInvitation =
    QStringLiteral("To try our latest features, update to our latest beta release:");
inline const QString kNoLatestVersion = QStringLiteral("Unable to get latest version information.");

// Widgets. Download buttons open their address through the URL launcher.
QWidget* buildDownloadButton(const QString& version, const VardeloVersion& record,
                             DownloadPlatform platform, bool showUnavailable,
                             QWidget* parent = nullptr);
QWidget* buildVersionText(const QString& version, const VardeloVersion& record,
                          QWidget* parent = nullptr);
QWidget* buildUpdatesList(const VardeloVersionInfo& info, const QString& running,
                          DownloadPlatform platform, QWidget* parent = nullptr);
// The required-update dialog's panel on the latest version.
QWidget* buildLatestVersionPanel(const VardeloVersionInfo& info, const QString& running,
                                 DownloadPlatform platform, QWidget* parent = nullptr);

}  // namespace vardelo
