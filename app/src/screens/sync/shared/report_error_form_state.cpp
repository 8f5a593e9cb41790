/*
 * Composes one message from the typed description and steps and hands it to one of two agent
 * operations: fetching the report text, which serves both preview and copy, or sending it. The
 * factories build these operations for an item, a source or the agent and tie both to one binding.
 * Each action raises its own busy flag, drops its old error, emits changed(), starts its operation
 * and lowers the flag in a continuation. Submit and copy share one error text, while the preview
 * has its own. Continuations check a shared alive flag, which the destructor turns false, before
 * they touch the object.
 */
#include "screens/sync/shared/report_error_form_state.h"

#include "screens/sync/shared/agent_binding.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/clipboard.h"
#include "utils/error_texts.h"

namespace vardelo {

using namespace std::chrono_literals;
using sync_client::SyncMgr;

namespace {

// Both operations at the agent active when the form was made, never at a later one.
ReportOperations boundToAgent(SyncMgr& mgr, ReportOperations operations) {
    // The binding is made once, when a factory runs, and copied into both lambdas, so fetching and
    // submitting go through the same one however late they are called.
    const AgentBinding agent(mgr);
    return {[agent, get = std::move(operations.getReport)](const QString& m) {
                return agent.send([&] { return get(m); });
            },
            [agent, submit = std::move(operations.submit)](const QString& m) {
                return agent.send([&] { return submit(m); });
            }};
}

}  // namespace

// The id is copied but the manager is captured by reference, so it must outlive the returned
// operations.
ReportOperations syncItemReportOperations(SyncMgr& mgr, std::int64_t itemId) {
    return boundToAgent(
        mgr, {[&mgr, itemId](const QString& m) { return mgr.getSyncItemErrorReport(itemId, m); },
              [&mgr, itemId](const QString& m) { return mgr.reportSyncItemError(itemId, m); }});
}

ReportOperations syncSourceReportOperations(SyncMgr& mgr, std::int64_t sourceId) {
    return boundToAgent(
        mgr,
        {[&mgr, sourceId](const QString& m) { return mgr.getSyncSourceErrorReport(sourceId, m); },
         [&mgr, sourceId](const QString& m) { return mgr.reportSyncSourceError(sourceId, m); }});
}

ReportOperations syncAgentReportOperations(SyncMgr& mgr) {
    return boundToAgent(mgr, {[&mgr](const QString& m) { return mgr.getSyncAgentErrorReport(m); },
                              [&mgr](const QString& m) { return mgr.reportSyncAgentError(m); }});
}

ReportErrorFormState::ReportErrorFormState(QString kind, ReportOperations operations,
                                           QObject* parent)
    : QObject(parent), kind_(std::move(kind)), operations_(std::move(operations)) {}

ReportErrorFormState::~ReportErrorFormState() {
    *alive_ = false;
}

// For example, "  Stuck " with " open it " gives "Stuck", a blank line, the heading and "open it";
// two blank texts give just "Error report", so the message is never empty.
QString ReportErrorFormState::buildMessage(const QString& description, const QString& steps) {
    const QString d = description.trimmed();
    const QString s = steps.trimmed();
    QString out = d.isEmpty() ? QStringLiteral("Error report") : d;
    if (!s.isEmpty()) out += QStringLiteral("\n\nSteps to reproduce:\n") + s;
    return out;
}

QString ReportErrorFormState::introText() const {
    return QStringLiteral("Please describe the issue you encountered with this ") +
           kind_.toLower() + QLatin1Char('.');
}

void ReportErrorFormState::clearError() {
    if (!errorText_) return;
    errorText_.reset();
    emit changed();
}

void ReportErrorFormState::message(const QString& text, ui::SnackTone tone,
                                   std::chrono::milliseconds duration) {
    // The callback is optional, and calling an empty std::function would throw.
    if (onMessage) onMessage(text, tone, duration);
}

rest::Future<rest::Unit> ReportErrorFormState::submitReport() {
    // Neither text has a rule, so there is nothing to validate.
    submitting_ = true;
    errorText_.reset();
    emit changed();
    // The lambdas share ownership of the flag, so it can still be read after this object is
    // destroyed.
    auto alive = alive_;
    return operations_.submit(buildMessage(description_, steps_))
        .then([this, alive](const rest::Unit&) {
            if (!*alive) return;
            message(QStringLiteral("Error report submitted successfully"), ui::SnackTone::success,
                    3s);
            description_.clear();
            steps_.clear();
            // Texts and flag are settled before either signal, so a slot on fieldsCleared() or
            // changed() already reads empty texts and no submit in progress.
            submitting_ = false;
            emit fieldsCleared();
            emit changed();
        })
        .catchError([this, alive](std::exception_ptr failure) {
            // The failure becomes an ordinary value here, so callers learn of it from errorText()
            // and not from the future.
            if (!*alive) return rest::Unit{};
            errorText_ = extractApiErrorMessage(failure);
            submitting_ = false;
            emit changed();
            return rest::Unit{};
        });
}

rest::Future<rest::Unit> ReportErrorFormState::copyToClipboard() {
    copying_ = true;
    errorText_.reset();
    emit changed();
    auto alive = alive_;
    return operations_.getReport(buildMessage(description_, steps_))
        .then([this, alive](const std::optional<QString>& report) {
            // Filled before the alive check, so a report that arrives after the form has closed
            // still reaches the clipboard; only the message and the flags need the object.
            if (report) ui::clipboard().setText(*report);
            if (!*alive) return;
            if (report)
                message(QStringLiteral("Report copied to clipboard"), ui::SnackTone::neutral, 2s);
            else
                errorText_ = QStringLiteral("Failed to generate report");
            copying_ = false;
            emit changed();
        })
        .catchError([this, alive](std::exception_ptr failure) {
            if (!*alive) return rest::Unit{};
            errorText_ = extractApiErrorMessage(failure);
            copying_ = false;
            emit changed();
            return rest::Unit{};
        });
}

rest::Future<rest::Unit> ReportErrorFormState::loadPreview() {
    loadingPreview_ = true;
    previewErrorText_.reset();
    emit changed();
    auto alive = alive_;
    return operations_.getReport(buildMessage(description_, steps_))
        .then([this, alive](const std::optional<QString>& report) {
            if (!*alive) return;
            previewText_ = report.value_or(QStringLiteral("No preview available"));
            loadingPreview_ = false;
            emit changed();
        })
        .catchError([this, alive](std::exception_ptr failure) {
            if (!*alive) return rest::Unit{};
            // previewText_ is left as it was, so a preview loaded earlier remains available beside
            // the error.
            previewErrorText_ = extractApiErrorMessage(failure);
            loadingPreview_ = false;
            emit changed();
            return rest::Unit{};
        });
}

}  // namespace vardelo
