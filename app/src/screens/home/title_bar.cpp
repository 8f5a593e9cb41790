/*
 * Builds the window's top strip and carries out its menu choices. The constructor lines up the
 * drag area, the page's actions, the theme toggle, the menu button and the window buttons, and the
 * menu is refilled whenever it is about to open, so its entries follow the token held at that
 * moment. A chosen entry goes to runMenuAction, which prefers a registered hook to the built-in
 * dialog or folder. The hooks sit in one process-wide map that all bars share.
 */
#include "screens/home/title_bar.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <map>

#include "logging/app_logger.h"
#include "platform/window_service.h"
#include "screens/home/change_server.h"
#include "screens/periphery/about_dialog.h"
#include "screens/periphery/bug_dialog.h"
#include "screens/periphery/settings_dialog_widget.h"
#include "screens/periphery/updates_dialog.h"
#include "screens/sync_agent_dialog/sync_agent_dialog.h"
#include "widgets/dialog_barrier.h"
#include "services/frame_services.h"
#include "session/api_client.h"
#include "settings/globals.h"
#include "settings/theme_notifier.h"
#include "ui_common/keyboard_focus.h"
#include "widgets/file_explorer.h"
#include "widgets/home_icons.h"

namespace vardelo {

// With a token the order is About, Updates, Report, Open logs folder, Change server, Settings;
// without one, Report and Settings drop out and the other four keep their order.
std::vector<MoreMenuEntry> moreMenuEntries(bool hasAccessToken) {
    std::vector<MoreMenuEntry> entries{{MenuItems::about, QStringLiteral("About")},
                                       {MenuItems::updates, QStringLiteral("Updates")}};
    if (hasAccessToken) entries.push_back({MenuItems::report, QStringLiteral("Report")});
    entries.push_back({MenuItems::openLogs, QStringLiteral("Open logs folder")});
    entries.push_back({MenuItems::changeServer, QStringLiteral("Change server")});
    if (hasAccessToken) entries.push_back({MenuItems::settings, QStringLiteral("Settings")});
    return entries;
}

namespace {
// The map is built on first use, so a hook can be registered even from another file's static
// initialiser.
std::map<MenuItems, MenuActionHook>& menuHooks() {
    static std::map<MenuItems, MenuActionHook> hooks;
    return hooks;
}
}  // namespace

// A later hook for the same item replaces the earlier one, and an empty hook brings the built-in
// action back, because runMenuAction skips empty ones.
void setMenuActionHook(MenuItems item, MenuActionHook hook) {
    menuHooks()[item] = std::move(hook);
}

void runMenuAction(MenuItems item, QWidget* from, const PageServices& services) {
    auto it = menuHooks().find(item);
    if (it != menuHooks().end() && it->second) {
        it->second(from);
        return;
    }
    switch (item) {
        case MenuItems::about:
            showAboutDialog(from, services.licences);
            return;
        case MenuItems::updates:
            showUpdatesDialog(from);
            return;
        case MenuItems::openLogs:
            openFileExplorer(loggingDirectory(), from);
            return;
        case MenuItems::changeServer:
            showChangeServerDialog(from, services);
            return;
        case MenuItems::report:
            showReportDialog(from, BugReportDeps{services.gateway});
            return;
        case MenuItems::settings: {
            SettingsDialogDeps deps;
            deps.storage = &services.storage;
            deps.selection = &services.selection;
            showSettingsDialog(from, std::move(deps));
            return;
        }
        case MenuItems::syncAgent:
            showSyncDialog(from);
            return;
        // Each enumerator has its own case above, so only a value outside the enum lands here.
        default:
            logger().w(QStringLiteral("This dialog is not available in this version yet."));
            return;
    }
}

// An empty token string counts as no token, just like an unset one.
bool accessTokenHeld(const ApiClient& session) {
    const auto& token = session.tokens().accessToken;
    return token.has_value() && !token->isEmpty();
}

WindowTopBar::WindowTopBar(platform::WindowService& windowService, const PageServices& services,
                           QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent), services_(services), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("windowTopBar"));
    markWindowTopBar(this);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 0, 0);
    layout->setSpacing(2);

    auto* drag = new platform::WindowDragArea(windowService, this);
    drag->setObjectName(QStringLiteral("titleDragArea"));
    auto* dragLayout = new QHBoxLayout(drag);
    dragLayout->setContentsMargins(0, 0, 0, 0);
    auto* appIcon = new QLabel(drag);
    appIcon->setObjectName(QStringLiteral("appIcon"));
    appIcon->setPixmap(QIcon(QStringLiteral(":/assets/fenlow.png")).pixmap(18, 18));
    appIcon->setFixedSize(18, 18);
    dragLayout->addWidget(appIcon);
    dragLayout->addStretch(1);
    // The stretch of 1 gives the drag area the width the other widgets leave over, which keeps
    // them together at the far end of the bar.
    layout->addWidget(drag, 1);

    // Reparenting makes the bar the owner of the actions: they are deleted with it unless they are
    // moved to another parent first. The list must not hold null.
    for (QWidget* action : actions_) {
        action->setParent(this);
        layout->addWidget(action);
    }

    themeToggle_ = new QToolButton(this);
    themeToggle_->setObjectName(QStringLiteral("themeToggle"));
    themeToggle_->setAutoRaise(true);
    themeToggle_->setIcon(homeMaterialIcon(QStringLiteral("brightness_6"), {}, 18));
    themeToggle_->setIconSize(QSize(18, 18));
    connect(themeToggle_, &QToolButton::clicked, this, [this] {
        if (auto* theme = frameServices().theme) theme->toggleTheme();
        updateThemeTooltip();
    });
    // The bar also works without a theme notifier; with one, a theme change made elsewhere updates
    // the tooltip too.
    if (auto* theme = frameServices().theme)
        connect(theme, &ThemeNotifier::changed, this, &WindowTopBar::updateThemeTooltip);
    updateThemeTooltip();
    layout->addWidget(themeToggle_);

    moreButton_ = optionsButton(this);
    layout->addWidget(moreButton_);
    // Filling on aboutToShow lets a sign-in or sign-out show in the menu without a new bar.
    connect(moreButton_->menu(), &QMenu::aboutToShow, this,
            [this] { fillMoreMenu(moreButton_->menu()); });

    layout->addSpacing(8);
    // These must exist before the search below, which reaches nested buttons and the page's
    // actions but not a button added later.
    windowButtons_ = buildWindowsCloseMinMaxButtons(this, windowService);
    layout->addWidget(windowButtons_);
    // Reached by Tab; a click leaves the keyboard focus in the page.
    for (auto* button : findChildren<QAbstractButton*>()) button->setFocusPolicy(Qt::TabFocus);
}

QSize WindowTopBar::sizeHint() const {
    return {QWidget::sizeHint().width(), kHeight};
}

// The tooltip names the mode a click switches to, not the current one: in dark mode it reads
// "Bright mode". Without a notifier the theme counts as bright.
void WindowTopBar::updateThemeTooltip() {
    bool dark = frameServices().theme && frameServices().theme->isDarkMode();
    themeToggle_->setToolTip(dark ? QStringLiteral("Bright mode") : QStringLiteral("Dark Mode"));
}

void WindowTopBar::fillMoreMenu(QMenu* menu) {
    // The actions belong to the menu, so clearing deletes them along with their connections, and
    // repeated openings don't pile up entries or handlers.
    menu->clear();
    for (const auto& entry : moreMenuEntries(accessTokenHeld(services_.session))) {
        QAction* action = menu->addAction(entry.text);
        action->setData(static_cast<int>(entry.value));
        MenuItems item = entry.value;
        // The handler keeps a guarded pointer and its own copy of the services, so it reads no
        // member of the bar when it runs.
        QPointer<QWidget> from = this;
        const PageServices services = services_;
        connect(action, &QAction::triggered, this,
                [item, from, services] { runMenuAction(item, from, services); });
    }
}

void WindowTopBar::paintEvent(QPaintEvent*) {
    // The surface-container colour of the theme; the palette's window colour stands in.
    QPainter p(this);
    QColor surface = palette().color(QPalette::Window);
    // A light palette is darkened and a dark one lightened, so the bar stands out from the page in
    // both: a grey of 240 becomes about 226, and one of 32 becomes 40.
    p.fillRect(rect(), surface.lightness() > 128 ? surface.darker(106) : surface.lighter(125));
}

bool WindowTopBar::event(QEvent* event) {
    // The background is worked out from the palette while painting, so a new palette needs a
    // repaint.
    if (event->type() == QEvent::PaletteChange) update();
    return QWidget::event(event);
}

QWidget* buildWindowTitleBar(QWidget* context, platform::WindowService& windowService,
                             const PageServices& services, QList<QWidget*> actions) {
    return new WindowTopBar(windowService, services, std::move(actions), context);
}

platform::WindowCaptionButtons* buildWindowsCloseMinMaxButtons(
    QWidget* context, platform::WindowService& windowService) {
    auto* buttons = new platform::WindowCaptionButtons(windowService, context);
    // A minimised window comes back with the same button.
    QObject::disconnect(buttons->minimizeButton(), &QToolButton::clicked, nullptr, nullptr);
    // This takes the place of the handlers dropped just before; with both connected, one click
    // would run both. The service is captured by reference and must outlive the buttons.
    QObject::connect(buttons->minimizeButton(), &QToolButton::clicked, buttons, [&windowService] {
        QWidget* window = windowService.window();
        if (window && window->isMinimized()) {
            window->showNormal();
        } else {
            windowService.minimize();
        }
    });
    return buttons;
}

// The menu comes back empty, and the caller has to fill it before it shows, as the bar does on
// aboutToShow.
QToolButton* optionsButton(QWidget* context) {
    auto* button = new QToolButton(context);
    button->setObjectName(QStringLiteral("moreButton"));
    button->setToolTip(QStringLiteral("More"));
    button->setAutoRaise(true);
    button->setIcon(homeMaterialIcon(QStringLiteral("more_vert"), {}, 18));
    button->setIconSize(QSize(18, 18));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setStyleSheet(ui::menuItemStyleSheet(48, 24));
    button->setMenu(menu);
    // The open menu holds the pointer, so the button never hears it leave and keeps its
    // pressed-and-hovered look. Once the menu is gone it is told where the pointer is.
    QObject::connect(menu, &QMenu::aboutToHide, button, [button] {
        // aboutToHide fires while the menu is still open, so the check waits for the next pass of
        // the event loop. With the button as context, the call is dropped if the button is deleted
        // first.
        QTimer::singleShot(0, button, [button] {
            const bool over = button->rect().contains(button->mapFromGlobal(QCursor::pos()));
            if (!over && button->underMouse()) {
                // underMouse() reads this attribute, so clearing it ends the hovered state, and
                // the Leave event lets the button react as to a real exit. With the pointer still
                // over the button, both are skipped and the hover stays.
                button->setAttribute(Qt::WA_UnderMouse, false);
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(button, &leave);
            }
            button->setDown(false);
            button->update();
        });
    });
    return button;
}

}  // namespace vardelo
