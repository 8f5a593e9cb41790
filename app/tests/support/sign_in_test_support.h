#pragma once

// The sign-in pages over a session of the test's own, and a browser that does what the
// user's browser does with the provider's sign-in page: follows its redirect back to the
// loopback listener.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/system_browser.h"
#include "screens/sign_in/sign_in_context.h"
#include "session_test_support.h"
#include "widgets/connection_aware_widget.h"

namespace vardelo {
class MainWindow;
namespace platform {
class WindowService;
}
}  // namespace vardelo

namespace vardelo::testing {

class FakeBrowser : public platform::SystemBrowser {
public:
    enum class Mode {
        follow,       // fetch the address and follow every redirect
        forgeState,   // follow, but answer the listener with another "state"
        hold,         // only record the address
        refuse,       // the system cannot open it
    };

    FakeBrowser();
    ~FakeBrowser() override;

    bool open(const QUrl& url) override;
    // Fetches an address now, following redirects (a held sign-in, a second answer).
    void visit(const QUrl& url);

    Mode mode = Mode::follow;
    QList<QUrl> opened;
    // The last page shown and its status.
    QByteArray lastPage;
    int lastStatus = 0;
    QUrl lastUrl;
    int pagesLoaded = 0;

private:
    void forge(const QUrl& url);
    std::unique_ptr<QNetworkAccessManager> network_;
};

class SignInTest : public SessionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The pages' context over this test's session, navigator and browser.
    SignInContext context();
    // Points the server list at the loopback server and answers its servers.
    std::vector<ServerConfig> loopbackServers();
    // Makes the loopback server's "Tessmoor" (with its provider) the current server.
    ServerConfig chooseTessmoor();
    // The main window with the application's routes, with no server chosen yet; the pages'
    // changes go to the window itself. firstPage makes its first page from that context.
    std::unique_ptr<MainWindow> routedWindow(platform::WindowService& windowService,
                                             std::function<QWidget*(const SignInContext&)> firstPage);

    FakeBrowser browser_;
    struct ShownError {
        QWidget* page;
        std::exception_ptr failure;
    };
    std::vector<ShownError> shownErrors_;
    QStringList storedProviderNames_;
    QStringList storedServerNames_;
    std::optional<QString> serverName_;
};

}  // namespace vardelo::testing
