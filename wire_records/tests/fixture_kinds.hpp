/*
 * Declares a small enum and a set of records as macro lists, plus accessors for registries that
 * hold them. Each record list gives a field's identifier, wire name, type and presence flags, with
 * a default value where one is wanted. The same list is expanded here for the declaration and
 * again in the source file for the definition, so a field is added or changed in one place.
 */
#pragma once
// Small record kinds that exercise every feature of the engine.
#include "wire/wire.hpp"

namespace fixture {

// The identifier and the quoted name differ for darkBlue on purpose: the text form is expected to
// print darkBlue, not dark_blue.
#define FIXTURE_COLOR(E) E(red, "RED") E(darkBlue, "dark_blue")
WIRE_ENUM(Color, FIXTURE_COLOR)

#define FIXTURE_INNER(F)                         \
    F(name, "name", std::string, wire::Required) \
    F(count, "count", std::int64_t, wire::Optional, 7)
WIRE_RECORD(Inner, FIXTURE_INNER)

#define FIXTURE_HOLDER(F)                                                  \
    F(id, "id", std::string, wire::Required)                               \
    F(note, "note", std::string, wire::RequiredNullable)                   \
    F(label, "label", std::string, wire::Optional)                         \
    F(extra, "extra", std::string, wire::OptionalNullable)                 \
    F(color, "color", Color, wire::Optional)                               \
    F(inner, "inner", Inner, wire::Required)                               \
    F(maybeInner, "maybe_inner", Inner, wire::OptionalNullable)            \
    F(tags, "tags", wire::ListOf<std::string>, wire::Required)             \
    F(optTags, "opt_tags", wire::ListOf<std::string>, wire::Optional)      \
    F(attrs, "attrs", wire::MapOf<std::string>, wire::OptionalNullable)    \
    F(when, "when", wire::DateTime, wire::Optional)                        \
    F(day, "day", wire::Date, wire::Optional)                              \
    F(amount, "amount", wire::Number, wire::Optional)                      \
    F(size, "size", std::int64_t, wire::Optional)                          \
    F(secretKey, "secret_key", std::string, wire::Optional | wire::Secret) \
    F(public_, "public", bool, wire::Optional)
WIRE_RECORD(Holder, FIXTURE_HOLDER)

Inner defaultInner();

// Covers several forms of default: plain literals, wire::empty for a list, and a function address
// for a nested record. Passing &defaultInner hands over the function without calling it, so no
// Inner is built just by naming the default.
#define FIXTURE_DEFAULTED(F)                                            \
    F(name, "name", std::string, wire::Required, "default")             \
    F(flag, "flag", bool, wire::Optional, false)                        \
    F(items, "items", wire::ListOf<Inner>, wire::Optional, wire::empty) \
    F(inner, "inner", Inner, wire::Required, &defaultInner)
WIRE_RECORD(Defaulted, FIXTURE_DEFAULTED)

using TextIntNum = wire::AnyOfT<std::string, std::int64_t, wire::Number>;
// Candidate positions follow the order in TextIntNum: 0 text, 1 integer, 2 number. In JSON the
// wrapper is transparent: a bare "body" or 3 is read as a Wrapper, with no "anyOf" key around it.
#define FIXTURE_WRAPPER(F) F(anyOf, "anyOf", TextIntNum, wire::Required)
WIRE_RECORD(Wrapper, FIXTURE_WRAPPER)

#define FIXTURE_WRAPPED_LIST(F) F(steps, "steps", wire::ListOf<Wrapper>, wire::Required)
WIRE_RECORD(WrappedList, FIXTURE_WRAPPED_LIST)

// A registry with every fixture kind, and its JSON form.
const wire::Serializers& plainRegistry();
const wire::Serializers& jsonRegistry();

}  // namespace fixture
