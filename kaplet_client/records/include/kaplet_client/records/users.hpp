#pragma once
// User and group summaries of the Kaplet server's answers.
#include "wire/wire.hpp"

namespace kaplet_client {

// clang-format off
#define KAPLET_USER_TYPE(E) \
    E(admin, "admin") \
    E(scopeAdmin, "scope_admin") \
    E(standardUser, "standard_user") \
    E(superuser, "superuser")
// clang-format on
WIRE_ENUM(UserType, KAPLET_USER_TYPE)

#define KAPLET_ROLE(E) \
    E(admin, "admin") E(scopeAdmin, "scope_admin") E(user, "user") E(superuser, "superuser")
WIRE_ENUM(Role, KAPLET_ROLE)

#define KAPLET_USER_READ(F)                                            \
    F(username, "username", std::string, wire::Required)               \
    F(firstname, "firstname", std::string, wire::Required)             \
    F(lastname, "lastname", std::string, wire::Required)               \
    F(disableOn, "disable_on", wire::DateTime, wire::OptionalNullable) \
    F(email, "email", std::string, wire::OptionalNullable)             \
    F(created, "created", wire::DateTime, wire::Required)              \
    F(modified, "modified", wire::DateTime, wire::Required)            \
    F(userType, "user_type", UserType, wire::Required)                 \
    F(active, "active", bool, wire::Required)
WIRE_RECORD(UserRead, KAPLET_USER_READ)

#define KAPLET_USER_READ_V3(F)                             \
    F(firstname, "firstname", std::string, wire::Required) \
    F(lastname, "lastname", std::string, wire::Required)   \
    F(email, "email", std::string, wire::OptionalNullable) \
    F(role, "role", Role, wire::Optional)                  \
    F(sub, "sub", std::string, wire::Required)             \
    F(isEnabled, "is_enabled", bool, wire::Required)       \
    F(created, "created", wire::DateTime, wire::Required)  \
    F(modified, "modified", wire::DateTime, wire::Required)
WIRE_RECORD(UserReadV3, KAPLET_USER_READ_V3)

#define KAPLET_USER_GROUP_READ(F)                                      \
    F(uid, "uid", std::string, wire::Required)                         \
    F(name, "name", std::string, wire::Required)                       \
    F(description, "description", std::string, wire::RequiredNullable) \
    F(isExternal, "is_external", bool, wire::Required)                 \
    F(created, "created", wire::DateTime, wire::Required)              \
    F(modified, "modified", wire::DateTime, wire::Required)
WIRE_RECORD(UserGroupRead, KAPLET_USER_GROUP_READ)

}  // namespace kaplet_client
