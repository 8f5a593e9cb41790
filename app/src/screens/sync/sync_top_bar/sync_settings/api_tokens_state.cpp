#include "screens/sync/sync_top_bar/sync_settings/api_tokens_state.h"

#include <QPointer>

#include "rest/request_error.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/error_texts.h"

namespace vardelo::sync_settings {

using sync_client::APITokenReadLocal;
using sync_client::SyncMgr;

QString tokenUid(const APITokenReadLocal& token) {
    return token.apiKeyUid() ? QString::fromStdString(*token.apiKeyUid()) : QString();
}

QString tokenTitle(const APITokenReadLocal& token) {
    return token.apiKeyName() ? QString::fromStdString(*token.apiKeyName()) : QStringLiteral("Unnamed token");
}

QString tokenLabel(const APITokenReadLocal& token) {
    if (token.apiKeyName()) return QString::fromStdString(*token.apiKeyName());
    if (token.apiKeyUid()) return QString::fromStdString(*token.apiKeyUid());
    return QStringLiteral("unknown");
}

std::optional<QString> newTokenName(const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

ApiTokensState::ApiTokensState(QObject* parent) : QObject(parent) {}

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
    SyncMgr::instance().listApiTokens().onFinished(
        [self, done](const rest::Future<std::vector<APITokenReadLocal>>& f) {
            if (self) {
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
    QPointer<ApiTokensState> self(this);
    rest::Promise<rest::Unit> done;
    SyncMgr::instance().checkApiToken(uid).onFinished(
        [self, done, uid](const rest::Future<std::optional<sync_client::APITokenCheckResponse>>& f) {
            if (f.hasError()) {
                const auto request = rest::asRequestError(f.error());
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
    return SyncMgr::instance().deleteApiToken(uid);
}

}  // namespace vardelo::sync_settings
