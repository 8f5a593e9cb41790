#pragma once

#include <nlohmann/json.hpp>

// The create and edit dialogs' rules, without widgets: the connector definitions and scopes
// they load, the fields the chosen connector brings, the checks on submit, and the bodies
// they send. One class for both; the mode picks the few rules that differ.

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/sync_source/parameter_form.h"
#include "sync_client/records.hpp"

namespace vardelo {
class ServerGateway;
}

namespace vardelo::sync_source {

// Where the dialogs read the server's scopes (empty: the gateway's scope request) and
// write their diagnostic lines (empty: standard output).
struct SourceFormHooks {
    std::function<rest::Future<std::vector<kaplet_client::ScopeReadV3>>()> fetchScopes;
    std::function<void(const QString& line)> diagnostic;
};

// Where the form's diagnostic lines go: a copy taken into a request's continuation writes
// them after the form is gone without touching it.
class FormDiagnostics {
  public:
    explicit FormDiagnostics(std::function<void(const QString&)> sink) : sink_(std::move(sink)) {}
    void operator()(const QString& line) const;
    // The heading, then the failure's own text or its status; never a body, since a
    // configuration can hold credentials.
    void failure(const QString& heading, std::exception_ptr failure) const;

  private:
    std::function<void(const QString&)> sink_;
};

class SourceFormState : public QObject {
    Q_OBJECT
  public:
    enum class Mode { create, edit };
    static inline const QString kConnectorField = QStringLiteral("connector");
    static inline const QString kNameField = QStringLiteral("name");
    static inline const QString kScopeField = QStringLiteral("default_scope");
    static inline const QString kAutoassignField = QStringLiteral("autoassign_scope_mapping");

    // The edit mode needs the source; the create mode takes none.
    SourceFormState(sync_client::SyncMgr& sync, ServerGateway& gateway, Mode mode,
                    std::optional<sync_client::SyncSourceReadV1> source, SourceFormHooks hooks = {},
                    QObject* parent = nullptr);
    ~SourceFormState() override;

    Mode mode() const { return mode_; }
    const std::optional<sync_client::SyncSourceReadV1>& source() const { return source_; }

    // Connectors and scopes together; completes when both ended.
    rest::Future<rest::Unit> loadInitialData();
    // Fails as the request failed in the create mode (the callers decide who hears of it);
    // never fails in the edit mode.
    rest::Future<rest::Unit> loadConnectors();
    rest::Future<rest::Unit> loadScopes();

    bool loading() const { return loading_; }
    bool submitting() const { return submitting_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void clearError();
    const std::vector<sync_client::ConnectorDefinition>& definitions() const {
        return definitions_;
    }
    const std::vector<kaplet_client::ScopeReadV3>& scopes() const { return scopes_; }
    const sync_client::ConnectorDefinition* selectedConnector() const;
    std::optional<int> selectedIndex() const { return selected_; }
    // The edit mode: the agent lists definitions, but not the source's connector.
    bool connectorMissing() const { return connectorMissing_; }
    // The create mode: the connector the user chose is no longer listed; its fields and
    // typed values stay until another is chosen, and nothing can be sent.
    bool chosenConnectorGone() const { return goneConnector_.has_value(); }

    // Makes the definition at that position the chosen one (create mode); its fields start
    // from their initial values.
    void selectConnector(int index);

    bool hasScopeField() const;
    bool hasAutoassignField() const;
    std::vector<ParameterField> parameterFields() const;
    // The fields on screen, in the form's order.
    QStringList fieldNames() const;

    QVariant value(const QString& field) const { return values_.value(field); }
    void setValue(const QString& field, const QVariant& value);
    // The message under a field after the last submit, or none.
    std::optional<QString> fieldError(const QString& field) const;

    // Runs every check; the first failing field in the form's order, or none.
    std::optional<QString> validate();
    bool canSubmit() const {
        return !submitting_ && selectedConnector() != nullptr && !goneConnector_;
    }

    // How the last submit ended.
    enum class Outcome {
        none,
        refused,      // a check, a conversion or the agent refused; errorMessage() says why
        sent,         // the agent accepted the change
        unchanged,    // the edit held no change: nothing was sent
        formUpdated,  // the connector's definition changed on the agent: nothing was sent
    };
    Outcome lastOutcome() const { return outcome_; }

    // Checks, converts and sends; completes with true when the agent accepted. A failure
    // shows in errorMessage(); in the create mode it is also handed to the handler of
    // uncaught errors.
    rest::Future<bool> submit();
    // The field that should take the focus after a failed check.
    const std::optional<QString>& focusField() const { return focus_; }

    // The banner after a save found the connector's parameters changed on the agent.
    static inline const QString kDefinitionChangedText =
        QStringLiteral("The connector's parameters changed on the agent; the form was updated");
    static QString goneConnectorText(const QString& name);

    // The bodies that submit sends for the current values (throws ConversionError).
    sync_client::SyncSourceCreateV1 buildCreate() const;
    using ConfigEntries = std::vector<std::pair<std::string, nlohmann::ordered_json>>;
    // The fields the user changed since the form was filled from the source, nothing when
    // there are none; changed configuration keys are laid over `current` (the agent's
    // configuration of now), else over the source's. A stored value is compared as stored:
    // only a parameter whose field the user changed is converted.
    std::optional<sync_client::SyncSourceUpdateV1> buildUpdate(
        const ConfigEntries* current = nullptr) const;
    // Whether a configuration value changed (then the agent's configuration is read first).
    bool configChanged() const;
    // The parameters whose typed value differs from the stored one, converted, in the
    // connector's order (throws ConversionError).
    ConfigEntries changedConfig() const;

    // The create dialog's variant of the error text: an odd "detail" gives the status.
    static QString extractErrorMessage(std::exception_ptr failure);
    static QString missingConnectorText(const QString& identifier);
    // A definition that declares one parameter name twice cannot be filled in: its fields
    // would share one value. The refusal naming the connector, none for a sound definition.
    static std::optional<QString> duplicateParameterText(const sync_client::ConnectorDefinition& definition);

  signals:
    void changed();
    // The set of fields changed (a connector was chosen or the definitions arrived).
    void fieldsChanged();

  private:
    void say(const QString& line) const { diagnostics_(line); }
    void resetConnectorFields();
    QString failureText(std::exception_ptr failure) const;
    // What a create and an update both send, read from the form alike.
    struct Body;
    Body body() const;
    rest::Future<bool> sendChanges();
    rest::Future<bool> sendCreate();
    // The agent's definition of the chosen connector read again: true when the form stays
    // as it is, false when it was rebuilt (or the connector is gone) and nothing may be sent.
    bool checkFreshDefinitions(const std::vector<sync_client::ConnectorDefinition>& fresh);
    // The chosen connector's definition becomes `fresh`: typed values whose parameter keeps
    // its name and kind stay, the other fields start from their initial values.
    void adoptDefinition(const sync_client::ConnectorDefinition& was,
                         const sync_client::ConnectorDefinition& fresh);
    QVariant initialValueOf(const sync_client::ConnectorParameterInfo& p) const;

    Mode mode_;
    std::optional<sync_client::SyncSourceReadV1> source_;
    SourceFormHooks hooks_;
    FormDiagnostics diagnostics_;
    bool loading_ = true;
    bool submitting_ = false;
    bool connectorMissing_ = false;
    std::optional<QString> errorMessage_;
    std::vector<sync_client::ConnectorDefinition> definitions_;
    std::vector<kaplet_client::ScopeReadV3> scopes_;
    std::optional<int> selected_;
    std::optional<sync_client::ConnectorDefinition> goneConnector_;
    Outcome outcome_ = Outcome::none;
    QVariantMap values_;
    // The values as the edit form was filled from the source: what a save compares with.
    QVariantMap initialValues_;
    QVariantMap errors_;
    std::optional<QString> focus_;
    // The agent the form was opened for: no request reaches another.
    AgentBinding agent_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vardelo::sync_source
