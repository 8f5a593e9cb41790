/*
 * Shows and edits which scope each identifier of a sync source maps to, and lists the identifiers
 * that have none. ScopeMappingsState holds the lists and sends the requests; after each successful
 * change it loads everything again, so the lists come from the agent and not from local edits.
 * SyncSourceScopeMappingsDialog draws that state whenever changed() is emitted and opens
 * ScopeMappingFormDialog to add or edit a mapping. The form has a state of its own and hands its
 * result back through a future. Answers may arrive after a window is gone, so callbacks test an
 * alive flag or a QPointer first.
 */
#include "screens/sync/sync_source/scope_mappings_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gateway/server_gateway.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/shared/style_colors.h"
#include "screens/sync/sync_source/source_status_palette.h"
#include "settings/theme_notifier.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"
#include "widgets/busy_indicator.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_source {

namespace {

// The most of an identifier a row lays out; its tooltip holds more.
constexpr int kRowChars = 300;

// Starts hidden and so takes no room in the layout; the form's sync() shows it only while there is
// a message for it.
QLabel* errorLine(QWidget* parent) {
    auto* line = ui::plainLabel(QString(), parent, "fieldMessage");
    setThemedStyleSheet(line, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(sync_style::rgba(scheme.error));
    });
    line->hide();
    return line;
}

}  // namespace

// ---- the list

ScopeMappingsState::ScopeMappingsState(sync_client::SyncMgr& sync, std::int64_t sourceId,
                                       QObject* parent)
    : QObject(parent), sourceId_(sourceId), agent_(sync) {}

// Fetches the source first and the unmapped identifiers second, and hands both over in one step.
// The returned future also completes normally when a request fails: the failure is kept in
// errorText_, so callers have no error to handle.
rest::Future<rest::Unit> ScopeMappingsState::load() {
    loading_ = true;
    errorText_.reset();
    emit changed();
    auto alive = alive_;
    const auto id = sourceId_;
    const AgentBinding agent = agent_;
    // Collects the mappings outside the members until the second answer is in. The list on screen
    // therefore never pairs new mappings with old unmapped identifiers, and a failed load leaves
    // both members as they were.
    auto fresh = std::make_shared<std::vector<sync_client::SyncSourceScopeMappingRead>>();
    return agent.send([id, &sync = agent.sync()] { return sync.getSyncSource(id); })
        .then([fresh, id, agent](const std::optional<sync_client::SyncSourceReadV1>& source) {
            // A source that is not found, or one without mappings, counts as having none; the
            // unmapped identifiers are still asked for. This step touches no member, so it needs
            // no alive test.
            const auto mappings = source ? source->scopeMappings() : std::nullopt;
            if (mappings)
                for (const auto& m : *mappings) fresh->push_back(m);
            return agent.send(
                [id, &sync = agent.sync()] { return sync.getUnmappedScopeIdentifiers(id); });
        })
        .then([this, alive, fresh](const QStringList& unmapped) {
            // Must come before any member is touched: the answer can arrive when this object no
            // longer exists. The flag is captured as a copy for that reason.
            if (!*alive) return;
            mappings_ = *fresh;
            unmapped_ = unmapped;
            loading_ = false;
            emit changed();
        })
        .catchError([this, alive](std::exception_ptr e) {
            if (!*alive) return rest::Unit{};
            errorText_ = extractApiErrorMessage(e);
            loading_ = false;
            emit changed();
            return rest::Unit{};
        });
}

// The common end of add, update, remove and autoassign. The request delivers the text to show on
// success; then the lists are loaded again. On failure the prefix and the error text are shown and
// the lists are left alone.
rest::Future<rest::Unit> ScopeMappingsState::change(rest::Future<QString> request,
                                                    const QString& failurePrefix) {
    auto alive = alive_;
    return request
        .then([this, alive](const QString& success) {
            if (!*alive) return rest::Future<rest::Unit>::ready({});
            // The tone is chosen by the first word of the message, so the text made in remove()
            // has to begin with "Deleted"; rewording it would turn the warning tone into the
            // success one.
            const bool deleted = success.startsWith(QStringLiteral("Deleted"));
            if (onMessage)
                onMessage(success, deleted ? ui::SnackTone::warning : ui::SnackTone::success);
            // load() handles its own failures, so a failed reload appears as the list's error and
            // does not reach the handler below, which would wrongly announce the change itself as
            // failed.
            return load();
        })
        .catchError([this, alive, failurePrefix](std::exception_ptr e) {
            // The flag is read first because onMessage is itself a member.
            if (*alive && onMessage)
                onMessage(failurePrefix + extractApiErrorMessage(e), ui::SnackTone::failure);
            return rest::Unit{};
        });
}

rest::Future<rest::Unit> ScopeMappingsState::add(const QString& identifier,
                                                 const QString& scopeUuid) {
    const auto body = sync_client::SyncSourceScopeMappingCreate::make(
        [&](sync_client::SyncSourceScopeMappingCreateBuilder& b) {
            b.scopeIdentifier(identifier.toStdString()).scopeUuid(scopeUuid.toStdString());
        });
    // Copied to a local so that the request lambda captures the id and not this.
    const auto id = sourceId_;
    return change(agent_.send([id, body, &sync = agent_.sync()] {
                      return sync.createScopeMapping(id, body).then(
                          [](const auto&) { return QStringLiteral("Scope mapping created"); });
                  }),
                  QStringLiteral("Failed to create: "));
}

rest::Future<rest::Unit> ScopeMappingsState::update(const QString& identifier,
                                                    const QString& scopeUuid) {
    // The body carries only the new scope. The identifier goes along as the key of the mapping and
    // can't be changed by an update.
    const auto body = sync_client::SyncSourceScopeMappingUpdate::make(
        [&](sync_client::SyncSourceScopeMappingUpdateBuilder& b) {
            b.scopeUuid(scopeUuid.toStdString());
        });
    const auto id = sourceId_;
    return change(agent_.send([id, identifier, body, &sync = agent_.sync()] {
                      return sync.updateScopeMapping(id, identifier, body)
                          .then([](const auto&) { return QStringLiteral("Scope mapping updated"); });
                  }),
                  QStringLiteral("Failed to update: "));
}

rest::Future<rest::Unit> ScopeMappingsState::remove(const QString& identifier) {
    const auto id = sourceId_;
    return change(agent_.send([id, identifier, &sync = agent_.sync()] {
                      return sync.deleteScopeMapping(id, identifier)
                          .then([identifier](const rest::Unit&) {
                              return QStringLiteral("Deleted mapping: ") + identifier;
                          });
                  }),
                  QStringLiteral("Failed to delete: "));
}

rest::Future<rest::Unit> ScopeMappingsState::autoassign() {
    const auto id = sourceId_;
    return change(agent_.send([id, &sync = agent_.sync()] {
                      // The answer is the number of mappings made. Zero is a success too: it shows
                      // "Auto-assigned 0 scope mapping(s)" and reloads the lists.
                      return sync.autoassignScopeMappings(id).then(
                          [](std::int64_t made) {
                              return QStringLiteral("Auto-assigned %1 scope mapping(s)").arg(made);
                          });
                  }),
                  QStringLiteral("Failed to auto-assign: "));
}

// ---- the form

ScopeMappingFormState::ScopeMappingFormState(std::optional<QString> initialIdentifier,
                                             std::optional<QString> initialScopeUuid, bool edit,
                                             ScopesFetch fetchScopes, QObject* parent)
    : QObject(parent), edit_(edit), readOnly_(edit || initialIdentifier.has_value()) {
    // A given identifier is also read-only, even when adding: the "Map" button opens the form for
    // one particular unmapped identifier, and only its scope is left to choose.
    if (initialIdentifier) identifier_ = *initialIdentifier;
    if (initialScopeUuid) {
        // The given scope goes to both places because it isn't known yet which control will show:
        // the dropdown uses selected_, the plain field uses manualUuid_ if the scopes can't be
        // loaded.
        manualUuid_ = *initialScopeUuid;
        selected_ = *initialScopeUuid;
    }
    // Taken after the prefill, so these hold the values the form opened with and not empty ones.
    startIdentifier_ = identifier_;
    startManual_ = manualUuid_;
    startSelected_ = selected_;
    auto alive = alive_;
    // The fetch starts as soon as the state is made and runs once; there is no retry. fetchScopes
    // must therefore hold a function, which the mappings dialog makes sure of by filling in its
    // default.
    fetchScopes()
        .then([this, alive](const std::vector<kaplet_client::ScopeReadV3>& scopes) {
            if (!*alive) return;
            scopes_ = scopes;
            scopesLoading_ = false;
            emit changed();
        })
        .catchError([this, alive](std::exception_ptr) {
            // No error shows: the form falls back to the plain UUID field.
            if (!*alive) return rest::Unit{};
            // Both flags are set before the one changed(), so listeners see the form go straight
            // from loading to the manual field.
            scopesFailed_ = true;
            scopesLoading_ = false;
            emit changed();
            return rest::Unit{};
        });
}

// Choosing a scope also takes away the "Required" message an earlier submit may have left under
// the dropdown.
void ScopeMappingFormState::chooseScope(const QString& uid) {
    selected_ = uid;
    scopeError_.reset();
    emit changed();
}

// Returns the result only when all checks pass; otherwise it sets the messages and emits changed()
// so that the dialog shows them. While the scopes are loading it returns nothing and leaves the
// messages alone, as it isn't settled yet which control counts.
std::optional<MappingResult> ScopeMappingFormState::submit() {
    if (scopesLoading_) return std::nullopt;
    const QString required = QStringLiteral("Required");
    identifierError_ = identifier_.isEmpty() ? std::optional<QString>(required) : std::nullopt;
    // Checked only while the manual field shows. Identifier and manual UUID are tested together,
    // so both messages can appear after one click.
    manualError_ = showsManualField() && manualUuid_.isEmpty() ? std::optional<QString>(required)
                                                               : std::nullopt;
    if (identifierError_ || manualError_) {
        emit changed();
        return std::nullopt;
    }
    // Reached only with an identifier filled in, so a missing scope is reported after a missing
    // identifier. With the dropdown showing, this test is also what makes it valid to read
    // *selected_ in the result below.
    if (showsDropdown() && !selected_) {
        scopeError_ = required;
        emit changed();
        return std::nullopt;
    }
    emit changed();
    return MappingResult{identifier_, showsManualField() ? manualUuid_ : *selected_};
}

ScopeMappingFormDialog::ScopeMappingFormDialog(std::optional<QString> initialIdentifier,
                                               std::optional<QString> initialScopeUuid, bool edit,
                                               ScopesFetch fetchScopes, QWidget* parent)
    : TitledDialog(
          edit ? QStringLiteral("Edit Scope Mapping") : QStringLiteral("Add Scope Mapping"),
          parent) {
    setObjectName(QStringLiteral("scopeMappingFormDialog"));
    useConsoleDialogKeys(this);
    // An identifier is typed right after the click that opens it.
    setOpensInsideWindow();
    // Made before the widgets, which read their first texts and the read-only flag from it.
    state_ = new ScopeMappingFormState(std::move(initialIdentifier), std::move(initialScopeUuid),
                                       edit, std::move(fetchScopes), this);
    auto* body = new QWidget(this);
    body->setFixedWidth(400);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(ui::plainLabel(QStringLiteral("Scope Identifier"), body));
    // A read-only identifier shows a bounded prefix: a line edit lays out all of its text, a
    // megabyte from the agent for seconds. The state keeps it whole for the request.
    identifier_ = new QLineEdit(
        state_->identifierReadOnly() ? ui::shownText(state_->identifier()) : state_->identifier(),
        body);
    identifier_->setObjectName(QStringLiteral("scopeIdentifier"));
    identifier_->setReadOnly(state_->identifierReadOnly());
    // Connected after the field got its text, so the shortened form of a read-only identifier
    // isn't written back to the state. Setting the field's text later would pass through here and
    // replace the whole identifier.
    connect(identifier_, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_->setIdentifier(t); });
    column->addWidget(identifier_);
    identifierMessage_ = errorLine(body);
    column->addWidget(identifierMessage_);
    column->addSpacing(16);
    column->addWidget(ui::plainLabel(QStringLiteral("Scope"), body, "scopeLabel"));
    loadingBox_ = new QFrame(body);
    loadingBox_->setObjectName(QStringLiteral("scopesLoading"));
    {
        auto* box = new QVBoxLayout(loadingBox_);
        auto* bar = new QProgressBar(loadingBox_);
        // A range from 0 to 0 makes Qt show a moving bar without a percentage, fitting a wait of
        // unknown length.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        box->addWidget(bar);
    }
    column->addWidget(loadingBox_);
    picker_ = new ScopePicker(body);
    picker_->setObjectName(QStringLiteral("scopePicker"));
    picker_->setMenuLimits(300, 36);
    picker_->setSelectedUid(state_->selectedUuid());
    connect(picker_, &ScopePicker::scopeChosen, state_, &ScopeMappingFormState::chooseScope);
    column->addWidget(picker_);
    scopeMessage_ = errorLine(body);
    column->addWidget(scopeMessage_);
    manual_ = new QLineEdit(state_->manualUuid(), body);
    manual_->setObjectName(QStringLiteral("scopeUuid"));
    manual_->setPlaceholderText(QStringLiteral("Scope UUID"));
    connect(manual_, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_->setManualUuid(t); });
    column->addWidget(manual_);
    manualMessage_ = errorLine(body);
    column->addWidget(manualMessage_);
    auto* note = ui::plainLabel(QStringLiteral("Could not load scopes \u2014 enter UUID manually"),
                                body, "manualNote");
    manualNote_ = note;
    column->addWidget(note);
    setBody(body);
    auto* cancel = addAction(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    submit_ = addAction(edit ? QStringLiteral("Update") : QStringLiteral("Add"));
    submit_->setObjectName(QStringLiteral("submit"));
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(submit_, &QPushButton::clicked, this, [this] {
        if (auto result = state_->submit()) {
            // Set before accept(), since done() passes result_ on. The change test below also
            // looks at it, so a submitted form is not asked about its changes.
            result_ = result;
            accept();
        }
    });
    connect(state_, &ScopeMappingFormState::changed, this, &ScopeMappingFormDialog::sync);
    ui::setDialogDefault(submit_);
    // A typed identifier or UUID or a chosen scope is asked about before Escape drops it.
    setHasChanges([this] { return result_ == std::nullopt && state_->hasChanges(); });
    // Brings the widgets in line with the state at once. A changed() emitted before the connection
    // above was not heard, but its effect is read here.
    sync();
}

// Derives everything visible from the state, so it can run after any change and as often as
// needed. The loading bar, the dropdown and the manual field take turns in the same place.
void ScopeMappingFormDialog::sync() {
    const bool dropdown = state_->showsDropdown();
    const bool manual = state_->showsManualField();
    // Found by object name and used without a null test, so the name must match the one given in
    // the constructor.
    findChild<QLabel*>(QStringLiteral("scopeLabel"))->setVisible(!manual);
    loadingBox_->setVisible(state_->scopesLoading());
    picker_->setVisible(dropdown);
    // Hands the list over only when the counts differ. The scopes arrive once: with 12 of them the
    // picker goes from 0 to 12, and later calls find 12 on both sides and don't fill it again.
    if (dropdown && picker_->scopes().size() != state_->scopes().size())
        picker_->setScopes(state_->scopes());
    picker_->setSelectedUid(state_->selectedUuid());
    manual_->setVisible(manual);
    manualNote_->setVisible(manual);
    // When editing, the identifier is read-only and the UUID is the only thing to type. The flag
    // allows this once, so a later sync(), after a refused submit for instance, does not move the
    // focus again.
    if (manual && state_->edit() && !focusedManual_) {
        focusedManual_ = true;
        manual_->setFocus();
    }
    // Mirrors the refusal in submit(): with no scopes answer yet a click could do nothing.
    setButtonEnabled(submit_, !state_->scopesLoading());
    const auto show = [](QLabel* line, const std::optional<QString>& message) {
        ui::setPlainText(line, message.value_or(QString()));
        line->setVisible(message.has_value());
    };
    show(identifierMessage_, state_->identifierError());
    // A message is passed on only while its control shows, so no error stands under a hidden
    // field.
    show(scopeMessage_, dropdown ? state_->scopeError() : std::nullopt);
    show(manualMessage_, manual ? state_->manualError() : std::nullopt);
}

// Accepting and rejecting both end here, which makes it the one place that reports the outcome.
// The flag keeps completed() to a single emission even if done() runs again; any ending but
// acceptance reports no result.
void ScopeMappingFormDialog::done(int result) {
    if (!completed_) {
        completed_ = true;
        emit completed(result == QDialog::Accepted ? result_ : std::nullopt);
    }
    TitledDialog::done(result);
}

rest::Future<std::optional<MappingResult>> ScopeMappingFormDialog::show(
    QWidget* context, std::optional<QString> initialIdentifier,
    std::optional<QString> initialScopeUuid, bool edit, ScopesFetch fetchScopes) {
    // The lambda below holds a copy of the promise, which keeps it usable after this function has
    // returned. Cancelling resolves it with an empty result, not with an error.
    rest::Promise<std::optional<MappingResult>> promise;
    auto* dialog =
        new ScopeMappingFormDialog(std::move(initialIdentifier), std::move(initialScopeUuid), edit,
                                   std::move(fetchScopes), TitledDialog::hostFor(context));
    connect(dialog, &ScopeMappingFormDialog::completed,
            [promise](std::optional<MappingResult> r) { promise.resolve(r); });
    dialog->TitledDialog::open();
    return promise.future();
}

// ---- the dialog

SyncSourceScopeMappingsDialog::SyncSourceScopeMappingsDialog(
    const sync_client::SyncSourceReadV1& source, const PageServices& services, QWidget* parent,
    ScopesFetch fetchScopes)
    : HeaderBandDialog(QStringLiteral("Scope Mappings - ") + q(source.name()), parent,
                       ui::materialIcon(QStringLiteral("map")),
                       schemeFor(parent ? parent->palette() : QPalette()).primaryContainer),
      fetchScopes_(std::move(fetchScopes)) {
    setObjectName(QStringLiteral("scopeMappingsDialog"));
    useConsoleDialogKeys(this);
    // Without a fetch from the caller the scopes come from the gateway. It is captured by
    // reference, so it has to outlive this dialog and the forms opened from it.
    if (!fetchScopes_)
        fetchScopes_ = [&gateway = services.gateway] { return gateway.getScopesV3(); };
    state_ = new ScopeMappingsState(services.sync, source.id(), this);
    // The callback can be called from a late answer; the QPointer turns null when the dialog is
    // destroyed, and the message is then dropped.
    QPointer<SyncSourceScopeMappingsDialog> self(this);
    state_->onMessage = [self](const QString& t, ui::SnackTone tone) {
        if (self) ui::showSnackBar(self, t, tone);
    };
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 10, 16, 10);
    add_ = new QPushButton(ui::materialIcon(QStringLiteral("add")), QStringLiteral("Add Mapping"),
                           body);
    add_->setObjectName(QStringLiteral("addMapping"));
    autoassign_ = new QPushButton(ui::materialIcon(QStringLiteral("auto_fix_high")),
                                  QStringLiteral("Auto-assign"), body);
    autoassign_->setObjectName(QStringLiteral("autoassign"));
    auto* refresh = new QToolButton(body);
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setIcon(ui::materialIcon(QStringLiteral("refresh")));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAutoRaise(true);
    toolbar->addWidget(add_);
    toolbar->addWidget(autoassign_);
    toolbar->addStretch(1);
    toolbar->addWidget(refresh);
    column->addLayout(toolbar);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    load_ = new LoadStateView(body);
    // A reload keeps the shown list (and its scroll position) until the answer is in.
    load_->state().setKeepsContentWhileLoading(true);
    load_->setFailedIcon(QStringLiteral("error_outline"), 48);
    load_->failedText()->setObjectName(QStringLiteral("loadErrorText"));
    load_->setEmpty(QStringLiteral("No scope mappings or unmapped identifiers"));
    load_->emptyText()->setObjectName(QStringLiteral("emptyText"));
    connect(load_, &LoadStateView::retryRequested, this, [this] { state_->load(); });
    scroll_ = new QScrollArea(load_);
    scroll_->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    load_->setContent(scroll_);
    column->addWidget(load_, 1);
    content_ = load_;
    setBody(body);
    connect(add_, &QPushButton::clicked, this, [this] { showAddDialog(); });
    connect(autoassign_, &QPushButton::clicked, this, [this] { state_->autoassign(); });
    connect(refresh, &QToolButton::clicked, this, [this] { state_->load(); });
    // Connected before load(), which emits changed() before it returns, so the loading state is
    // drawn from the start.
    connect(state_, &ScopeMappingsState::changed, this, &SyncSourceScopeMappingsDialog::sync);
    state_->load();
    sync();
}

// Without a prefill the identifier can be typed; with one it is fixed. An empty result means the
// form was cancelled, and nothing is sent.
void SyncSourceScopeMappingsDialog::showAddDialog(std::optional<QString> prefillIdentifier) {
    QPointer<SyncSourceScopeMappingsDialog> self(this);
    ScopeMappingFormDialog::show(this, std::move(prefillIdentifier), std::nullopt, false,
                                 fetchScopes_)
        .onValue([self](const std::optional<MappingResult>& result) {
            if (self && result) self->state_->add(result->identifier, result->scopeUuid);
        });
}

void SyncSourceScopeMappingsDialog::showEditDialog(
    const sync_client::SyncSourceScopeMappingRead& mapping) {
    QPointer<SyncSourceScopeMappingsDialog> self(this);
    // Copied out before the form opens. The reference points into the state's list, which a reload
    // replaces while the form may still be open.
    const QString identifier = q(mapping.scopeIdentifier());
    ScopeMappingFormDialog::show(this, identifier, q(mapping.scopeUuid()), true, fetchScopes_)
        .onValue([self, identifier](const std::optional<MappingResult>& result) {
            // The identifier cannot change here: the update goes to the mapping's own.
            if (self && result) self->state_->update(identifier, result->scopeUuid);
        });
}

QString SyncSourceScopeMappingsDialog::contentState() const {
    const LoadState::Phase phase = load_->state().phase();
    return phase == LoadState::Phase::content ? QStringLiteral("list") : LoadState::nameOf(phase);
}

// Redraws from the state in one of three ways: not at all during a reload, by setting the UUID
// texts when the rows are the same, or by building a new page. The first two keep the scroll
// position and the widgets in use.
void SyncSourceScopeMappingsDialog::sync() {
    const bool listShown = load_->state().phase() == LoadState::Phase::content;
    if (state_->loading() && listShown) return;
    QStringList rows;
    for (const auto& mapping : state_->mappings()) rows << q(mapping.scopeIdentifier());
    // The empty entry marks where the mappings end. With "a" mapped and "b" unmapped the rows are
    // "a", "", "b"; once "b" is mapped they are "a", "b", "". Without the mark both would read
    // "a", "b" and the move would go unnoticed.
    rows << QString() << state_->unmapped();
    // A list needs a finished load, no error and at least one entry of either sort.
    const bool list = !state_->loading() && !state_->errorText() &&
                      (!state_->mappings().empty() || !state_->unmapped().isEmpty());
    // That the list is on screen matters too: after an error the same rows may return, but the
    // kept labels were dropped below, so the page has to be built anew.
    if (list && listShown && rows == shownRows_) {
        // The same rows: their values are set, the widgets under the pointer stay.
        for (std::size_t i = 0;
             i < state_->mappings().size() && i < static_cast<std::size_t>(mappingUuids_.size());
             ++i) {
            ui::setPlainText(mappingUuids_[static_cast<int>(i)],
                             q(state_->mappings()[i].scopeUuid()));
        }
        return;
    }
    shownRows_ = rows;
    // These labels belong to the page about to be replaced, so the pointers must not outlive this
    // point.
    mappingUuids_.clear();
    if (!list) {
        load_->state().show(state_->loading(), state_->errorText(), true);
        content_ = load_;
        return;
    }
    const ColorScheme scheme = currentScheme();
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    {
        if (!state_->mappings().empty()) {
            auto* heading =
                ui::plainLabel(QStringLiteral("Mappings (%1)").arg(state_->mappings().size()), page,
                               "mappingsHeading");
            QFont f = heading->font();
            f.setBold(true);
            heading->setFont(f);
            column->addWidget(heading);
            for (const auto& mapping : state_->mappings()) {
                auto* card = new QFrame(page);
                card->setObjectName(QStringLiteral("mappingCard"));
                setThemedStyleSheet(card, QStringLiteral("QFrame#mappingCard { border: 1px solid "
                                                         "palette(mid); border-radius: 8px; }"));
                auto* row = new QHBoxLayout(card);
                row->setContentsMargins(12, 8, 8, 8);
                auto* texts = new QVBoxLayout;
                auto* title = ui::shortPlainLabel(q(mapping.scopeIdentifier()), kRowChars, card,
                                                  "mappingIdentifier");
                setThemedStyleSheet(title, QStringLiteral("border: none;"));
                auto* uuid =
                    ui::shortPlainLabel(q(mapping.scopeUuid()), kRowChars, card, "mappingUuid");
                uuid->setTextInteractionFlags(Qt::TextSelectableByMouse);
                setThemedStyleSheet(uuid, QStringLiteral("border: none; font-family: monospace;"));
                // Appended in the order of the mappings; the update in place pairs label i with
                // mapping i.
                mappingUuids_ << uuid;
                texts->addWidget(title);
                texts->addWidget(uuid);
                row->addLayout(texts, 1);
                auto* edit = new QToolButton(card);
                edit->setObjectName(QStringLiteral("editMapping"));
                edit->setIcon(ui::materialIcon(QStringLiteral("edit")));
                edit->setToolTip(QStringLiteral("Edit mapping"));
                edit->setAutoRaise(true);
                auto* remove = new QToolButton(card);
                remove->setObjectName(QStringLiteral("deleteMapping"));
                remove->setIcon(ui::materialIcon(QStringLiteral("delete"), scheme.error));
                remove->setToolTip(QStringLiteral("Delete mapping"));
                remove->setAutoRaise(true);
                row->addWidget(edit);
                row->addWidget(remove);
                // The buttons remember the identifier and not the mapping, because the list it
                // sits in is replaced by each load.
                const QString identifier = q(mapping.scopeIdentifier());
                // The mapping as it is now: an update in place changes its scope.
                connect(edit, &QToolButton::clicked, this, [this, identifier] {
                    for (const auto& m : state_->mappings())
                        if (q(m.scopeIdentifier()) == identifier) return showEditDialog(m);
                });
                // Sends the request at once, with no question first. The card stays until the
                // reload that follows a successful delete.
                connect(remove, &QToolButton::clicked, this,
                        [this, identifier] { state_->remove(identifier); });
                column->addWidget(card);
            }
        }
        if (!state_->unmapped().isEmpty()) {
            column->addSpacing(16);
            auto* headRow = new QHBoxLayout;
            auto* warn = new QLabel(page);
            warn->setPixmap(ui::materialIcon(QStringLiteral("warning"), kAmber, 20).pixmap(20, 20));
            headRow->addWidget(warn);
            auto* heading = ui::plainLabel(
                QStringLiteral("Unmapped Identifiers (%1)").arg(state_->unmapped().size()), page,
                "unmappedHeading");
            QFont f = heading->font();
            f.setBold(true);
            heading->setFont(f);
            setThemedStyleSheet(heading, [](const ColorScheme& c) {
                return QStringLiteral("color: %1;")
                    .arg(readableOn(kAmber.darker(130), c.background).name());
            });
            headRow->addWidget(heading, 1);
            column->addLayout(headRow);
            auto* note = ui::plainLabel(
                QStringLiteral(
                    "These identifiers were found in sync items but have no scope mapping."),
                page);
            setThemedStyleSheet(note, [](const ColorScheme& c) {
                return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
            });
            column->addWidget(note);
            for (const QString& identifier : state_->unmapped()) {
                auto* card = new QFrame(page);
                card->setObjectName(QStringLiteral("unmappedCard"));
                setThemedStyleSheet(card, QStringLiteral("QFrame#unmappedCard { border: 1px solid "
                                                         "palette(mid); border-radius: 6px; }"));
                auto* row = new QHBoxLayout(card);
                row->setContentsMargins(12, 4, 8, 4);
                auto* label =
                    ui::shortPlainLabel(identifier, kRowChars, card, "unmappedIdentifier");
                setThemedStyleSheet(label, QStringLiteral("border: none;"));
                row->addWidget(label, 1);
                auto* map = new QPushButton(ui::materialIcon(QStringLiteral("add")),
                                            QStringLiteral("Map"), card);
                map->setObjectName(QStringLiteral("map"));
                // Captures its own copy of the identifier, whole even where the label shows only
                // the first part of it.
                connect(map, &QPushButton::clicked, this,
                        [this, identifier] { showAddDialog(identifier); });
                row->addWidget(map);
                column->addWidget(card);
            }
        }
        column->addStretch(1);
    }
    // Taken out first because setWidget() deletes the page it replaces on the spot. The old page
    // may hold the button whose signal is still being handled, so it is deleted later, from the
    // event loop.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(page);
    content_ = page;
    if (old) old->deleteLater();
    // Comes last, when the new page is in place. From here on the phase is content, which is what
    // the next sync() tests before it keeps the page.
    load_->state().setContent();
}

SyncSourceScopeMappingsDialog* SyncSourceScopeMappingsDialog::open(
    QWidget* context, const PageServices& services, const sync_client::SyncSourceReadV1& source,
    ScopesFetch fetchScopes) {
    auto* dialog = new SyncSourceScopeMappingsDialog(
        source, services, context ? context->window() : nullptr, std::move(fetchScopes));
    dialog->fitToWindow(0.9, 0.9, QSize(700, 700));
    // Named with its class because the static show() of this dialog hides the inherited one.
    dialog->QDialog::show();
    return dialog;
}

// Opens the dialog and returns a future that completes when it is closed, in whatever way. It
// carries no outcome, since changes were sent while the dialog was open.
rest::Future<rest::Unit> SyncSourceScopeMappingsDialog::show(
    QWidget* context, const PageServices& services, const sync_client::SyncSourceReadV1& source,
    ScopesFetch fetchScopes) {
    rest::Promise<rest::Unit> promise;
    auto* dialog = open(context, services, source, std::move(fetchScopes));
    connect(dialog, &QDialog::finished, [promise](int) {
        // finished() is emitted each time the dialog is closed, and the promise is to be resolved
        // only once.
        if (!promise.isDone()) promise.resolve(rest::Unit{});
    });
    return promise.future();
}

}  // namespace vardelo::sync_source
