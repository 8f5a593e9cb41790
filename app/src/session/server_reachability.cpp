#include "session/server_reachability.h"

#include "rest/request_error.h"
#include "session/token_interceptors.h"

namespace vardelo {

bool isServerUnreachable(std::exception_ptr failure) {
    const std::optional<rest::RequestError> error = rest::asRequestError(failure);
    if (!error || error->hasResponse()) return false;
    switch (error->kind()) {
        case rest::RequestError::Kind::ConnectionTimeout:
        case rest::RequestError::Kind::SendTimeout:
        case rest::RequestError::Kind::ReceiveTimeout:
        case rest::RequestError::Kind::ConnectionError:
            return true;
        case rest::RequestError::Kind::Unknown:
            return error->message() == kTokenNotRefreshed;
        default:
            return false;
    }
}

}  // namespace vardelo
