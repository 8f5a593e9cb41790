/*
 * Turns types, keys and value kinds into the text that error messages show, and defines the order
 * in which a box's map sorts its keys.
 */
#include "netcdf4_agent/store/box_value.h"

#include <cxxabi.h>

#include <cstdlib>

namespace netcdf4_agent::store {

std::string demangledTypeName(const std::type_info& type) {
    return demangledTypeName(type.name());
}

std::string demangledTypeName(const char* mangledName) {
    int status = 0;
    // Given null buffer arguments, the call allocates its result with malloc, so the text is
    // copied and then released with free. A name it cannot demangle is returned unchanged.
    char* name = abi::__cxa_demangle(mangledName, nullptr, nullptr, &status);
    if (status != 0 || !name) return mangledName;
    std::string result(name);
    std::free(name);
    return result;
}

std::string keyText(const BoxKey& key) {
    if (const auto* number = std::get_if<std::uint32_t>(&key)) return std::to_string(*number);
    return std::get<std::string>(key);
}

// The variant index decides first, so the integer 10 sorts before the text "10". Texts compare
// byte by byte, so "10" comes before "9".
bool BoxKeyLess::operator()(const BoxKey& a, const BoxKey& b) const {
    if (a.index() != b.index()) return a.index() < b.index();
    if (a.index() == 0) return std::get<0>(a) < std::get<0>(b);
    return std::get<1>(a) < std::get<1>(b);
}

std::string BoxValue::kindName() const {
    switch (kind()) {
        case Kind::none:
            return "none";
        case Kind::integer:
            return "integer";
        case Kind::float64:
            return "float";
        case Kind::boolean:
            return "bool";
        case Kind::text:
            return "text";
        case Kind::intList:
            return "list of integers";
        case Kind::list:
            return "list";
        case Kind::map:
            return "map";
        case Kind::object:
            return asObjectRecord()->typeName;
    }
    return "unknown";
}

}  // namespace netcdf4_agent::store
