#pragma once

// The program's objects in tests: the set a test process shares by default (as the program's
// start-up makes one), or sets of a test's own, made as ProgramObjects over a folder of its
// own, side by side with it.

#include "models/query_selection.h"
#include "session/local_db_manager.h"
#include "startup/program_objects.h"

namespace vardelo {

// Made on first use over the program's folders (the test root), its observers registered as
// the start-up does; kept until the process ends.
ProgramObjects& testProgram();

// Hands a database of a test's own the selection and scope record its local searches and new
// datasets read, as a program's objects hand theirs: the test program's unless given.
inline void readSelectionOf(LocalDbManager& db, QuerySelectionNotifier& selection = testProgram().selection()) {
    db.useSearchSelection([&selection] { return snapshotOf(selection); });
    db.useScopeRecord([&selection] { return selection.scopeRecord(); });
}

}  // namespace vardelo
