#pragma once
// How every group sends an operation and reads its answer.
#include <memory>

#include <nlohmann/json.hpp>

#include "sync_client/client.hpp"

namespace sync_client::detail {

const rest::OperationSpec& operation(const char* name);
rest::Decoder<QString> textDecoder();
rest::Decoder<nlohmann::ordered_json> jsonDecoder();

// Reads the body as T with the group's registry; a failure keeps the answer (rest frame).
template <class T>
Answer<typename wire::ValueTraits<T>::Cpp> typed(const OperationGroup& group, const rest::OperationSpec& opSpec,
                                                 const rest::OperationArgs& args) {
    const wire::Serializers* registry = &group.registry();
    return rest::perform<typename wire::ValueTraits<T>::Cpp>(
        group.httpClient(), opSpec, args,
        [registry](const nlohmann::ordered_json& body) { return registry->decodeAs<T>(body); });
}

// The record written with the registry when the request is built; a record that cannot
// be written fails the call before anything is sent.
template <class R>
void recordBody(rest::OperationArgs& args, const wire::Serializers& registry, const R& body) {
    const wire::Serializers* reg = &registry;
    auto copy = std::make_shared<const R>(body);
    args.jsonBody([reg, copy]() { return reg->encodeAs<R>(*copy); });
}

// An enumeration value as its wire text.
template <class E>
rest::QueryValue enumQuery(const wire::Serializers& registry, E value) {
    return rest::encodeQueryParameter(value, [&](const E& v) { return registry.encodeAs<E>(v); });
}

}  // namespace sync_client::detail
