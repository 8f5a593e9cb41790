#pragma once
// The codec registry: the codecs of record and enumeration kinds, the date and
// ISO-8601 date-time codecs, and the builder factories of list and map types.
// Texts, integers, numbers, booleans, lists, maps and any-of values are handled by
// the registry itself. Only serializers.cpp includes the full JSON library; callers
// that pass JSON values include <nlohmann/json.hpp> themselves.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wire/record.hpp"
#include "wire/typed.hpp"

namespace wire {

class Serializers;

// One codec per record kind, enumeration kind, date and date-time, registered under
// its wire name.
class Codec {
  public:
    virtual ~Codec() = default;
    virtual const std::string& wireName() const = 0;
    virtual nlohmann::ordered_json encode(const Serializers& s, const Value& v,
                                          const Type& t) const = 0;
    virtual Value decode(const Serializers& s, const nlohmann::ordered_json& j,
                         const Type& t) const = 0;
};

// "YYYY-MM-DD"; reads any ISO-8601 text (the UTC date when it names a zone).
const Codec& dateSerializer();
// Writes UTC date-times as "2024-05-01T12:00:00.000Z" (microseconds when not zero) and
// fails for others with InvalidArgument("Must be in utc for serialization.", "dateTime");
// reads any ISO-8601 text into UTC (no zone designator: local time), else FormatError.
const Codec& iso8601DateTimeSerializer();

class Serializers {
  public:
    // The built-in scalar, list, map and any-of handling and the two date codecs.
    Serializers();

    Serializers& add(const Codec& codec);  // a later codec of the same wire name replaces
    // The kind's codec, and builder factories for every list and map type of its fields.
    Serializers& addRecord(const RecordKind& kind);
    Serializers& addEnum(const EnumKind& kind);
    // Lets `type` (a List or Map type, with its inner list and map types) be decoded.
    Serializers& addBuilderFactory(const Type& type);

    // A copy with the JSON plugin: records and maps become JSON objects (keys in field
    // order), and the members of a record's object that are JSON null are dropped before
    // the record's codec sees them. Without it, records and maps are arrays of
    // alternating keys and values.
    Serializers withJsonPlugin() const;
    bool hasJsonPlugin() const { return plugin_; }
    // A copy whose number fields take only JSON numbers: the texts "NaN", "INF" and "-INF"
    // that the Kaplet records read as non-finite numbers are refused (a number in an any-of
    // then does not match such a text).
    Serializers withoutNumberTexts() const;
    bool readsNumberTexts() const { return numberTexts_; }

    const Codec* codecFor(std::string_view wireName) const;
    std::vector<std::string> wireNames() const;
    bool hasBuilderFactory(const Type& type) const;

    // An unset value encodes as JSON null. Throws InvalidArgument / TypeError / StateError.
    nlohmann::ordered_json encode(const Value& value, const Type& type) const;
    // Wraps every DecodeFailure into "Deserializing to '<type>' failed due to: ...".
    Value decode(const nlohmann::ordered_json& json, const Type& type) const;
    std::string encodeToText(const Value& value, const Type& type) const;
    // Unparsable JSON text throws FormatError.
    Value decodeFromText(std::string_view json, const Type& type) const;

    // Typed forms, for records (DatasetRead), enums, ListOf<...>, MapOf<...>, scalars.
    template <class T, class Json = nlohmann::ordered_json>
    Json encodeAs(const typename ValueTraits<T>::Cpp& v) const {
        return encode(ValueTraits<T>::to(v), ValueTraits<T>::type());
    }
    template <class T>
    typename ValueTraits<T>::Cpp decodeAs(const nlohmann::ordered_json& j) const {
        return ValueTraits<T>::from(decode(j, ValueTraits<T>::type()));
    }
    template <class T>
    std::string toJsonText(const typename ValueTraits<T>::Cpp& v) const {
        return encodeToText(ValueTraits<T>::to(v), ValueTraits<T>::type());
    }
    template <class T>
    typename ValueTraits<T>::Cpp fromJsonText(std::string_view json) const {
        return ValueTraits<T>::from(decodeFromText(json, ValueTraits<T>::type()));
    }

  private:
    Value decodeUnwrapped(const nlohmann::ordered_json& json, const Type& type) const;
    const Codec& codecOrThrow(const Type& type) const;
    void requireFactory(const Type& type) const;

    std::map<std::string, const Codec*, std::less<>> codecs_;
    std::set<std::string, std::less<>> factories_;
    bool plugin_ = false;
    bool numberTexts_ = true;
};

}  // namespace wire
