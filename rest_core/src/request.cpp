/*
 * Holds the parts of an outgoing request and the process-wide defaults for rate floor and receive
 * timeout. Query values stay typed until urlText joins base address and path and appends the
 * parameters, with queryValueText giving each value its text. A RequestBody carries a kind, set by
 * the factory function that filled it, and its readers switch on that kind to pick the matching
 * field. CancelToken keeps its listeners in a shared state and calls them on the thread that
 * cancels.
 */
#include "rest/request.h"

#include <atomic>
#include <mutex>

#include "shared_json.h"

#include <nlohmann/json.hpp>

#include <QMap>

#include <array>
#include <charconv>
#include <cmath>

namespace rest {

namespace {
std::mutex& floorMutex() {
  // A static inside a function is built on first use, so the defaults can be read during the
  // start-up of other static objects.
  static std::mutex m;
  return m;
}
RateFloor& floorNow() {
  static RateFloor floor = kDefaultRateFloor;
  return floor;
}
}  // namespace

RateFloor defaultRateFloor() {
  // The floor has more than one field, so it is copied out under the lock; a reader never sees
  // half of a new setting.
  std::lock_guard lock(floorMutex());
  return floorNow();
}

void setDefaultRateFloor(const RateFloor& floor) {
  std::lock_guard lock(floorMutex());
  floorNow() = floor;
}

namespace {
std::atomic<qint64>& idleWaitNow() {
  // A single number needs no mutex, as an atomic load or store cannot be torn.
  static std::atomic<qint64> ms{kDefaultReceiveTimeout.count()};
  return ms;
}
}  // namespace

Milliseconds defaultReceiveTimeout() { return Milliseconds(idleWaitNow().load()); }

void setDefaultReceiveTimeout(Milliseconds wait) { idleWaitNow() = wait.count(); }


QString queryValueText(const QueryValue& value) {
  struct Visitor {
    QString operator()(const QString& s) const { return s; }
    QString operator()(qint64 i) const { return QString::number(i); }
    QString operator()(bool b) const { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    QString operator()(double d) const {
      // NaN and the infinities are spelled out because to_chars would write "nan" and "inf".
      if (std::isnan(d)) return QStringLiteral("NaN");
      if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
      std::array<char, 64> buf{};
      // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 stays
      // "0.1". Such text fits well within the 64 characters, so the result code is not tested.
      auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d);
      return QString::fromLatin1(buf.data(), res.ptr - buf.data());
    }
  };
  return std::visit(Visitor{}, value);
}

// ---- QueryParameters

void QueryParameters::set(const QString& key, QueryValue value) {
  // An existing key is replaced where it stands, so it keeps its place in the encoded query, and a
  // former list becomes a single value.
  for (auto& e : entries_) {
    if (e.key == key) {
      e.values = {std::move(value)};
      e.isList = false;
      return;
    }
  }
  entries_.push_back({key, {std::move(value)}, false});
}

void QueryParameters::setList(const QString& key, QList<QueryValue> values) {
  for (auto& e : entries_) {
    if (e.key == key) {
      e.values = std::move(values);
      e.isList = true;
      return;
    }
  }
  entries_.push_back({key, std::move(values), true});
}

void QueryParameters::remove(const QString& key) {
  std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
}

bool QueryParameters::contains(const QString& key) const { return find(key) != nullptr; }

const QueryParameters::Entry* QueryParameters::find(const QString& key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

QString QueryParameters::encoded() const {
  QStringList parts;
  for (const auto& e : entries_) {
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(e.key));
    // A list repeats its key, so id with 1 and 2 gives "id=1&id=2". An empty list adds nothing,
    // though contains() still reports its key.
    for (const auto& v : e.values)
      parts.append(key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(queryValueText(v))));
  }
  return parts.join(QLatin1Char('&'));
}

// ---- RequestBody

RequestBody RequestBody::json(const nlohmann::ordered_json& value) {
  RequestBody b(Kind::Json);
  b.json_ = detail::shareJson(value);
  return b;
}

RequestBody RequestBody::form(FormFields fields) {
  RequestBody b(Kind::Form);
  b.form_ = std::move(fields);
  return b;
}

RequestBody RequestBody::bytes(QByteArray data) {
  RequestBody b(Kind::Bytes);
  b.bytes_ = std::move(data);
  return b;
}

RequestBody RequestBody::stream(std::shared_ptr<QIODevice> device, qint64 length) {
  RequestBody b(Kind::Stream);
  b.device_ = std::move(device);
  b.length_ = length;
  return b;
}

const nlohmann::ordered_json& RequestBody::jsonValue() const {
  return detail::heldJson(json_);
}

QByteArray RequestBody::encoded() const {
  switch (kind_) {
    case Kind::Json: {
      const std::string text = json_->dump();
      return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Kind::Form: {
      QByteArrayList parts;
      // Names and values are encoded apart from the separators, so "&" or "=" inside them cannot
      // break up a field. A space becomes %20.
      for (const auto& f : form_) parts.append(QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second));
      return parts.join('&');
    }
    case Kind::Bytes:
      return bytes_;
    case Kind::None:
    // A stream yields empty bytes here, the same as no body; its content has to be read from the
    // device.
    case Kind::Stream:
      break;
  }
  return {};
}

QString RequestBody::impliedContentType() const {
  switch (kind_) {
    case Kind::Json:
      return QStringLiteral("application/json");
    case Kind::Form:
      return QStringLiteral("application/x-www-form-urlencoded");
    default:
      return {};
  }
}

QString RequestBody::textForm() const {
  switch (kind_) {
    case Kind::None:
      return {};
    case Kind::Json:
      return QString::fromStdString(json_->dump());
    case Kind::Form: {
      nlohmann::ordered_json obj = nlohmann::ordered_json::object();
      // A repeated field name keeps its last value in this text, while encoded() writes out each
      // occurrence.
      for (const auto& f : form_) obj[f.first.toStdString()] = f.second.toStdString();
      return QString::fromStdString(obj.dump());
    }
    case Kind::Bytes:
      return QString::fromUtf8(bytes_);
    case Kind::Stream:
      return QStringLiteral("<stream>");
  }
  return {};
}

bool RequestBody::isKeyValueMap() const {
  return kind_ == Kind::Form || (kind_ == Kind::Json && json_->is_object());
}

QStringList RequestBody::keys() const {
  QStringList out;
  if (kind_ == Kind::Form) {
    for (const auto& f : form_) out.append(f.first);
  } else if (kind_ == Kind::Json && json_->is_object()) {
    for (auto it = json_->begin(); it != json_->end(); ++it) out.append(QString::fromStdString(it.key()));
  }
  return out;
}

// ---- CancelToken

struct CancelToken::State {
  bool cancelled = false;
  QString reason;
  // Ids start at 1 because subscribe returns 0 when the token was already cancelled and nothing
  // was stored.
  int nextId = 1;
  QMap<int, std::function<void()>> listeners;
  std::function<void()> arrival;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel(const QString& reason) {
  // The first cancel wins: a second one neither changes the reason nor calls listeners again.
  if (state_->cancelled) return;
  state_->cancelled = true;
  state_->reason = reason;
  // The listeners are moved out first, so one that subscribes or unsubscribes does not alter the
  // map being walked. As the flag is already set, a subscribe from inside a listener runs its
  // callback at once.
  auto listeners = std::move(state_->listeners);
  state_->listeners.clear();
  for (auto& l : listeners) l();
}

bool CancelToken::isCancelled() const { return state_->cancelled; }
QString CancelToken::reason() const { return state_->reason; }

int CancelToken::subscribe(std::function<void()> callback) const {
  if (state_->cancelled) {
    callback();
    return 0;
  }
  const int id = state_->nextId++;
  state_->listeners.insert(id, std::move(callback));
  return id;
}

void CancelToken::unsubscribe(int id) const { state_->listeners.remove(id); }

// There is one arrival listener at a time; a new one replaces the old, and an empty function turns
// the notice off.
void CancelToken::onArrival(std::function<void()> callback) const { state_->arrival = std::move(callback); }

void CancelToken::noteArrival() const {
  if (state_->cancelled || !state_->arrival) return;
  // A copy: the listener may replace itself.
  const auto arrival = state_->arrival;
  arrival();
}

// ---- RequestOptions

namespace {

// "scheme:" at the start: a whole address (RFC 3986's scheme syntax).
bool hasScheme(const QString& text) {
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  // A colon index below 1 covers both no colon (-1) and a leading one (0).
  if (colon < 1 || !text.at(0).isLetter() || text.at(0).unicode() > 0x7f) return false;
  for (qsizetype i = 1; i < colon; ++i) {
    const QChar c = text.at(i);
    // A slash before the colon fails here, so "a/b:c" counts as a path and not as an address.
    if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.')) return false;
  }
  return true;
}

}  // namespace

std::optional<qint64> queryLimit(const RequestOptions& request) {
  const QueryParameters::Entry* entry = request.query.find(QStringLiteral("limit"));
  // A limit is read from a lone value that is a whole number or its text: 10 and "10" both give
  // 10, and 0 counts. A list, a negative number, a double or other text gives nothing.
  if (!entry || entry->isList || entry->values.size() != 1) return std::nullopt;
  const QueryValue& value = entry->values.first();
  if (const auto* n = std::get_if<qint64>(&value)) return *n >= 0 ? std::optional<qint64>(*n) : std::nullopt;
  if (const auto* t = std::get_if<QString>(&value)) {
    bool ok = false;
    const qint64 n = t->toLongLong(&ok);
    if (ok && n >= 0) return n;
  }
  return std::nullopt;
}

QString joinUrl(const QString& baseUrl, const QString& path) {
  // A full address in the path, of any scheme, stays as it came: "file:///x" is not
  // "file://x", and a storage's own scheme is refused later under its own name.
  if (hasScheme(path)) return path;
  QString url = baseUrl + path;
  const QStringList parts = url.split(QStringLiteral(":/"));
  if (parts.size() == 2) {
    QString rest = parts[1];
    rest.replace(QStringLiteral("//"), QStringLiteral("/"));
    url = parts[0] + QStringLiteral(":/") + rest;
  }
  return url;
}

QString RequestOptions::urlText() const {
  QString url = joinUrl(baseUrl, path);
  const QString q = query.encoded();
  // The path may bring its own query: "/a?x=1" with y=2 becomes "/a?x=1&y=2".
  if (!q.isEmpty()) url += (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + q;
  return url;
}

// The text is already percent-encoded, so it is parsed as such; a "%2F" from a path value is not
// encoded a second time.
QUrl RequestOptions::url() const { return QUrl::fromEncoded(urlText().toUtf8(), QUrl::TolerantMode); }

bool RequestOptions::isStatusAccepted(int status) const {
  // A caller's own check replaces the 200 to 299 range altogether and does not add to it.
  if (validateStatus) return validateStatus(status);
  return status >= 200 && status <= 299;
}

QString RequestOptions::effectiveContentType() const {
  // An explicit header wins over the contentType field, and the body's kind decides when neither
  // is set.
  if (auto h = headers.value(QStringLiteral("Content-Type"))) return *h;
  if (!contentType.isEmpty()) return contentType;
  return body.impliedContentType();
}

}  // namespace rest
