/*
 * Fetches HDF5 object info records and picks an object's key and type from them. The record's
 * layout depends on which generation of calls the library offers, so the constructor settles the
 * offset of the type field once and the record readers rely on it. Lookups by index or name run
 * with the library's error reporting switched off and tell of a miss by false, which getInfoByIdx
 * turns into an error; objectKey calls the library directly.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace h5 {

H5OBindings::H5OBindings(const SharedLibrary& lib) : _dot(strToChar(".")), _info2(false), _typeOffset(0) {
    _getInfoByIdx = detail::bindNewerOrOlder<capi::H5Oget_info_by_idx_t>(lib, "H5Oget_info_by_idx3",
                                                                         "H5Oget_info_by_idx2", &_info2);
    _getInfo = detail::bindNewerOrOlder<capi::H5Oget_info_t>(lib, "H5Oget_info3", "H5Oget_info2");
    _getInfoByName =
        detail::bindNewerOrOlder<capi::H5Oget_info_by_name_t>(lib, "H5Oget_info_by_name3", "H5Oget_info_by_name2");
    _typeOffset = _info2 ? offsetof(capi::ObjectInfo112Head, type) : offsetof(capi::ObjectInfo110Head, type);
    _getAuto = reinterpret_cast<capi::H5Eget_auto2_t>(lib.tryLookup("H5Eget_auto2"));
    _setAuto = reinterpret_cast<capi::H5Eset_auto2_t>(lib.tryLookup("H5Eset_auto2"));
}

// Switches off automatic error reporting while attempt runs, then puts back the previous handler
// and its data, also when attempt throws. If the handler cannot be read or replaced, attempt still
// runs, with reporting as it was.
bool H5OBindings::quietly(const std::function<bool()>& attempt) const {
    constexpr capi::hid_t kDefaultStack = 0;  // H5E_DEFAULT
    capi::H5E_auto2_t printer = nullptr;
    void* printerData = nullptr;
    const bool quiet = _getAuto && _setAuto && _getAuto(kDefaultStack, &printer, &printerData) >= 0 &&
                       _setAuto(kDefaultStack, nullptr, nullptr) >= 0;
    bool done = false;
    try {
        done = attempt();
    } catch (...) {
        if (quiet) _setAuto(kDefaultStack, printer, printerData);
        throw;
    }
    if (quiet) _setAuto(kDefaultStack, printer, printerData);
    return done;
}

bool H5OBindings::tryGetInfoByIdx(Id locationId, std::int64_t index, void* info) const {
    return quietly([&] {
        return _getInfoByIdx(locationId, _dot.c_str(), capi::kIndexName, capi::kIterInc,
                             static_cast<capi::hsize_t>(index), info, capi::kInfoBasic, capi::kDefault) >= 0;
    });
}

void H5OBindings::getInfoByIdx(Id locationId, std::int64_t index, void* info) const {
    if (!tryGetInfoByIdx(locationId, index, info)) {
        detail::fail("Failed to get link info by index for location " + std::to_string(locationId),
                     "Failed to get link info by index");
    }
}

bool H5OBindings::tryGetInfoByName(Id groupId, const ByteString& linkName, void* info) const {
    return quietly(
        [&] { return _getInfoByName(groupId, linkName.c_str(), info, capi::kInfoBasic, capi::kDefault) >= 0; });
}

// The bytes ahead of the type field tell objects apart: the file number and the address or token.
// They are binary, so the length is passed and zero bytes stay in the key.
std::string H5OBindings::recordKey(const void* info) const {
    return std::string(static_cast<const char*>(info), _typeOffset);
}

std::string H5OBindings::objectKey(Id objectId) const {
    std::vector<unsigned char> record(recordSize(), 0);
    if (_getInfo(objectId, record.data(), capi::kInfoBasic) < 0) {
        detail::fail("Failed to get object info for id " + std::to_string(objectId), "Failed to get object info");
    }
    return recordKey(record.data());
}

std::int64_t H5OBindings::recordType(const void* info) const {
    capi::cenum type = 0;
    // Copied as bytes because info is an untyped buffer that need not be aligned for the enum.
    std::memcpy(&type, static_cast<const char*>(info) + _typeOffset, sizeof type);
    return type;
}

}  // namespace h5
