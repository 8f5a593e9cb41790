/*
 * Answers yes-or-no questions about a failed request by reading its exception through the rest
 * layer's classification.
 */
#include "session/server_reachability.h"

#include "rest/no_answer.h"
#include "rest/request_error.h"

namespace vardelo {

// A too slow answer counts here as well, so a caller that words the two differently asks
// isServerTooSlow first.
bool isServerUnreachable(std::exception_ptr failure) {
    const rest::NoAnswer reading = rest::classifyNoAnswer(failure);
    return reading == rest::NoAnswer::unreachable || reading == rest::NoAnswer::tooSlow ||
           reading == rest::NoAnswer::tokenNotRefreshed;
}

bool isUnreadableAnswer(std::exception_ptr failure) {
    const auto error = rest::asRequestError(failure);
    return error && error->kind() == rest::RequestError::Kind::Unknown && error->hasResponse() &&
           error->request().isStatusAccepted(error->statusCode());
}

bool isServerTooSlow(std::exception_ptr failure) {
    return rest::classifyNoAnswer(failure) == rest::NoAnswer::tooSlow;
}

}  // namespace vardelo
