#pragma once

#include <exception>

namespace vardelo {

// The server could not be reached: a request that got no answer because the connection
// failed or timed out, or one refused because the token refresh it waited for could not
// reach the server either, or one whose answer came too slowly to be read. A server that
// answered (any status) is reachable.
bool isServerUnreachable(std::exception_ptr failure);
// The server began its answer but sent it slower than the read's floor (a drip).
bool isServerTooSlow(std::exception_ptr failure);
// The server answered with a status the request accepts, but its answer is not of the shape
// the request reads (a wrong type, a missing key, not JSON).
bool isUnreadableAnswer(std::exception_ptr failure);
// What a view says then, beside a way to ask again.
inline constexpr const char* kUnreadableAnswerText = "The server's answer could not be read.";

}  // namespace vardelo
