// ndarray: the application's n-dimensional array over one quvocore handle.
//
// An ndarray is a reference: copies share the one native array, and changes
// made in place (element writes, slice assignment, reshape) are seen through
// every copy. The handle is released exactly once, when the last copy goes.
#pragma once

#include "quvo/complex.h"
#include "quvo/slice.h"
#include "quvo/types.h"

#include <complex>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace quvo {

class ndarray;
class Value;

namespace detail {
struct ArrayState;
}

// What a flat read gives: a double (float types), an int (integer types), a
// Complex (complex types) or a text (string arrays).
using Element = std::variant<double, std::int64_t, Complex, std::string>;
// An element or a new array: the result of indexing and of the reductions.
using ElementOrArray = std::variant<double, std::int64_t, Complex, std::string, ndarray>;
// The library's pointer to the first element: float for float32 and complex64,
// double for float64 and complex128 (complex as interleaved parts).
using DataPointer = std::variant<float*, double*, std::int32_t*, std::int64_t*>;

// One entry of an index list: an int or a Slice.
class Index {
  public:
    template <std::integral T>
    requires(!std::same_as<T, bool>) Index(T k) : v_(static_cast<std::int64_t>(k)) {}
    Index(const Slice& s) : v_(s) {}
    bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
    const Slice& asSlice() const { return std::get<Slice>(v_); }

  private:
    std::variant<std::int64_t, Slice> v_;
};

// A nested list of numbers for ndarray::fromList: {{1, 2, 3}, {4, 5, 6}}.
// Texts are accepted so that a wrong leaf is reported, not silently converted.
class ListNode {
  public:
    enum class Kind { integer, number, text, list };

    template <std::integral T>
    requires(!std::same_as<T, bool>) ListNode(T k)
        : kind_(Kind::integer), integer_(static_cast<std::int64_t>(k)) {}
    template <std::floating_point T>
    ListNode(T x) : kind_(Kind::number), number_(static_cast<double>(x)) {}
    ListNode(std::string text) : kind_(Kind::text), text_(std::move(text)) {}
    ListNode(const char* text) : kind_(Kind::text), text_(text) {}
    ListNode(std::initializer_list<ListNode> items) : kind_(Kind::list), items_(items) {}
    explicit ListNode(std::vector<ListNode> items) : kind_(Kind::list), items_(std::move(items)) {}

    Kind kind() const { return kind_; }
    bool isNumber() const { return kind_ == Kind::integer || kind_ == Kind::number; }
    double toDouble() const {
        return kind_ == Kind::integer ? static_cast<double>(integer_) : number_;
    }
    const std::vector<ListNode>& items() const { return items_; }
    // "int", "double", "String", "List"
    const char* typeName() const;

  private:
    Kind kind_;
    std::int64_t integer_ = 0;
    double number_ = 0.0;
    std::string text_;
    std::vector<ListNode> items_;
};

// The flat, row-major view of an array; negative indices count from the end.
class ndArrayFlat {
  public:
    // Throws IndexError "Index out of range" outside -size..size-1.
    Element operator[](std::int64_t index) const;
    void set(std::int64_t index, const Value& value) const;
    std::int64_t length() const;
    std::int64_t size() const;
    // Writes exactly length bytes (no terminator needed) into a string array.
    void setStringFromPointer(std::int64_t index, const void* bytes, std::int64_t length) const;
    ndarray array() const;

  private:
    friend class ndarray;
    explicit ndArrayFlat(std::shared_ptr<detail::ArrayState> state) : state_(std::move(state)) {}
    std::int64_t checkIndex(std::int64_t index) const;
    std::shared_ptr<detail::ArrayState> state_;
};

class ndarray {
  public:
    // Takes ownership of a handle that quvocore returned.
    static ndarray fromHandle(void* handle);
    static ndarray fromPointer(void* handle);
    // Zeros (or the library's default text) of the given extents, each at least 1.
    static ndarray fromShape(const std::vector<std::int64_t>& shape, DType dtype = DType::float64);
    // A float64 array of a rectangular nested list of numbers.
    static ndarray fromList(const ListNode& list);
    // A copy of a contiguous row-major buffer; data.size() must be the product
    // of the extents. T: float, double, int32_t, int64_t, complex<float|double>.
    template <class E>
    static ndarray fromBuffer(std::span<const E> data, const std::vector<std::int64_t>& shape);

    // Copies share the array; a "move" copies too, so no reference is ever empty.
    ndarray(const ndarray&) = default;
    ndarray& operator=(const ndarray&) = default;

    void* handle() const;
    std::vector<std::int64_t> shape() const;
    std::int64_t ndim() const;
    std::int64_t size() const;  // travels as a 32-bit int
    DType dtype() const;

    // An int on a 1-D array reads one element; an int on any other rank, a
    // Slice, or a list that is not a full-rank list of ints makes a new array (a
    // copy); a full-rank list of ints reads one element (double, or text).
    ElementOrArray operator[](std::int64_t index) const;
    ElementOrArray operator[](const Slice& index) const;
    ElementOrArray operator[](const std::vector<Index>& index) const;
    ElementOrArray operator[](std::initializer_list<Index> index) const {
        return (*this)[std::vector<Index>(index)];
    }
    // Writes a value (flat rules for an int on a 1-D array), an ndarray or a
    // number into the selection.
    void set(std::int64_t index, const Value& value);
    void set(const Slice& index, const Value& value);
    void set(const std::vector<Index>& index, const Value& value);
    void set(std::initializer_list<Index> index, const Value& value);

    // In place; the product of the extents must equal the element count.
    void reshape(const std::vector<std::int64_t>& shape);
    // Every element as a double, in flat order (float arrays only).
    std::vector<double> asTypedList() const;
    // Borrowed; valid while this array lives.
    DataPointer getDataPointer() const;

    // Same shape and equal elements in flat order (NaN never equal).
    bool operator==(const ndarray& other) const;
    std::size_t hashCode() const;
    std::string toString() const;

    // + takes an ndarray or a number; - an ndarray, a number or a Complex;
    // * a number or a Complex (never an ndarray).
    ndarray operator+(const Value& other) const;
    ndarray operator-(const Value& other) const;
    ndarray operator*(const Value& other) const;
    // The axes in reverse order.
    ndarray T() const;

    ndArrayFlat flat;

  private:
    friend class ndArrayFlat;
    explicit ndarray(std::shared_ptr<detail::ArrayState> state);
    static ndarray adopt(void* handle, std::optional<DType> dtype);
    static ndarray fromBufferBytes(DType dtype, const void* data, std::size_t count,
                                   const std::vector<std::int64_t>& shape);
    ElementOrArray sliced(const std::vector<Index>& index) const;
    void assign(const std::vector<Index>& index, const Value& value);

    std::shared_ptr<detail::ArrayState> state_;
};

std::ostream& operator<<(std::ostream& os, const ndarray& a);

// A value handed to element writes, slice assignment and the operators.
class Value {
  public:
    enum class Kind { number, integer, complex, text, charPointer, bytePointer, array };

    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T k) : v_(static_cast<std::int64_t>(k)) {}
    template <std::floating_point T>
    Value(T x) : v_(static_cast<double>(x)) {}
    Value(const Complex& c) : v_(c) {}
    Value(std::string text) : v_(std::move(text)) {}
    Value(const char* text) : v_(text) {}
    Value(const std::uint8_t* bytes) : v_(bytes) {}
    Value(const ndarray& array) : v_(array) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNumber() const { return kind() == Kind::number || kind() == Kind::integer; }
    double toDouble() const;
    // Truncated toward zero (saturating for doubles beyond the int64 range).
    std::int64_t toInt() const;
    const Complex& asComplex() const { return std::get<Complex>(v_); }
    const std::string& asText() const { return std::get<std::string>(v_); }
    const char* asCharPointer() const { return std::get<const char*>(v_); }
    const std::uint8_t* asBytePointer() const { return std::get<const std::uint8_t*>(v_); }
    const ndarray& asArray() const { return std::get<ndarray>(v_); }
    // "double", "int", "Complex", "String", "char*", "uint8_t*", "ndarray"
    const char* typeName() const;

  private:
    std::variant<double, std::int64_t, Complex, std::string, const char*, const std::uint8_t*,
                 ndarray>
        v_;
};

namespace detail {
template <class T>
struct buffer_dtype;
template <>
struct buffer_dtype<float> {
    static constexpr DType value = DType::float32;
};
template <>
struct buffer_dtype<double> {
    static constexpr DType value = DType::float64;
};
template <>
struct buffer_dtype<std::complex<float>> {
    static constexpr DType value = DType::complex64;
};
template <>
struct buffer_dtype<std::complex<double>> {
    static constexpr DType value = DType::complex128;
};
template <>
struct buffer_dtype<std::int32_t> {
    static constexpr DType value = DType::int32;
};
template <>
struct buffer_dtype<std::int64_t> {
    static constexpr DType value = DType::int64;
};
}  // namespace detail

// (E, not T: the member T() would hide it here.)
template <class E>
ndarray ndarray::fromBuffer(std::span<const E> data, const std::vector<std::int64_t>& shape) {
    return fromBufferBytes(detail::buffer_dtype<E>::value, data.data(), data.size(), shape);
}

}  // namespace quvo
