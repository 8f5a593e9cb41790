#pragma once

#include "rest/headers.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace rest {

using Milliseconds = std::chrono::milliseconds;

// A scalar query or path value as the HTTP client writes it.
using QueryValue = std::variant<QString, qint64, double, bool>;

// The text of a value: texts as they are, integers in decimal, booleans "true"/"false",
// reals in their shortest exact decimal form.
QString queryValueText(const QueryValue& value);

// The query of a request: keys in the order they were added. A list value is written
// as its key repeated once per element (include=a&include=b); an empty list writes nothing.
class QueryParameters {
 public:
  struct Entry {
    QString key;
    QList<QueryValue> values;
    bool isList = false;
  };

  // Sets a scalar value; a key already present keeps its place.
  void set(const QString& key, QueryValue value);
  void setList(const QString& key, QList<QueryValue> values);
  void remove(const QString& key);
  bool contains(const QString& key) const;
  const Entry* find(const QString& key) const;
  const std::vector<Entry>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.empty(); }

  // key=value pairs joined by "&", keys and values percent-encoded (only the unreserved
  // characters A-Z a-z 0-9 - . _ ~ stay as they are).
  QString encoded() const;

 private:
  std::vector<Entry> entries_;
};

using FormFields = QList<QPair<QString, QString>>;

// The body of a request.
class RequestBody {
 public:
  enum class Kind { None, Json, Form, Bytes, Stream };

  RequestBody() = default;
  static RequestBody json(const nlohmann::ordered_json& value);
  static RequestBody form(FormFields fields);
  static RequestBody bytes(QByteArray data);
  // The device must be open for reading; it is read from its current position. A length
  // of -1 leaves it to the device's size (sequential devices need a length). The client
  // keeps the device until the network side of the request is gone, past its outcome, so a
  // caller may drop its own reference at any time.
  static RequestBody stream(std::shared_ptr<QIODevice> device, qint64 length = -1);

  Kind kind() const { return kind_; }
  bool isNone() const { return kind_ == Kind::None; }
  const nlohmann::ordered_json& jsonValue() const;  // Kind::Json only
  const FormFields& formFields() const { return form_; }
  const QByteArray& byteData() const { return bytes_; }
  std::shared_ptr<QIODevice> device() const { return device_; }
  qint64 streamLength() const { return length_; }

  // The bytes sent for the in-memory kinds (JSON text, URL-encoded form, bytes).
  QByteArray encoded() const;
  // The content type implied by the kind, or empty.
  QString impliedContentType() const;
  // Text form for logs: JSON text, the form fields as a JSON object, bytes as UTF-8.
  QString textForm() const;
  // Whether the body is a key-value map (a JSON object or a form), and its keys.
  bool isKeyValueMap() const;
  QStringList keys() const;

 private:
  explicit RequestBody(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::None;
  std::shared_ptr<const nlohmann::ordered_json> json_;
  FormFields form_;
  QByteArray bytes_;
  std::shared_ptr<QIODevice> device_;
  qint64 length_ = -1;
};

// What the client makes of an answer's body.
enum class ResponseType {
  Json,    // decoded by content type: JSON types to a JSON value, anything else to text
  Plain,   // text, decoded as UTF-8 with malformed bytes replaced
  Bytes,   // the bytes as they came
  Stream,  // handed to RequestOptions::onChunk as it arrives; not kept
};

// Cancels the requests that carry it. Copies share one state.
class CancelToken {
 public:
  CancelToken();
  void cancel(const QString& reason = QStringLiteral("cancelled"));
  bool isCancelled() const;
  QString reason() const;
  // The callback runs once, when the token is cancelled (at once if it already is).
  int subscribe(std::function<void()> callback) const;
  void unsubscribe(int id) const;
  // The owner of the token hears when bytes of an answer of any request carrying it arrive,
  // so that a long steady answer is told from a silent one. One listener; empty clears it.
  void onArrival(std::function<void()> callback) const;
  void noteArrival() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The waits and bounds of every request unless its client or the request sets its own: the
// connection within the connect time-out; the answer's bytes never silent for longer than the
// receive time-out (the idle wait), and never slower than the rate floor; a kept answer at most
// kDefaultMaxBodyBytes. A steady answer may take as long as it takes as a whole.
inline constexpr Milliseconds kDefaultConnectTimeout{20000};
inline constexpr Milliseconds kDefaultReceiveTimeout{30000};
inline constexpr qint64 kDefaultMaxBodyBytes = 64ll * 1024 * 1024;
// How long a request may wait for one of its host's connections to come free; and the whole
// deadline of a request that sets one of its own (no client does by default).
inline constexpr Milliseconds kDefaultAnswerDeadline{120000};

// The least rate an answer must keep once its head came, as `bytes` in each `window`: a drip
// that keeps the idle wait alive still ends (kind TooSlow), kept or streamed. It is judged over
// spans of the window and the idle wait together, a pause shorter than the idle wait excused
// (RateFloorJudge).
struct RateFloor {
  qint64 bytes = 0;
  Milliseconds window{60000};
};
// Far below any working link (about 400 bytes a second), far above a drip.
inline constexpr RateFloor kDefaultRateFloor{4096, Milliseconds(10000)};
// The floor and the idle wait a client made from now on starts with; kDefaultRateFloor and
// kDefaultReceiveTimeout unless a test shrinks them, both in the same proportion, so that a drip
// ends soon. Safe from any thread.
RateFloor defaultRateFloor();
void setDefaultRateFloor(const RateFloor& floor);
Milliseconds defaultReceiveTimeout();
void setDefaultReceiveTimeout(Milliseconds wait);

using StatusValidator = std::function<bool(int status)>;
using ChunkHandler = std::function<void(const QByteArray& chunk)>;
using ProgressHandler = std::function<void(qint64 done, qint64 total)>;

// One request as the client sends it: the client's settings copied in at preparation,
// with whatever the caller and the interceptors changed.
struct RequestOptions {
  QString method = QStringLiteral("GET");
  QString baseUrl;
  QString path;  // joined to baseUrl unless it is a full http(s) address
  QueryParameters query;
  Headers headers;
  QVariantMap extra;  // per-request values for interceptors ("secure", ...)
  RequestBody body;
  QString contentType;  // empty: the body's implied type, or none without a body

  std::optional<Milliseconds> connectTimeout;  // none: no limit
  std::optional<Milliseconds> sendTimeout;
  std::optional<Milliseconds> receiveTimeout;
  // Bounds of a kept answer (see ClientOptions); a streamed answer has neither.
  std::optional<qint64> maxBodyBytes;
  std::optional<Milliseconds> answerDeadline;
  std::optional<RateFloor> rateFloor;
  int maxRedirects = 5;
  bool followRedirects = true;
  StatusValidator validateStatus;  // empty: 200 to 299
  ResponseType responseType = ResponseType::Json;

  std::optional<CancelToken> cancelToken;
  ChunkHandler onChunk;               // ResponseType::Stream
  ProgressHandler onReceiveProgress;  // total -1 when unknown
  ProgressHandler onSendProgress;

  // The full address: base address and path joined (a doubled "/" after the scheme's
  // ":/" reduced to one when the text holds ":/" only once), then "?" and the query.
  QString urlText() const;
  QUrl url() const;
  bool isStatusAccepted(int status) const;
  // The content type that goes out, or empty.
  QString effectiveContentType() const;
};

// The value of the request's query key "limit" when it is one integer (or integer text), else none.
std::optional<qint64> queryLimit(const RequestOptions& request);

// Joins a base address and a path as RequestOptions::urlText does, without the query.
QString joinUrl(const QString& baseUrl, const QString& path);

}  // namespace rest
