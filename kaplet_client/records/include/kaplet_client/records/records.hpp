#pragma once
// Every wire record and enumeration of the Kaplet server, and their registry.
// Each family header stands alone; include only the ones a unit uses, this one costs
// the parsing of all 85 kinds.
#include "kaplet_client/records/accounts.hpp"
#include "kaplet_client/records/datasets.hpp"
#include "kaplet_client/records/datasets_v3.hpp"
#include "kaplet_client/records/error_bodies.hpp"
#include "kaplet_client/records/files.hpp"
#include "kaplet_client/records/releases.hpp"
#include "kaplet_client/records/schemas.hpp"
#include "kaplet_client/records/scopes.hpp"
#include "kaplet_client/records/scopes_v3.hpp"
#include "kaplet_client/records/serializers.hpp"
#include "kaplet_client/records/storage.hpp"
#include "kaplet_client/records/tokens.hpp"
#include "kaplet_client/records/users.hpp"
