#pragma once
// The agent's error bodies: validation answers (status 422) and its own error body.
// These are the sync client's records, apart from the Kaplet server's of the same names.
#include <cstdint>
#include <string>

#include "sync_client/json_value.hpp"
#include "wire/wire.hpp"

namespace sync_client {

// One step of an error's location, travelling as a bare JSON string or integer.
// Positions: 0 text, 1 integer.
using ValidationErrorLocKinds = wire::AnyOfT<std::string, std::int64_t>;
#define SYNC_VALIDATION_ERROR_LOC_INNER(F) \
    F(anyOf, "anyOf", ValidationErrorLocKinds, wire::Required)
WIRE_RECORD(ValidationErrorLocInner, SYNC_VALIDATION_ERROR_LOC_INNER)

// "input" and "ctx" hold any JSON value (see serializers.cpp); "ctx" may not be null.
#define SYNC_VALIDATION_ERROR(F)                                                    \
    F(loc, "loc", wire::ListOf<ValidationErrorLocInner>, wire::Required, wire::empty) \
    F(msg, "msg", std::string, wire::Required)                                      \
    F(type, "type", std::string, wire::Required)                                    \
    F(input, "input", Json, wire::OptionalNullable)                                 \
    F(ctx, "ctx", Json, wire::Optional)
WIRE_RECORD(ValidationError, SYNC_VALIDATION_ERROR)

#define SYNC_HTTP_VALIDATION_ERROR(F) \
    F(detail, "detail", wire::ListOf<ValidationError>, wire::Optional)
WIRE_RECORD(HTTPValidationError, SYNC_HTTP_VALIDATION_ERROR)

#define SYNC_KAPLETERROR(F)                          \
    F(error, "error", std::string, wire::Required) \
    F(detail, "detail", std::string, wire::OptionalNullable)
WIRE_RECORD(Kapleterror, SYNC_KAPLETERROR)

// A location step of the given kind alone.
ValidationErrorLocInner locationStep(const std::string& key);
ValidationErrorLocInner locationStep(std::int64_t index);

}  // namespace sync_client
