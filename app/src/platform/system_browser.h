#pragma once

// The system's web browser: where the OpenID sign-in page and the provider's logout page
// open. One place so that tests can put a browser of their own in its stead.

#include <QUrl>

namespace vardelo::platform {

class SystemBrowser {
  public:
    virtual ~SystemBrowser() = default;
    // Hands the address to the browser; answers false when the system cannot open it.
    virtual bool open(const QUrl& url) = 0;
};

// The shared URL launcher (ui_common): http, https and mailto to the desktop, links of the
// program's own scheme to its link stream, anything else refused.
class DesktopBrowser : public SystemBrowser {
  public:
    bool open(const QUrl& url) override;
};

// The browser in use: the desktop's unless another was set.
SystemBrowser& systemBrowser();
// nullptr: back to the desktop's browser. The caller keeps the browser alive while set.
void setSystemBrowser(SystemBrowser* browser);

}  // namespace vardelo::platform
