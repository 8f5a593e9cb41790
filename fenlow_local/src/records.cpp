/*
 * Produces the JSON, text, hash and column forms of the row and companion types from one field
 * list per type, which forEachField walks. Each form is a template that passes the fields to an
 * overload set chosen by field type: j for JSON, hv for hashes, sv for stored values. Macros then
 * bind the templates to the member functions of each type. A new field type therefore needs a
 * suitable overload in the sets its record goes through. The toCompanion methods do not use the
 * lists; they fill the slots by position.
 */
#include "fenlow/records.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>
#include <type_traits>

#include "fields.h"
#include "text_form.h"

namespace fenlow {

using detail::forEachField;
using detail::hasTag;
using detail::Secret;
using detail::TextForm;
using detail::Uuid;

namespace {

// ---- JSON values ----
Json j(std::int64_t v) { return v; }
Json j(bool v) { return v; }
Json j(const std::string& v) { return v; }
Json j(DateTime v) { return millisecondsSinceEpoch(v); }
Json j(LocalFileType v) { return std::string(enumName(v)); }
Json j(LocalFileStatus v) { return std::string(enumName(v)); }
Json j(ProcTypes v) { return std::string(enumName(v)); }
Json j(const std::vector<std::string>& v) { return Json(v); }
// Has to stand below the plain overloads, because the inner call finds only those declared before
// this template. An empty optional becomes null, so its key still appears in the object.
template <class T>
Json j(const std::optional<T>& v) {
  return v ? j(*v) : Json(nullptr);
}

// ---- hashing ----
std::size_t hv(std::int64_t v) { return std::hash<std::int64_t>{}(v); }
std::size_t hv(bool v) { return std::hash<bool>{}(v); }
std::size_t hv(const std::string& v) { return std::hash<std::string>{}(v); }
std::size_t hv(DateTime v) { return std::hash<std::int64_t>{}(v.time_since_epoch().count()); }
std::size_t hv(LocalFileType v) { return std::size_t(v); }
std::size_t hv(LocalFileStatus v) { return std::size_t(v); }
std::size_t hv(ProcTypes v) { return std::size_t(v); }
std::size_t hv(const std::vector<std::string>& v) {
  // Multiplying by 31 at each step makes the order of the strings count, not just their content.
  std::size_t h = v.size();
  for (const auto& s : v) h = h * 31 + hv(s);
  return h;
}
template <class T>
std::size_t hv(const std::optional<T>& v) {
  // The + 1 sets a present value apart from an empty one: a value whose own hash is 0 gives 0 * 7
  // + 1 = 1, while an empty optional gives 0.
  return v ? hv(*v) * 7 + 1 : 0;
}
template <class... A>
std::size_t combine(const A&... a) {
  std::size_t h = 17;
  ((h = h * 1000003u ^ hv(a)), ...);
  return h;
}

// ---- stored forms ----
SqlValue sv(std::int64_t v) { return v; }
// SQLite has no separate boolean type, so the value is kept as the integer 1 or 0.
SqlValue sv(bool v) { return std::int64_t(v ? 1 : 0); }
SqlValue sv(const std::string& v) { return v; }
SqlValue sv(DateTime v) { return SqlAlchemyCompatibleDateTime::toSql(v); }
SqlValue sv(LocalFileType v) { return std::string(enumName(v)); }
SqlValue sv(LocalFileStatus v) { return std::string(enumName(v)); }
SqlValue sv(const std::vector<std::string>& v) { return StringListConverter::toSql(v); }
// An empty optional is written as NULL. That differs from an absent slot, for which columnsOf
// writes no column at all.
template <class T>
SqlValue sv(const std::optional<T>& v) {
  return v ? sv(*v) : SqlValue(nullptr);
}


template <class T>
Value<T> slot(const T& v) {
  return Value<T>(v);
}
// A null field becomes an absent slot.
template <class T>
Value<std::optional<T>> nslot(const std::optional<T>& v) {
  // A null field copied this way is left out of toColumns instead of being written as NULL.
  return v ? Value<std::optional<T>>(v) : Value<std::optional<T>>();
}


// ---- the forms, written once over the lists ----
constexpr std::string_view kRedacted = "<redacted>";
// Null is still shown as null, so the text tells whether a secret is set without showing its
// content.
std::string secretText(const OptText& v) { return v ? std::string(kRedacted) : std::string("null"); }
std::string secretText(const Value<OptText>& v) {
  if (!v.present()) return "Value.absent()";
  return "Value(" + secretText(v.value()) + ")";
}

// The keys are the field names; the column names, passed as the second argument, are ignored here.
template <class R>
Json jsonOf(const R& r) {
  Json o = Json::object();
  forEachField(r, [&](const char* name, const char*, const auto& x, auto...) { o[name] = j(x); });
  return o;
}

template <class R>
std::string textOf(std::string_view kind, const R& r) {
  TextForm t(kind);
  forEachField(r, [&](const char* name, const char*, const auto& x, auto... tags) {
    // Decided at compile time, so secretText needs overloads only for the field types that carry
    // the Secret tag: OptText in rows and Value<OptText> in companions.
    if constexpr (hasTag<Secret, decltype(tags)...>) {
      t.raw(name, secretText(x));
    } else {
      t.f(name, x);
    }
  });
  return t.str();
}

template <class R>
std::size_t hashOf(const R& r) {
  std::size_t h = 17;
  // Multiplication binds tighter than ^, so each step is (h * 1000003) ^ hv(x) and the order of
  // the fields counts. Overflow wraps around, which is well defined for size_t.
  forEachField(r, [&](const char*, const char*, const auto& x, auto...) { h = h * 1000003u ^ hv(x); });
  return h;
}

// Present slots in column order, in stored form.
template <class C>
ColumnValues columnsOf(const C& c) {
  ColumnValues out;
  forEachField(c, [&](const char*, const char* column, const auto& slot, auto... tags) {
    if (!slot.present()) return;
    // The DAOs convert a uuid with the same converter before they search, so the stored and the
    // searched form agree. Writing it through sv would bypass that.
    if constexpr (hasTag<Uuid, decltype(tags)...>) {
      out.emplace_back(column, UUIDTypeConverter::toSql(slot.value()));
    } else {
      out.emplace_back(column, sv(slot.value()));
    }
  });
  return out;
}

}  // namespace

// #T makes the type name itself the heading of the text form, so renaming a row type changes its
// toString output.
#define FENLOW_ROW_FORMS(T)                                              \
  Json T::toJson() const { return jsonOf(*this); }                       \
  std::string T::toString() const { return textOf(#T, *this); }          \
  std::size_t T::hashCode() const { return hashOf(*this); }
// Companions take the heading from their own kName, which need not equal the type name.
#define FENLOW_COMPANION_FORMS(T)                                        \
  ColumnValues T::toColumns() const { return columnsOf(*this); }         \
  std::string T::toString() const { return textOf(kName, *this); }

FENLOW_ROW_FORMS(Dataset)
FENLOW_ROW_FORMS(File)
FENLOW_ROW_FORMS(Scope)
FENLOW_ROW_FORMS(DatasetAttr)
FENLOW_ROW_FORMS(DsAttrLink)
FENLOW_ROW_FORMS(Schema)
FENLOW_ROW_FORMS(User)
FENLOW_ROW_FORMS(Token)
FENLOW_ROW_FORMS(ScopeUserLink)
FENLOW_ROW_FORMS(AlembicVersion)
FENLOW_ROW_FORMS(SyncSource)
FENLOW_ROW_FORMS(CoreToolsSyncData)
FENLOW_ROW_FORMS(TessmoorAppRegisterData)
FENLOW_ROW_FORMS(UserSettingsData)
FENLOW_COMPANION_FORMS(DatasetsCompanion)
FENLOW_COMPANION_FORMS(FilesCompanion)
FENLOW_COMPANION_FORMS(ScopesCompanion)
FENLOW_COMPANION_FORMS(DatasetAttrsCompanion)
FENLOW_COMPANION_FORMS(DsAttrLinksCompanion)
FENLOW_COMPANION_FORMS(AlembicVersionsCompanion)
FENLOW_COMPANION_FORMS(UserSettingsTableCompanion)
#undef FENLOW_ROW_FORMS
#undef FENLOW_COMPANION_FORMS

// ---- companions of rows: every slot present, except that a null field becomes absent ----
DatasetsCompanion Dataset::toCompanion() const {
  // The slots are matched by position, so this order has to follow the member order of
  // DatasetsCompanion.
  return DatasetsCompanion{slot(id),      slot(uuid),     nslot(altUid),   slot(collected), slot(created),
                           slot(modified), slot(name),    slot(scopeId),   slot(creator),   nslot(description),
                           slot(keywords), slot(searchHelper), slot(ranking), slot(synchronized)};
}
FilesCompanion File::toCompanion() const {
  // Also by position: created and modified have the same type, so swapping them would still
  // compile and would mix up the two times.
  return FilesCompanion{slot(id),         slot(name),         slot(filename),  nslot(fileGenerator),
                        slot(uuid),       slot(versionId),    slot(creator),   slot(type),
                        slot(scopeId),    slot(datasetId),    slot(collected), slot(created),
                        slot(modified),   nslot(etag),        slot(size),      slot(status),
                        nslot(localPath), nslot(S3Link),      nslot(S3Validity), nslot(lastAccessed),
                        slot(synchronized), slot(ranking)};
}
ScopesCompanion Scope::toCompanion() const {
  // Only schemaId goes through nslot, so a scope without a schema gives a companion whose schemaId
  // is absent.
  return ScopesCompanion{slot(id),   slot(uuid),        slot(created),  slot(modified),
                         slot(name), slot(description), slot(archived), nslot(schemaId)};
}

}  // namespace fenlow
