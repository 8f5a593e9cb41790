/*
 * Builds the own account page: a stack that shows a busy page, a notice or the account view,
 * chosen in UserAccountPage::rebuild from the state of the page's model. The account view passes
 * two requests back to that model through callbacks: a refresh from its button, and an update
 * after the e-mail model reports one. When the model's view generation has moved on, rebuild
 * replaces the whole view instead of editing its labels. E-mail and password changes each run
 * through a model of their own, which takes the input from the widgets and answers by signals.
 */
#include "screens/user_me/user_account_page.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/user_me/api_token_list_widget.h"
#include "session/api_client.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "utils/password_rules.h"
#include "widgets/themed_style.h"
#include "widgets/busy_indicator.h"
#include "widgets/inline_error_message.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// One width for the labels of both grids, so the values under "Account information" and "Security"
// start at the same x.
constexpr int kLabelColumn = 200;

QToolButton* accountIconButton(const QString& icon, const QString& tooltip, const char* name,
                               QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(ui::materialIcon(icon));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Text of 120 characters is put on one line; from 121 on the label keeps the wrapping that
// plainLabel gave it. The length is taken from the label, so it is the text really shown that
// counts.
QLabel* accountSelectable(const QString& text, QWidget* parent, const QString& name) {
    auto* label = ui::plainLabel(text, parent);
    label->setObjectName(name);
    // One line, unless a long text from the server would widen the page.
    if (label->text().size() <= 120) label->setWordWrap(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text + QStringLiteral(": "), parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setFixedWidth(kLabelColumn);
    return label;
}

// A rounded border painted from the palette: a style sheet here would also style every
// label inside and keep them in the old theme's colours after a switch.
class RoundedBox : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    // The one-pixel pen is centred on its path, so the path is moved in by half a pixel: in a box
    // of 600 by 500 it runs from 0.5 to 599.5 across, and the stroke stays inside the widget
    // instead of being cut at the edges. The colour is read from the palette at each paint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

QFrame* borderedBox(QWidget* parent, const char* name) {
    auto* box = new RoundedBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Equal stretches on both sides keep the button in the middle at its own width. The button is
// returned unconnected; the caller decides what a click does.
QPushButton* centred(QVBoxLayout* column, const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);
    return button;
}

}  // namespace

// ---- e-mail field ----

EmailField::EmailField(EmailChangeModel& content, QWidget* parent)
    : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("emailField"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    auto* plain = new QWidget(stack_);
    auto* plainRow = new QHBoxLayout(plain);
    plainRow->setContentsMargins(0, 0, 0, 0);
    value_ = accountSelectable(content_.text(), plain, QStringLiteral("emailValue"));
    plainRow->addWidget(value_);
    edit_ =
        accountIconButton(QStringLiteral("edit"), QStringLiteral("Edit email"), "editEmail", plain);
    plainRow->addWidget(edit_);
    plainRow->addStretch(1);
    // Added first, so the stack starts with the plain text and the pencil; the field becomes
    // current in onEditPressed.
    stack_->addWidget(plain);

    field_ = new QLineEdit(stack_);
    field_->setObjectName(QStringLiteral("emailEdit"));
    field_->setPlaceholderText(QStringLiteral("email"));
    QFont f = field_->font();
    f.setPixelSize(17);
    field_->setFont(f);
    field_->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid palette(mid); border-radius: 4px; padding: 2px 6px; }"));
    field_->setText(content_.text());
    // The hint "email" is italic; a typed address is not.
    auto italicWhenEmpty = [this] {
        QFont font = field_->font();
        font.setItalic(field_->text().isEmpty());
        field_->setFont(font);
    };
    // Called once by hand, because the text was set before the connection below and sent no signal
    // to it.
    italicWhenEmpty();
    connect(field_, &QLineEdit::textChanged, this, italicWhenEmpty);
    stack_->addWidget(field_);
    layout->addWidget(stack_);
    layout->addStretch(1);

    connect(edit_, &QToolButton::clicked, this, &EmailField::onEditPressed);
    // Attached after the field was filled, so the filling is no change.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { content_.setText(text); });
    // Cursor moves and selections are reported to the model as well as typing, though they leave
    // the text as it is.
    connect(field_, &QLineEdit::cursorPositionChanged, this,
            [this] { content_.noteFieldChange(); });
    connect(field_, &QLineEdit::selectionChanged, this, [this] { content_.noteFieldChange(); });
    // Catches the presses that move neither cursor nor selection and so send none of the signals
    // above.
    field_->installEventFilter(this);
}

void EmailField::onEditPressed() {
    if (editing_) return;
    // From here on a second call does nothing, and eventFilter starts to report mouse presses.
    editing_ = true;
    stack_->setCurrentWidget(field_);
    // Wide enough for the present address with 40 pixels to spare, but at least 220: a text 300
    // pixels wide gives 340, one of 100 would give 140 and gets 220.
    const int width = field_->fontMetrics().horizontalAdvance(field_->text()) + 40;
    field_->setMinimumWidth(std::max(width, 220));
    // The pencil went with the plain text: the keyboard goes on to the field (its cursor stays
    // where it was, so opening alone is no change).
    field_->setFocus(Qt::OtherFocusReason);
}

bool EmailField::eventFilter(QObject* watched, QEvent* event) {
    // Placing the cursor where it already stood is still a change of the selection.
    if (watched == field_ && event->type() == QEvent::MouseButtonPress && editing_)
        content_.noteFieldChange();
    // The press is noted, not consumed: the base class lets it through, so the field still places
    // its cursor.
    return QWidget::eventFilter(watched, event);
}

// ---- password dialog ----

ChangePasswordDialog::ChangePasswordDialog(const PageServices& services, kc::UserReadV3 user,
                                           QWidget* parent)
    : TitledDialog(QStringLiteral("Change Password"), parent),
      model_(services.gateway, std::move(user)) {
    setObjectName(QStringLiteral("changePasswordDialog"));
    // The previous password is typed right after the click that opens it.
    setOpensInsideWindow();
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString labels[3] = {QStringLiteral("Previous Password"), QStringLiteral("New Password"),
                               QStringLiteral("Confirm New Password")};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(labels[i], body);
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
        fields_[i] = new QLineEdit(body);
        // Ties the label to its field, so that assistive tools can read the label as the field's
        // name.
        label->setBuddy(fields_[i]);
        if (i == 1) {
            // The rules stand beside the field before anything is typed, not only after a
            // refused submit.
            rules_ = ui::plainLabel(passwordRulesText(), body, "passwordRules");
            // Its own two lines: wrapped at the layout's whim it overlapped the field below.
            rules_->setWordWrap(false);
            // Given as a function of the colour scheme, not as a finished sheet, so the colour can
            // be worked out again for another scheme.
            setThemedStyleSheet(rules_, [](const ColorScheme& c) {
                return QStringLiteral("color: %1;")
                    .arg(readableOn(c.onSurfaceVariant, c.background).name());
            });
            column->addWidget(rules_);
        }
        auto* row = new QHBoxLayout;
        fields_[i]->setObjectName(QStringLiteral("passwordField%1").arg(i));
        fields_[i]->setEchoMode(QLineEdit::Password);
        fields_[i]->setMinimumWidth(340);
        row->addWidget(fields_[i], 1);
        toggles_[i] = accountIconButton(
            QStringLiteral("visibility_off"),
            QStringLiteral("Show password (%1)").arg(kRevealKeys.toString(QKeySequence::NativeText)),
            "toggle", body);
        // Replaces the common name "toggle" given above, so each of the three buttons can be found
        // by its index.
        toggles_[i]->setObjectName(QStringLiteral("passwordToggle%1").arg(i));
        // Out of the Tab chain: "type, Tab, type" goes from field to field. A click or the
        // field's own shortcut shows the text.
        toggles_[i]->setFocusPolicy(Qt::NoFocus);
        auto* reveal = new QAction(fields_[i]);
        reveal->setShortcut(kRevealKeys);
        // All three fields use the same keys. Bound to the widget, the shortcut acts for the field
        // with the focus; with a window-wide context the three would be ambiguous and none would
        // trigger.
        reveal->setShortcutContext(Qt::WidgetShortcut);
        fields_[i]->addAction(reveal);
        // The index is captured by value, since the loop variable is gone by the time the shortcut
        // or the button is used.
        connect(reveal, &QAction::triggered, this, [this, i] { _togglePasswordVisibility(i); });
        // Return in any field submits.
        connect(fields_[i], &QLineEdit::returnPressed, this, &ChangePasswordDialog::_submit);
        row->addWidget(toggles_[i]);
        column->addLayout(row);
        errors_[i] = ui::plainLabel(QString(), body);
        errors_[i]->setObjectName(QStringLiteral("passwordError%1").arg(i));
        styleAsErrorText(errors_[i]);
        // Room for four lines and 4 spare pixels: with a line spacing of 16 the limit is 68. A
        // longer message can't push the fields below any further down.
        errors_[i]->setMaximumHeight(errors_[i]->fontMetrics().lineSpacing() * 4 + 4);
        errors_[i]->hide();
        column->addWidget(errors_[i]);
        column->addSpacing(6);
        connect(toggles_[i], &QToolButton::clicked, this,
                [this, i] { _togglePasswordVisibility(i); });
    }
    errorLine_ = new InlineErrorMessage(QString(), body);
    errorLine_->setObjectName(QStringLiteral("passwordErrorLine"));
    // Hidden until the model has an error text; the errors of single fields go to the labels under
    // them instead.
    errorLine_->hide();
    column->addWidget(errorLine_);
    setBody(body);
    auto* cancel = addAction(QStringLiteral("Cancel"));
    submit_ = addAction(QStringLiteral("Submit"));
    submit_->setObjectName(QStringLiteral("submit"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, &ChangePasswordDialog::_submit);
    connect(&model_, &ChangePasswordModel::fieldErrorsChanged, this,
            &ChangePasswordDialog::showFieldErrors);
    connect(&model_, &ChangePasswordModel::errorTextChanged, this, [this] {
        const auto& text = model_.errorText();
        // Without a text the line is emptied and hidden, so an old message does not stay after the
        // model clears it.
        errorLine_->setMessage(text.value_or(QString()));
        errorLine_->setVisible(text.has_value());
    });
    connect(&model_, &ChangePasswordModel::succeeded, this, [this] {
        // Said on the page, which stays once the dialog is gone.
        ui::showSnackBar(parentWidget() ? parentWidget() : this,
                         QStringLiteral("Password changed successfully"), ui::SnackTone::success);
        accept();
    });
    // Tells the base dialog whether something was typed. One non-empty field is enough, and spaces
    // count as text because nothing is trimmed here.
    setHasChanges([this] {
        for (const QLineEdit* field : fields_)
            if (!field->text().isEmpty()) return true;
        return false;
    });
}

void ChangePasswordDialog::_submit() {
    // The index order is fixed by the labels in the constructor: 0 previous, 1 new, 2
    // confirmation. Nothing is returned; the outcome arrives through the model's signals, as field
    // errors, an error line or success, which closes the dialog.
    model_.submit(fields_[0]->text(), fields_[1]->text(), fields_[2]->text());
}

void ChangePasswordDialog::_togglePasswordVisibility(int index) {
    QLineEdit* field = fields_[index];
    // The state before the switch. The icon then follows the new state, while the tooltip names
    // what the next press will do: after revealing, the icon is "visibility" and the tooltip says
    // "Hide password".
    const bool hidden = field->echoMode() == QLineEdit::Password;
    field->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    toggles_[index]->setIcon(
        ui::materialIcon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off")));
    const QString keys = kRevealKeys.toString(QKeySequence::NativeText);
    toggles_[index]->setToolTip(hidden ? QStringLiteral("Hide password (%1)").arg(keys)
                                       : QStringLiteral("Show password (%1)").arg(keys));
}

void ChangePasswordDialog::showFieldErrors() {
    const auto& e = model_.fieldErrors();
    // Same order as fields_ and errors_, so index 1 is the new password in all three.
    const std::optional<QString>* all[3] = {&e.previous, &e.next, &e.confirmation};
    for (int i = 0; i < 3; ++i) {
        ui::setPlainText(errors_[i], all[i]->value_or(QString()));
        // Runs for all three labels each time, so a field whose error is gone loses its message
        // while another gets one.
        errors_[i]->setVisible(all[i]->has_value());
    }
}

// ---- account view ----

AccountInfo::AccountInfo(const PageServices& services, kc::UserReadV3 user,
                         std::function<void()> updateUserInfo,
                         std::function<void()> refreshUserInfo, QWidget* parent)
    : QWidget(parent),
      services_(services),
      user_(user),
      content_(services.gateway, user),
      updateUserInfo_(std::move(updateUserInfo)) {
    setObjectName(QStringLiteral("accountInfo"));
    // Read once while the view is built: whether the e-mail can be edited, whether the password
    // button exists and which login type is shown all stay as they are for the life of this view.
    const std::optional<TokenType> tokenType = services_.session.tokens().tokenType;
    const AccountAbilities abilities = accountAbilities(tokenType);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(content);

    QFrame* account = borderedBox(content, "accountBox");
    // Maximum and minimum together fix the width at 600 and leave the height free to follow the
    // number of rows.
    account->setMaximumWidth(600);
    account->setMinimumWidth(600);
    auto* accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(8, 0, 8, 16);
    accountColumn->setSpacing(8);
    // Made without a parent and handed to buildTitleRow, which puts it at the right end of the
    // heading.
    refresh_ = accountIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh user info"),
                                 "refreshUserInfo", nullptr);
    accountColumn->addWidget(
        buildTitleRow(QStringLiteral("Account information"), refresh_, account));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 4, 12, 4);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(8);
    int r = 0;
    // Captures the row counter by reference, so the e-mail row lands right after the others: with
    // four account rows in rows 0 to 3 it takes row 4.
    auto addRow = [&](const QString& label, QWidget* value) {
        grid->addWidget(rowLabel(label, account), r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(value, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++r;
    };
    for (const AccountRow& row : accountRows(user_)) {
        // The object name carries the label, for example "value:User ID"; rowValue looks the label
        // up by it.
        QLabel* value = accountSelectable(row.value, account, QStringLiteral("value:") + row.label);
        if (row.label == QLatin1String("User ID")) value->setFixedWidth(300);
        addRow(row.label, value);
    }
    if (abilities.emailEditable) {
        email_ = new EmailField(content_, account);
        addRow(QStringLiteral("Email"), email_);
    } else {
        addRow(QStringLiteral("Email"),
               accountSelectable(content_.text(), account, QStringLiteral("value:Email")));
    }
    grid->setColumnStretch(1, 1);
    accountColumn->addLayout(grid);
    update_ = centred(accountColumn, QStringLiteral("Update"), "updateEmail", account);
    // Stays hidden until the e-mail model reports a change through changedFlagSet.
    update_->setVisible(false);

    accountColumn->addWidget(buildTitleRow(QStringLiteral("Security"), nullptr, account));
    auto* security = new QGridLayout;
    security->setContentsMargins(12, 4, 12, 4);
    security->setHorizontalSpacing(0);
    security->addWidget(rowLabel(QStringLiteral("Login Type"), account), 0, 0);
    security->addWidget(accountSelectable(loginTypeText(tokenType, services_.session.server()), account,
                                          QStringLiteral("value:Login Type")),
                        0, 1, Qt::AlignLeft);
    security->setColumnStretch(1, 1);
    accountColumn->addLayout(security);
    if (abilities.passwordChange) {
        changePassword_ =
            centred(accountColumn, QStringLiteral("Change password"), "changePassword", account);
        connect(changePassword_, &QPushButton::clicked, this, [this] {
            // The dialog gets its own copy of the user. Its parent is the host widget, which is
            // also where the success message appears.
            auto* dialog = new ChangePasswordDialog(services_, user_, TitledDialog::hostFor(this));
            dialog->open();
        });
    }
    column->addWidget(account, 0, Qt::AlignHCenter);

    QFrame* tokensBox = borderedBox(content, "tokensBox");
    // A fixed size, so a long token list scrolls inside its box instead of stretching the page.
    tokensBox->setFixedSize(600, 500);
    auto* tokensColumn = new QVBoxLayout(tokensBox);
    tokensColumn->setContentsMargins(8, 0, 8, 8);
    tokens_ = new APITokenListWidget(tokensBox, services_);
    tokensColumn->addWidget(tokens_);
    column->addWidget(tokensBox, 0, Qt::AlignHCenter);

    connect(refresh_, &QToolButton::clicked, this, [refreshUserInfo] {
        // The callback may be empty, and calling an empty std::function would throw. The same
        // check guards updateUserInfo_ below.
        if (refreshUserInfo) refreshUserInfo();
    });
    connect(&content_, &EmailChangeModel::changedFlagSet, this,
            [this] { update_->setVisible(true); });
    connect(update_, &QPushButton::clicked, this, &AccountInfo::_onUpdateInfoClicked);
    // Return in the address presses "Update" once it shows.
    if (email_)
        connect(email_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            // A hidden button reports itself as not visible, so Return does nothing before the
            // first change. Going through click() keeps one path for key and mouse.
            if (update_->isVisible() && update_->isEnabled()) update_->click();
        });
    connect(&content_, &EmailChangeModel::updated, this, [this] {
        if (updateUserInfo_) updateUserInfo_();
    });
    connect(&content_, &EmailChangeModel::failed, this, [this](const QString& message) {
        ui::showSnackBar(this, message, ui::SnackTone::failure);
    });
}

QLabel* AccountInfo::rowValue(const QString& label) const {
    // Gives null when no label has that name. The editable address is such a case, since its label
    // is called "emailValue".
    return findChild<QLabel*>(QStringLiteral("value:") + label);
}

void AccountInfo::_onUpdateInfoClicked() {
    // Takes no address, because each edit has already been passed to the model by EmailField. The
    // result comes back as updated or failed.
    content_.submit();
}

// ---- the page ----

UserAccountPage::UserAccountPage(QWidget* parent, const PageServices& services)
    : QWidget(parent), services_(services), model_(services.session) {
    setObjectName(QStringLiteral("userAccountPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    progress_ = busyPage(stack_);
    stack_->addWidget(progress_);
    unavailable_ = new QLabel(kUserInfoUnavailable, stack_);
    unavailable_->setObjectName(QStringLiteral("userUnavailable"));
    unavailable_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(unavailable_);
    connect(&model_, &UserAccountPageModel::changed, this, &UserAccountPage::rebuild);
    // Shows the model's present state at once instead of waiting for its first change signal.
    rebuild();
}

bool UserAccountPage::isLoading() const {
    // Judged by the page on show, not by the model, so it changes when rebuild has run.
    return stack_->currentWidget() == progress_;
}

void UserAccountPage::rebuild() {
    using State = UserAccountPageModel::State;
    if (model_.state() == State::loading) {
        // An existing account view is kept behind the busy page. If the generation is the same
        // afterwards, it comes back with whatever was typed in it.
        stack_->setCurrentWidget(progress_);
        return;
    }
    // The second test also protects the dereference of the user further down.
    if (model_.state() == State::unavailable || !model_.user()) {
        stack_->setCurrentWidget(unavailable_);
        return;
    }
    // The view is made on first use and again when the generation differs: shown 3 and model 3
    // keeps the widget and its input, model 4 replaces it.
    if (!info_ || shownGeneration_ != model_.viewGeneration()) {
        // Deleted later, not at once, since this call may come from a signal started by a button
        // inside the old view, which must still exist when that signal returns.
        if (info_) info_->deleteLater();
        // The callbacks hold the page weakly, so a call that comes after the page is gone does
        // nothing.
        QPointer<UserAccountPage> self = this;
        info_ = new AccountInfo(
            services_, *model_.user(),
            [self] {
                if (self) self->model_.updateUserInfo();
            },
            [self] {
                if (self) self->model_.refreshUserInfo();
            },
            stack_);
        stack_->addWidget(info_);
        // Recorded together with the new view; without it each later change signal would build the
        // view again and lose the input.
        shownGeneration_ = model_.viewGeneration();
    }
    stack_->setCurrentWidget(info_);
}

}  // namespace vardelo
