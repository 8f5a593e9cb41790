#include "ui_common/url_launcher.h"
#include "ui_common/outside_text.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace vardelo::ui {

Q_LOGGING_CATEGORY(lcLauncher, "vardelo.ui.url_launcher")

namespace {

UrlLauncherBackend*& backendOverride() {
    static UrlLauncherBackend* backend = nullptr;
    return backend;
}

std::function<void(const QUrl&)>& ownLinkHandler() {
    static std::function<void(const QUrl&)> handler;
    return handler;
}

}  // namespace

UrlKind classifyUrl(const QUrl& url) {
    if (!url.isValid()) return UrlKind::Refused;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(kOwnUrlScheme)) return UrlKind::OwnLink;
    if (scheme == QLatin1String("mailto")) return url.path().isEmpty() ? UrlKind::Refused : UrlKind::External;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? UrlKind::Refused : UrlKind::External;
    return UrlKind::Refused;
}

bool DesktopUrlLauncher::openExternal(const QUrl& url) { return QDesktopServices::openUrl(url); }

void DesktopUrlLauncher::deliverOwnLink(const QUrl& url) {
    if (ownLinkHandler()) {
        ownLinkHandler()(url);
    } else {
        qCWarning(lcLauncher).noquote() << "no handler for own link, dropped:" << addressForLog(url);
    }
}

bool RecordingUrlLauncher::openExternal(const QUrl& url) {
    opened.push_back(url);
    return externalResult;
}

void RecordingUrlLauncher::deliverOwnLink(const QUrl& url) { delivered.push_back(url); }

UrlLauncherBackend& urlLauncherBackend() {
    static DesktopUrlLauncher desktop;
    return backendOverride() ? *backendOverride() : desktop;
}

void setUrlLauncherBackend(UrlLauncherBackend* backend) { backendOverride() = backend; }

void setOwnLinkHandler(std::function<void(const QUrl&)> handler) { ownLinkHandler() = std::move(handler); }

bool launchWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCWarning(lcLauncher) << "refused to open a web address with scheme"
                              << (url.scheme().isEmpty() ? QStringLiteral("(none)") : url.scheme());
        return false;
    }
    return launchUrl(url);
}

bool launchUrl(const QUrl& url) {
    switch (classifyUrl(url)) {
    case UrlKind::External: {
        const bool ok = urlLauncherBackend().openExternal(url);
        // A presigned link's query is a credential.
        if (!ok) qCWarning(lcLauncher).noquote() << "the system could not open" << addressForLog(url);
        return ok;
    }
    case UrlKind::OwnLink:
        urlLauncherBackend().deliverOwnLink(url);
        return true;
    case UrlKind::Refused:
        break;
    }
    // Only the scheme: the rest may carry tokens or personal data.
    qCWarning(lcLauncher) << "refused to open an address with scheme"
                          << (url.scheme().isEmpty() ? QStringLiteral("(none)") : url.scheme());
    return false;
}

}  // namespace vardelo::ui
