#pragma once

#include <QKeySequence>

// The own account page "Your account": the account box with the e-mail field and the
// password dialog, and the personal API tokens box below it.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "kaplet_client/records/users.hpp"
#include "screens/user_me/account_model.h"
#include "services/page_services.h"
#include "session/server_config.h"
#include "session/token_storage.h"
#include "widgets/titled_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vardelo {

class APITokenListWidget;
class InlineErrorMessage;

// The e-mail value: plain text with a pencil until the user edits it, then a field.
class EmailField : public QWidget {
    Q_OBJECT
  public:
    EmailField(EmailChangeModel& content, QWidget* parent = nullptr);

    // Switches to editing for the life of the field.
    void onEditPressed();
    bool isEditing() const { return editing_; }
    QToolButton* editButton() const { return edit_; }
    QLineEdit* lineEdit() const { return field_; }
    QLabel* valueLabel() const { return value_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    EmailChangeModel& content_;
    QStackedWidget* stack_;
    QLabel* value_;
    QToolButton* edit_;
    QLineEdit* field_;
    bool editing_ = false;
};

class ChangePasswordDialog : public TitledDialog {
    Q_OBJECT
  public:
    ChangePasswordDialog(const PageServices& services, kaplet_client::UserReadV3 user,
                         QWidget* parent);

    QLineEdit* field(int i) const { return fields_[i]; }
    QToolButton* visibilityButton(int i) const { return toggles_[i]; }
    QLabel* fieldError(int i) const { return errors_[i]; }
    // The new password's rules, shown from the start.
    QLabel* rulesLabel() const { return rules_; }
    // Shows or hides the focused field's text, as its eye button does.
    static inline const QKeySequence kRevealKeys{QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_H)};
    InlineErrorMessage* errorLine() const { return errorLine_; }
    QPushButton* submitButton() const { return submit_; }

    void _submit();
    void _togglePasswordVisibility(int index);

  private:
    void showFieldErrors();

    ChangePasswordModel model_;
    QLineEdit* fields_[3];
    QToolButton* toggles_[3];
    QLabel* errors_[3];
    QLabel* rules_ = nullptr;
    InlineErrorMessage* errorLine_;
    QPushButton* submit_;
};

// The account view of one user record; made anew by the page for every new record.
class AccountInfo : public QWidget {
    Q_OBJECT
  public:
    AccountInfo(const PageServices& services, kaplet_client::UserReadV3 user,
                std::function<void()> updateUserInfo, std::function<void()> refreshUserInfo,
                QWidget* parent = nullptr);

    // The value label of a data row by its label ("Name", "User ID", "User Type",
    // "Account is enabled", "Email" after single sign-on, "Login Type").
    QLabel* rowValue(const QString& label) const;
    EmailField* emailField() const { return email_; }
    QPushButton* updateButton() const { return update_; }
    QPushButton* changePasswordButton() const { return changePassword_; }
    QToolButton* refreshButton() const { return refresh_; }
    APITokenListWidget* tokens() const { return tokens_; }
    EmailChangeModel& emailContent() { return content_; }

    void _onUpdateInfoClicked();

  private:
    PageServices services_;
    kaplet_client::UserReadV3 user_;
    EmailChangeModel content_;
    std::function<void()> updateUserInfo_;
    EmailField* email_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* changePassword_ = nullptr;
    QToolButton* refresh_ = nullptr;
    APITokenListWidget* tokens_ = nullptr;
};

class UserAccountPage : public QWidget {
    Q_OBJECT
  public:
    UserAccountPage(QWidget* parent, const PageServices& services);

    UserAccountPageModel& model() { return model_; }
    // The account view shown now, if any.
    AccountInfo* accountInfo() const { return info_; }
    QLabel* unavailableLabel() const { return unavailable_; }
    bool isLoading() const;

  private:
    void rebuild();

    PageServices services_;
    UserAccountPageModel model_;
    QStackedWidget* stack_;
    QWidget* progress_;
    QLabel* unavailable_;
    QPointer<AccountInfo> info_;
    int shownGeneration_ = -1;
};

}  // namespace vardelo
