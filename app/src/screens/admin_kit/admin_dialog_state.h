#pragma once

// What the user and group dialogs' models share: the scopes with what was loaded and how
// they load and save, the error line, the running submission, whether the dialog is still
// open, and how a save or a deletion ends.

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "screens/admin_kit/membership_changes.h"

namespace vardelo {

class ApiClient;
class ServerGateway;

enum class LoadPhase { loading, failed, ready };

class AdminDialogState : public QObject {
    Q_OBJECT
  public:
    LoadPhase scopePhase() const { return scopePhase_; }
    const std::vector<kaplet_client::ScopeReadV3>& allScopes() const { return allScopes_; }
    const std::shared_ptr<QStringList>& selectedScopes() const { return selectedScopes_; }
    // What the server holds as far as this dialog knows: loaded, then kept up to date by
    // every membership request that succeeded.
    const QStringList& loadedScopes() const { return loadedScopes_; }

    bool isSubmitting() const { return submitting_; }
    const QString& errorText() const { return errorText_; }
    // The dialog went away: later results change nothing shown.
    void setClosed() { open_ = false; }
    bool isOpen() const { return open_; }

  signals:
    void changed();
    void closeRequested();
    // The deletion succeeded while the dialog was open.
    void deleted();

  protected:
    // The session is the gateway's: its signed-in user and its log.
    AdminDialogState(ServerGateway& gateway, std::function<void()> refresh);

    using ScopesRequest = std::function<rest::Future<std::vector<kaplet_client::ScopeReadV3>>()>;
    // All scopes, then, with `own`, the record's own as the selection and as loaded; a
    // failure is logged after the prefix and leaves the phase failed.
    rest::Future<rest::Unit> loadScopes(std::shared_ptr<void> owner, ScopesRequest own,
                                        QString failurePrefix);
    // Brings the record's scopes to the selection (see admin::applyIdChanges).
    rest::Future<rest::Unit> saveScopes(std::shared_ptr<void> owner, admin::IdRequest add,
                                        admin::IdRequest remove) {
        return admin::applyIdChanges(std::move(owner), &loadedScopes_, selectedScopes_,
                                     std::move(add), std::move(remove));
    }

    using Request = std::function<rest::Future<rest::Unit>()>;
    // Runs the save sequence with the error line cleared; a failure is logged under the
    // prefix and, while open, shown as the server's message. `owner` keeps the model alive.
    rest::Future<bool> runSubmission(std::shared_ptr<void> owner, Request sequence,
                                     QString logPrefix);
    // Sends the deletion; a failure is reported as a save's is. With `onlyRequestErrors`
    // any other failure is not caught here and fails the returned future.
    rest::Future<bool> runDeletion(std::shared_ptr<void> owner, Request request, QString logPrefix,
                                   bool onlyRequestErrors);

    ServerGateway& gateway_;
    ApiClient& session_;
    std::function<void()> refresh_;
    LoadPhase scopePhase_ = LoadPhase::loading;
    std::vector<kaplet_client::ScopeReadV3> allScopes_;
    std::shared_ptr<QStringList> selectedScopes_ = std::make_shared<QStringList>();
    QStringList loadedScopes_;
    QString errorText_;
    bool submitting_ = false;
    bool open_ = true;
};

}  // namespace vardelo
