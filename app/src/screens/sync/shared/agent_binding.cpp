/*
 * Tells agents apart by the base address of the shared client, and wraps a refused request in an
 * AgentSwitched exception, so that it can travel as a future's failure and still be told from
 * other errors.
 */
#include "screens/sync/shared/agent_binding.h"

#include <stdexcept>

#include "sync_client/sync_mgr.hpp"

namespace vardelo {

QString AgentBinding::currentAgent(const sync_client::SyncMgr& sync) {
    return sync.client().httpClient().options().baseUrl;
}

QString AgentBinding::switchedText() {
    return QStringLiteral("The active sync agent changed; nothing was sent.");
}

AgentSwitched::AgentSwitched() : std::runtime_error(AgentBinding::switchedText().toStdString()) {}

std::exception_ptr AgentBinding::switchedFailure() { return std::make_exception_ptr(AgentSwitched()); }

bool AgentBinding::isSwitched(std::exception_ptr failure) {
    // rethrow_exception() needs a non-null pointer, so the case of no failure is answered first.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const AgentSwitched&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vardelo
