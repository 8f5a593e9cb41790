#include "session/server_reachability.h"

#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "session/token_interceptors.h"

namespace vardelo {

bool isServerUnreachable(std::exception_ptr failure) {
    const std::optional<rest::RequestError> error = rest::asRequestError(failure);
    if (!error) return false;
    if (rest::classifyNoAnswer(*error) == rest::NoAnswer::unreachable) return true;
    return !error->hasResponse() && error->kind() == rest::RequestError::Kind::Unknown &&
           error->message() == kTokenNotRefreshed;
}

}  // namespace vardelo
