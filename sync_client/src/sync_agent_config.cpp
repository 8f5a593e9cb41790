/*
 * Describes a sync agent by id, name, address and a builtin flag, and converts single agents and
 * whole lists to and from JSON. Reading is strict for one agent and lenient for a list: fromJson
 * throws on a bad member, while decodeSyncAgents catches that, logs it and goes on. A decoded list
 * is never empty and has an entry with the local agent's id, taken from builtinAgent() when the
 * text lacks one.
 */
#include "sync_client/sync_agent_config.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QUrl>

#include "sync_client/client.hpp"

namespace sync_client {

using json = nlohmann::ordered_json;

SyncAgentConfig::SyncAgentConfig(QString id, QString name, QString url, bool builtin)
    : id_(std::move(id)), name_(std::move(name)), url_(std::move(url)), builtin_(builtin) {}

const SyncAgentConfig& SyncAgentConfig::builtinAgent() {
    static const SyncAgentConfig local(kLocalAgentId, QStringLiteral("Local"), kDefaultAgentUrl, true);
    return local;
}

namespace {
// A missing key and a value that is not a string give the same error. An empty string is accepted.
QString textMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw std::invalid_argument(std::string("A sync agent needs a text \"") + key + "\"");
    return QString::fromStdString(it->get<std::string>());
}
}  // namespace

SyncAgentConfig SyncAgentConfig::fromJson(const json& object) {
    if (!object.is_object()) throw std::invalid_argument("A sync agent must be a JSON object");
    QString id = textMember(object, "id");
    QString name = textMember(object, "name");
    QString url = textMember(object, "url");
    bool builtin = false;
    auto it = object.find("builtin");
    // An absent or null flag means false; anything else that is not a boolean is refused, so 1 or
    // "true" does not count as true.
    if (it != object.end() && !it->is_null()) {
        if (!it->is_boolean()) throw std::invalid_argument("The \"builtin\" of a sync agent must be a truth value");
        builtin = it->get<bool>();
    }
    return SyncAgentConfig(std::move(id), std::move(name), std::move(url), builtin);
}

json SyncAgentConfig::toJson() const {
    json out = json::object();
    out["id"] = id_.toStdString();
    out["name"] = name_.toStdString();
    out["url"] = url_.toStdString();
    out["builtin"] = builtin_;
    return out;
}

// The id and the builtin flag carry over. A url of nullopt keeps the present address, while an
// empty string replaces it.
SyncAgentConfig SyncAgentConfig::copyWith(const QString& name, const std::optional<QString>& url) const {
    return SyncAgentConfig(id_, name, url ? *url : url_, builtin_);
}

bool SyncAgentConfig::isLoopback() const {
    const QUrl parsed(url_, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString host = parsed.host().toLower();  // an IPv6 host comes without brackets
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// ---- the agent list ----------------------------------------------------------------

QString encodeSyncAgents(const std::vector<SyncAgentConfig>& agents) {
    json array = json::array();
    for (const auto& a : agents) array.push_back(a.toJson());
    return QString::fromStdString(array.dump());
}

std::vector<SyncAgentConfig> decodeSyncAgents(const std::optional<QString>& text) {
    std::vector<SyncAgentConfig> agents;
    if (text && !text->isEmpty()) {
        const QByteArray utf8 = text->toUtf8();
        // The last argument turns exceptions off: broken text gives a discarded value, which is
        // not an array, and the function ends with the builtin agent alone.
        const json doc = json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
        if (doc.is_array()) {
            int position = 0;
            for (const json& element : doc) {
                // Counted before anything is skipped, so the warning gives the entry's place in
                // the stored array, starting at 1.
                ++position;
                if (!element.is_object()) continue;
                try {
                    agents.push_back(SyncAgentConfig::fromJson(element));
                } catch (const std::invalid_argument& e) {
                    // One bad entry must not cost the user the others.
                    qWarning().noquote() << "Skipping stored sync agent" << position << "that cannot be read:" << e.what();
                }
            }
        }
    }
    if (agents.empty()) return {SyncAgentConfig::builtinAgent()};
    bool hasLocal = false;
    for (const auto& a : agents) hasLocal = hasLocal || a.id() == kLocalAgentId;
    // The builtin agent goes to the front, ahead of the stored ones. A stored entry with the local
    // id is left as it is, even if its name or address differs.
    if (!hasLocal) agents.insert(agents.begin(), SyncAgentConfig::builtinAgent());
    return agents;
}

}  // namespace sync_client
