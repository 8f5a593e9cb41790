#pragma once

// Coroutines over rest::Future, so the session's multi-step operations read in the order
// they run. A function returning rest::Future<T> may use co_await on a rest::Future<U>
// and ends with co_return (rest::Unit{} for Future<Unit>); what it throws fails its
// future. Everything runs on the calling thread's event loop: a suspended coroutine
// resumes inside the completion of the future it waits for, unless an object it was given
// (a CoroutineOwner: the gateway, the local database) is gone by then.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/coroutine_owner.h"
#include "fenlow/db_future.h"
#include "rest/future.h"

namespace rest {

// The wait of a coroutine on a future. Once the future is finished the coroutine goes on,
// unless an owner it was given is gone by then: its frame is destroyed where it waited (its
// locals released, its own future failed with CoroutineOwnerGone) and nothing of it runs.
template <class T>
struct FutureAwaiter {
    Future<T> future;
    const std::vector<vardelo::CoroutineOwner::Watch>* owners = nullptr;
    bool await_ready() const noexcept { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        future.onFinished([handle, owners = owners](const Future<T>&) {
            if (owners)
                for (const auto& alive : *owners)
                    if (!*alive) {
                        handle.destroy();
                        return;
                    }
            handle.resume();
        });
    }
    T await_resume() {
        if (future.hasError()) std::rethrow_exception(future.error());
        return future.value();
    }
};

template <class T>
FutureAwaiter<T> operator co_await(Future<T> future) {
    return FutureAwaiter<T>{std::move(future)};
}

}  // namespace rest

// The owners a coroutine is given are its arguments (the object of a member coroutine
// included) that are CoroutineOwners or hold them; they are noted when it starts.
template <class T, class... Args>
struct std::coroutine_traits<rest::Future<T>, Args...> {
    struct promise_type {
        rest::Promise<T> promise;
        std::vector<vardelo::CoroutineOwner::Watch> owners;

        template <class... A>
        explicit promise_type(A&... args) {
            (note(args), ...);
        }
        promise_type(const promise_type&) = delete;
        promise_type& operator=(const promise_type&) = delete;
        // Destroyed where it waited: the callers learn it ended (a finished one is done).
        ~promise_type() {
            if (promise.isDone()) return;
            const rest::Promise<T> ending = promise;
            ending.reject(vardelo::CoroutineOwnerGone());
        }

        rest::Future<T> get_return_object() { return promise.future(); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_value(T value) { promise.resolve(std::move(value)); }
        void unhandled_exception() { promise.reject(std::current_exception()); }
        template <class U>
        rest::FutureAwaiter<U> await_transform(rest::Future<U> future) {
            return rest::FutureAwaiter<U>{std::move(future), owners.empty() ? nullptr : &owners};
        }

      private:
        template <class A>
        void note(const A& arg) {
            if constexpr (std::is_class_v<A> && std::is_base_of_v<vardelo::CoroutineOwner, A>) {
                owners.push_back(arg.coroutineWatch());
            } else if constexpr (vardelo::HoldsCoroutineOwners<A>) {
                for (auto& watch : arg.coroutineWatches()) owners.push_back(std::move(watch));
            }
        }
    };
};

namespace vardelo {

// The wait of withTimeout ran out.
class OperationTimeout : public std::runtime_error {
  public:
    explicit OperationTimeout(std::chrono::milliseconds after)
        : std::runtime_error("the operation did not complete within " +
                             std::to_string(after.count()) + " ms"),
          after_(after) {}
    std::chrono::milliseconds after() const { return after_; }

  private:
    std::chrono::milliseconds after_;
};

// Completes like `future`, or fails with OperationTimeout when it has not completed after
// `limit`. The work behind `future` goes on; its late result is dropped.
template <class T>
rest::Future<T> withTimeout(rest::Future<T> future, std::chrono::milliseconds limit) {
    rest::Promise<T> promise;
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout,
                     [promise, limit]() { promise.reject(OperationTimeout(limit)); });
    timer->start(static_cast<int>(limit.count()));
    future.onFinished([promise, timer](const rest::Future<T>& done) {
        timer->stop();
        if (done.hasError())
            promise.reject(done.error());
        else
            promise.resolve(done.value());
    });
    return promise.future();
}

inline rest::Future<rest::Unit> delayFor(std::chrono::milliseconds wait) {
    return rest::delay(static_cast<int>(wait.count()));
}

// A database result as a future completed on the application object's thread, whatever
// thread the database hands its result to.
template <class T>
rest::Future<T> onUiThread(fenlow::DbFuture<T> future) {
    rest::Promise<T> promise;
    future.then([promise](fenlow::DbResult<T> result) {
        auto deliver = [promise, result = std::move(result)]() mutable {
            if (result.ok())
                promise.resolve(std::move(result).value());
            else
                promise.reject(result.error());
        };
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
        else
            deliver();
    });
    return promise.future();
}

inline rest::Future<rest::Unit> onUiThread(fenlow::DbFuture<void> future) {
    rest::Promise<rest::Unit> promise;
    future.then([promise](fenlow::DbResult<void> result) {
        auto deliver = [promise, result = std::move(result)]() {
            if (result.ok())
                promise.resolve(rest::Unit{});
            else
                promise.reject(result.error());
        };
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
        else
            deliver();
    });
    return promise.future();
}

// The future of a request whose answer does not matter, only that it came (or failed).
template <class Answer>
rest::Future<rest::Unit> ignoreAnswer(Answer answer) {
    return answer.then([](const auto&) {});
}

}  // namespace vardelo
