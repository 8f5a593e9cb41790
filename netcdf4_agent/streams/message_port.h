// The UI thread's receiving end of a port to the plot worker. The send side may be called
// from any thread; every value it is given is delivered, one at a time and in the order sent,
// on the thread that made the port, through that thread's event loop. After close() nothing
// more is delivered, also not what was already on its way.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "netcdf4_agent/engine/plot_worker.h"

namespace netcdf4_agent {

template <class T>
class ReceivePort {
  public:
    explicit ReceivePort(std::function<void(T)> onMessage)
        : state_(std::make_shared<State>()) {
        state_->context = new QObject();
        state_->onMessage = std::move(onMessage);
    }
    ~ReceivePort() { close(); }
    ReceivePort(const ReceivePort&) = delete;
    ReceivePort& operator=(const ReceivePort&) = delete;

    SendPort<T> sendPort() const {
        std::weak_ptr<State> weak = state_;
        return [weak](T value) {
            auto state = weak.lock();
            if (!state) return;
            std::lock_guard lock(state->mutex);
            if (!state->context) return;
            QMetaObject::invokeMethod(
                state->context,
                [weak, value = std::move(value)]() mutable {
                    auto alive = weak.lock();
                    if (!alive || alive->closed) return;
                    // A copy, so that the handler may close the port while it runs.
                    auto handler = alive->onMessage;
                    if (handler) handler(std::move(value));
                },
                Qt::QueuedConnection);
        };
    }

    // Call on the thread that made the port.
    void close() {
        QObject* context = nullptr;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            context = std::exchange(state_->context, nullptr);
        }
        state_->onMessage = nullptr;
        // Later, not now: close() may run inside a delivery to that very object.
        if (context) context->deleteLater();
    }
    bool isClosed() const { return state_->closed; }

  private:
    struct State {
        std::mutex mutex;
        QObject* context = nullptr;  // lives on the thread that made the port
        bool closed = false;         // read and written on that thread only
        std::function<void(T)> onMessage;
    };
    std::shared_ptr<State> state_;
};

}  // namespace netcdf4_agent
