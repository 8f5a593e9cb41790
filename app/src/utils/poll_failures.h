#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace vardelo {

namespace applog {
class AppLogger;
}

// The failures of a request repeated on a timer. While the server is away such a request
// fails every few seconds: the first failure of a run is logged at error level, as one line
// without stack frames, and the rest of the run is not, until one succeeds.
class PollFailures {
  public:
    explicit PollFailures(QString prefix = QString()) : prefix_(std::move(prefix)) {}

    // On the given logger, or the application logger when none.
    void failed(std::exception_ptr failure, applog::AppLogger* log = nullptr);
    void succeeded() {
        ++handled_;
        logged_ = false;
    }
    bool logged() const { return logged_; }
    // The outcomes told so far, failed or succeeded (tests wait for an answer's handling).
    int handled() const { return handled_; }

  private:
    QString prefix_;
    bool logged_ = false;
    int handled_ = 0;
};

}  // namespace vardelo
