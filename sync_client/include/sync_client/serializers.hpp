#pragma once
// The codec registries of the sync agent's records, each the one before it extended.
// Every registry is made on first use and kept for the run; safe to read from any thread.
//
// The agent's record conventions differ from the engine's stock codec in two points,
// so every record kind here has a codec of the sync client's own:
//  - a key present with JSON null fails the read where the field may not be null, also
//    when the field has a default (a nullable field keeps what it held);
//  - JSON-valued fields (see json_value.hpp) are read and written as the JSON they are,
//    and a log entry that reads as several kinds is written as their merged object.
#include <vector>

#include "wire/serializers.hpp"

namespace sync_client {

// The codec of every record and enumeration kind, and the builder factories of the
// collection types that records hold.
const wire::Serializers& baseSerializers();
// The base registry and the list types that answers are (lists of records, of texts).
const wire::Serializers& serializers();
// serializers() with the JSON plugin: records as JSON objects.
const wire::Serializers& standardSerializers();
// standardSerializers() and the collection types of the sync record's files and logs:
// the registry that every operation of the client uses.
const wire::Serializers& customSerializers();

// The declared types of the record and enumeration kinds, in registration order; each
// one's name() is its wire name.
const std::vector<wire::Type>& kindTypes();

}  // namespace sync_client
