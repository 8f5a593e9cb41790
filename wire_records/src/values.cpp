/*
 * Implements a dynamically typed value tree and the type descriptions it is checked against.
 * Lists, maps and any-ofs are checked once, in their constructors, and then share their data
 * between copies, so the accessors do no further type checks. A Value is a tagged union whose
 * index doubles as its kind, and equality, hashing and printing walk the tree by switching on it.
 * Equality and hashing must change together: values that compare equal, such as 5 and 5.0, have to
 * give the same hash.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "wire/record.hpp"
#include "wire/values.hpp"

namespace wire {

namespace {

// A hash computed on first use and kept; threads that race compute the same value.
class CachedHash {
  public:
    // The hash is stored before the flag, and the release and acquire pair makes a thread that
    // sees the flag also see the hash. A separate flag is needed because 0 is a possible hash.
    template <class Compute>
    std::uint32_t get(Compute&& compute) const {
        if (!hashed_.load(std::memory_order_acquire)) {
            hash_.store(compute(), std::memory_order_relaxed);
            hashed_.store(true, std::memory_order_release);
        }
        return hash_.load(std::memory_order_relaxed);
    }

  private:
    // Mutable, because the hash is filled in from const methods of data that otherwise does not
    // change.
    mutable std::atomic<bool> hashed_{false};
    mutable std::atomic<std::uint32_t> hash_{0};
};

}  // namespace

// The content behind a List, shared by its copies. The items must not change once the list is
// built, or the kept hash would no longer match them.
struct ListData {
    explicit ListData(Type e) : element(std::move(e)) {}
    Type element;
    std::vector<Value> items;
    CachedHash hash;
};

// The content behind a Map. Entries stay in the order they were first added and keys are unique,
// which the Map constructor ensures; lookups scan the vector.
struct MapData {
    explicit MapData(Type v) : value(std::move(v)) {}
    Type value;
    std::vector<std::pair<std::string, Value>> entries;
    CachedHash hash;
};

// The content behind an AnyOf. The constructor leaves held non-empty, sorted by position and
// without repeated positions, and the type non-nullable.
struct AnyOfData {
    explicit AnyOfData(Type t) : type(std::move(t)) {}
    Type type;
    std::vector<std::pair<int, Value>> held;
};

namespace {

// Mixes in one byte at a time with wrapping 32-bit arithmetic, then keeps the low 29 bits. Reading
// the bytes as unsigned char gives the same hash on platforms where char is signed and where it is
// not.
std::uint32_t textHash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h & 0x1FFFFFFFu;
}

// Folds the upper half into the lower so that both count, then keeps 29 bits. Small non-negative
// numbers hash to themselves, 5 to 5, while -1 has equal halves that cancel out to 0.
std::uint32_t intHash(std::int64_t i) {
    auto u = static_cast<std::uint64_t>(i);
    return static_cast<std::uint32_t>((u ^ (u >> 32)) & 0x1FFFFFFFu);
}

// An integral real within the 64-bit range, as that integer.
std::optional<std::int64_t> integralReal(double d) {
    // The finite test removes NaN and the infinities; the infinities would otherwise pass the
    // comparison with floor.
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
    // The lower bound is a valid 64-bit integer and is allowed; the upper one is one more than the
    // largest and is not. Casting a real outside this range would be undefined behaviour.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::uint32_t realHash(double d) {
    // A whole real must hash like the equal integer, so 5.0 gives 5. Negative zero also takes this
    // path and hashes like zero, to which it is equal.
    if (auto i = integralReal(d)) return intHash(*i);
    // NaN has many bit patterns; this gives them one hash instead of hashing the bits.
    if (std::isnan(d)) return 0x7FF8000u;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return static_cast<std::uint32_t>((bits ^ (bits >> 32)) & 0x1FFFFFFFu);
}

bool numbersEqual(const Value& a, const Value& b) {
    Number x = a.asNumber();
    Number y = b.asNumber();
    return x == y;
}

// Current indentation of Record::toString. Nested records are printed through Value::textForm,
// which has no parameter for the depth, so it is kept here, one per thread to keep concurrent
// printing apart.
thread_local int indentLevel = 0;

std::string kindText(Value::Kind k) {
    switch (k) {
        case Value::Kind::Unset:
            return "unset";
        case Value::Kind::Text:
            return "text";
        case Value::Kind::Integer:
            return "integer";
        case Value::Kind::Real:
            return "real";
        case Value::Kind::Boolean:
            return "boolean";
        case Value::Kind::DateTime:
            return "date-time";
        case Value::Kind::Date:
            return "date";
        case Value::Kind::Enum:
            return "enumeration member";
        case Value::Kind::Record:
            return "record";
        case Value::Kind::List:
            return "list";
        case Value::Kind::Map:
            return "map";
        case Value::Kind::AnyOf:
            return "any-of value";
    }
    return "value";
}

// Shared failure of the Value accessors. Being noreturn, it lets them end without a return after
// the failed lookup.
[[noreturn]] void wrongKind(Value::Kind have, const char* want) {
    throw StateError("The value is a " + kindText(have) + ", not a " + want);
}

}  // namespace

// ---- Number --------------------------------------------------------------------

std::int64_t Number::asInteger() const {
    // There is no conversion between the two forms: a real is refused even if it is whole, and
    // asReal refuses integers in the same way.
    if (!isInteger()) throw StateError("The number is a real, not an integer");
    return std::get<0>(v_);
}

double Number::asReal() const {
    if (isInteger()) throw StateError("The number is an integer, not a real");
    return std::get<1>(v_);
}

// Compares by numeric value across both forms. Two reals follow the usual rules, so NaN is not
// equal to itself.
bool Number::operator==(const Number& o) const {
    if (isInteger() && o.isInteger()) return std::get<0>(v_) == std::get<0>(o.v_);
    if (!isInteger() && !o.isInteger()) return std::get<1>(v_) == std::get<1>(o.v_);
    std::int64_t i = isInteger() ? std::get<0>(v_) : std::get<0>(o.v_);
    double d = isInteger() ? std::get<1>(o.v_) : std::get<1>(v_);
    // The real is turned into an integer, not the other way round, because large integers lose
    // digits as a double: 9007199254740993 would round to 9007199254740992 and wrongly equal that
    // real.
    auto di = integralReal(d);
    return di && *di == i;
}

// ---- Type ----------------------------------------------------------------------

Type Type::enumeration(EnumKindFn kind) {
    // Keeps the function instead of calling it, so the kind is looked up when it is first needed.
    // This lets types be described before their kinds exist, including a record kind whose fields
    // refer to itself.
    Type t(Tag::Enum);
    t.enum_ = kind;
    return t;
}

Type Type::record(RecordKindFn kind) {
    Type t(Tag::Record);
    t.record_ = kind;
    return t;
}

// The element type sits in a shared, constant vector of one, so copying a nested type copies a
// pointer and not the tree.
Type Type::list(Type element) {
    Type t(Tag::List);
    t.params_ = std::make_shared<const std::vector<Type>>(std::vector<Type>{std::move(element)});
    return t;
}

Type Type::map(Type value) {
    Type t(Tag::Map);
    t.params_ = std::make_shared<const std::vector<Type>>(std::vector<Type>{std::move(value)});
    return t;
}

// The order of the kinds matters: a position in this vector is what an AnyOf value stores. An
// empty vector is accepted here but refused when decoding.
Type Type::anyOf(std::vector<Type> kinds) {
    Type t(Tag::AnyOf);
    t.params_ = std::make_shared<const std::vector<Type>>(std::move(kinds));
    return t;
}

// Returns a changed copy that shares the parameters; only the outermost level is affected.
Type Type::nullable(bool value) const {
    Type t = *this;
    t.nullable_ = value;
    return t;
}

const RecordKind& Type::recordKind() const {
    if (tag_ != Tag::Record) throw StateError("Type " + name() + " is not a record type");
    return record_();
}

const EnumKind& Type::enumKind() const {
    if (tag_ != Tag::Enum) throw StateError("Type " + name() + " is not an enumeration type");
    return enum_();
}

// For a map this is the type of the values, since keys are texts. list and map each store exactly
// one parameter, so front is valid.
const Type& Type::element() const {
    if ((tag_ != Tag::List && tag_ != Tag::Map) || !params_)
        throw StateError("Type " + name() + " has no element type");
    return params_->front();
}

// Types without parameters share one static empty vector, which keeps the returned reference
// valid.
const std::vector<Type>& Type::params() const {
    static const std::vector<Type> none;
    return params_ ? *params_ : none;
}

// Builds the full name recursively, with "?" after each nullable level, as in List<Map<String,
// Integer>?>. Beyond messages, the text is the key of the builder factories and goes into the hash
// of an AnyOf, so different types should keep different names.
std::string Type::name() const {
    std::string n;
    switch (tag_) {
        case Tag::Text:
            n = "String";
            break;
        case Tag::Integer:
            n = "Integer";
            break;
        case Tag::Number:
            n = "Number";
            break;
        case Tag::Boolean:
            n = "Boolean";
            break;
        case Tag::DateTime:
            n = "DateTime";
            break;
        case Tag::Date:
            n = "Date";
            break;
        case Tag::Enum:
            n = enum_().name();
            break;
        case Tag::Record:
            n = record_().name();
            break;
        case Tag::List:
            n = "List<" + element().name() + ">";
            break;
        case Tag::Map:
            n = "Map<String, " + element().name() + ">";
            break;
        case Tag::AnyOf: {
            n = "AnyOf<";
            const auto& ps = params();
            for (std::size_t i = 0; i < ps.size(); ++i) n += (i ? ", " : "") + ps[i].name();
            n += ">";
            break;
        }
    }
    if (nullable_) n += "?";
    return n;
}

// The key for finding a codec. It leaves out the "?" that name adds, so a nullable type uses the
// same codec. Types that are handled without a codec give an empty view.
std::string_view Type::codecName() const {
    switch (tag_) {
        case Tag::Enum:
            return enum_().name();
        case Tag::Record:
            return record_().name();
        case Tag::DateTime:
            return "DateTime";
        case Tag::Date:
            return "Date";
        default:
            return {};
    }
}

// Compares while ignoring nullability at the outermost level only. List<String>? matches
// List<String>, but List<String?> does not, because parameters are compared with operator==.
// Records and enumerations match by the address of their kind, not by name.
bool Type::sameAs(const Type& o) const {
    if (tag_ != o.tag_) return false;
    if (tag_ == Tag::Record && &record_() != &o.record_()) return false;
    if (tag_ == Tag::Enum && &enum_() != &o.enum_()) return false;
    const auto& a = params();
    const auto& b = o.params();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool Type::operator==(const Type& o) const {
    return nullable_ == o.nullable_ && sameAs(o);
}

// ---- EnumValue -----------------------------------------------------------------

const std::string& EnumValue::memberName() const {
    // The name used when printing; wireText below is the one used in JSON. An index outside the
    // members makes at throw.
    return kind->members().at(index).name;
}
const std::string& EnumValue::wireText() const {
    return kind->members().at(index).wireText;
}

// ---- Record --------------------------------------------------------------------

Record::Record(std::shared_ptr<const RecordData> data) : data_(std::move(data)) {
    // Checked once here, so the other methods use the data and the kind without testing for null.
    if (!data_ || !data_->kind) throw StateError("A record needs its data and kind");
}

const RecordKind& Record::wireKind() const {
    return *data_->kind;
}
std::size_t Record::fieldCount() const {
    return data_->values.size();
}
const Value& Record::field(std::size_t index) const {
    return data_->values.at(index);
}

// Looks up by member name, which is separate from the JSON key that decoding uses.
const Value& Record::field(std::string_view memberName) const {
    auto i = data_->kind->indexOfMember(memberName);
    if (!i)
        throw StateError("Record " + data_->kind->name() + " has no field " +
                         std::string(memberName));
    return data_->values[*i];
}

// Computed anew on each call, though lists and maps inside keep their own hashes. The kind takes
// no part, so records of different kinds with equal values share a hash while operator== tells
// them apart.
std::uint32_t Record::hashCode() const {
    std::uint32_t h = 0;
    for (const Value& v : data_->values) h = hashCombine(h, v.hashCode());
    return hashFinish(h);
}

bool Record::operator==(const Record& o) const {
    // Besides saving time, this makes a record equal to its own copies even if it holds a NaN. Two
    // separately built records with a NaN are not equal.
    if (data_ == o.data_) return true;
    if (data_->kind != o.data_->kind) return false;
    return data_->values == o.data_->values;
}

namespace {

// A link without its query and fragment: a presigned link's signature stays out of logs and
// copied texts. Lists of links are printed link by link; other values as they are.
Value withoutLinkQuery(const Value& v) {
    if (v.kind() == Value::Kind::Text) {
        const std::string& text = v.asText();
        // The cut is at the first "?" or "#", so "a/b?x=1#y" becomes "a/b". If neither occurs,
        // find_first_of gives npos and the whole text is kept.
        return Value::text(text.substr(0, text.find_first_of("?#")));
    }
    if (v.kind() == Value::Kind::List) {
        std::vector<Value> items;
        for (const Value& item : v.asList().items()) items.push_back(withoutLinkQuery(item));
        return Value(List(v.asList().elementType(), std::move(items)));
    }
    return v;
}

}  // namespace

// Prints one set field per line, with nested records indented further. Values pass through
// textForm, which may call this method again for a record inside.
std::string Record::toString() const {
    const RecordKind& kind = *data_->kind;
    std::string out = kind.name() + " {\n";
    // Restores the indentation when the method is left, also by an exception; otherwise later
    // output on this thread would start too far to the right.
    struct Guard {
        int saved = indentLevel;
        ~Guard() { indentLevel = saved; }
    } guard;
    indentLevel += 2;
    const auto& fields = kind.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Value& v = data_->values[i];
        if (!v.isSet()) continue;
        out.append(static_cast<std::size_t>(indentLevel), ' ');
        out += fields[i].member;
        out += '=';
        // The secret mark is tested first, so a field marked both secret and link shows nothing of
        // its text.
        out += fields[i].secret ? std::string("<redacted>")
               : fields[i].link ? withoutLinkQuery(v).textForm()
                                : v.textForm();
        out += ",\n";
    }
    // The level goes back before the closing brace, which lines up with the line that opened the
    // record. A record nested one level deep has its fields at 4 spaces and its brace at 2.
    indentLevel = guard.saved;
    out.append(static_cast<std::size_t>(indentLevel), ' ');
    out += '}';
    return out;
}

// ---- List ----------------------------------------------------------------------

List::List(Type element) : List(std::move(element), {}) {}

// Refuses the whole list if one item does not fit. The unset test is separate because fits accepts
// unset for a nullable element type, while a list holds only set items.
List::List(Type element, std::vector<Value> items) {
    for (const Value& v : items)
        if (!v.isSet() || !v.fits(element))
            throw TypeError("A " + kindText(v.kind()) + " cannot be an element of List<" +
                            element.name() + ">");
    auto d = std::make_shared<ListData>(std::move(element));
    d->items = std::move(items);
    data_ = std::move(d);
}

const Type& List::elementType() const {
    return data_->element;
}
std::size_t List::size() const {
    return data_->items.size();
}
// Checked access: an index past the end throws instead of reading outside the items.
const Value& List::operator[](std::size_t i) const {
    return data_->items.at(i);
}
const std::vector<Value>& List::items() const {
    return data_->items;
}

// Order matters for the hash, as it does for equality. The result is kept in the shared data, so
// copies of the list benefit too.
std::uint32_t List::hashCode() const {
    return data_->hash.get([this] {
        std::uint32_t h = 0;
        for (const Value& v : data_->items) h = hashCombine(h, v.hashCode());
        return hashFinish(h);
    });
}

bool List::operator==(const List& o) const {
    return data_ == o.data_ || data_->items == o.data_->items;
}

// ---- Map -----------------------------------------------------------------------

Map::Map(Type value) : Map(std::move(value), {}) {}

Map::Map(Type value, std::vector<std::pair<std::string, Value>> entries) {
    // The type is copied rather than moved, because the loop still needs it for checks and
    // messages.
    auto d = std::make_shared<MapData>(value);
    for (auto& [k, v] : entries) {
        if (!v.isSet() || !v.fits(value))
            throw TypeError("A " + kindText(v.kind()) + " cannot be a value of Map<String, " +
                            value.name() + ">");
        // A repeated key keeps its first place and takes the last value: a=1, b=2, a=3 gives a=3,
        // b=2. The scan runs for each entry, so the cost of building grows with the square of the
        // size.
        auto it = std::find_if(d->entries.begin(), d->entries.end(),
                               [&](const auto& e) { return e.first == k; });
        if (it != d->entries.end())
            it->second = std::move(v);
        else
            d->entries.emplace_back(std::move(k), std::move(v));
    }
    data_ = std::move(d);
}

const Type& Map::valueType() const {
    return data_->value;
}
std::size_t Map::size() const {
    return data_->entries.size();
}
const std::vector<std::pair<std::string, Value>>& Map::entries() const {
    return data_->entries;
}

// Returns null for an absent key. The pointer leads into the shared data and is valid as long as
// some copy of the map keeps that data alive.
const Value* Map::find(std::string_view key) const {
    for (const auto& e : data_->entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

std::uint32_t Map::hashCode() const {
    return data_->hash.get([this] {
        std::vector<std::uint32_t> hs;
        hs.reserve(data_->entries.size());
        for (const auto& e : data_->entries)
            hs.push_back(
                hashFinish(hashCombine(hashCombine(0, textHash(e.first)), e.second.hashCode())));
        // Sorting the entry hashes removes the influence of entry order, which operator== ignores
        // too. Without it, equal maps built in different orders would hash differently.
        std::sort(hs.begin(), hs.end());
        std::uint32_t h = 0;
        for (auto x : hs) h = hashCombine(h, x);
        return hashFinish(h);
    });
}

bool Map::operator==(const Map& o) const {
    if (data_ == o.data_) return true;
    // With equal sizes and unique keys, finding each entry of this map in the other is enough; the
    // other cannot have an extra one.
    if (data_->entries.size() != o.data_->entries.size()) return false;
    for (const auto& e : data_->entries) {
        const Value* other = o.find(e.first);
        if (!other || !(*other == e.second)) return false;
    }
    return true;
}

// ---- AnyOf ---------------------------------------------------------------------

AnyOf::AnyOf(Type type, std::vector<std::pair<int, Value>> held) {
    if (type.tag() != Type::Tag::AnyOf) throw StateError("An any-of value needs an AnyOf type");
    if (held.empty()) throw StateError("An any-of value holds at least one position");
    // Sorting puts the lowest position first for lowest, places repeated positions side by side
    // for the check below, and lets operator== compare pair by pair.
    std::sort(held.begin(), held.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto& kinds = type.params();
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto& [pos, v] = held[i];
        // The sign is tested before the cast, which would turn -1 into a huge index. A position
        // equal to the one before it is a duplicate.
        if (pos < 0 || static_cast<std::size_t>(pos) >= kinds.size() ||
            (i && held[i - 1].first == pos))
            throw StateError("Position " + std::to_string(pos) + " is not a free position of " +
                             type.name());
        if (!v.isSet() || !v.fits(kinds[static_cast<std::size_t>(pos)]))
            throw TypeError("A " + kindText(v.kind()) + " does not fit position " +
                            std::to_string(pos) + " of " + type.name());
    }
    // Nullability belongs to the place where the value is used, not to the value, so it is dropped
    // here.
    auto d = std::make_shared<AnyOfData>(type.nullable(false));
    d->held = std::move(held);
    data_ = std::move(d);
}

const Type& AnyOf::type() const {
    return data_->type;
}
const std::vector<Type>& AnyOf::kinds() const {
    return data_->type.params();
}
const std::vector<std::pair<int, Value>>& AnyOf::held() const {
    return data_->held;
}

bool AnyOf::has(int position) const {
    for (const auto& h : data_->held)
        if (h.first == position) return true;
    return false;
}

// Takes a position in the list of kinds, not an index into held: if only position 2 is held, at(0)
// throws.
const Value& AnyOf::at(int position) const {
    for (const auto& h : data_->held)
        if (h.first == position) return h.second;
    throw StateError("Position " + std::to_string(position) + " is not held");
}

// The constructor refuses an empty held, so there is a first entry, and sorting makes it the
// lowest.
int AnyOf::lowestPosition() const {
    return data_->held.front().first;
}
const Value& AnyOf::lowest() const {
    return data_->held.front().second;
}

// Mixes in the type's name and each position with its value. Types that sameAs accepts have the
// same name here, since the outer nullability has been dropped, so equal any-ofs get equal hashes.
std::uint32_t AnyOf::hashCode() const {
    std::uint32_t h = hashCombine(0, textHash(data_->type.name()));
    for (const auto& [pos, v] : data_->held)
        h = hashCombine(hashCombine(h, static_cast<std::uint32_t>(pos)), v.hashCode());
    return hashFinish(h);
}

// Both must hold the same positions: the same 5 held at position 0 in one and at 0 and 1 in the
// other makes them unequal.
bool AnyOf::operator==(const AnyOf& o) const {
    if (data_ == o.data_) return true;
    if (!data_->type.sameAs(o.data_->type) || data_->held.size() != o.data_->held.size())
        return false;
    for (std::size_t i = 0; i < data_->held.size(); ++i)
        if (data_->held[i].first != o.data_->held[i].first ||
            !(data_->held[i].second == o.data_->held[i].second))
            return false;
    return true;
}

// ---- Value ---------------------------------------------------------------------

Value::Value() = default;
Value::~Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::Value(Storage s) : v_(std::move(s)) {}
// The factories and constructors select the alternative by index and not by type, so that it
// matches the Kind with the same number.
Value Value::text(std::string s) {
    return Value(Storage(std::in_place_index<1>, std::move(s)));
}
Value Value::integer(std::int64_t i) {
    return Value(Storage(std::in_place_index<2>, i));
}
Value Value::real(double d) {
    return Value(Storage(std::in_place_index<3>, d));
}
Value Value::boolean(bool b) {
    return Value(Storage(std::in_place_index<4>, b));
}
// Keeps the form of the number: a whole real stays a real.
Value Value::number(const Number& n) {
    return n.isInteger() ? integer(n.asInteger()) : real(n.asReal());
}
Value::Value(DateTime v) : v_(std::in_place_index<5>, v) {}
Value::Value(Date v) : v_(std::in_place_index<6>, v) {}
Value::Value(EnumValue v) : v_(std::in_place_index<7>, v) {}
Value::Value(Record v) : v_(std::in_place_index<8>, std::move(v)) {}
Value::Value(List v) : v_(std::in_place_index<9>, std::move(v)) {}
Value::Value(Map v) : v_(std::in_place_index<10>, std::move(v)) {}
Value::Value(AnyOf v) : v_(std::in_place_index<11>, std::move(v)) {}
// Valid only while the enumerators of Kind are in the same order as the alternatives of the
// storage, from unset at 0 to any-of at 11. A new kind must be added at the same place in both.
Value::Kind Value::kind() const {
    return static_cast<Kind>(v_.index());
}
bool Value::isSet() const {
    return v_.index() != 0;
}

// The reference points into this Value and does not outlive it. Like the accessors after it, this
// throws StateError on another kind instead of converting.
const std::string& Value::asText() const {
    if (auto p = std::get_if<1>(&v_)) return *p;
    wrongKind(kind(), "text");
}
std::int64_t Value::asInteger() const {
    if (auto p = std::get_if<2>(&v_)) return *p;
    wrongKind(kind(), "integer");
}
double Value::asReal() const {
    if (auto p = std::get_if<3>(&v_)) return *p;
    wrongKind(kind(), "real");
}
// The one accessor that takes two kinds, integer and real, and the Number remembers which it was.
Number Value::asNumber() const {
    if (auto p = std::get_if<2>(&v_)) return Number(*p);
    if (auto p = std::get_if<3>(&v_)) return Number(*p);
    wrongKind(kind(), "number");
}
bool Value::asBoolean() const {
    if (auto p = std::get_if<4>(&v_)) return *p;
    wrongKind(kind(), "boolean");
}
const DateTime& Value::asDateTime() const {
    if (auto p = std::get_if<5>(&v_)) return *p;
    wrongKind(kind(), "date-time");
}
const Date& Value::asDate() const {
    if (auto p = std::get_if<6>(&v_)) return *p;
    wrongKind(kind(), "date");
}
const EnumValue& Value::asEnum() const {
    if (auto p = std::get_if<7>(&v_)) return *p;
    wrongKind(kind(), "enumeration member");
}
const Record& Value::asRecord() const {
    if (auto p = std::get_if<8>(&v_)) return *p;
    wrongKind(kind(), "record");
}
const List& Value::asList() const {
    if (auto p = std::get_if<9>(&v_)) return *p;
    wrongKind(kind(), "list");
}
const Map& Value::asMap() const {
    if (auto p = std::get_if<10>(&v_)) return *p;
    wrongKind(kind(), "map");
}
const AnyOf& Value::asAnyOf() const {
    if (auto p = std::get_if<11>(&v_)) return *p;
    wrongKind(kind(), "any-of value");
}

// Decides whether a value may stand where the type is asked for; the container constructors rely
// on it. An integer fits Number, but a real does not fit Integer even if it is whole. A plain
// value does not fit an AnyOf type until it is wrapped in one.
bool Value::fits(const Type& t) const {
    using T = Type::Tag;
    switch (kind()) {
        case Kind::Unset:
            return t.isNullable();
        case Kind::Text:
            return t.tag() == T::Text;
        case Kind::Integer:
            return t.tag() == T::Integer || t.tag() == T::Number;
        case Kind::Real:
            return t.tag() == T::Number;
        case Kind::Boolean:
            return t.tag() == T::Boolean;
        case Kind::DateTime:
            return t.tag() == T::DateTime;
        case Kind::Date:
            return t.tag() == T::Date;
        case Kind::Enum:
            // The tag is tested first because enumKind throws for other types; the record, list
            // and map cases depend on the same order.
            return t.tag() == T::Enum && &t.enumKind() == asEnum().kind;
        case Kind::Record:
            return t.tag() == T::Record && &t.recordKind() == &asRecord().wireKind();
        case Kind::List:
            // The declared element types are compared, not the items, so even an empty
            // List<Integer> does not fit List<Number>.
            return t.tag() == T::List && asList().elementType().sameAs(t.element());
        case Kind::Map:
            return t.tag() == T::Map && asMap().valueType().sameAs(t.element());
        case Kind::AnyOf:
            return t.tag() == T::AnyOf && asAnyOf().type().sameAs(t);
    }
    return false;
}

// Integers and reals are compared as numbers, so 5 equals 5.0 although they are different
// alternatives. For the rest, the alternative must be the same as well as the content.
bool Value::operator==(const Value& o) const {
    bool numA = kind() == Kind::Integer || kind() == Kind::Real;
    bool numB = o.kind() == Kind::Integer || o.kind() == Kind::Real;
    if (numA && numB) return numbersEqual(*this, o);
    return v_ == o.v_;
}

// Agrees with operator==, which is why integers and reals go through hashes that coincide for
// whole numbers.
std::uint32_t Value::hashCode() const {
    switch (kind()) {
        case Kind::Unset:
            return 0;
        case Kind::Text:
            return textHash(asText());
        case Kind::Integer:
            return intHash(asInteger());
        case Kind::Real:
            return realHash(asReal());
        case Kind::Boolean:
            return asBoolean() ? 1231u : 1237u;
        case Kind::DateTime: {
            std::int64_t m = asDateTime().microsSinceEpoch();
            // Folds the higher bits into the low 30: 1073741824 microseconds, which is 2 to the
            // power 30, gives 1 instead of 0.
            return static_cast<std::uint32_t>((m ^ (m >> 30)) & 0x3FFFFFFF);
        }
        case Kind::Date: {
            const Date& d = asDate();
            return hashFinish(
                hashCombine(hashCombine(hashCombine(0, d.year()), d.month()), d.day()));
        }
        case Kind::Enum:
            return hashFinish(hashCombine(textHash(asEnum().kind->name()),
                                          static_cast<std::uint32_t>(asEnum().index)));
        case Kind::Record:
            return asRecord().hashCode();
        case Kind::List:
            return asList().hashCode();
        case Kind::Map:
            return asMap().hashCode();
        case Kind::AnyOf:
            return asAnyOf().hashCode();
    }
    return 0;
}

// Text for people, not for the wire: texts are neither quoted nor escaped, enumerations show their
// member name, and infinities are written differently from the JSON form.
std::string Value::textForm() const {
    switch (kind()) {
        case Kind::Unset:
            return "null";
        case Kind::Text:
            return asText();
        case Kind::Integer:
            return std::to_string(asInteger());
        case Kind::Real:
            return realText(asReal());
        case Kind::Boolean:
            return asBoolean() ? "true" : "false";
        case Kind::DateTime:
            return asDateTime().textForm();
        case Kind::Date:
            return asDate().toString();
        case Kind::Enum:
            return asEnum().memberName();
        // The nested record starts from the indentation the enclosing record has set on this
        // thread.
        case Kind::Record:
            return asRecord().toString();
        case Kind::List: {
            std::string out = "[";
            const auto& items = asList().items();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) out += ", ";
                out += items[i].textForm();
            }
            return out + "]";
        }
        case Kind::Map: {
            std::string out = "{";
            const auto& entries = asMap().entries();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (i) out += ", ";
                out += entries[i].first + ": " + entries[i].second.textForm();
            }
            return out + "}";
        }
        // Shows each held position with its value, such as {0: 5, 1: 5}, while encoding writes
        // just the lowest.
        case Kind::AnyOf: {
            std::string out = "{";
            const auto& held = asAnyOf().held();
            for (std::size_t i = 0; i < held.size(); ++i) {
                if (i) out += ", ";
                out += std::to_string(held[i].first) + ": " + held[i].second.textForm();
            }
            return out + "}";
        }
    }
    return {};
}

// Gives the shortest digits that read back as the same real, with a fraction or an exponent so
// that it cannot be mistaken for an integer.
std::string realText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Zero needs its own case: it lies below the range for plain notation and would come out with
    // an exponent. signbit is used because -0.0 compares equal to 0.
    if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
    char buf[64];
    double a = std::fabs(d);
    // In this range the number is written without an exponent. At most 21 digits stand before the
    // point, so the buffer is large enough.
    if (a >= 1e-6 && a < 1e21) {
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        std::string s(buf, r.ptr);
        // Whole numbers come out of to_chars without a point, so 5.0 arrives as "5" and becomes
        // "5.0".
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // "1e-07" -> "1e-7"; the exponent keeps its sign.
    auto e = s.find('e');
    std::string mantissa = s.substr(0, e);
    char sign = s[e + 1];
    // to_chars writes at least two exponent digits. For 1.5e-7 the text is "1.5e-07", which splits
    // into "1.5", "-" and "07"; the loop below drops the leading zero but leaves at least one
    // digit.
    std::string digits = s.substr(e + 2);
    while (digits.size() > 1 && digits.front() == '0') digits.erase(digits.begin());
    return mantissa + "e" + sign + digits;
}

}  // namespace wire
