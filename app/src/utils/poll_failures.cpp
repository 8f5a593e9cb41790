#include "utils/poll_failures.h"

#include "logging/app_logger.h"
#include "rest/request_error.h"

namespace vardelo {

void PollFailures::failed(std::exception_ptr failure, applog::AppLogger* log) {
    ++handled_;
    if (logged_) return;
    logged_ = true;
    // A trace without frames: the entry is its one line (the frames would only tell where
    // the timer runs).
    (log ? *log : logger())
        .e(prefix_ + rest::errorText(failure), std::nullopt, applog::StackTrace{});
}

}  // namespace vardelo
