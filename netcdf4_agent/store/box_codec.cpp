/*
 * Turns typed values into bytes and back for the box store. A BoxWriter appends a kind byte and a
 * body for each value, and a BoxReader moves a cursor over a byte range to undo the same layout,
 * so the two switch statements must change together. Values of registered types go through the
 * shared TypeRegistry: the writer finds the adapter by C++ type, the reader by type id, and the
 * adapter continues on the same writer or reader. RecordFields gathers the indexed fields of a
 * record and checks their kinds only when they are asked for.
 */
#include "netcdf4_agent/store/box_codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace netcdf4_agent::store {

namespace {

// Nesting deeper than this is taken as damaged data rather than followed into a stack overflow.
constexpr int kMaxDepth = 64;

std::string byteText(std::uint8_t b) {
    return std::to_string(static_cast<int>(b));
}

}  // namespace

// --- BoxWriter ---

std::uint32_t BoxWriter::checkedCount(std::size_t count) {
    // Counts are stored in four bytes. Without this check the cast would drop the high bits, and
    // 4294967296 elements would be stored as a count of 0.
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw BoxStoreError("Cannot write more than 4294967295 elements or bytes in one value");
    return static_cast<std::uint32_t>(count);
}

void BoxWriter::writeUint32(std::uint32_t v) {
    // Lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites bytes that are already in the buffer, for a value known only after the rest is
// written. The caller must have written a placeholder there, since at() throws for an offset past
// the end.
void BoxWriter::patchUint32(std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void BoxWriter::writeDouble(double v) {
    // The bit pattern is stored, not a number in text, so infinities, NaN and -0.0 come back as
    // they were.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void BoxWriter::writeBytes(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void BoxWriter::writeInteger(std::int64_t v) {
    writeByte(kind::integer);
    // The double body is exact up to 2^53 in magnitude; 9007199254740993 is stored as
    // 9007199254740992.
    writeDouble(static_cast<double>(v));
}

void BoxWriter::writeFloat(double v) {
    writeByte(kind::float64);
    writeDouble(v);
}

void BoxWriter::writeBool(bool v) {
    writeByte(kind::boolean);
    writeByte(v ? 1 : 0);
}

void BoxWriter::writeText(const std::string& v) {
    writeByte(kind::text);
    writeUint32(checkedCount(v.size()));
    writeBytes({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
}

// An empty text is still a text with count 0; only an absent one becomes none, so the two stay
// distinct.
void BoxWriter::writeOptionalText(const std::optional<std::string>& v) {
    if (v)
        writeText(*v);
    else
        writeNone();
}

void BoxWriter::writeOptionalInteger(const std::optional<std::int64_t>& v) {
    if (v)
        writeInteger(*v);
    else
        writeNone();
}

void BoxWriter::writeIntList(const std::vector<std::int64_t>& v) {
    // One kind byte covers the whole list: three integers take 1 + 4 + 24 = 29 bytes, where a
    // general list would need 32.
    writeByte(kind::intList);
    writeUint32(checkedCount(v.size()));
    for (std::int64_t x : v) writeDouble(static_cast<double>(x));
}

void BoxWriter::writeListHeader(std::size_t count) {
    writeByte(kind::list);
    // The reader takes exactly this many typed values next, so a wrong count shifts everything
    // that follows.
    writeUint32(checkedCount(count));
}

void BoxWriter::writeMapHeader(std::size_t count) {
    writeByte(kind::map);
    // The count is of pairs: a map of 2 entries is followed by 4 typed values.
    writeUint32(checkedCount(count));
}

void BoxWriter::writeObjectErased(std::type_index type, const std::string& typeName,
                                  const void* value) {
    // The lookup is by exact type, with no fallback to a base class. The value pointer must point
    // to an object of that type, because the adapter casts it back unchecked.
    const TypeAdapter* adapter = registry_.byType(type);
    if (!adapter)
        throw BoxStoreError("Cannot write, unknown type: " + typeName +
                            ". Did you forget to register an adapter?");
    // Registered ids run from 0 to 223, so the sum fits one byte and stays clear of the store's
    // own kinds: id 5 is written as 37.
    writeByte(static_cast<std::uint8_t>(adapter->typeId() + kind::firstRegistered));
    adapter->writeErased(*this, value);
}

void BoxWriter::writeValue(const BoxValue& value) {
    // The kind selects the case, so the matching accessor is dereferenced without a null test.
    // Lists and maps recurse after writing their header.
    switch (value.kind()) {
        case BoxValue::Kind::none:
            writeNone();
            return;
        case BoxValue::Kind::integer:
            writeInteger(*value.asInteger());
            return;
        case BoxValue::Kind::float64:
            writeFloat(*value.asFloat64());
            return;
        case BoxValue::Kind::boolean:
            writeBool(*value.asBoolean());
            return;
        case BoxValue::Kind::text:
            writeText(*value.asText());
            return;
        case BoxValue::Kind::intList:
            writeIntList(*value.asIntList());
            return;
        case BoxValue::Kind::list:
            writeListHeader(value.asList()->size());
            for (const BoxValue& element : *value.asList()) writeValue(element);
            return;
        case BoxValue::Kind::map:
            writeMapHeader(value.asMap()->size());
            for (const auto& [key, element] : *value.asMap()) {
                writeValue(key);
                writeValue(element);
            }
            return;
        case BoxValue::Kind::object: {
            const BoxValue::Object& object = *value.asObjectRecord();
            writeObjectErased(object.type, object.typeName, object.value.get());
            return;
        }
    }
}

// --- BoxReader ---

std::span<const std::uint8_t> BoxReader::readBytes(std::size_t n) {
    // Compares with what is left instead of adding to pos_, so a huge n cannot wrap around. A
    // refused read leaves the cursor where it was.
    if (n > remaining())
        throw BoxDecodeError("Not enough bytes: " + std::to_string(n) + " needed at offset " +
                             std::to_string(pos_) + ", " + std::to_string(remaining()) + " left");
    // A view into the reader's input, not a copy; it is valid only as long as those bytes are.
    auto part = bytes_.subspan(pos_, n);
    pos_ += n;
    return part;
}

std::uint8_t BoxReader::readByte() {
    return readBytes(1)[0];
}

std::uint32_t BoxReader::readUint32() {
    auto b = readBytes(4);
    std::uint32_t v = 0;
    // The cast comes before the shift because a plain byte would become a signed int, and 128 or
    // more shifted by 24 would run into its sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    return v;
}

double BoxReader::readDouble() {
    auto b = readBytes(8);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

std::int64_t BoxReader::readIntegerBody() {
    const double d = readDouble();
    if (!std::isfinite(d)) throw BoxDecodeError("A stored integer is not a finite number");
    // Integers beyond 2^53 come back rounded; saturate instead of overflowing.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // 2^63 is a double but no int64, hence ">=", while -2^63 fits exactly, hence the strict test
    // below. The largest int64 rounds up to 2^63 when written and comes back here as itself.
    if (d >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (d < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

BoxValue BoxReader::readValue() {
    // Counted per thread and not per reader, so levels that an adapter adds by calling readValue
    // are included.
    thread_local int depth = 0;
    struct DepthGuard {
        DepthGuard() {
            if (++depth > kMaxDepth) {
                // A constructor that throws gets no destructor call, so the count is taken back by
                // hand. Otherwise each refused value would leave later reads on this thread with
                // one level less.
                --depth;
                throw BoxDecodeError("Stored value nested too deeply");
            }
        }
        ~DepthGuard() { --depth; }
    } guard;

    const std::size_t at = pos_;
    const std::uint8_t k = readByte();
    switch (k) {
        case kind::none:
            return BoxValue::none();
        case kind::integer:
            return BoxValue::integer(readIntegerBody());
        case kind::float64:
            return BoxValue::float64(readDouble());
        case kind::boolean: {
            const std::uint8_t b = readByte();
            // Any non-zero byte reads as true, though the writer emits only 0 and 1.
            return BoxValue::boolean(b != 0);
        }
        case kind::text: {
            const std::uint32_t n = readUint32();
            auto b = readBytes(n);
            return BoxValue::text(std::string(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        case kind::intList: {
            const std::uint32_t n = readUint32();
            // Tested before reserve, so a damaged count cannot ask for gigabytes. A count of 3
            // needs 24 bytes; widening first keeps the product from wrapping in 32 bits.
            if (static_cast<std::size_t>(n) * 8 > remaining())
                throw BoxDecodeError("A stored list of integers runs past its frame");
            BoxValue::IntList values;
            values.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) values.push_back(readIntegerBody());
            return BoxValue::intList(std::move(values));
        }
        case kind::list: {
            const std::uint32_t n = readUint32();
            // Even the shortest element, a none, takes one byte, so a larger count cannot be true.
            // Longer elements that run out of bytes fail later in readBytes.
            if (n > remaining()) throw BoxDecodeError("A stored list runs past its frame");
            BoxValue::List values;
            values.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) values.push_back(readValue());
            return BoxValue::list(std::move(values));
        }
        case kind::map: {
            const std::uint32_t n = readUint32();
            if (static_cast<std::size_t>(n) * 2 > remaining())
                throw BoxDecodeError("A stored map runs past its frame");
            BoxValue::Map entries;
            entries.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                // Two separate statements fix the order. As arguments of one call they could be
                // evaluated either way round, swapping key and value.
                BoxValue key = readValue();
                BoxValue value = readValue();
                entries.emplace_back(std::move(key), std::move(value));
            }
            return BoxValue::map(std::move(entries));
        }
        default:
            break;
    }
    // Bytes 5, 7 to 9 and 12 to 31 end here.
    if (k < kind::firstRegistered)
        throw BoxDecodeError("Unsupported stored value kind " + byteText(k) + " at offset " +
                             std::to_string(at));
    const TypeAdapter* adapter = registry_.byTypeId(k - kind::firstRegistered);
    if (!adapter)
        throw BoxDecodeError("Cannot read, unknown typeId: " + byteText(k) +
                             ". Did you forget to register an adapter?");
    // The adapter starts right after the kind byte and must consume exactly its own body, or the
    // next value is read from the wrong place.
    return adapter->readErased(*this);
}

// --- TypeAdapter and TypeRegistry ---

std::string TypeAdapter::valueTypeName() const {
    return demangledTypeName(valueType().name());
}

void TypeRegistry::registerAdapter(std::shared_ptr<const TypeAdapter> adapter) {
    if (!adapter) throw BoxStoreError("Cannot register an empty adapter");
    const int id = adapter->typeId();
    if (id < 0 || id > kMaxTypeId)
        throw BoxStoreError("TypeId " + std::to_string(id) + " not allowed: ids run from 0 to " +
                            std::to_string(kMaxTypeId));
    // All checks come before the first insertion, so a refused adapter leaves the registry as it
    // was.
    if (byId_.count(id))
        throw BoxStoreError("There is already a TypeAdapter for typeId " + std::to_string(id));
    if (byType_.count(adapter->valueType()))
        throw BoxStoreError("There is already a TypeAdapter for type " +
                            adapter->valueTypeName());
    // byId_ owns the adapter and byType_ only borrows the pointer. This line must come first
    // because the next one moves the adapter away.
    byType_.emplace(adapter->valueType(), adapter.get());
    byId_.emplace(id, std::move(adapter));
    order_.push_back(id);
}

const TypeAdapter* TypeRegistry::byTypeId(int typeId) const {
    auto it = byId_.find(typeId);
    return it == byId_.end() ? nullptr : it->second.get();
}

const TypeAdapter* TypeRegistry::byType(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

// --- RecordFields ---

RecordFields RecordFields::read(BoxReader& reader, std::string recordName) {
    RecordFields fields;
    fields.recordName_ = std::move(recordName);
    const std::uint8_t count = reader.readByte();
    for (std::uint8_t i = 0; i < count; ++i) {
        // The index is read in its own statement so that it is surely taken before the value.
        // Every field is decoded here, so one that cannot be decoded fails the whole record even
        // if nobody asks for it.
        const std::uint8_t index = reader.readByte();
        fields.fields_.insert_or_assign(index, reader.readValue());
    }
    return fields;
}

const BoxValue* RecordFields::find(std::uint8_t index) const {
    auto it = fields_.find(index);
    return it == fields_.end() ? nullptr : &it->second;
}

const BoxValue& RecordFields::required(std::uint8_t index) const {
    const BoxValue* value = find(index);
    if (!value)
        throw BoxDecodeError("Stored " + recordName_ + " lacks field " + byteText(index));
    return *value;
}

void RecordFields::wrongKind(std::uint8_t index, const BoxValue& value,
                             const std::string& expected) const {
    throw BoxDecodeError("Stored " + recordName_ + " has " + value.kindName() + " in field " +
                         byteText(index) + " where " + expected + " belongs");
}

std::int64_t RecordFields::integer(std::uint8_t index) const {
    const BoxValue& v = required(index);
    // wrongKind does not return, so the dereference below is reached only with a value.
    if (!v.asInteger()) wrongKind(index, v, "integer");
    return *v.asInteger();
}

double RecordFields::float64(std::uint8_t index) const {
    const BoxValue& v = required(index);
    // Kinds are not converted: a number stored as an integer is refused here although both bodies
    // are doubles.
    if (!v.asFloat64()) wrongKind(index, v, "float");
    return *v.asFloat64();
}

bool RecordFields::boolean(std::uint8_t index) const {
    const BoxValue& v = required(index);
    if (!v.asBoolean()) wrongKind(index, v, "bool");
    return *v.asBoolean();
}

// The reference points into this record and must not outlive it; the same holds for intList, list
// and map.
const std::string& RecordFields::text(std::uint8_t index) const {
    const BoxValue& v = required(index);
    if (!v.asText()) wrongKind(index, v, "text");
    return *v.asText();
}

const BoxValue::IntList& RecordFields::intList(std::uint8_t index) const {
    const BoxValue& v = required(index);
    if (!v.asIntList()) wrongKind(index, v, "list of integers");
    return *v.asIntList();
}

const BoxValue::List& RecordFields::list(std::uint8_t index) const {
    const BoxValue& v = required(index);
    // Only the field itself is checked; the kinds of its elements are left to the caller, for
    // instance through objectOf.
    if (!v.asList()) wrongKind(index, v, "list");
    return *v.asList();
}

const BoxValue::Map& RecordFields::map(std::uint8_t index) const {
    const BoxValue& v = required(index);
    if (!v.asMap()) wrongKind(index, v, "map");
    return *v.asMap();
}

std::optional<std::string> RecordFields::optionalText(std::uint8_t index) const {
    const BoxValue* v = find(index);
    // A missing field and a stored none give the same result, while an empty text stays a present
    // value.
    if (!v || v->isNone()) return std::nullopt;
    if (!v->asText()) wrongKind(index, *v, "text or none");
    return *v->asText();
}

}  // namespace netcdf4_agent::store
