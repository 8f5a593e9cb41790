// Encoding of box values: typed values, type adapters and their registry.
//
// A typed value is a kind byte and a body (little-endian throughout). Kind bytes below 32 are
// the store's own kinds; a value of a registered type is written with the byte
// "type id + 32" followed by whatever its adapter writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "netcdf4_agent/store/box_value.h"

namespace netcdf4_agent::store {

// Every failure of the box store.
class BoxStoreError : public std::runtime_error {
  public:
    explicit BoxStoreError(const std::string& message) : std::runtime_error(message) {}
};

// Stored bytes that do not decode into a value.
class BoxDecodeError : public BoxStoreError {
  public:
    using BoxStoreError::BoxStoreError;
};

// The kind bytes of the store's own value kinds.
namespace kind {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t integer = 1;  // body: the value as an 8-byte double
inline constexpr std::uint8_t float64 = 2;
inline constexpr std::uint8_t boolean = 3;
inline constexpr std::uint8_t text = 4;     // body: 4-byte byte count, UTF-8 bytes
inline constexpr std::uint8_t intList = 6;  // body: 4-byte count, 8-byte doubles
inline constexpr std::uint8_t list = 10;    // body: 4-byte count, typed values
inline constexpr std::uint8_t map = 11;     // body: 4-byte count, typed key and value each
inline constexpr std::uint8_t firstRegistered = 32;
}  // namespace kind

// The largest type id an adapter may have: its byte must fit in one byte.
inline constexpr int kMaxTypeId = 255 - kind::firstRegistered;

class TypeRegistry;

// Appends encoded values to a byte buffer.
class BoxWriter {
  public:
    explicit BoxWriter(const TypeRegistry& registry) : registry_(registry) {}

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> takeBytes() { return std::move(bytes_); }

    // Raw parts, no kind byte.
    void writeByte(std::uint8_t v) { bytes_.push_back(v); }
    void writeUint32(std::uint32_t v);
    void writeDouble(double v);
    void writeBytes(std::span<const std::uint8_t> data);
    void patchUint32(std::size_t offset, std::uint32_t v);

    // Typed values: the kind byte and the body.
    void writeValue(const BoxValue& value);
    void writeNone() { writeByte(kind::none); }
    void writeInteger(std::int64_t v);
    void writeFloat(double v);
    void writeBool(bool v);
    void writeText(const std::string& v);
    void writeOptionalText(const std::optional<std::string>& v);
    void writeOptionalInteger(const std::optional<std::int64_t>& v);
    void writeIntList(const std::vector<std::int64_t>& v);
    // Kind byte and count; the caller writes that many typed values (or key-value pairs).
    void writeListHeader(std::size_t count);
    void writeMapHeader(std::size_t count);
    // A value of a registered type: its byte and its adapter's body. Throws BoxStoreError
    // when no adapter is registered for T.
    template <class T>
    void writeObject(const T& value) {
        writeObjectErased(std::type_index(typeid(T)), demangledTypeName(typeid(T)), &value);
    }
    void writeObjectErased(std::type_index type, const std::string& typeName, const void* value);

  private:
    static std::uint32_t checkedCount(std::size_t count);

    const TypeRegistry& registry_;
    std::vector<std::uint8_t> bytes_;
};

// Reads encoded values from a byte range. Every read past the end throws BoxDecodeError.
class BoxReader {
  public:
    BoxReader(std::span<const std::uint8_t> bytes, const TypeRegistry& registry)
        : bytes_(bytes), registry_(registry) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    std::uint8_t readByte();
    std::uint32_t readUint32();
    double readDouble();
    // The integer of an 8-byte double, as kind 1 stores it.
    std::int64_t readIntegerBody();
    std::span<const std::uint8_t> readBytes(std::size_t n);

    // A typed value; objects are decoded by their registered adapters.
    BoxValue readValue();

  private:
    std::span<const std::uint8_t> bytes_;
    const TypeRegistry& registry_;
    std::size_t pos_ = 0;
};

// Converts the values of one registered type to and from bytes.
class TypeAdapter {
  public:
    virtual ~TypeAdapter() = default;

    virtual int typeId() const = 0;
    virtual std::type_index valueType() const = 0;
    std::string valueTypeName() const;

    virtual void writeErased(BoxWriter& writer, const void* value) const = 0;
    virtual BoxValue readErased(BoxReader& reader) const = 0;

    // Two adapters are equal when they are of the same class; the hash is that of the id.
    bool operator==(const TypeAdapter& other) const { return typeid(*this) == typeid(other); }
    std::size_t hash() const { return std::hash<int>{}(typeId()); }
};

// An adapter for values of type T.
template <class T>
class TypedAdapter : public TypeAdapter {
  public:
    virtual void write(BoxWriter& writer, const T& value) const = 0;
    virtual T read(BoxReader& reader) const = 0;

    std::type_index valueType() const final { return std::type_index(typeid(T)); }
    void writeErased(BoxWriter& writer, const void* value) const final {
        write(writer, *static_cast<const T*>(value));
    }
    BoxValue readErased(BoxReader& reader) const final { return BoxValue::object(read(reader)); }
};

// The adapters of one store, by type id and by C++ type.
class TypeRegistry {
  public:
    // Throws BoxStoreError for an id outside 0..223 or one that (or whose type) is taken.
    void registerAdapter(std::shared_ptr<const TypeAdapter> adapter);
    bool isRegistered(int typeId) const { return byId_.count(typeId) != 0; }
    const TypeAdapter* byTypeId(int typeId) const;
    const TypeAdapter* byType(std::type_index type) const;
    // Type ids in registration order.
    const std::vector<int>& registrationOrder() const { return order_; }

  private:
    std::map<int, std::shared_ptr<const TypeAdapter>> byId_;
    std::map<std::type_index, const TypeAdapter*> byType_;
    std::vector<int> order_;
};

// The fields of a record as read: index and value, in the order read. A later index that
// repeats an earlier one replaces it.
class RecordFields {
  public:
    // Reads the field count and every (index, typed value) pair.
    static RecordFields read(BoxReader& reader, std::string recordName);

    bool has(std::uint8_t index) const { return fields_.count(index) != 0; }
    // A field that may be missing: nullptr when it is.
    const BoxValue* find(std::uint8_t index) const;

    // Required fields of one kind; each throws BoxDecodeError when the field is missing or
    // of another kind.
    std::int64_t integer(std::uint8_t index) const;
    double float64(std::uint8_t index) const;
    bool boolean(std::uint8_t index) const;
    const std::string& text(std::uint8_t index) const;
    const BoxValue::IntList& intList(std::uint8_t index) const;
    const BoxValue::List& list(std::uint8_t index) const;
    const BoxValue::Map& map(std::uint8_t index) const;
    template <class T>
    const T& object(std::uint8_t index) const {
        return objectOf<T>(required(index), index);
    }
    // A text or none; missing counts as none.
    std::optional<std::string> optionalText(std::uint8_t index) const;

    // An element of a list or map field that must be an object of type T.
    template <class T>
    const T& objectOf(const BoxValue& value, std::uint8_t index) const {
        const T* object = value.asObject<T>();
        if (!object) wrongKind(index, value, demangledTypeName(typeid(T)));
        return *object;
    }
    [[noreturn]] void wrongKind(std::uint8_t index, const BoxValue& value,
                                const std::string& expected) const;

  private:
    const BoxValue& required(std::uint8_t index) const;

    std::string recordName_;
    std::map<std::uint8_t, BoxValue> fields_;
};

// Writes the field count and then, per field, its index before its typed value.
class RecordWriter {
  public:
    RecordWriter(BoxWriter& writer, std::uint8_t fieldCount) : writer_(writer) {
        writer_.writeByte(fieldCount);
    }
    BoxWriter& field(std::uint8_t index) {
        writer_.writeByte(index);
        return writer_;
    }

  private:
    BoxWriter& writer_;
};

}  // namespace netcdf4_agent::store
