#pragma once

// The one reading of a failed request's "no answer", for everything that decides whether a
// server or an agent is there.

#include <exception>

#include "rest/request_error.h"

namespace rest {

// The start of the message of an answer refused for its size.
inline constexpr const char* kAnswerTooLarge = "The answer is too large";

// What a failure says about the peer: the one reading of "no answer" for everything that
// decides whether a server or an agent is there.
enum class NoAnswer {
  answered,     // a status came (or the failure is no request's): the peer is there
  tooLarge,     // the peer answered, with more than the request keeps: it is there
  unreachable,  // no connection, or it went silent: refused, dropped, a time-out
  cancelled,    // cancelled through its token
  other,        // refused before it went out, a TLS failure, an answer not handled
};
NoAnswer classifyNoAnswer(const RequestError& error);
NoAnswer classifyNoAnswer(std::exception_ptr failure);

}  // namespace rest
