#pragma once

namespace rest {

// Aborts the requests in flight of every HTTP client on the calling thread (each fails as
// cancelled) and deletes their network managers, and with them Qt's network threads. For
// the program's end, while the application object is still whole: a manager left to the
// process's exit keeps its thread connecting sockets while Qt's globals are torn down. A
// client used afterwards makes a new manager. Also run when the application object goes.
void endHttpClients();

}  // namespace rest
