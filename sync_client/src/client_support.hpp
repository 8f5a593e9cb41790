#pragma once
// How every group sends an operation and reads its answer.
#include <memory>

#include <nlohmann/json.hpp>

#include "answer_reading.hpp"
#include "rest/background.h"
#include "sync_client/client.hpp"

namespace sync_client::detail {

const rest::OperationSpec& operation(const char* name);
rest::Decoder<QString> textDecoder();
rest::Decoder<nlohmann::ordered_json> jsonDecoder();

// Reads the body as T with the group's registry; a failure keeps the answer (rest frame).
// The body arrives as bytes and is read by readAnswer: a large one on a worker.
template <class T>
Answer<typename wire::ValueTraits<T>::Cpp> typed(const OperationGroup& group, const rest::OperationSpec& opSpec,
                                                 const rest::OperationArgs& args) {
    using Cpp = typename wire::ValueTraits<T>::Cpp;
    const wire::Serializers* registry = &group.registry();
    rest::OperationArgs asBytes = args;
    asBytes.configure([before = args.change()](rest::RequestOptions& options) {
        if (before) before(options);
        options.responseType = rest::ResponseType::Bytes;
    });
    return rest::performRaw(group.httpClient(), opSpec, asBytes)
        .then([registry](const rest::Response& raw) -> rest::Future<rest::TypedResponse<Cpp>> {
            const qsizetype size = raw.rawBody.size();
            // The document lives only inside this call: what is kept are the records.
            auto read = [registry, raw, size]() {
                auto answer = rest::decodeResponse<Cpp>(
                    withDecodedBody(raw), [registry](const nlohmann::ordered_json& body) {
                        return registry->decodeAs<T>(body);
                    });
                return answer;
            };
            if (size <= kInlineAnswerBytes)
                return rest::Future<rest::TypedResponse<Cpp>>::ready(read());
            return rest::runInBackground([read, size]() {
                auto answer = read();
                giveBackFreedMemory(size);
                return answer;
            });
        })
        .catchError([](std::exception_ptr error) -> rest::TypedResponse<Cpp> {
            std::rethrow_exception(withDecodedBody(error));
        });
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
