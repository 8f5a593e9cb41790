#pragma once

// The application-wide models the window frame and the home page reach without a view at
// hand: the theme and the active sync agent. Set by the application root; none before.

class QWidget;

namespace vardelo {

class ThemeNotifier;
class ActiveSyncAgentNotifier;

namespace platform {
class WindowService;
}

struct FrameServices {
    ThemeNotifier* theme = nullptr;
    ActiveSyncAgentNotifier* activeSyncAgent = nullptr;
    platform::WindowService* windowService = nullptr;
};

FrameServices& frameServices();

}  // namespace vardelo
