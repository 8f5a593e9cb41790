/*
 * Runs the asynchronous work of an admin dialog as coroutines: loading scopes, running a save and
 * sending a deletion. A caught failure becomes a log line plus state the dialog can show, and
 * results are signalled only while open_ holds. The owner parameter lives in the coroutine frame,
 * which keeps the model alive across the awaits even when the dialog has gone.
 */
#include "screens/admin_kit/admin_dialog_state.h"

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/stack_trace.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "utils/error_texts.h"

namespace vardelo {

AdminDialogState::AdminDialogState(ServerGateway& gateway, std::function<void()> refresh)
    : gateway_(gateway), session_(gateway.session()), refresh_(std::move(refresh)) {}

rest::Future<rest::Unit> AdminDialogState::loadScopes(std::shared_ptr<void> owner,
                                                      ScopesRequest own, QString failurePrefix) {
    try {
        // If own() throws later, allScopes_ is already filled but the phase still ends failed, so
        // ready means that both requests succeeded.
        allScopes_ = co_await gateway_.getScopesV3();
        if (own) {
            const auto mine = co_await own();
            QStringList uids;
            for (const auto& sc : mine) uids.append(QString::fromStdString(sc.uid()));
            *selectedScopes_ = uids;
            // Both lists start out equal, so they differ only once the user edits the selection.
            loadedScopes_ = uids;
        }
        scopePhase_ = LoadPhase::ready;
    } catch (...) {
        session_.log().e(failurePrefix + exceptionText(std::current_exception()));
        scopePhase_ = LoadPhase::failed;
    }
    if (open_) emit changed();
    (void)owner;
    co_return rest::Unit{};
}

rest::Future<bool> AdminDialogState::runSubmission(std::shared_ptr<void> owner, Request sequence,
                                                   QString logPrefix) {
    errorText_.clear();
    submitting_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await sequence();
    } catch (...) {
        // Kept for later, so that submitting_ is reset on one path for success and failure alike.
        failure = std::current_exception();
    }
    submitting_ = false;
    if (failure) {
        // The error's own text names the request, never its body.
        session_.log().e(logPrefix + exceptionText(failure), std::nullopt,
                         applog::StackTrace::current());
        if (open_) {
            errorText_ = extractApiErrorMessage(failure);
            emit changed();
        }
        co_return false;
    }
    // The refresh runs even after the dialog closed, because the save took effect; only the close
    // request depends on open_.
    if (refresh_) refresh_();
    if (open_) emit closeRequested();
    (void)owner;
    co_return true;
}

rest::Future<bool> AdminDialogState::runDeletion(std::shared_ptr<void> owner, Request request,
                                                 QString logPrefix, bool onlyRequestErrors) {
    std::exception_ptr failure;
    try {
        co_await request();
    } catch (const rest::RequestError&) {
        failure = std::current_exception();
    } catch (...) {
        if (onlyRequestErrors) throw;
        failure = std::current_exception();
    }
    if (failure) {
        session_.log().e(logPrefix + exceptionText(failure));
        if (open_) {
            errorText_ = extractApiErrorMessage(failure);
            emit changed();
        }
        co_return false;
    }
    (void)owner;
    if (!open_) co_return true;
    // With direct connections, listeners of deleted() finish before the refresh starts and before
    // the dialog is asked to close.
    emit deleted();
    if (refresh_) refresh_();
    emit closeRequested();
    co_return true;
}

}  // namespace vardelo
