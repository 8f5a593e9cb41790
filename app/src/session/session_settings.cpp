/*
 * Resolves the hosts, links and helper program that the session uses. Each setting has an optional
 * override in a function-local static, and a getter takes that first. The web link, issue tracker
 * and release notes then try an environment variable, read anew on each call, before the value
 * built in; the server list host and the web-request program go straight to their defaults.
 */
#include "session/session_settings.h"

#include <optional>

#ifndef VARDELO_SERVER_LIST_HOST
// The build may define these macros itself; each must be a plain string literal, because
// QStringLiteral works on literals only.
#define VARDELO_SERVER_LIST_HOST "https://downloads.halvane.example"
#endif
#ifndef VARDELO_DATASET_WEB_LINK_BASE
#define VARDELO_DATASET_WEB_LINK_BASE "https://data.halvane.example/dataset/"
#endif
#ifndef VARDELO_ISSUE_TRACKER_URL
#define VARDELO_ISSUE_TRACKER_URL "https://issues.halvane.example/vardelo"
#endif
#ifndef VARDELO_RELEASE_NOTES_HOST
#define VARDELO_RELEASE_NOTES_HOST "https://docs.halvane.example"
#endif

namespace vardelo {

namespace {

std::optional<QString>& hostOverride() {
    static std::optional<QString> host;
    return host;
}

std::optional<QString>& webLinkOverride() {
    static std::optional<QString> base;
    return base;
}

std::optional<QString>& issueTrackerOverride() {
    static std::optional<QString> address;
    return address;
}

std::optional<QString>& releaseNotesOverride() {
    static std::optional<QString> host;
    return host;
}

std::optional<WebRequestProgram>& programOverride() {
    static std::optional<WebRequestProgram> program;
    return program;
}

}  // namespace

QString SessionSettings::publishedServerListHost() {
    return QStringLiteral(VARDELO_SERVER_LIST_HOST);
}

QString SessionSettings::serverListHost() {
    return hostOverride().value_or(publishedServerListHost());
}

void SessionSettings::setServerListHost(const QString& baseUrl) {
    // The text is kept as given. The document path put after it begins with a slash, so pass the
    // host without a closing one.
    if (baseUrl.isEmpty())
        hostOverride().reset();
    else
        hostOverride() = baseUrl;
}

// Applying this twice changes nothing more: "host/", "host/dataset" and "host/dataset//" all
// become "host/dataset/". An empty base becomes "/dataset/".
QString SessionSettings::withDatasetEnding(const QString& base) {
    QString out = base.trimmed();
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    // The slash is part of the test, so "host/mydataset" does not count as ending in the segment
    // and becomes "host/mydataset/dataset/".
    if (!out.endsWith(QLatin1String("/dataset"))) out += QLatin1String("/dataset");
    return out + QLatin1Char('/');
}

QString SessionSettings::datasetWebLinkBase() {
    // The ending is made on reading, not on storing, so all three origins come out in the same
    // form.
    if (webLinkOverride()) return withDatasetEnding(*webLinkOverride());
    const QString fromEnvironment = qEnvironmentVariable("VARDELO_DATASET_WEB_LINK_BASE");
    // A variable holding only blanks counts as unset.
    if (!fromEnvironment.trimmed().isEmpty()) return withDatasetEnding(fromEnvironment);
    return withDatasetEnding(QStringLiteral(VARDELO_DATASET_WEB_LINK_BASE));
}

void SessionSettings::setDatasetWebLinkBase(const QString& base) {
    if (base.trimmed().isEmpty())
        webLinkOverride().reset();
    else
        webLinkOverride() = base;
}

QString SessionSettings::issueTrackerAddress() {
    if (issueTrackerOverride()) return *issueTrackerOverride();
    const QString fromEnvironment = qEnvironmentVariable("VARDELO_ISSUE_TRACKER_URL").trimmed();
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QStringLiteral(VARDELO_ISSUE_TRACKER_URL);
}

void SessionSettings::setIssueTrackerAddress(const QString& address) {
    if (address.trimmed().isEmpty())
        issueTrackerOverride().reset();
    else
        issueTrackerOverride() = address.trimmed();
}

QString SessionSettings::releaseNotesHost() {
    if (releaseNotesOverride()) return *releaseNotesOverride();
    const QString fromEnvironment = qEnvironmentVariable("VARDELO_RELEASE_NOTES_HOST").trimmed();
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QStringLiteral(VARDELO_RELEASE_NOTES_HOST);
}

void SessionSettings::setReleaseNotesHost(const QString& baseUrl) {
    if (baseUrl.trimmed().isEmpty())
        releaseNotesOverride().reset();
    else
        releaseNotesOverride() = baseUrl.trimmed();
}

WebRequestProgram SessionSettings::defaultWebRequestProgram() {
    // None: an interpreter given the address inside its command text would run whatever
    // the address holds, so only a program that takes the address as plain data belongs here.
    return WebRequestProgram{};
}

WebRequestProgram SessionSettings::webRequestProgram() {
    return programOverride().value_or(defaultWebRequestProgram());
}

// Stored even when its program is empty, which then stands as a choice of its own; only
// resetWebRequestProgram goes back to the default.
void SessionSettings::setWebRequestProgram(const WebRequestProgram& program) {
    programOverride() = program;
}

void SessionSettings::resetWebRequestProgram() {
    programOverride().reset();
}

}  // namespace vardelo
