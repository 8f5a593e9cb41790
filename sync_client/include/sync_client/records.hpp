#pragma once
// Every wire record and enumeration of the sync agent's interface.
#include "sync_client/json_value.hpp"
#include "sync_client/records/agent.hpp"
#include "sync_client/records/connectors.hpp"
#include "sync_client/records/items.hpp"
#include "sync_client/records/log_entries.hpp"
#include "sync_client/records/sources.hpp"
#include "sync_client/records/sync_record.hpp"
#include "sync_client/records/tokens.hpp"
#include "sync_client/records/validation.hpp"
