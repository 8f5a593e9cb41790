#pragma once

// A small single-threaded promise/future pair for work that completes later on the
// Qt event loop of the calling thread. Callbacks run synchronously when the result
// is set (or at once when attached to a finished future); nothing here locks. A callback
// passed to onFinished/onValue/onError must not throw (then/catchError turn what their
// function throws into the error of the next future).

#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace rest {

// The value of a future that completes without one.
struct Unit {
  bool operator==(const Unit&) const = default;
};

// Raised by Future::get when the wait ran out before the result arrived.
class FutureTimeout : public std::runtime_error {
 public:
  FutureTimeout() : std::runtime_error("the result did not arrive in time") {}
};

template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

template <class T>
struct FutureState {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  std::vector<std::function<void()>> callbacks;

  void finish() {
    done = true;
    auto pending = std::move(callbacks);
    callbacks.clear();
    for (auto& callback : pending) callback();
  }
};

template <class X>
struct IsFuture : std::false_type {};
template <class X>
struct IsFuture<Future<X>> : std::true_type {
  using Inner = X;
};

}  // namespace detail

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}

  Future<T> future() const { return Future<T>(state_); }
  bool isDone() const { return state_->done; }

  // The first of resolve/reject wins; later calls are ignored.
  void resolve(T value) const {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    state_->finish();
  }
  void reject(std::exception_ptr error) const {
    if (state_->done) return;
    state_->error = std::move(error);
    state_->finish();
  }
  template <class E, class = std::enable_if_t<!std::is_same_v<std::decay_t<E>, std::exception_ptr>>>
  void reject(E&& error) const {
    reject(std::make_exception_ptr(std::forward<E>(error)));
  }

  // Completes this promise with whatever the other future completes with.
  void follow(const Future<T>& other) const;

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Future {
 public:
  using ValueType = T;

  // An invalid future: never completes.
  Future() = default;

  static Future ready(T value) {
    Promise<T> promise;
    promise.resolve(std::move(value));
    return promise.future();
  }
  static Future failed(std::exception_ptr error) {
    Promise<T> promise;
    promise.reject(std::move(error));
    return promise.future();
  }
  template <class E>
  static Future failed(E&& error) {
    return failed(std::make_exception_ptr(std::forward<E>(error)));
  }

  bool isValid() const { return static_cast<bool>(state_); }
  bool isFinished() const { return state_ && state_->done; }
  bool hasValue() const { return isFinished() && state_->value.has_value(); }
  bool hasError() const { return isFinished() && static_cast<bool>(state_->error); }

  // Precondition: hasValue().
  const T& value() const {
    if (!hasValue()) throw std::logic_error("Future::value on a future without a value");
    return *state_->value;
  }
  std::exception_ptr error() const { return isFinished() ? state_->error : nullptr; }

  // Runs the callback once the future is finished (at once when it already is).
  const Future& onFinished(std::function<void(const Future&)> callback) const {
    if (!state_) return *this;
    auto self = *this;
    auto run = [self, callback = std::move(callback)]() { callback(self); };
    if (state_->done)
      run();
    else
      state_->callbacks.push_back(std::move(run));
    return *this;
  }
  const Future& onValue(std::function<void(const T&)> callback) const {
    return onFinished([callback = std::move(callback)](const Future& f) {
      if (f.hasValue()) callback(f.value());
    });
  }
  const Future& onError(std::function<void(std::exception_ptr)> callback) const {
    return onFinished([callback = std::move(callback)](const Future& f) {
      if (f.hasError()) callback(f.error());
    });
  }

  // Continues with f(value). f may return a plain value, a Future, or nothing (giving
  // Future<Unit>). An error skips f and passes on; an exception thrown by f becomes the
  // error of the returned future.
  template <class F>
  auto then(F&& f) const {
    using R = std::invoke_result_t<F, const T&>;
    if constexpr (std::is_void_v<R>) {
      Promise<Unit> next;
      onFinished([next, f = std::forward<F>(f)](const Future& self) mutable {
        if (self.hasError()) return next.reject(self.error());
        try {
          f(self.value());
          next.resolve(Unit{});
        } catch (...) {
          next.reject(std::current_exception());
        }
      });
      return next.future();
    } else if constexpr (detail::IsFuture<R>::value) {
      using U = typename detail::IsFuture<R>::Inner;
      Promise<U> next;
      onFinished([next, f = std::forward<F>(f)](const Future& self) mutable {
        if (self.hasError()) return next.reject(self.error());
        try {
          next.follow(f(self.value()));
        } catch (...) {
          next.reject(std::current_exception());
        }
      });
      return next.future();
    } else {
      Promise<R> next;
      onFinished([next, f = std::forward<F>(f)](const Future& self) mutable {
        if (self.hasError()) return next.reject(self.error());
        try {
          next.resolve(f(self.value()));
        } catch (...) {
          next.reject(std::current_exception());
        }
      });
      return next.future();
    }
  }

  // Recovers from an error with f(error), which returns a T or a Future<T>, or rethrows.
  template <class F>
  Future<T> catchError(F&& f) const {
    using R = std::invoke_result_t<F, std::exception_ptr>;
    Promise<T> next;
    onFinished([next, f = std::forward<F>(f)](const Future& self) mutable {
      if (!self.hasError()) return next.resolve(self.value());
      try {
        if constexpr (detail::IsFuture<R>::value)
          next.follow(f(self.error()));
        else
          next.resolve(f(self.error()));
      } catch (...) {
        next.reject(std::current_exception());
      }
    });
    return next.future();
  }

  // Spins a local event loop until the future is finished or the time (ms, -1 for no
  // limit) is over. Answers whether it finished.
  bool wait(int timeoutMs = -1) const {
    if (!state_) return false;
    if (state_->done) return true;
    QEventLoop loop;
    auto alive = std::make_shared<QEventLoop*>(&loop);
    state_->callbacks.push_back([alive]() {
      if (*alive) (*alive)->quit();
    });
    QTimer timer;
    if (timeoutMs >= 0) {
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(timeoutMs);
    }
    if (!state_->done) loop.exec();
    *alive = nullptr;
    return state_->done;
  }

  // Waits, then answers the value or rethrows the error (FutureTimeout when not finished).
  T get(int timeoutMs = -1) const {
    if (!wait(timeoutMs)) throw FutureTimeout();
    if (state_->error) std::rethrow_exception(state_->error);
    return *state_->value;
  }

 private:
  friend class Promise<T>;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
void Promise<T>::follow(const Future<T>& other) const {
  auto self = *this;
  if (!other.isValid()) {
    self.reject(std::make_exception_ptr(std::logic_error("followed an invalid future")));
    return;
  }
  other.onFinished([self](const Future<T>& f) {
    if (f.hasError())
      self.reject(f.error());
    else
      self.resolve(f.value());
  });
}

// A future that completes with Unit after the given time on the event loop.
inline Future<Unit> delay(int milliseconds) {
  Promise<Unit> promise;
  QTimer::singleShot(milliseconds, [promise]() { promise.resolve(Unit{}); });
  return promise.future();
}

}  // namespace rest
