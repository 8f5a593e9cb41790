#include "screens/sync/shared/pass_loop.h"

namespace vardelo {

PassLoop::PassLoop(QObject* owner, QString disposedReason, std::function<void()> pass)
    : disposedReason_(std::move(disposedReason)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, owner, std::move(pass));
    silence_.setSingleShot(true);
    silence_.setInterval(kSilentAfter);
    QObject::connect(&silence_, &QTimer::timeout, owner, [this] {
        if (!disposed_) setSilent(true);
    });
}

void PassLoop::passBegan() {
    if (!disposed_) silence_.start();
}

void PassLoop::setSilent(bool silent) {
    if (silent_ == silent) return;
    silent_ = silent;
    if (silenceChanged_) silenceChanged_();
}

bool PassLoop::start() {
    if (started_) return false;
    started_ = true;
    return true;
}

void PassLoop::passEnded(bool agentUnreachable) {
    silence_.stop();
    setSilent(false);
    timer_.stop();
    timer_.start(agentUnreachable ? kUnreachableInterval : kPassInterval);
    ++passes_;
}

void PassLoop::dispose() {
    disposed_ = true;
    timer_.stop();
    silence_.stop();
    if (!token_.isCancelled()) token_.cancel(disposedReason_);
}

std::optional<std::chrono::milliseconds> PassLoop::pendingInterval() const {
    if (!timer_.isActive()) return std::nullopt;
    return timer_.intervalAsDuration();
}

}  // namespace vardelo
