#pragma once

// The dialog that creates, edits or deletes a user group with its members and scopes; an
// imported (federated) group shows read-only except for its scopes. Its state and rules
// are GroupDialogModel's.

#include <functional>
#include <memory>
#include <optional>

#include "kaplet_client/records/users.hpp"
#include "services/page_services.h"
#include "widgets/titled_dialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QLabel;
class QStackedWidget;

namespace vardelo {

class GroupDialogModel;
class InlineErrorMessage;
namespace admin {
class ScopeSection;
}

class GroupDialog : public TitledDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 700;
    static constexpr int kMemberAreaHeight = 400;

    GroupDialog(std::shared_ptr<GroupDialogModel> model, QWidget* parent);
    ~GroupDialog() override;

    GroupDialogModel& model() { return *model_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* deleteButton() const { return delete_; }
    // The form, made once the members have loaded (none before).
    QWidget* form() const { return form_; }
    admin::ScopeSection* scopeSection() const { return scopes_; }
    InlineErrorMessage* errorLine() const { return error_; }
    // Asks before it drops unsaved edits.

  private:
    void showModel();
    void buildForm();
    void submit();
    void _onDeleteGroupClicked();

    std::shared_ptr<GroupDialogModel> model_;
    QStackedWidget* stack_;
    QWidget* progressBox_ = nullptr;
    QWidget* membersFailed_ = nullptr;
    QLabel* membersFailedText_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    admin::ScopeSection* scopes_ = nullptr;
    InlineErrorMessage* error_;
    QPushButton* submit_;
    QPushButton* delete_ = nullptr;
};

// Its requests go through the services' gateway.
GroupDialog* openAddGroupDialog(QWidget* from, std::function<void()> refresh,
                                std::optional<kaplet_client::UserGroupRead> group,
                                const PageServices& services);

}  // namespace vardelo
