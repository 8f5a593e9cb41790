#pragma once

// The arrays that dataset selections are read into. ElementType has the order and codes of the
// array layer's DType (float32, float64, complex64, complex128, int32, int64, string), so
// static_cast<int> of one is the other.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace h5 {

enum class ElementType : int { float32 = 0, float64 = 1, complex64 = 2, complex128 = 3, int32 = 4, int64 = 5, string = 6 };

std::string_view elementTypeName(ElementType type);  // "float64"
std::string elementTypeText(ElementType type);       // "DType.float64"
std::size_t elementSize(ElementType type);           // bytes per element; 0 for string

// Where a read puts its array. create() makes the array of the given row-major shape and type
// and returns its contiguous storage, which the library fills straight away (null for string
// arrays); setString() fills one element of a string array from bytes that stay the caller's
// (a null pointer with length 0 for an element never written).
class ArrayTarget {
public:
    virtual ~ArrayTarget() = default;
    virtual void* create(const std::vector<std::int64_t>& shape, ElementType type) = 0;
    virtual void setString(std::int64_t flatIndex, const char* bytes, std::int64_t length) = 0;
};

// A plain typed array: element type, shape and contiguous row-major data.
class ArrayBuffer {
public:
    ArrayBuffer() = default;
    ArrayBuffer(ElementType type, std::vector<std::int64_t> shape);  // checks the shape as arrays do

    ElementType type() const { return _type; }
    const std::vector<std::int64_t>& shape() const { return _shape; }
    std::size_t ndim() const { return _shape.size(); }
    std::int64_t size() const { return _size; }

    // The numeric storage (complex elements as real part then imaginary part); null for strings.
    void* data() { return _bytes.get(); }
    const void* data() const { return _bytes.get(); }

    // Typed view; fails when T does not match the element type.
    template <class T>
    std::span<const T> values() const;
    template <class T>
    std::span<T> values();

    // The elements of a string array, as the bytes stored in the file.
    const std::vector<std::string>& strings() const { return _strings; }
    std::vector<std::string>& strings() { return _strings; }

private:
    void checkType(ElementType wanted) const;
    ElementType _type = ElementType::float64;
    std::vector<std::int64_t> _shape;
    std::int64_t _size = 0;
    std::unique_ptr<std::byte[]> _bytes;
    std::vector<std::string> _strings;
};

// The target that makes ArrayBuffers.
class BufferTarget final : public ArrayTarget {
public:
    void* create(const std::vector<std::int64_t>& shape, ElementType type) override;
    void setString(std::int64_t flatIndex, const char* bytes, std::int64_t length) override;
    ArrayBuffer take() { return std::move(_buffer); }

private:
    ArrayBuffer _buffer;
};

template <class T>
struct ElementTypeOf;
template <> struct ElementTypeOf<float> { static constexpr ElementType value = ElementType::float32; };
template <> struct ElementTypeOf<double> { static constexpr ElementType value = ElementType::float64; };
template <> struct ElementTypeOf<std::complex<float>> { static constexpr ElementType value = ElementType::complex64; };
template <> struct ElementTypeOf<std::complex<double>> { static constexpr ElementType value = ElementType::complex128; };
template <> struct ElementTypeOf<std::int32_t> { static constexpr ElementType value = ElementType::int32; };
template <> struct ElementTypeOf<std::int64_t> { static constexpr ElementType value = ElementType::int64; };

template <class T>
std::span<const T> ArrayBuffer::values() const {
    checkType(ElementTypeOf<T>::value);
    return {reinterpret_cast<const T*>(_bytes.get()), static_cast<std::size_t>(_size)};
}

template <class T>
std::span<T> ArrayBuffer::values() {
    checkType(ElementTypeOf<T>::value);
    return {reinterpret_cast<T*>(_bytes.get()), static_cast<std::size_t>(_size)};
}

}  // namespace h5
