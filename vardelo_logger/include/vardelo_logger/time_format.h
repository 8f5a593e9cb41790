#pragma once

#include <QString>

#include "vardelo_logger/clock.h"

namespace vardelo::log {

// "2025-03-14 08:05:07.123Z": milliseconds always, microseconds only when not zero.
QString formatUtc(TimePoint t);
// The same for local time, without the Z.
QString formatLocal(TimePoint t);
// Local date-time as "2025_03_14_09_05_07", used in record-log file names.
QString getFormattedDateTime(TimePoint t);
// Day of the month in local time.
int localDayOfMonth(TimePoint t);

}  // namespace vardelo::log
