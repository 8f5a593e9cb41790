#pragma once

// Starts the loopback sync agent (sync_agent.py) as a child process for a test and drives
// its test-control operations over the child's standard input and output.

#include <nlohmann/json.hpp>

#include <QString>

#include <vector>

#include "kaplet_fake_server.h"

namespace fakes {

class SyncAgentFake {
 public:
  // python: the interpreter (empty: the build's VARDELO_PYTHON, else /usr/bin/python3).
  explicit SyncAgentFake(QString python = {});

  // Starts the agent and reads its port. Throws std::runtime_error when it does not come up.
  void start(int timeoutMs = 60000) { process_.start(timeoutMs); }
  void stop() { process_.stop(); }
  bool isRunning() const { return process_.isRunning(); }
  int port() const { return process_.port(); }
  // "http://127.0.0.1:<port>".
  QString baseUrl() const { return process_.baseUrl(); }

  // One test-control operation (see sync_agent.py); throws std::runtime_error on failure.
  nlohmann::ordered_json control(const std::string& op,
                                 const nlohmann::ordered_json& args = nlohmann::ordered_json::object());

  // Back to the seeded state (or an empty one), with no faults and an empty request log.
  void reset(bool seeded = true);
  // Replaces the parts of the state given: status, errors, items, sources, source_errors,
  // unmapped, definitions, connectors, converters, tokens, logs, item_page_limit (the
  // largest item page the agent answers; null: any).
  void seed(const nlohmann::ordered_json& parts);
  nlohmann::ordered_json state();
  // The requests received (test-control requests are not logged).
  std::vector<LoggedRequest> requests(qint64 since = 0);
  LoggedRequest lastRequest();
  void clearRequests();
  // {"method", "path" | "path_prefix" | "path_regex", "action": "status" | "delay" |
  //  "hang" | "drop", "times", "status", "body", "content_type", "seconds"}.
  void addFault(const nlohmann::ordered_json& rule);
  void clearFaults();
  // Answers GET path with the document (JSON, or text with its content type and status).
  void setDocument(const nlohmann::ordered_json& args);

 private:
  KapletFakeServer process_;
};

}  // namespace fakes
