#pragma once
// How an agent's answer is read: its bytes come from the HTTP client untouched, and are
// parsed and decoded here, on a worker thread once they are large, so a list of several
// megabytes never holds the UI thread; the JSON document lives only while its records are
// made, and memory freed by a large parse is handed back to the system.
#include <QByteArray>
#include <exception>

#include <nlohmann/json.hpp>

#include "rest/response.h"

namespace sync_client::detail {

// Answers up to this size are read where they arrive.
inline constexpr qsizetype kInlineAnswerBytes = 256 * 1024;
// After a parse of at least this size the freed heap is trimmed.
inline constexpr qsizetype kTrimAfterBytes = 4 * 1024 * 1024;

// The answer's body decoded as the HTTP client decodes JSON answers: JSON by its content
// type, else a text; throws rest::RequestError (kind Unknown, the answer kept) for a JSON
// content type whose body does not parse.
rest::Response withDecodedBody(rest::Response response);
// The same for the answer a failure keeps, so error texts read its JSON as before.
std::exception_ptr withDecodedBody(std::exception_ptr error);

// The size of the body a failure keeps, 0 without one.
qsizetype failureBodySize(const std::exception_ptr& error);

// Counts a parse of that many bytes on the thread it runs on (see answerBytesParsed).
void countAnswerBytesParsed(qsizetype bytes);

// Glibc keeps what a worker freed in that thread's arena; after a large parse it goes back.
void giveBackFreedMemory(qsizetype parsedBytes);

}  // namespace sync_client::detail
