#pragma once

// The agent's API tokens as the API Tokens tab knows them, without widgets.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "sync_client/records.hpp"

namespace sync_client {
class SyncMgr;
}

namespace vardelo::sync_settings {

class AgentScope;

// The texts a token card shows.
QString tokenUid(const sync_client::APITokenReadLocal& token);
QString tokenTitle(const sync_client::APITokenReadLocal& token);
// The name in the deletion question: the name, else the UID, else "unknown".
QString tokenLabel(const sync_client::APITokenReadLocal& token);

class ApiTokensState : public QObject {
    Q_OBJECT
  public:
    explicit ApiTokensState(sync_client::SyncMgr& sync, QObject* parent = nullptr);

    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    // Empty before the first answer.
    const std::vector<sync_client::APITokenReadLocal>& tokens() const { return tokens_; }
    // true valid, false invalid, none unknown.
    std::optional<bool> checkResult(const QString& uid) const;

    // A switch of the active agent reloads the list and forgets the old agent's check marks;
    // check and remove then fail without a request until the new list is in.
    rest::Future<rest::Unit> load();
    // An answer marks the token (no body: invalid). A failure that came with an answer of the
    // agent marks it invalid; one without an answer leaves the mark as it was and fails the
    // returned future, so the tab can say so instead of calling a valid token invalid.
    rest::Future<rest::Unit> check(const QString& uid);
    // Fails as the request fails; a token without a UID is not sent (completes at once).
    rest::Future<rest::Unit> remove(const sync_client::APITokenReadLocal& token);

  signals:
    void changed();

  private:
    bool onListAgent() const;

    sync_client::SyncMgr& sync_;
    AgentScope* scope_;
    QString listAgent_;
    int loadSeq_ = 0;
    bool loading_ = true;
    std::optional<QString> error_;
    std::vector<sync_client::APITokenReadLocal> tokens_;
    std::map<QString, bool> checks_;
};

// The name sent for a new token: the trimmed text, none when blank.
std::optional<QString> newTokenName(const QString& typed);

// The creation dialog's state: the typed name, the busy flag, the failure text and the
// agent's answer. It turns to its result once and never back.
class ApiTokenCreateState : public QObject {
    Q_OBJECT
  public:
    using Created = std::optional<sync_client::APITokenCreateResponse>;
    using Request = std::function<rest::Future<Created>(const std::optional<QString>& name)>;
    // Sends through the client's active agent.
    explicit ApiTokenCreateState(sync_client::SyncMgr& sync, QObject* parent = nullptr);
    explicit ApiTokenCreateState(Request request, QObject* parent = nullptr);
    ~ApiTokenCreateState() override { *alive_ = false; }

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    bool busy() const { return busy_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const Created& result() const { return result_; }

    // Sends the trimmed name (none when blank) unless busy or already created; completes
    // with true when the agent answered with a token. A failure keeps the name and sets the
    // error text; an answer without a body leaves the form as it was.
    rest::Future<bool> create();
    // Forgets the typed name (the dialog closed).
    void release() { name_.clear(); }

  signals:
    void changed();

  private:
    Request request_;
    QString name_;
    bool busy_ = false;
    std::optional<QString> errorText_;
    Created result_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vardelo::sync_settings
