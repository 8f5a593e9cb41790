/*
 * Turns an agent's raw answer bytes into a JSON document or a text, and counts those bytes by the
 * thread that read them. A good answer goes through the rest::Response overload of
 * withDecodedBody, a failed one through the std::exception_ptr overload; both leave the choice
 * between JSON and text to decodeInPlace. They differ on broken JSON: the first throws a
 * RequestError, the second keeps the body as text. The two counters are shared by all threads, so
 * they are atomics.
 */
#include "answer_reading.hpp"

#include <malloc.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>

#include "rest/request_error.h"
#include "sync_client/answer_parsing.hpp"

namespace sync_client {

namespace {
std::atomic<std::int64_t> parsedOnMainThread{0};
std::atomic<std::int64_t> parsedElsewhere{0};

// Without a QCoreApplication instance the bytes count as parsed elsewhere.
void countParsed(qsizetype bytes) {
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    (onMain ? parsedOnMainThread : parsedElsewhere).fetch_add(bytes, std::memory_order_relaxed);
}
}  // namespace

void detail::countAnswerBytesParsed(qsizetype bytes) { countParsed(bytes); }

AnswerBytesParsed answerBytesParsed() {
    return {parsedOnMainThread.load(std::memory_order_relaxed), parsedElsewhere.load(std::memory_order_relaxed)};
}

}  // namespace sync_client

namespace sync_client::detail {

namespace {

bool isJsonType(const QString& contentType) {
    // Parameters and case are dropped first: "Application/Problem+JSON; charset=utf-8" becomes
    // "application/problem+json" and matches by its suffix.
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return mime == QLatin1String("application/json") || mime == QLatin1String("text/json") ||
           mime.endsWith(QLatin1String("+json"));
}

// Throws the parser's message when a JSON body does not parse.
void decodeInPlace(rest::Response& response) {
    // A body that is no longer bytes was decoded before, so a second pass neither changes nor
    // counts it.
    if (!response.data.isBytes()) return;
    response.request.responseType = rest::ResponseType::Json;
    countParsed(response.rawBody.size());
    const QString contentType =
        response.headers.value(QStringLiteral("Content-Type")).value_or(QString());
    if (!isJsonType(contentType)) {
        response.data = rest::ResponseBody::fromText(QString::fromUtf8(response.rawBody));
        return;
    }
    try {
        response.data = rest::ResponseBody::fromJson(nlohmann::ordered_json::parse(
            response.rawBody.constBegin(), response.rawBody.constEnd()));
    } catch (const std::exception&) {
        // The text is set before the rethrow, so both callers still hold a readable answer.
        response.data = rest::ResponseBody::fromText(QString::fromUtf8(response.rawBody));
        throw;
    }
}

}  // namespace

rest::Response withDecodedBody(rest::Response response) {
    try {
        decodeInPlace(response);
    } catch (const std::exception& e) {
        const QString cause = QString::fromUtf8(e.what());
        // Copied beforehand because the response is moved into the same constructor call.
        rest::RequestOptions request = response.request;
        throw rest::RequestError(rest::RequestError::Kind::Unknown, request,
                                 QStringLiteral("The answer is not valid JSON: ") + cause,
                                 std::move(response), cause);
    }
    return response;
}

std::exception_ptr withDecodedBody(std::exception_ptr error) {
    auto failure = rest::asRequestError(error);
    // Errors with nothing to decode come back as the same pointer.
    if (!failure || !failure->hasResponse() || !failure->response()->data.isBytes()) return error;
    rest::Response response = *failure->response();
    try {
        decodeInPlace(response);
    } catch (const std::exception&) {
        // A refusal whose JSON does not parse is shown as its text.
    }
    return std::make_exception_ptr(rest::RequestError(failure->kind(), failure->request(),
                                                      failure->message(), std::move(response),
                                                      failure->cause(), failure->causeException()));
}

qsizetype failureBodySize(const std::exception_ptr& error) {
    const auto failure = rest::asRequestError(error);
    if (!failure || !failure->hasResponse()) return 0;
    return failure->response()->rawBody.size();
}

void giveBackFreedMemory(qsizetype parsedBytes) {
    if (parsedBytes >= kTrimAfterBytes) malloc_trim(0);
}

}  // namespace sync_client::detail
