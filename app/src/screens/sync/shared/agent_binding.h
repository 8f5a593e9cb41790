#pragma once

// The agent a console dialog was opened for. SyncMgr's one client follows the active agent,
// and a dialog can outlive a switch (Sync Settings opened from it, the page rebuilt under
// it): what the user prepared for one agent must never reach another. Every request a
// dialog sends goes through send(), which refuses once the client points elsewhere.

#include <QString>
#include <exception>
#include <stdexcept>
#include <utility>

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

// The refusal of a request prepared for an agent that is no longer the active one.
class AgentSwitched : public std::runtime_error {
  public:
    AgentSwitched();
};

class AgentBinding {
  public:
    // Bound to the agent the shared client points at now.
    explicit AgentBinding(sync_client::SyncMgr& sync) : sync_(&sync), agent_(currentAgent(sync)) {}

    // The address the shared agent client points at now.
    static QString currentAgent(const sync_client::SyncMgr& sync);
    // "The active sync agent changed; nothing was sent."
    static QString switchedText();
    static std::exception_ptr switchedFailure();
    static bool isSwitched(std::exception_ptr failure);

    const QString& agent() const { return agent_; }
    // The client the requests go through.
    sync_client::SyncMgr& sync() const { return *sync_; }
    bool holds() const { return agent_ == currentAgent(*sync_); }

    // The request, while the active agent is still this one; else a failure and nothing sent.
    // What request() throws becomes the future's failure.
    template <class Request>
    auto send(Request&& request) const -> decltype(request()) {
        using Answer = decltype(request());
        if (!holds()) return Answer::failed(switchedFailure());
        try {
            return std::forward<Request>(request)();
        } catch (...) {
            return Answer::failed(std::current_exception());
        }
    }

  private:
    sync_client::SyncMgr* sync_;
    QString agent_;
};

}  // namespace vardelo
