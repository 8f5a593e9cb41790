#include "screens/sync/sync_source/sync_source_list_state.h"

#include <QPointer>

#include "rest/request_error.h"
#include "screens/sync/agent_reachability.h"
#include "sync_client/sync_mgr.hpp"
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

namespace {

// A guard that also turns false once the state is being disposed.
class Live {
public:
    explicit Live(SyncSourceListState* state) : state_(state) {}
    explicit operator bool() const { return state_ && !state_->isDisposed(); }
    SyncSourceListState* operator->() const { return state_.data(); }

private:
    QPointer<SyncSourceListState> state_;
};

}  // namespace

SyncSourceListState::SyncSourceListState(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SyncSourceListState::_refreshLoop);
}

SyncSourceListState::~SyncSourceListState() {
    // Requests cancelled below may report at once: they find the state disposed.
    disposed_ = true;
    blockSignals(true);
    timer_.stop();
    if (!token_.isCancelled()) token_.cancel(kDisposedReason);
}

void SyncSourceListState::start() {
    if (started_) return;
    started_ = true;
    _refreshLoop();
}

SyncSourceListState::View SyncSourceListState::view() const {
    if (loading_ && sources_.empty() && !errorMessage_) return View::loading;
    if ((!errorMessage_ && !agentUnreachable_) || !sources_.empty())
        return sources_.empty() ? View::empty : View::tiles;
    return View::error;
}

std::optional<std::chrono::milliseconds> SyncSourceListState::pendingPassInterval() const {
    if (!timer_.isActive()) return std::nullopt;
    return timer_.intervalAsDuration();
}

rest::Future<rest::Unit> SyncSourceListState::_loadSyncSources() {
    rest::Promise<rest::Unit> done;
    Live self(this);
    SyncMgr::instance().getSyncSources(token_).onFinished([self, done](const auto& answer) {
        if (self) {
            if (answer.hasValue()) {
                self->sources_ = answer.value();
                self->errorMessage_.reset();
                self->agentUnreachable_ = false;
                self->errorDetails_.reset();
            } else {
                self->agentUnreachable_ = isAgentUnreachable(answer.error());
                if (self->agentUnreachable_)
                    self->errorMessage_.reset();
                else
                    self->errorMessage_ = extractApiErrorMessage(answer.error());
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
    Live self(this);
    _loadSyncSources().onFinished([self](const auto&) {
        if (!self) return;
        self->timer_.stop();
        self->timer_.start(self->agentUnreachable_ ? kUnreachableInterval : kPassInterval);
        ++self->passes_;
    });
}

void SyncSourceListState::_retry() {
    timer_.stop();
    loading_ = true;
    errorMessage_.reset();
    agentUnreachable_ = false;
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
    return source.status() == SyncSourceStatus::syncing || source.status() == SyncSourceStatus::scanning;
}

rest::Future<rest::Unit> SyncSourceListState::startOrStop(const Source& source) {
    const bool stopping = offersStop(source);
    const QString name = QString::fromStdString(source.name());
    auto request = stopping ? SyncMgr::instance().stopSyncSource(source.id())
                            : SyncMgr::instance().startSyncSource(source.id());
    rest::Promise<rest::Unit> done;
    Live self(this);
    request.onFinished([self, done, stopping, name](const auto& answer) {
        if (!self) return done.resolve({});
        if (answer.hasError()) {
            emit self->message(QStringLiteral("Error: ") + extractApiErrorMessage(answer.error()),
                               ui::SnackTone::failure, std::chrono::seconds(5));
            return done.resolve({});
        }
        const QString text = QStringLiteral("Sync source \"") + name +
                             (stopping ? QStringLiteral("\" stopped") : QStringLiteral("\" started"));
        emit self->message(text, stopping ? ui::SnackTone::warning : ui::SnackTone::success,
                           std::chrono::seconds(4));
        done.follow(self->_loadSyncSources());
    });
    return done.future();
}

}  // namespace vardelo
