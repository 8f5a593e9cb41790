/*
 * Hands the reader the raw storage of a new ndarray to fill, takes text element by element
 * instead, and gives the array out at the end; create must come before the other two.
 */
#include "netcdf4_agent/engine/ndarray_target.h"

#include <stdexcept>
#include <variant>

namespace netcdf4_agent {

void* NdarrayTarget::create(const std::vector<std::int64_t>& shape, h5::ElementType type) {
    // ElementType has the codes of DType.
    const quvo::DType dtype = quvo::dtypeFromValue(static_cast<int>(type));
    array_ = quvo::ndarray::fromShape(shape, dtype);
    // Text has no plain buffer to fill, so null goes back and the elements arrive through
    // setString.
    if (type == h5::ElementType::string) return nullptr;
    return std::visit([](auto* p) { return static_cast<void*>(p); }, array_->getDataPointer());
}

void NdarrayTarget::setString(std::int64_t flatIndex, const char* bytes, std::int64_t length) {
    if (!array_) throw std::logic_error("setString before create");
    if (bytes == nullptr || length == 0) return;  // never written: the array's empty text
    array_->flat.setStringFromPointer(flatIndex, bytes, length);
}

quvo::ndarray NdarrayTarget::take() const {
    if (!array_) throw std::logic_error("No array was read");
    return *array_;
}

}  // namespace netcdf4_agent
