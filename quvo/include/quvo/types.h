// Shared enumerations of the array layer and quvocore's C interface, and the
// layer's exceptions.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quvo {

// Status of every quvocore function that returns an int.
enum class quvo_status_t : std::int32_t {
    QUVO_OK = 0,
    QUVO_ERR_INVALID_ARG = -1,
    QUVO_ERR_MEMORY_ALLOCATION = -2,
    QUVO_ERR_DIMENSION_MISMATCH = -3,
    QUVO_ERR_TYPE_MISMATCH = -4,
    QUVO_ERR_OUT_OF_BOUNDS = -5,
    QUVO_ERR_RUNTIME = -6,
    QUVO_ERR_NULL_POINTER = -7,
};

// Throws std::invalid_argument "Unknown value for quvo_status_t: <value>".
quvo_status_t statusFromValue(std::int64_t value);
// "QUVO_ERR_NULL_POINTER"
std::string_view statusName(quvo_status_t status);
// "quvo_status_t.QUVO_ERR_NULL_POINTER"
std::string toString(quvo_status_t status);

// Element type; the value is quvocore's type code. Dispatch goes by the
// declaration order, which equals the codes.
enum class DType : std::int32_t {
    float32 = 0,
    float64 = 1,
    complex64 = 2,
    complex128 = 3,
    int32 = 4,
    int64 = 5,
    string = 6,
};

// Throws std::invalid_argument "Unknown DType value: <code>".
DType dtypeFromValue(std::int64_t code);
// "float64"
std::string_view dtypeName(DType dtype);
// "DType.float64"
std::string toString(DType dtype);

inline bool isRealFloat(DType t) {
    return t == DType::float32 || t == DType::float64;
}
inline bool isComplex(DType t) {
    return t == DType::complex64 || t == DType::complex128;
}
inline bool isInteger(DType t) {
    return t == DType::int32 || t == DType::int64;
}

// The layer's own exception: a refused input (code 1), a failed math call
// (the negative status) or a null result handle (999).
class QuvoException : public std::exception {
  public:
    QuvoException(std::int64_t code, std::string message);
    std::int64_t code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    // "QuvoException(<code>): <message>"
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::int64_t code_;
    std::string message_;
    std::string text_;
};

// An int outside the inclusive range start..end, named after what it indexes.
class RangeError : public std::out_of_range {
  public:
    RangeError(std::int64_t value, std::int64_t start, std::int64_t end, std::string name);
    // For structural failures that carry only a message.
    explicit RangeError(const std::string& message);
    std::int64_t value() const noexcept { return value_; }
    const std::string& name() const noexcept { return name_; }

  private:
    std::int64_t value_ = 0;
    std::string name_;
};

// A flat index outside 0..size-1 after adding size to a negative one.
class IndexError : public std::out_of_range {
  public:
    IndexError(std::int64_t index, std::int64_t length);
    std::int64_t index() const noexcept { return index_; }

  private:
    std::int64_t index_;
};

// An operation that an element type does not offer (text arrays).
class UnsupportedOperation : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// A value of the wrong kind met while reading elements.
class TypeMismatch : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

}  // namespace quvo
