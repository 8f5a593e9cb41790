/*
 * Defines the error and health bodies. HTTPValidationError holds a list of ValidationError, each
 * locating its fault through LocationInner steps.
 */
#pragma once
// Error and health bodies of the Kaplet server.
#include "wire/wire.hpp"

namespace kaplet_client {

// Here detail is one text; in HTTPValidationError the same key holds a list, so the two bodies
// need separate decoding.
#define KAPLET_KAPLETERROR(F)                                \
    F(error, "error", std::string, wire::Required)           \
    F(detail, "detail", std::string, wire::OptionalNullable) \
    F(traceId, "trace_id", std::string, wire::OptionalNullable)
WIRE_RECORD(Kapleterror, KAPLET_KAPLETERROR)

// Positions: 0 text, 1 integer.
using LocationInnerKinds = wire::AnyOfT<std::string, std::int64_t>;
// The alias hides the comma of AnyOfT from the macro call.
#define KAPLET_LOCATION_INNER(F) F(anyOf, "anyOf", LocationInnerKinds, wire::Required)
// A loc of ["body", "items", 0] uses positions 0, 0 and 1.
WIRE_RECORD(LocationInner, KAPLET_LOCATION_INNER)

#define KAPLET_VALIDATION_ERROR(F)                             \
    F(loc, "loc", wire::ListOf<LocationInner>, wire::Required) \
    F(msg, "msg", std::string, wire::Required)                 \
    F(type, "type", std::string, wire::Required)
WIRE_RECORD(ValidationError, KAPLET_VALIDATION_ERROR)

#define KAPLET_HTTP_VALIDATION_ERROR(F) \
    F(detail, "detail", wire::ListOf<ValidationError>, wire::Optional)
WIRE_RECORD(HTTPValidationError, KAPLET_HTTP_VALIDATION_ERROR)

#define KAPLET_HEALTH_STATUS(F)                          \
    F(database, "database", bool, wire::Required)        \
    F(objectStore, "object_store", bool, wire::Required) \
    F(redis, "redis", bool, wire::Required)
WIRE_RECORD(HealthStatus, KAPLET_HEALTH_STATUS)

}  // namespace kaplet_client
