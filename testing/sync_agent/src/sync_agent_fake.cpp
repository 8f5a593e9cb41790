/*
 * Passes test calls on to the child process behind process_: state changes go through control() as
 * a named operation with JSON arguments, while the request log and faults use process_'s own
 * methods.
 */
#include "sync_agent_fake.h"

#include <stdexcept>

namespace fakes {

SyncAgentFake::SyncAgentFake(QString python) : process_(std::move(python), QStringLiteral(SYNC_AGENT_FAKE_SCRIPT)) {}

nlohmann::ordered_json SyncAgentFake::control(const std::string& op, const nlohmann::ordered_json& args) {
  return process_.control(op, args);
}

// The nested braces build a one-key JSON object, so reset(false) sends {"seed": "empty"}.
void SyncAgentFake::reset(bool seeded) { control("reset", {{"seed", seeded ? "default" : "empty"}}); }

void SyncAgentFake::seed(const nlohmann::ordered_json& parts) { control("seed", parts); }

nlohmann::ordered_json SyncAgentFake::state() { return control("state"); }

std::vector<LoggedRequest> SyncAgentFake::requests(qint64 since) { return process_.requests(since); }

// Fetches the whole log, as since defaults to 0; the empty check must come first because back() on
// an empty vector is undefined.
LoggedRequest SyncAgentFake::lastRequest() {
  auto all = requests();
  if (all.empty()) throw std::runtime_error("no request reached the sync agent");
  return all.back();
}

void SyncAgentFake::clearRequests() { process_.clearRequests(); }

void SyncAgentFake::addFault(const nlohmann::ordered_json& rule) { process_.addFault(rule); }

void SyncAgentFake::clearFaults() { process_.clearFaults(); }

void SyncAgentFake::setDocument(const nlohmann::ordered_json& args) { control("set_document", args); }

}  // namespace fakes
