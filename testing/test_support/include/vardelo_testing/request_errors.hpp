#pragma once
// The failure of a REST request, for tests that expect one (target vardelo_rest_test_support).
#include "rest/rest.h"

#include <stdexcept>
#include <string>

namespace vardelo_testing {

// The RequestError that a future failed with; throws when it finished otherwise. The limit
// only ends a request that hangs.
template <class T>
rest::RequestError requestErrorOf(const rest::Future<T>& future, int timeoutMs = 60000) {
    if (!future.wait(timeoutMs)) throw std::runtime_error("the request did not finish in time");
    auto error = rest::asRequestError(future.error());
    if (!error)
        throw std::runtime_error(future.hasError() ? "failed with another error: " + rest::errorText(future.error()).toStdString()
                                                   : "the request succeeded");
    return *error;
}

}  // namespace vardelo_testing
