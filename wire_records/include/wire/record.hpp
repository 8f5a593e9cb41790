#pragma once
// Record kinds, enumeration kinds and the dynamic builders that typed builders wrap.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/values.hpp"

namespace wire {

class Codec;
class Builder;

// Presence classes, the Secret flag (the text form prints "<redacted>" for the value) and the
// Link flag (the text form prints a link, or each link of a list, without its query, where
// presigned links carry their signature).
inline constexpr unsigned Required = 0;
inline constexpr unsigned RequiredNullable = 1;
inline constexpr unsigned Optional = 2;
inline constexpr unsigned OptionalNullable = 3;
inline constexpr unsigned Secret = 8;
inline constexpr unsigned Link = 16;

enum class Presence { Required, RequiredNullable, Optional, OptionalNullable };

// How a builder holds a field: a value, or a nested record / list / map builder.
enum class SlotKind { Scalar, Record, List, Map };

struct FieldDecl {
    // `flags` is a presence class, optionally "| Secret"; `defaultValue` unset for none.
    FieldDecl(std::string member, std::string jsonKey, Type type, unsigned flags,
              Value defaultValue = {});

    std::string member;   // lowerCamelCase, used by builders, text forms and errors
    std::string jsonKey;  // the server's own key, matched exactly
    Type type;            // carries the nullable mark for the two nullable classes
    Presence presence;
    bool secret;
    bool link;
    Value defaultValue;
    SlotKind slot;

    bool required() const { return presence == Presence::Required; }
    bool nullable() const {
        return presence == Presence::RequiredNullable || presence == Presence::OptionalNullable;
    }
    bool alwaysWritten() const {
        return presence == Presence::Required || presence == Presence::RequiredNullable;
    }
};

// One field as the declaration macros write it: a constant table entry.
struct FieldSpec {
    constexpr FieldSpec(const char* m, const char* k, Type (*t)(), unsigned f,
                        Value (*d)() = nullptr)
        : member(m), jsonKey(k), type(t), flags(f), defaultValue(d) {}
    const char* member;  // a trailing underscore is dropped ("public_" declares `public`)
    const char* jsonKey;
    Type (*type)();
    unsigned flags;
    Value (*defaultValue)();  // null for no default
};

// A record kind: its name and its fields in declaration order.
class RecordKind {
  public:
    using BuilderFactory = std::unique_ptr<Builder> (*)(const RecordKind&);
    enum class Form { Object, BareAnyOf };

    // `factory` makes the builders of this kind (a typed builder class); null gives
    // plain wire::Builder objects. A BareAnyOf kind has one field, of an AnyOf type,
    // and travels as that bare value.
    RecordKind(std::string name, std::vector<FieldDecl> fields, BuilderFactory factory = nullptr,
               Form form = Form::Object);
    RecordKind(std::string name, const FieldSpec* specs, std::size_t count, BuilderFactory factory,
               Form form);
    ~RecordKind();
    RecordKind(const RecordKind&) = delete;
    RecordKind& operator=(const RecordKind&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<FieldDecl>& fields() const { return fields_; }
    std::optional<std::size_t> indexOfMember(std::string_view member) const;
    std::optional<std::size_t> indexOfKey(std::string_view jsonKey) const;
    Form form() const { return form_; }
    // A new builder with the defaults applied.
    std::unique_ptr<Builder> newBuilder() const;
    const Codec& codec() const { return *codec_; }

  private:
    std::string name_;
    std::vector<FieldDecl> fields_;
    BuilderFactory factory_;
    Form form_;
    std::unique_ptr<Codec> codec_;
};

// An enumeration kind: members with their member names and wire texts, in order.
class EnumKind {
  public:
    struct Member {
        std::string name;
        std::string wireText;
    };
    EnumKind(std::string name, std::vector<Member> members);
    // An open enumeration: a text that names no member decodes to the member `fallbackName`,
    // so a value a newer peer added does not fail the record that holds it.
    EnumKind(std::string name, std::vector<Member> members, std::string_view fallbackName);
    ~EnumKind();
    EnumKind(const EnumKind&) = delete;
    EnumKind& operator=(const EnumKind&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<Member>& members() const { return members_; }
    std::vector<EnumValue> values() const;
    EnumValue value(int index) const;
    // The member whose member name is exactly `memberName`; InvalidArgument(text) otherwise.
    EnumValue valueOf(std::string_view memberName) const;
    // A wire text, else a member name, else the fallback member; InvalidArgument(text) when
    // the kind has none.
    EnumValue decode(std::string_view text) const;
    const Codec& codec() const { return *codec_; }

  private:
    std::string name_;
    std::vector<Member> members_;
    int fallback_ = -1;
    std::unique_ptr<Codec> codec_;
};

struct RecordData {
    const RecordKind* kind;
    std::vector<Value> values;
};

// Builds a list; copies its seed only on the first change.
class ListBuilder {
  public:
    explicit ListBuilder(Type element);
    explicit ListBuilder(List seed);
    const Type& elementType() const { return element_; }
    std::size_t size() const;
    const Value& at(std::size_t i) const;
    ListBuilder& add(Value v);  // throws TypeError for an unset or unfitting value
    ListBuilder& set(std::size_t i, Value v);
    ListBuilder& removeAt(std::size_t i);
    ListBuilder& clear();
    ListBuilder& replace(List list);  // an equal-typed list is taken over without copying
    List build();

  private:
    std::vector<Value>& edit();
    Type element_;
    std::optional<List> built_;
    std::vector<Value> items_;
    bool dirty_ = false;
};

// Builds a map (text keys, insertion order); copies its seed only on the first change.
class MapBuilder {
  public:
    explicit MapBuilder(Type value);
    explicit MapBuilder(Map seed);
    const Type& valueType() const { return value_; }
    std::size_t size() const;
    const Value* find(std::string_view key) const;
    const std::vector<std::pair<std::string, Value>>& entries() const;
    MapBuilder& put(std::string key, Value v);  // replaces the value of an existing key in place
    MapBuilder& remove(std::string_view key);
    MapBuilder& clear();
    MapBuilder& replace(Map map);
    Map build();

  private:
    std::vector<std::pair<std::string, Value>>& edit();
    Type value_;
    std::optional<Map> built_;
    std::vector<std::pair<std::string, Value>> items_;
    bool dirty_ = false;
};

// The builder of one record kind: one slot per field, or a base record that is
// copied into the slots on the first field access. Used by one thread at a time.
class Builder {
  public:
    explicit Builder(const RecordKind& kind);  // every slot unset, then the defaults
    virtual ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    const RecordKind& wireKind() const { return *kind_; }

    // Field access by index; each of these is a field access (drops the base record).
    const Value& slotValue(std::size_t i);  // scalar field; for others, the built value or unset
    bool slotIsSet(std::size_t i);
    // Stores a value, or unsets the field for an unset Value. A record value becomes the
    // base record of the nested builder, a list or map seeds the collection builder.
    void setSlot(std::size_t i, Value v);
    Builder& nestedBuilder(std::size_t i);  // made (with defaults) when unset
    ListBuilder& listBuilder(std::size_t i);
    MapBuilder& mapBuilder(std::size_t i);
    std::size_t fieldIndex(std::string_view member) const;  // throws StateError when unknown

    // The record becomes the base record; changes made to the slots since are dropped.
    void replaceRecord(const Record& record);
    // The record, or RequiredFieldError / NestedFieldError. A failed build keeps the slots.
    Record buildRecord();

  private:
    struct Slot {
        Value value;
        std::unique_ptr<Builder> nested;
        std::unique_ptr<ListBuilder> list;
        std::unique_ptr<MapBuilder> map;
        bool holdsBuilder() const { return nested || list || map; }
    };
    void touch();
    void clearSlot(Slot& slot);
    void storeInto(Slot& slot, const FieldDecl& f, Value v);
    Value buildSlot(std::size_t i, bool create);

    const RecordKind* kind_;
    std::vector<Slot> slots_;
    std::optional<Record> base_;
};

}  // namespace wire
