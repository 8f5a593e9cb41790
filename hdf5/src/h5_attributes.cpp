/*
 * Reads HDF5 attributes into plain values on demand. AttributeMgr keeps an object id and a list of
 * names, and its lookups by name and by position both end in readAttr, which opens the attribute,
 * reads its raw bytes and has cAttrDataToValue convert them. The object id must therefore still be
 * open at each lookup.
 */
#include "h5_attributes.h"

#include "bindings/h5_bindings.h"
#include "h5_errors.h"
#include "h5_file.h"
#include "utility/h5_log.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace h5 {

AttributeMgr::AttributeMgr(std::weak_ptr<H5File> file, Id objectId, std::vector<std::string> names)
    : _file(std::move(file)), _objectId(objectId), _names(std::move(names)) {}

// Searches the stored names only, so an attribute added after the list was made is reported as
// missing without asking the library.
Value AttributeMgr::operator[](const std::string& name) const {
    if (std::find(_names.begin(), _names.end(), name) == _names.end()) {
        throw Error("AttributeError : " + name + " does not exist.");
    }
    return readAttr(_file.lock(), _objectId, name);
}

AttributeMgr::Entry AttributeMgr::entry(std::size_t i) const {
    if (i >= _names.size()) throw Error("IndexError : Index out of range.");
    return {_names[i], readAttr(_file.lock(), _objectId, _names[i])};
}

std::vector<std::string> getAttrNames(Id objectId) {
    auto& a = HDF5Bindings::instance().H5A;
    const auto n = a.getNumAttrs(objectId);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) names.push_back(a.getNameByIdx(objectId, i));
    return names;
}

namespace {

// An open attribute, closed when the scope ends.
class OpenAttribute {
public:
    OpenAttribute(Id objectId, std::string_view name)
        : _id(openByName(HDF5Bindings::instance().H5A, HDF5Bindings::instance().H5O, objectId, name)) {}
    ~OpenAttribute() {
        // A negative id means that close() has already run. Errors below are logged, because an
        // exception leaving a destructor ends the program.
        if (_id < 0) return;
        try {
            HDF5Bindings::instance().H5A.close(_id);
        } catch (const std::exception& e) {
            log::warning(std::string("Failed to release an attribute: ") + e.what());
        }
    }
    OpenAttribute(const OpenAttribute&) = delete;
    OpenAttribute& operator=(const OpenAttribute&) = delete;
    Id id() const { return _id; }
    // The id becomes -1 before the library call, so the destructor does not close it again even if
    // this call throws.
    void close() { HDF5Bindings::instance().H5A.close(std::exchange(_id, -1)); }

private:
    Id _id;
};

}  // namespace

Value readAttr(const std::shared_ptr<H5File>& file, Id objectId, const std::string& name) {
    auto& b = HDF5Bindings::instance();
    OpenAttribute attribute(objectId, name);
    TypeInfo type = getTypeInfo(b.H5A.getType(attribute.id()));
    SpaceInfo space = getSpaceInfo(b.H5A.getSpace(attribute.id()));
    // An empty attribute (null dataspace) has no value to read: it is null, not a zero.
    if (b.H5S.isNull(space.spaceId)) {
        type.dispose();
        space.dispose();
        attribute.close();
        return Value();
    }
    // Rank 0 is a scalar with one element. For 3 elements of 8 bytes and a 16-byte max_align_t,
    // the buffer below gets (24 + 16) / 16 = 2 units, which is 32 bytes; for 0 bytes it still gets
    // 1 unit.
    const std::int64_t count = space.rank == 0 ? 1 : getNElem(space.dims);
    // Zero-filled, never empty (an attribute with no elements still gets a valid buffer).
    std::vector<std::max_align_t> buffer((static_cast<std::size_t>(type.size * count) + sizeof(std::max_align_t)) /
                                         sizeof(std::max_align_t));
    b.H5A.read(attribute.id(), type.nativeType, buffer.data());
    Value value = cAttrDataToValue(file, buffer.data(), type, space);
    type.dispose();
    space.dispose();
    // Closed by hand on the normal path so that a failure reaches the caller; the destructor would
    // only log it.
    attribute.close();
    return value;
}

}  // namespace h5
