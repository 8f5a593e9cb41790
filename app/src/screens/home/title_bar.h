#pragma once

// The window's own title bar on every route: the drag area with the application icon, the
// page's actions, the theme toggle, the "More" menu and the window buttons.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "services/page_services.h"

class QMenu;
class QToolButton;

namespace vardelo {

namespace platform {
class WindowService;
class WindowCaptionButtons;
}  // namespace platform

// The entries of the "More" menu. syncAgent (the Python sync agent's launch dialog) is handled
// but never listed.
enum class MenuItems { about, updates, report, openLogs, changeServer, settings, syncAgent };

struct MoreMenuEntry {
    MenuItems value;
    QString text;
};

// The menu's entries in order; "Report" and "Settings" only while a token is held.
std::vector<MoreMenuEntry> moreMenuEntries(bool hasAccessToken);

// What an entry does. "Open logs folder" and "Change server" are built in; the dialogs of
// the other entries are set by the issues that build them (until then the entry logs that
// the dialog is not available). The dialogs work with the services of the bar's page.
using MenuActionHook = std::function<void(QWidget* from)>;
void setMenuActionHook(MenuItems item, MenuActionHook hook);
void runMenuAction(MenuItems item, QWidget* from, const PageServices& services);

// Whether the session holds an access token now.
bool accessTokenHeld(const ApiClient& session);

class WindowTopBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 32;
    WindowTopBar(platform::WindowService& windowService, const PageServices& services,
                 QList<QWidget*> actions, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QToolButton* themeToggle() const { return themeToggle_; }
    QToolButton* moreButton() const { return moreButton_; }
    platform::WindowCaptionButtons* windowButtons() const { return windowButtons_; }
    const QList<QWidget*>& actions() const { return actions_; }
    // Builds the menu's entries for this moment (they depend on the held token).
    void fillMoreMenu(QMenu* menu);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void updateThemeTooltip();
    PageServices services_;
    QList<QWidget*> actions_;
    QToolButton* themeToggle_;
    QToolButton* moreButton_;
    platform::WindowCaptionButtons* windowButtons_;
};

QWidget* buildWindowTitleBar(QWidget* context, platform::WindowService& windowService,
                             const PageServices& services, QList<QWidget*> actions = {});
platform::WindowCaptionButtons* buildWindowsCloseMinMaxButtons(
    QWidget* context, platform::WindowService& windowService);
QToolButton* optionsButton(QWidget* context);

// A page that brings actions for the title bar of its route (the launch screen's "Log
// out"), or that shows the bar itself (the home page, whose bar carries its page icons).
class TitleBarClient {
  public:
    virtual ~TitleBarClient() = default;
    virtual QList<QWidget*> titleBarActions() { return {}; }
    virtual bool drawsOwnTitleBar() const { return false; }
};

}  // namespace vardelo
