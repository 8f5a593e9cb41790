/*
 * Builds the scope dialog's widgets over a ScopeDialogModel and keeps them in step with it. Each
 * changed signal of the model runs showModel, which picks the progress, error or form page and
 * then refreshes the form's rows. In the other direction, the widgets' signals write the user's
 * edits into the model, which alone decides what a save sends. The form is built once, after the
 * scope has loaded, so its fields start from the loaded values. openAddScopeDialog joins the parts
 * in a fixed order: model, dialog, then loads.
 */
#include "screens/scope_mgmt/scope_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/navigator.h"
#include "screens/admin_kit/dialog_parts.h"
#include "screens/admin_kit/group_multi_selection.h"
#include "screens/scope_mgmt/storage_dialogs.h"
#include "screens/scope_mgmt/user_selection_search_bar.h"
#include "session/api_client.h"
#include "settings/globals.h"
#include "ui_common/outside_choices.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "utils/qt_text.h"
#include "widgets/bold_label.h"
#include "widgets/toggle_switch.h"

namespace vardelo {

namespace kc = kaplet_client;
using Phase = ScopeDialogModel::Phase;

namespace {

// A range of 0 to 0 makes Qt show a busy bar without a percentage, as the loads report no
// progress.
QWidget* progressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

QLabel* selectable(const QString& text, QWidget* parent, const char* name) {
    QLabel* label = ui::plainLabel(text, parent, name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A bold row name that keeps to one line beside its value.
QLabel* rowName(const QString& text, QWidget* parent) {
    QLabel* label = boldLabel(text, parent);
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

QToolButton* addButton(const QString& tooltip, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(ui::materialIcon(QStringLiteral("add")));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    return b;
}

// A row that shows a progress bar, a text, or a drop-down with an optional add button.
QStackedWidget* choiceRow(QComboBox*& box, QToolButton*& add, QLabel*& text, const QString& hint,
                          const QString& addTooltip, const char* boxName, const char* addName,
                          bool offersAdd, QWidget* parent) {
    // The order of the pages is a contract with showResources and showBuckets, which select them
    // by number: 0 the bar, 1 the text, 2 the drop-down.
    auto* row = new QStackedWidget(parent);
    row->addWidget(progressBar(row));
    text = ui::plainLabel(QString(), row);
    text->setWordWrap(true);
    row->addWidget(text);
    auto* choice = new QWidget(row);
    auto* line = new QHBoxLayout(choice);
    line->setContentsMargins(0, 0, 0, 0);
    box = new QComboBox(choice);
    box->setObjectName(QLatin1String(boxName));
    box->setPlaceholderText(hint);
    ui::prepareOutsideChoices(box);
    line->addWidget(box, 1);
    // Without the offer the caller's pointer is left as it was, which is null for the dialog's
    // members; buildForm tests that before it connects the buttons.
    if (offersAdd) {
        add = addButton(addTooltip, addName, choice);
        line->addWidget(add);
    }
    row->addWidget(choice);
    // One height for all three pages keeps the form from jumping as a load moves the row from bar
    // to drop-down.
    row->setFixedHeight(36);
    return row;
}

}  // namespace

// The base class is initialised before the members, so model->title() is read while the parameter
// still holds the model; the move into model_ comes after it.
ScopeDialog::ScopeDialog(const PageServices& services, std::shared_ptr<ScopeDialogModel> model,
                         QWidget* parent)
    : TitledDialog(model->title(), parent), services_(services), model_(std::move(model)) {
    setObjectName(QStringLiteral("scopeDialog"));
    stack_ = new QStackedWidget;
    stack_->setFixedWidth(kContentWidth);
    progress_ = new QWidget(stack_);
    auto* centre = new QVBoxLayout(progress_);
    auto* bar = progressBar(progress_);
    bar->setFixedWidth(200);
    centre->addWidget(bar, 0, Qt::AlignCenter);
    stack_->addWidget(progress_);
    error_ = ui::plainLabel(QString(), stack_, "scopeError");
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    stack_->addWidget(error_);
    setBody(stack_);
    close_ = addAction(QStringLiteral("Close"));
    close_->setObjectName(QStringLiteral("close"));
    submit_ = addAction(QStringLiteral("Submit"));
    submit_->setObjectName(QStringLiteral("submit"));
    // Push buttons in a QDialog are auto-default, so Close would take the Enter key while it has
    // the focus. With that off for both, Enter goes to Submit, the default button.
    for (QPushButton* b : {close_, submit_}) b->setAutoDefault(false);
    submit_->setDefault(true);

    // The lambdas take a plain pointer because model_ keeps the model alive for as long as the
    // dialog exists. Capturing the shared pointer would let the model's own connections hold the
    // model and keep it from being freed.
    ScopeDialogModel* m = model_.get();
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, [m] { m->_onSubmitClicked(); });
    connect(m, &ScopeDialogModel::changed, this, &ScopeDialog::showModel);
    connect(m, &ScopeDialogModel::closeRequested, this, &QDialog::accept);
    setHasChanges([m] { return m->hasChanges(); });
    // As high as the window's room below its title bar allows (the form scrolls within), and
    // shown in that room: not over the title bar on a small screen.
    stack_->setFixedHeight(admin::fittedBodyHeight(this, stack_, parent, kBodyHeight));
    connect(m, &ScopeDialogModel::failure, this, [this](const QString& text) {
        ui::showSnackBar(parentWidget() ? parentWidget() : this, text, ui::SnackTone::failure);
    });
    // The changed signal reports only what happens from now on, so the state that the model
    // already has is shown by hand.
    showModel();
}

// The model can outlive the dialog, since a running load or save holds its own shared pointer to
// it. It has to learn here that nobody is left to receive its signals.
ScopeDialog::~ScopeDialog() {
    model_->setClosed();
}

QWidget* ScopeDialog::currentContent() const {
    return stack_->currentWidget();
}

// Runs once, from showModel, and only when the scope phase is ready. The fields copy the model's
// values at this moment and nothing writes later model values into them, so an earlier call would
// freeze the older values of the page's record. An existing scope gets fixed lines for UUID and
// storage, a new one the two choice rows; the row pointers of the other mode stay null.
void ScopeDialog::buildForm() {
    ScopeDialogModel* m = model_.get();
    auto* scroll = new QScrollArea(stack_);
    scroll->setObjectName(QStringLiteral("scopeFormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form_ = new QWidget(scroll);
    form_->setObjectName(QStringLiteral("scopeForm"));
    formColumn_ = new QVBoxLayout(form_);
    formColumn_->setContentsMargins(0, 0, 12, 0);
    formColumn_->setSpacing(6);

    name_ = new QLineEdit(m->name, form_);
    name_->setObjectName(QStringLiteral("scopeName"));
    admin::addLabelled(formColumn_, QStringLiteral("Scope name"), name_);
    description_ = new QLineEdit(m->description, form_);
    description_->setObjectName(QStringLiteral("scopeDescription"));
    admin::addLabelled(formColumn_, QStringLiteral("Description"), description_);
    formColumn_->addSpacing(6);

    if (!m->isNewScope()) {
        auto* uuidRow = new QHBoxLayout;
        uuidRow->addWidget(rowName(QStringLiteral("Scope UUID: "), form_));
        // The loaded scope can be missing even though the load succeeded, when the answer held
        // none; the record that the dialog was opened with then supplies the UUID.
        const QString uuid = m->loadedScope() ? q(m->loadedScope()->uuid()) : q(m->scope()->uuid());
        uuidLine_ = selectable(uuid, form_, "scopeUuid");
        uuidLine_->setWordWrap(false);
        uuidRow->addWidget(uuidLine_);
        uuidRow->addStretch(1);
        formColumn_->addLayout(uuidRow);
        auto* storageRow = new QHBoxLayout;
        storageRow->setSpacing(0);
        const auto& bucket = m->scope()->bucket();
        storageRow->addWidget(rowName(QStringLiteral("Resource: "), form_));
        storageLine_ = selectable(q(bucket.resource().name()), form_, "scopeResource");
        storageRow->addWidget(storageLine_);
        storageRow->addWidget(rowName(QStringLiteral(", Bucket: "), form_));
        storageRow->addWidget(selectable(q(bucket.name()), form_, "scopeBucket"));
        storageRow->addStretch(1);
        formColumn_->addLayout(storageRow);
    } else {
        const bool offersAdd = m->offersStorageAdd();
        resourceRow_ = choiceRow(
            resourceBox_, addResource_, resourceText_, QStringLiteral("Select a resource"),
            QStringLiteral("Add new resource"), "resourceBox", "addResource", offersAdd, form_);
        formColumn_->addWidget(resourceRow_);
        bucketRow_ =
            choiceRow(bucketBox_, addBucket_, bucketText_, QStringLiteral("Select a bucket"),
                      QStringLiteral("Add new bucket"), "bucketBox", "addBucket", offersAdd, form_);
        formColumn_->addWidget(bucketRow_);
        // The activated signal comes only from the user's choice, not from setCurrentIndex. That
        // matters because showResources sets the index at each refresh: with currentIndexChanged a
        // refresh could call chooseResource, which drops the chosen bucket and loads again. The
        // index counts in shownResources_, the list that the box was filled from.
        connect(resourceBox_, &QComboBox::activated, this, [this, m](int index) {
            if (index >= 0 && index < static_cast<int>(shownResources_.size()))
                m->chooseResource(shownResources_[static_cast<std::size_t>(index)]);
        });
        connect(bucketBox_, &QComboBox::activated, this, [this, m](int index) {
            if (index >= 0 && index < static_cast<int>(shownBuckets_.size()))
                m->chooseBucket(shownBuckets_[static_cast<std::size_t>(index)]);
        });
        // Both rows were built with the same offersAdd, so this one test covers addBucket_ too.
        if (addResource_) {
            // The callbacks given to the resource and bucket dialogs hold the model weakly, so
            // they don't prolong its life. If it is gone, or its dialog has closed, a submitted
            // resource or bucket starts no reload here.
            std::weak_ptr<ScopeDialogModel> weak = model_;
            connect(addResource_, &QToolButton::clicked, this, [this, weak] {
                openAddResourceDialog(
                    this,
                    [weak] {
                        if (auto mm = weak.lock(); mm && mm->isOpen())
                            mm->_onNewResourceSubmitted();
                    },
                    services_);
            });
            connect(addBucket_, &QToolButton::clicked, this, [this, weak] {
                // The bucket dialog needs a resource to create in, and the optional is
                // dereferenced below; without a selection the click does nothing.
                if (!model_->selectedResource()) return;
                open_new_bucket_dialog(
                    this,
                    [weak] {
                        if (auto mm = weak.lock(); mm && mm->isOpen()) mm->_onNewBucketSubmitted();
                    },
                    *model_->selectedResource(), services_);
            });
        }
    }

    auto* archivedRow = new QHBoxLayout;
    archivedRow->addWidget(ui::plainLabel(QStringLiteral("Archived"), form_));
    archivedRow->addStretch(1);
    archived_ = new ToggleSwitch(0.8, form_);
    archived_->setObjectName(QStringLiteral("archived"));
    archived_->setCheckable(true);
    archived_->setChecked(m->archived);
    archivedRow->addWidget(archived_);
    formColumn_->addLayout(archivedRow);

    auto* schemaLabel = ui::plainLabel(QStringLiteral("Schema"), form_);
    formColumn_->addWidget(schemaLabel);
    // This row has just two pages, 0 the bar and 1 the chooser. It needs no error text, because
    // the model turns a failed schema load into an empty list that is ready.
    schemaRow_ = new QStackedWidget(form_);
    schemaRow_->addWidget(progressBar(schemaRow_));
    schemaBox_ = new QComboBox(schemaRow_);
    schemaBox_->setObjectName(QStringLiteral("schemaBox"));
    schemaBox_->setPlaceholderText(QStringLiteral("Select schema"));
    ui::prepareOutsideChoices(schemaBox_);
    schemaBox_->setMinimumWidth(300);
    auto* schemaLine = new QWidget(schemaRow_);
    auto* schemaLayout = new QHBoxLayout(schemaLine);
    schemaLayout->setContentsMargins(0, 0, 0, 0);
    auto* searchIcon = new QLabel(schemaLine);
    searchIcon->setPixmap(ui::materialIcon(QStringLiteral("search"), {}, 20).pixmap(20, 20));
    schemaLayout->addWidget(searchIcon);
    schemaLayout->addWidget(schemaBox_, 1);
    schemaRow_->addWidget(schemaLine);
    schemaRow_->setFixedHeight(36);
    formColumn_->addWidget(schemaRow_);
    // The choices are made afresh at the click but line up with the box, as both come from
    // dropdownSchemas and the schemas are loaded once. Index 0, "None", has no value and so clears
    // the selection.
    connect(schemaBox_, &QComboBox::activated, this, [this, m](int index) {
        const auto choices = m->dropdownSchemas();
        if (index >= 0 && index < static_cast<int>(choices.size()))
            m->selectedSchema = choices[static_cast<std::size_t>(index)].value;
    });

    // Stays hidden until showGroups has groups to offer, so no heading stands above an empty
    // place.
    groupsSection_ = new QWidget(form_);
    groupsSection_->setObjectName(QStringLiteral("groupsSection"));
    auto* groupsColumn = new QVBoxLayout(groupsSection_);
    groupsColumn->setContentsMargins(0, 8, 0, 0);
    groupsColumn->addWidget(admin::heading(QStringLiteral("Groups in this scope"), groupsSection_));
    groupsSection_->hide();
    formColumn_->addWidget(groupsSection_);

    formColumn_->addSpacing(8);
    formColumn_->addWidget(admin::heading(QStringLiteral("Users in this scope"), form_));
    users_ = new scopes::UserSelectionSearchBar(scopes::serverUsers(m->gateway()),
                                                m->selectedUsers(), form_);
    users_->setObjectName(QStringLiteral("scopeUsers"));
    users_->setFixedHeight(kUsersHeight);
    formColumn_->addWidget(users_);

    // Connected after the fields received their first values, so filling them writes nothing back.
    // From here each edit goes straight into the model's field without a changed signal, and
    // hasChanges and the save read it there.
    connect(name_, &QLineEdit::textChanged, this, [m](const QString& t) { m->name = t; });
    connect(description_, &QLineEdit::textChanged, this,
            [m](const QString& t) { m->description = t; });
    connect(archived_, &QAbstractButton::toggled, this, [m](bool on) { m->archived = on; });

    scroll->setWidget(form_);
    stack_->addWidget(scroll);
}

// Runs at every changed signal, in whatever order the loads finish, so each step must bear
// repeating. Resources, buckets, schemas and groups may still be loading when the form first
// appears; only the scope itself holds the form back.
void ScopeDialog::showModel() {
    ScopeDialogModel& m = *model_;
    // Comes before the early returns, so the button follows the save on the progress and error
    // pages as well.
    submit_->setEnabled(!m.isSubmitting());
    if (m.scopePhase() == Phase::loading) {
        stack_->setCurrentWidget(progress_);
        return;
    }
    if (m.scopePhase() == Phase::failed) {
        ui::setPlainText(error_, m.scopeErrorText());
        stack_->setCurrentWidget(error_);
        return;
    }
    if (!form_) buildForm();
    // The scroll area is the page in the stack, not the form: the form's parent is the area's
    // viewport, and the viewport's parent is the area.
    stack_->setCurrentWidget(form_->parentWidget()->parentWidget());
    showResources();
    showBuckets();
    showSchemas();
    showGroups();
    // Repeated at each refresh because showGroups can add its widget long after the form was
    // built.
    admin::orderTabs(this, form_);
}

// Null for an existing scope, whose storage is only a line of text.
void ScopeDialog::showResources() {
    if (!resourceRow_) return;
    const ScopeDialogModel& m = *model_;
    if (m.resourcePhase() == Phase::loading) {
        resourceRow_->setCurrentIndex(0);
        return;
    }
    if (m.resourcePhase() == Phase::failed) {
        resourceText_->setText(QStringLiteral("Error loading resources."));
        resourceRow_->setCurrentIndex(1);
        return;
    }
    // Refilled only when the list differs, so that unrelated changes leave the entries alone. The
    // copy and the box are renewed together, since the activated handler turns a box index into an
    // entry of the copy.
    if (shownResources_ != m.resources() ||
        resourceBox_->count() != static_cast<int>(m.resources().size())) {
        shownResources_ = m.resources();
        resourceBox_->clear();
        for (const auto& r : shownResources_) ui::addOutsideChoice(resourceBox_, q(r.name()));
    }
    // The selection is found by UUID, so it survives a reload that brings the same resource with
    // other details. With resources A, B, C and B selected the index becomes 1; with no match it
    // stays -1, and the box shows its hint.
    int current = -1;
    for (std::size_t i = 0; i < shownResources_.size(); ++i)
        if (m.selectedResource() &&
            shownResources_[i].resourceUuid() == m.selectedResource()->resourceUuid())
            current = static_cast<int>(i);
    resourceBox_->setCurrentIndex(current);
    resourceRow_->setCurrentIndex(2);
}

void ScopeDialog::showBuckets() {
    if (!bucketRow_) return;
    const ScopeDialogModel& m = *model_;
    // Tested before the phase, because bucket loads start only for a chosen resource and the phase
    // tells nothing until then.
    if (!m.selectedResource()) {
        bucketText_->setText(QStringLiteral("Select a resource to view the available buckets"));
        bucketRow_->setCurrentIndex(1);
        return;
    }
    if (m.bucketPhase() == Phase::loading) {
        bucketRow_->setCurrentIndex(0);
        return;
    }
    if (m.bucketPhase() == Phase::failed) {
        bucketText_->setText(QStringLiteral("Error loading buckets."));
        bucketRow_->setCurrentIndex(1);
        return;
    }
    // Same rule as for the resources: box and copy change together, and only when the model's list
    // is a different one.
    if (shownBuckets_ != m.buckets() ||
        bucketBox_->count() != static_cast<int>(m.buckets().size())) {
        shownBuckets_ = m.buckets();
        bucketBox_->clear();
        for (const auto& b : shownBuckets_) ui::addOutsideChoice(bucketBox_, q(b.name()));
    }
    // chooseResource drops the selected bucket, so after a change of resource this ends at -1 and
    // the hint returns.
    int current = -1;
    for (std::size_t i = 0; i < shownBuckets_.size(); ++i)
        if (m.selectedBucket() && shownBuckets_[i].bucketUuid() == m.selectedBucket()->bucketUuid())
            current = static_cast<int>(i);
    bucketBox_->setCurrentIndex(current);
    bucketRow_->setCurrentIndex(2);
}

void ScopeDialog::showSchemas() {
    const ScopeDialogModel& m = *model_;
    if (m.schemaPhase() == Phase::loading) {
        schemaRow_->setCurrentIndex(0);
        return;
    }
    // The entries are made once, when the chooser first shows.
    if (!schemasShown_) {
        schemasShown_ = true;
        // "None" is ours; every other entry is a schema's name.
        for (const auto& choice : m.dropdownSchemas()) {
            if (choice.value)
                ui::addOutsideChoice(schemaBox_, choice.label);
            else
                schemaBox_->addItem(choice.label);
        }
        // The form exists only after the scope has loaded, so the loaded schema is settled by now.
        // Setting the index emits no activated signal and leaves selectedSchema alone: if the list
        // failed to load, the box shows "None", yet the model still holds the scope's schema and a
        // save does not remove it.
        schemaBox_->setCurrentIndex(m.initialSchemaIndex());
    }
    schemaRow_->setCurrentIndex(1);
}

void ScopeDialog::showGroups() {
    const ScopeDialogModel& m = *model_;
    // The widget is made once, when the list of groups has arrived. The model fills the scope's
    // own groups before the full list, so a list that isn't empty means that the selection is
    // ready too. After a failed load the section just stays hidden.
    if (groups_ || m.allGroups().empty()) return;
    groups_ = new GroupMultiSelectionDropdown(m.selectedGroupUids(), m.allGroups(), false,
                                              groupsSection_);
    groups_->setObjectName(QStringLiteral("scopeGroups"));
    groupsSection_->layout()->addWidget(groups_);
    groupsSection_->show();
}

ScopeDialog* openAddScopeDialog(QWidget* from, std::function<void()> callback,
                                std::optional<kc::ScopeReadWithUsers> scope,
                                const PageServices& services) {
    // The scope is logged here because it is moved into the model right after.
    services.session.log().d(
        QStringLiteral("Opening the scope dialog for ") +
        (scope ? QString::fromStdString(scope->toString()) : QStringLiteral("a new scope")));
    auto model =
        std::make_shared<ScopeDialogModel>(services.gateway, std::move(scope), std::move(callback));
    // After the dialog has closed, a failure shows over the main window.
    model->laterFailure = [](const QString& text) {
        // Without a main window the cast gives null and the message isn't shown; the model has
        // already logged the error.
        if (auto* window = dynamic_cast<QWidget*>(navigatorKey()))
            ui::showSnackBar(window, text, ui::SnackTone::failure);
    };
    auto* dialog = new ScopeDialog(services, model, TitledDialog::hostFor(from));
    // Must follow the dialog's constructor, which connects the signals, so that no change is
    // missed. It also relies on make_shared above, since the loads call shared_from_this.
    model->startLoads();
    dialog->setClosesOnOutsidePress();
    // open() returns at once, unlike exec(), so the caller gets the pointer while the dialog is
    // still showing.
    dialog->open();
    return dialog;
}

}  // namespace vardelo
