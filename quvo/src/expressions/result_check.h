// The result check of the operations that the library answers with a handle:
// null fails with "<name> failed: <the thread's last library error>".
#pragma once

#include "base/array_state.h"

#include <stdexcept>
#include <string>

namespace quvo::detail {

// For a handle that the binding already counted.
inline ndarray wrapResult(void* handle, const char* name) {
    if (!handle)
        throw std::runtime_error(std::string(name) +
                                 " failed: " + QuvoBindings::instance().lastErrorMessage());
    return ndarray::fromHandle(handle);
}

// For a handle straight from a function looked up at the call.
inline ndarray checkResult(void* handle, const char* name) {
    QuvoBindings::noteNewHandle(handle);
    return wrapResult(handle, name);
}

// A function looked up by its name at this call.
template <class Fn>
Fn lookupNow(const char* name) {
    return QuvoBindings::instance().lookupAs<Fn>(name);
}

}  // namespace quvo::detail
