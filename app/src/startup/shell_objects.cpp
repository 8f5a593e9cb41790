#include "startup/shell_objects.h"

#include "settings/settings_manager.h"
#include "widgets/dialog_barrier.h"

namespace vardelo {

ShellObjects::ShellObjects() {
    // The tours' shade stops at the window's own title bar, as a dialog's does.
    tour.setUncoveredTop([](const QWidget* window) { return windowTopBarBottom(window); });
}

ShellObjects::~ShellObjects() {
    // The settings must not read a store that is gone.
    SettingsManager::forgetUserPrefsStore(storage);
}

}  // namespace vardelo
