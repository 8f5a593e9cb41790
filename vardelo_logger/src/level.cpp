/*
 * Defines the shared levels in rising order; the gaps between the values leave room for others,
 * such as 850 between INFO and WARNING.
 */
#include "vardelo_logger/level.h"

namespace vardelo::log {

const Level Level::ALL{"ALL", 0};
const Level Level::FINEST{"FINEST", 300};
const Level Level::FINER{"FINER", 400};
const Level Level::FINE{"FINE", 500};
const Level Level::CONFIG{"CONFIG", 700};
const Level Level::INFO{"INFO", 800};
const Level Level::WARNING{"WARNING", 900};
const Level Level::SEVERE{"SEVERE", 1000};
const Level Level::SHOUT{"SHOUT", 1200};
const Level Level::OFF{"OFF", 2000};

}  // namespace vardelo::log
