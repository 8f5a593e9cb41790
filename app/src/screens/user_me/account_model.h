#pragma once

// The own account page without widgets: which user it shows, the texts of its rows by the
// way the session signed in, the e-mail change and the password change.

#include <QObject>
#include <QString>

#include <exception>
#include <optional>
#include <vector>

#include "kaplet_client/records/users.hpp"
#include "rest/future.h"
#include "session/server_config.h"
#include "session/token_storage.h"
#include "utils/role_name.h"

namespace vardelo {

class ApiClient;
class ServerGateway;

namespace applog {
class AppLogger;
}

inline const QString kUserInfoUnavailable = QStringLiteral("Could not retrive user information.");

// "SSO: <provider>" after single sign-on, else "username & password".
QString loginTypeText(const std::optional<TokenType>& type,
                      const std::optional<ServerConfig>& server);

struct AccountRow {
    QString label;
    QString value;
};
// "Name", "User ID", "User Type" and "Account is enabled", in this order.
std::vector<AccountRow> accountRows(const kaplet_client::UserReadV3& user);

// Which controls the session's sign-in allows.
struct AccountAbilities {
    bool emailEditable = false;   // not after single sign-on
    bool passwordChange = false;  // only after a user-name-and-password sign-in
};
AccountAbilities accountAbilities(const std::optional<TokenType>& type);

// The page's request for the signed-in user and what it shows.
class UserAccountPageModel : public QObject {
    Q_OBJECT
  public:
    enum class State { loading, shown, unavailable };

    // The session fetches the signed-in user and holds the one it knows.
    explicit UserAccountPageModel(ApiClient& session, QObject* parent = nullptr);

    ApiClient& session() const { return session_; }

    // A new request that the page follows at once: loading, then its outcome.
    void updateUserInfo();
    // A new request; the page changes only when it succeeds. A failure is reported as
    // uncaught and shows at the page's next rebuild.
    void refreshUserInfo();
    // The session read its user anew (the home page's poll): a role that changed there is
    // shown; the same role leaves the view (and what is typed in it) as it is.
    void followSessionUser();

    State state() const { return state_; }
    // The user shown: the request's, else the session's.
    const std::optional<kaplet_client::UserReadV3>& user() const { return user_; }
    // Bumped whenever the page shows a new account view (its state made anew).
    int viewGeneration() const { return viewGeneration_; }

  signals:
    void changed();

  private:
    void start(bool showLoading);
    void applyOutcome(const rest::Future<kaplet_client::UserReadV3>& outcome);

    ApiClient& session_;
    State state_ = State::loading;
    std::optional<kaplet_client::UserReadV3> user_;
    int generation_ = 0;
    int viewGeneration_ = 0;
};

// The e-mail value of the account box: its content, the changed flag and the update.
class EmailChangeModel : public QObject {
    Q_OBJECT
  public:
    EmailChangeModel(ServerGateway& gateway, kaplet_client::UserReadV3 user,
                     QObject* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // A change of the field's text, cursor or selection: shows "Update" from then on.
    void noteFieldChange();
    bool changed() const { return changed_; }

    // PATCH "/api/v2/user/me" with the text as typed and the user's sub; `updated` once it
    // succeeded. A failure is reported as uncaught and said by `failed` with the server's
    // message; the text and the flag stay.
    void submit();

  signals:
    void changedFlagSet();
    void updated();
    void failed(const QString& message);

  private:
    ServerGateway& gateway_;
    kaplet_client::UserReadV3 user_;
    QString text_;
    bool changed_ = false;
};

// The password dialog's checks and request.
class ChangePasswordModel : public QObject {
    Q_OBJECT
  public:
    struct FieldErrors {
        std::optional<QString> previous;
        std::optional<QString> next;
        std::optional<QString> confirmation;
        bool ok() const { return !previous && !next && !confirmation; }
    };

    // log: empty is the application's logger.
    ChangePasswordModel(ServerGateway& gateway, kaplet_client::UserReadV3 user,
                        applog::AppLogger* log = nullptr, QObject* parent = nullptr);

    static FieldErrors validate(const QString& previous, const QString& next,
                                const QString& confirmation);

    // Clears the error; checks; sends. `succeeded` or `errorTextChanged` follows.
    void submit(const QString& previous, const QString& next, const QString& confirmation);

    const FieldErrors& fieldErrors() const { return errors_; }
    const std::optional<QString>& errorText() const { return errorText_; }

  signals:
    void fieldErrorsChanged();
    void errorTextChanged();
    void succeeded();

  private:
    ServerGateway& gateway_;
    kaplet_client::UserReadV3 user_;
    applog::AppLogger* log_;
    FieldErrors errors_;
    std::optional<QString> errorText_;
};

}  // namespace vardelo
