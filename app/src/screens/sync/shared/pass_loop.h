#pragma once

// The polling loop of the console's views: the first pass at once, then one pass an
// interval after the previous one ended, longer while the agent is unreachable. Disposing
// stops the timer and cancels every request made with the token; outcomes that report
// afterwards find the owner disposed through its Live guard. A pass that has heard nothing
// from the agent for kSilentAfter makes it "silent" until bytes arrive or the pass ends; a
// long answer whose bytes keep coming is never silence.

#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "rest/request.h"

namespace vardelo {

class PassLoop {
  public:
    static constexpr std::chrono::milliseconds kPassInterval{1000};
    static constexpr std::chrono::milliseconds kUnreachableInterval{10000};
    static constexpr std::chrono::milliseconds kSilentAfter{5000};
    static inline const QString kNotAnswering = QStringLiteral("The agent is not answering");

    // `pass` runs on every timeout, in the owner's thread.
    PassLoop(QObject* owner, QString disposedReason, std::function<void()> pass);
    ~PassLoop();
    PassLoop(const PassLoop&) = delete;
    PassLoop& operator=(const PassLoop&) = delete;

    // Whether this is the first call; later ones do nothing.
    bool start();
    // A pass begins: the silence clock starts, and starts again with each arrival of bytes.
    void passBegan();
    // A pass ended: counts it, ends any silence and arms the next one.
    void passEnded(bool agentUnreachable);
    // Whether the running pass has heard nothing from the agent for kSilentAfter.
    bool silent() const { return silent_; }
    // Called in the owner's thread whenever silent() changes.
    void onSilenceChanged(std::function<void()> changed) { silenceChanged_ = std::move(changed); }
    // No pass is armed until the next passEnded.
    void stop() { timer_.stop(); }
    void dispose();

    bool disposed() const { return disposed_; }
    int passesCompleted() const { return passes_; }
    // The interval of the armed next pass; none while a pass runs or after disposal.
    std::optional<std::chrono::milliseconds> pendingInterval() const;
    // The interval the last pass was armed with, also while the next pass runs.
    std::chrono::milliseconds armedInterval() const { return timer_.intervalAsDuration(); }
    const rest::CancelToken& token() const { return token_; }

  private:
    QString disposedReason_;
    void setSilent(bool silent);

    QTimer timer_;
    QTimer silence_;
    std::function<void()> silenceChanged_;
    rest::CancelToken token_;
    bool silent_ = false;
    bool passRunning_ = false;
    bool started_ = false;
    bool disposed_ = false;
    int passes_ = 0;
};

// A guard on a polling state that also turns false once the state is being disposed.
template <class State>
class Live {
  public:
    explicit Live(State* state) : state_(state) {}
    explicit operator bool() const { return state_ && !state_->isDisposed(); }
    State* operator->() const { return state_.data(); }

  private:
    QPointer<State> state_;
};

}  // namespace vardelo
