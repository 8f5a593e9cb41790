/*
 * Keeps the log lines of one service and fetches them with one cancellable request at a time. A
 * new service, a new line count or a switch of agent all end in load(), which cancels the previous
 * request, marks the state loading and emits changed(); the reply then fills either the lines or
 * the error and emits changed() once more.
 */
#include "screens/sync/sync_top_bar/sync_settings/sync_logs_state.h"

#include <QPointer>

#include "rest/request_error.h"
#include "screens/sync/sync_top_bar/sync_settings/agent_scope.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"

namespace vardelo::sync_settings {

SyncLogsState::SyncLogsState(sync_client::SyncMgr& sync, QObject* parent)
    : QObject(parent), sync_(sync) {
    // Another agent's lines are not this one's: a switch cancels the request and asks anew.
    connect(new AgentScope(sync, this), &AgentScope::switched, this, [this] {
        // Cleared before load(), because its first changed() would otherwise still present the old
        // agent's lines.
        lines_.reset();
        shown_.clear();
        load();
    });
}

SyncLogsState::~SyncLogsState() {
    if (token_) token_->cancel();
}

void SyncLogsState::setService(sync_client::LogService service) {
    service_ = service;
    load();
}

void SyncLogsState::setLineCount(int count) {
    lineCount_ = count;
    load();
}

void SyncLogsState::load() {
    if (token_) token_->cancel();
    rest::CancelToken token;
    token_ = token;
    loading_ = true;
    error_.reset();
    emit changed();
    QPointer<SyncLogsState> self(this);
    sync_.getServiceLogs(service_, lineCount_, token)
        .onFinished([self, token](const rest::Future<QStringList>& f) {
            // The state may be gone when the reply lands, so self is tested first. The captured
            // token belongs to this request alone, so a reply overtaken by a newer load() leaves
            // the newer request's loading_ untouched.
            if (!self || token.isCancelled()) return;
            if (f.hasError()) {
                const auto request = rest::asRequestError(f.error());
                if (request && request->kind() == rest::RequestError::Kind::Cancel) return;
                // The earlier lines stay in lines_ after a failure, but canCopy() is false while
                // an error is set.
                self->error_ = extractApiErrorMessage(f.error());
            } else {
                self->lines_ = f.value();
                QStringList shown;
                shown.reserve(self->lines_->size());
                for (const QString& line : *self->lines_) shown << ui::shownText(line);
                self->shown_ = shown.join(QLatin1Char('\n'));
            }
            self->loading_ = false;
            emit self->changed();
        });
}

}  // namespace vardelo::sync_settings
