/*
 * Defines metadata schemas in two parallel families that share no field list. In version 2 a
 * schema record holds a SchemaData, which holds a list of SchemaAttributes. In version 3 the read
 * record holds SchemaDefinitionV3Output, while the create and update bodies hold
 * SchemaDefinitionV3Input, and both definitions hold a list of SchemaAttributeV3. Inner records
 * come before the outer ones that name them, and that order has to be kept.
 */
#pragma once
// Metadata schemas, interface versions 2 and 3.
#include "wire/wire.hpp"

namespace kaplet_client {

// The second constant, stringArray, has the text "string_array", so the wire form cannot be
// derived from the constant's name. The first constant is itself called string; the text fields
// below are written std::string, which names the library type regardless of that constant.
#define KAPLET_ATTRIBUTE_TYPE(E) E(string, "string") E(stringArray, "string_array")
// Only SchemaAttributeV3 uses this type, and there it is Required; the version 2 attribute has no
// type row. The families differ elsewhere too: version 2 requires "attribute_name" and
// "is_required", while version 3 requires "name" and "type" and gives isRequired the default
// false. For example, {"name": "colour", "type": "string"} has both required keys of version 3 but
// neither of version 2. The two version 3 definition records come from one list, so a row added to
// KAPLET_SCHEMA_DEFINITION_V3 changes what is sent and what is read together. Deprecation can be
// read and updated, but SchemaCreateV3 has no row for it.
WIRE_ENUM(AttributeType, KAPLET_ATTRIBUTE_TYPE)

#define KAPLET_SCHEMA_ATTRIBUTES(F)                                               \
    F(attributeName, "attribute_name", std::string, wire::Required)               \
    F(isRequired, "is_required", bool, wire::Required)                            \
    F(defaultValues, "default_values", wire::ListOf<std::string>, wire::Optional) \
    F(regexValidation, "regex_validation", std::string, wire::OptionalNullable)
WIRE_RECORD(SchemaAttributes, KAPLET_SCHEMA_ATTRIBUTES)

#define KAPLET_SCHEMA_DATA(F) \
    F(attributes, "attributes", wire::ListOf<SchemaAttributes>, wire::Required)
WIRE_RECORD(SchemaData, KAPLET_SCHEMA_DATA)

#define KAPLET_SCHEMA_READ(F)                                      \
    F(uuid, "uuid", std::string, wire::Required)                   \
    F(name, "name", std::string, wire::Required)                   \
    F(description, "description", std::string, wire::Optional, "") \
    F(schema, "schema", SchemaData, wire::Required)                \
    F(created, "created", wire::DateTime, wire::Required)          \
    F(modified, "modified", wire::DateTime, wire::Required)
WIRE_RECORD(SchemaRead, KAPLET_SCHEMA_READ)

#define KAPLET_SCHEMA_CREATE(F)                                    \
    F(uuid, "uuid", std::string, wire::Required)                   \
    F(name, "name", std::string, wire::Required)                   \
    F(description, "description", std::string, wire::Optional, "") \
    F(schema, "schema", SchemaData, wire::Required)
WIRE_RECORD(SchemaCreate, KAPLET_SCHEMA_CREATE)

#define KAPLET_SCHEMA_UPDATE(F)                                        \
    F(name, "name", std::string, wire::OptionalNullable)               \
    F(description, "description", std::string, wire::OptionalNullable) \
    F(schema, "schema", SchemaData, wire::OptionalNullable)
WIRE_RECORD(SchemaUpdate, KAPLET_SCHEMA_UPDATE)

// regexValidation is only data here: whoever applies it compiles it and reports a
// pattern that does not compile.
#define KAPLET_SCHEMA_ATTRIBUTE_V3(F)                                           \
    F(name, "name", std::string, wire::Required)                                \
    F(description, "description", std::string, wire::OptionalNullable)          \
    F(isRequired, "is_required", bool, wire::Optional, false)                   \
    F(type, "type", AttributeType, wire::Required)                              \
    F(regexValidation, "regex_validation", std::string, wire::OptionalNullable) \
    F(acceptedValues, "accepted_values", wire::ListOf<std::string>, wire::OptionalNullable)
WIRE_RECORD(SchemaAttributeV3, KAPLET_SCHEMA_ATTRIBUTE_V3)

#define KAPLET_SCHEMA_DEFINITION_V3(F)                                                        \
    F(attributes, "attributes", wire::ListOf<SchemaAttributeV3>, wire::Optional, wire::empty) \
    F(restrictAttributes, "restrict_attributes", bool, wire::Optional, false)
WIRE_RECORD(SchemaDefinitionV3Input, KAPLET_SCHEMA_DEFINITION_V3)
WIRE_RECORD(SchemaDefinitionV3Output, KAPLET_SCHEMA_DEFINITION_V3)

#define KAPLET_SCHEMA_READ_V3(F)                                                 \
    F(uuid, "uuid", std::string, wire::Required)                                 \
    F(name, "name", std::string, wire::Required)                                 \
    F(description, "description", std::string, wire::OptionalNullable)           \
    F(schema, "schema", SchemaDefinitionV3Output, wire::Required)                \
    F(deprecated, "deprecated", bool, wire::Optional, false)                     \
    F(deprecatedDate, "deprecated_date", wire::DateTime, wire::OptionalNullable) \
    F(created, "created", wire::DateTime, wire::Required)                        \
    F(modified, "modified", wire::DateTime, wire::Required)
WIRE_RECORD(SchemaReadV3, KAPLET_SCHEMA_READ_V3)

#define KAPLET_SCHEMA_CREATE_V3(F)                                     \
    F(uuid, "uuid", std::string, wire::Required)                       \
    F(name, "name", std::string, wire::Required)                       \
    F(description, "description", std::string, wire::OptionalNullable) \
    F(schema, "schema", SchemaDefinitionV3Input, wire::Required)
WIRE_RECORD(SchemaCreateV3, KAPLET_SCHEMA_CREATE_V3)

#define KAPLET_SCHEMA_UPDATE_V3(F)                                       \
    F(name, "name", std::string, wire::OptionalNullable)                 \
    F(description, "description", std::string, wire::OptionalNullable)   \
    F(schema, "schema", SchemaDefinitionV3Input, wire::OptionalNullable) \
    F(deprecated, "deprecated", bool, wire::OptionalNullable)
WIRE_RECORD(SchemaUpdateV3, KAPLET_SCHEMA_UPDATE_V3)

}  // namespace kaplet_client
