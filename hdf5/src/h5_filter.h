#pragma once

#include "utility/h5_enums.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace h5 {

// Whether H5Z_filter_t names the filter of that code (third-party filters such as 32000 and
// 32001 have codes of their own).
bool isKnownFilterCode(int code);

// The first filter of a dataset.
struct FilterSettings {
    H5Z_filter_t filter = H5Z_filter_t::NONE;
    std::vector<std::uint32_t> parameters;  // the filter's client data, in the library's order
    double compressionRatio = 0;            // stored bytes / raw bytes; 0 without a filter

    // "Compression level" (deflate only), then "Compression ratio", in this order.
    std::vector<std::pair<std::string, std::string>> compressionInfo() const;
};

}  // namespace h5
