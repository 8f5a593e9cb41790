/*
 * Builds a preferences record from member defaults plus the given key.
 */
#include "prefs_store/user_prefs.h"

namespace vardelo::prefs {

UserPrefs UserPrefs::newRecord(const QString& userKey) {
    UserPrefs prefs;
    prefs.userKey = userKey;
    return prefs;
}

}  // namespace vardelo::prefs
