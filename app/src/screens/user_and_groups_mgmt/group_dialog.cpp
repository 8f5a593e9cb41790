/*
 * Shows one user group for creating, editing or deleting, on top of a GroupDialogModel that holds
 * the state and sends the requests. The dialog listens to the model's changed signal, and
 * showModel then picks the progress page, the failure page or the form. The form is built once,
 * after the members have loaded, and is filled from the model at that moment. Typed texts stay in
 * the widgets until submit copies them to the model. The model is shared, so a running request can
 * outlive the dialog.
 */
#include "screens/user_and_groups_mgmt/group_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gateway/server_gateway.h"
#include "screens/admin_kit/dialog_parts.h"
#include "screens/user_and_groups_mgmt/group_dialog_model.h"
#include "screens/user_and_groups_mgmt/scope_multi_selection.h"
#include "screens/user_and_groups_mgmt/user_selection_search_bar.h"
#include "session/api_client.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/busy_indicator.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/inline_error_message.h"
#include "widgets/themed_style.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// Read-only text that can still be marked and copied with the mouse.
QLabel* selectable(const QString& text, const char* name, QWidget* parent) {
    QLabel* label = ui::plainLabel(text, parent, name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* greyItalic(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setItalic(true);
    label->setFont(f);
    // The colour is worked out from the scheme passed in, so no fixed grey is baked into the
    // label.
    setThemedStyleSheet(label, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name());
    });
    return label;
}

const QString kFederatedText = QStringLiteral(
    "This is a federated group imported automatically from your identity provider. Only federated "
    "groups of users "
    "that logged in to this platform are visible. This group and its permissions are in sync with "
    "your identity "
    "provider.");

}  // namespace

// The base class is initialized before model_, so the title can still read the model parameter
// before it is moved away. The group is dereferenced just for an existing group; a new one has
// none.
GroupDialog::GroupDialog(std::shared_ptr<GroupDialogModel> model, QWidget* parent)
    : TitledDialog(model->isNewGroup() ? QStringLiteral("Add New Group")
                                       : QStringLiteral("Edit Group: ") +
                                             QString::fromStdString(model->group()->name()),
                   parent),
      model_(std::move(model)) {
    setObjectName(QStringLiteral("groupDialog"));
    // The title label belongs to the base class and is found by its object name. Making it
    // selectable lets the user copy the group's name.
    if (auto* title = findChild<QLabel*>(QStringLiteral("dialogTitle")))
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* body = new QWidget;
    body->setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(body);
    auto* progressBox = new QWidget(stack_);
    auto* progressColumn = new QVBoxLayout(progressBox);
    progressColumn->addStretch(1);
    progressColumn->addWidget(busyBar(progressBox), 0, Qt::AlignHCenter);
    progressColumn->addStretch(1);
    stack_->addWidget(progressBox);
    // A member load that failed: said so, with Retry, instead of a form without members.
    membersFailed_ = admin::retryPanel("membersFailed", "membersFailedText", "retryMembers",
                                       [this] { model_->retryMembers(); }, stack_,
                                       &membersFailedText_);
    stack_->addWidget(membersFailed_);
    progressBox_ = progressBox;
    outer->addWidget(stack_, 1);
    // The error line sits below the stack rather than in a page, so a failed save shows its
    // message while the form stays in view.
    error_ = new InlineErrorMessage(QString(), body);
    error_->setObjectName(QStringLiteral("dialogError"));
    error_->hide();
    outer->addWidget(error_);
    setBody(body);

    // Without a value here, no delete action is handed to the button row. The model decides this
    // from the group and the signed-in user's role.
    std::optional<admin::DeleteAction> deletion;
    if (model_->offersDelete())
        deletion = admin::DeleteAction{QStringLiteral("Delete Group"), "deleteGroup",
                                       QStringLiteral("Group deleted successfully"),
                                       [this] { _onDeleteGroupClicked(); }};
    submit_ = admin::addDialogActions(
        this, model_.get(), std::move(deletion), [this] { submit(); }, &delete_);
    body->setMinimumHeight(admin::fittedBodyHeight(this, body, parent, 640));
    body->setMaximumHeight(admin::fittedBodyHeight(this, body, parent, 100000));
    connect(model_.get(), &GroupDialogModel::changed, this, &GroupDialog::showModel);
    // The edit fields are null until the form is built, and stay null for a federated group. The
    // model's own texts then stand in for the typed ones, so the comparison needs no special case.
    setHasChanges([this] {
        return model_->hasChanges(name_ ? name_->text() : model_->name,
                                  description_ ? description_->toPlainText() : model_->description);
    });
    // Nothing is loaded yet at this point, so this first call shows the progress page and disables
    // Submit.
    showModel();
}

// Loads and saves hold their own reference to the model and may finish after the dialog is gone.
// The model has to learn that nobody is showing it any more.
GroupDialog::~GroupDialog() {
    model_->setClosed();
}

// Must run once, and not before the members are loaded: the member area takes its content from the
// model here and is not rebuilt on later changes. That also keeps what the user has typed when
// changed is emitted again.
void GroupDialog::buildForm() {
    GroupDialogModel& m = *model_;
    const bool federated = m.isFederated();
    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget(scroll);
    form_->setObjectName(QStringLiteral("groupForm"));
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(8);

    // The texts of a federated group become labels, and name_ and description_ stay null. submit
    // and the unsaved-changes check rely on those nulls to leave the model's texts alone.
    if (federated) {
        auto* box = new QFrame(form_);
        box->setObjectName(QStringLiteral("federatedBox"));
        setThemedStyleSheet(
            box,
            QStringLiteral(
                "QFrame#federatedBox { border: 1px solid palette(mid); border-radius: 6px; }"));
        auto* row = new QHBoxLayout(box);
        auto* icon = new QLabel(box);
        icon->setPixmap(ui::materialIcon(QStringLiteral("info_outline")).pixmap(24, 24));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(admin::heading(QStringLiteral("Federated Group"), box));
        texts->addWidget(ui::plainLabel(kFederatedText, box));
        row->addLayout(texts, 1);
        column->addWidget(box);
        column->addWidget(new QLabel(QStringLiteral("Name:"), form_));
        column->addWidget(selectable(m.name, "nameText", form_));
        column->addWidget(new QLabel(QStringLiteral("Description:"), form_));
        column->addWidget(selectable(m.description, "descriptionText", form_));
    } else {
        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(new QLabel(QStringLiteral("Name:"), form_));
        name_ = new QLineEdit(m.name, form_);
        name_->setObjectName(QStringLiteral("name"));
        setThemedStyleSheet(
            name_,
            QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid palette(mid); }"));
        nameRow->addWidget(name_, 1);
        column->addLayout(nameRow);
        column->addWidget(new QLabel(QStringLiteral("Description:"), form_));
        description_ = new QPlainTextEdit(m.description, form_);
        description_->setObjectName(QStringLiteral("description"));
        // Room for four lines plus 14 pixels for the frame and margins: with a line spacing of 16
        // pixels the height is 4 * 16 + 14 = 78.
        description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 4 + 14);
        column->addWidget(description_);
    }

    column->addWidget(admin::heading(QStringLiteral("Scope Selection"), form_));
    // The scopes can be edited for federated groups too. The fixed text is empty because showModel
    // never asks for it. The callback runs when the section first shows its selection, so it reads
    // the scopes from the model then, not now.
    scopes_ = new admin::ScopeSection(
        QStringLiteral("Error retrieving scopes for this group."), QString(),
        [this](QWidget* parent) -> QWidget* {
            return new ScopeMultiSelectionV3(model_->selectedScopes(), model_->allScopes(), parent);
        },
        form_);
    column->addWidget(scopes_);

    auto* usersRow = new QHBoxLayout;
    usersRow->addWidget(admin::heading(QStringLiteral("Users in this group"), form_));
    if (federated)
        usersRow->addWidget(
            greyItalic(QString::number(m.loadedMembers().size()) + QStringLiteral(" users"),
                       "memberCount", form_));
    usersRow->addStretch(1);
    column->addLayout(usersRow);

    QWidget* members = nullptr;
    if (federated) {
        // An empty list would be a blank area, so a sentence takes its place.
        if (m.loadedMembers().empty()) {
            members = greyItalic(QStringLiteral("No users in this group"), "noMembers", form_);
        } else {
            auto* list = new QListView(form_);
            list->setObjectName(QStringLiteral("federatedMembers"));
            auto* tiles = new groups::MemberTilesModel({}, list);
            tiles->setUsers(m.loadedMembers());
            list->setModel(tiles);
            list->setItemDelegate(new groups::UserTileV3(*tiles, {}, {}, list));
            // The tiles are for reading: the members of a federated group are not edited in this
            // dialog.
            list->setSelectionMode(QAbstractItemView::NoSelection);
            members = list;
        }
    } else {
        // The callback captures the gateway itself and not the dialog, so fetching users does not
        // depend on this dialog's members. The search bar is given the model's shared member list,
        // the same one that the save compares with the loaded members.
        ServerGateway* gateway = &m.gateway();
        members = new groups::UserSelectionSearchBar([gateway] { return gateway->getUsersV3(); },
                                                     m.selectedMembers(), &gateway->session().log(),
                                                     form_);
        members->setObjectName(QStringLiteral("memberSearch"));
    }
    // The text, the tile list and the search bar get the same height, so the form's layout does
    // not depend on which one is shown.
    members->setFixedHeight(kMemberAreaHeight);
    column->addWidget(members);
    column->addStretch(1);
    // The form has its layout and content by now, and the scroll area takes ownership of it.
    scroll->setWidget(form_);
    stack_->addWidget(scroll);
    stack_->setCurrentWidget(scroll);
}

// Brings the widgets in line with the model, at construction and after each changed signal. While
// there is no form, a load error is checked first, then a load still running. Once the form
// exists, the stack's page is left alone.
void GroupDialog::showModel() {
    GroupDialogModel& m = *model_;
    if (!form_ && m.membersError()) {
        membersFailedText_->setText(ui::shownText(
            QStringLiteral("The members of this group could not be loaded: ") + *m.membersError(), 300));
        stack_->setCurrentWidget(membersFailed_);
    } else if (!form_ && !m.membersLoaded()) {
        stack_->setCurrentWidget(progressBox_);
    }
    // Has to come before the scope section is updated. If the scopes arrived before the members,
    // the section is created here and the next step puts it straight into its loaded phase.
    if (!form_ && m.membersLoaded()) buildForm();
    if (scopes_) scopes_->showPhase(m.scopePhase(), false);
    admin::showErrorLine(error_, m.errorText());
    // The scope section may just have gained its selection control, so the tab order is set again
    // after each update.
    if (form_) admin::orderTabs(this, form_);
    // Submitting before the members are known would compare against an empty list. The button also
    // stays off during a save, so a second click cannot start another one.
    submit_->setEnabled(!m.isSubmitting() && m.membersLoaded());
}

// Copies the typed texts into the model before the save reads them. The returned future is not
// used: progress and errors come back through changed and showModel.
void GroupDialog::submit() {
    if (name_) model_->name = name_->text();
    if (description_) model_->description = description_->toPlainText();
    model_->_onSubmitClicked();
}

void GroupDialog::_onDeleteGroupClicked() {
    // The confirmed action holds the model and not the dialog, so it stays valid even if the
    // dialog is destroyed before the user answers.
    auto model = model_;
    admin::confirmDeletion(this, QStringLiteral("Delete Group"), QStringLiteral("group"),
                           QString::fromStdString(model_->group()->name()),
                           [model] { model->deleteGroup(); });
}

// Passing no group opens the dialog for a new one. The refresh callback is handed on to the model.
GroupDialog* openAddGroupDialog(QWidget* from, std::function<void()> refresh,
                                std::optional<kc::UserGroupRead> group,
                                const PageServices& services) {
    auto model =
        std::make_shared<GroupDialogModel>(services.gateway, std::move(group), std::move(refresh));
    auto* dialog = new GroupDialog(model, TitledDialog::hostFor(from));
    // The loads start after the dialog has connected to changed, so it cannot miss their results.
    // They also need the model to be owned by a shared pointer already.
    model->startLoads();
    dialog->setClosesOnOutsidePress();
    dialog->open();
    return dialog;
}

}  // namespace vardelo
