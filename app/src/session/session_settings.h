#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace vardelo {

// The waits and limits of the session's token handling. Tests shorten them; the
// application uses the defaults.
struct SessionTimings {
    // A token counts as expired from this long before its expiry.
    std::chrono::milliseconds expiryMargin{120000};
    // The sign-in row is re-read before an authenticated request at most this often.
    std::chrono::milliseconds staleCheckSpacing{1000};
    // A request whose token could not be refreshed is refused after this pause.
    std::chrono::milliseconds refuseWait{50};
    // After a busy token lock: this pause plus a random part below lockRetryJitter.
    std::chrono::milliseconds lockRetryBase{700};
    std::chrono::milliseconds lockRetryJitter{600};
    // Each request of a token refresh gives up after this long.
    std::chrono::milliseconds refreshTimeout{20000};
};

// The program that fetches an address once after a certificate failure, so that the
// system can complete its certificate chain. It is started directly (no shell) with
// `arguments` followed by the address as one separate last argument.
struct WebRequestProgram {
    QString program;  // empty: none on this system; the workaround then fails at once
    QStringList arguments;
};

// Settings of the session that are not user choices, with their defaults.
class SessionSettings {
  public:
    // The maker's web host that publishes the server list, as "https://host".
    static QString publishedServerListHost();
    static QString serverListHost();
    // Empty: back to the published host.
    static void setServerListHost(const QString& baseUrl);

    // Where a dataset's web page lives: this base, then the dataset's UUID. Always ends in
    // "/dataset/". Taken from setDatasetWebLinkBase, else the environment variable
    // VARDELO_DATASET_WEB_LINK_BASE, else the build's option.
    static QString datasetWebLinkBase();
    // Empty: back to the environment or the build's value.
    static void setDatasetWebLinkBase(const QString& base);
    // The base with its ending made "/dataset/" (added when missing).
    static QString withDatasetEnding(const QString& base);

    // The project's public issue tracker page, opened by the bug report. Taken from
    // setIssueTrackerAddress, else the environment variable VARDELO_ISSUE_TRACKER_URL, else
    // the build's option.
    static QString issueTrackerAddress();
    // Empty: back to the environment or the build's value.
    static void setIssueTrackerAddress(const QString& address);

    // The maker's documentation host with the release notes, as "https://host". Taken from
    // setReleaseNotesHost, else the environment variable VARDELO_RELEASE_NOTES_HOST, else
    // the build's option.
    static QString releaseNotesHost();
    // Empty: back to the environment or the build's value.
    static void setReleaseNotesHost(const QString& baseUrl);

    // The system's web-request program; this system has none by default.
    static WebRequestProgram defaultWebRequestProgram();
    static WebRequestProgram webRequestProgram();
    static void setWebRequestProgram(const WebRequestProgram& program);
    static void resetWebRequestProgram();
};

}  // namespace vardelo
