#pragma once

// The user dialog's state and rules, without widgets: the form values, the scope and group
// selections with what was loaded, the field rules, the records sent, and the submission
// and deletion sequences. The dialog only shows it.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kaplet_client/records/accounts.hpp"
#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "screens/admin_kit/admin_dialog_state.h"

namespace vardelo {

class ServerGateway;

struct UserFieldErrors {
    std::optional<QString> username;
    std::optional<QString> email;
    std::optional<QString> password;
    bool ok() const { return !username && !email && !password; }
};

class UserDialogModel : public AdminDialogState,
                        public std::enable_shared_from_this<UserDialogModel> {
    Q_OBJECT
  public:
    // Made as a shared object: its sequences keep it alive until they end.
    UserDialogModel(ServerGateway& gateway, std::optional<kaplet_client::UserReadV3> user,
                    std::function<void()> refresh);

    bool isNewUser() const { return !original_; }
    const std::optional<kaplet_client::UserReadV3>& user() const { return original_; }

    // ---- form ----
    QString username, firstname, lastname, email, password;
    std::optional<kaplet_client::Role> role;
    bool isEnabled = true;
    void setRole(std::optional<kaplet_client::Role> value);
    bool _isAdminOrSuperuser() const;
    // "Delete User" is offered when editing and the signed-in user is an admin or superuser.
    bool offersDelete() const;

    static std::optional<QString> usernameRule(const QString& text);
    // A new user needs an address; an edit accepts an empty one (it keeps the stored one).
    std::optional<QString> emailRule(const QString& text) const;
    UserFieldErrors validate() const;

    // The texts of the form's fields as typed (the model takes them on Submit).
    struct Typed {
        QString username, firstname, lastname, email, password;
    };
    // Whether closing would lose work: a typed text, the role, the switch or a selection
    // differs from how the dialog opened.
    bool hasChanges(const Typed& typed) const;

    kaplet_client::UserCreateV3 buildUserCreate() const;
    kaplet_client::UserUpdateV3 buildUserUpdate() const;

    // ---- loads ----
    void startLoads();
    // The edited user as the server holds it now, read as the dialog opens: loading, failed
    // (recordError says why) or ready; a new user is ready at once.
    LoadPhase recordPhase() const { return recordPhase_; }
    const std::optional<QString>& recordError() const { return recordError_; }
    // Reads the user again after a failure.
    void retryRecord();
    LoadPhase groupPhase() const { return groupPhase_; }
    // Why the groups could not be loaded, while groupPhase() is failed.
    const std::optional<QString>& groupError() const { return groupError_; }
    // Loads the groups again after a failure.
    void retryGroups();
    const std::vector<kaplet_client::UserGroupRead>& allGroups() const { return allGroups_; }
    const std::shared_ptr<QStringList>& selectedGroups() const { return selectedGroups_; }
    // Like loadedScopes(): as loaded, then as every membership request left it.
    const QStringList& loadedGroups() const { return loadedGroups_; }

    // ---- actions ----
    // Validates, then runs the sequence; none while one runs. Completes with true on success.
    rest::Future<bool> _onSubmitClicked();
    UserFieldErrors fieldErrors() const { return fieldErrors_; }
    // After the confirmation; `deleted` then shows "User deleted successfully".
    rest::Future<bool> deleteUser();

  private:
    // Only the fields that differ from the record the dialog opened with; `anyField` says
    // whether there is one.
    kaplet_client::UserUpdateV3 buildUserUpdate(bool* anyField) const;
    rest::Future<rest::Unit> runSequence();
    rest::Future<rest::Unit> _updateGroupsForUser(QString member);
    rest::Future<rest::Unit> addRemoveScopes(QString member);
    QString memberName() const;

    std::optional<kaplet_client::UserReadV3> original_;
    // The user the next Submit edits: the given one, or the one this dialog created.
    std::optional<kaplet_client::UserReadV3> target_;
    void loadRecord();
    void loadGroups();
    LoadPhase recordPhase_ = LoadPhase::ready;
    std::optional<QString> recordError_;
    LoadPhase groupPhase_ = LoadPhase::loading;
    std::optional<QString> groupError_;
    std::vector<kaplet_client::UserGroupRead> allGroups_;
    std::shared_ptr<QStringList> selectedGroups_ = std::make_shared<QStringList>();
    QStringList loadedGroups_;
    UserFieldErrors fieldErrors_;
    Typed opened_;
    std::optional<kaplet_client::Role> openedRole_;
    bool openedEnabled_ = true;
};

}  // namespace vardelo
