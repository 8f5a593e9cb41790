#pragma once

// Saving the search selection's scope and attribute filters into the signed-in user's
// preference record whenever the selection changes.

#include <functional>

#include "rest/future.h"

namespace vardelo {

class ApiClient;

class PreferencesAutosave {
public:
    // Once per process: every change of the search selection runs updatePreferences.
    // Later calls do nothing. Answers whether this call attached it.
    static bool attachAutoSave();
    static bool isAttached();

    // Unless preferences are being loaded or nobody is signed in: copies the selection's scope and attribute
    // filters (a JSON object of key to list of values) into the current record and writes
    // it. Nothing without a current record. A failed write is logged.
    static void updatePreferences();

    // PreferencesStore::loadPreferences with the autosave held off while it restores the
    // selection, so that the half-restored selection is not written back.
    static rest::Future<rest::Unit> loadPreferences(ApiClient& session);
    static bool isLoading();

    // Whether the session holds a token; the sign-out clears the selection before it
    // forgets the record, and that cleared selection must not overwrite the user's.
    // Default: the process's session.
    static void setSignedInCheck(std::function<bool()> check);

    // Runs the loading with the autosave held off (the flag is cleared however it ends).
    static rest::Future<rest::Unit> whileLoading(const std::function<rest::Future<rest::Unit>()>& load);
};

}  // namespace vardelo
