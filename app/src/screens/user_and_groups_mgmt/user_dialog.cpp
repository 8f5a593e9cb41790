/*
 * Builds the form for adding or editing a user and keeps it in step with a UserDialogModel. The
 * constructor creates most widgets once from the model's values; after that, the model's changed
 * signal runs showModel, which picks the visible page and updates scopes, groups, messages and the
 * submit button. The role and the enabled switch write to the model at once, while typed texts
 * stay in the line edits until submit copies them over. openAddUserDialog joins the parts in a
 * fixed order: model, dialog, loads, open.
 */
#include "screens/user_and_groups_mgmt/user_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "screens/admin_kit/dialog_parts.h"
#include "screens/admin_kit/group_multi_selection.h"
#include "screens/user_and_groups_mgmt/scope_multi_selection.h"
#include "screens/user_and_groups_mgmt/user_dialog_model.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/inline_error_message.h"
#include "widgets/toggle_switch.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

class SwallowEnter : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning true stops the key press before the watched widget sees it, so it is not passed up
    // to the dialog either, where Enter could press a default button. Other keys and key releases
    // pass through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
};

QLineEdit* field(const char* name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

}  // namespace

// The base class is initialised before model_, so the title can still read the parameter.
// Afterwards the pointer has been moved from and is null, which is why the body works through
// model_.
UserDialog::UserDialog(std::shared_ptr<UserDialogModel> model, QWidget* parent)
    : TitledDialog(model->isNewUser() ? QStringLiteral("Add New User")
                                      : QStringLiteral("Edit User: ") +
                                            QString::fromStdString(model->user()->sub()),
                   parent),
      model_(std::move(model)) {
    setObjectName(QStringLiteral("userDialog"));
    if (auto* title = findChild<QLabel*>(QStringLiteral("dialogTitle")))
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    UserDialogModel& m = *model_;

    auto* body = new QWidget;
    body->setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("userForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(6);

    // The username and password fields and their messages exist only for a new user. In an edit
    // these pointers stay null, so later uses have to test them.
    if (m.isNewUser()) {
        username_ = field("username", m.username, form);
        admin::addLabelled(column, QStringLiteral("Username"), username_);
        usernameError_ = admin::ruleMessage("usernameError", form);
        column->addWidget(usernameError_);
    }
    firstname_ = field("firstname", m.firstname, form);
    admin::addLabelled(column, QStringLiteral("First Name"), firstname_);
    lastname_ = field("lastname", m.lastname, form);
    admin::addLabelled(column, QStringLiteral("Last Name"), lastname_);
    email_ = field("email", m.email, form);
    admin::addLabelled(column, QStringLiteral("Email"), email_);
    emailError_ = admin::ruleMessage("emailError", form);
    column->addWidget(emailError_);
    if (m.isNewUser()) {
        password_ = field("password", QString(), form);
        password_->setEchoMode(QLineEdit::Password);
        password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                       Qt::ImhNoAutoUppercase);
        QAction* eye =
            password_->addAction(ui::materialIcon(QStringLiteral("visibility_off"), {}, 18),
                                 QLineEdit::TrailingPosition);
        eye->setObjectName(QStringLiteral("togglePassword"));
        connect(eye, &QAction::triggered, this, [this, eye] {
            // This is the state before the click: the first click finds the text hidden, switches
            // to Normal and shows the "visibility" icon, and the next click reverses both.
            const bool hidden = password_->echoMode() == QLineEdit::Password;
            password_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(ui::materialIcon(
                hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), {}, 18));
        });
        // Enter in the password submits nothing.
        password_->installEventFilter(new SwallowEnter(password_));
        admin::addLabelled(column, QStringLiteral("Password"), password_);
        passwordError_ = admin::ruleMessage("passwordError", form);
        column->addWidget(passwordError_);
    }

    role_ = new QComboBox(form);
    role_->setObjectName(QStringLiteral("userType"));
    role_->setPlaceholderText(QStringLiteral("Select User Type"));
    // Each item carries its role as an integer, so roles are looked up by value and do not depend
    // on the row order or the shown text.
    for (const kc::Role r : wire::enumValues<kc::Role>())
        role_->addItem(QString::fromStdString(wire::enumName(r)), static_cast<int>(r));
    // Index -1 means no choice and shows the placeholder. This comes before the connection below,
    // so the initial choice does not run through setRole.
    role_->setCurrentIndex(m.role ? role_->findData(static_cast<int>(*m.role)) : -1);
    column->addWidget(role_);
    connect(role_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index -1 is not passed on, so the box can set a role in the model but not clear one.
        // setRole emits changed, which lets showModel adapt the scope section to the new role.
        if (index >= 0) model_->setRole(static_cast<kc::Role>(role_->itemData(index).toInt()));
    });

    auto* enabledRow = new QHBoxLayout;
    auto* enabledLabel = new QLabel(QStringLiteral("Enabled"), form);
    enabled_ = new ToggleSwitch(0.8, form);
    enabled_->setObjectName(QStringLiteral("enabled"));
    enabled_->setChecked(m.isEnabled);
    enabledRow->addWidget(enabledLabel);
    enabledRow->addStretch(1);
    enabledRow->addWidget(enabled_);
    column->addLayout(enabledRow);
    // No changed signal follows, as nothing else on the form depends on the switch. The model
    // reads the flag when it looks for changes or builds an update.
    connect(enabled_, &ToggleSwitch::toggled, this, [this](bool on) { model_->isEnabled = on; });

    column->addWidget(admin::heading(QStringLiteral("Scopes selection"), form));
    auto* divider = new QFrame(form);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    // The section gets a factory rather than a finished control, because openAddUserDialog starts
    // the loads only after this constructor. The scopes are read from the model when the factory
    // is called.
    scopes_ = new admin::ScopeSection(
        QStringLiteral("Error retrieving scopes for this user."),
        QStringLiteral("Superusers and admins have access to every scope."),
        [this](QWidget* parent) -> QWidget* {
            return new ScopeMultiSelection(model_->selectedScopes(), model_->allScopes(), parent);
        },
        form);
    column->addWidget(scopes_);
    groupsBox_ = new QWidget(form);
    groupsBox_->setObjectName(QStringLiteral("groupsBox"));
    auto* groupsColumn = new QVBoxLayout(groupsBox_);
    groupsColumn->setContentsMargins(0, 8, 0, 0);
    // The box stays hidden until showModel has either groups or a failed group load to put into
    // it.
    groupsBox_->hide();
    column->addWidget(groupsBox_);
    column->addStretch(1);
    scroll->setWidget(form);
    // The form shows once the user has been read afresh; a failed read says so with Retry
    // rather than offering the list's row, which may be stale.
    stack_ = new QStackedWidget(body);
    stack_->addWidget(scroll);
    form_ = scroll;
    recordLoading_ = new QLabel(QStringLiteral("Loading user\u2026"), stack_);
    recordLoading_->setObjectName(QStringLiteral("recordLoading"));
    recordLoading_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(recordLoading_);
    recordFailed_ = admin::retryPanel("recordFailed", "recordFailedText", "retryRecord",
                                      [this] { model_->retryRecord(); }, stack_,
                                      &recordFailedText_);
    stack_->addWidget(recordFailed_);
    outer->addWidget(stack_, 1);
    error_ = new InlineErrorMessage(QString(), body);
    error_->setObjectName(QStringLiteral("dialogError"));
    error_->hide();
    outer->addWidget(error_);
    setBody(body);

    // This stays empty for a new user, and also when the signed-in user is neither admin nor
    // superuser.
    std::optional<admin::DeleteAction> deletion;
    if (m.offersDelete())
        deletion = admin::DeleteAction{QStringLiteral("Delete User"), "deleteUser",
                                       QStringLiteral("User deleted successfully"),
                                       [this] { _onDeleteUserClicked(); }};
    submit_ = admin::addDialogActions(
        this, model_.get(), std::move(deletion), [this] { submit(); }, &delete_);
    body->setFixedHeight(admin::fittedBodyHeight(this, body, parent, kHeight));
    connect(model_.get(), &UserDialogModel::changed, this, &UserDialog::showModel);
    // The typed texts are not in the model yet, so they are handed over for the comparison. In an
    // edit, username and password have no field; the model's own values stand in and equal the
    // opened ones, so they do not count as changes.
    setHasChanges([this] {
        return model_->hasChanges(
            {username_ ? username_->text() : model_->username, firstname_->text(),
             lastname_->text(), email_->text(), password_ ? password_->text() : model_->password});
    });
    // The first display cannot wait for a signal. A new user gets the form straight away, an
    // edited one the loading page, because the model starts in that phase.
    showModel();
}

// A running load or save can keep the model alive after the dialog is gone. The model has to know
// this, since its loads check whether it is still open before they emit changed.
UserDialog::~UserDialog() {
    model_->setClosed();
}

// Runs on every changed signal, so it must bear repetition: steps that may happen only once are
// guarded by recordShown_, groups_ and groupsFailed_.
void UserDialog::showModel() {
    UserDialogModel& m = *model_;
    if (m.recordPhase() == LoadPhase::ready && !recordShown_) {
        // Set before the widgets are filled: changing the role box emits changed through setRole
        // and re-enters showModel, which must then skip this block. Later calls skip it too, or
        // they would overwrite what has been typed since.
        recordShown_ = true;
        if (!m.isNewUser()) {
            firstname_->setText(m.firstname);
            lastname_->setText(m.lastname);
            email_->setText(m.email);
            role_->setCurrentIndex(m.role ? role_->findData(static_cast<int>(*m.role)) : -1);
            enabled_->setChecked(m.isEnabled);
        }
    }
    if (m.recordPhase() == LoadPhase::failed) {
        recordFailedText_->setText(ui::shownText(
            QStringLiteral("This user could not be read: ") + m.recordError().value_or(QString()),
            300));
        stack_->setCurrentWidget(recordFailed_);
    } else {
        stack_->setCurrentWidget(m.recordPhase() == LoadPhase::ready ? form_ : recordLoading_);
    }
    scopes_->showPhase(m.scopePhase(), m._isAdminOrSuperuser());
    // The failure panel is made on the first failure and reused with a new text after that. It has
    // no place once the group section exists.
    if (!groups_ && m.groupPhase() == LoadPhase::failed) {
        if (!groupsFailed_) {
            groupsFailed_ = admin::retryPanel("groupsFailed", "groupsFailedText", "retryGroups",
                                              [this] { model_->retryGroups(); }, groupsBox_,
                                              &groupsFailedText_);
            groupsBox_->layout()->addWidget(groupsFailed_);
        }
        groupsFailedText_->setText(ui::shownText(
            QStringLiteral("The groups could not be loaded: ") + m.groupError().value_or(QString()),
            300));
        groupsFailed_->show();
        groupsBox_->show();
    } else if (groupsFailed_) {
        // Reached while a retry runs and after it succeeds. The box is hidden along with the
        // panel, and the next block shows it again if groups have arrived.
        groupsFailed_->hide();
        if (!groups_) groupsBox_->hide();
    }
    // Built once, when the groups are ready; if the server has none, the section is left out. The
    // control shares the model's list of selected UIDs, so submit has no groups to copy.
    if (!groups_ && m.groupPhase() == LoadPhase::ready && !m.allGroups().empty()) {
        auto* column = static_cast<QVBoxLayout*>(groupsBox_->layout());
        column->addWidget(admin::heading(QStringLiteral("Groups"), groupsBox_));
        // The user's imported groups stay as the identity provider has them.
        groups_ =
            new GroupMultiSelectionDropdown(m.selectedGroups(), m.allGroups(), true, groupsBox_);
        column->addWidget(groups_);
        groupsBox_->show();
    }
    // These are the results of the last Submit. Typing does not check the rules again, so a
    // message stays until the next attempt.
    const UserFieldErrors errors = m.fieldErrors();
    if (usernameError_) admin::setRuleMessage(usernameError_, errors.username);
    admin::setRuleMessage(emailError_, errors.email);
    if (passwordError_) admin::setRuleMessage(passwordError_, errors.password);
    admin::showErrorLine(error_, m.errorText());
    // Repeated on each pass, because the group section or its failure panel may have just been
    // added to the form.
    admin::orderTabs(this, findChild<QWidget*>(QStringLiteral("userForm")));
    // Waiting for the record keeps an edit from being compared with, and saved against, the list's
    // older row.
    submit_->setEnabled(!m.isSubmitting() && m.recordPhase() == LoadPhase::ready);
}

// Copies only the typed texts; role, switch and selections are already in the model. The returned
// future is dropped: broken rules come back through changed and showModel.
void UserDialog::submit() {
    UserDialogModel& m = *model_;
    if (username_) m.username = username_->text();
    m.firstname = firstname_->text();
    m.lastname = lastname_->text();
    m.email = email_->text();
    if (password_) m.password = password_->text();
    m._onSubmitClicked();
}

void UserDialog::_onDeleteUserClicked() {
    // The callback holds its own shared pointer, so the model still exists when the confirmation
    // is answered, even if this dialog has been destroyed by then.
    auto model = model_;
    admin::confirmDeletion(this, QStringLiteral("Delete User"), QStringLiteral("user"),
                           QString::fromStdString(model_->user()->sub()),
                           [model] { model->deleteUser(); });
}

// Without a user the dialog creates one; with a user it edits that one.
UserDialog* openAddUserDialog(QWidget* from, std::function<void()> refresh,
                              std::optional<kc::UserReadV3> user, const PageServices& services) {
    auto model =
        std::make_shared<UserDialogModel>(services.gateway, std::move(user), std::move(refresh));
    auto* dialog = new UserDialog(model, TitledDialog::hostFor(from));
    // The loads start once the dialog is connected to changed, so a load that finishes quickly is
    // not missed. They also need the model to be owned by a shared pointer already.
    model->startLoads();
    dialog->setClosesOnOutsidePress();
    dialog->open();
    return dialog;
}

}  // namespace vardelo
