/*
 * Sends an address to a replacement browser when one is set, else to a desktop browser built on
 * first use; the replacement is a plain pointer, not owned.
 */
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
    return ui::launchUrl(url);
}

SystemBrowser& systemBrowser() {
    static DesktopBrowser desktop;
    return browserOverride() ? *browserOverride() : desktop;
}

void setSystemBrowser(SystemBrowser* browser) {
    browserOverride() = browser;
}

}  // namespace vardelo::platform
