#pragma once
// wire: the record engine of the REST clients' wire records.
//
// A record kind is declared once, as data; its builder, JSON codec, equality, hash and
// text form are all driven by that declaration. Each client declares its own kinds in
// its own namespace and makes its own registry, so two clients may both have a
// "Kapleterror" without clashing.
//
// Declaring a record kind (header, inside your namespace; end each line of the
// macro with a backslash):
//
//     #define MY_USER_FIELDS(F)
//         F(sub,      "sub",       std::string,            wire::Required)
//         F(email,    "email",     std::string,            wire::OptionalNullable)
//         F(role,     "role",      Role,                   wire::Optional)
//         F(password, "password",  std::string,            wire::Required | wire::Secret)
//         F(tags,     "tags",      wire::ListOf<std::string>, wire::Required)
//         F(public_,  "public",    bool,                   wire::Optional, false)
//     WIRE_RECORD(User, MY_USER_FIELDS)          // class User and class UserBuilder
//
// and once in a .cpp file, in the same namespace:  WIRE_DEFINE_RECORD(User, MY_USER_FIELDS)
//
// Each F(member, "json_key", TypeWord, presence[, default]) is one field, in declaration
// order (which fixes build checks, JSON key order, equality, hash and text form).
//  - TypeWord: std::string, std::int64_t, wire::Number (integer or real, held as read),
//    bool, wire::DateTime, wire::Date, an enumeration, a record class declared before,
//    wire::ListOf<T>, wire::MapOf<T> (text keys), or an alias of wire::AnyOfT<Kinds...>
//    (write the alias first: macro arguments cannot hold commas).
//  - presence: wire::Required, wire::RequiredNullable, wire::Optional,
//    wire::OptionalNullable, optionally "| wire::Secret" (text form prints "<redacted>").
//  - default: a value convertible to the C++ type, wire::empty for an empty list or map,
//    or a function returning the value (e.g. a whole nested record).
//  - A C++ keyword as member gets a trailing underscore (public_ declares `public`).
// Reserved member names: recordKind, serializer, toBuilder, rebuild, make, field,
// fieldCount, wireKind, hashCode, toString, build, replace, update and the names of
// wire::Builder's methods.
//
// An enumeration: #define MY_ROLE(E) E(admin, "admin") E(scopeAdmin, "scope_admin")
//     WIRE_ENUM(Role, MY_ROLE)          (header)    WIRE_DEFINE_ENUM(Role, MY_ROLE)  (.cpp)
// gives `enum class Role { admin, scopeAdmin }`; wire::enumValues<Role>(),
// wire::enumValueOf<Role>("scopeAdmin"), wire::enumName(r), wire::enumWireText(r).
// An any-of wrapper: a record with the one field anyOf of an AnyOfT type, defined with
// WIRE_DEFINE_ANY_OF_WRAPPER instead of WIRE_DEFINE_RECORD.
//
// Using a record:
//     User u = User::make([](UserBuilder& b) { b.sub("ab12").password("pw"); b.tags().add("x"); });
//     u.sub();                      // required: the value; others: std::optional<...>
//     User v = u.rebuild([](UserBuilder& b) { b.email("a@b.c"); });
//     UserBuilder b = u.toBuilder(); b.email(std::nullopt); User w = b.build();
//     u == v; u.hashCode(); u.toString();
// Builder getters of record, list and map fields return the nested builder (made when
// unset); scalar getters return std::optional. build() throws wire::RequiredFieldError
// or wire::NestedFieldError and keeps the builder's slots.
//
// The registry (wire::Serializers): add each kind's codec and encode/decode by type:
//     wire::Serializers reg;  reg.addEnum(wire::enumKind<Role>()).addRecord(User::recordKind());
//     const wire::Serializers json = reg.withJsonPlugin();   // the wire form
//     nlohmann::ordered_json j = json.encodeAs<User>(u);
//     User back = json.decodeAs<User>(j);
//     auto users = json.decodeAs<wire::ListOf<User>>(j2);   // ListOf<User> needs addBuilderFactory
//                                                           // unless a field declares it
// Every nested record and enumeration kind must be registered too; a missing one fails
// with wire::StateError("No serializer for '...'").

#include "wire/errors.hpp"
#include "wire/record.hpp"
#include "wire/serializers.hpp"
#include "wire/typed.hpp"
#include "wire/values.hpp"
