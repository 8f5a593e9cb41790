#pragma once

// The one reading of a failed request's "no answer", for everything that decides whether a
// server or an agent is there and for the texts that say why a request failed.

#include <exception>

#include "rest/request_error.h"

namespace rest {

// The start of the message of an answer refused for its size.
inline constexpr const char* kAnswerTooLarge = "The answer is too large";

// What a failure says about the peer. Read from the request error's kind alone (a step's
// failure of kind Unknown whose cause is a request error is read by that cause).
enum class NoAnswer {
  answered,           // a status came (or the failure is no request's): the peer is there
  tooLarge,           // the peer answered, with more than the request keeps: it is there
  unreachable,        // no connection, or it went silent: refused, dropped, a time-out
  tooSlow,            // the peer is there but its answer came too slowly: below the floor, past a deadline
  tokenNotRefreshed,  // not sent: the credential had expired and could not be renewed
  certificate,        // the peer's certificate was refused
  cancelled,          // cancelled through its token
  other,              // refused before it went out, an answer not handled
};
NoAnswer classifyNoAnswer(const RequestError& error);
NoAnswer classifyNoAnswer(std::exception_ptr failure);

}  // namespace rest
