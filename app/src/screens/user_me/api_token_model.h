#pragma once

// The signed-in user's personal API tokens without widgets: the rows of the list, their
// reading, creation and deletion through the gateway.

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <vector>

#include "kaplet_client/records/tokens.hpp"
#include "rest/future.h"

namespace vardelo {

class ApiClient;
class ServerGateway;

// "2024-05-01 12:00:00.000Z" (six digits when the time has microseconds), or "-" when
// the token was never used.
QString lastUsedText(const std::optional<wire::DateTime>& lastValidated);

// What the "Token Created" dialog shows and copies: the token, "@" and the API address.
QString createdTokenText(const QString& token, const QString& apiAddress);

class ApiTokenListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { UidRole = Qt::UserRole + 1, LastUsedRole };

    // The gateway's session gives the signed-in user and the API address.
    explicit ApiTokenListModel(ServerGateway& gateway, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the name; LastUsedRole: lastUsedText; UidRole: the token's uid.
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<kaplet_client::APITokenRead>& tokens() const { return tokens_; }

    // The tokens of the session user's sub (none without a user). Each read replaces the
    // list when it ends. A failure leaves the list and is reported as uncaught.
    rest::Future<rest::Unit> fetchTokens();
    // Deletes the token of that uid, then reads the list again. A failure is reported as
    // uncaught and by `failed`, and the list is not read.
    rest::Future<rest::Unit> deleteToken(const QString& uid);
    // Creates a token of the name as typed and starts a read; answers the text to show
    // once, or none when the answer had no body. A failure is reported as uncaught and by
    // `failed`, and fails the future.
    rest::Future<std::optional<QString>> createToken(const QString& name);

    ApiClient& session() const { return session_; }

  signals:
    void fetched();
    // A creation or deletion failed: the server's message.
    void failed(const QString& message);

  private:
    ServerGateway& gateway_;
    ApiClient& session_;
    std::vector<kaplet_client::APITokenRead> tokens_;
};

}  // namespace vardelo
