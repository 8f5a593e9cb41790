/*
 * Splits the screen into state objects that hold data and dialogs that draw it. Each state exposes
 * plain getters and a changed() signal, and each dialog has a private sync() for bringing its
 * widgets in line with its state. The small form hands its outcome back as a MappingResult, the
 * same identifier and UUID pair that add() and update() take. Work in the states is asynchronous,
 * so both carry a shared flag that is cleared on destruction and can be tested by late answers.
 */
#pragma once

// One source's scope mappings and the identifiers the agent found without one: add (also
// from an unmapped identifier's "Map"), change, delete and auto-assign, each reported in a
// snack bar. The small form offers the server's scopes in the searchable picker, or a plain
// "Scope UUID" field when they cannot be listed.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "screens/sync/shared/agent_binding.h"
#include "services/page_services.h"
#include "sync_client/records.hpp"
#include "ui_common/snack_bar.h"
#include "widgets/header_band_dialog.h"
#include "widgets/titled_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace vardelo {
class LoadStateView;
class ScopePicker;
}  // namespace vardelo

namespace vardelo::sync_source {

using ScopesFetch = std::function<rest::Future<std::vector<kaplet_client::ScopeReadV3>>()>;

// Holds no widgets: a view reads the getters and listens to changed(), while texts meant for a
// snack bar leave through onMessage.
class ScopeMappingsState : public QObject {
    Q_OBJECT
  public:
    ScopeMappingsState(sync_client::SyncMgr& sync, std::int64_t sourceId,
                       QObject* parent = nullptr);
    // Clears the flag and not just the pointer, so a continuation that captured its own copy of
    // alive_ can still read it and see that this object is gone.
    ~ScopeMappingsState() override { *alive_ = false; }

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    // Returns a reference to the live vector. Replacing its contents invalidates references to the
    // elements, so copy a mapping that has to outlast a reload.
    const std::vector<sync_client::SyncSourceScopeMappingRead>& mappings() const {
        return mappings_;
    }
    const QStringList& unmapped() const { return unmapped_; }

    // The source, then its unmapped identifiers, one after the other.
    rest::Future<rest::Unit> load();
    rest::Future<rest::Unit> add(const QString& identifier, const QString& scopeUuid);
    rest::Future<rest::Unit> update(const QString& identifier, const QString& scopeUuid);
    rest::Future<rest::Unit> remove(const QString& identifier);
    rest::Future<rest::Unit> autoassign();

    // Empty until its owner assigns it, and calling an empty std::function throws
    // std::bad_function_call, so test it before a call.
    std::function<void(const QString& text, ui::SnackTone tone)> onMessage;

  signals:
    void changed();

  private:
    // The request arrives as a future, so the caller has already evaluated the expression that
    // makes it before this body runs. Anything that must precede the request belongs in the
    // caller.
    rest::Future<rest::Unit> change(rest::Future<QString> request, const QString& failurePrefix);

    std::int64_t sourceId_;
    // Starts true so that a view drawn before the first answer shows loading and does not mistake
    // the still empty vector for a source without mappings.
    bool loading_ = true;
    std::optional<QString> errorText_;
    std::vector<sync_client::SyncSourceScopeMappingRead> mappings_;
    QStringList unmapped_;
    // The agent the dialog was opened for: no request reaches another.
    AgentBinding agent_;
    // Shared so that it can outlive the object. A continuation has to capture the pointer by value
    // and test it before touching a member, since reading it through this would already be too
    // late.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Both values are plain text, so the type itself does not promise that scopeUuid is well formed.
struct MappingResult {
    QString identifier;
    QString scopeUuid;
};

class ScopeMappingFormState : public QObject {
    Q_OBJECT
  public:
    ScopeMappingFormState(std::optional<QString> initialIdentifier,
                          std::optional<QString> initialScopeUuid, bool edit,
                          ScopesFetch fetchScopes, QObject* parent = nullptr);
    ~ScopeMappingFormState() override { *alive_ = false; }

    bool edit() const { return edit_; }
    bool identifierReadOnly() const { return readOnly_; }
    QString identifier() const { return identifier_; }
    // Stores the text as typed, without trimming, and does not emit changed(). An identifierError_
    // that is already set stays as it is.
    void setIdentifier(const QString& text) { identifier_ = text; }
    QString manualUuid() const { return manualUuid_; }
    void setManualUuid(const QString& text) { manualUuid_ = text; }
    const std::vector<kaplet_client::ScopeReadV3>& scopes() const { return scopes_; }
    bool scopesLoading() const { return scopesLoading_; }
    bool scopesFailed() const { return scopesFailed_; }
    // Together with showsManualField() and scopesLoading() this splits the form into three cases
    // of which exactly one holds. With loading over and no failure, 4 scopes give the dropdown and
    // 0 give the manual field; a failure gives the manual field whatever scopes_ holds. While
    // loading, both return false.
    bool showsDropdown() const { return !scopesLoading_ && !scopesFailed_ && !scopes_.empty(); }
    bool showsManualField() const { return !scopesLoading_ && (scopesFailed_ || scopes_.empty()); }
    const std::optional<QString>& selectedUuid() const { return selected_; }
    void chooseScope(const QString& uid);

    const std::optional<QString>& identifierError() const { return identifierError_; }
    const std::optional<QString>& manualError() const { return manualError_; }
    const std::optional<QString>& scopeError() const { return scopeError_; }

    // The result, or none with the errors set.
    std::optional<MappingResult> submit();
    // Whether the identifier, the chosen scope or the typed UUID differs from the start.
    bool hasChanges() const {
        // Compares values and not edits: starting from "docs", typing "docs2" gives true and going
        // back to "docs" gives false. For the selection, no choice differs from any chosen UUID,
        // even an empty string.
        return identifier_ != startIdentifier_ || manualUuid_ != startManual_ ||
               selected_ != startSelected_;
    }

  signals:
    void changed();

  private:
    bool edit_;
    bool readOnly_;
    QString identifier_;
    QString manualUuid_;
    std::vector<kaplet_client::ScopeReadV3> scopes_;
    bool scopesLoading_ = true;
    bool scopesFailed_ = false;
    std::optional<QString> selected_;
    std::optional<QString> identifierError_;
    std::optional<QString> manualError_;
    std::optional<QString> scopeError_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The baseline for hasChanges(). Code that fills a field without the user's doing has to set
    // the matching start value too, or an untouched form counts as changed.
    QString startIdentifier_;
    QString startManual_;
    std::optional<QString> startSelected_;
};

class ScopeMappingFormDialog : public TitledDialog {
    Q_OBJECT
  public:
    ScopeMappingFormDialog(std::optional<QString> initialIdentifier,
                           std::optional<QString> initialScopeUuid, bool edit,
                           ScopesFetch fetchScopes, QWidget* parent);
    // Completes with the result, or none after "Cancel" or a close.
    static rest::Future<std::optional<MappingResult>> show(QWidget* context,
                                                           std::optional<QString> initialIdentifier,
                                                           std::optional<QString> initialScopeUuid,
                                                           bool edit, ScopesFetch fetchScopes);
    using TitledDialog::show;

    ScopeMappingFormState& state() { return *state_; }
    QLineEdit* identifierField() const { return identifier_; }
    QLineEdit* manualField() const { return manual_; }
    ScopePicker* picker() const { return picker_; }
    QPushButton* submitButton() const { return submit_; }
    QLabel* scopeMessage() const { return scopeMessage_; }
    QLabel* identifierMessage() const { return identifierMessage_; }
    QLabel* manualMessage() const { return manualMessage_; }
    QWidget* manualNote() const { return manualNote_; }
    QWidget* loadingBox() const { return loadingBox_; }

  signals:
    void completed(std::optional<MappingResult> result);

  protected:
    // QDialog routes both accept() and reject() through done(), which makes it the one place to
    // catch either way of closing.
    void done(int result) override;

  private:
    void sync();

    ScopeMappingFormState* state_;
    QLineEdit* identifier_;
    QLabel* identifierMessage_;
    QWidget* loadingBox_;
    ScopePicker* picker_;
    QLabel* scopeMessage_;
    QLineEdit* manual_;
    QLabel* manualMessage_;
    QWidget* manualNote_;
    QPushButton* submit_;
    std::optional<MappingResult> result_;
    bool completed_ = false;
    bool focusedManual_ = false;
};

class SyncSourceScopeMappingsDialog : public HeaderBandDialog {
    Q_OBJECT
  public:
    // fetchScopes: where the forms read the server's scopes (empty: the gateway's request).
    SyncSourceScopeMappingsDialog(const sync_client::SyncSourceReadV1& source,
                                  const PageServices& services, QWidget* parent,
                                  ScopesFetch fetchScopes = {});
    // Completes when the dialog closes, however it was closed.
    static rest::Future<rest::Unit> show(QWidget* context, const PageServices& services,
                                         const sync_client::SyncSourceReadV1& source,
                                         ScopesFetch fetchScopes = {});
    // Gives the caller the dialog itself, where show() gives only a future for its closing.
    static SyncSourceScopeMappingsDialog* open(QWidget* context, const PageServices& services,
                                               const sync_client::SyncSourceReadV1& source,
                                               ScopesFetch fetchScopes = {});
    using HeaderBandDialog::show;

    ScopeMappingsState& state() { return *state_; }
    // "loading", "error", "empty" or "list".
    QString contentState() const;
    QWidget* content() const { return content_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* autoassignButton() const { return autoassign_; }

    // The add and edit flows as the buttons run them.
    void showAddDialog(std::optional<QString> prefillIdentifier = std::nullopt);
    void showEditDialog(const sync_client::SyncSourceScopeMappingRead& mapping);

  private:
    void sync();

    ScopeMappingsState* state_;
    ScopesFetch fetchScopes_;
    QPushButton* add_;
    QPushButton* autoassign_;
    QWidget* content_;
    LoadStateView* load_;
    QScrollArea* scroll_;
    // The identifiers of the shown rows, mappings then unmapped ones.
    QStringList shownRows_;
    // Plain pointers that do not notice deletion: code that destroys these labels has to drop them
    // here as well.
    QList<QLabel*> mappingUuids_;
};

}  // namespace vardelo::sync_source
