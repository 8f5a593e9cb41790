/*
 * Puts compile-time types over the untyped Value, List, Map, Record and Builder classes, so
 * callers handle C++ values while storage stays untyped. ValueTraits is the hinge: for each type
 * word it gives the declared Type and converts both ways, and the views and getters read through
 * it. The macros expand one field list several times, into slot indexes, getters, setters and the
 * field specs of the RecordKind, so the index a getter uses is also the position of its spec.
 * Records are read-only: a change goes through a builder, whose build() returns a new record.
 */
#pragma once
// The typed face of the engine: value traits, typed lists and maps, the CRTP bases of
// typed records and builders, and the declaration macros (see wire/wire.hpp).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "wire/record.hpp"

namespace wire {

// Declared ahead because the ValueTraits specializations name these templates before their
// definitions, and those definitions in turn use ValueTraits.
template <class T>
class ListOf;
template <class T>
class MapOf;
template <class... Kinds>
struct AnyOfT;

// ValueTraits<T>: the declared type of T, its C++ value type (Cpp) and the conversion
// from and to Value. T is a "type word": std::string, std::int64_t, wire::Number, bool,
// wire::DateTime, wire::Date, an enumeration (enum class with a wireEnumKind overload),
// a typed record, ListOf<T>, MapOf<T> or AnyOfT<Kinds...>.
template <class T, class = void>
struct ValueTraits;

template <>
struct ValueTraits<std::string> {
    using Cpp = std::string;
    static Type type() { return Type::text(); }
    // asText() returns a reference into v; returning Cpp by value copies the text, so the result
    // does not depend on how long v lives.
    static Cpp from(const Value& v) { return v.asText(); }
    static Value to(Cpp x) { return Value::text(std::move(x)); }
};
template <>
struct ValueTraits<std::int64_t> {
    using Cpp = std::int64_t;
    static Type type() { return Type::integer(); }
    static Cpp from(const Value& v) { return v.asInteger(); }
    static Value to(Cpp x) { return Value::integer(x); }
};
template <>
struct ValueTraits<Number> {
    using Cpp = Number;
    static Type type() { return Type::number(); }
    // Accepts an integer or a real and keeps which one it was, so 3 stays an integer and 3.5 a
    // real instead of both becoming double.
    static Cpp from(const Value& v) { return v.asNumber(); }
    static Value to(const Cpp& x) { return Value::number(x); }
};
template <>
struct ValueTraits<bool> {
    using Cpp = bool;
    static Type type() { return Type::boolean(); }
    static Cpp from(const Value& v) { return v.asBoolean(); }
    static Value to(Cpp x) { return Value::boolean(x); }
};
template <>
struct ValueTraits<DateTime> {
    using Cpp = DateTime;
    static Type type() { return Type::dateTime(); }
    static Cpp from(const Value& v) { return v.asDateTime(); }
    static Value to(Cpp x) { return Value(x); }
};
template <>
struct ValueTraits<Date> {
    using Cpp = Date;
    static Type type() { return Type::date(); }
    static Cpp from(const Value& v) { return v.asDate(); }
    static Value to(Cpp x) { return Value(x); }
};

// E{} serves only to select the wireEnumKind overload by its type; the overloads made by the
// macros leave the parameter unnamed. They return a function-local static, so repeated calls for
// one E give the same kind object.
template <class E>
const EnumKind& enumKind() {
    return wireEnumKind(E{});  // found by argument-dependent lookup
}
// Chosen for enum types. The conversions rely on the enumerators being numbered 0, 1, 2 and so on
// in the order of the kind's members, which WIRE_ENUM ensures by giving no explicit values. An
// enumerator with a number of its own would map to the wrong member.
template <class E>
struct ValueTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
    using Cpp = E;
    static Type type() { return Type::enumeration(&enumKind<E>); }
    static Cpp from(const Value& v) { return static_cast<E>(v.asEnum().index); }
    static Value to(Cpp x) { return Value(enumKind<E>().value(static_cast<int>(x))); }
};

// Chosen for classes derived from Record. type() passes the address of recordKind instead of
// calling it, so this line does not itself construct the kind.
template <class R>
struct ValueTraits<R, std::enable_if_t<std::is_base_of_v<Record, R>>> {
    using Cpp = R;
    static Type type() { return Type::record(&R::recordKind); }
    // Goes through the TypedRecord constructor, so a record of another kind throws StateError here
    // instead of being read with the wrong field indexes.
    static Cpp from(const Value& v) { return R(v.asRecord()); }
    // Keeps just the Record base. Nothing is lost, because TypedRecord and the classes made by
    // WIRE_RECORD add no data members.
    static Value to(const Cpp& x) { return Value(static_cast<const Record&>(x)); }
};

template <class T>
struct ValueTraits<ListOf<T>> {
    using Cpp = ListOf<T>;
    static Type type() { return Type::list(ValueTraits<T>::type()); }
    static Cpp from(const Value& v) { return Cpp(v.asList()); }
    static Value to(const Cpp& x) { return Value(x.raw()); }
};
template <class T>
struct ValueTraits<MapOf<T>> {
    using Cpp = MapOf<T>;
    static Type type() { return Type::map(ValueTraits<T>::type()); }
    static Cpp from(const Value& v) { return Cpp(v.asMap()); }
    static Value to(const Cpp& x) { return Value(x.raw()); }
};

// The declared type of an any-of field: the allowed kinds by position.
template <class... Kinds>
struct AnyOfT {
    // The pack expands in the order written, and that order fixes the positions:
    // AnyOfT<std::string, std::int64_t> has text at position 0 and integer at position 1.
    // Reordering the kinds changes what a position passed to of() or AnyOf::at() means.
    static Type type() { return Type::anyOf({ValueTraits<Kinds>::type()...}); }
    // An any-of value holding `v` at `position` alone.
    static AnyOf of(int position, Value v) { return AnyOf(type(), {{position, std::move(v)}}); }
};
// The C++ value stays the untyped AnyOf, since more than one position can be held at once; callers
// pick a position and read the Value there.
template <class... Kinds>
struct ValueTraits<AnyOfT<Kinds...>> {
    using Cpp = AnyOf;
    static Type type() { return AnyOfT<Kinds...>::type(); }
    static Cpp from(const Value& v) { return v.asAnyOf(); }
    static Value to(const Cpp& x) { return Value(x); }
};

// A typed view of an immutable list.
template <class T>
class ListOf {
  public:
    using Cpp = typename ValueTraits<T>::Cpp;

    // Even an empty list carries its element type, so it can be told apart from an empty list of
    // another type.
    ListOf() : list_(ValueTraits<T>::type()) {}
    ListOf(std::initializer_list<Cpp> items) : ListOf(std::vector<Cpp>(items)) {}
    ListOf(const std::vector<Cpp>& items) : list_(ValueTraits<T>::type(), convert(items)) {}
    // Takes the list as it is, without comparing its element type with T, so the caller must pass
    // a list of T's type. Elements are converted only when they are read.
    explicit ListOf(List list) : list_(std::move(list)) {}

    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    // Converts on each access and returns a value, not a reference into the list. For repeated
    // passes over the same elements, toVector() converts them once.
    Cpp operator[](std::size_t i) const { return ValueTraits<T>::from(list_[i]); }
    std::vector<Cpp> toVector() const {
        std::vector<Cpp> out;
        out.reserve(size());
        for (const Value& v : list_.items()) out.push_back(ValueTraits<T>::from(v));
        return out;
    }
    const List& raw() const { return list_; }
    bool operator==(const ListOf& other) const { return list_ == other.list_; }

    // Holds a pointer to the list inside the ListOf plus an index, so the ListOf must outlive its
    // iterators. Dereferencing converts the element and returns it by value.
    class iterator {
      public:
        using value_type = Cpp;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const List* l, std::size_t i) : l_(l), i_(i) {}
        Cpp operator*() const { return ValueTraits<T>::from((*l_)[i_]); }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator t = *this;
            ++i_;
            return t;
        }
        // Compares the index alone, so only iterators of the same list may be compared; index 2 of
        // one list equals index 2 of another.
        bool operator==(const iterator& o) const { return i_ == o.i_; }

      private:
        const List* l_ = nullptr;
        std::size_t i_ = 0;
    };
    iterator begin() const { return iterator(&list_, 0); }
    iterator end() const { return iterator(&list_, size()); }

  private:
    // Wraps each item in a Value first; the List constructor then checks the elements against the
    // element type and throws TypeError for one that does not fit.
    static std::vector<Value> convert(const std::vector<Cpp>& items) {
        std::vector<Value> out;
        out.reserve(items.size());
        for (const Cpp& x : items) out.push_back(ValueTraits<T>::to(x));
        return out;
    }
    List list_;
};

// A typed view of an immutable map from text.
template <class T>
class MapOf {
  public:
    using Cpp = typename ValueTraits<T>::Cpp;

    MapOf() : map_(ValueTraits<T>::type()) {}
    MapOf(std::initializer_list<std::pair<const std::string, Cpp>> entries)
        : map_(ValueTraits<T>::type(), convert(entries.begin(), entries.end())) {}
    // Entries may repeat a key: the Map constructor lets the later one replace the earlier, so
    // {"a", 1}, {"a", 2} leaves one entry with the value 2.
    MapOf(const std::vector<std::pair<std::string, Cpp>>& entries)
        : map_(ValueTraits<T>::type(), convert(entries.begin(), entries.end())) {}
    explicit MapOf(Map map) : map_(std::move(map)) {}

    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    bool contains(std::string_view key) const { return map_.find(key) != nullptr; }
    // Tells an absent key (nullopt) from a present one. Map values are always present, so no
    // further unset check is needed after find().
    std::optional<Cpp> get(std::string_view key) const {
        const Value* v = map_.find(key);
        if (!v) return std::nullopt;
        return ValueTraits<T>::from(*v);
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& e : map_.entries()) out.push_back(e.first);
        return out;
    }
    // The entries in insertion order.
    std::vector<std::pair<std::string, Cpp>> entries() const {
        std::vector<std::pair<std::string, Cpp>> out;
        for (const auto& e : map_.entries())
            out.emplace_back(e.first, ValueTraits<T>::from(e.second));
        return out;
    }
    const Map& raw() const { return map_; }
    bool operator==(const MapOf& other) const { return map_ == other.map_; }

  private:
    // A template over the iterator because the two constructors pass different pair types: an
    // initializer list has a const std::string key, a vector a plain one.
    template <class It>
    static std::vector<std::pair<std::string, Value>> convert(It first, It last) {
        std::vector<std::pair<std::string, Value>> out;
        for (; first != last; ++first)
            out.emplace_back(first->first, ValueTraits<T>::to(first->second));
        return out;
    }
    Map map_;
};

// Typed handles on the list and map builders inside a record builder.
template <class T>
class ListBuilderOf {
  public:
    using Cpp = typename ValueTraits<T>::Cpp;
    // Keeps a pointer and does not own the builder. Copies of the handle act on the same builder,
    // which must outlive them all.
    explicit ListBuilderOf(ListBuilder& b) : b_(&b) {}
    std::size_t size() const { return b_->size(); }
    Cpp operator[](std::size_t i) const { return ValueTraits<T>::from(b_->at(i)); }
    ListBuilderOf& add(const Cpp& x) {
        b_->add(ValueTraits<T>::to(x));
        return *this;
    }
    ListBuilderOf& set(std::size_t i, const Cpp& x) {
        b_->set(i, ValueTraits<T>::to(x));
        return *this;
    }
    ListBuilderOf& removeAt(std::size_t i) {
        b_->removeAt(i);
        return *this;
    }
    ListBuilderOf& clear() {
        b_->clear();
        return *this;
    }
    ListBuilderOf& replace(const ListOf<T>& l) {
        b_->replace(l.raw());
        return *this;
    }
    // The result is a view of a built List, separate from the handle, which still points at the
    // builder.
    ListOf<T> build() { return ListOf<T>(b_->build()); }
    ListBuilder& raw() { return *b_; }

  private:
    ListBuilder* b_;
};

template <class T>
class MapBuilderOf {
  public:
    using Cpp = typename ValueTraits<T>::Cpp;
    explicit MapBuilderOf(MapBuilder& b) : b_(&b) {}
    std::size_t size() const { return b_->size(); }
    std::optional<Cpp> get(std::string_view key) const {
        const Value* v = b_->find(key);
        if (!v) return std::nullopt;
        // Converts at once instead of handing out the pointer from find(), so the caller holds
        // nothing that points into the builder.
        return ValueTraits<T>::from(*v);
    }
    MapBuilderOf& put(std::string key, const Cpp& x) {
        b_->put(std::move(key), ValueTraits<T>::to(x));
        return *this;
    }
    MapBuilderOf& remove(std::string_view key) {
        b_->remove(key);
        return *this;
    }
    MapBuilderOf& clear() {
        b_->clear();
        return *this;
    }
    MapBuilderOf& replace(const MapOf<T>& m) {
        b_->replace(m.raw());
        return *this;
    }
    MapOf<T> build() { return MapOf<T>(b_->build()); }
    MapBuilder& raw() { return *b_; }

  private:
    MapBuilder* b_;
};

// Base of every typed record class R with builder class B.
template <class R, class B>
class TypedRecord : public Record {
  public:
    using Builder = B;
    // The kind is checked before the base is initialized, so a typed record of the wrong kind
    // never comes into being.
    explicit TypedRecord(Record r) : Record(checked(std::move(r))) {}

    // An empty builder (defaults applied), `fn` run on it, then build().
    template <class F>
    static R make(F&& fn) {
        B b;
        // fn must take the builder by reference, because build() runs on this b; its return value
        // is ignored.
        std::forward<F>(fn)(b);
        return b.build();
    }
    // A builder whose base record is this record; nothing is copied before a field access.
    B toBuilder() const {
        B b;
        b.replace(static_cast<const R&>(*this));
        return b;
    }
    template <class F>
    R rebuild(F&& fn) const {
        // Works on a fresh builder based on this record, so this record keeps its values and the
        // changed one is returned.
        B b = toBuilder();
        std::forward<F>(fn)(b);
        return b.build();
    }

  private:
    static Record checked(Record r) {
        // Compares addresses, not names. This works because recordKind() returns a function-local
        // static, so each record class has exactly one kind object.
        if (&r.wireKind() != &R::recordKind())
            throw StateError("A record of kind '" + r.wireKind().name() + "' is not a '" +
                             R::recordKind().name() + "'");
        return r;
    }
};

// Base of every typed builder class B of record class R.
template <class R, class B>
class TypedBuilder : public Builder {
  public:
    TypedBuilder() : Builder(R::recordKind()) {}
    // Returns B& instead of the base type, so the field setters of B can follow in the same chain.
    B& replace(const R& r) {
        replaceRecord(r);
        return static_cast<B&>(*this);
    }
    template <class F>
    B& update(F&& fn) {
        // fn changes this same builder, and its return value is ignored, so the chain goes on from
        // the builder whatever fn returns.
        std::forward<F>(fn)(static_cast<B&>(*this));
        return static_cast<B&>(*this);
    }
    // buildRecord() yields an untyped Record; wrapping it in R runs the kind check of TypedRecord
    // once more.
    R build() { return R(buildRecord()); }
};

// Enumeration helpers over the C++ enum class E.
template <class E>
std::vector<E> enumValues() {
    std::vector<E> out;
    // The position in members() is the enumerator's number, so casting 0, 1, 2 and so on yields
    // the enumerators in declaration order.
    for (std::size_t i = 0; i < enumKind<E>().members().size(); ++i)
        out.push_back(static_cast<E>(i));
    return out;
}
template <class E>
E enumValueOf(std::string_view memberName) {
    return static_cast<E>(enumKind<E>().valueOf(memberName).index);
}
// Gives the member name, not the JSON text; enumWireText() gives the latter. Both use the
// enumerator's number as the position in members().
template <class E>
const std::string& enumName(E e) {
    return enumKind<E>().members().at(static_cast<std::size_t>(e)).name;
}
template <class E>
const std::string& enumWireText(E e) {
    return enumKind<E>().members().at(static_cast<std::size_t>(e)).wireText;
}

namespace detail {

struct EmptyTag {};

// The low two bits of P hold the presence, and further bits do not affect the result type.
// Required gives the bare C++ type; the other presences give std::optional, so callers must handle
// an unset field.
template <class T, unsigned P>
using GetResult = std::conditional_t<(P & 3u) == Required, typename ValueTraits<T>::Cpp,
                                     std::optional<typename ValueTraits<T>::Cpp>>;

// Must return the type GetResult names, so both make the same test on P. The Required branch skips
// isSet() and relies on the record holding a value there; the other branch turns an unset value
// into nullopt.
template <class T, unsigned P>
GetResult<T, P> getField(const Record& r, std::size_t i) {
    const Value& v = r.field(i);
    if constexpr ((P & 3u) == Required) {
        return ValueTraits<T>::from(v);
    } else {
        if (!v.isSet()) return std::nullopt;
        return ValueTraits<T>::from(v);
    }
}

// Access for fields without a builder of their own, such as scalars, enumerations and any-of
// values. get() returns an optional whatever the field's presence, since even a required slot may
// still be unset while building. Passing nullopt to set() stores an unset Value, which clears the
// slot.
template <class T, class = void>
struct BuilderAccess {
    using Cpp = typename ValueTraits<T>::Cpp;
    using SetArg = std::optional<Cpp>;
    static std::optional<Cpp> get(Builder& b, std::size_t i) {
        const Value& v = b.slotValue(i);
        if (!v.isSet()) return std::nullopt;
        return ValueTraits<T>::from(v);
    }
    static void set(Builder& b, std::size_t i, SetArg a) {
        b.setSlot(i, a ? ValueTraits<T>::to(*a) : Value());
    }
};
// A record field is edited through its nested builder, so a call such as b.owner().name("x")
// changes the slot in place without a separate set.
template <class R>
struct BuilderAccess<R, std::enable_if_t<std::is_base_of_v<Record, R>>> {
    using SetArg = std::optional<R>;
    static typename R::Builder& get(Builder& b, std::size_t i) {
        // The cast has no run-time check. It holds as long as nestedBuilder(i) returns an object
        // of R's own builder class, which is the class that makeBuilder creates for R's kind.
        return static_cast<typename R::Builder&>(b.nestedBuilder(i));
    }
    static void set(Builder& b, std::size_t i, SetArg a) {
        b.setSlot(i, a ? Value(static_cast<const Record&>(*a)) : Value());
    }
};
template <class T>
struct BuilderAccess<ListOf<T>> {
    using SetArg = std::optional<ListOf<T>>;
    // Returns a handle by value, but it points at the slot's list builder, so add() on it changes
    // the record being built. The map form works the same way.
    static ListBuilderOf<T> get(Builder& b, std::size_t i) {
        return ListBuilderOf<T>(b.listBuilder(i));
    }
    static void set(Builder& b, std::size_t i, SetArg a) {
        b.setSlot(i, a ? Value(a->raw()) : Value());
    }
};
template <class T>
struct BuilderAccess<MapOf<T>> {
    using SetArg = std::optional<MapOf<T>>;
    static MapBuilderOf<T> get(Builder& b, std::size_t i) {
        return MapBuilderOf<T>(b.mapBuilder(i));
    }
    static void set(Builder& b, std::size_t i, SetArg a) {
        b.setSlot(i, a ? Value(a->raw()) : Value());
    }
};

template <class T>
Value makeDefault() {
    return {};
}
// Turns the default written in FIELDS into a Value, trying the cases in order: the tag `empty`
// gives Cpp{}, something callable without arguments is called, and anything else is converted. For
// std::int64_t, 5 becomes the integer 5; for DateTime, &DateTime::nowUtc is called and gives the
// time of that call.
template <class T, class D>
Value makeDefault(D&& d) {
    using Cpp = typename ValueTraits<T>::Cpp;
    if constexpr (std::is_same_v<std::decay_t<D>, EmptyTag>)
        return ValueTraits<T>::to(Cpp{});
    else if constexpr (std::is_invocable_v<D>)
        return ValueTraits<T>::to(Cpp(std::forward<D>(d)()));
    else
        return ValueTraits<T>::to(Cpp(std::forward<D>(d)));
}

// "public_" declares the member `public`: a trailing underscore is dropped.
std::string memberName(const char* cppName);

// Ignores its argument; the parameter is there so that the function matches the factory signature
// RecordKind takes. The caller owns the new builder.
template <class B>
std::unique_ptr<Builder> makeBuilder(const RecordKind&) {
    return std::make_unique<B>();
}

}  // namespace detail

// The default of an empty list or map (the collection is present, and written).
inline constexpr detail::EmptyTag empty{};

}  // namespace wire

// ---- declaration macros ------------------------------------------------------------
// FIELDS(F) lists F(member, "json_key", TypeWord, presence[, default]) per field.

#define WIRE_DETAIL_INDEX(m, key, T, P, ...) idx_##m,
// With presence Required, a std::string field `title` gets a title() that returns std::string;
// with another presence it returns std::optional<std::string>.
#define WIRE_DETAIL_GETTER(m, key, T, P, ...)                    \
    ::wire::detail::GetResult<T, (P)> m() const {                \
        return ::wire::detail::getField<T, (P)>(*this, idx_##m); \
    }
// decltype(auto) keeps the reference that get() returns for a nested record; with plain auto the
// caller would get a copy, and edits to it would not reach this builder. The setter takes an
// optional, so passing std::nullopt clears the field.
#define WIRE_DETAIL_BUILDER(m, key, T, P, ...)                                        \
    decltype(auto) m() {                                                              \
        return ::wire::detail::BuilderAccess<T>::get(*this, Record_::idx_##m);        \
    }                                                                                 \
    Self_& m(typename ::wire::detail::BuilderAccess<T>::SetArg v) {                   \
        ::wire::detail::BuilderAccess<T>::set(*this, Record_::idx_##m, std::move(v)); \
        return *this;                                                                 \
    }
// __VA_OPT__ emits the default function only when a default is given; otherwise that last member
// keeps its own initial value. The + turns the lambda into a plain function pointer, and the
// default expression runs on each call, not once. The preprocessor splits at commas inside angle
// brackets, so a type word such as AnyOfT<A, B> must be given an alias before it is used as T.
#define WIRE_DETAIL_FIELD_SPEC(m, key, T, P, ...) \
    {#m, key, &::wire::ValueTraits<T>::type, (P), \
     __VA_OPT__(+[]() -> ::wire::Value { return ::wire::detail::makeDefault<T>(__VA_ARGS__); })},

// In a header, inside the namespace of the records: the record class and its builder.
#define WIRE_RECORD(Name, FIELDS)                                                \
    class Name##Builder;                                                         \
    class Name : public ::wire::TypedRecord<Name, Name##Builder> {               \
      public:                                                                    \
        enum FieldIndex : std::size_t { FIELDS(WIRE_DETAIL_INDEX) fieldCount_ }; \
        static const ::wire::RecordKind& recordKind();                           \
        static const ::wire::Codec& serializer();                                \
        using TypedRecord::TypedRecord;                                          \
        FIELDS(WIRE_DETAIL_GETTER)                                               \
    };                                                                           \
    class Name##Builder : public ::wire::TypedBuilder<Name, Name##Builder> {     \
      public:                                                                    \
        using Record_ = Name;                                                    \
        using Self_ = Name##Builder;                                             \
        FIELDS(WIRE_DETAIL_BUILDER)                                              \
    };

// Both statics are built on the first call, specs before kind, and live until the program ends.
// FIELDS must be the same list that WIRE_RECORD received: three fields give idx_ values 0 to 2
// there and three specs in the same order here, and a different order would make getters read the
// wrong slots.
#define WIRE_DETAIL_DEFINE(Name, FIELDS, FORM)                                                   \
    const ::wire::RecordKind& Name::recordKind() {                                               \
        static const ::wire::FieldSpec specs[] = {FIELDS(WIRE_DETAIL_FIELD_SPEC)};               \
        static const ::wire::RecordKind kind(#Name, specs, sizeof specs / sizeof specs[0],       \
                                             &::wire::detail::makeBuilder<Name##Builder>, FORM); \
        return kind;                                                                             \
    }                                                                                            \
    const ::wire::Codec& Name::serializer() {                                                    \
        return recordKind().codec();                                                             \
    }

// In one .cpp file, inside the same namespace: the kind object of a declared record.
#define WIRE_DEFINE_RECORD(Name, FIELDS) \
    WIRE_DETAIL_DEFINE(Name, FIELDS, ::wire::RecordKind::Form::Object)
// The same for an any-of wrapper: one field `anyOf` of an AnyOfT type, written bare.
#define WIRE_DEFINE_ANY_OF_WRAPPER(Name, FIELDS) \
    WIRE_DETAIL_DEFINE(Name, FIELDS, ::wire::RecordKind::Form::BareAnyOf)

// MEMBERS(E) lists E(memberName, "wire text") per member.
#define WIRE_DETAIL_ENUM_MEMBER(m, text) m,
// E(darkMode, "dark-mode") becomes {"darkMode", "dark-mode"}: the C++ name first, then the text
// used in JSON.
#define WIRE_DETAIL_ENUM_ENTRY(m, text) {#m, text},
// The enumerators count up from 0 in list order. The overload is declared in the same namespace as
// the enum, which lets enumKind() find it by argument-dependent lookup.
#define WIRE_ENUM(Name, MEMBERS)                          \
    enum class Name { MEMBERS(WIRE_DETAIL_ENUM_MEMBER) }; \
    const ::wire::EnumKind& wireEnumKind(Name);
// Pass the same MEMBERS list as to WIRE_ENUM: entry i of the kind must describe the enumerator
// numbered i, because the conversions go by number and compare no names.
#define WIRE_DEFINE_ENUM(Name, MEMBERS)                                               \
    const ::wire::EnumKind& wireEnumKind(Name) {                                      \
        static const ::wire::EnumKind kind(#Name, {MEMBERS(WIRE_DETAIL_ENUM_ENTRY)}); \
        return kind;                                                                  \
    }
// The same for an open enumeration: an unknown text decodes to the member `fallback`.
#define WIRE_DEFINE_OPEN_ENUM(Name, MEMBERS, fallback)                                          \
    const ::wire::EnumKind& wireEnumKind(Name) {                                                \
        static const ::wire::EnumKind kind(#Name, {MEMBERS(WIRE_DETAIL_ENUM_ENTRY)}, #fallback); \
        return kind;                                                                            \
    }
