#pragma once
// Fixed instants the tests build their records from.

#include "fenlow/encodings.h"

namespace fenlow_test {

inline const fenlow::DateTime kNoon = fenlow::utcDateTime(2024, 1, 1, 12);

}  // namespace fenlow_test
