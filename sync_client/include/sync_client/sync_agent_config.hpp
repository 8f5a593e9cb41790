#pragma once
// The configured sync agents: one agent's record, and the stored text form of the agent
// list. The application's settings store keeps that text and the active agent's id.

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace sync_client {

// One configured agent. The built-in agent is id "local", name "Local",
// url "http://127.0.0.1:10410/", builtin true.
class SyncAgentConfig {
  public:
    SyncAgentConfig(QString id, QString name, QString url, bool builtin = false);

    static const SyncAgentConfig& builtinAgent();

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    const QString& url() const { return url_; }
    bool builtin() const { return builtin_; }

    // Reads "id", "name" and "url" (texts) and "builtin" (a truth value, or absent or
    // null for false). Throws std::invalid_argument naming the bad key otherwise.
    static SyncAgentConfig fromJson(const nlohmann::ordered_json& object);
    // {"id", "name", "url", "builtin"}, all four always.
    nlohmann::ordered_json toJson() const;
    // Same id and flag, the new name, and the new address when one is given.
    SyncAgentConfig copyWith(const QString& name, const std::optional<QString>& url = std::nullopt) const;
    // Whether the address's host is 127.0.0.1, localhost or ::1 (false when it does not
    // parse or has no host).
    bool isLoopback() const;

    bool operator==(const SyncAgentConfig&) const = default;

  private:
    QString id_;
    QString name_;
    QString url_;
    bool builtin_ = false;
};

inline const QString kSyncAgentsKey = QStringLiteral("sync_agents");
inline const QString kActiveSyncAgentIdKey = QStringLiteral("active_sync_agent_id");
inline const QString kLocalAgentId = QStringLiteral("local");

// The agent list as stored under "sync_agents": the JSON array of the agents' objects,
// without spaces.
QString encodeSyncAgents(const std::vector<SyncAgentConfig>& agents);
// The agent list from its stored text; never empty. No text, an empty text, text that is
// no JSON, or JSON that is no array gives the built-in agent alone. Elements that are not
// objects are skipped; an object that is no valid agent is skipped with a warning, the
// others are kept. Without an agent of id "local" the built-in agent is put first.
std::vector<SyncAgentConfig> decodeSyncAgents(const std::optional<QString>& text);

}  // namespace sync_client
