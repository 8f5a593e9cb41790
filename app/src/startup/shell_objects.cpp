#include "startup/shell_objects.h"

#include "settings/settings_manager.h"

namespace vardelo {

ShellObjects::ShellObjects() = default;

ShellObjects::~ShellObjects() {
    // The settings must not read a store that is gone.
    SettingsManager::forgetUserPrefsStore(storage);
}

}  // namespace vardelo
