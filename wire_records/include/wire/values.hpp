#pragma once
// Values that record fields hold: texts, integers, numbers, booleans, date-times,
// dates, enumeration members, records, lists, maps and any-of values, plus the
// declared types (wire::Type) that the registry encodes and decodes them by.

#include <atomic>
#include <compare>
#include <concepts>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "wire/errors.hpp"

namespace wire {

class RecordKind;
class EnumKind;
class Value;

// Broken-down time of a date-time in its own zone (UTC or the local clock).
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// An instant with microsecond precision, either in UTC or on the local clock.
class DateTime {
  public:
    DateTime() = default;  // 1970-01-01T00:00:00Z
    static DateTime fromMicrosUtc(std::int64_t micros) { return DateTime(micros, true); }
    static DateTime fromMicrosLocal(std::int64_t micros) { return DateTime(micros, false); }
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0);
    // Local wall-clock time of the process's time zone (TZ).
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0, int microsecond = 0);
    static DateTime nowUtc();
    // Any ISO-8601 text; a text without zone designator is local time. The result is in
    // UTC. Throws FormatError("Invalid date format").
    static DateTime parseIso8601(std::string_view text);

    std::int64_t microsSinceEpoch() const { return micros_; }
    bool isUtc() const { return utc_; }
    DateTime toUtc() const { return DateTime(micros_, true); }
    DateTime toLocal() const { return DateTime(micros_, false); }
    CivilTime civil() const;
    // "2024-05-01T12:00:00.000Z" (microseconds only when not zero); no "Z" when local.
    std::string toIso8601() const;
    // "2024-05-01 12:00:00.000Z", the record text form.
    std::string textForm() const;

    bool operator==(const DateTime&) const = default;

  private:
    DateTime(std::int64_t micros, bool utc) : micros_(micros), utc_(utc) {}
    std::int64_t micros_ = 0;
    bool utc_ = true;
};

// A calendar date, written "YYYY-MM-DD".
class Date {
  public:
    Date(int year, int month, int day);  // throws InvalidArgument for an impossible date
    // "2024-05-01", or any ISO-8601 date-time text (its UTC date when it names a zone; as
    // written without one). Throws FormatError("Invalid date format").
    static Date parse(std::string_view text);
    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    // The year in decimal without padding, month and day in two digits: "2024-03-07".
    std::string toString() const;
    auto operator<=>(const Date&) const = default;

  private:
    int year_;
    int month_;
    int day_;
};

// A `number` field's value: an integer or a 64-bit real, held as read.
class Number {
  public:
    template <std::integral I>
    Number(I value) : v_(static_cast<std::int64_t>(value)) {}
    Number(double value) : v_(value) {}
    bool isInteger() const { return v_.index() == 0; }
    std::int64_t asInteger() const;  // throws StateError for a real
    double asReal() const;           // throws StateError for an integer
    double toDouble() const { return isInteger() ? double(std::get<0>(v_)) : std::get<1>(v_); }
    bool operator==(const Number& other) const;  // by numeric value

  private:
    std::variant<std::int64_t, double> v_;
};

// A declared type: what a field, list element or answer is, and whether it may be null.
class Type {
  public:
    enum class Tag {
        Text,
        Integer,
        Number,
        Boolean,
        DateTime,
        Date,
        Enum,
        Record,
        List,
        Map,
        AnyOf
    };
    using RecordKindFn = const RecordKind& (*)();
    using EnumKindFn = const EnumKind& (*)();

    static Type text() { return Type(Tag::Text); }
    static Type integer() { return Type(Tag::Integer); }
    static Type number() { return Type(Tag::Number); }
    static Type boolean() { return Type(Tag::Boolean); }
    static Type dateTime() { return Type(Tag::DateTime); }
    static Type date() { return Type(Tag::Date); }
    static Type enumeration(EnumKindFn kind);
    static Type record(RecordKindFn kind);
    static Type list(Type element);
    static Type map(Type value);  // map from text to value
    static Type anyOf(std::vector<Type> kinds);

    Tag tag() const { return tag_; }
    bool isNullable() const { return nullable_; }
    Type nullable(bool value = true) const;
    const RecordKind& recordKind() const;  // Record only
    const EnumKind& enumKind() const;      // Enum only
    const Type& element() const;           // List and Map: element or value type
    const std::vector<Type>& params() const;
    // "String", "Integer", "Number", "Boolean", "DateTime", "Date", a record or
    // enumeration name, "List<E>", "Map<String, V>", "AnyOf<A, B>"; "?" when nullable.
    std::string name() const;
    // The registry key of the codec: a record or enumeration name, "DateTime" or "Date".
    std::string_view codecName() const;
    // Same type, ignoring nullability at the top level.
    bool sameAs(const Type& other) const;
    bool operator==(const Type& other) const;

  private:
    explicit Type(Tag tag) : tag_(tag) {}
    Tag tag_;
    bool nullable_ = false;
    RecordKindFn record_ = nullptr;
    EnumKindFn enum_ = nullptr;
    std::shared_ptr<const std::vector<Type>> params_;
};

// One member of an enumeration.
struct EnumValue {
    const EnumKind* kind = nullptr;
    int index = 0;
    const std::string& memberName() const;
    const std::string& wireText() const;
    bool operator==(const EnumValue&) const = default;
};

struct RecordData;
struct ListData;
struct MapData;
struct AnyOfData;

// An immutable record of some kind: its field values in declaration order.
// Typed records (see typed.hpp) derive from it and add getters.
class Record {
  public:
    explicit Record(std::shared_ptr<const RecordData> data);
    const RecordKind& wireKind() const;
    std::size_t fieldCount() const;
    const Value& field(std::size_t index) const;
    const Value& field(std::string_view memberName) const;  // throws StateError when unknown
    std::uint32_t hashCode() const;
    std::string toString() const;  // the text form
    bool operator==(const Record& other) const;
    bool sameObject(const Record& other) const { return data_ == other.data_; }

  private:
    std::shared_ptr<const RecordData> data_;
};

// An immutable list whose elements are all present. Its hash is computed once.
class List {
  public:
    explicit List(Type element);
    List(Type element, std::vector<Value> items);  // throws TypeError for unfitting elements
    const Type& elementType() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Value& operator[](std::size_t i) const;
    const std::vector<Value>& items() const;
    std::uint32_t hashCode() const;
    bool operator==(const List& other) const;
    bool sameObject(const List& other) const { return data_ == other.data_; }

  private:
    std::shared_ptr<const ListData> data_;
};

// An immutable map from text to present values, in insertion order. Its hash is
// computed once and does not depend on the order of the entries.
class Map {
  public:
    explicit Map(Type value);
    Map(Type value, std::vector<std::pair<std::string, Value>> entries);  // a later key replaces
    const Type& valueType() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const std::vector<std::pair<std::string, Value>>& entries() const;
    const Value* find(std::string_view key) const;
    std::uint32_t hashCode() const;
    bool operator==(const Map& other) const;  // same keys with equal values, any order
    bool sameObject(const Map& other) const { return data_ == other.data_; }

  private:
    std::shared_ptr<const MapData> data_;
};

// An any-of value: the ordered list of allowed kinds and, for every position whose
// kind could read the JSON value, the value read under it (positions ascending).
class AnyOf {
  public:
    // `type` is an AnyOf type; `held` must not be empty.
    AnyOf(Type type, std::vector<std::pair<int, Value>> held);
    const Type& type() const;
    const std::vector<Type>& kinds() const;
    const std::vector<std::pair<int, Value>>& held() const;
    bool has(int position) const;
    const Value& at(int position) const;  // throws StateError when not held
    int lowestPosition() const;
    const Value& lowest() const;
    std::uint32_t hashCode() const;
    bool operator==(const AnyOf& other) const;

  private:
    std::shared_ptr<const AnyOfData> data_;
};

// The value of one field, list element or map entry; unset when default-constructed.
class Value {
  public:
    enum class Kind {
        Unset,
        Text,
        Integer,
        Real,
        Boolean,
        DateTime,
        Date,
        Enum,
        Record,
        List,
        Map,
        AnyOf
    };

    Value();
    ~Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    static Value text(std::string s);
    static Value integer(std::int64_t i);
    static Value real(double d);
    static Value boolean(bool b);
    static Value number(const Number& n);
    Value(DateTime v);
    Value(Date v);
    Value(EnumValue v);
    Value(Record v);
    Value(List v);
    Value(Map v);
    Value(AnyOf v);

    Kind kind() const;
    bool isSet() const;
    explicit operator bool() const { return isSet(); }

    // Each throws StateError when the value is of another kind.
    const std::string& asText() const;
    std::int64_t asInteger() const;
    double asReal() const;
    Number asNumber() const;  // an integer or a real
    bool asBoolean() const;
    const DateTime& asDateTime() const;
    const Date& asDate() const;
    const EnumValue& asEnum() const;
    const Record& asRecord() const;
    const List& asList() const;
    const Map& asMap() const;
    const AnyOf& asAnyOf() const;

    // Whether the value can stand for `type` (shallow: kind, record and enum kinds).
    bool fits(const Type& type) const;

    bool operator==(const Value& other) const;
    std::uint32_t hashCode() const;
    // The value's text form inside a record's text form.
    std::string textForm() const;

  private:
    using Storage = std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime,
                                 Date, EnumValue, Record, List, Map, AnyOf>;
    explicit Value(Storage s);
    Storage v_;
};

// The text form of a real: shortest round-trip digits, ".0" when integral, exponent
// form below 1e-6 and from 1e21 on; "NaN", "Infinity", "-Infinity".
std::string realText(double value);

// The hash mixing of record hashes.
inline std::uint32_t hashCombine(std::uint32_t h, std::uint32_t v) {
    h = (h + v) & 0x1FFFFFFFu;
    h = (h + ((h & 0x7FFFFu) << 10)) & 0x1FFFFFFFu;
    return h ^ (h >> 6);
}
inline std::uint32_t hashFinish(std::uint32_t h) {
    h = (h + ((h & 0x3FFFFFFu) << 3)) & 0x1FFFFFFFu;
    h = h ^ (h >> 11);
    return (h + ((h & 0x3FFFu) << 15)) & 0x1FFFFFFFu;
}

}  // namespace wire

template <>
struct std::hash<wire::Date> {
    std::size_t operator()(const wire::Date& d) const noexcept {
        return std::hash<int>{}(d.year()) ^ (std::hash<int>{}(d.month()) << 1) ^ (std::hash<int>{}(d.day()) << 2);
    }
};
