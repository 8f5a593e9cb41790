/*
 * Describes the token answer and the records for creating and listing personal API tokens. The
 * token text is a field of the create response and not of APITokenRead, so a caller has to keep it
 * when the token is made.
 */
#pragma once
// The token endpoint's answer and personal API tokens.
#include "wire/wire.hpp"

namespace kaplet_client {

// expiresAt: whole seconds since 1970-01-01T00:00:00Z.
#define KAPLET_TOKEN_RESPONSE(F)                                                 \
    F(accessToken, "access_token", std::string, wire::Required | wire::Secret)   \
    F(refreshToken, "refresh_token", std::string, wire::Required | wire::Secret) \
    F(expiresAt, "expires_at", std::int64_t, wire::Required)                     \
    F(tokenType, "token_type", std::string, wire::Optional, "bearer")
// An answer without token_type reads as "bearer", the default in the list. The expiry is 64-bit,
// so seconds past 2147483647, reached in 2038, still fit.
WIRE_RECORD(TokenResponse, KAPLET_TOKEN_RESPONSE)

#define KAPLET_API_TOKEN_CREATE(F) F(name, "name", std::string, wire::Required)
WIRE_RECORD(APITokenCreate, KAPLET_API_TOKEN_CREATE)

#define KAPLET_API_TOKEN_CREATE_RESPONSE(F)                              \
    F(uid, "uid", std::string, wire::Required)                           \
    F(name, "name", std::string, wire::Required)                         \
    F(apiToken, "api_token", std::string, wire::Required | wire::Secret) \
    F(owner, "owner", std::string, wire::Required)
WIRE_RECORD(APITokenCreateResponse, KAPLET_API_TOKEN_CREATE_RESPONSE)

#define KAPLET_API_TOKEN_READ(F)                   \
    F(uid, "uid", std::string, wire::Required)     \
    F(name, "name", std::string, wire::Required)   \
    F(owner, "owner", std::string, wire::Required) \
    F(lastValidated, "last_validated", wire::DateTime, wire::RequiredNullable)
WIRE_RECORD(APITokenRead, KAPLET_API_TOKEN_READ)

}  // namespace kaplet_client
