/*
 * Describes connectors from the inside out: a ConnectorDefinition holds a list of
 * ConnectorParameterInfo, and each of those names a value kind and may hold a ModelDefault. Types
 * therefore stand above the lists that use them. ConnectorRead and ConverterRead are separate from
 * that chain and tell which module, class and package an installed piece comes from.
 */
#pragma once
// Connector types with their parameter definitions, and the installed connector and
// converter packages.
#include <cstdint>
#include <string>

#include "sync_client/json_value.hpp"
#include "wire/wire.hpp"

namespace sync_client {

// The kind of value a connector parameter takes. The member float_ is named "float".
enum class ConnectorParameteType { string, integer, float_, boolean, path, dirPath, filePath, list, dict };
// This enumeration has no row list, so its wire names are reached through this function instead.
// The parameter is unnamed because its type alone selects the overload, and standing in the enum's
// namespace lets argument-dependent lookup find it from namespace wire.
const wire::EnumKind& wireEnumKind(ConnectorParameteType);

// Unlike the lower-case texts of the status enumerations, these travel in capitals.
#define SYNC_SCOPE_REQUIREMENT(E) E(REQUIRED, "REQUIRED") E(DISABLED, "DISABLED")
// A source reports this type too, but there it may be null or absent, while a ConnectorDefinition
// must have it.
WIRE_ENUM(ScopeRequirement, SYNC_SCOPE_REQUIREMENT)

// A parameter's default: positions 0 text, 1 list of JSON values (null included),
// 2 number, 3 boolean.
using ModelDefaultKinds = wire::AnyOfT<std::string, wire::ListOf<Json>, wire::Number, bool>;
// The order of ModelDefaultKinds is part of the contract: a kind inserted before wire::Number
// would move numbers from position 2 to 3 and booleans from 3 to 4.
#define SYNC_MODEL_DEFAULT(F) F(anyOf, "anyOf", ModelDefaultKinds, wire::Required)
// Must precede ConnectorParameterInfo, whose default may be absent or null as a whole.
WIRE_RECORD(ModelDefault, SYNC_MODEL_DEFAULT)

#define SYNC_CONNECTOR_PARAMETER_INFO(F)                                  \
    F(name, "name", std::string, wire::Required)                         \
    F(description, "description", std::string, wire::OptionalNullable)  \
    F(type, "type", ConnectorParameteType, wire::Required)               \
    F(isRequired, "is_required", bool, wire::Required)                   \
    F(default_, "default", ModelDefault, wire::OptionalNullable)
WIRE_RECORD(ConnectorParameterInfo, SYNC_CONNECTOR_PARAMETER_INFO)

#define SYNC_CONNECTOR_DEFINITION(F)                                                   \
    F(name, "name", std::string, wire::Required)                                      \
    F(identifier, "identifier", std::string, wire::Required)                          \
    F(scopeRequirement, "scope_requirement", ScopeRequirement, wire::Required)        \
    F(supportsScopeMapping, "supports_scope_mapping", bool, wire::Optional, false)    \
    F(configData, "config_data", wire::ListOf<ConnectorParameterInfo>, wire::Required)
WIRE_RECORD(ConnectorDefinition, SYNC_CONNECTOR_DEFINITION)

#define SYNC_CONNECTOR_READ(F)                                                  \
    F(identifier, "identifier", std::string, wire::Required)                   \
    F(connectorName, "connector_name", std::string, wire::Required)            \
    F(syncModuleName, "sync_module_name", std::string, wire::Required)         \
    F(syncModuleClass, "sync_module_class", std::string, wire::Required)       \
    F(configModuleName, "config_module_name", std::string, wire::Required)     \
    F(configModuleClass, "config_module_class", std::string, wire::Required)   \
    F(packageName, "package_name", std::string, wire::Required)                \
    F(packagePath, "package_path", std::string, wire::RequiredNullable)        \
    F(packageVersion, "package_version", std::string, wire::RequiredNullable)
WIRE_RECORD(ConnectorRead, SYNC_CONNECTOR_READ)

#define SYNC_CONVERTER_READ(F)                                              \
    F(identifier, "identifier", std::string, wire::Required)               \
    F(moduleName, "module_name", std::string, wire::Required)              \
    F(moduleClass, "module_class", std::string, wire::Required)            \
    F(modulePath, "module_path", std::string, wire::RequiredNullable)      \
    F(packageName, "package_name", std::string, wire::Required)            \
    F(packageVersion, "package_version", std::string, wire::RequiredNullable)
WIRE_RECORD(ConverterRead, SYNC_CONVERTER_READ)

}  // namespace sync_client
