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

// Runs read() where the answer arrived when it is small, else on a worker, and hands the
// memory a large parse freed back afterwards (also when read throws).
template <class F>
auto readSized(qsizetype size, F read) -> rest::Future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if (size <= kInlineAnswerBytes) {
        try {
            return rest::Future<R>::ready(read());
        } catch (...) {
            return rest::Future<R>::failed(std::current_exception());
        }
    }
    return rest::runInBackground([read = std::move(read), size]() mutable {
        struct Trim {
            qsizetype bytes;
            ~Trim() { giveBackFreedMemory(bytes); }
        } trim{size};
        return read();
    });
}

// Fails with the error whose kept answer is decoded (withDecodedBody), a large one on a worker.
template <class T>
rest::Future<T> failedWithDecodedBody(std::exception_ptr error) {
    return readSized(failureBodySize(error), [error]() -> T { std::rethrow_exception(withDecodedBody(error)); });
}

// The request as sent with its answer asked for as bytes: the HTTP client then only
// collects them, and the reading below decides where they are parsed.
inline rest::OperationArgs askingForBytes(const rest::OperationArgs& args) {
    rest::OperationArgs asBytes = args;
    asBytes.configure([before = args.change()](rest::RequestOptions& options) {
        if (before) before(options);
        options.responseType = rest::ResponseType::Bytes;
    });
    return asBytes;
}

// Every answer of the agent is read here: its bytes parsed as JSON (or kept as a text by
// its content type) and decoded with decode, a large one on a worker; the document lives
// only inside the read, what is kept is decode's value. A refusal's body is read alike.
template <class Cpp>
Answer<Cpp> readAnswer(const OperationGroup& group, const rest::OperationSpec& opSpec,
                       const rest::OperationArgs& args, rest::Decoder<Cpp> decode) {
    return rest::performRaw(group.httpClient(), opSpec, askingForBytes(args))
        .then([decode = std::move(decode)](const rest::Response& raw) {
            return readSized(raw.rawBody.size(), [decode, raw]() {
                return rest::decodeResponse<Cpp>(withDecodedBody(raw), decode);
            });
        })
        .catchError([](std::exception_ptr error) {
            return failedWithDecodedBody<rest::TypedResponse<Cpp>>(std::move(error));
        });
}

// Reads the body as T with the group's registry; a failure keeps the answer (rest frame).
template <class T>
Answer<typename wire::ValueTraits<T>::Cpp> typed(const OperationGroup& group, const rest::OperationSpec& opSpec,
                                                 const rest::OperationArgs& args) {
    using Cpp = typename wire::ValueTraits<T>::Cpp;
    const wire::Serializers* registry = &group.registry();
    return readAnswer<Cpp>(group, opSpec, args,
                           [registry](const nlohmann::ordered_json& body) { return registry->decodeAs<T>(body); });
}

// Any JSON value, as the agent sent it.
inline Answer<nlohmann::ordered_json> untyped(const OperationGroup& group, const rest::OperationSpec& opSpec,
                                              const rest::OperationArgs& args) {
    return readAnswer<nlohmann::ordered_json>(group, opSpec, args, jsonDecoder());
}

// A text: a JSON string, or a body that is no JSON.
inline Answer<QString> text(const OperationGroup& group, const rest::OperationSpec& opSpec,
                            const rest::OperationArgs& args) {
    return readAnswer<QString>(group, opSpec, args, textDecoder());
}

// The answer itself, its body decoded as the HTTP client would (Raw answers).
inline RawAnswer raw(const OperationGroup& group, const rest::OperationSpec& opSpec,
                     const rest::OperationArgs& args) {
    return rest::performRaw(group.httpClient(), opSpec, askingForBytes(args))
        .then([](const rest::Response& answer) {
            return readSized(answer.rawBody.size(), [answer]() { return withDecodedBody(answer); });
        })
        .catchError([](std::exception_ptr error) { return failedWithDecodedBody<rest::Response>(std::move(error)); });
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
