#pragma once
// The asynchronous result of a database operation.
//
// Every operation of FenlowDb and its data-access objects returns a DbFuture at once and
// completes when the database worker has run it. A caller either blocks on get() (tests,
// tools, background threads) or registers a callback with then(). Callbacks are handed to
// the database's ResultPoster, so an application can deliver them on its UI thread, e.g.
//   FenlowDb db(path, [](std::function<void()> f) {
//     QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
//   });
// Without a poster the callback runs on the worker thread (or at once in then() when the
// result is already there). A DbFuture is consumed once: by get() or by then().

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace fenlow {

// Delivers a completion callback to the thread that should run it.
using ResultPoster = std::function<void(std::function<void()>)>;

// Either a value or the failure of an operation.
template <class T>
class DbResult {
 public:
  static DbResult success(T value) { return DbResult(std::move(value), nullptr); }
  static DbResult failure(std::exception_ptr error) { return DbResult(std::nullopt, std::move(error)); }

  bool ok() const { return !error_; }
  std::exception_ptr error() const { return error_; }
  // The value; rethrows the failure.
  const T& value() const& {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }
  T value() && {
    if (error_) std::rethrow_exception(error_);
    return std::move(*value_);
  }

 private:
  DbResult(std::optional<T> v, std::exception_ptr e) : value_(std::move(v)), error_(std::move(e)) {}
  std::optional<T> value_;
  std::exception_ptr error_;
};

template <>
class DbResult<void> {
 public:
  static DbResult success() { return DbResult(nullptr); }
  static DbResult failure(std::exception_ptr error) { return DbResult(std::move(error)); }
  bool ok() const { return !error_; }
  std::exception_ptr error() const { return error_; }
  void value() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  explicit DbResult(std::exception_ptr e) : error_(std::move(e)) {}
  std::exception_ptr error_;
};

namespace detail {

template <class T>
class SharedState {
 public:
  using Continuation = std::function<void(DbResult<T>)>;

  explicit SharedState(std::shared_ptr<const ResultPoster> poster) : poster_(std::move(poster)) {}

  void complete(DbResult<T> result) {
    Continuation cont;
    {
      std::lock_guard lock(mutex_);
      if (result_) return;
      result_.emplace(std::move(result));
      if (continuation_) {
        cont = std::move(continuation_);
        continuation_ = nullptr;
        consumed_ = true;
      }
    }
    cv_.notify_all();
    if (cont) dispatch(std::move(cont), std::move(*result_));
  }

  void setContinuation(Continuation cont) {
    std::unique_lock lock(mutex_);
    if (consumed_ || continuation_) throw std::logic_error("DbFuture already consumed");
    if (!result_) {
      continuation_ = std::move(cont);
      return;
    }
    consumed_ = true;
    DbResult<T> r = std::move(*result_);
    lock.unlock();
    dispatch(std::move(cont), std::move(r));
  }

  DbResult<T> take() {
    std::unique_lock lock(mutex_);
    if (consumed_ || continuation_) throw std::logic_error("DbFuture already consumed");
    cv_.wait(lock, [&] { return result_.has_value(); });
    consumed_ = true;
    return std::move(*result_);
  }

  bool ready() const {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }

  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, d, [&] { return result_.has_value(); });
  }

 private:
  void dispatch(Continuation cont, DbResult<T> r) {
    if (poster_ && *poster_) {
      (*poster_)([cont = std::move(cont), r = std::move(r)]() mutable { cont(std::move(r)); });
    } else {
      cont(std::move(r));
    }
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::optional<DbResult<T>> result_;
  Continuation continuation_;
  bool consumed_ = false;
  std::shared_ptr<const ResultPoster> poster_;
};

}  // namespace detail

template <class T>
class DbFuture {
 public:
  DbFuture() = default;
  explicit DbFuture(std::shared_ptr<detail::SharedState<T>> s) : state_(std::move(s)) {}

  bool valid() const { return state_ != nullptr; }
  bool isReady() const { return state_->ready(); }
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> d) const {
    return state_->waitFor(d);
  }
  // Blocks until done; returns the value or rethrows the failure.
  T get() {
    if constexpr (std::is_void_v<T>) {
      state_->take().value();
    } else {
      return state_->take().value();
    }
  }
  // Blocks until done; returns the result without throwing.
  DbResult<T> result() { return state_->take(); }
  // Registers the completion callback (delivered through the ResultPoster).
  void then(std::function<void(DbResult<T>)> callback) { state_->setContinuation(std::move(callback)); }

 private:
  std::shared_ptr<detail::SharedState<T>> state_;
};

template <class T>
class DbPromise {
 public:
  explicit DbPromise(std::shared_ptr<const ResultPoster> poster = nullptr)
      : state_(std::make_shared<detail::SharedState<T>>(std::move(poster))) {}
  DbFuture<T> future() const { return DbFuture<T>(state_); }
  template <class U = T>
  void setValue(U&& v) requires(!std::is_void_v<T>) {
    state_->complete(DbResult<T>::success(std::forward<U>(v)));
  }
  void setValue() requires std::is_void_v<T> { state_->complete(DbResult<T>::success()); }
  void setError(std::exception_ptr e) { state_->complete(DbResult<T>::failure(std::move(e))); }

 private:
  std::shared_ptr<detail::SharedState<T>> state_;
};

}  // namespace fenlow
