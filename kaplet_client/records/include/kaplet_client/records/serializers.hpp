#pragma once
// The codec registry of the Kaplet server's records.
#include <string>
#include <vector>

#include "wire/serializers.hpp"

namespace kaplet_client {

// Every record and enumeration kind of the Kaplet server, the list and map types that
// their fields and the REST answers declare, and the date and date-time codecs.
// Made once; safe to use from any thread.
const wire::Serializers& serializers();
// serializers() with the JSON plugin: the registry used on the wire.
const wire::Serializers& standardSerializers();
// The declared types of the 85 record and enumeration kinds, in declaration order;
// each one's name() is its wire name.
const std::vector<wire::Type>& kindTypes();

}  // namespace kaplet_client
