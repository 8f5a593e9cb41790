#pragma once

// Operations described as data: a REST client lists its operations as OperationSpec rows
// and performs every one of them the same way: path placeholders filled (each value one
// percent-encoded segment), query keys in the row's order, the declared security entries
// under "secure", the JSON or form body encoded before anything is sent, and the answer
// decoded into the row's type by a decoder the caller supplies.

#include "rest/auth_interceptors.h"
#include "rest/background.h"
#include "rest/future.h"
#include "rest/http_client.h"
#include "rest/request.h"
#include "rest/request_error.h"
#include "rest/response.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace rest {

enum class BodyKind { None, Json, Form };
enum class AnswerKind {
  Typed,        // decoded into a record, a list or a map by the caller's decoder
  UntypedJson,  // any JSON value (a non-JSON body as a JSON string)
  Raw,          // the HTTP client's answer as it came
};

struct QuerySpec {
  enum class Presence { Required, Optional, Fixed };

  QString key;
  Presence presence = Presence::Required;
  std::optional<QueryValue> fixedValue;  // Presence::Fixed: always sent, also when empty
  bool isList = false;                   // repeated-key form

  static QuerySpec required(const QString& key) { return {key, Presence::Required, std::nullopt, false}; }
  static QuerySpec optional(const QString& key) { return {key, Presence::Optional, std::nullopt, false}; }
  static QuerySpec fixed(const QString& key, QueryValue value) { return {key, Presence::Fixed, std::move(value), false}; }
  static QuerySpec requiredList(const QString& key) { return {key, Presence::Required, std::nullopt, true}; }
  static QuerySpec optionalList(const QString& key) { return {key, Presence::Optional, std::nullopt, true}; }
};

// One row of an operation table.
struct OperationSpec {
  QString group;   // the operation group, e.g. "DatasetsApi"
  QString name;    // the group's method name
  QString method;  // GET, POST, PATCH, PUT, DELETE
  QString path;    // below the base address, placeholders in braces
  std::vector<QuerySpec> query;
  BodyKind body = BodyKind::None;
  AnswerKind answer = AnswerKind::Typed;
  SecurityList security;

  // The placeholder names of the path, in order.
  QStringList pathParameters() const;
};

// The arguments of one call.
class OperationArgs {
 public:
  using JsonEncoder = std::function<nlohmann::ordered_json()>;

  OperationArgs& path(const QString& name, QueryValue value);
  OperationArgs& query(const QString& key, QueryValue value);
  // Adds the value only when there is one (an optional argument left out).
  OperationArgs& queryIfGiven(const QString& key, const std::optional<QueryValue>& value);
  OperationArgs& queryList(const QString& key, QList<QueryValue> values);
  // The body's encoder runs when the request is built; whatever it throws fails the call
  // with a RequestError of kind Unknown before anything is sent.
  OperationArgs& jsonBody(JsonEncoder encode);
  OperationArgs& jsonBody(const nlohmann::ordered_json& value);
  OperationArgs& formBody(FormFields fields);
  OperationArgs& cancelToken(CancelToken token);
  // Last changes to the request before it is fetched (time-outs, progress, ...).
  OperationArgs& configure(std::function<void(RequestOptions&)> change);

  const QMap<QString, QueryValue>& pathValues() const { return path_; }
  const QMap<QString, QList<QueryValue>>& queryValues() const { return query_; }
  const JsonEncoder& jsonEncoder() const { return json_; }
  const std::optional<FormFields>& form() const { return form_; }
  const std::optional<CancelToken>& token() const { return token_; }
  const std::function<void(RequestOptions&)>& change() const { return change_; }

 private:
  QMap<QString, QueryValue> path_;
  QMap<QString, QList<QueryValue>> query_;  // scalars are one-element lists
  QMap<QString, bool> queryIsList_;
  JsonEncoder json_;
  std::optional<FormFields> form_;
  std::optional<CancelToken> token_;
  std::function<void(RequestOptions&)> change_;

  friend RequestOptions buildOperationRequest(const HttpClient&, const OperationSpec&, const OperationArgs&);
};

template <class T>
using Decoder = std::function<T(const nlohmann::ordered_json&)>;

// The request an operation sends. Throws RequestError (kind Unknown, carrying the request
// as it would have been sent) for a missing or unknown argument or a body that cannot be
// encoded.
RequestOptions buildOperationRequest(const HttpClient& client, const OperationSpec& opSpec, const OperationArgs& args);

// Sends the operation and completes with the HTTP client's answer (Raw answers).
Future<Response> performRaw(HttpClient& client, const OperationSpec& opSpec, const OperationArgs& args);

namespace detail {
// Hands the answer's body, as one JSON value, to the sink when it has one; turns whatever
// the sink throws into a RequestError of kind Unknown that keeps the answer.
void decodeBody(const Response& response, const std::function<void(const nlohmann::ordered_json&)>& sink);
}  // namespace detail

// The typed answer of an answer: no value when the body had none, else decode(body).
template <class T>
TypedResponse<T> decodeResponse(const Response& response, const Decoder<T>& decode) {
  std::optional<T> value;
  detail::decodeBody(response, [&](const nlohmann::ordered_json& body) { value.emplace(decode(body)); });
  return TypedResponse<T>(response, std::move(value));
}

// decodeResponse, off the UI thread for an answer of more than kBackgroundDecodeBytes. The
// decoder must not touch anything of the calling thread's.
template <class T>
Future<TypedResponse<T>> decodeResponseAsync(const Response& response, Decoder<T> decode) {
  if (response.rawBody.size() <= kBackgroundDecodeBytes) {
    try {
      return Future<TypedResponse<T>>::ready(decodeResponse<T>(response, decode));
    } catch (...) {
      return Future<TypedResponse<T>>::failed(std::current_exception());
    }
  }
  return offUiThread([response, decode = std::move(decode)]() { return decodeResponse<T>(response, decode); });
}

// Sends the operation and decodes its answer (Typed answers).
template <class T>
Future<TypedResponse<T>> perform(HttpClient& client, const OperationSpec& opSpec, const OperationArgs& args,
                                 Decoder<T> decode) {
  return performRaw(client, opSpec, args).then([decode = std::move(decode)](const Response& response) {
    return decodeResponseAsync<T>(response, decode);
  });
}

// Sends the operation; the answer is any JSON value (UntypedJson answers).
Future<TypedResponse<nlohmann::ordered_json>> performUntyped(HttpClient& client, const OperationSpec& opSpec,
                                                             const OperationArgs& args);

}  // namespace rest
