#pragma once

// The one way the program opens an address. http, https and mailto go to the system;
// links of the program's own scheme go to the running program's link stream; anything
// else is refused and logged.

#include <QUrl>
#include <functional>
#include <vector>

namespace vardelo::ui {

// The program's own URL scheme, without the colon.
inline constexpr const char* kOwnUrlScheme = "vardelo";

enum class UrlKind { External, OwnLink, Refused };

// How an address would be handled (scheme compared case-insensitively).
UrlKind classifyUrl(const QUrl& url);

// Where launched addresses end up; tests install a fake.
class UrlLauncherBackend {
public:
    virtual ~UrlLauncherBackend() = default;
    // The system's handler (browser, mail program); false when it could not open it.
    virtual bool openExternal(const QUrl& url) = 0;
    // A link of the own scheme, handed to the running program.
    virtual void deliverOwnLink(const QUrl& url) = 0;
};

// The desktop's handlers for external addresses; own links go to the handler set with
// setOwnLinkHandler (dropped with a warning while none is set).
class DesktopUrlLauncher : public UrlLauncherBackend {
public:
    bool openExternal(const QUrl& url) override;
    void deliverOwnLink(const QUrl& url) override;
};

// Records instead of opening.
class RecordingUrlLauncher : public UrlLauncherBackend {
public:
    bool openExternal(const QUrl& url) override;
    void deliverOwnLink(const QUrl& url) override;

    std::vector<QUrl> opened;
    std::vector<QUrl> delivered;
    // What openExternal answers.
    bool externalResult = true;
};

// Opens the address; false when it was refused or the system could not open it.
bool launchUrl(const QUrl& url);
// The same for an address that came from a document (a download link): only http and https
// reach the system; anything else, the program's own links included, is refused.
bool launchWebUrl(const QUrl& url);

// nullptr: back to the desktop's handlers. The caller keeps the backend alive while set.
void setUrlLauncherBackend(UrlLauncherBackend* backend);
UrlLauncherBackend& urlLauncherBackend();

// Where the desktop backend hands links of the own scheme (the program's link stream).
void setOwnLinkHandler(std::function<void(const QUrl&)> handler);

}  // namespace vardelo::ui
