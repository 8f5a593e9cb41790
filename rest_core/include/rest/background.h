#pragma once

// Work on the global thread pool whose result arrives on the application object's thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "rest/future.h"

namespace rest {

// Runs work on the global thread pool and completes the future on the application
// object's thread (the UI thread). Without an application object the work runs at once.
template <class F>
auto runInBackground(F work) -> rest::Future<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    rest::Promise<T> promise;
    QCoreApplication* app = QCoreApplication::instance();
    auto task = [promise, work = std::move(work), app]() mutable {
        auto value = std::make_shared<std::optional<T>>();
        std::exception_ptr error;
        try {
            value->emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        auto deliver = [promise, value, error]() {
            if (error)
                promise.reject(error);
            else
                promise.resolve(std::move(**value));
        };
        if (app)
            QMetaObject::invokeMethod(app, deliver, Qt::QueuedConnection);
        else
            deliver();
    };
    if (app)
        QThreadPool::globalInstance()->start(std::move(task));
    else
        task();
    return promise.future();
}

// Answers above this many bytes are parsed and decoded off the UI thread.
inline constexpr qint64 kBackgroundDecodeBytes = 256 * 1024;

// Work that would hold the UI thread: called there, it runs on the global thread pool and the
// future completes back on the UI thread (runInBackground); called on any other thread (which
// is no UI thread), it runs at once and the future is complete on return.
template <class F>
auto offUiThread(F work) -> rest::Future<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) return runInBackground(std::move(work));
    try {
        return rest::Future<T>::ready(work());
    } catch (...) {
        return rest::Future<T>::failed(std::current_exception());
    }
}

}  // namespace rest
