/*
 * Builds the create and edit forms of a sync source over one SourceFormState, which owns the
 * values, the validation and the requests. Edits go from each control into the state by field
 * name; the state answers with fieldsChanged, which makes the whole form anew in rebuildForm, or
 * with changed, which only updates messages, banner and buttons in sync. The name is also the key
 * of the maps that lead back to a control or its message line. However the dialog is closed,
 * done() emits completed once, and the static show functions turn that signal into a future.
 */
#include "screens/sync/sync_source/source_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "logging/uncaught_errors.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/shared/style_colors.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/outside_choices.h"
#include "ui_common/keyboard_focus.h"
#include "widgets/keyboard_return.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/delayed_widget.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"
#include "widgets/titled_dialog.h"
#include "widgets/dialog_keys.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_source {

namespace {

// Qt reads a single ampersand in a button text as the mark of a shortcut letter. Doubled, it is
// drawn as typed: the label "R&D" is passed as "R&&D" and shows as "R&D".
QString buttonText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The size is taken relative to the label's own font, so a 10 point font gives 9 points. The
// colour comes from a function of the scheme and is not fixed in the style text.
QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = ui::plainLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    setThemedStyleSheet(label, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(sync_style::rgba(scheme.onSurfaceVariant));
    });
    return label;
}

}  // namespace

// The state is made before any widget, because everything built below reads it or connects to it.
// Mode decides the title, icon and object name here, and later which rows the form has.
SourceFormDialog::SourceFormDialog(SourceFormState::Mode mode,
                                   std::optional<sync_client::SyncSourceReadV1> source,
                                   const PageServices& services, SourceFormHooks hooks,
                                   QWidget* parent)
    : HeaderBandDialog(
          mode == SourceFormState::Mode::create ? QStringLiteral("Create Sync Source")
                                                : QStringLiteral("Edit Sync Source"),
          parent,
          ui::materialIcon(mode == SourceFormState::Mode::create ? QStringLiteral("add")
                                                                 : QStringLiteral("edit"),
                           {}, 24)),
      services_(services) {
    setObjectName(mode == SourceFormState::Mode::create ? QStringLiteral("syncSourceCreateDialog")
                                                        : QStringLiteral("syncSourceEditDialog"));
    useConsoleDialogKeys(this);
    state_ = new SourceFormState(services_.sync, services_.gateway, mode, std::move(source),
                                 std::move(hooks), this);

    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    load_ = new LoadStateView(body);
    column->addWidget(load_, 1);

    load_->setFailedIcon(QStringLiteral("error_outline"), 48);
    load_->setFailedTitle(QStringLiteral("Error loading connectors"));
    load_->setFailedMargins(QMargins(32, 24, 32, 24));
    loadErrorText_ = load_->failedText();
    loadErrorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A retry has no caller to report to, so a failure that escapes loadConnectors is passed on as
    // an uncaught runtime error instead of being lost.
    connect(load_, &LoadStateView::retryRequested, this, [this] {
        state_->loadConnectors().catchError([](std::exception_ptr e) {
            reportUncaughtError(UncaughtSource::runtime, exceptionText(e));
            return rest::Unit{};
        });
    });
    noConnectorsPage_ = buildMessageView(
        QStringLiteral("extension"), QStringLiteral("No connectors installed yet"),
        QStringLiteral("A sync source needs a connector. Install one to continue."),
        QStringLiteral("Install connectors\u2026"), "installConnectors");
    // The button is found by the object name given to buildMessageView just above, so both strings
    // have to stay the same.
    connect(noConnectorsPage_->findChild<QPushButton*>(QStringLiteral("installConnectors")),
            &QPushButton::clicked, this, &SourceFormDialog::openConnectorSettings);
    load_->setEmptyPage(noConnectorsPage_);

    auto* scroll = new QScrollArea(load_);
    scroll->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the fields; the area scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    formPage_ = scroll;
    load_->setContent(formPage_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 16, 12);
    footer->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), body);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Qt makes buttons in a dialog auto-default unless told otherwise, and Enter could then press
    // Cancel. The default button is named explicitly in rebuildForm instead.
    cancel_->setAutoDefault(false);
    submit_ = new QPushButton(body);
    submit_->setObjectName(QStringLiteral("submit"));
    submit_->setAutoDefault(false);
    footer->addWidget(cancel_);
    footer->addWidget(submit_);
    column->addLayout(footer);
    // The qualified call runs QDialog's own reject and skips any override between it and this
    // class. It still ends in the virtual done(), so completed is emitted for Cancel as well.
    connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    connect(submit_, &QPushButton::clicked, this, &SourceFormDialog::submit);
    setBody(body);
    // Escape, a press outside and the close button: typed changes are discarded only once the
    // user confirms. Cancel discards at once.
    setHasChanges([this] { return hasTypedChanges() && !state_->submitting(); });
    // A create form starts at the name: what is typed before the connectors have come is
    // held and handed to it, not lost on the dialog (nor taken by the connector box).
    if (mode == SourceFormState::Mode::create)
        hookEvents(this, [this](QEvent* event) {
            if (event->type() != QEvent::KeyPress || nameTaken_) return false;
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // Keys without printable text, such as Escape, Return or a lone Shift, and
            // combinations with Ctrl, Alt or Meta are not held and go their usual way. Returning
            // true keeps a held key from being handled further.
            if (text.isEmpty() || !text.at(0).isPrint() ||
                (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                return false;
            // Typing "ab" before the form is there leaves "ab" here, which takeHeldName later puts
            // into the name field.
            heldName_ += text;
            return true;
        });

    connect(state_, &SourceFormState::fieldsChanged, this, &SourceFormDialog::rebuildForm);
    connect(state_, &SourceFormState::changed, this, &SourceFormDialog::sync);
    // The first build runs before loading starts, so the banner and the fields already exist when
    // the state reports its first change. The closing sync then shows whatever state the load has
    // reached by then.
    rebuildForm();
    state_->loadInitialData();
    sync();
}

// The page is made without a parent, and the caller hands it to its place. The object name is set
// on the button so that the caller can find and connect it; nothing is connected here.
QWidget* SourceFormDialog::buildMessageView(const QString& icon, const QString& title,
                                            const QString& text, const QString& button,
                                            const char* objectName) {
    auto* page = new QWidget();
    auto* c = new QVBoxLayout(page);
    c->setContentsMargins(32, 24, 32, 24);
    c->setSpacing(12);
    c->addStretch(1);
    auto* iconLabel = new QLabel(page);
    // The pixmap is drawn inside the callback from the scheme current at that moment; one drawn
    // once outside would keep the old colour after a theme change.
    ui::followPalette(iconLabel, [icon](QWidget* w) {
        static_cast<QLabel*>(w)->setPixmap(
            ui::materialIcon(icon, currentScheme().onSurface, 48).pixmap(48, 48));
    });
    c->addWidget(iconLabel, 0, Qt::AlignHCenter);
    auto* titleLabel = ui::plainLabel(title, page);
    QFont f = titleLabel->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    titleLabel->setFont(f);
    titleLabel->setAlignment(Qt::AlignCenter);
    c->addWidget(titleLabel);
    auto* textLabel = ui::plainLabel(text, page);
    textLabel->setAlignment(Qt::AlignCenter);
    c->addWidget(textLabel);
    auto* action = new QPushButton(ui::materialIcon(QStringLiteral("download")), button, page);
    action->setObjectName(QString::fromLatin1(objectName));
    c->addWidget(action, 0, Qt::AlignHCenter);
    c->addStretch(1);
    return page;
}

// Names what the body shows at the moment. Loading has two names, because the loading page may
// still be holding back its spinner: "blank" until it shows, "spinner" afterwards. The content
// phase leaves the switch and gives "form".
QString SourceFormDialog::bodyState() const {
    switch (load_->state().phase()) {
        case LoadState::Phase::loading:
            return load_->loadingPage()->isChildShown() ? QStringLiteral("spinner")
                                                        : QStringLiteral("blank");
        case LoadState::Phase::failed:
            return QStringLiteral("loadError");
        case LoadState::Phase::empty:
            return QStringLiteral("noConnectors");
        case LoadState::Phase::content:
            break;
    }
    return QStringLiteral("form");
}

// A name without a message line gives a null label, and a hidden line counts as no message, so
// both return an empty string.
QString SourceFormDialog::fieldMessage(const QString& name) const {
    QLabel* label = messages_.value(name);
    return label && !label->isHidden() ? ui::fullText(label) : QString();
}

QString SourceFormDialog::errorBannerText() const {
    return banner_ ? banner_->text() : QString();
}

// The line starts hidden and empty and is entered under its field name. From then on sync fills
// and shows it from the state's error for that name, so a field that should show an error needs
// this call.
QLabel* SourceFormDialog::addMessageLine(QVBoxLayout* column, const QString& field) {
    auto* line = ui::plainLabel(QString(), formHost_);
    line->setObjectName(QStringLiteral("fieldMessage"));
    setThemedStyleSheet(line, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(sync_style::rgba(scheme.error));
    });
    line->hide();
    column->addWidget(line);
    messages_.insert(field, line);
    return line;
}

// Adds one parameter in the order label, control, helper, message line; a checkbox carries its
// label itself. Each control takes its value before its signal is connected, so filling the form
// does not write back into the state as if the user had typed.
void SourceFormDialog::addParameterField(QVBoxLayout* column, const ParameterField& f) {
    const QVariant initial = state_->value(f.name);
    if (f.control == FieldControl::checkbox) {
        auto* box = new QCheckBox(buttonText(f.label), formHost_);
        box->setObjectName(f.name);
        box->setChecked(initial.toBool());
        // The name is captured by copy, because the field description belongs to a list local to
        // rebuildForm and is gone when the signal fires.
        connect(box, &QCheckBox::toggled, this,
                [this, name = f.name](bool on) { state_->setValue(name, on); });
        column->addWidget(box);
        fields_.insert(f.name, box);
        if (!f.helper.isEmpty()) column->addWidget(mutedLabel(f.helper, formHost_));
        addMessageLine(column, f.name);
        return;
    }
    // A required field gets a star after its label, so "Token" reads "Token *". A checkbox has
    // returned before this and never gets one.
    auto* label =
        ui::plainLabel(f.label + (f.required ? QStringLiteral(" *") : QString()), formHost_);
    column->addWidget(label);
    if (f.control == FieldControl::multiline) {
        auto* edit = new QPlainTextEdit(formHost_);
        edit->setObjectName(f.name);
        edit->setPlainText(initial.toString());
        // Three text lines plus 16 pixels for frame and margins: with a line spacing of 17 that is
        // 3 * 17 + 16 = 67 pixels.
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 16);
        // JSON needs no tab characters: Tab goes on to the next field.
        edit->setTabChangesFocus(true);
        connect(edit, &QPlainTextEdit::textChanged, this,
                [this, edit, name = f.name] { state_->setValue(name, edit->toPlainText()); });
        column->addWidget(edit);
        fields_.insert(f.name, edit);
    } else {
        auto* edit = new QLineEdit(formHost_);
        edit->setObjectName(f.name);
        edit->setText(initial.toString());
        if (!f.icon.isEmpty())
            edit->addAction(ui::materialIcon(f.icon), QLineEdit::LeadingPosition);
        // The hints only choose the layout of an on-screen keyboard. Letters from a hardware
        // keyboard still reach the state, so the field's text is not certain to be a number.
        if (f.numericInput)
            edit->setInputMethodHints(
                f.kind == ParameterKind::integer ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
        connect(edit, &QLineEdit::textChanged, this,
                [this, name = f.name](const QString& t) { state_->setValue(name, t); });
        column->addWidget(edit);
        fields_.insert(f.name, edit);
    }
    if (!f.helper.isEmpty()) column->addWidget(mutedLabel(f.helper, formHost_));
    addMessageLine(column, f.name);
}

void SourceFormDialog::rebuildForm() {
    // The values the form starts from, to tell typed changes apart: each field's as it first
    // shows (the edit form's are the source's once its connector has come).
    const bool filled = state_->mode() == SourceFormState::Mode::create || state_->selectedConnector();
    // An edit form whose connector has not come yet is left out, since its values would be
    // recorded too early. A name already recorded is kept: if a field began empty and now holds
    // "abc", a rebuild still remembers the empty start, and hasTypedChanges goes on seeing the
    // difference.
    if (filled)
        for (const QString& name : state_->fieldNames())
            if (!initialValues_.contains(name)) initialValues_.insert(name, state_->value(name));
    auto* scroll = static_cast<QScrollArea*>(formPage_);
    // A connector chosen by keyboard rebuilds the form under the box: the new box takes the focus.
    const bool boxHadFocus = connectorBox_ && connectorBox_->hasFocus();
    // The maps and pointers refer to controls of the old form, which is deleted below. They are
    // emptied first, so that nothing reaches a control about to go.
    fields_.clear();
    messages_.clear();
    scopePicker_ = nullptr;
    connectorBox_ = nullptr;
    formHost_ = new QWidget();
    auto* column = new QVBoxLayout(formHost_);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(6);
    const bool create = state_->mode() == SourceFormState::Mode::create;

    // The latest failure, in the console's shared box: bounded, scrolled, the form below it
    // in sight.
    banner_ = new ErrorBox(formHost_, create);
    if (create)
        connect(banner_->closeButton(), &QToolButton::clicked, state_,
                &SourceFormState::clearError);
    column->addWidget(banner_);

    if (create) {
        column->addWidget(ui::plainLabel(QStringLiteral("Connector Type *"), formHost_));
        connectorBox_ = new QComboBox(formHost_);
        connectorBox_->setObjectName(SourceFormState::kConnectorField);
        connectorBox_->setPlaceholderText(QStringLiteral("Select a connector"));
        ui::prepareOutsideChoices(connectorBox_);
        // The row in the box is used as the index for selectConnector, so the entries have to be
        // added in the order of the state's definitions, with none left out.
        for (const auto& d : state_->definitions())
            ui::addOutsideChoice(connectorBox_, QString::fromStdString(d.name()));
        // With nothing selected the index is -1, which makes the box show its placeholder text.
        connectorBox_->setCurrentIndex(state_->selectedIndex().value_or(-1));
        // Qt emits activated only for a choice by the user, so setting the index above does not
        // start another rebuild.
        connect(connectorBox_, &QComboBox::activated, this, [this](int index) {
            // The form is rebuilt under the box: do it once the box's signal is over.
            QTimer::singleShot(0, this, [this, index] { state_->selectConnector(index); });
        });
        column->addWidget(connectorBox_);
        fields_.insert(SourceFormState::kConnectorField, connectorBox_);
        column->addWidget(mutedLabel(QStringLiteral("Select the type of sync source"), formHost_));
        addMessageLine(column, SourceFormState::kConnectorField);
        auto* manage =
            new QPushButton(ui::materialIcon(QStringLiteral("download")),
                            QStringLiteral("Manage / install connectors\u2026"), formHost_);
        manage->setObjectName(QStringLiteral("manageConnectors"));
        manage->setFlat(true);
        connect(manage, &QPushButton::clicked, this, &SourceFormDialog::openConnectorSettings);
        column->addWidget(manage, 0, Qt::AlignRight);
    } else {
        // While the connector's definition is not there, the identifier stored in the source
        // stands in for its name. The edit form offers no box here, so the connector cannot be
        // changed.
        const auto* connector = state_->selectedConnector();
        auto* line = ui::plainLabel(
            QStringLiteral("Connector: ") +
                QString::fromStdString(connector ? connector->name()
                                                 : state_->source()->connectorIdentifier()),
            formHost_, "connectorLine");
        setThemedStyleSheet(
            line,
            QStringLiteral("border: 1px solid palette(mid); border-radius: 4px; padding: 8px;"));
        column->addWidget(line);
    }

    column->addSpacing(6);
    column->addWidget(ui::plainLabel(QStringLiteral("Name *"), formHost_));
    auto* name = new QLineEdit(formHost_);
    name->setObjectName(SourceFormState::kNameField);
    name->setText(state_->value(SourceFormState::kNameField).toString());
    connect(name, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_->setValue(SourceFormState::kNameField, t); });
    column->addWidget(name);
    fields_.insert(SourceFormState::kNameField, name);
    column->addWidget(mutedLabel(QStringLiteral("A unique name for this sync source"), formHost_));
    addMessageLine(column, SourceFormState::kNameField);

    if (state_->hasScopeField()) {
        column->addSpacing(6);
        auto* labelRow = new QHBoxLayout;
        auto* icon = new QLabel(formHost_);
        icon->setPixmap(ui::materialIcon(QStringLiteral("folder")).pixmap(20, 20));
        labelRow->addWidget(icon);
        labelRow->addWidget(ui::plainLabel(QStringLiteral("Default Scope *"), formHost_), 1);
        column->addLayout(labelRow);
        scopePicker_ = new ScopePicker(formHost_);
        scopePicker_->setObjectName(SourceFormState::kScopeField);
        scopePicker_->setScopes(state_->scopes());
        const QVariant chosen = state_->value(SourceFormState::kScopeField);
        // An invalid value means that no scope was chosen, and it is passed on as no selection
        // rather than as an empty uid.
        scopePicker_->setSelectedUid(chosen.isValid() ? std::optional<QString>(chosen.toString())
                                                      : std::nullopt);
        connect(scopePicker_, &ScopePicker::scopeChosen, this, [this](const QString& uid) {
            state_->setValue(SourceFormState::kScopeField, uid);
        });
        column->addWidget(scopePicker_);
        fields_.insert(SourceFormState::kScopeField, scopePicker_);
        column->addWidget(
            mutedLabel(QStringLiteral("Default scope for this sync source"), formHost_));
        addMessageLine(column, SourceFormState::kScopeField);
    }
    if (state_->hasAutoassignField()) {
        column->addSpacing(6);
        auto* box = new QCheckBox(QStringLiteral("Auto-assign Scope Mapping"), formHost_);
        box->setObjectName(SourceFormState::kAutoassignField);
        box->setChecked(state_->value(SourceFormState::kAutoassignField).toBool());
        connect(box, &QCheckBox::toggled, this,
                [this](bool on) { state_->setValue(SourceFormState::kAutoassignField, on); });
        column->addWidget(box);
        fields_.insert(SourceFormState::kAutoassignField, box);
        column->addWidget(mutedLabel(
            QStringLiteral(
                "Automatically assign scope mappings when identifiers match scope names"),
            formHost_));
    }
    const auto parameters = state_->parameterFields();
    // The heading and its divider appear only when a connector is chosen and has at least one
    // parameter, so no empty section is left at the end of the form.
    if (state_->selectedConnector() && !parameters.empty()) {
        column->addSpacing(12);
        auto* heading =
            ui::plainLabel(QStringLiteral("Configuration"), formHost_, "configurationHeading");
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        column->addWidget(heading);
        auto* divider = new QFrame(formHost_);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        for (const auto& p : parameters) {
            column->addSpacing(4);
            addParameterField(column, p);
        }
    }
    column->addStretch(1);
    // The old form is taken out first because setWidget would delete it on the spot. It is deleted
    // later instead, as this rebuild may have been started by a signal from one of its own
    // controls.
    QWidget* old = scroll->takeWidget();
    scroll->setWidget(formHost_);
    if (old) old->deleteLater();
    // Enter in a field submits; the form's own buttons answer Enter while focused.
    ui::setDialogDefault(submit_);
    // The form is made after the footer: Tab walks its fields first, then "Cancel" and submit.
    QWidget* last = nullptr;
    // The focus chain is a ring, so the walk starts after Cancel and ends when it is back there.
    // It keeps the last widget inside the form that Tab can reach; Cancel and then submit are hung
    // behind that one.
    for (QWidget* w = cancel_->nextInFocusChain(); w != cancel_; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && formHost_->isAncestorOf(w)) last = w;
    if (last) {
        QWidget::setTabOrder(last, cancel_);
        QWidget::setTabOrder(cancel_, submit_);
    }
    if (boxHadFocus && connectorBox_) connectorBox_->setFocus(Qt::TabFocusReason);
    // Sets the phase of the new form before the focus is decided, since the test below asks
    // whether the content is the page on show. It also fills the new message lines and the banner,
    // which start empty.
    sync();
    // The form came after the dialog opened (and shows once synced): the keyboard, still on
    // the dialog itself, goes to its first field rather than waiting where a Return or Space
    // would close the dialog. A create form's first field is the name, with what was typed
    // meanwhile: a letter typed at the connector box would choose a connector.
    if (QWidget* focused = focusWidget(); !focused || focused == this || focused == closeButton()) {
        QWidget* field = create ? name : firstFieldOf(formHost_);
        // While the connectors are still loading, neither the focus moves nor the held text is
        // handed over. Both wait for a later rebuild that finds the content shown.
        if (field && load_->state().phase() == LoadState::Phase::content) {
            field->setFocus(Qt::OtherFocusReason);
            if (create) takeHeldName(name);
        }
    }
}

// Works once per dialog. The flag also tells the key hook to stop holding keys, so from here on
// typing goes to whichever control has the focus. The text is inserted at the cursor and adds to
// what the field has.
void SourceFormDialog::takeHeldName(QLineEdit* name) {
    if (nameTaken_) return;
    nameTaken_ = true;
    if (!heldName_.isEmpty()) name->insert(heldName_);
    heldName_.clear();
}

// Brings the widgets in line with the state without making any of them anew, so focus and cursor
// stay where they are. It may run at any time after the first build and is called again on each
// change of the state.
void SourceFormDialog::sync() {
    const bool create = state_->mode() == SourceFormState::Mode::create;
    // A failure that left no connectors is the failed page; with connectors, the banner says it.
    const bool noConnectors = state_->definitions().empty();
    std::optional<QString> failure;
    if (noConnectors) failure = state_->errorMessage();
    // The empty page is for the create form alone: an edit form without definitions still shows
    // its source. A load failure is passed on only while there are no definitions, so a refused
    // submit does not replace the form with the failed page.
    load_->state().show(state_->loading(), failure, create && noConnectors);
    // No form came (a failure, no connectors): there is no name to hand held keys to.
    if (!state_->loading() && load_->state().phase() != LoadState::Phase::content) heldName_.clear();
    if (banner_) {
        // Compared with the message shown last, so the form scrolls up only when a different one
        // arrives. Typing in a field while the same refusal stands leaves the scroll position
        // alone. shownError_ must be updated after this test.
        const bool fresh = state_->errorMessage() && state_->errorMessage() != shownError_;
        banner_->setError(state_->errorMessage());
        // A new refusal is read where it is: the form scrolls up to it, its first row.
        if (fresh) {
            auto* bar = static_cast<QScrollArea*>(formPage_)->verticalScrollBar();
            bar->setValue(bar->minimum());
        }
    }
    shownError_ = state_->errorMessage();
    if (scopePicker_ && scopePicker_->scopes().size() != state_->scopes().size())
        scopePicker_->setScopes(state_->scopes());
    // Every registered line is visited, also those without an error, so a message disappears once
    // its field is accepted.
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        const auto message = state_->fieldError(it.key());
        ui::setPlainText(it.value(), message.value_or(QString()));
        it.value()->setVisible(message.has_value());
    }
    // Cancel is off during a submit, and canSubmit decides about the other button.
    setButtonEnabled(cancel_, !state_->submitting());
    setButtonEnabled(submit_, state_->canSubmit());
    if (state_->submitting()) {
        submit_->setText(create ? QStringLiteral("Creating...") : QStringLiteral("Updating..."));
        submit_->setIcon(ui::materialIcon(QStringLiteral("hourglass_empty")));
    } else {
        submit_->setText(create ? QStringLiteral("Create") : QStringLiteral("Update"));
        submit_->setIcon(ui::materialIcon(QStringLiteral("check")));
    }
}

void SourceFormDialog::submit() {
    // The answer may come after the dialog has been closed and deleted. The guarded pointer is
    // then null and the handler does nothing, not even a snack bar. The host is read now, as the
    // dialog may be on its way out when the message is shown.
    QPointer<SourceFormDialog> self(this);
    QWidget* host = parentWidget();
    const bool create = state_->mode() == SourceFormState::Mode::create;
    state_->submit().onValue([self, host, create](bool ok) {
        if (!self) return;
        if (!ok) {
            // After a refusal the state may name the field to correct. The lookup gives null for a
            // name that has no control in the present form, and the focus then stays where it is.
            if (const auto& focus = self->state_->focusField())
                if (QWidget* w = self->fields_.value(*focus)) w->setFocus();
            return;
        }
        const bool unchanged = self->state_->lastOutcome() == SourceFormState::Outcome::unchanged;
        // Must be set before accept(), because accept() leads to done(), which emits completed
        // with this value. In the other order the caller would be told false after a successful
        // save.
        self->result_ = true;
        self->accept();
        if (!host) return;
        if (unchanged)
            ui::showSnackBar(host,
                             QStringLiteral("Nothing was changed; the sync source stays as it was"),
                             ui::SnackTone::neutral);
        else
            ui::showSnackBar(host,
                             create ? QStringLiteral("Sync source created successfully")
                                    : QStringLiteral("Sync source updated successfully"),
                             ui::SnackTone::success);
    });
}

// The settings dialog opens over this one and leaves the form as it is. The connectors are loaded
// again however it was closed, since its result is not looked at; if this dialog is gone by then,
// nothing is loaded.
void SourceFormDialog::openConnectorSettings() {
    QPointer<SourceFormDialog> self(this);
    sync_settings::SyncSettingsDialog::show(this, services_,
                                            sync_settings::SyncSettingsDialog::connectorsTab)
        .onFinished([self](const auto&) {
            if (!self) return;
            // Connectors installed meanwhile can be chosen now; a failure shows in the dialog.
            self->state_->loadConnectors().catchError(
                [](std::exception_ptr) { return rest::Unit{}; });
        });
}

// Compares each field with the value recorded when it first showed. Text still held for the name
// field counts as a change too, so closing during the load does not drop it without a question.
bool SourceFormDialog::hasTypedChanges() const {
    if (!heldName_.isEmpty()) return true;
    // An unset text and an empty one are the same nothing typed.
    auto same = [](const QVariant& a, const QVariant& b) {
        auto blank = [](const QVariant& v) {
            return !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
        };
        // An unset value against "" is the same, and so is "abc" against "abc"; "abc" against ""
        // is a change. A checkbox value is not text, so an unset one and false do differ.
        return (blank(a) && blank(b)) || a == b;
    };
    for (const QString& name : state_->fieldNames()) {
        // The connector chosen is no typed work; the fields it brings are.
        if (name == SourceFormState::kConnectorField) continue;
        // A field without a recorded start has nothing to be compared with and is not counted as
        // changed.
        if (!initialValues_.contains(name)) continue;
        if (!same(state_->value(name), initialValues_.value(name))) return true;
    }
    return false;
}

// Accepting, rejecting and Cancel all end here. The flag keeps completed to a single emission even
// if done() runs twice, and result_ is true only after a successful submit. The signal goes out
// before the base class closes the dialog.
void SourceFormDialog::done(int result) {
    if (!completed_) {
        completed_ = true;
        emit completed(result_);
    }
    HeaderBandDialog::done(result);
}

SyncSourceCreateDialog::SyncSourceCreateDialog(QWidget* parent, const PageServices& services,
                                               SourceFormHooks hooks)
    : SourceFormDialog(SourceFormState::Mode::create, std::nullopt, services, std::move(hooks),
                       parent) {}

SyncSourceCreateDialog* SyncSourceCreateDialog::open(QWidget* context, const PageServices& services,
                                                     SourceFormHooks hooks) {
    // The parent is the whole window of the context, not the context widget itself; without a
    // context the dialog has no parent.
    auto* dialog = new SyncSourceCreateDialog(context ? context->window() : nullptr, services,
                                              std::move(hooks));
    dialog->fitToWindow(0.9, 0.9, QSize(600, 700));
    // The qualified name is needed because the static show of this class hides the one that
    // displays a widget.
    dialog->QDialog::show();
    return dialog;
}

// The future gets true after a successful create and false when the dialog is closed in another
// way. The handler keeps its own copy of the promise, since the local one is gone as soon as this
// function returns.
rest::Future<bool> SyncSourceCreateDialog::show(QWidget* context, const PageServices& services,
                                                SourceFormHooks hooks) {
    rest::Promise<bool> promise;
    auto* dialog = open(context, services, std::move(hooks));
    connect(dialog, &SourceFormDialog::completed,
            [promise](bool result) { promise.resolve(result); });
    return promise.future();
}

SyncSourceEditDialog::SyncSourceEditDialog(const sync_client::SyncSourceReadV1& source,
                                           const PageServices& services, QWidget* parent,
                                           SourceFormHooks hooks)
    : SourceFormDialog(SourceFormState::Mode::edit, source, services, std::move(hooks), parent) {
    // Set for the edit dialog alone; the create dialog keeps the default of its base class.
    setDismissibleOutside(false);
}

SyncSourceEditDialog* SyncSourceEditDialog::open(QWidget* context, const PageServices& services,
                                                 const sync_client::SyncSourceReadV1& source,
                                                 SourceFormHooks hooks) {
    // The source is copied into the form's state, so a record that the page replaces meanwhile
    // does not change the open form.
    auto* dialog = new SyncSourceEditDialog(source, services, context ? context->window() : nullptr,
                                            std::move(hooks));
    dialog->fitToWindow(0.9, 0.9, QSize(600, 700));
    dialog->QDialog::show();
    return dialog;
}

// Works like the create dialog's show, except that true also covers an edit that changed nothing:
// submit counts the unchanged outcome as a success and sets the same result.
rest::Future<bool> SyncSourceEditDialog::show(QWidget* context, const PageServices& services,
                                              const sync_client::SyncSourceReadV1& source,
                                              SourceFormHooks hooks) {
    rest::Promise<bool> promise;
    auto* dialog = open(context, services, source, std::move(hooks));
    connect(dialog, &SourceFormDialog::completed,
            [promise](bool result) { promise.resolve(result); });
    return promise.future();
}

}  // namespace vardelo::sync_source
