/*
 * Turns a dataset's first filter into label and text pairs; a deflate filter without client data
 * yields the compression ratio alone.
 */
#include "h5_filter.h"

#include "utility/h5_text.h"

namespace h5 {

std::vector<std::pair<std::string, std::string>> FilterSettings::compressionInfo() const {
    std::vector<std::pair<std::string, std::string>> info;
    if (filter == H5Z_filter_t::DEFLATE && !parameters.empty()) {
        info.emplace_back("Compression level", std::to_string(parameters.front()));
    }
    info.emplace_back("Compression ratio", formatDouble(compressionRatio));
    return info;
}

}  // namespace h5
