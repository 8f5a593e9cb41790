/*
 * Holds the typed arrays that selections are read into. BufferTarget::create builds an ArrayBuffer
 * from a shape and hands out its storage; numeric data goes straight into that memory, while
 * string elements arrive one at a time through setString. An array fills either the byte storage
 * or the string list, depending on its element type.
 */
#include "h5_buffer.h"

#include "h5_errors.h"
#include "quvo/memory_advice.h"

#include <cstdint>

namespace h5 {

std::string_view elementTypeName(ElementType type) {
    switch (type) {
    case ElementType::float32: return "float32";
    case ElementType::float64: return "float64";
    case ElementType::complex64: return "complex64";
    case ElementType::complex128: return "complex128";
    case ElementType::int32: return "int32";
    case ElementType::int64: return "int64";
    case ElementType::string: return "string";
    }
    // Reached only by a value cast from outside the enumerators. With no default label, compilers
    // can warn when a new enumerator lacks a case.
    return "unknown";
}

std::string elementTypeText(ElementType type) { return "DType." + std::string(elementTypeName(type)); }

std::size_t elementSize(ElementType type) {
    switch (type) {
    case ElementType::float32: return 4;
    case ElementType::float64: return 8;
    case ElementType::complex64: return 8;
    case ElementType::complex128: return 16;
    case ElementType::int32: return 4;
    case ElementType::int64: return 8;
    case ElementType::string: return 0;
    }
    return 0;
}

ArrayBuffer::ArrayBuffer(ElementType type, std::vector<std::int64_t> shape) : _type(type), _shape(std::move(shape)) {
    if (_shape.empty()) throw Error("Cannot create array with empty shape");
    _size = 1;
    for (std::size_t i = 0; i < _shape.size(); ++i) {
        if (_shape[i] < 1) {
            throw Error("All dimensions must be positive, got " + std::to_string(_shape[i]) + " at index " +
                        std::to_string(i));
        }
        // A running product: shape {2, 3, 4} gives 24 elements, which take 192 bytes as float64.
        _size *= _shape[i];
    }
    if (type == ElementType::string) {
        // The elements start as empty strings, and _bytes stays null, so data() returns null for
        // this type.
        _strings.resize(static_cast<std::size_t>(_size));
    } else {
        // Left uninitialised: the library writes every element.
        const std::size_t bytes = static_cast<std::size_t>(_size) * elementSize(type);
        _bytes = std::make_unique_for_overwrite<std::byte[]>(bytes);
        quvo::adviseHugePages(_bytes.get(), bytes);
    }
}

void ArrayBuffer::checkType(ElementType wanted) const {
    if (wanted != _type) {
        throw Error("Array holds " + std::string(elementTypeName(_type)) + ", not " +
                    std::string(elementTypeName(wanted)));
    }
}

void* BufferTarget::create(const std::vector<std::int64_t>& shape, ElementType type) {
    // Replaces any earlier array, so a pointer from a previous create() must not be used
    // afterwards.
    _buffer = ArrayBuffer(type, shape);
    return _buffer.data();
}

void BufferTarget::setString(std::int64_t flatIndex, const char* bytes, std::int64_t length) {
    auto& strings = _buffer.strings();
    if (flatIndex < 0 || flatIndex >= static_cast<std::int64_t>(strings.size())) throw Error("Index out of range");
    // The length is passed explicitly, so zero bytes inside the text are kept.
    strings[static_cast<std::size_t>(flatIndex)] =
        bytes ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace h5
