#pragma once

// The program's objects in tests: the set a test process shares by default (as the program's
// start-up makes one), or sets of a test's own, made as ProgramObjects over a folder of its
// own, side by side with it.

#include "startup/program_objects.h"

namespace vardelo {

// Made on first use over the program's folders (the test root), its observers registered as
// the start-up does; kept until the process ends.
ProgramObjects& testProgram();

}  // namespace vardelo
