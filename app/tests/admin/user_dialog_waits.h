#pragma once

// What a user dialog reads as it opens, each on its own: the edited user (the list read
// afresh), the scopes and the groups. A test that types, clicks or measures waits for all of
// them, not for the one it looks at first.

#include "screens/user_and_groups_mgmt/user_dialog.h"
#include "screens/user_and_groups_mgmt/user_dialog_model.h"

namespace vardelo::testing {

// Every read of the dialog has answered (well or not). Each answers on its own connection, in
// no set order: a test that counts requests waits for all three before clearing the log.
inline bool userDialogLoaded(const UserDialogModel& m) {
    return m.recordPhase() != LoadPhase::loading && m.scopePhase() != LoadPhase::loading &&
           m.groupPhase() != LoadPhase::loading;
}

inline bool userDialogLoaded(UserDialog& dialog) { return userDialogLoaded(dialog.model()); }

}  // namespace vardelo::testing
