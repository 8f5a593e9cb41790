#include "session/session_db_access.h"

#include "session/local_db_manager.h"
#include "fenlow/user_settings_dao.h"

namespace vardelo {

fenlow::UserSettingsDao& applicationUserSettingsDao() { return LocalDbManager::instance().userSettingsDao(); }

}  // namespace vardelo
