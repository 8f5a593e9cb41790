/*
 * Turns a described operation and the caller's arguments into a request, sends it and decodes the
 * answer. OperationArgs collects values without checking them; buildOperationRequest then holds
 * them against the OperationSpec and throws a RequestError at the first mismatch. performRaw turns
 * that throw into a failed future, so its callers meet such errors in the same place as a failed
 * fetch. performUntyped builds on performRaw and keeps the body as plain JSON.
 */
#include "rest/operation.h"

#include "rest/query_encoding.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace rest {

// Collects the names between braces in order of appearance: "/a/{id}/b/{x}" gives id and x. An
// empty pair "{}" does not match, and a repeated name is listed twice. The pattern must stay the
// same as in expandPathTemplate, or the check for unknown names and the expansion would disagree.
QStringList OperationSpec::pathParameters() const {
  static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]+)\\}"));
  QStringList names;
  auto it = placeholder.globalMatch(path);
  while (it.hasNext()) names.append(it.next().captured(1));
  return names;
}

OperationArgs& OperationArgs::path(const QString& name, QueryValue value) {
  path_.insert(name, std::move(value));
  return *this;
}

OperationArgs& OperationArgs::query(const QString& key, QueryValue value) {
  query_.insert(key, {std::move(value)});
  // A single value is stored as a list of one, so this flag is what tells it from a queryList call
  // with one element.
  queryIsList_.insert(key, false);
  return *this;
}

OperationArgs& OperationArgs::queryIfGiven(const QString& key, const std::optional<QueryValue>& value) {
  // Without a value the key stays absent rather than empty, so a required parameter is still
  // reported as missing.
  if (value) query(key, *value);
  return *this;
}

OperationArgs& OperationArgs::queryList(const QString& key, QList<QueryValue> values) {
  query_.insert(key, std::move(values));
  queryIsList_.insert(key, true);
  return *this;
}

OperationArgs& OperationArgs::jsonBody(JsonEncoder encode) {
  // The encoder is kept and runs when the request is built, so an exception from it surfaces there
  // as a RequestError.
  json_ = std::move(encode);
  return *this;
}

OperationArgs& OperationArgs::jsonBody(const nlohmann::ordered_json& value) {
  // The value is copied once, so later changes by the caller do not reach the request, and copies
  // of the closure share that one copy.
  auto copy = std::make_shared<const nlohmann::ordered_json>(value);
  json_ = [copy]() { return *copy; };
  return *this;
}

OperationArgs& OperationArgs::formBody(FormFields fields) {
  form_ = std::move(fields);
  return *this;
}

OperationArgs& OperationArgs::cancelToken(CancelToken token) {
  token_ = std::move(token);
  return *this;
}

OperationArgs& OperationArgs::configure(std::function<void(RequestOptions&)> change) {
  change_ = std::move(change);
  return *this;
}

namespace {
[[noreturn]] void refuse(const RequestOptions& request, const QString& message, const QString& cause = {},
                         std::exception_ptr causeException = nullptr) {
  // With no separate cause given, the message serves as the cause too.
  throw RequestError(RequestError::Kind::Unknown, request, message, std::nullopt, cause.isEmpty() ? message : cause,
                     std::move(causeException));
}
}  // namespace

RequestOptions buildOperationRequest(const HttpClient& client, const OperationSpec& opSpec, const OperationArgs& args) {
  RequestOptions request = client.prepare(opSpec.method, opSpec.path);
  setSecurity(request, opSpec.security);
  const QString label = opSpec.group.isEmpty() ? opSpec.name : opSpec.group + QLatin1Char('.') + opSpec.name;

  const QStringList placeholders = opSpec.pathParameters();
  // expandPathTemplate looks up just the names found in the template and would pass over a surplus
  // argument in silence, so misspelt names are caught here first.
  for (auto it = args.path_.begin(); it != args.path_.end(); ++it)
    if (!placeholders.contains(it.key())) refuse(request, label + QStringLiteral(": unknown path parameter ") + it.key());
  try {
    request.path = expandPathTemplate(opSpec.path, args.path_);
  } catch (const std::exception& e) {
    refuse(request, label + QStringLiteral(": ") + QString::fromUtf8(e.what()));
  }

  for (auto it = args.query_.begin(); it != args.query_.end(); ++it) {
    const bool known = std::any_of(opSpec.query.begin(), opSpec.query.end(), [&](const QuerySpec& q) {
      // A fixed parameter counts as unknown here, so a caller cannot override the value that the
      // spec sets.
      return q.key == it.key() && q.presence != QuerySpec::Presence::Fixed;
    });
    if (!known) refuse(request, label + QStringLiteral(": unknown query parameter ") + it.key());
  }
  for (const auto& q : opSpec.query) {
    if (q.presence == QuerySpec::Presence::Fixed) {
      // A fixed parameter is read without a test, so its spec must carry a fixedValue.
      if (q.isList)
        request.query.setList(q.key, {*q.fixedValue});
      else
        request.query.set(q.key, *q.fixedValue);
      continue;
    }
    const auto given = args.query_.constFind(q.key);
    if (given == args.query_.constEnd()) {
      // A missing parameter is an error just when it is required; otherwise it is left out of the
      // request.
      if (q.presence == QuerySpec::Presence::Required)
        refuse(request, label + QStringLiteral(": missing query parameter ") + q.key);
      continue;
    }
    if (q.isList) {
      // One value given through query() is accepted here and sent as a list of one.
      request.query.setList(q.key, *given);
    } else {
      // The size alone is not enough: queryList("id", {5}) holds one value, yet its list flag gets
      // it refused.
      if (given->size() != 1 || args.queryIsList_.value(q.key))
        refuse(request, label + QStringLiteral(": query parameter ") + q.key + QStringLiteral(" takes one value"));
      request.query.set(q.key, given->first());
    }
  }

  switch (opSpec.body) {
    case BodyKind::None:
      if (args.json_ || args.form_) refuse(request, label + QStringLiteral(": the operation takes no body"));
      break;
    case BodyKind::Json:
      if (!args.json_) refuse(request, label + QStringLiteral(": the operation needs a JSON body"));
      request.contentType = QStringLiteral("application/json");
      try {
        request.body = RequestBody::json(args.json_());
      } catch (const std::exception& e) {
        const QString cause = QString::fromUtf8(e.what());
        // The encoder's own exception travels along, so the original type is not lost behind the
        // RequestError.
        refuse(request, QStringLiteral("The request body cannot be encoded: ") + cause, cause, std::current_exception());
      }
      break;
    case BodyKind::Form:
      if (!args.form_) refuse(request, label + QStringLiteral(": the operation needs a form body"));
      request.contentType = QStringLiteral("application/x-www-form-urlencoded");
      request.body = RequestBody::form(*args.form_);
      break;
  }

  if (args.token_) request.cancelToken = args.token_;
  // This runs last, so it can replace anything set above, the cancel token included, and its
  // changes are not checked against the spec.
  if (args.change_) args.change_(request);
  return request;
}

Future<Response> performRaw(HttpClient& client, const OperationSpec& opSpec, const OperationArgs& args) {
  try {
    return client.fetch(buildOperationRequest(client, opSpec, args));
  } catch (const RequestError& e) {
    return Future<Response>::failed(e);
  }
}

void detail::decodeBody(const Response& response, const std::function<void(const nlohmann::ordered_json&)>& sink) {
  // With no body the sink is not called, so whatever it would fill keeps its earlier value.
  if (!response.data.hasValue()) return;
  try {
    // A JSON body is handed over as it is held, not copied.
    if (response.data.isJson())
      sink(response.data.json());
    else
      sink(*response.data.asJson());
  } catch (const std::exception& e) {
    const QString cause = QString::fromUtf8(e.what());
    // An exception thrown by the sink itself lands here as well, so a type mismatch reaches the
    // caller with the response attached.
    throw RequestError(RequestError::Kind::Unknown, response.request,
                       QStringLiteral("The answer does not fit its type: ") + cause, response, cause,
                       std::current_exception());
  }
}

Future<TypedResponse<nlohmann::ordered_json>> performUntyped(HttpClient& client, const OperationSpec& opSpec,
                                                             const OperationArgs& args) {
  return performRaw(client, opSpec, args).then([](const Response& response) {
    return decodeResponseAsync<nlohmann::ordered_json>(
        response, [](const nlohmann::ordered_json& body) { return body; });
  });
}

}  // namespace rest
