#pragma once

// A failure's text followed by the stack it is logged from, for the session's error log lines.

#include <QString>

#include <exception>

#include "logging/stack_trace.h"
#include "rest/request_error.h"

namespace vardelo {

inline QString failureWithTrace(std::exception_ptr failure) {
    return rest::errorText(failure) + QLatin1Char('\n') + applog::StackTrace::current().toString();
}

}  // namespace vardelo
