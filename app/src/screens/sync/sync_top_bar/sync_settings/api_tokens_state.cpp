/*
 * Keeps the data behind the API tokens tab and its creation dialog, apart from any widget. The
 * list state loads tokens from the active agent, remembers which agent they came from and refuses
 * to check or delete once another agent is active. The creation state sends one request at a time
 * and holds its outcome. Both emit changed() after altering what they show, and their asynchronous
 * answers first test whether the object still exists.
 */
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_state.h"

#include <QPointer>

#include "rest/request_error.h"
#include "screens/sync/shared/bounded_text.h"
#include "screens/sync/sync_top_bar/sync_settings/agent_scope.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/error_texts.h"

namespace vardelo::sync_settings {

using sync_client::APITokenReadLocal;
using sync_client::SyncMgr;

QString tokenUid(const APITokenReadLocal& token) {
    return token.apiKeyUid() ? QString::fromStdString(*token.apiKeyUid()) : QString();
}

// Both are shown (a card paints its title at every paint): a bounded prefix of the name.
QString tokenTitle(const APITokenReadLocal& token) {
    return token.apiKeyName() ? sync_text::shown(*token.apiKeyName())
                              : QStringLiteral("Unnamed token");
}

QString tokenLabel(const APITokenReadLocal& token) {
    if (token.apiKeyName()) return sync_text::shown(*token.apiKeyName());
    if (token.apiKeyUid()) return sync_text::shown(*token.apiKeyUid());
    return QStringLiteral("unknown");
}

std::optional<QString> newTokenName(const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

ApiTokenCreateState::ApiTokenCreateState(SyncMgr& sync, QObject* parent)
    : ApiTokenCreateState(
          [&sync](const std::optional<QString>& name) { return sync.createApiToken(name); },
          parent) {}

ApiTokenCreateState::ApiTokenCreateState(Request request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {}

rest::Future<bool> ApiTokenCreateState::create() {
    // A call during a request or after a success completes with false and sends nothing, so
    // pressing Enter twice cannot create two tokens.
    if (busy_ || result_) return rest::Future<bool>::ready(false);
    busy_ = true;
    errorText_.reset();
    emit changed();
    // The handlers hold their own reference to this flag, which the destructor sets to false. They
    // must read it before touching any member, since the answer can arrive after the object is
    // gone.
    auto alive = alive_;
    rest::Future<Created> sent;
    try {
        sent = request_(newTokenName(name_));
    } catch (...) {
        sent = rest::Future<Created>::failed(std::current_exception());
    }
    return sent
        .then([this, alive](const Created& created) {
            if (!*alive) return false;
            busy_ = false;
            if (created) result_ = created;
            emit changed();
            return result_.has_value();
        })
        .catchError([this, alive](std::exception_ptr failure) {
            if (!*alive) return false;
            busy_ = false;
            errorText_ = extractApiErrorMessage(failure);
            emit changed();
            return false;
        });
}

ApiTokensState::ApiTokensState(SyncMgr& sync, QObject* parent)
    : QObject(parent), sync_(sync), scope_(new AgentScope(sync, this)) {
    // The marks belong to the old agent's tokens and are dropped before load() announces the
    // change.
    connect(scope_, &AgentScope::switched, this, [this] {
        checks_.clear();
        load();
    });
}

bool ApiTokensState::onListAgent() const {
    return listAgent_ == scope_->currentAgent();
}

std::optional<bool> ApiTokensState::checkResult(const QString& uid) const {
    auto it = checks_.find(uid);
    if (it == checks_.end()) return std::nullopt;
    return it->second;
}

rest::Future<rest::Unit> ApiTokensState::load() {
    loading_ = true;
    error_.reset();
    emit changed();
    QPointer<ApiTokensState> self(this);
    rest::Promise<rest::Unit> done;
    const QString agent = scope_->currentAgent();
    // Numbers the loads so that a late answer can tell whether it is the newest. If load 1 asks
    // agent A and a switch starts load 2 for agent B, answer 1 finds another agent and sequence 1
    // against 2, so it is dropped without a third load. Had no load 2 been started, it would start
    // one itself.
    const int seq = ++loadSeq_;
    sync_.listApiTokens().onFinished(
        [self, done, agent, seq](const rest::Future<std::vector<APITokenReadLocal>>& f) {
            // Another agent's list is dropped; the newest load asks the active one again.
            if (self && agent != self->scope_->currentAgent()) {
                if (seq == self->loadSeq_) self->load();
                return done.resolve({});
            }
            // The promise is settled even when the state is gone, so a caller waiting on it is not
            // left hanging.
            if (self) {
                self->listAgent_ = agent;
                if (f.hasError())
                    self->error_ = extractApiErrorMessage(f.error());
                else
                    self->tokens_ = f.value();
                self->loading_ = false;
                emit self->changed();
            }
            done.resolve({});
        });
    return done.future();
}

rest::Future<rest::Unit> ApiTokensState::check(const QString& uid) {
    if (!onListAgent()) {
        // A load already under way will bring the new agent's list, so a second one is not
        // started.
        if (!loading_) load();
        return rest::Future<rest::Unit>::failed(AgentScope::switchedFailure());
    }
    QPointer<ApiTokensState> self(this);
    const QString agent = listAgent_;
    rest::Promise<rest::Unit> done;
    sync_.checkApiToken(uid).onFinished(
        [self, done, uid,
         agent](const rest::Future<std::optional<sync_client::APITokenCheckResponse>>& f) {
            // A mark for the old agent's token would land on the new agent's list.
            if (self && self->listAgent_ != agent) return done.resolve({});
            if (f.hasError()) {
                const auto request = rest::asRequestError(f.error());
                // Without a response the agent has said nothing about the token, so the earlier
                // mark stays and the caller gets the error.
                if (request && !request->hasResponse()) return done.reject(f.error());
                if (self) {
                    self->checks_[uid] = false;
                    emit self->changed();
                }
                return done.resolve({});
            }
            if (self) {
                self->checks_[uid] = f.value() ? f.value()->valid() : false;
                emit self->changed();
            }
            done.resolve({});
        });
    return done.future();
}

rest::Future<rest::Unit> ApiTokensState::remove(const APITokenReadLocal& token) {
    const QString uid = tokenUid(token);
    if (uid.isEmpty()) return rest::Future<rest::Unit>::ready({});
    if (!onListAgent()) {
        if (!loading_) load();
        return rest::Future<rest::Unit>::failed(AgentScope::switchedFailure());
    }
    // The list is left as it is here; the caller loads it again after a success.
    return sync_.deleteApiToken(uid);
}

}  // namespace vardelo::sync_settings
