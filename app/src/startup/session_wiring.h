#pragma once

#include "services/page_services.h"

namespace vardelo {

struct ShellObjects;

// The program's services: the one session, a gateway over it and the search selection, the
// local database instance, and the shell objects of programShellObjects().
PageServices programServices();

// The shell objects programServices() hands out: the set the start-up made while it is in
// use, else (a test without a start-up) one made at first use and kept until the process
// ends. The settings' per-user half works on its preference store.
ShellObjects& programShellObjects();
// Puts the start-up's set (none: the one at first use) in place; answers the set in place
// before, none for the one at first use. The set outlives its use.
ShellObjects* useProgramShellObjects(ShellObjects* shell);

// Registers with the session (SessionObservers) what the layers above it do when it signs
// out, when its server answers again and when a user's preferences are to be loaded. Once
// per process; later calls do nothing.
void registerSessionObservers();

// Installs what the data managers read through the session hooks: the signed-in user's sub
// from the session, the search selection and the selected scope's record. The session and
// the selection must outlive their use; a later call replaces them.
void installSessionSources(ApiClient& session, QuerySelectionNotifier& selection);

}  // namespace vardelo
