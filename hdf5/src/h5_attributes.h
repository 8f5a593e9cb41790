#pragma once

#include "bindings/h5_api.h"
#include "h5_types.h"
#include "h5_value.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace h5 {

class H5File;

// The attributes of one group or dataset: the names read when the object was opened; every
// value is read afresh when it is asked for, so a value that a writer changed reads anew.
class AttributeMgr {
public:
    using Entry = std::pair<std::string, Value>;

    AttributeMgr() = default;
    AttributeMgr(std::weak_ptr<H5File> file, Id objectId, std::vector<std::string> names);

    const std::vector<std::string>& names() const { return _names; }
    Id objectId() const { return _objectId; }
    std::size_t size() const { return _names.size(); }

    // Fails with "AttributeError : <name> does not exist." for a name that is not there.
    Value operator[](const std::string& name) const;
    // The pair at position i, read now; "IndexError : Index out of range." past the end.
    Entry entry(std::size_t i) const;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        Iterator(const AttributeMgr* mgr, std::size_t i) : _mgr(mgr), _i(i) {}
        Entry operator*() const { return _mgr->entry(_i); }
        Iterator& operator++() {
            ++_i;
            return *this;
        }
        bool operator==(const Iterator& other) const { return _i == other._i; }

    private:
        const AttributeMgr* _mgr;
        std::size_t _i;
    };

    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, _names.size()}; }

private:
    std::weak_ptr<H5File> _file;
    Id _objectId = -1;
    std::vector<std::string> _names;
};

// The attribute names of an object, in increasing name order.
std::vector<std::string> getAttrNames(Id objectId);

// Reads one attribute into a plain value; releases everything it opened on every path.
Value readAttr(const std::shared_ptr<H5File>& file, Id objectId, const std::string& name);

// Converts the raw bytes of an attribute (or of one member or sequence of it) by class and rank.
// releaseVariableLength: whether this conversion frees the library's variable-length memory
// in the bytes (false inside a sequence, whose own release frees everything beneath it).
Value cAttrDataToValue(const std::shared_ptr<H5File>& file, void* buffer, const TypeInfo& type,
                       const SpaceInfo& space, bool releaseVariableLength = true);

}  // namespace h5
