/*
 * Restricts what embedded web content may do, at three levels: a settings object, a profile and a
 * page. Hardening a page first hardens its profile, then the page's own settings, and last
 * connects handlers that turn down the page's requests. The handlers answer as soon as the signal
 * arrives, so nothing here asks the user.
 */
#include "webview/web_page_hardening.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace vardelo::platform {

// Works on the settings of a profile or of a single page; the pointer must not be null.
void hardenWebSettings(QWebEngineSettings* s) {
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
}

void hardenWebProfile(QWebEngineProfile* profile) {
    if (!profile || profile->property("vardeloHardened").toBool()) return;
    hardenWebSettings(profile->settings());
    // The mark is a property of the profile itself, set after the settings, so it ends with the
    // profile and another profile gets its own pass.
    profile->setProperty("vardeloHardened", true);
}

void hardenWebPage(QWebEnginePage* page) {
    hardenWebProfile(page->profile());
    // Set here as well, because a value on the page wins over the one inherited from the profile.
    hardenWebSettings(page->settings());
    // The page is also the context object, so the connection ends with it and the captured pointer
    // is not used afterwards.
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature,
                                                    QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(page, &QWebEnginePage::fullScreenRequested, page,
                     [](QWebEngineFullScreenRequest request) { request.reject(); });
    QObject::connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
                     [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    QObject::connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
                     [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

}  // namespace vardelo::platform
