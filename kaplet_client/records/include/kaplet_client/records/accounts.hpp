/*
 * Describes the bodies that create, change and report user accounts and user groups. Each KAPLET_
 * macro is a field list that calls its argument F once for each field, and WIRE_RECORD joins such
 * a list to a record name. UserCreateV3 carries sub and a Role, whereas UserCreate carries
 * username and a UserType, so the two are not interchangeable. UserReadWithScopes expands the list
 * KAPLET_USER_READ from an included header before adding its own row, so a field added there
 * appears in this record too.
 */
#pragma once
// User account and group bodies.
#include "kaplet_client/records/scopes.hpp"
#include "kaplet_client/records/users.hpp"

namespace kaplet_client {

// A row gives the C++ member, the key on the wire, the type and the flags. The key is a separate
// literal: in UserPasswordUpdate the member newPassword has the key "new_password", so renaming
// the member leaves the wire format alone, while editing the literal changes it. Each row but the
// last ends in a backslash, so a row added at the end needs one on the row before it. Keep //
// comments out of the list: lines are joined before comments are removed, and the remaining rows
// would vanish.
#define KAPLET_USER_CREATE_V3(F)                           \
    F(firstname, "firstname", std::string, wire::Required) \
    F(lastname, "lastname", std::string, wire::Required)   \
    F(email, "email", std::string, wire::Required)         \
    F(role, "role", Role, wire::Optional)                  \
    F(sub, "sub", std::string, wire::Required)             \
    F(password, "password", std::string, wire::Required | wire::Secret)
// The list and the types it names must be in place here, because the macros expand at this point.
// Flags are combined with |, so a password row needs both its presence flag and wire::Secret;
// writing Secret alone would drop the Required part. UserUpdateV3, UserUpdateMe, UserGroupUpdate
// and UserUpdate mark each field OptionalNullable, while both password-change bodies mark theirs
// Required.
WIRE_RECORD(UserCreateV3, KAPLET_USER_CREATE_V3)

#define KAPLET_USER_UPDATE_V3(F)                                                \
    F(firstname, "firstname", std::string, wire::OptionalNullable)              \
    F(lastname, "lastname", std::string, wire::OptionalNullable)                \
    F(email, "email", std::string, wire::OptionalNullable)                      \
    F(password, "password", std::string, wire::OptionalNullable | wire::Secret) \
    F(role, "role", Role, wire::OptionalNullable)                               \
    F(isEnabled, "is_enabled", bool, wire::OptionalNullable)
WIRE_RECORD(UserUpdateV3, KAPLET_USER_UPDATE_V3)

#define KAPLET_USER_UPDATE_ME(F)                                   \
    F(firstname, "firstname", std::string, wire::OptionalNullable) \
    F(lastname, "lastname", std::string, wire::OptionalNullable)   \
    F(email, "email", std::string, wire::OptionalNullable)
WIRE_RECORD(UserUpdateMe, KAPLET_USER_UPDATE_ME)

#define KAPLET_USER_PASSWORD_UPDATE(F)                                  \
    F(username, "username", std::string, wire::Required)                \
    F(password, "password", std::string, wire::Required | wire::Secret) \
    F(newPassword, "new_password", std::string, wire::Required | wire::Secret)
WIRE_RECORD(UserPasswordUpdate, KAPLET_USER_PASSWORD_UPDATE)

#define KAPLET_USER_GROUP_CREATE(F)              \
    F(uid, "uid", std::string, wire::Required)   \
    F(name, "name", std::string, wire::Required) \
    F(description, "description", std::string, wire::OptionalNullable)
WIRE_RECORD(UserGroupCreate, KAPLET_USER_GROUP_CREATE)

#define KAPLET_USER_GROUP_UPDATE(F)                      \
    F(name, "name", std::string, wire::OptionalNullable) \
    F(description, "description", std::string, wire::OptionalNullable)
WIRE_RECORD(UserGroupUpdate, KAPLET_USER_GROUP_UPDATE)

#define KAPLET_USER_READ_WITH_SCOPES(F) \
    KAPLET_USER_READ(F)                 \
    F(scopes, "scopes", wire::ListOf<ScopeRead>, wire::Required)
WIRE_RECORD(UserReadWithScopes, KAPLET_USER_READ_WITH_SCOPES)

#define KAPLET_USER_INFO_V3(F)                              \
    F(sub, "sub", std::string, wire::Required)              \
    F(email, "email", std::string, wire::OptionalNullable)  \
    F(givenName, "given_name", std::string, wire::Required) \
    F(familyName, "family_name", std::string, wire::Required)
WIRE_RECORD(UserInfoV3, KAPLET_USER_INFO_V3)

#define KAPLET_USER_CREATE(F)                                           \
    F(username, "username", std::string, wire::Required)                \
    F(firstname, "firstname", std::string, wire::Required)              \
    F(lastname, "lastname", std::string, wire::Required)                \
    F(disableOn, "disable_on", wire::DateTime, wire::OptionalNullable)  \
    F(email, "email", std::string, wire::Required)                      \
    F(password, "password", std::string, wire::Required | wire::Secret) \
    F(userType, "user_type", UserType, wire::Required)
WIRE_RECORD(UserCreate, KAPLET_USER_CREATE)

#define KAPLET_USER_UPDATE(F)                                                            \
    F(firstname, "firstname", std::string, wire::OptionalNullable)                       \
    F(lastname, "lastname", std::string, wire::OptionalNullable)                         \
    F(email, "email", std::string, wire::OptionalNullable)                               \
    F(passwordHash, "password_hash", std::string, wire::OptionalNullable | wire::Secret) \
    F(disableOn, "disable_on", wire::DateTime, wire::OptionalNullable)                   \
    F(userType, "user_type", UserType, wire::OptionalNullable)                           \
    F(active, "active", bool, wire::OptionalNullable)
WIRE_RECORD(UserUpdate, KAPLET_USER_UPDATE)

#define KAPLET_USER_PASSWORD_UPDATE_V3(F) \
    F(password, "password", std::string, wire::Required | wire::Secret)
WIRE_RECORD(UserPasswordUpdateV3, KAPLET_USER_PASSWORD_UPDATE_V3)

}  // namespace kaplet_client
