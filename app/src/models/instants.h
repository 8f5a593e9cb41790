#pragma once

#include <chrono>

#include "fenlow/dataset_results.h"
#include "kaplet_client/records/datasets.hpp"

namespace vardelo {

// Now, at the local database's precision.
inline fenlow::DateTime nowInstant() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

// The instant of a server date-time.
inline fenlow::DateTime toInstant(const wire::DateTime& t) {
    return fenlow::DateTime(std::chrono::microseconds(t.microsSinceEpoch()));
}

}  // namespace vardelo
