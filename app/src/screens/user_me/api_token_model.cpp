/*
 * Keeps the signed-in user's API tokens as a flat list model and turns gateway answers into a list
 * reset, a signal or a settled future. A successful deletion or creation starts a new read, so the
 * rows change through fetchTokens alone. The callbacks run when a request ends and may find the
 * model gone, so they hold it by a QPointer and check that before touching it, while the promise
 * is settled either way.
 */
#include "screens/user_me/api_token_model.h"

#include <QPointer>

#include "gateway/server_gateway.h"
#include "logging/uncaught_errors.h"
#include "session/api_client.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace kc = kaplet_client;

QString lastUsedText(const std::optional<wire::DateTime>& lastValidated) {
    if (!lastValidated) return QStringLiteral("-");
    return QString::fromStdString(lastValidated->toUtc().textForm());
}

QString createdTokenText(const QString& token, const QString& apiAddress) {
    return token + QLatin1Char('@') + apiAddress;
}

ApiTokenListModel::ApiTokenListModel(ServerGateway& gateway, QObject* parent)
    : QAbstractListModel(parent), gateway_(gateway), session_(gateway.session()) {}

int ApiTokenListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(tokens_.size());
}

QVariant ApiTokenListModel::data(const QModelIndex& index, int role) const {
    // Checked before the cast below, where a row of -1 would turn into a huge index.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const kc::APITokenRead& token = tokens_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(token.name());
        case LastUsedRole:
            return lastUsedText(token.lastValidated());
        case UidRole:
            return QString::fromStdString(token.uid());
        default:
            return {};
    }
}

namespace {
void reportFailure(std::exception_ptr failure) {
    reportUncaughtError(UncaughtSource::runtime, exceptionText(failure));
}
}  // namespace

rest::Future<rest::Unit> ApiTokenListModel::fetchTokens() {
    const auto& user = session_.currentUser();
    const std::optional<QString> sub =
        user ? std::optional<QString>(QString::fromStdString(user->sub())) : std::nullopt;
    QPointer<ApiTokenListModel> self = this;
    rest::Promise<rest::Unit> done;
    gateway_.getApiKeys(sub).onFinished(
        [self, done](const rest::Future<std::vector<kc::APITokenRead>>& f) {
            if (f.hasError()) {
                // The future still resolves after a failed read, so a waiting caller learns that
                // the read ended, not that it worked.
                reportFailure(f.error());
            } else if (self) {
                self->beginResetModel();
                self->tokens_ = f.value();
                self->endResetModel();
                // Sent after the reset is closed, so listeners already find the new rows.
                emit self->fetched();
            }
            done.resolve(rest::Unit{});
        });
    return done.future();
}

rest::Future<rest::Unit> ApiTokenListModel::deleteToken(const QString& uid) {
    QPointer<ApiTokenListModel> self = this;
    rest::Promise<rest::Unit> done;
    gateway_.deleteApiKey(uid).onFinished([self, done](const rest::Future<rest::Unit>& f) {
        if (f.hasError()) {
            reportFailure(f.error());
            if (self) emit self->failed(extractApiErrorMessage(f.error()));
            done.resolve(rest::Unit{});
            return;
        }
        if (!self) return done.resolve(rest::Unit{});
        // Resolves when the reread ends, so a waiting caller finds the rows already replaced, or
        // unchanged if that read failed.
        done.follow(self->fetchTokens());
    });
    return done.future();
}

rest::Future<std::optional<QString>> ApiTokenListModel::createToken(const QString& name) {
    const kc::APITokenCreate body =
        kc::APITokenCreate::make([&](kc::APITokenCreateBuilder& b) { b.name(name.toStdString()); });
    QPointer<ApiTokenListModel> self = this;
    // Copied before the request starts, so the callback can build the text even if the model is
    // gone by then.
    const QString apiAddress = session_.authHttpClient()->options().baseUrl;
    rest::Promise<std::optional<QString>> done;
    gateway_.createApiKey(body).onFinished(
        [self, done, apiAddress](const rest::Future<std::optional<kc::APITokenCreateResponse>>& f) {
            if (f.hasError()) {
                reportFailure(f.error());
                if (self) emit self->failed(extractApiErrorMessage(f.error()));
                done.reject(f.error());
                return;
            }
            // Started but not awaited: the token text can be answered while the list still has the
            // old rows.
            if (self) self->fetchTokens();
            const auto& answer = f.value();
            if (!answer) return done.resolve(std::nullopt);
            done.resolve(createdTokenText(QString::fromStdString(answer->apiToken()), apiAddress));
        });
    return done.future();
}

}  // namespace vardelo
