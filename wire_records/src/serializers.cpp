// The one translation unit of the engine that includes the full JSON library.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "internal.hpp"
#include "wire/serializers.hpp"

namespace wire {

using json = nlohmann::ordered_json;

namespace {

// Names the JSON kind for error messages. Reals are tested before is_number, which is also true
// for them, so 2.5 gives "a real number" and 2 gives "an integer".
std::string describe(const json& j) {
    if (j.is_number_float()) return "a real number";
    if (j.is_number()) return "an integer";
    if (j.is_string()) return "a text";
    if (j.is_boolean()) return "a boolean";
    if (j.is_array()) return "an array";
    if (j.is_object()) return "an object";
    return "null";
}

// Ends an encode whose value does not match the type. The message names the wanted type but not
// the value, so the content of a field does not reach the error text.
[[noreturn]] void cannotEncode(const Value& v, const Type& t) {
    (void)v;
    throw TypeError("Cannot encode a value of another kind as " + t.name());
}

// Encodes and decodes the records of one kind, in one of three shapes: the bare value of the first
// field, a JSON object when the plugin is on, or a flat array of keys and values when it is off.
// It holds the kind by reference, so the kind must outlive the codec.
class RecordCodec final : public Codec {
  public:
    explicit RecordCodec(const RecordKind& kind) : kind_(kind) {}
    const std::string& wireName() const override { return kind_.name(); }

    json encode(const Serializers& s, const Value& v, const Type& t) const override {
        // Kinds are compared by address, so a record of another kind is refused even if both kinds
        // have the same name. The kind test comes first because asRecord throws on a value that is
        // not a record.
        if (v.kind() != Value::Kind::Record || &v.asRecord().wireKind() != &kind_)
            cannotEncode(v, t);
        const Record& r = v.asRecord();
        const auto& fields = kind_.fields();
        // This form has no wrapper on the wire: the value of field 0 is written as it is and its
        // key does not appear. decode mirrors this by filling slot 0 from the whole JSON value.
        if (kind_.form() == RecordKind::Form::BareAnyOf)
            return s.encode(r.field(0), fields[0].type);
        // Two fields a=1 and b="x" become {"a":1,"b":"x"} with the plugin and ["a",1,"b","x"]
        // without it. The ordered JSON type keeps the object's keys in the order of the declared
        // fields.
        json out = s.hasJsonPlugin() ? json::object() : json::array();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Value& fv = r.field(i);
            // An unset field is left out unless it is declared as always written; then s.encode
            // turns it into a JSON null.
            if (!fv.isSet() && !fields[i].alwaysWritten()) continue;
            json encoded = s.encode(fv, fields[i].type);
            if (s.hasJsonPlugin()) {
                out[fields[i].jsonKey] = std::move(encoded);
            } else {
                out.push_back(fields[i].jsonKey);
                out.push_back(std::move(encoded));
            }
        }
        return out;
    }

    // Collects the fields in a fresh builder and lets buildRecord make the record, so keys may
    // arrive in any order. The type argument is not used, because the codec already knows its
    // kind.
    Value decode(const Serializers& s, const json& j, const Type&) const override {
        std::unique_ptr<Builder> b = kind_.newBuilder();
        if (kind_.form() == RecordKind::Form::BareAnyOf) {
            b->setSlot(0, s.decode(j, kind_.fields()[0].type));
            return Value(b->buildRecord());
        }
        if (s.hasJsonPlugin()) {
            if (!j.is_object()) throw TypeError("Expected a JSON object, got " + describe(j));
            for (auto it = j.begin(); it != j.end(); ++it) {
                // The flat array form has no such skip. There a null goes on to store, where a
                // nullable field is cleared and a non-nullable one is refused.
                if (it->is_null()) continue;  // a JSON null reads like an absent key
                store(s, *b, it.key(), *it);
            }
        } else {
            // An odd length would leave the last key without a value. Checking it here is what
            // keeps j[i + 1] within bounds in the loop below.
            if (!j.is_array() || j.size() % 2 != 0)
                throw TypeError("Expected an array of keys and values, got " + describe(j));
            for (std::size_t i = 0; i < j.size(); i += 2) {
                if (!j[i].is_string())
                    throw TypeError("Expected a text key, got " + describe(j[i]));
                store(s, *b, j[i].get_ref<const std::string&>(), j[i + 1]);
            }
        }
        return Value(b->buildRecord());
    }

  private:
    // Decodes one key and value into the matching slot of the builder. Both wire forms end here,
    // so they treat unknown keys and nested values alike.
    void store(const Serializers& s, Builder& b, const std::string& key, const json& value) const {
        auto idx = kind_.indexOfKey(key);
        // A key the kind does not declare is dropped without an error and its value is not
        // decoded, so extra data from a sender does not fail the record.
        if (!idx) return;
        const FieldDecl& f = kind_.fields()[*idx];
        Value v = s.decode(value, f.type);
        // This must come before the switch: asRecord, asList and asMap throw on an unset value.
        if (!v.isSet()) {
            b.setSlot(*idx, Value());
            return;
        }
        // Nested records, lists and maps are handed to the slot's own sub-builder, which takes
        // over the decoded content; only scalars are set directly as values.
        switch (f.slot) {
            case SlotKind::Scalar:
                b.setSlot(*idx, std::move(v));
                break;
            case SlotKind::Record:
                b.nestedBuilder(*idx).replaceRecord(v.asRecord());
                break;
            case SlotKind::List:
                b.listBuilder(*idx).replace(v.asList());
                break;
            case SlotKind::Map:
                b.mapBuilder(*idx).replace(v.asMap());
                break;
        }
    }

    const RecordKind& kind_;
};

// Converts members of one enumeration to and from their wire text. As with records, the kind is
// held by reference and matched by address.
class EnumCodec final : public Codec {
  public:
    explicit EnumCodec(const EnumKind& kind) : kind_(kind) {}
    const std::string& wireName() const override { return kind_.name(); }

    json encode(const Serializers&, const Value& v, const Type& t) const override {
        if (v.kind() != Value::Kind::Enum || v.asEnum().kind != &kind_) cannotEncode(v, t);
        return v.asEnum().wireText();
    }

    Value decode(const Serializers&, const json& j, const Type&) const override {
        static const std::string empty;
        // A JSON value that is not a text is passed on as an empty text, so the kind's own decode
        // settles the outcome instead of a type error here. The static string lets both branches
        // yield a reference without a copy.
        const std::string& text = j.is_string() ? j.get_ref<const std::string&>() : empty;
        return Value(kind_.decode(text));
    }

  private:
    const EnumKind& kind_;
};

// Writes date-times as ISO-8601 text. The name it registers under must equal the one
// Type::codecName returns for date-times, or the lookup in codecOrThrow fails.
class DateTimeCodec final : public Codec {
  public:
    const std::string& wireName() const override { return name_; }

    json encode(const Serializers&, const Value& v, const Type& t) const override {
        if (v.kind() != Value::Kind::DateTime) cannotEncode(v, t);
        // A time that is not in UTC is refused rather than converted, so the caller has to convert
        // it before encoding.
        if (!v.asDateTime().isUtc())
            throw InvalidArgument("Must be in utc for serialization.", "dateTime");
        return v.asDateTime().toIso8601();
    }

    Value decode(const Serializers&, const json& j, const Type&) const override {
        if (!j.is_string()) throw TypeError("Expected an ISO-8601 text, got " + describe(j));
        return Value(DateTime::parseIso8601(j.get_ref<const std::string&>()));
    }

  private:
    std::string name_ = "DateTime";
};

// Writes calendar dates as text, with no time zone check. Its name is likewise tied to
// Type::codecName.
class DateCodec final : public Codec {
  public:
    const std::string& wireName() const override { return name_; }

    json encode(const Serializers&, const Value& v, const Type& t) const override {
        if (v.kind() != Value::Kind::Date) cannotEncode(v, t);
        return v.asDate().toString();
    }

    Value decode(const Serializers&, const json& j, const Type&) const override {
        if (!j.is_string()) throw TypeError("Expected a date text, got " + describe(j));
        return Value(Date::parse(j.get_ref<const std::string&>()));
    }

  private:
    std::string name_ = "Date";
};

}  // namespace

namespace detail {

// The codec returned keeps a reference to kind, so the kind must live at least as long.
std::unique_ptr<Codec> makeRecordCodec(const RecordKind& kind) {
    return std::make_unique<RecordCodec>(kind);
}
std::unique_ptr<Codec> makeEnumCodec(const EnumKind& kind) {
    return std::make_unique<EnumCodec>(kind);
}

}  // namespace detail

// One instance serves the whole process. It is built on the first call, and its address stays
// valid for the registries that store it as a pointer.
const Codec& dateSerializer() {
    static const DateCodec codec;
    return codec;
}

const Codec& iso8601DateTimeSerializer() {
    static const DateTimeCodec codec;
    return codec;
}

// ---- Serializers -------------------------------------------------------------------

Serializers::Serializers() {
    // Date-times and dates are handled through codecs, so each registry starts with both. Texts,
    // numbers and booleans need no entry, since encode and decode treat them inline.
    add(iso8601DateTimeSerializer());
    add(dateSerializer());
}

// Stores a pointer, not a copy, so the codec must outlive this registry and its copies. A second
// codec with the same wire name replaces the first.
Serializers& Serializers::add(const Codec& codec) {
    codecs_[codec.wireName()] = &codec;
    return *this;
}

// Registers the record's codec and a builder factory for each field that is itself a list or a
// map. Kinds used by the fields are not registered along with it: a nested record or enumeration
// needs its own call.
Serializers& Serializers::addRecord(const RecordKind& kind) {
    add(kind.codec());
    for (const FieldDecl& f : kind.fields())
        if (f.type.tag() == Type::Tag::List || f.type.tag() == Type::Tag::Map)
            addBuilderFactory(f.type);
    return *this;
}

Serializers& Serializers::addEnum(const EnumKind& kind) {
    return add(kind.codec());
}

// Marks a list or map type, and the lists and maps directly nested in it, as decodable.
// List<Map<String, List<Integer>>> adds three names: the whole type, Map<String, List<Integer>>
// and List<Integer>. The descent stops at any other type, so a list inside an any-of has to be
// added separately.
Serializers& Serializers::addBuilderFactory(const Type& type) {
    if (type.tag() != Type::Tag::List && type.tag() != Type::Tag::Map)
        throw StateError("A builder factory is for list and map types, not " + type.name());
    // Outer nullability is removed so that List<String>? and List<String> share one entry.
    // Nullability of the element stays in the name and makes a different entry. hasBuilderFactory
    // must build its key the same way.
    factories_.insert(type.nullable(false).name());
    const Type& inner = type.element();
    if (inner.tag() == Type::Tag::List || inner.tag() == Type::Tag::Map) addBuilderFactory(inner);
    return *this;
}

// Returns a changed copy and leaves this registry as it is. Both hold pointers to the same codecs.
Serializers Serializers::withJsonPlugin() const {
    Serializers s = *this;
    s.plugin_ = true;
    return s;
}

// Affects decoding only: encode still writes NaN and the infinities as texts. With AnyOf<String,
// Number>, the text "NaN" normally fits both positions; in the copy returned here it fits just the
// first.
Serializers Serializers::withoutNumberTexts() const {
    Serializers s = *this;
    s.numberTexts_ = false;
    return s;
}

const Codec* Serializers::codecFor(std::string_view wireName) const {
    auto it = codecs_.find(wireName);
    return it == codecs_.end() ? nullptr : it->second;
}

std::vector<std::string> Serializers::wireNames() const {
    std::vector<std::string> out;
    for (const auto& [name, codec] : codecs_) out.push_back(name);
    return out;
}

bool Serializers::hasBuilderFactory(const Type& type) const {
    return factories_.count(type.nullable(false).name()) != 0;
}

// Throws StateError because a missing codec is a mistake in the setup, not in the data. The any-of
// branch of decodeUnwrapped relies on that difference.
const Codec& Serializers::codecOrThrow(const Type& type) const {
    const Codec* c = codecFor(type.codecName());
    if (!c) throw StateError("No serializer for '" + type.nullable(false).name() + "'.");
    return *c;
}

void Serializers::requireFactory(const Type& type) const {
    if (!hasBuilderFactory(type))
        throw StateError("No builder factory for " + type.nullable(false).name());
}

// Builds the JSON for a value under the given type, calling itself for elements and the codecs for
// records, enumerations and dates. A value of the wrong kind breaks out of the switch and reaches
// cannotEncode at the end.
json Serializers::encode(const Value& v, const Type& t) const {
    // Unset becomes null whatever the type says; nullability is not checked when encoding.
    if (!v.isSet()) return nullptr;
    using K = Value::Kind;
    switch (t.tag()) {
        case Type::Tag::Text:
            if (v.kind() != K::Text) break;
            return v.asText();
        case Type::Tag::Integer:
            if (v.kind() != K::Integer) break;
            return v.asInteger();
        case Type::Tag::Number:
            // A Number holding an integer is written without a fraction, so 5 and 5.0 stay
            // distinct on the wire and decode back to their own kinds.
            if (v.kind() == K::Integer) return v.asInteger();
            if (v.kind() != K::Real) break;
            {
                double d = v.asReal();
                // JSON has no literal for NaN or the infinities, so they travel as texts that
                // decodeUnwrapped reads back for Number types.
                if (std::isnan(d)) return "NaN";
                if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
                return d;
            }
        case Type::Tag::Boolean:
            if (v.kind() != K::Boolean) break;
            return v.asBoolean();
        case Type::Tag::DateTime:
        case Type::Tag::Date:
        case Type::Tag::Enum:
        case Type::Tag::Record:
            return codecOrThrow(t).encode(*this, v, t);
        case Type::Tag::List: {
            if (v.kind() != K::List) break;
            json out = json::array();
            for (const Value& item : v.asList().items()) out.push_back(encode(item, t.element()));
            return out;
        }
        case Type::Tag::Map: {
            if (v.kind() != K::Map) break;
            json out = plugin_ ? json::object() : json::array();
            for (const auto& [key, item] : v.asMap().entries()) {
                if (plugin_) {
                    out[key] = encode(item, t.element());
                } else {
                    out.push_back(key);
                    out.push_back(encode(item, t.element()));
                }
            }
            return out;
        }
        case Type::Tag::AnyOf: {
            if (v.kind() != K::AnyOf) break;
            const AnyOf& a = v.asAnyOf();
            // Only the value at the lowest held position is written, under the type of that
            // position. If positions 0 and 1 are both held, the value at 1 does not reach the
            // JSON.
            return encode(a.lowest(), a.kinds().at(static_cast<std::size_t>(a.lowestPosition())));
        }
    }
    cannotEncode(v, t);
}

// Runs the real decoding and adds the type's name to a data failure. Elements of lists, maps and
// any-ofs come back through here, so the wrapping happens at the level where the failure arose.
// Errors of other classes pass unchanged.
Value Serializers::decode(const json& j, const Type& t) const {
    try {
        return decodeUnwrapped(j, t);
    } catch (const DecodeFailure& e) {
        throw DeserializationError(t.name(), e.what());
    }
}

Value Serializers::decodeUnwrapped(const json& j, const Type& t) const {
    // Nulls are settled before the switch, so the branches below deal with real content only.
    if (j.is_null()) {
        if (t.isNullable()) return {};
        throw TypeError("Expected " + t.nullable(false).name() + ", got null");
    }
    switch (t.tag()) {
        case Type::Tag::Text:
            if (!j.is_string()) throw TypeError("Expected a text, got " + describe(j));
            return Value::text(j.get<std::string>());
        case Type::Tag::Integer:
            // A real is refused even when it is whole: 5 is accepted, 5.0 is not.
            if (!j.is_number_integer()) throw TypeError("Expected an integer, got " + describe(j));
            // The library keeps non-negative integers as unsigned 64-bit numbers.
            // 9223372036854775807 passes, while 9223372036854775808 would turn negative in the
            // signed read below and is refused.
            if (j.is_number_unsigned() &&
                j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                throw TypeError("The integer " + j.dump() + " does not fit in 64 bits");
            return Value::integer(j.get<std::int64_t>());
        case Type::Tag::Number:
            // Unlike Integer, a Number takes integers above the signed range by turning them into
            // reals, which may round them. Smaller ones stay integers.
            if (j.is_number_unsigned() &&
                j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return Value::real(static_cast<double>(j.get<std::uint64_t>()));
            if (j.is_number_integer()) return Value::integer(j.get<std::int64_t>());
            if (j.is_number_float()) return Value::real(j.get<double>());
            if (j.is_string() && numberTexts_) {
                const auto& s = j.get_ref<const std::string&>();
                if (s == "NaN") return Value::real(std::numeric_limits<double>::quiet_NaN());
                if (s == "INF") return Value::real(std::numeric_limits<double>::infinity());
                if (s == "-INF") return Value::real(-std::numeric_limits<double>::infinity());
            }
            throw TypeError("Expected a number, got " + describe(j));
        case Type::Tag::Boolean:
            if (!j.is_boolean()) throw TypeError("Expected a boolean, got " + describe(j));
            return Value::boolean(j.get<bool>());
        case Type::Tag::DateTime:
        case Type::Tag::Date:
        case Type::Tag::Enum:
        case Type::Tag::Record:
            return codecOrThrow(t).decode(*this, j, t);
        case Type::Tag::List: {
            // The factory is checked before the JSON is looked at, so a forgotten registration
            // shows up on any non-null input.
            requireFactory(t);
            if (!j.is_array()) throw TypeError("Expected an array, got " + describe(j));
            std::vector<Value> items;
            items.reserve(j.size());
            for (const json& e : j) {
                Value v = decode(e, t.element());
                // A nullable element type lets decode return an unset value, but a list does not
                // hold unset elements, so null is refused here for every element type.
                if (!v.isSet()) throw TypeError("A list element cannot be null");
                items.push_back(std::move(v));
            }
            return Value(List(t.element(), std::move(items)));
        }
        case Type::Tag::Map: {
            requireFactory(t);
            std::vector<std::pair<std::string, Value>> entries;
            // Both map forms add their entries through this helper, so they share the refusal of
            // null values. A repeated key is not noticed here; the Map constructor then keeps the
            // last value.
            auto put = [&](const std::string& key, const json& value) {
                Value v = decode(value, t.element());
                if (!v.isSet())
                    throw TypeError("The value of map key '" + key + "' cannot be null");
                entries.emplace_back(key, std::move(v));
            };
            if (plugin_) {
                if (!j.is_object()) throw TypeError("Expected an object, got " + describe(j));
                for (auto it = j.begin(); it != j.end(); ++it) put(it.key(), *it);
            } else {
                if (!j.is_array() || j.size() % 2 != 0)
                    throw TypeError("Expected an array of keys and values, got " + describe(j));
                for (std::size_t i = 0; i < j.size(); i += 2) {
                    if (!j[i].is_string())
                        throw TypeError("Expected a text key, got " + describe(j[i]));
                    put(j[i].get<std::string>(), j[i + 1]);
                }
            }
            return Value(Map(t.element(), std::move(entries)));
        }
        // Tries each listed type and keeps every one that fits, with its position. For
        // AnyOf<Integer, Number> the JSON 5 fits both and gives positions 0 and 1, while 5.5 gives
        // position 1 alone.
        case Type::Tag::AnyOf: {
            const auto& kinds = t.params();
            if (kinds.empty()) throw UnsupportedOperation("Provide possible types in parameters");
            std::vector<std::pair<int, Value>> held;
            for (std::size_t i = 0; i < kinds.size(); ++i) {
                try {
                    Value v = decode(j, kinds[i]);
                    if (v.isSet()) held.emplace_back(static_cast<int>(i), std::move(v));
                } catch (const StateError&) {
                    throw;
                } catch (const Error&) {
                    // this kind does not fit
                }
            }
            if (held.empty())
                throw UnsupportedOperation("failed to deserialize to any of the provided types: " +
                                           t.nullable(false).name());
            return Value(AnyOf(t.nullable(false), std::move(held)));
        }
    }
    throw StateError("Unknown type " + t.name());
}

// The dump is inside the try as well, because the library throws type_error there for a text that
// is not valid UTF-8.
std::string Serializers::encodeToText(const Value& value, const Type& type) const {
    try {
        return encode(value, type).dump();
    } catch (const json::type_error& e) {
        throw TypeError(std::string("Cannot write the JSON text: ") + e.what());
    }
}

Value Serializers::decodeFromText(std::string_view text, const Type& type) const {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        throw FormatError(std::string("Invalid JSON: ") + e.what(), std::string(text));
    }
    // Decoding stays outside the try, so a well-formed text with the wrong content is reported by
    // decode and not as invalid JSON.
    return decode(j, type);
}

}  // namespace wire
