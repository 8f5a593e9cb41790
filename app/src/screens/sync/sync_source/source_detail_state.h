#pragma once

// The detail panel's rules, without widgets: the source it shows, its error count and the
// default scope's name (fetched again only when the fields they depend on change, a stale
// name dropped), resume and reset with their messages, and the configuration text.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "screens/sync/shared/agent_binding.h"
#include "sync_client/records.hpp"
#include "ui_common/snack_bar.h"

namespace sync_client {
class SyncMgr;
}

namespace vardelo {
class ServerGateway;
}

namespace vardelo::sync_source {

struct DetailHooks {
    // Empty: the gateway's scope request.
    std::function<rest::Future<std::optional<kaplet_client::ScopeReadV3>>(const QString& uid)>
        fetchScope;
    // Empty: the debug console (qDebug).
    std::function<void(const QString& line)> debug;
};

class SourceDetailState : public QObject {
    Q_OBJECT
  public:
    SourceDetailState(sync_client::SyncMgr& sync, ServerGateway& gateway,
                      sync_client::SyncSourceReadV1 source, DetailHooks hooks = {},
                      QObject* parent = nullptr);
    ~SourceDetailState() override;

    const sync_client::SyncSourceReadV1& source() const { return source_; }
    // A new record of the selected source (or another source): the fetches run again when
    // the fields they depend on differ.
    void setSource(const sync_client::SyncSourceReadV1& source);

    const std::optional<int>& errorCount() const { return errorCount_; }
    const std::optional<QString>& defaultScopeName() const { return defaultScopeName_; }
    bool resuming() const { return resuming_; }

    bool showsPausedBanner() const;
    bool showsUnmappedBanner() const { return source_.itemsUnmappedScopeCount().value_or(0) > 0; }
    bool showsErrorsRow() const;
    // "1 error" or "<n> errors".
    QString errorsText() const;
    bool supportsScopeMapping() const { return source_.supportsScopeMapping().value_or(false); }
    // Empty when the configuration has no key.
    QString configText() const;

    rest::Future<rest::Unit> fetchErrorCount();
    rest::Future<rest::Unit> fetchDefaultScopeName();
    rest::Future<rest::Unit> resume();
    // At the agent the reset was chosen for: after a switch nothing is sent.
    rest::Future<rest::Unit> resetItems(bool includeSuccessful, const AgentBinding& agent);
    // At the agent the client points at now.
    rest::Future<rest::Unit> resetItems(bool includeSuccessful);

    std::function<void(const QString& text, ui::SnackTone tone)> onMessage;
    // Asks the page to read the source again.
    std::function<void()> onRefresh;

  signals:
    void changed();

  private:
    void message(const QString& text, ui::SnackTone tone);
    void refresh();
    void debug(const QString& line) const;

    sync_client::SyncMgr& sync_;
    sync_client::SyncSourceReadV1 source_;
    // The agent the source was shown from: its actions go there or nowhere.
    AgentBinding sourceAgent_;
    DetailHooks hooks_;
    std::optional<int> errorCount_;
    std::optional<QString> defaultScopeName_;
    bool resuming_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vardelo::sync_source
