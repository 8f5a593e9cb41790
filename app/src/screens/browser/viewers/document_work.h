#pragma once

// The work of the document viewers (reading and building a rendered document) runs on
// workers of its own: it is told to stop when its viewer goes or the program ends, and the
// end of the program never waits for it.

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "rest/future.h"

namespace vardelo::viewers {

// Asked by a viewer's work between its steps: its viewer went or the program is ending.
class WorkStop {
  public:
    void request() { stop_.store(true); }
    bool requested() const;

  private:
    std::atomic<bool> stop_{false};
};

// Thrown by a work that saw its stop; its future then fails, which nobody waits for.
struct WorkStopped : std::exception {
    const char* what() const noexcept override { return "stopped"; }
};

// Works started and not yet ended, queued ones included.
int documentWorkRunning();
// Works that saw their stop and ended early, since the program started.
int documentWorkStopped();

// The end of the program: every work is told to stop and no result is delivered any more.
// Answers how many works were still running; the caller does not wait for them.
int endDocumentWork();

// The last step of the program before its teardown: when works are still running, they are
// told to stop and the process ends here with the code (its output flushed), without the
// teardown, which would take the application from under them. Returns when none runs.
void endProgramWithoutWaitingForDocumentWork(int code);

namespace detail {
void startDocumentWork(std::function<void()> task);
// Hands the result to the UI thread unless the program is ending.
void deliverDocumentWork(std::function<void()> deliver);
void documentWorkEnded(bool stopped);
}  // namespace detail

// Runs work on the document viewers' workers; the future completes on the UI thread.
template <class F>
auto runDocumentWork(std::shared_ptr<WorkStop> stop, F work)
    -> rest::Future<std::invoke_result_t<F&, const WorkStop&>> {
    using T = std::invoke_result_t<F&, const WorkStop&>;
    rest::Promise<T> promise;
    detail::startDocumentWork([promise, stop, work = std::move(work)]() mutable {
        auto value = std::make_shared<std::optional<T>>();
        std::exception_ptr error;
        bool stopped = false;
        try {
            if (stop->requested()) throw WorkStopped();
            value->emplace(work(*stop));
        } catch (const WorkStopped&) {
            stopped = true;
            error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        detail::deliverDocumentWork([promise, value, error]() mutable {
            if (error)
                promise.reject(error);
            else
                promise.resolve(std::move(**value));
        });
        detail::documentWorkEnded(stopped);
    });
    return promise.future();
}

}  // namespace vardelo::viewers
