#pragma once

#include <QString>
#include <exception>

#include "logging/app_logger.h"

namespace vardelo::transfer {

// The failure with every presigned link in its texts cut before the query: a RequestError
// stays a RequestError of the same kind (request and answer kept, link and texts
// redacted); anything else is passed on as it is.
std::exception_ptr redactedFailure(std::exception_ptr failure);
// The text of a failure for a log line, links redacted.
QString failureText(std::exception_ptr failure);

// The given logger, or the application logger.
inline applog::AppLogger& loggerOr(applog::AppLogger* log) {
    return log ? *log : logger();
}

}  // namespace vardelo::transfer
