// The values and keys of the box store.
//
// A box value is one of the plain kinds the frame format knows (none, integer, float, bool,
// text, list of integers, list, map) or an object of a type that has a registered adapter.
// Objects are held behind a shared pointer to const, so copying a value is cheap and never
// lets one copy change another.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace netcdf4_agent::store {

// A readable name of a C++ type, for messages ("netcdf4_agent::PlotState").
std::string demangledTypeName(const std::type_info& type);
std::string demangledTypeName(const char* mangledName);

// A key of a box: an unsigned 32-bit integer or a text of at most 255 UTF-8 bytes.
using BoxKey = std::variant<std::uint32_t, std::string>;

// The key as text for messages: the number, or the text itself.
std::string keyText(const BoxKey& key);

// Ordering of keys in a box: integer keys first, then texts by their bytes.
struct BoxKeyLess {
    bool operator()(const BoxKey& a, const BoxKey& b) const;
};

class BoxValue {
  public:
    enum class Kind { none, integer, float64, boolean, text, intList, list, map, object };

    using IntList = std::vector<std::int64_t>;
    using List = std::vector<BoxValue>;
    using Map = std::vector<std::pair<BoxValue, BoxValue>>;  // in written order

    // An object of a registered type.
    struct Object {
        std::type_index type;
        std::string typeName;
        std::shared_ptr<const void> value;
    };

    BoxValue() = default;  // none

    static BoxValue none() { return {}; }
    static BoxValue integer(std::int64_t v) { return BoxValue(Storage(std::in_place_index<1>, v)); }
    static BoxValue float64(double v) { return BoxValue(Storage(std::in_place_index<2>, v)); }
    static BoxValue boolean(bool v) { return BoxValue(Storage(std::in_place_index<3>, v)); }
    static BoxValue text(std::string v) {
        return BoxValue(Storage(std::in_place_index<4>, std::move(v)));
    }
    static BoxValue intList(IntList v) {
        return BoxValue(Storage(std::in_place_index<5>, std::move(v)));
    }
    static BoxValue list(List v) { return BoxValue(Storage(std::in_place_index<6>, std::move(v))); }
    static BoxValue map(Map v) { return BoxValue(Storage(std::in_place_index<7>, std::move(v))); }
    template <class T>
    static BoxValue object(T value) {
        using V = std::decay_t<T>;
        return fromObject(Object{std::type_index(typeid(V)), demangledTypeName(typeid(V)),
                                 std::make_shared<const V>(std::move(value))});
    }
    static BoxValue fromObject(Object object) {
        return BoxValue(Storage(std::in_place_index<8>, std::move(object)));
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNone() const { return kind() == Kind::none; }

    // Each gives nothing when the value is of another kind.
    const std::int64_t* asInteger() const { return std::get_if<1>(&storage_); }
    const double* asFloat64() const { return std::get_if<2>(&storage_); }
    const bool* asBoolean() const { return std::get_if<3>(&storage_); }
    const std::string* asText() const { return std::get_if<4>(&storage_); }
    const IntList* asIntList() const { return std::get_if<5>(&storage_); }
    const List* asList() const { return std::get_if<6>(&storage_); }
    const Map* asMap() const { return std::get_if<7>(&storage_); }
    const Object* asObjectRecord() const { return std::get_if<8>(&storage_); }
    template <class T>
    const T* asObject() const {
        const Object* o = asObjectRecord();
        if (!o || o->type != std::type_index(typeid(T))) return nullptr;
        return static_cast<const T*>(o->value.get());
    }

    // "none", "integer", ..., or the object's type name; for messages.
    std::string kindName() const;

  private:
    using Storage = std::variant<std::monostate, std::int64_t, double, bool, std::string, IntList,
                                 List, Map, Object>;
    explicit BoxValue(Storage storage) : storage_(std::move(storage)) {}

    Storage storage_;
};

}  // namespace netcdf4_agent::store
