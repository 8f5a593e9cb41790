/*
 * Runs records from their declarations. A RecordKind turns field specs into checked FieldDecls and
 * gets its codec; a Builder then keeps one slot per field, holding a plain value or a nested
 * record, list or map builder. Values enter through storeInto(), which checks the type, and leave
 * through buildRecord(), which gathers the slots into a shared constant record. Builders are lazy:
 * after a build or a whole replacement they hold the finished object (base_ or built_) and unpack
 * it later, so code that reaches a Builder's slots has to call touch() first.
 */
#include "wire/record.hpp"
#include "internal.hpp"
#include "wire/typed.hpp"

namespace wire {

namespace detail {

std::string memberName(const char* cppName) {
    std::string s(cppName);
    // Drops one trailing underscore, so "public_" becomes "public". The size check keeps a lone
    // "_" from becoming an empty name.
    if (s.size() > 1 && s.back() == '_') s.pop_back();
    return s;
}

}  // namespace detail

namespace {

SlotKind slotOf(const Type& t) {
    switch (t.tag()) {
        case Type::Tag::Record:
            return SlotKind::Record;
        case Type::Tag::List:
            return SlotKind::List;
        case Type::Tag::Map:
            return SlotKind::Map;
        // Enumerations and any-of values land here as well: they are stored whole and have no
        // builder of their own.
        default:
            return SlotKind::Scalar;
    }
}

Presence presenceOf(unsigned flags) {
    // The presence sits in the low two bits; the mask strips whatever else was combined with it.
    switch (flags & 3u) {
        case Required:
            return Presence::Required;
        case RequiredNullable:
            return Presence::RequiredNullable;
        case Optional:
            return Presence::Optional;
        default:
            return Presence::OptionalNullable;
    }
}

}  // namespace

// ---- FieldDecl / RecordKind / EnumKind ---------------------------------------------

FieldDecl::FieldDecl(std::string member_, std::string jsonKey_, Type type_, unsigned flags,
                     Value defaultValue_)
    : member(std::move(member_)),
      jsonKey(std::move(jsonKey_)),
      type(std::move(type_)),
      presence(presenceOf(flags)),
      secret((flags & Secret) != 0),
      link((flags & Link) != 0),
      defaultValue(std::move(defaultValue_)),
      slot(slotOf(type)) {
    // Nullability is settled before the default is checked, so the default is measured against the
    // type the field ends up with.
    type = type.nullable(nullable());
    if (defaultValue.isSet() && !defaultValue.fits(type))
        throw StateError("The default of field " + member + " does not fit " + type.name());
}

RecordKind::RecordKind(std::string name, std::vector<FieldDecl> fields, BuilderFactory factory,
                       Form form)
    : name_(std::move(name)), fields_(std::move(fields)), factory_(factory), form_(form) {
    // Compares each field with those before it. indexOfMember() and indexOfKey() return the first
    // match, so a second field with the same member or key could not be found by name.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (fields_[k].member == fields_[i].member || fields_[k].jsonKey == fields_[i].jsonKey)
                throw StateError("Record " + name_ + " declares field " + fields_[i].member +
                                 " twice");
    if (form_ == Form::BareAnyOf &&
        (fields_.size() != 1 || fields_[0].type.tag() != Type::Tag::AnyOf))
        throw StateError("Any-of wrapper " + name_ + " must have exactly one any-of field");
    // Comes last because the codec is made from this kind, whose name, fields and form must be in
    // place by then.
    codec_ = detail::makeRecordCodec(*this);
}

namespace {

std::vector<FieldDecl> fromSpecs(const FieldSpec* specs, std::size_t count) {
    std::vector<FieldDecl> fields;
    fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const FieldSpec& f = specs[i];
        // Type and default are functions called here, so a nested kind is looked up when this kind
        // is made. A spec without a default function gets an unset Value, which FieldDecl accepts
        // unchecked.
        fields.emplace_back(detail::memberName(f.member), f.jsonKey, f.type(), f.flags,
                            f.defaultValue ? f.defaultValue() : Value());
    }
    return fields;
}

}  // namespace

RecordKind::RecordKind(std::string name, const FieldSpec* specs, std::size_t count,
                       BuilderFactory factory, Form form)
    : RecordKind(std::move(name), fromSpecs(specs, count), factory, form) {}

RecordKind::~RecordKind() = default;

// For kinds made from specs the name to look up is the stripped one: "public", not "public_".
std::optional<std::size_t> RecordKind::indexOfMember(std::string_view member) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].member == member) return i;
    return std::nullopt;
}

std::optional<std::size_t> RecordKind::indexOfKey(std::string_view jsonKey) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].jsonKey == jsonKey) return i;
    return std::nullopt;
}

// A kind without a factory still gets a working builder: the plain Builder reaches its fields by
// index.
std::unique_ptr<Builder> RecordKind::newBuilder() const {
    if (factory_) return factory_(*this);
    return std::make_unique<Builder>(*this);
}

EnumKind::EnumKind(std::string name, std::vector<Member> members)
    : name_(std::move(name)), members_(std::move(members)) {
    codec_ = detail::makeEnumCodec(*this);
}

EnumKind::EnumKind(std::string name, std::vector<Member> members, std::string_view fallbackName)
    : EnumKind(std::move(name), std::move(members)) {
    // valueOf() throws for an unknown name, so a misspelt fallback fails when the kind is made and
    // not at the first unknown text.
    fallback_ = valueOf(fallbackName).index;
}

EnumKind::~EnumKind() = default;

std::vector<EnumValue> EnumKind::values() const {
    std::vector<EnumValue> out;
    for (std::size_t i = 0; i < members_.size(); ++i)
        out.push_back(EnumValue{this, static_cast<int>(i)});
    return out;
}

EnumValue EnumKind::value(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= members_.size())
        throw StateError("Enumeration " + name_ + " has no member number " + std::to_string(index));
    return EnumValue{this, index};
}

EnumValue EnumKind::valueOf(std::string_view memberName) const {
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].name == memberName) return EnumValue{this, static_cast<int>(i)};
    throw InvalidArgument(std::string(memberName));
}

// Tries wire texts across the whole enumeration before names, so a wire text wins over another
// member's equal name. With scopeAdmin declared as "scope_admin", both spellings decode to it;
// other text gives the fallback if there is one and throws if not.
EnumValue EnumKind::decode(std::string_view text) const {
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].wireText == text) return EnumValue{this, static_cast<int>(i)};
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].name == text) return EnumValue{this, static_cast<int>(i)};
    if (fallback_ >= 0) return EnumValue{this, fallback_};
    throw InvalidArgument(std::string(text));
}

// ---- ListBuilder / MapBuilder ------------------------------------------------------

ListBuilder::ListBuilder(Type element) : element_(std::move(element)), dirty_(true) {}
// A seeded builder starts clean: reads go to built_, and the items are not copied into items_
// until edit() is called.
ListBuilder::ListBuilder(List seed) : element_(seed.elementType()), built_(std::move(seed)) {}

std::size_t ListBuilder::size() const {
    return dirty_ ? items_.size() : built_->size();
}
const Value& ListBuilder::at(std::size_t i) const {
    return dirty_ ? items_.at(i) : (*built_)[i];
}

// Switches from built_ to an own copy at the first change, so a list already handed out by build()
// keeps its contents.
std::vector<Value>& ListBuilder::edit() {
    if (!dirty_) {
        items_ = built_->items();
        dirty_ = true;
    }
    return items_;
}

ListBuilder& ListBuilder::add(Value v) {
    // Checked before edit(), so a rejected value leaves the builder as it was.
    if (!v.isSet() || !v.fits(element_))
        throw TypeError("A list of " + element_.name() + " cannot hold this value");
    edit().push_back(std::move(v));
    return *this;
}

ListBuilder& ListBuilder::set(std::size_t i, Value v) {
    if (!v.isSet() || !v.fits(element_))
        throw TypeError("A list of " + element_.name() + " cannot hold this value");
    edit().at(i) = std::move(v);
    return *this;
}

ListBuilder& ListBuilder::removeAt(std::size_t i) {
    // The caller must pass an i below size().
    auto& items = edit();
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    return *this;
}

ListBuilder& ListBuilder::clear() {
    edit().clear();
    return *this;
}

// A list of the same element type is taken over whole, without looking at its items. Otherwise the
// items are checked one by one before anything is stored, so a misfit leaves the old contents, and
// build() later gives the list this builder's element type.
ListBuilder& ListBuilder::replace(List list) {
    if (list.elementType().sameAs(element_)) {
        built_ = std::move(list);
        items_.clear();
        dirty_ = false;
        return *this;
    }
    std::vector<Value> items = list.items();
    for (const Value& v : items)
        if (!v.fits(element_))
            throw TypeError("A list of " + element_.name() + " cannot hold this value");
    items_ = std::move(items);
    dirty_ = true;
    return *this;
}

List ListBuilder::build() {
    if (dirty_) {
        built_ = List(element_, std::move(items_));
        // A moved-from vector has no specified contents, so it is emptied explicitly. The builder
        // is now clean, and building again without a change returns the same built_.
        items_.clear();
        dirty_ = false;
    }
    return *built_;
}

MapBuilder::MapBuilder(Type value) : value_(std::move(value)), dirty_(true) {}
MapBuilder::MapBuilder(Map seed) : value_(seed.valueType()), built_(std::move(seed)) {}

std::size_t MapBuilder::size() const {
    return entries().size();
}

const std::vector<std::pair<std::string, Value>>& MapBuilder::entries() const {
    // The source changes with dirty_, so a reference taken here should not be kept across an edit,
    // a replace or a build.
    return dirty_ ? items_ : built_->entries();
}

const Value* MapBuilder::find(std::string_view key) const {
    for (const auto& e : entries())
        if (e.first == key) return &e.second;
    return nullptr;
}

std::vector<std::pair<std::string, Value>>& MapBuilder::edit() {
    if (!dirty_) {
        items_ = built_->entries();
        dirty_ = true;
    }
    return items_;
}

MapBuilder& MapBuilder::put(std::string key, Value v) {
    if (!v.isSet() || !v.fits(value_))
        throw TypeError("A map of " + value_.name() + " cannot hold this value");
    auto& items = edit();
    // An existing key keeps its place: putting a, b and then a again leaves the order a, b with
    // the new value for a. New keys go to the end.
    for (auto& e : items)
        if (e.first == key) {
            e.second = std::move(v);
            return *this;
        }
    items.emplace_back(std::move(key), std::move(v));
    return *this;
}

// A missing key is no error. The loop has to stop after erase(), which invalidates the iterator.
MapBuilder& MapBuilder::remove(std::string_view key) {
    auto& items = edit();
    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->first == key) {
            items.erase(it);
            break;
        }
    return *this;
}

MapBuilder& MapBuilder::clear() {
    edit().clear();
    return *this;
}

MapBuilder& MapBuilder::replace(Map map) {
    // Works like ListBuilder::replace(): same value type taken over whole, otherwise checked in
    // full before the old entries go.
    if (map.valueType().sameAs(value_)) {
        built_ = std::move(map);
        items_.clear();
        dirty_ = false;
        return *this;
    }
    auto items = map.entries();
    for (const auto& e : items)
        if (!e.second.fits(value_))
            throw TypeError("A map of " + value_.name() + " cannot hold this value");
    items_ = std::move(items);
    dirty_ = true;
    return *this;
}

Map MapBuilder::build() {
    if (dirty_) {
        built_ = Map(value_, std::move(items_));
        items_.clear();
        dirty_ = false;
    }
    return *built_;
}

// ---- Builder -----------------------------------------------------------------------

Builder::Builder(const RecordKind& kind) : kind_(&kind), slots_(kind.fields().size()) {
    const auto& fields = kind.fields();
    // Defaults go through storeInto() like other values, so a record, list or map default gets a
    // builder of its own that can be edited without touching the declaration.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].defaultValue.isSet()) storeInto(slots_[i], fields[i], fields[i].defaultValue);
}

Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// Empties the four holders together, so a slot has at most one in use after storeInto(). Nested
// builders are destroyed here, which ends references obtained from nestedBuilder(), listBuilder()
// or mapBuilder().
void Builder::clearSlot(Slot& slot) {
    slot.value = Value();
    slot.nested.reset();
    slot.list.reset();
    slot.map.reset();
}

void Builder::storeInto(Slot& slot, const FieldDecl& f, Value v) {
    // The check precedes clearSlot(), so a value of the wrong type leaves the old one in place. An
    // unset value passes and simply empties the slot.
    if (v.isSet() && !v.fits(f.type))
        throw TypeError("Field " + f.member + " of " + kind_->name() + " holds " + f.type.name() +
                        ", not this value");
    clearSlot(slot);
    if (!v.isSet()) return;
    switch (f.slot) {
        case SlotKind::Scalar:
            slot.value = std::move(v);
            break;
        case SlotKind::Record:
            slot.nested = f.type.recordKind().newBuilder();
            // The nested builder just keeps the record as its base_; its own slots are filled when
            // something touches them.
            slot.nested->replaceRecord(v.asRecord());
            break;
        case SlotKind::List:
            slot.list = std::make_unique<ListBuilder>(v.asList());
            break;
        case SlotKind::Map:
            slot.map = std::make_unique<MapBuilder>(v.asMap());
            break;
    }
}

// While base_ is set it is the truth and the slots may be stale. This unpacks it into the slots
// and drops it, so that the next buildRecord() reads the slots again.
void Builder::touch() {
    if (!base_) return;
    Record base = std::move(*base_);
    base_.reset();
    const auto& fields = kind_->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) storeInto(slots_[i], fields[i], base.field(i));
}

std::size_t Builder::fieldIndex(std::string_view member) const {
    auto i = kind_->indexOfMember(member);
    if (!i) throw StateError("Record " + kind_->name() + " has no field " + std::string(member));
    return *i;
}

const Value& Builder::slotValue(std::size_t i) {
    touch();
    const FieldDecl& f = kind_->fields().at(i);
    if (f.slot != SlotKind::Scalar)
        throw StateError("Field " + f.member + " of " + kind_->name() +
                         " is held by a nested builder");
    return slots_[i].value;
}

bool Builder::slotIsSet(std::size_t i) {
    // Even a read needs this, since after replaceRecord() or a build the slots may not match the
    // record held.
    touch();
    const Slot& s = slots_.at(i);
    // An existing nested builder counts as set even when nothing was put in it, so merely calling
    // listBuilder() on an optional field makes it an empty list in the built record.
    return s.value.isSet() || s.holdsBuilder();
}

void Builder::setSlot(std::size_t i, Value v) {
    // Without this, buildRecord() would return the old base_ and the new value would be lost.
    touch();
    storeInto(slots_.at(i), kind_->fields().at(i), std::move(v));
}

// Makes the nested builder on first use. Ask for it again after building the parent: the next
// touch() refills the slots and replaces the nested builders, so an older reference no longer
// leads to them.
Builder& Builder::nestedBuilder(std::size_t i) {
    touch();
    const FieldDecl& f = kind_->fields().at(i);
    if (f.slot != SlotKind::Record)
        throw StateError("Field " + f.member + " of " + kind_->name() + " is no record");
    Slot& s = slots_[i];
    if (!s.nested) s.nested = f.type.recordKind().newBuilder();
    return *s.nested;
}

ListBuilder& Builder::listBuilder(std::size_t i) {
    touch();
    const FieldDecl& f = kind_->fields().at(i);
    if (f.slot != SlotKind::List)
        throw StateError("Field " + f.member + " of " + kind_->name() + " is no list");
    Slot& s = slots_[i];
    if (!s.list) s.list = std::make_unique<ListBuilder>(f.type.element());
    return *s.list;
}

MapBuilder& Builder::mapBuilder(std::size_t i) {
    touch();
    const FieldDecl& f = kind_->fields().at(i);
    if (f.slot != SlotKind::Map)
        throw StateError("Field " + f.member + " of " + kind_->name() + " is no map");
    Slot& s = slots_[i];
    if (!s.map) s.map = std::make_unique<MapBuilder>(f.type.element());
    return *s.map;
}

void Builder::replaceRecord(const Record& record) {
    // Kinds are compared by address, so a like-named kind from another declaration is refused.
    if (&record.wireKind() != kind_)
        throw StateError("A " + record.wireKind().name() + " cannot replace a " + kind_->name());
    // The slots are left as they are; base_ outranks them until touch() overwrites them.
    base_ = record;
}

// Gives the value of one slot, building nested builders on the way. With create set, an unset list
// or map becomes an empty one, and an unset record is built from a fresh builder, which succeeds
// if its defaults cover what it requires. Without it they stay unset. Scalars ignore create.
Value Builder::buildSlot(std::size_t i, bool create) {
    const FieldDecl& f = kind_->fields()[i];
    Slot& s = slots_[i];
    switch (f.slot) {
        case SlotKind::Scalar:
            if (f.required() && !s.value.isSet()) throw RequiredFieldError(kind_->name(), f.member);
            return s.value;
        case SlotKind::Record:
            if (!s.nested) {
                if (!create) return {};
                s.nested = f.type.recordKind().newBuilder();
            }
            return Value(s.nested->buildRecord());
        case SlotKind::List:
            if (!s.list) {
                if (!create) return {};
                s.list = std::make_unique<ListBuilder>(f.type.element());
            }
            return Value(s.list->build());
        case SlotKind::Map:
            if (!s.map) {
                if (!create) return {};
                s.map = std::make_unique<MapBuilder>(f.type.element());
            }
            return Value(s.map->build());
    }
    return {};
}

Record Builder::buildRecord() {
    // Nothing was touched since the last build or replacement, so the same record is returned.
    if (base_) return *base_;
    const auto& fields = kind_->fields();
    std::vector<Value> values(fields.size());
    try {
        for (std::size_t i = 0; i < fields.size(); ++i)
            values[i] = buildSlot(i, fields[i].required());
    } catch (const Error&) {
        // A failing nested builder is reported in preference to the first failure.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].slot == SlotKind::Scalar) continue;
            // An optional field without a builder is skipped, because create is true below and
            // would otherwise bring it into being and report its missing parts.
            if (!fields[i].required() && !slots_[i].holdsBuilder()) continue;
            try {
                buildSlot(i, true);
            } catch (const Error& nested) {
                // Names the field in this record and carries the inner message. If a required
                // scalar is unset and a nested record is incomplete too, this error wins even when
                // the scalar is declared first.
                throw NestedFieldError(kind_->name(), fields[i].member, nested.what());
            }
        }
        // No nested builder failed, so the first error, such as an unset required scalar, goes out
        // unchanged. base_ was not set, so the slots remain for the caller to complete and build
        // again.
        throw;
    }
    Record r(std::make_shared<const RecordData>(RecordData{kind_, std::move(values)}));
    // Remembering the record makes a repeated build cheap; the slots stay behind until touch()
    // refills them from it.
    base_ = r;
    return r;
}

}  // namespace wire
