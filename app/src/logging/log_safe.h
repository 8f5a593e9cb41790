#pragma once

#include <QString>

namespace vardelo {

// A text from outside (a server, an agent, a file) as it may go into a log line: at most
// `max` characters of it, line breaks, tabs and other control characters written as escapes
// (so it cannot start a line of its own), "…" when it was cut.
QString logSafe(const QString& outside, int max = 200);

}  // namespace vardelo
