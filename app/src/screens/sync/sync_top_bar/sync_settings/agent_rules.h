#pragma once

// The Sync Agents tab's checks of the editor's fields and its connection test.

#include <QString>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "sync_client/sync_agent_config.hpp"

namespace vardelo::sync_settings {

// The message for an invalid field, none when valid. Both check the trimmed text. A name is
// also refused when another of the saved agents (by id) has it, ignoring case: the chip and
// the confirmations name agents by their names alone.
std::optional<QString> validateAgentName(const QString& text,
                                         const std::vector<sync_client::SyncAgentConfig>& saved = {},
                                         const QString& ownId = {});
std::optional<QString> validateAgentUrl(const QString& text);
// A valid address that is plain http to another machine: what travels to it (tokens among
// it) crosses the network unencrypted. The warning, none for https or this machine.
std::optional<QString> agentUrlWarning(const QString& text);
// Where a new token is kept: "The agent on this machine already stores it" for an agent on
// this machine, else the agent's host is named.
QString tokenStoredText(const QString& agentUrl);

// The trimmed address with "/" appended when it does not end with one.
QString normalizedAgentUrl(const QString& text);

struct ProbeResult {
    bool ok = false;
    QString message;  // empty when ok
};

// One status request to the agent's address, on an HTTP client of its own with that agent's
// connect time-out; where the active agent's requests go is never touched. Never fails.
rest::Future<ProbeResult> probeAgent(const sync_client::SyncAgentConfig& agent);

}  // namespace vardelo::sync_settings
