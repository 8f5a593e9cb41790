#pragma once

// Starts the loopback Kaplet server (kaplet_server.py) as a child process for a test,
// and drives its test-control operations over the child's standard input and output.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

// One request the server received (test-control requests are not logged).
struct LoggedRequest {
  qint64 seq = 0;
  std::string method;
  std::string path;         // as sent, percent-encoding kept
  std::string decodedPath;  // percent-decoded
  std::string rawQuery;     // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  QByteArray body;          // up to the server's log limit
  qint64 bodySize = 0;
  std::string bodyMd5;
  bool bodyTruncated = false;

  bool hasHeader(const std::string& name) const;
  // The first field of that name (any case), if any.
  std::optional<std::string> header(const std::string& name) const;
  std::vector<std::string> headerValues(const std::string& name) const;
  std::optional<std::string> queryValue(const std::string& key) const;
  std::vector<std::string> queryValues(const std::string& key) const;
  std::string bodyText() const { return body.toStdString(); }
  // Throws nlohmann::json::parse_error when the body is not JSON.
  nlohmann::ordered_json bodyJson() const;

  static LoggedRequest fromJson(const nlohmann::ordered_json& entry);
};

class KapletFakeServer {
 public:
  // python: the interpreter (empty: the build's VARDELO_PYTHON, else /usr/bin/python3);
  // script: the server script (empty: the one in the source tree).
  explicit KapletFakeServer(QString python = {}, QString script = {});
  ~KapletFakeServer();
  KapletFakeServer(const KapletFakeServer&) = delete;
  KapletFakeServer& operator=(const KapletFakeServer&) = delete;

  // Starts the server and reads its port; `port` 0 takes a free one, another (a restart on
  // the port a stopped server had) must be free. Throws std::runtime_error when it does not
  // come up. The limits here only end a server that hangs: on a loaded machine a start or
  // a large seed takes many seconds.
  void start(int timeoutMs = 60000, int port = 0);
  // Ends the server (end of its input, then kill after a grace period). Safe to repeat.
  void stop();
  bool isRunning() const;
  // The server process's id (0 when not running): tests stall it with SIGSTOP.
  qint64 processId() const;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  QString baseUrl() const;
  QString url(const QString& path) const { return baseUrl() + path; }

  // Runs one test-control operation and answers its result. Throws std::runtime_error
  // when the operation fails or the server does not answer in time.
  nlohmann::ordered_json control(const std::string& op,
                                 const nlohmann::ordered_json& args = nlohmann::ordered_json::object(),
                                 int timeoutMs = 60000);

  // Shorthands.
  void reset(bool seeded = true);
  nlohmann::ordered_json seed(const nlohmann::ordered_json& data);
  nlohmann::ordered_json state();
  std::vector<LoggedRequest> requests(qint64 since = 0);
  void clearRequests();
  // A fault rule: {"method", "path" | "path_prefix" | "path_regex", "action", "times", ...}.
  void addFault(const nlohmann::ordered_json& rule);
  void setFaults(const nlohmann::ordered_json& rules);
  void clearFaults();
  nlohmann::ordered_json setConfig(const nlohmann::ordered_json& settings);
  // A TokenResponse for the user, without going through the token endpoint.
  nlohmann::ordered_json issueToken(const std::string& sub = "alice", std::optional<int> lifetimeSeconds = std::nullopt);
  QString accessToken(const std::string& sub = "alice");
  void expireTokens(const std::optional<std::string>& sub = std::nullopt);
  nlohmann::ordered_json putObject(const std::string& key, const QByteArray& data);
  QByteArray getObject(const std::string& key);
  QString presign(const std::string& method, const std::string& key, std::optional<int> lifetimeSeconds = std::nullopt);
  void setDocument(const std::string& path, const nlohmann::ordered_json& document);

 private:
  QString readLine(int timeoutMs);

  QString python_;
  QString script_;
  std::unique_ptr<QProcess> process_;
  int port_ = 0;
};

}  // namespace fakes
