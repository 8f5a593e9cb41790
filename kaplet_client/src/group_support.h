#pragma once

// How a group method performs its row: one way for every operation.

#include "kaplet_client/apis.h"
#include "kaplet_client/operations.h"
#include "kaplet_client/records/serializers.hpp"

#include "rest/operation.h"
#include "rest/query_encoding.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kaplet_client::detail {

using nlohmann::ordered_json;

// The row, checked against the answer kind the method hands back.
inline const rest::OperationSpec& rowOf(OperationId id, rest::AnswerKind expected) {
  const rest::OperationSpec& opSpec = operationSpec(id);
  if (opSpec.answer != expected)
    throw std::logic_error("answer kind of " + opSpec.name.toStdString() + " does not match its method");
  return opSpec;
}

// An answer decoded by the registry under the type word T (a record, wire::ListOf<...>, ...).
template <class T>
Answer<typename wire::ValueTraits<T>::Cpp> typed(const OperationGroup& group, OperationId id,
                                                 const rest::OperationArgs& args) {
  using Cpp = typename wire::ValueTraits<T>::Cpp;
  const wire::Serializers* registry = &group.registry();
  return rest::perform<Cpp>(*group.httpClient(), rowOf(id, rest::AnswerKind::Typed), args,
                            [registry](const ordered_json& body) { return registry->decodeAs<T>(body); });
}

// An answer decoded by a decoder of its own.
template <class Cpp>
Answer<Cpp> typedWith(const OperationGroup& group, OperationId id, const rest::OperationArgs& args,
                      rest::Decoder<Cpp> decode) {
  return rest::perform<Cpp>(*group.httpClient(), rowOf(id, rest::AnswerKind::Typed), args, std::move(decode));
}

inline JsonAnswer untyped(const OperationGroup& group, OperationId id, const rest::OperationArgs& args) {
  return rest::performUntyped(*group.httpClient(), rowOf(id, rest::AnswerKind::UntypedJson), args);
}

inline RawAnswer raw(const OperationGroup& group, OperationId id, const rest::OperationArgs& args) {
  return rest::performRaw(*group.httpClient(), rowOf(id, rest::AnswerKind::Raw), args);
}

// A JSON body: the value encoded by the registry under T when the request is built, so that
// a value that cannot be encoded fails the call before anything is sent.
template <class T>
rest::OperationArgs::JsonEncoder body(const OperationGroup& group, const typename wire::ValueTraits<T>::Cpp& value) {
  const wire::Serializers* registry = &group.registry();
  return [registry, value]() { return registry->encodeAs<T>(value); };
}

// A JSON array of texts, in the given order.
inline rest::OperationArgs::JsonEncoder textListBody(const OperationGroup& group, const QStringList& texts) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(texts.size()));
  for (const QString& t : texts) items.push_back(t.toStdString());
  return body<wire::ListOf<std::string>>(group, wire::ListOf<std::string>(items));
}

}  // namespace kaplet_client::detail
