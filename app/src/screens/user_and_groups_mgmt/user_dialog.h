#pragma once

// The dialog that creates, edits or deletes a user with the user's groups and scopes. Its
// state and rules are UserDialogModel's; this only shows them.

#include <functional>
#include <memory>
#include <optional>

#include "kaplet_client/records/users.hpp"
#include "services/page_services.h"
#include "widgets/titled_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vardelo {

class InlineErrorMessage;
class ToggleSwitch;
class UserDialogModel;
namespace admin {
class ScopeSection;
}

class UserDialog : public TitledDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 600;

    UserDialog(std::shared_ptr<UserDialogModel> model, QWidget* parent);
    ~UserDialog() override;

    UserDialogModel& model() { return *model_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* deleteButton() const { return delete_; }
    admin::ScopeSection* scopeSection() const { return scopes_; }
    // The group section (none while the groups are not loaded or there are none).
    QWidget* groupSection() const { return groups_; }
    // What a failed group load says, with Retry (none until one failed).
    QWidget* groupsFailedPanel() const { return groupsFailed_; }
    InlineErrorMessage* errorLine() const { return error_; }

  private:
    void showModel();
    void submit();
    void _onDeleteUserClicked();

    std::shared_ptr<UserDialogModel> model_;
    QLineEdit* username_ = nullptr;
    QLineEdit* firstname_;
    QLineEdit* lastname_;
    QLineEdit* email_;
    QLineEdit* password_ = nullptr;
    QLabel* usernameError_ = nullptr;
    QLabel* emailError_;
    QLabel* passwordError_ = nullptr;
    QComboBox* role_;
    ToggleSwitch* enabled_;
    admin::ScopeSection* scopes_;
    QWidget* groupsBox_;
    QWidget* groups_ = nullptr;
    QWidget* groupsFailed_ = nullptr;
    QLabel* groupsFailedText_ = nullptr;
    InlineErrorMessage* error_;
    QPushButton* submit_;
    QPushButton* delete_ = nullptr;
    QStackedWidget* stack_;
    QWidget* form_;
    QLabel* recordLoading_;
    QWidget* recordFailed_;
    QLabel* recordFailedText_;
    bool recordShown_ = false;
};

// Shows the dialog over `from` and returns at once; refresh runs after a successful save
// or deletion. Its requests go through the services' gateway.
UserDialog* openAddUserDialog(QWidget* from, std::function<void()> refresh,
                              std::optional<kaplet_client::UserReadV3> user,
                              const PageServices& services);

}  // namespace vardelo
