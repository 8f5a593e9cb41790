#include "platform/system_browser.h"

#include "ui_common/url_launcher.h"

namespace vardelo::platform {

namespace {

SystemBrowser*& browserOverride() {
    static SystemBrowser* browser = nullptr;
    return browser;
}

}  // namespace

bool DesktopBrowser::open(const QUrl& url) {
    // Sign-in and sign-out pages, from the provider's document: web addresses only.
    return ui::launchWebUrl(url);
}

SystemBrowser& systemBrowser() {
    static DesktopBrowser desktop;
    return browserOverride() ? *browserOverride() : desktop;
}

void setSystemBrowser(SystemBrowser* browser) {
    browserOverride() = browser;
}

}  // namespace vardelo::platform
