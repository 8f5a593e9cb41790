// quvo_status_t, DType and the layer's exceptions.
#include "quvo/types.h"

#include <array>
#include <utility>

namespace quvo {
namespace {

struct StatusEntry {
    quvo_status_t status;
    std::string_view name;
};

// Both lookups scan this table and take the numbers from the enumerators, so the order of rows is
// free. A status without a row is rejected by statusFromValue.
constexpr std::array<StatusEntry, 8> kStatuses{{
    {quvo_status_t::QUVO_OK, "QUVO_OK"},
    {quvo_status_t::QUVO_ERR_INVALID_ARG, "QUVO_ERR_INVALID_ARG"},
    {quvo_status_t::QUVO_ERR_MEMORY_ALLOCATION, "QUVO_ERR_MEMORY_ALLOCATION"},
    {quvo_status_t::QUVO_ERR_DIMENSION_MISMATCH, "QUVO_ERR_DIMENSION_MISMATCH"},
    {quvo_status_t::QUVO_ERR_TYPE_MISMATCH, "QUVO_ERR_TYPE_MISMATCH"},
    {quvo_status_t::QUVO_ERR_OUT_OF_BOUNDS, "QUVO_ERR_OUT_OF_BOUNDS"},
    {quvo_status_t::QUVO_ERR_RUNTIME, "QUVO_ERR_RUNTIME"},
    {quvo_status_t::QUVO_ERR_NULL_POINTER, "QUVO_ERR_NULL_POINTER"},
}};

// Declaration order; the index equals the type code.
constexpr std::array<std::string_view, 7> kDTypeNames{
    "float32", "float64", "complex64", "complex128", "int32", "int64", "string"};

}  // namespace

// Throws on a code with no row instead of casting it, so a returned status is one of those in the
// table.
quvo_status_t statusFromValue(std::int64_t value) {
    for (const auto& e : kStatuses)
        if (static_cast<std::int64_t>(e.status) == value) return e.status;
    throw std::invalid_argument("Unknown value for quvo_status_t: " + std::to_string(value));
}

std::string_view statusName(quvo_status_t status) {
    for (const auto& e : kStatuses)
        if (e.status == status) return e.name;
    return "QUVO_ERR_UNKNOWN";
}

std::string toString(quvo_status_t status) {
    return "quvo_status_t." + std::string(statusName(status));
}

// The loop bounds the code before the cast: 2 gives the type named "complex64", while -1 or 7
// matches no index and throws.
DType dtypeFromValue(std::int64_t code) {
    for (std::size_t i = 0; i < kDTypeNames.size(); ++i)
        if (static_cast<std::int64_t>(i) == code) return static_cast<DType>(i);
    throw std::invalid_argument("Unknown DType value: " + std::to_string(code));
}

std::string_view dtypeName(DType dtype) {
    // A negative value wraps to a huge size_t here, so the one upper-bound test below rejects it
    // too.
    const auto i = static_cast<std::size_t>(dtype);
    return i < kDTypeNames.size() ? kDTypeNames[i] : std::string_view("unknown");
}

std::string toString(DType dtype) {
    return "DType." + std::string(dtypeName(dtype));
}

// text_ is built from the members, since the message parameter has already been moved from. This
// needs code_ and message_ declared before text_ in the class, because members are initialised in
// declaration order.
QuvoException::QuvoException(std::int64_t code, std::string message)
    : code_(code),
      message_(std::move(message)),
      text_("QuvoException(" + std::to_string(code_) + "): " + message_) {}

// The base class is initialised first, so name is still intact for the text when it is later moved
// into name_.
RangeError::RangeError(std::int64_t value, std::int64_t start, std::int64_t end, std::string name)
    : std::out_of_range(name + ": invalid value " + std::to_string(value) +
                        ", not in inclusive range " + std::to_string(start) + ".." +
                        std::to_string(end)),
      value_(value),
      name_(std::move(name)) {}

RangeError::RangeError(const std::string& message) : std::out_of_range(message) {}

IndexError::IndexError(std::int64_t index, std::int64_t length)
    : std::out_of_range("Index out of range: index " + std::to_string(index) + ", length " +
                        std::to_string(length)),
      index_(index) {}

}  // namespace quvo
