#pragma once

#include <QString>

#include "rest/future.h"

namespace vardelo {

class ApiClient;

// The signed-in user's preferences in the per-user preference store.
class PreferencesStore {
public:
    // Nothing without a signed-in user. Otherwise loads (or creates) the record of
    // "<server name>::<sub>", restores the search selection's attribute filters from it
    // and, when it names a scope, selects that scope and fetches its record into
    // currentScopeRecord (a failure there is logged and clears the scope). Its own
    // failures are logged ("Error loading preferences: ") and never passed on.
    static rest::Future<rest::Unit> loadPreferences(ApiClient& session);

    // The user key of the preference record: "<server name>::<sub>".
    static QString userKey(const QString& serverName, const QString& sub);
};

}  // namespace vardelo
