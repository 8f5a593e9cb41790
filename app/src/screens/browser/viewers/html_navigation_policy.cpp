/*
 * Sorts the address of a link into one of three outcomes and then acts on it. decideNavigation
 * parses and compares but opens nothing; its result goes to carryOut, which launches the target
 * and logs a failure. carryOut answers true both for Navigate and for a successful launch, so a
 * caller must look at the action to know whether the page itself should load.
 */
#include "screens/browser/viewers/html_navigation_policy.h"

#include <QStringList>

#include "logging/app_logger.h"
#include "ui_common/url_launcher.h"
#include "ui_common/outside_text.h"

namespace vardelo::viewers {

namespace {

// Cuts the path while it is still encoded and decodes afterwards, so an escaped slash stays inside
// its segment: "/a%2Fb/c" gives "a/b". An empty path and a lone "/" give no segment.
std::optional<QString> firstPathSegment(const QUrl& url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty()) return std::nullopt;
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.isEmpty()) return std::nullopt;
    return QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), 0, 0).toUtf8());
}

}  // namespace

NavigationDecision decideNavigation(const QString& address, const QUrl& webLinkBase) {
    NavigationDecision decision;
    if (address.isEmpty()) return decision;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        // Qt's reason goes on with the whole address and its parts, query and fragment
        // included: only the reason is kept, with the address as the log may hold it.
        QString reason = url.errorString();
        if (const qsizetype source = reason.indexOf(QLatin1String("; source was")); source >= 0)
            reason.truncate(source);
        decision.parseError = reason + QStringLiteral(": ") + ui::addressForLog(address);
        return decision;
    }
    const QString scheme = url.scheme().toLower();
    // Tested before the plain web case, which would otherwise take dataset pages too. An empty
    // base host must not count: it would equal the empty host of a relative address such as
    // "dataset/1".
    if (!webLinkBase.host().isEmpty() && url.host() == webLinkBase.host() &&
        firstPathSegment(url) == QStringLiteral("dataset")) {
        decision.action = NavigationAction::OpenOwnLink;
        decision.target = ownLinkFor(url);
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        decision.action = NavigationAction::OpenInBrowser;
        decision.target = url;
    }
    return decision;
}

QUrl ownLinkFor(const QUrl& webAddress) {
    QString path = webAddress.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    // The scheme is filled in before the path is appended, so an escape such as %20 is not taken
    // for a placeholder.
    return QUrl::fromEncoded(
        (QStringLiteral("%1:/").arg(QLatin1String(ui::kOwnUrlScheme)) + path).toUtf8());
}

bool carryOut(const NavigationDecision& decision) {
    const QString target = ui::addressForLog(decision.target);
    switch (decision.action) {
        case NavigationAction::Navigate:
            return true;
        case NavigationAction::OpenOwnLink:
            try {
                if (ui::launchUrl(decision.target)) return true;
                logger().w(QStringLiteral("Could not launch custom scheme: ") + target);
            } catch (const std::exception& e) {
                logger().e(QStringLiteral("Error launching Vardelo deep link: ") +
                           QString::fromUtf8(e.what()));
            }
            return false;
        case NavigationAction::OpenInBrowser:
            try {
                if (ui::launchUrl(decision.target)) return true;
                logger().e(QStringLiteral("Could not launch ") + target);
            } catch (const std::exception& e) {
                logger().e(QStringLiteral("Error opening URL in browser: ") +
                           QString::fromUtf8(e.what()));
            }
            return false;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return false;
}

}  // namespace vardelo::viewers
