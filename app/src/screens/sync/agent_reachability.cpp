#include "screens/sync/agent_reachability.h"

#include "rest/request_error.h"

namespace vardelo {

namespace {

bool isConnectionFailure(const std::exception_ptr& inner) {
    const auto cause = rest::asRequestError(inner);
    return cause && (cause->kind() == rest::RequestError::Kind::ConnectionError ||
                     cause->kind() == rest::RequestError::Kind::ConnectionTimeout);
}

}  // namespace

bool isAgentUnreachable(std::exception_ptr error) {
    if (!error) return false;
    const auto request = rest::asRequestError(error);
    if (!request) return false;
    using Kind = rest::RequestError::Kind;
    switch (request->kind()) {
        case Kind::ConnectionTimeout:
        case Kind::ConnectionError:
            return true;
        case Kind::Cancel:
            return false;
        default:
            return isConnectionFailure(request->causeException()) || !request->hasResponse();
    }
}

}  // namespace vardelo
