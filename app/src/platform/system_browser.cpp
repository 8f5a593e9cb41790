#include "platform/system_browser.h"

#include <QDesktopServices>

namespace vardelo::platform {

namespace {

SystemBrowser*& browserOverride() {
    static SystemBrowser* browser = nullptr;
    return browser;
}

}  // namespace

bool DesktopBrowser::open(const QUrl& url) {
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

SystemBrowser& systemBrowser() {
    static DesktopBrowser desktop;
    return browserOverride() ? *browserOverride() : desktop;
}

void setSystemBrowser(SystemBrowser* browser) { browserOverride() = browser; }

}  // namespace vardelo::platform
