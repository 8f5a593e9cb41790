/*
 * Polls the agent for its sync sources and turns each answer into what the column shows. A pass
 * goes through _refreshLoop, which puts passBegan and passEnded around _loadSyncSources; the load
 * stores fresh sources or the failure's flags and texts, then emits changed so the view reads the
 * state again. A failed load leaves the earlier sources in place, which lets view() keep the tiles
 * up. Answers can arrive after the object is gone, so the callbacks check a Live handle before
 * touching members.
 */
#include "screens/sync/sync_source/sync_source_list_state.h"

#include "rest/request_error.h"
#include "screens/sync/agent_reachability.h"
#include "screens/sync/shared/pass_loop.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"

namespace vardelo {

using sync_client::SyncMgr;
using sync_client::SyncSourceStatus;

namespace {

// The failed request's full text form, as shown under "Show details".
QString detailsOf(std::exception_ptr failure) {
    if (const auto request = rest::asRequestError(failure)) return request->toString();
    return exceptionText(failure);
}

}  // namespace

SyncSourceListState::SyncSourceListState(SyncMgr& sync, QObject* parent)
    : QObject(parent), sync_(sync) {
    // Silence begins and ends in the middle of a pass, when no load has finished to emit changed,
    // so it needs its own signal for passNotice() to be read again.
    loop_.onSilenceChanged([this] { emit changed(); });
}

SyncSourceListState::~SyncSourceListState() {
    // Requests cancelled below may report at once: they find the state disposed.
    blockSignals(true);
    loop_.dispose();
}

void SyncSourceListState::start() {
    if (!loop_.start()) return;
    _refreshLoop();
}

SyncSourceListState::View SyncSourceListState::view() const {
    if (loading_ && sources_.empty() && !errorMessage_) return View::loading;
    // Kept tiles win over a failure: with three sources from an earlier pass and an error the view
    // stays on tiles, with none it is the error. agentUnreachable_ is tested too because
    // errorMessage_ stays empty while agentAway_ is set.
    if ((!errorMessage_ && !agentUnreachable_) || !sources_.empty())
        return sources_.empty() ? View::empty : View::tiles;
    return View::error;
}

std::optional<QString> SyncSourceListState::passNotice() const {
    if (loop_.silent()) return PassLoop::kNotAnswering;
    // Without tiles the error view says it. Over the tiles kept from an earlier pass the line
    // says why this one failed (an agent that went silent past the idle wait, one too slow),
    // as the item table says it, until a pass is answered.
    if (errorMessage_ && view() == View::tiles) return ui::shownText(*errorMessage_);
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> SyncSourceListState::pendingPassInterval() const {
    return loop_.pendingInterval();
}

// The future resolves on success, on failure and when the state is gone, and carries no error;
// callers read the outcome from the members.
rest::Future<rest::Unit> SyncSourceListState::_loadSyncSources() {
    rest::Promise<rest::Unit> done;
    Live<SyncSourceListState> self(this);
    // Taken before the request, so the sources are tied to the agent that was asked even if
    // another becomes active before the answer.
    const AgentBinding agent(sync_);
    sync_.getSyncSources(loop_.token()).onFinished([self, done, agent](const auto& answer) {
        if (self) {
            if (answer.hasValue()) {
                self->sources_ = answer.value();
                self->sourcesAgent_ = agent;
                self->errorMessage_.reset();
                self->agentUnreachable_ = false;
                self->agentAway_ = false;
                self->agentTooSlow_ = false;
                self->errorDetails_.reset();
            } else {
                // sources_ and sourcesAgent_ are left alone here, so commands from kept tiles
                // still go to the agent those tiles came from.
                self->agentUnreachable_ = isAgentUnreachable(answer.error());
                self->agentTooSlow_ = isAgentTooSlow(answer.error());
                self->agentAway_ = isAgentAway(answer.error());
                // Only an agent no connection reaches is said not to run; one that took the
                // request and went silent or slow is there, its read failed.
                if (self->agentAway_)
                    self->errorMessage_.reset();
                else if (self->agentUnreachable_)
                    self->errorMessage_ = agentSilentText();
                else
                    self->errorMessage_ = agentFailureText(answer.error());
                self->errorDetails_ = detailsOf(answer.error());
            }
            self->loading_ = false;
            emit self->changed();
        }
        done.resolve({});
    });
    return done.future();
}

void SyncSourceListState::_refreshLoop() {
    Live<SyncSourceListState> self(this);
    // Comes before the request, so passEnded follows it even when the request finishes at once.
    loop_.passBegan();
    _loadSyncSources().onFinished([self](const auto&) {
        if (!self) return;
        self->loop_.passEnded(self->agentUnreachable_);
    });
}

void SyncSourceListState::_retry() {
    // The loop is stopped before a new pass begins by hand. sources_ is not cleared, so only an
    // empty column returns to the spinner.
    loop_.stop();
    loading_ = true;
    errorMessage_.reset();
    agentUnreachable_ = false;
    agentAway_ = false;
    agentTooSlow_ = false;
    errorDetails_.reset();
    detailsShown_ = false;
    emit changed();
    _refreshLoop();
}

void SyncSourceListState::toggleDetails() {
    detailsShown_ = !detailsShown_;
    emit changed();
}

bool SyncSourceListState::offersStop(const Source& source) {
    return source.status() == SyncSourceStatus::syncing ||
           source.status() == SyncSourceStatus::scanning;
}

rest::Future<rest::Unit> SyncSourceListState::startOrStop(const Source& source) {
    return startOrStop(source, sourcesAgent());
}

rest::Future<rest::Unit> SyncSourceListState::startOrStop(const Source& source,
                                                          const AgentBinding& agent) {
    // Decided once from the status the tile showed, so the command and its message agree even if a
    // pass changes the status meanwhile. The name and id are copied because the answer comes
    // later, when the caller's source may have been replaced.
    const bool stopping = offersStop(source);
    const QString name = QString::fromStdString(source.name());
    const std::int64_t id = source.id();
    auto request = agent.send([stopping, id, &sync = agent.sync()] {
        return stopping ? sync.stopSyncSource(id) : sync.startSyncSource(id);
    });
    rest::Promise<rest::Unit> done;
    Live<SyncSourceListState> self(this);
    request.onFinished([self, done, stopping, name](const auto& answer) {
        if (!self) return done.resolve({});
        if (answer.hasError()) {
            emit self->message(
                AgentBinding::isSwitched(answer.error())
                    ? AgentBinding::switchedText()
                    : QStringLiteral("Error: ") + extractApiErrorMessage(answer.error()),
                ui::SnackTone::failure, std::chrono::seconds(5));
            return done.resolve({});
        }
        const QString text =
            QStringLiteral("Sync source \"") + name +
            (stopping ? QStringLiteral("\" stopped") : QStringLiteral("\" started"));
        emit self->message(text, stopping ? ui::SnackTone::warning : ui::SnackTone::success,
                           std::chrono::seconds(4));
        // The caller's future completes only after this extra load, when the tiles have had their
        // chance to show the new status.
        done.follow(self->_loadSyncSources());
    });
    return done.future();
}

}  // namespace vardelo
