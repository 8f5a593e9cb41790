/*
 * Forwards to the one LocalDbManager instance, so callers need not include its header.
 */
#include "session/session_db_access.h"

#include "fenlow/user_settings_dao.h"
#include "session/local_db_manager.h"

namespace vardelo {

fenlow::UserSettingsDao& applicationUserSettingsDao() {
    return LocalDbManager::instance().userSettingsDao();
}

}  // namespace vardelo
