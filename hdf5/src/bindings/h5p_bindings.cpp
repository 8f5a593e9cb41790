/*
 * Reads settings from HDF5 property lists: storage layout, chunk extents, chunk options and the
 * filter pipeline. The constructor binds the calls and insists on some further symbols being
 * present, while chunk options stay optional. Methods that look into a single filter share one
 * helper, which first asks for the number of parameters and then for their values. They differ in
 * which part of its answer they use and in how they treat a filter code that the enum table lacks.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <algorithm>
#include <vector>

namespace h5 {

using detail::bindFunction;
using detail::checked;
using detail::fail;
using detail::requireSymbol;

H5PBindings::H5PBindings(const SharedLibrary& lib) {
    requireSymbol(lib, "H5Pcreate");
    _close = bindFunction<capi::H5Pclose_t>(lib, "H5Pclose");
    _getLayout = bindFunction<capi::H5Pget_layout_t>(lib, "H5Pget_layout");
    _getChunk = bindFunction<capi::H5Pget_chunk_t>(lib, "H5Pget_chunk");
    requireSymbol(lib, "H5Pget_chunk_cache");
    requireSymbol(lib, "H5Pset_chunk_cache");
    _getNFilters = bindFunction<capi::H5Pget_nfilters_t>(lib, "H5Pget_nfilters");
    _getFilter2 = bindFunction<capi::H5Pget_filter2_t>(lib, "H5Pget_filter2");
    // A library without this call leaves the pointer null, and getChunkOpts then answers nullopt
    // instead of failing.
    _getChunkOpts = reinterpret_cast<capi::H5Pget_chunk_opts_t>(lib.tryLookup("H5Pget_chunk_opts"));

    // The remote-read driver is never used; a library without it binds as well.
    if (!lib.tryLookup("H5Pset_fapl_ros3")) {
        log::info("ROS3 VFD not available - library not compiled with --enable-ros3-vfd");
    }
    if (!lib.tryLookup("H5Pset_fapl_ros3_token")) {
        log::info("ROS3 token VFD not available - library not compiled with --enable-ros3-vfd");
    }

    for (const char* symbol : {"H5P_CLS_FILE_ACCESS_ID_g", "H5P_CLS_FILE_CREATE_ID_g", "H5P_CLS_DATASET_CREATE_ID_g",
                               "H5P_CLS_DATASET_ACCESS_ID_g", "H5P_CLS_GROUP_CREATE_ID_g", "H5P_CLS_GROUP_ACCESS_ID_g",
                               "H5P_CLS_ATTRIBUTE_CREATE_ID_g", "H5P_CLS_ATTRIBUTE_ACCESS_ID_g"}) {
        requireSymbol(lib, symbol);
    }
}

void H5PBindings::close(Id plistId) const { checked(_close(plistId), "Failed to close property list"); }

H5D_layout_t H5PBindings::getLayout(Id plistId) const {
    return fromIdx<H5D_layout_t>(checked(_getLayout(plistId), "Failed to get layout"));
}

std::vector<std::int64_t> H5PBindings::getChunkSize(Id plistId) const {
    // With no room for extents the call still answers the rank, which sizes the array for the
    // second call.
    const int rank = _getChunk(plistId, 0, nullptr);
    if (rank < 0) fail("Failed to get chunk dimension", "Failed to get chunk");
    // The spare cell keeps the array non-empty. Chunks of 10 by 20 give rank 2 and cells {10, 20,
    // 0}, of which the first two are returned.
    std::vector<capi::hsize_t> cells(static_cast<std::size_t>(rank) + 1, 0);
    if (_getChunk(plistId, rank, cells.data()) < 0) fail("Failed to get chunk dimension", "Failed to get chunk");
    return std::vector<std::int64_t>(cells.begin(), cells.begin() + rank);
}

std::int64_t H5PBindings::getNFilters(Id plistId) const {
    const auto answer = _getNFilters(plistId);
    if (answer < 0) {
        fail("Failed to get number of filters for plist with id " + std::to_string(plistId),
             "Failed to get number of filters");
    }
    return answer;
}

namespace {

struct RawFilter {
    int code;
    std::vector<unsigned> parameters;
    unsigned config = 0;
};

RawFilter readFilter(capi::H5Pget_filter2_t getFilter2, Id plistId, unsigned index) {
    unsigned flags = 0;
    std::size_t count = 0;
    unsigned config = 0;
    char name[100] = {};
    // count goes in as 0 and comes back as the number of parameters the filter has, so this call
    // finds the size and the code but no values.
    auto code = getFilter2(plistId, index, &flags, &count, nullptr, sizeof name, name, &config);
    if (code < 0) {
        fail("Failed to get filter for plist with id " + std::to_string(plistId) + " for " + std::to_string(index) +
                 " (empty cd_values)",
             "Failed to get filter");
    }
    // A deflate filter of level 4 has count 1 here, so values gets one cell and the second call
    // fills it with 4.
    std::vector<unsigned> values(count);
    if (count > 0) {
        code = getFilter2(plistId, index, &flags, &count, values.data(), sizeof name, name, &config);
        if (code < 0) {
            fail("Failed to get filter for plist with id " + std::to_string(plistId) + " for " + std::to_string(index),
                 "Failed to get filter");
        }
        // The second call writes count again; taking the smaller number keeps the result within
        // the cells that were allocated.
        values.resize(std::min(values.size(), count));
    }
    return {code, std::move(values), config};
}

}  // namespace

bool isKnownFilterCode(int code) {
    for (const auto& entry : EnumTable<H5Z_filter_t>::values())
        if (entry.code == code) return true;
    return false;
}

int H5PBindings::getFilterCode(Id plistId, unsigned index) const { return readFilter(_getFilter2, plistId, index).code; }

// Describes the first filter of the pipeline and no other: with shuffle followed by deflate it
// gives shuffle.
FilterSettings H5PBindings::getFilter(Id plistId, double ratio) const {
    RawFilter raw = readFilter(_getFilter2, plistId, 0);
    FilterSettings settings;
    settings.filter = fromIdx<H5Z_filter_t>(raw.code);
    settings.parameters.assign(raw.parameters.begin(), raw.parameters.end());
    settings.compressionRatio = ratio;
    return settings;
}

std::optional<FilterSettings> H5PBindings::getFilterAt(Id plistId, unsigned index, double ratio) const {
    RawFilter raw = readFilter(_getFilter2, plistId, index);
    // Checked before fromIdx, so a code outside the table yields nullopt and the conversion sees
    // known codes.
    if (!isKnownFilterCode(raw.code)) return std::nullopt;
    FilterSettings settings;
    settings.filter = fromIdx<H5Z_filter_t>(raw.code);
    settings.parameters.assign(raw.parameters.begin(), raw.parameters.end());
    settings.compressionRatio = ratio;
    return settings;
}

bool H5PBindings::canDecodeFilterAt(Id plistId, unsigned index) const {
    // The library leaves the configuration empty for a filter it does not have.
    constexpr unsigned kDecodeEnabled = 0x0002;
    // A configuration of 3, encode and decode, passes the mask; 1, encode alone, gives false, as
    // does 0.
    return (readFilter(_getFilter2, plistId, index).config & kDecodeEnabled) != 0;
}

std::optional<unsigned> H5PBindings::getChunkOpts(Id plistId) const {
    unsigned options = 0;
    if (_getChunkOpts == nullptr || _getChunkOpts(plistId, &options) < 0) return std::nullopt;
    return options;
}

}  // namespace h5
