#pragma once

// The login page ("/login"): the chosen server's single sign-on buttons, one per OpenID
// Connect provider, and, where the server allows it, the user name and password form.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "rest/future.h"
#include "screens/sign_in/sign_in_context.h"
#include "session/openid_client.h"
#include "session/server_config.h"

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace vardelo {

// A horizontal line interrupted by a label ("  SSO login  ").
class LabelledDivider : public QWidget {
    Q_OBJECT
  public:
    explicit LabelledDivider(const QString& label, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

  private:
    QLabel* label_;
};

// The button of one provider: reads the provider's metadata when it is made, then offers
// "<name> Login", which starts the single sign-on.
class SsoLoginWidget : public QWidget {
    Q_OBJECT
  public:
    enum class State { loading, failed, ready };

    SsoLoginWidget(OpenIdConfig provider, SignInContext context, QWidget* parent = nullptr);
    ~SsoLoginWidget() override;

    State state() const { return state_; }
    const OpenIdConfig& provider() const { return provider_; }
    QPushButton* button() const { return button_; }
    QLabel* failureLabel() const { return failure_; }
    // The "No browser" dialog of the sign-in under way, while it is open.
    QDialog* noBrowserDialog() const { return noBrowser_; }
    // The sign-in the last press started, if any.
    const std::optional<rest::Future<OpenIdCredential>>& lastSignIn() const { return lastSignIn_; }

  public slots:
    void press();
    // No browser could be opened: the address to open by hand, with a copy button.
    void showNoBrowser(const QString& address);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showReady(std::shared_ptr<OpenIdClient> client);
    void showFailure(std::exception_ptr failure);
    // The stacked layout knows no height for a width: the wrapped failure text asks for its own.
    void fitFailureHeight();
    // The "No browser" dialog belongs to one sign-in: it goes when that sign-in ends.
    void closeNoBrowser();

    OpenIdConfig provider_;
    SignInContext context_;
    State state_ = State::loading;
    std::shared_ptr<OpenIdClient> client_;
    std::optional<rest::Future<OpenIdCredential>> lastSignIn_;
    QStackedLayout* stack_;
    QProgressBar* progress_;
    QLabel* failure_;
    QPushButton* button_;
    QPointer<QDialog> noBrowser_;
};

class LoginPage : public QWidget {
    Q_OBJECT
  public:
    explicit LoginPage(SignInContext context, QWidget* parent = nullptr);

    QLabel* headingLabel() const { return heading_; }
    QLabel* serverLine() const { return serverLine_; }
    // "Your session has ended; please sign in again." after a lost session; none otherwise.
    QLabel* sessionNotice() const { return sessionNotice_; }
    // The forms whose typed work went with the session, when there were any.
    QLabel* unsavedWorkNotice() const { return unsavedWorkNotice_; }
    LabelledDivider* ssoDivider() const { return ssoDivider_; }
    LabelledDivider* credentialDivider() const { return credentialDivider_; }
    const QList<SsoLoginWidget*>& ssoButtons() const { return ssoButtons_; }
    // The form's parts; none when the form is not shown.
    QWidget* form() const { return form_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QAction* visibilityToggle() const { return toggle_; }
    QLabel* usernameError() const { return usernameError_; }
    QLabel* passwordError() const { return passwordError_; }
    QPushButton* signInButton() const { return signIn_; }
    bool passwordHidden() const { return passwordHidden_; }
    // The sign-in the last submission started, if any.
    const std::optional<rest::Future<rest::Unit>>& lastSignIn() const { return lastSignIn_; }

  public slots:
    // "Sign In" (and Enter in either field).
    void submit();
    // The link "(change)".
    void changeServer();
    void togglePasswordVisibility();

  protected:
    // The first showing puts the focus in the user name field, so typing starts there.
    void showEvent(QShowEvent* event) override;

  private:
    void buildForm(QWidget* parent, QVBoxLayout* column);
    bool validate();

    SignInContext context_;
    QLabel* heading_ = nullptr;
    QLabel* serverLine_ = nullptr;
    QLabel* sessionNotice_ = nullptr;
    QLabel* unsavedWorkNotice_ = nullptr;
    LabelledDivider* ssoDivider_ = nullptr;
    LabelledDivider* credentialDivider_ = nullptr;
    QList<SsoLoginWidget*> ssoButtons_;
    QWidget* form_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QAction* toggle_ = nullptr;
    QLabel* usernameError_ = nullptr;
    QLabel* passwordError_ = nullptr;
    QPushButton* signIn_ = nullptr;
    bool passwordHidden_ = true;
    bool focusPlaced_ = false;
    std::optional<rest::Future<rest::Unit>> lastSignIn_;
};

}  // namespace vardelo
