/*
 * Runs a Python script as a child process and talks to it in lines: a command goes out as one line
 * of JSON on its standard input, and one line comes back on its standard output. start() has to
 * succeed first, since it reads the port that baseUrl() builds on. The shorthands only shape
 * arguments for control() and unpack its result. Answers are matched to commands by order alone,
 * so each must be read before the next command is written. stop() drops process and port together,
 * after which start() may be called again.
 */
#include "kaplet_fake_server.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <stdexcept>

#ifndef VARDELO_PYTHON
#define VARDELO_PYTHON "/usr/bin/python3"
#endif

namespace fakes {

namespace {
// HTTP field names ignore case, so "content-length" finds "Content-Length". Query keys are
// compared exactly instead.
bool sameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}
}  // namespace

bool LoggedRequest::hasHeader(const std::string& name) const { return header(name).has_value(); }

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
  for (const auto& h : headers)
    if (sameName(h.first, name)) return h.second;
  return std::nullopt;
}

std::vector<std::string> LoggedRequest::headerValues(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& h : headers)
    if (sameName(h.first, name)) out.push_back(h.second);
  return out;
}

// Keeps an empty value apart from a missing key: "b=" gives "", while no "b" at all gives nullopt.
std::optional<std::string> LoggedRequest::queryValue(const std::string& key) const {
  for (const auto& q : query)
    if (q.first == key) return q.second;
  return std::nullopt;
}

std::vector<std::string> LoggedRequest::queryValues(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& q : query)
    if (q.first == key) out.push_back(q.second);
  return out;
}

nlohmann::ordered_json LoggedRequest::bodyJson() const {
  return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd());
}

// "query" and "headers" must be present, as at() throws without them; the plain fields fall back
// to a default when absent. Each query or header entry is a two-element array of name and value,
// which keeps order and repeats.
LoggedRequest LoggedRequest::fromJson(const nlohmann::ordered_json& e) {
  LoggedRequest r;
  r.seq = e.value("seq", 0);
  r.method = e.value("method", "");
  r.path = e.value("path", "");
  r.decodedPath = e.value("decoded_path", "");
  r.rawQuery = e.value("raw_query", "");
  for (const auto& p : e.at("query")) r.query.emplace_back(p.at(0).get<std::string>(), p.at(1).get<std::string>());
  for (const auto& h : e.at("headers")) r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
  // A "body" that is present but not a string, such as null, falls through to "body_base64". With
  // neither, the body stays empty.
  if (e.contains("body") && e.at("body").is_string()) {
    const auto text = e.at("body").get<std::string>();
    // The explicit size keeps any zero bytes inside the text.
    r.body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  } else if (e.contains("body_base64")) {
    r.body = QByteArray::fromBase64(QByteArray::fromStdString(e.at("body_base64").get<std::string>()));
  }
  r.bodySize = e.value("body_size", 0);
  r.bodyMd5 = e.value("body_md5", "");
  r.bodyTruncated = e.value("body_truncated", false);
  return r;
}

// KAPLET_FAKE_SERVER_SCRIPT has no fallback here, unlike the interpreter, so the build has to
// define it.
KapletFakeServer::KapletFakeServer(QString python, QString script)
    : python_(python.isEmpty() ? QStringLiteral(VARDELO_PYTHON) : std::move(python)),
      script_(script.isEmpty() ? QStringLiteral(KAPLET_FAKE_SERVER_SCRIPT) : std::move(script)) {}

KapletFakeServer::~KapletFakeServer() { stop(); }

// Does nothing when the server already runs, even if another port is asked for. The limit applies
// to launching the process and again to reading its first line, so the whole call may take about
// twice timeoutMs.
void KapletFakeServer::start(int timeoutMs, int port) {
  if (isRunning()) return;
  if (!QFileInfo::exists(script_)) throw std::runtime_error("kaplet server script not found: " + script_.toStdString());
  process_ = std::make_unique<QProcess>();
  // Its diagnostics go to the test's own error output.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList arguments{script_};
  if (port > 0) arguments << QStringLiteral("--port") << QString::number(port);
  process_->start(python_, arguments);
  if (!process_->waitForStarted(timeoutMs)) {
    // The text is copied first because reset() destroys the process that holds it.
    const std::string why = process_->errorString().toStdString();
    process_.reset();
    throw std::runtime_error("cannot start " + python_.toStdString() + ": " + why);
  }
  const QString first = readLine(timeoutMs);
  bool ok = false;
  // The first line must be the bare port number: "45123" is taken, while a word or "0" ends the
  // child and throws.
  const int listening = first.trimmed().toInt(&ok);
  if (!ok || listening <= 0) {
    stop();
    throw std::runtime_error("the kaplet server did not report its port (got \"" + first.toStdString() + "\")");
  }
  port_ = listening;
}

void KapletFakeServer::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    // End of input is the server's signal to finish by itself; it gets 3 seconds before it is
    // killed. The wait after kill() collects the ended process.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(3000)) {
      process_->kill();
      process_->waitForFinished(3000);
    }
  }
  process_.reset();
  port_ = 0;
}

bool KapletFakeServer::isRunning() const { return process_ && process_->state() == QProcess::Running; }

qint64 KapletFakeServer::processId() const { return isRunning() ? process_->processId() : 0; }

QString KapletFakeServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

// Waits in slices of at most a second, so that a child that has ended is noticed soon. With 2500
// ms and no output the waits are 1000, 1000 and about 500 ms; -1 waits without limit.
QString KapletFakeServer::readLine(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!process_->canReadLine()) {
    if (process_->state() != QProcess::Running) break;
    const qint64 left = deadline.remainingTime();
    if (left == 0) break;
    process_->waitForReadyRead(left < 0 ? 1000 : static_cast<int>(std::min<qint64>(left, 1000)));
  }
  // Looked at again because the last wait may have completed a line even though the child has
  // ended; such a line is still returned.
  if (!process_->canReadLine()) {
    if (process_->state() != QProcess::Running)
      throw std::runtime_error("the kaplet server ended (exit code " + std::to_string(process_->exitCode()) + ")");
    throw std::runtime_error("the kaplet server did not answer in time");
  }
  return QString::fromUtf8(process_->readLine()).trimmed();
}

nlohmann::ordered_json KapletFakeServer::control(const std::string& op, const nlohmann::ordered_json& args,
                                                 int timeoutMs) {
  if (!isRunning()) throw std::runtime_error("the kaplet server is not running");
  const nlohmann::ordered_json command = {{"op", op}, {"args", args}};
  // dump() without indentation escapes line breaks inside strings, so the only real one is the
  // '\n' that ends the command.
  const QByteArray line = QByteArray::fromStdString(command.dump()) + '\n';
  process_->write(line);
  process_->waitForBytesWritten(timeoutMs);
  const QString answerText = readLine(timeoutMs);
  const auto answer = nlohmann::ordered_json::parse(answerText.toStdString());
  // An answer without "ok" counts as a failure too.
  if (!answer.value("ok", false))
    throw std::runtime_error("kaplet server control " + op + " failed: " + answer.value("error", std::string("?")));
  // An operation that reports no result yields a JSON null.
  return answer.contains("result") ? answer.at("result") : nlohmann::ordered_json();
}

void KapletFakeServer::reset(bool seeded) { control("reset", {{"seed", seeded ? "default" : "empty"}}); }

nlohmann::ordered_json KapletFakeServer::seed(const nlohmann::ordered_json& data) { return control("seed", data); }

nlohmann::ordered_json KapletFakeServer::state() { return control("state"); }

std::vector<LoggedRequest> KapletFakeServer::requests(qint64 since) {
  std::vector<LoggedRequest> out;
  for (const auto& e : control("requests", {{"since", since}})) out.push_back(LoggedRequest::fromJson(e));
  return out;
}

void KapletFakeServer::clearRequests() { control("clear_requests"); }

void KapletFakeServer::addFault(const nlohmann::ordered_json& rule) { control("add_fault", rule); }

// Sends the whole list under "rules", whereas addFault() sends its one rule as the arguments
// themselves.
void KapletFakeServer::setFaults(const nlohmann::ordered_json& rules) { control("faults", {{"rules", rules}}); }

void KapletFakeServer::clearFaults() { control("clear_faults"); }

nlohmann::ordered_json KapletFakeServer::setConfig(const nlohmann::ordered_json& settings) {
  return control("config", settings);
}

nlohmann::ordered_json KapletFakeServer::issueToken(const std::string& sub, std::optional<int> lifetimeSeconds) {
  nlohmann::ordered_json args = {{"sub", sub}};
  // The key is left out when no lifetime is given, which leaves the choice to the server.
  if (lifetimeSeconds) args["lifetime"] = *lifetimeSeconds;
  return control("issue_token", args);
}

QString KapletFakeServer::accessToken(const std::string& sub) {
  return QString::fromStdString(issueToken(sub).at("access_token").get<std::string>());
}

void KapletFakeServer::expireTokens(const std::optional<std::string>& sub) {
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  if (sub) args["sub"] = *sub;
  control("expire_tokens", args);
}

// Base64 because JSON strings hold only valid UTF-8, and the data may be any bytes; getObject()
// undoes it.
nlohmann::ordered_json KapletFakeServer::putObject(const std::string& key, const QByteArray& data) {
  return control("put_object", {{"key", key}, {"base64", data.toBase64().toStdString()}});
}

QByteArray KapletFakeServer::getObject(const std::string& key) {
  const auto result = control("get_object", {{"key", key}});
  return QByteArray::fromBase64(QByteArray::fromStdString(result.at("base64").get<std::string>()));
}

QString KapletFakeServer::presign(const std::string& method, const std::string& key,
                                  std::optional<int> lifetimeSeconds) {
  nlohmann::ordered_json args = {{"method", method}, {"key", key}};
  if (lifetimeSeconds) args["lifetime"] = *lifetimeSeconds;
  return QString::fromStdString(control("presign", args).at("url").get<std::string>());
}

void KapletFakeServer::setDocument(const std::string& path, const nlohmann::ordered_json& document) {
  control("set_document", {{"path", path}, {"json", document}});
}

}  // namespace fakes
