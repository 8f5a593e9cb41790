/*
 * Times a repeating pass with two single-shot timers: one arms the next pass, the other detects
 * silence during the running one. The owner runs the pass and brackets it with passBegan and
 * passEnded; only passEnded arms the next, so passes do not pile up behind a slow answer.
 */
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
    // Bytes of any answer of the pass mean the agent is answering.
    token_.onArrival([this] {
        // Bytes that arrive between passes or after disposal must not start the silence clock.
        if (disposed_ || !passRunning_) return;
        silence_.start();
        setSilent(false);
    });
}

// The handler captures this, so it is dropped before the members go.
PassLoop::~PassLoop() { token_.onArrival({}); }

void PassLoop::passBegan() {
    if (disposed_) return;
    passRunning_ = true;
    silence_.start();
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
    passRunning_ = false;
    silence_.stop();
    setSilent(false);
    timer_.stop();
    timer_.start(agentUnreachable ? kUnreachableInterval : kPassInterval);
    ++passes_;
}

void PassLoop::dispose() {
    // Set before the cancel, so handlers it triggers already find the loop disposed.
    disposed_ = true;
    passRunning_ = false;
    timer_.stop();
    silence_.stop();
    if (!token_.isCancelled()) token_.cancel(disposedReason_);
}

std::optional<std::chrono::milliseconds> PassLoop::pendingInterval() const {
    if (!timer_.isActive()) return std::nullopt;
    return timer_.intervalAsDuration();
}

}  // namespace vardelo
