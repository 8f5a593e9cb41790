/*
 * Keeps the values, errors and progress of the form that creates or edits a sync source, and sends
 * the result to the agent. A load fills the definitions; the selected one decides the fields,
 * whose values sit in values_ under their names, while initialValues_ holds the starting point an
 * edit is compared with. submit() validates, fetches the definitions again and sends only if the
 * shown one is still current. Callbacks and coroutines copy alive_ and test it before they touch
 * the object, which may be gone by then.
 */
#include "screens/sync/sync_source/source_form_state.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/form_changes.h"
#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/log_safe.h"
#include "logging/uncaught_errors.h"
#include "rest/request_error.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/validators.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"

namespace vardelo::sync_source {

namespace {

std::vector<sync_client::ConnectorParameterInfo> parametersOf(
    const sync_client::ConnectorDefinition& definition) {
    std::vector<sync_client::ConnectorParameterInfo> out;
    for (const auto& p : definition.configData()) out.push_back(p);
    return out;
}

}  // namespace

// The sink of diagnostics_ is copied from the member hooks_, because the parameter has been moved
// from; hooks_ therefore has to be initialised before diagnostics_.
SourceFormState::SourceFormState(sync_client::SyncMgr& sync, ServerGateway& gateway, Mode mode,
                                 std::optional<sync_client::SyncSourceReadV1> source,
                                 SourceFormHooks hooks, QObject* parent)
    : QObject(parent),
      mode_(mode),
      source_(std::move(source)),
      hooks_(std::move(hooks)),
      diagnostics_(hooks_.diagnostic),
      agent_(sync) {
    // The default fetch keeps a reference to the gateway, so the gateway must live as long as the
    // scopes can still be requested.
    if (!hooks_.fetchScopes) hooks_.fetchScopes = [&gateway] { return gateway.getScopesV3(); };
    // Later edit paths dereference source_ without asking, so an edit without a source stops here.
    if (mode_ == Mode::edit && !source_)
        throw std::invalid_argument("the edit dialog needs a source");
    // The name is known before the connectors are loaded; the other stored values wait for
    // resetConnectorFields(), which needs the definition.
    if (source_) values_.insert(kNameField, q(source_->name()));
}

SourceFormState::~SourceFormState() {
    *alive_ = false;
}

// A sink given through the hooks replaces the printed line, it does not add to it. Both get the
// text after logEntryText().
void FormDiagnostics::operator()(const QString& line) const {
    // Connector and source names and refusals come from the agent.
    const QString safe = logEntryText(line);
    if (sink_) {
        sink_(safe);
        return;
    }
    printLine(safe);
}

// An answered request is logged by its status alone: with the heading "Error loading connectors: "
// and status 503 the lines are "Error loading connectors: HTTP 503" and "Response status: 503".
// Without a response the error's own message follows the heading, cut to kErrorTextLimit.
void FormDiagnostics::failure(const QString& heading, std::exception_ptr failure) const {
    const auto error = rest::asRequestError(failure);
    auto& say = *this;
    if (error && error->hasResponse()) {
        say(heading + QStringLiteral("HTTP ") + QString::number(error->statusCode()));
        say(QStringLiteral("Response status: ") + QString::number(error->statusCode()));
    } else {
        say(heading +
            (error ? cutText(error->message(), kErrorTextLimit) : exceptionText(failure)));
    }
}

QString SourceFormState::extractErrorMessage(std::exception_ptr failure) {
    return extractApiErrorMessage(failure, OddDetail::statusOnly);
}

// The two modes differ in how an error detail of unexpected form is shown: create passes
// OddDetail::statusOnly, edit takes the default of extractApiErrorMessage().
QString SourceFormState::failureText(std::exception_ptr failure) const {
    return mode_ == Mode::create ? extractErrorMessage(failure) : extractApiErrorMessage(failure);
}

QString SourceFormState::goneConnectorText(const QString& name) {
    return QStringLiteral(
               "The connector \"%1\" is no longer installed on the sync agent. Choose another "
               "connector; the values typed here stay until then.")
        .arg(cutText(name, 200));
}

QString SourceFormState::missingConnectorText(const QString& identifier) {
    return QStringLiteral(
               "The connector \"%1\" of this sync source is not installed on the sync agent, so it "
               "cannot be saved. Install the connector, then edit the source again.")
        .arg(identifier);
}

// Both loads are started at once, and the returned future completes when both have ended. A
// connector failure is turned into a plain result first, so the scopes are still waited for.
rest::Future<rest::Unit> SourceFormState::loadInitialData() {
    auto connectors = loadConnectors().catchError([](std::exception_ptr e) {
        // Nobody awaits the opening load: its failure goes to the handler of uncaught errors.
        reportUncaughtError(UncaughtSource::runtime, exceptionText(e));
        return rest::Unit{};
    });
    auto scopes = loadScopes();
    return connectors.then([scopes](const rest::Unit&) { return scopes; });
}

// A failure here is only logged: scopes_ keeps its content, errorMessage_ is not touched and the
// future completes normally, so the form stays usable for connectors that need no scope.
rest::Future<rest::Unit> SourceFormState::loadScopes() {
    auto alive = alive_;
    return hooks_.fetchScopes()
        .then([this, alive](const std::vector<kaplet_client::ScopeReadV3>& scopes) {
            if (!*alive) return;
            scopes_ = scopes;
            emit changed();
        })
        .catchError([out = diagnostics_](std::exception_ptr e) {
            out(QStringLiteral("Error loading scopes: ") + extractApiErrorMessage(e));
            return rest::Unit{};
        });
}

// Fetches the definitions and matches them to the connector in use by identifier. Create keeps the
// user's choice across a reload; edit looks for the source's connector and fills the fields anew.
// The failure handler also receives what the success handler throws.
rest::Future<rest::Unit> SourceFormState::loadConnectors() {
    auto alive = alive_;
    const bool create = mode_ == Mode::create;
    return agent_.send([&sync = agent_.sync()] { return sync.getConnectorDefinitions(); })
        .then([this, alive, create, out = diagnostics_](
                  const std::vector<sync_client::ConnectorDefinition>& definitions) {
            // The object may be destroyed here, so only the captured copy of the diagnostics and
            // the received list are used.
            if (create && !*alive) {
                // The list is written whether or not the dialog is still open.
                out(QStringLiteral("Available connectors:"));
                for (const auto& d : definitions) out(QStringLiteral("  - ") + q(d.name()));
                return;
            }
            if (!*alive) return;
            if (create) {
                // The choice follows the connector, not its place in the list: another
                // order or an uninstall meanwhile keeps what the user chose and typed.
                std::optional<sync_client::ConnectorDefinition> chosen;
                // Copied, because selectedConnector() returns a pointer into definitions_ or
                // goneConnector_, and both can be replaced below.
                if (const auto* c = selectedConnector()) chosen = *c;
                definitions_ = definitions;
                selected_.reset();
                if (chosen) {
                    for (int i = 0; i < static_cast<int>(definitions_.size()); ++i)
                        if (definitions_[i].identifier() == chosen->identifier()) {
                            selected_ = i;
                            break;
                        }
                    // Read before goneConnector_ is reset. If the connector has come back, the
                    // message about its absence is replaced by a duplicate-parameter message or
                    // cleared; otherwise another error on show is left alone.
                    const bool wasGone = goneConnector_.has_value();
                    if (selected_) {
                        goneConnector_.reset();
                        if (!(definitions_[*selected_] == *chosen))
                            adoptDefinition(*chosen, definitions_[*selected_]);
                        if (wasGone)
                            errorMessage_ = duplicateParameterText(definitions_[*selected_]);
                    } else {
                        // The old definition is kept so that selectedConnector() still returns it
                        // and the fields with their typed values stay, though submit() refuses to
                        // send them.
                        goneConnector_ = *chosen;
                        errorMessage_ = goneConnectorText(q(chosen->name()));
                    }
                }
                loading_ = false;
                say(QStringLiteral("Available connectors:"));
                for (const auto& d : definitions) say(QStringLiteral("  - ") + q(d.name()));
                emit fieldsChanged();
                emit changed();
                return;
            }
            // An empty list is an error only for an edit, which needs its connector; the throw
            // ends in catchError below and becomes the shown message. Create accepts an empty
            // list.
            if (definitions.empty())
                throw std::runtime_error("The sync agent lists no connector definitions.");
            definitions_ = definitions;
            selected_.reset();
            for (int i = 0; i < static_cast<int>(definitions_.size()); ++i)
                if (definitions_[i].identifier() == source_->connectorIdentifier()) {
                    selected_ = i;
                    break;
                }
            // Another connector's parameters are never put on this source: saving is refused.
            connectorMissing_ = !selected_;
            if (connectorMissing_)
                errorMessage_ = missingConnectorText(q(source_->connectorIdentifier()));
            // Runs after selected_ is settled, since it reads the selected definition. With no
            // match it clears the scope and auto-assign values and leaves the name.
            resetConnectorFields();
            loading_ = false;
            emit fieldsChanged();
            emit changed();
        })
        .catchError([this, alive, create, out = diagnostics_](std::exception_ptr e) {
            // Written after the dialog closed too: only the copied sink is used then.
            if (create) out.failure(QStringLiteral("Error loading connectors: "), e);
            // The message is set for both modes, but create then passes the failure on to its
            // caller, while edit ends normally.
            if (*alive) {
                errorMessage_ = failureText(e);
                loading_ = false;
                emit changed();
            }
            if (create) std::rethrow_exception(e);
            return rest::Unit{};
        });
}

void SourceFormState::clearError() {
    errorMessage_.reset();
    emit changed();
}

// A gone connector takes precedence over the index, which is empty in that case. The pointer is
// valid only until definitions_ or goneConnector_ changes, so callers that replace either copy the
// definition first.
const sync_client::ConnectorDefinition* SourceFormState::selectedConnector() const {
    if (goneConnector_) return &*goneConnector_;
    if (!selected_ || *selected_ < 0 || *selected_ >= static_cast<int>(definitions_.size()))
        return nullptr;
    return &definitions_[*selected_];
}

// Values and errors are stored by parameter name, so two parameters of one name would share a
// single entry. The first repeated name is reported; for "host", "port", "host" that is "host".
std::optional<QString> SourceFormState::duplicateParameterText(
    const sync_client::ConnectorDefinition& definition) {
    std::set<QString> seen;
    for (const auto& p : definition.configData())
        if (!seen.insert(q(p.name())).second)
            return QStringLiteral("The connector \"%1\" declares the parameter \"%2\" more than once; it "
                                  "cannot be used until the connector is fixed.")
                .arg(q(definition.name()), q(p.name()));
    return std::nullopt;
}

// An index outside the list is ignored. A valid choice also ends the state of a gone connector,
// and a connector with a repeated parameter can be selected but carries its refusal as the error
// message.
void SourceFormState::selectConnector(int index) {
    if (index < 0 || index >= static_cast<int>(definitions_.size())) return;
    selected_ = index;
    goneConnector_.reset();
    values_.insert(kConnectorField, q(definitions_[index].identifier()));
    errorMessage_ = duplicateParameterText(definitions_[index]);
    resetConnectorFields();
    emit fieldsChanged();
    emit changed();
}

// The chosen connector's fields start from their initial values: empty in the create
// dialog, the source's stored ones in the edit dialog.
void SourceFormState::resetConnectorFields() {
    errors_.clear();
    const auto* connector = selectedConnector();
    // Both are removed before the early return, so that no scope or flag of an earlier connector
    // survives when none is selected.
    values_.remove(kScopeField);
    values_.remove(kAutoassignField);
    if (!connector) return;
    if (source_) {
        if (source_->defaultScope()) values_.insert(kScopeField, q(*source_->defaultScope()));
        values_.insert(kAutoassignField, source_->autoassignScopeMapping().value_or(false));
    } else {
        values_.insert(kAutoassignField, false);
    }
    // A parameter that has the same name as one of the previously chosen connector starts anew
    // too, as insert() replaces the old value.
    for (const auto& p : connector->configData()) values_.insert(q(p.name()), initialValueOf(p));
    // This snapshot is what changedConfig() and buildUpdate() compare with, so it is taken after
    // the last field is filled. It includes the name.
    if (source_) initialValues_ = values_;
}

QVariant SourceFormState::initialValueOf(const sync_client::ConnectorParameterInfo& p) const {
    return source_ ? getInitialValue(p, source_->configData()) : createInitialValue(p.type());
}

// Moves the typed values from one version of a definition to the next. A parameter is kept if its
// name and type are the same in both; one that goes from integer to string loses its value and
// starts from its initial one, and one that was dropped is removed.
void SourceFormState::adoptDefinition(const sync_client::ConnectorDefinition& was,
                                      const sync_client::ConnectorDefinition& fresh) {
    auto fits = [](const sync_client::ConnectorDefinition& d,
                   const sync_client::ConnectorParameterInfo& p) {
        for (const auto& other : d.configData())
            if (other.name() == p.name()) return other.type() == p.type();
        return false;
    };
    for (const auto& p : was.configData()) {
        if (fits(fresh, p)) continue;
        values_.remove(q(p.name()));
        initialValues_.remove(q(p.name()));
    }
    for (const auto& p : fresh.configData()) {
        if (fits(was, p)) continue;
        const QVariant initial = initialValueOf(p);
        values_.insert(q(p.name()), initial);
        // The starting point moves along with the value, otherwise a field that only the new
        // definition introduced would count as changed by the user.
        if (source_) initialValues_.insert(q(p.name()), initial);
    }
    // The messages were made against the old definition; the next validate() writes them again.
    errors_.clear();
}

// Returns true only if the agent still lists the shown connector with an equal definition.
// Otherwise it takes over the fresh list, sets a message and returns false, so that nothing is
// sent before the user has seen the new form. It emits fieldsChanged() only; changed() follows in
// submit().
bool SourceFormState::checkFreshDefinitions(
    const std::vector<sync_client::ConnectorDefinition>& fresh) {
    const auto* shown = selectedConnector();
    if (!shown) return false;
    // A copy is needed, since the shown definition may lie in definitions_, which is overwritten
    // below.
    const sync_client::ConnectorDefinition was = *shown;
    const sync_client::ConnectorDefinition* now = nullptr;
    for (const auto& d : fresh)
        if (d.identifier() == was.identifier()) now = &d;
    if (now && *now == was) return true;
    definitions_ = fresh;
    selected_.reset();
    for (int i = 0; i < static_cast<int>(definitions_.size()); ++i)
        if (definitions_[i].identifier() == was.identifier()) selected_ = i;
    if (!selected_) {
        // An edit is tied to the connector of its source and can only be refused, while create
        // keeps the old definition on show until another connector is chosen.
        if (mode_ == Mode::edit) {
            connectorMissing_ = true;
            errorMessage_ = missingConnectorText(q(source_->connectorIdentifier()));
        } else {
            goneConnector_ = was;
            errorMessage_ = goneConnectorText(q(was.name()));
        }
    } else {
        // Values that still fit are kept, and the message tells the user to look at the form again
        // before saving.
        adoptDefinition(was, definitions_[*selected_]);
        errorMessage_ = kDefinitionChangedText;
    }
    emit fieldsChanged();
    return false;
}

// Any other scope requirement gives no field, and then no scope is validated or sent.
bool SourceFormState::hasScopeField() const {
    const auto* c = selectedConnector();
    return c && c->scopeRequirement() == sync_client::ScopeRequirement::REQUIRED;
}

bool SourceFormState::hasAutoassignField() const {
    const auto* c = selectedConnector();
    return c && c->supportsScopeMapping().value_or(false);
}

std::vector<ParameterField> SourceFormState::parameterFields() const {
    std::vector<ParameterField> out;
    if (const auto* c = selectedConnector())
        for (const auto& p : c->configData()) out.push_back(parameterField(p));
    return out;
}

// The order matters: validate() walks this list and returns the first field that fails. The
// connector is a field in create only, as an edit cannot change it.
QStringList SourceFormState::fieldNames() const {
    QStringList names;
    if (mode_ == Mode::create) names << kConnectorField;
    names << kNameField;
    if (hasScopeField()) names << kScopeField;
    if (hasAutoassignField()) names << kAutoassignField;
    for (const auto& f : parameterFields()) names << f.name;
    return names;
}

// No signal is emitted and a message already under the field stays until errors_ is next cleared.
void SourceFormState::setValue(const QString& field, const QVariant& value) {
    values_.insert(field, value);
}

std::optional<QString> SourceFormState::fieldError(const QString& field) const {
    auto found = errors_.constFind(field);
    if (found == errors_.constEnd()) return std::nullopt;
    return found->toString();
}

// Records a message for every failing field but returns only the first in the order of
// fieldNames(), which submit() uses as the focus. No value means that the form passed.
std::optional<QString> SourceFormState::validate() {
    errors_.clear();
    std::optional<QString> first;
    auto fail = [&](const QString& field, const std::optional<QString>& message) {
        if (!message) return;
        errors_.insert(field, *message);
        if (!first) first = field;
    };
    const auto parameters = parameterFields();
    for (const QString& field : fieldNames()) {
        const QVariant v = values_.value(field);
        if (field == kConnectorField) {
            fail(field, ui::validateRequiredValue(v));
        } else if (field == kNameField) {
            auto message = ui::validateRequired(v.toString());
            // The length is checked only when the name is present, so an empty name gets the
            // "required" message and "ab" the one about the minimum of 3.
            if (!message) message = ui::validateMinLength(v.toString(), 3);
            fail(field, message);
        } else if (field == kScopeField) {
            fail(field, ui::validateRequiredValue(v));
        } else if (field != kAutoassignField) {
            for (const auto& p : parameters)
                if (p.name == field) fail(field, validateParameter(p, v));
        }
    }
    return first;
}

// The form's values in the types the builders take. scopeUid is filled even if the form has no
// scope field, so scope has to be asked before it is used.
struct SourceFormState::Body {
    std::string connector;
    std::vector<std::pair<std::string, Json>> config;
    bool scope = false;
    bool autoassign = false;
    std::string name;
    std::string scopeUid;
};

SourceFormState::Body SourceFormState::body() const {
    const auto* connector = selectedConnector();
    if (!connector) throw ConversionError("No connector selected");
    Body out;
    out.connector = connector->identifier();
    // All parameters are converted here, unlike in an edit, where changedConfig() takes only the
    // touched ones.
    out.config = convertParameters(parametersOf(*connector), values_);
    out.scope = hasScopeField();
    // The flag counts only if the connector supports mapping, so a leftover true is sent as false.
    out.autoassign = connector->supportsScopeMapping().value_or(false) &&
                     values_.value(kAutoassignField).toBool();
    out.name = values_.value(kNameField).toString().toStdString();
    out.scopeUid = values_.value(kScopeField).toString().toStdString();
    return out;
}

namespace {

// After the name (and a create's connector): the configuration, the default scope when the
// form has the field, and the auto-assign flag.
template <class Builder, class Body>
void fillAfterName(Builder& b, const Body& body) {
    auto map = b.configData();
    for (const auto& [key, value] : body.config) map.put(key, value);
    if (body.scope) b.defaultScope(body.scopeUid);
    b.autoassignScopeMapping(body.autoassign);
}

}  // namespace

sync_client::SyncSourceCreateV1 SourceFormState::buildCreate() const {
    // Collected before the builder starts, so a failed conversion throws before anything is built.
    const Body fields = body();
    return sync_client::SyncSourceCreateV1::make([&](sync_client::SyncSourceCreateV1Builder& b) {
        b.name(fields.name).connector(fields.connector);
        fillAfterName(b, fields);
    });
}

bool SourceFormState::configChanged() const {
    return !changedConfig().empty();
}

// Finds the configuration entries to send in two steps: fields whose form value differs from the
// starting one are converted, then results equal to the stored value are dropped. Text that was
// retyped in another form but converts to the same value is therefore no change.
SourceFormState::ConfigEntries SourceFormState::changedConfig() const {
    const auto* connector = selectedConnector();
    if (!connector || !source_) return {};
    // Only the fields the user changed are converted: a stored value that would not pass as
    // typed (an empty integer, 2.5 under an integer, a list under a string) stays as it is.
    std::vector<sync_client::ConnectorParameterInfo> touched;
    for (const auto& p : connector->configData()) {
        const QString name = q(p.name());
        if (values_.value(name) != initialValues_.value(name)) touched.push_back(p);
    }
    ConfigEntries out;
    const auto& stored = source_->configData();
    for (auto& [key, value] : convertParameters(touched, values_)) {
        const auto was = stored.get(key);
        // Missing or null stored, or another value: the typed one is a change.
        if (!was || was->is_null() || !(*was == value)) out.emplace_back(key, std::move(value));
    }
    return out;
}

// Returns no update if nothing differs. Otherwise only the changed parts are set; current, when
// given, is the agent's present configuration and serves as the base for the merge.
std::optional<sync_client::SyncSourceUpdateV1> SourceFormState::buildUpdate(
    const ConfigEntries* current) const {
    // Only what the user changed: another program's edit of the other fields stays.
    const auto* connector = selectedConnector();
    if (!connector || !source_) throw ConversionError("No connector selected");
    auto textOf = [](const QVariantMap& values, const QString& field) {
        return values.value(field).toString().toStdString();
    };
    const auto name =
        changes::changed(textOf(initialValues_, kNameField), textOf(values_, kNameField));
    const auto scope = hasScopeField() ? changes::changed(textOf(initialValues_, kScopeField),
                                                          textOf(values_, kScopeField))
                                       : std::nullopt;
    const bool mapping = connector->supportsScopeMapping().value_or(false);
    // Both sides are masked by the connector's support, so a stored true is not reported as a
    // change for a connector without mapping.
    const auto autoassign =
        changes::changed(mapping && initialValues_.value(kAutoassignField).toBool(),
                         mapping && values_.value(kAutoassignField).toBool());
    const auto config = changedConfig();
    if (!name && !scope && !autoassign && config.empty()) return std::nullopt;
    return sync_client::SyncSourceUpdateV1::make([&](sync_client::SyncSourceUpdateV1Builder& b) {
        if (name) b.name(*name);
        if (scope) b.defaultScope(*scope);
        if (autoassign) b.autoassignScopeMapping(*autoassign);
        if (!config.empty()) {
            // The agent replaces the whole map: the changed keys go over its map of now
            // (else the source's), the keys the form does not show stay as they are.
            ConfigEntries merged = current ? *current : source_->configData().entries();
            // With a base of a=1, b=2 and the changes b=3, c=4 the map sent is a=1, b=3, c=4.
            for (const auto& [key, value] : config) {
                auto at = std::find_if(merged.begin(), merged.end(),
                                       [&](const auto& e) { return e.first == key; });
                if (at == merged.end())
                    merged.emplace_back(key, value);
                else
                    at->second = value;
            }
            auto map = b.configData();
            for (const auto& [key, value] : merged) map.put(key, value);
        }
    });
}

// Saves an edit in up to three requests: definitions, the source's present configuration if that
// part changed, and the update. It gives true when the update went through or nothing had to be
// sent, and false when the form needs another look or was closed.
rest::Future<bool> SourceFormState::sendChanges() {
    auto alive = alive_;
    // Every request goes to the agent the dialog was opened for, or none does.
    const AgentBinding agent = agent_;
    const std::int64_t id = source_->id();
    // The form was built from a definition that may have changed on the agent since: a
    // save never sends parameters of an old one.
    const auto definitions =
        co_await agent.send([&sync = agent.sync()] { return sync.getConnectorDefinitions(); });
    // The dialog may have closed during the wait. Members are read below, so this test has to come
    // right after the request.
    if (!*alive) co_return false;
    if (!checkFreshDefinitions(definitions)) {
        outcome_ = connectorMissing_ ? Outcome::refused : Outcome::formUpdated;
        co_return false;
    }
    // Stays empty if the configuration is untouched or the agent returns no such source;
    // buildUpdate() then merges over the configuration of source_.
    std::optional<ConfigEntries> current;
    if (configChanged()) {
        const auto fresh =
            co_await agent.send([id, &sync = agent.sync()] { return sync.getSyncSource(id); });
        if (fresh) current = fresh->configData().entries();
    }
    // Repeated because a second wait may lie between the first test and this point.
    if (!*alive) co_return false;
    const auto update = buildUpdate(current ? &*current : nullptr);
    // Counts as success without a request; outcome_ tells the two cases apart.
    if (!update) {
        outcome_ = Outcome::unchanged;
        co_return true;
    }
    // update is captured by reference, which works because it lives in the coroutine until the
    // awaited request ends.
    co_await agent.send(
        [id, &update, &sync = agent.sync()] { return sync.updateSyncSource(id, *update); });
    // The update has been made even if the dialog closed meanwhile, so the result is true and only
    // the member is left alone.
    if (*alive) outcome_ = Outcome::sent;
    co_return true;
}

rest::Future<bool> SourceFormState::sendCreate() {
    auto alive = alive_;
    const AgentBinding agent = agent_;
    const auto definitions =
        co_await agent.send([&sync = agent.sync()] { return sync.getConnectorDefinitions(); });
    if (!*alive) co_return false;
    // The check comes before buildCreate(), which would otherwise convert the values by an
    // outdated definition.
    if (!checkFreshDefinitions(definitions)) {
        outcome_ = goneConnector_ ? Outcome::refused : Outcome::formUpdated;
        co_return false;
    }
    const auto body = buildCreate();
    const auto* connector = selectedConnector();
    QStringList keys;
    // Only the names of the parameters are logged, not their values.
    for (const auto& key : body.configData().keys()) keys << q(key);
    say(QStringLiteral("Creating sync source:"));
    say(QStringLiteral("  Name: ") + q(body.name()));
    say(QStringLiteral("  Connector (original): ") + q(connector->name()));
    say(QStringLiteral("  Connector (sent): ") + q(connector->identifier()));
    say(QStringLiteral("  Config data: ") + keys.join(QStringLiteral(", ")));
    say(QStringLiteral("  Default scope: ") +
        (body.defaultScope() ? q(*body.defaultScope()) : QStringLiteral("none")));
    co_await agent.send([&body, &sync = agent.sync()] { return sync.addSyncSource(body); });
    if (*alive) outcome_ = Outcome::sent;
    co_return true;
}

// Runs the checks that need no request, then sends, and returns a future that gives false instead
// of failing. The checks for a gone or missing connector come before canSubmit(), so that those
// cases always set their message again.
rest::Future<bool> SourceFormState::submit() {
    focus_.reset();
    // Holds for every early return below; it becomes none once sending starts, and the send
    // functions set the final outcome.
    outcome_ = Outcome::refused;
    if (goneConnector_) {
        errorMessage_ = goneConnectorText(q(goneConnector_->name()));
        emit changed();
        return rest::Future<bool>::ready(false);
    }
    if (mode_ == Mode::edit && connectorMissing_) {
        errorMessage_ = missingConnectorText(q(source_->connectorIdentifier()));
        emit changed();
        return rest::Future<bool>::ready(false);
    }
    if (!canSubmit()) return rest::Future<bool>::ready(false);
    if (auto refused = duplicateParameterText(*selectedConnector())) {
        errorMessage_ = refused;
        emit changed();
        return rest::Future<bool>::ready(false);
    }
    // The messages are in errors_ by now, so changed() is emitted after focus_ is set and a
    // listener can read both.
    if (auto first = validate()) {
        focus_ = first;
        emit changed();
        return rest::Future<bool>::ready(false);
    }
    // Set before the request and reset when it fails or gives false. After a success it stays set
    // here.
    submitting_ = true;
    errorMessage_.reset();
    outcome_ = Outcome::none;
    emit changed();
    auto alive = alive_;
    const bool create = mode_ == Mode::create;
    rest::Future<bool> sent;
    // An exception thrown by the call itself becomes a failed future, so it reaches the same
    // handler as a failed request.
    try {
        sent = create ? sendCreate() : sendChanges();
    } catch (...) {
        sent = rest::Future<bool>::failed(std::current_exception());
    }
    sent = sent.then([this, alive](bool ok) {
        // The form was rebuilt, or its connector is gone: the user looks again first.
        if (!ok && *alive) {
            submitting_ = false;
            emit changed();
        }
        return ok;
    });
    return sent.catchError([this, alive, create, out = diagnostics_](std::exception_ptr e) {
        // Written through the captured copy, so a failed create is logged even if the dialog is
        // gone. An edit failure is only shown in the form.
        if (create) out.failure(QStringLiteral("Error creating sync source: "), e);
        if (*alive) {
            outcome_ = Outcome::refused;
            errorMessage_ = failureText(e);
            submitting_ = false;
            emit changed();
        }
        // A failure that AgentBinding::isSwitched() recognises is still logged and shown, but does
        // not go to the handler of uncaught errors.
        if (create && !AgentBinding::isSwitched(e))
            reportUncaughtError(
                UncaughtSource::runtime,
                QStringLiteral("Error creating sync source: ") + extractErrorMessage(e));
        return false;
    });
}

}  // namespace vardelo::sync_source
