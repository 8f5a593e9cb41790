#pragma once
// The agent's local API tokens: the stored tokens as listed, the creation request and
// answer (the only place the token text travels), and the validity check.
#include <string>

#include "wire/wire.hpp"

namespace sync_client {

#define SYNC_API_TOKEN_READ_LOCAL(F)                                          \
    F(userSub, "user_sub", std::string, wire::Required)                      \
    F(userName, "user_name", std::string, wire::Required)                    \
    F(apiKeyName, "api_key_name", std::string, wire::RequiredNullable)       \
    F(apiKeyUid, "api_key_uid", std::string, wire::RequiredNullable)         \
    F(serverUrl, "server_url", std::string, wire::RequiredNullable)
WIRE_RECORD(APITokenReadLocal, SYNC_API_TOKEN_READ_LOCAL)

#define SYNC_API_TOKEN_CREATE_REQUEST(F) F(name, "name", std::string, wire::OptionalNullable)
WIRE_RECORD(APITokenCreateRequest, SYNC_API_TOKEN_CREATE_REQUEST)

// The token text is a secret: the text form shows "<redacted>" for it.
#define SYNC_API_TOKEN_CREATE_RESPONSE(F)                                   \
    F(uid, "uid", std::string, wire::Required)                             \
    F(name, "name", std::string, wire::Required)                           \
    F(apiToken, "api_token", std::string, wire::Required | wire::Secret)   \
    F(serverUrl, "server_url", std::string, wire::Required)
WIRE_RECORD(APITokenCreateResponse, SYNC_API_TOKEN_CREATE_RESPONSE)

#define SYNC_API_TOKEN_CHECK_RESPONSE(F) F(valid, "valid", bool, wire::Required)
WIRE_RECORD(APITokenCheckResponse, SYNC_API_TOKEN_CHECK_RESPONSE)

}  // namespace sync_client
