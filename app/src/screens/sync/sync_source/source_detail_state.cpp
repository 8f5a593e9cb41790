/*
 * Keeps the selected sync source together with two facts fetched about it, its error count and the
 * name of its default scope, and runs resume and reset for it. Answers come back through futures,
 * so their handlers check the shared alive_ flag before they write a member and emit changed() for
 * the view. A failed fetch ends as a debug line, while the outcome of an action goes to onMessage
 * and a successful one also asks for a fresh record through onRefresh. That record comes in
 * through setSource, which starts only the fetches whose inputs differ.
 */
#include "screens/sync/sync_source/source_detail_state.h"
#include "logging/log_safe.h"

#include <QDebug>

#include "gateway/server_gateway.h"
#include "screens/sync/sync_source/parameter_form.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/error_texts.h"

namespace vardelo::sync_source {

SourceDetailState::SourceDetailState(sync_client::SyncMgr& sync, ServerGateway& gateway,
                                     sync_client::SyncSourceReadV1 source, DetailHooks hooks,
                                     QObject* parent)
    : QObject(parent),
      sync_(sync),
      source_(std::move(source)),
      sourceAgent_(sync),
      hooks_(std::move(hooks)) {
    // This default must be in place before the fetches below, since fetchDefaultScopeName calls
    // the hook without testing it. It holds the gateway by reference, so the gateway has to
    // outlive this state.
    if (!hooks_.fetchScope)
        hooks_.fetchScope = [&gateway](const QString& uid) {
            return gateway.getScopeReadV3FromUuid(uid);
        };
    fetchErrorCount();
    fetchDefaultScopeName();
}

// Handlers still waiting hold their own copy of the shared pointer, so the flag outlives the
// object and tells them to leave its members alone.
SourceDetailState::~SourceDetailState() {
    *alive_ = false;
}

void SourceDetailState::debug(const QString& line) const {
    // Scope names and failures come from the server: one line, as the console takes it.
    const QString safe = logEntryText(line);
    if (hooks_.debug)
        hooks_.debug(safe);
    else
        qDebug().noquote() << safe;
}

void SourceDetailState::message(const QString& text, ui::SnackTone tone) {
    if (onMessage) onMessage(text, tone);
}

void SourceDetailState::refresh() {
    if (onRefresh) onRefresh();
}

void SourceDetailState::setSource(const sync_client::SyncSourceReadV1& source) {
    // Both comparisons have to run before source_ is overwritten, or old and new would be equal
    // and nothing would be fetched again.
    const bool errorsDue = source.id() != source_.id() || source.status() != source_.status() ||
                           source.lastUpdate() != source_.lastUpdate();
    const bool scopeDue = source.defaultScope() != source_.defaultScope();
    source_ = source;
    // Bound anew with each record, so a later action belongs to the agent of this record and not
    // to that of the one before.
    sourceAgent_ = AgentBinding(sync_);
    emit changed();
    if (errorsDue) fetchErrorCount();
    if (scopeDue) fetchDefaultScopeName();
}

bool SourceDetailState::showsPausedBanner() const {
    return source_.status() == sync_client::SyncSourceStatus::error;
}

bool SourceDetailState::showsErrorsRow() const {
    return showsPausedBanner() && errorCount_.value_or(0) > 0;
}

QString SourceDetailState::errorsText() const {
    // A count not fetched yet reads as 0 and gives "0 errors"; only exactly 1 takes the singular.
    const int n = errorCount_.value_or(0);
    return n == 1 ? QStringLiteral("1 error") : QStringLiteral("%1 errors").arg(n);
}

QString SourceDetailState::configText() const {
    if (source_.configData().empty()) return {};
    return formatYaml(configDataToMap(source_.configData()));
}

rest::Future<rest::Unit> SourceDetailState::fetchErrorCount() {
    auto alive = alive_;
    const auto id = source_.id();
    return sync_.getSyncSourceErrors(id)
        .then([this, alive](const std::vector<sync_client::SyncSourceError>& errors) {
            if (!*alive) return;
            errorCount_ = static_cast<int>(errors.size());
            emit changed();
        })
        .catchError([this, alive, id](std::exception_ptr e) {
            // The last known count stays in place after a failure. Returning a Unit turns the
            // failure into an ordinary result, so a caller need not handle it.
            if (*alive)
                debug(QStringLiteral("Failed to fetch errors for sync source %1: %2")
                          .arg(id)
                          .arg(exceptionText(e)));
            return rest::Unit{};
        });
}

rest::Future<rest::Unit> SourceDetailState::fetchDefaultScopeName() {
    const auto scope = source_.defaultScope();
    // Cleared before the request, so the former scope's name is not shown while the new one is on
    // its way. A source without a default scope ends here, with no name and no request.
    defaultScopeName_.reset();
    emit changed();
    if (!scope) return rest::Future<rest::Unit>::ready({});
    auto alive = alive_;
    const QString uid = QString::fromStdString(*scope);
    return hooks_.fetchScope(uid)
        .then([this, alive, uid](const std::optional<kaplet_client::ScopeReadV3>& answer) {
            // An answer for a default scope that is no longer the source's is dropped.
            if (!*alive || !source_.defaultScope() ||
                QString::fromStdString(*source_.defaultScope()) != uid)
                return;
            defaultScopeName_ = answer
                                    ? std::optional<QString>(QString::fromStdString(answer->name()))
                                    : std::nullopt;
            emit changed();
        })
        .catchError([this, alive, uid](std::exception_ptr e) {
            if (*alive)
                debug(QStringLiteral("Failed to resolve default scope name for %1: %2")
                          .arg(uid, exceptionText(e)));
            return rest::Unit{};
        });
}

rest::Future<rest::Unit> SourceDetailState::resume() {
    // A second call while the first still runs sends nothing and is ready at once.
    if (resuming_) return rest::Future<rest::Unit>::ready({});
    resuming_ = true;
    emit changed();
    auto alive = alive_;
    const QString name = QString::fromStdString(source_.name());
    const AgentBinding& agent = sourceAgent_;
    const auto id = source_.id();
    return agent.send([id, &sync = agent.sync()] { return sync.startSyncSource(id); })
        .then([this, alive, name](const std::optional<sync_client::SyncSourceReadV1>&) {
            if (!*alive) return;
            message(QStringLiteral("Sync source \"%1\" started").arg(name), ui::SnackTone::success);
            refresh();
        })
        .catchError([this, alive](std::exception_ptr e) {
            if (*alive)
                message(AgentBinding::isSwitched(e)
                            ? AgentBinding::switchedText()
                            : QStringLiteral("Failed to start: ") + extractApiErrorMessage(e),
                        ui::SnackTone::failure);
            // The failure becomes a Unit so that the last handler runs after success and failure
            // alike; otherwise resuming_ would stay true and block every later resume.
            return rest::Unit{};
        })
        .then([this, alive](const rest::Unit&) {
            if (!*alive) return;
            resuming_ = false;
            emit changed();
        });
}

rest::Future<rest::Unit> SourceDetailState::resetItems(bool includeSuccessful) {
    return resetItems(includeSuccessful, sourceAgent_);
}

rest::Future<rest::Unit> SourceDetailState::resetItems(bool includeSuccessful,
                                                       const AgentBinding& agent) {
    auto alive = alive_;
    const auto id = source_.id();
    return agent
        .send([id, includeSuccessful, &sync = agent.sync()] {
            return sync.resetSyncSourceItems(id, includeSuccessful);
        })
        .then([this, alive](std::int64_t count) {
            if (!*alive) return;
            // A count of 0 is reported too, as "Reset 0 item(s)".
            message(QStringLiteral("Reset %1 item(s)").arg(count), ui::SnackTone::warning);
            refresh();
        })
        .catchError([this, alive](std::exception_ptr e) {
            if (*alive)
                message(QStringLiteral("Failed to reset items: ") + extractApiErrorMessage(e),
                        ui::SnackTone::failure);
            return rest::Unit{};
        });
}

}  // namespace vardelo::sync_source
