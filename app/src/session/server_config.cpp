/*
 * Turns the server list, a JSON document with one object per server, into checked and sorted
 * server configurations. Fetched and stored documents take the same path: read the entries
 * strictly, drop servers whose address is not trusted, then sort. An entry of the wrong shape
 * throws and rejects the whole document, while an untrusted address costs only that server. After
 * a successful fetch the result is written to a local copy, which can be read back later. The
 * servers dropped by the latest completed pass are held in one process-wide list.
 */
#include "session/server_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

#include <QFile>
#include <QSaveFile>

#include "core/trusted_document.h"
#include "logging/app_logger.h"
#include "platform/folders.h"
#include "rest/trusted_host.h"
#include "session/session_settings.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Being [[noreturn]], it lets callers use a pointer or type right after their check without an
// else branch. The message reads like: server "A": "kaplet_url" is not a text.
[[noreturn]] void typeFailure(const QString& where, const QString& what) {
    throw ServerListFormatError((where + QStringLiteral(": ") + what).toStdString());
}

// The value of a key; a key holding null counts as absent.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Absent and null both report a missing key; a value of another type gets its own message. An
// empty text passes.
QString requiredText(const Json& object, const char* key, const QString& where) {
    const Json* value = member(object, key);
    if (!value)
        typeFailure(where, QStringLiteral("the key \"%1\" is missing").arg(QLatin1String(key)));
    if (!value->is_string())
        typeFailure(where, QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return text(value->get<std::string>());
}

// The fallback covers only an absent or null key. A value such as "true" in quotes or 1 throws
// instead of silently becoming the default.
bool optionalFlag(const Json& object, const char* key, bool fallback, const QString& where) {
    const Json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_boolean())
        typeFailure(where, QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(key)));
    return value->get<bool>();
}

}  // namespace

OpenIdConfig OpenIdConfig::fromJson(const QString& name, const Json& provider) {
    const QString where = QStringLiteral("provider \"%1\"").arg(name);
    if (!provider.is_object()) typeFailure(where, QStringLiteral("not an object"));
    OpenIdConfig config;
    config.name = name;
    config.configUrl = requiredText(provider, "config_url", where);
    config.clientId = requiredText(provider, "client_id", where);
    config.audience = requiredText(provider, "audience", where);
    // The key is required, but an empty list is accepted. The scopes keep the document's order.
    const Json* scopes = member(provider, "scopes");
    if (!scopes) typeFailure(where, QStringLiteral("the key \"scopes\" is missing"));
    if (!scopes->is_array()) typeFailure(where, QStringLiteral("\"scopes\" is not a list"));
    for (const Json& scope : *scopes) {
        if (!scope.is_string()) typeFailure(where, QStringLiteral("a scope is not a text"));
        config.scopes.append(text(scope.get<std::string>()));
    }
    return config;
}

// Not the inverse of fromJson: the address goes under "url" here, while fromJson reads
// "config_url". The stored copy is therefore built by saveCopy and not from this.
Json OpenIdConfig::toJson() const {
    Json out = Json::object();
    out["url"] = configUrl.toStdString();
    out["client_id"] = clientId.toStdString();
    out["audience"] = audience.toStdString();
    Json list = Json::array();
    for (const QString& scope : scopes) list.push_back(scope.toStdString());
    out["scopes"] = std::move(list);
    return out;
}

ServerConfig ServerConfig::fromJson(const QString& name, const Json& server) {
    const QString where = QStringLiteral("server \"%1\"").arg(name);
    if (!server.is_object()) typeFailure(where, QStringLiteral("not an object"));
    ServerConfig config;
    config.name = name;
    // Without the key, or with null, openIdProviders is left unset; an empty object gives a list
    // that is set but empty. saveCopy keeps the two cases apart.
    if (const Json* providers = member(server, "openid_providers")) {
        if (!providers->is_object())
            typeFailure(where, QStringLiteral("\"openid_providers\" is not an object"));
        QList<OpenIdConfig> list;
        for (auto it = providers->begin(); it != providers->end(); ++it)
            list.append(OpenIdConfig::fromJson(text(it.key()), it.value()));
        config.openIdProviders = std::move(list);
    }
    config.kapletUrl = requiredText(server, "kaplet_url", where);
    config.isDevelopment = optionalFlag(server, "is_development", false, where);
    config.allowPasswordFlow = optionalFlag(server, "allow_password_flow", true, where);
    return config;
}

// Carries just the selected provider, as a single object under "openid_providers", or null when
// none is selected. The list of available providers and the password flag are not written.
Json ServerConfig::toJson() const {
    Json out = Json::object();
    out["kaplet_url"] = kapletUrl.toStdString();
    out["is_development"] = isDevelopment;
    out["openid_providers"] = selectedOpenIdConfig ? selectedOpenIdConfig->toJson() : Json(nullptr);
    return out;
}

// The name must match exactly, including case. An unset list and an unknown name both give none.
std::optional<OpenIdConfig> ServerConfig::findProvider(const QString& providerName) const {
    if (!openIdProviders) return std::nullopt;
    for (const OpenIdConfig& provider : *openIdProviders)
        if (provider.name == providerName) return provider;
    return std::nullopt;
}

// Puts the server named kMakerServerName before the others, which follow by name. The comparison
// is case-sensitive: "Zeta" sorts before "alpha", since Z is 0x5A and a is 0x61.
bool serverConfigLess(const ServerConfig& a, const ServerConfig& b) {
    const bool aMaker = a.name == ServerInfoMgr::kMakerServerName;
    const bool bMaker = b.name == ServerInfoMgr::kMakerServerName;
    if (aMaker != bMaker) return aMaker;
    // QString's ordering compares UTF-16 code units.
    return a.name < b.name;
}

QString ServerInfoMgr::documentUrl() {
    return trustedDocumentUrl(SessionSettings::serverListHost(), kDocumentPath);
}

// Checks the outer shape only and returns copies, so the result does not depend on the document's
// lifetime. An empty "server_addresses" object is valid and gives no servers; a missing or null
// one throws.
std::vector<std::pair<QString, Json>> ServerInfoMgr::parseAddresses(const Json& document) {
    if (!document.is_object())
        typeFailure(QStringLiteral("server list"), QStringLiteral("not an object"));
    auto it = document.find("server_addresses");
    if (it == document.end() || !it->is_object())
        typeFailure(QStringLiteral("server list"),
                    QStringLiteral("\"server_addresses\" is not an object"));
    std::vector<std::pair<QString, Json>> out;
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        if (!entry.value().is_object())
            typeFailure(QStringLiteral("server \"%1\"").arg(text(entry.key())),
                        QStringLiteral("not an object"));
        out.emplace_back(text(entry.key()), entry.value());
    }
    return out;
}

namespace {

// A function-local static, so the list is created at its first use and shared by
// configsFromDocument, which replaces it, and leftOutServers, which copies it.
std::vector<std::pair<QString, QString>>& leftOut() {
    static std::vector<std::pair<QString, QString>> servers;
    return servers;
}

}  // namespace

std::vector<std::pair<QString, QString>> ServerInfoMgr::leftOutServers() {
    return leftOut();
}

std::vector<ServerConfig> ServerInfoMgr::configsFromDocument(const Json& document) {
    std::vector<ServerConfig> configs;
    // Gathered locally and published only at the end: if a later entry throws, the list of the
    // previous completed pass stays in place.
    std::vector<std::pair<QString, QString>> untrusted;
    for (const auto& [name, server] : parseAddresses(document)) {
        // Parsing comes before the address check, so a malformed server fails the whole document
        // even if its address would have been refused anyway.
        ServerConfig config = ServerConfig::fromJson(name, server);
        // A password or token must never travel in the clear to another machine.
        if (!rest::isTrustedAddress(config.kapletUrl)) {
            logger().w(QStringLiteral("Server \"%1\" left out of the server list: %2")
                           .arg(config.name, rest::untrustedAddressText(config.kapletUrl)));
            untrusted.emplace_back(config.name, config.kapletUrl);
            continue;
        }
        configs.push_back(std::move(config));
    }
    // Stable, so servers that compare equal stay in document order.
    std::stable_sort(configs.begin(), configs.end(), serverConfigLess);
    leftOut() = std::move(untrusted);
    return configs;
}

rest::Future<std::vector<ServerConfig>> ServerInfoMgr::getConfigs() {
    // The list is fetched before any server is chosen: never through the session.
    TrustedDocumentFailures failures;
    failures.untrusted = [](const QString& refusal) {
        return std::make_exception_ptr(
            ServerListFormatError(("server list: " + refusal).toStdString()));
    };
    failures.unavailable = [] { return std::make_exception_ptr(ServerListUnavailable()); };
    return fetchTrustedDocument(SessionSettings::serverListHost(), kDocumentPath,
                                std::move(failures))
        .then([](const QByteArray& body) {
            Json document;
            try {
                // Only the parse is inside the try; a ServerListFormatError from
                // configsFromDocument below keeps its own message.
                document = Json::parse(body.constBegin(), body.constEnd());
            } catch (const Json::exception& e) {
                throw ServerListFormatError(std::string("server list: not JSON: ") + e.what());
            }
            // Runs before saveCopy, so a document that is refused cannot replace the last good
            // copy. A failed save is only logged and the fetched list is still returned.
            std::vector<ServerConfig> configs = configsFromDocument(document);
            // For a start while the list cannot be reached.
            if (!saveCopy(configs, defaultCopyPath()))
                logger().w(QStringLiteral("Could not keep a copy of the server list in ") +
                           defaultCopyPath());
            return configs;
        });
}

// Writes the form that fromJson reads, with both flags spelled out even where they came from
// defaults. Only servers that passed the address check get here from getConfigs, so dropped ones
// are not in the copy.
bool ServerInfoMgr::saveCopy(const std::vector<ServerConfig>& configs, const QString& path) {
    Json servers = Json::object();
    for (const ServerConfig& config : configs) {
        Json server = Json::object();
        server["kaplet_url"] = config.kapletUrl.toStdString();
        server["is_development"] = config.isDevelopment;
        server["allow_password_flow"] = config.allowPasswordFlow;
        if (config.openIdProviders) {
            Json providers = Json::object();
            for (const OpenIdConfig& p : *config.openIdProviders) {
                Json scopes = Json::array();
                for (const QString& scope : p.scopes) scopes.push_back(scope.toStdString());
                providers[p.name.toStdString()] = {{"config_url", p.configUrl.toStdString()},
                                                   {"client_id", p.clientId.toStdString()},
                                                   {"audience", p.audience.toStdString()},
                                                   {"scopes", std::move(scopes)}};
            }
            server["openid_providers"] = std::move(providers);
        }
        servers[config.name.toStdString()] = std::move(server);
    }
    // The inner braces hold a text and a value, which the JSON library reads as one key of an
    // object, not as an array.
    const std::string text = Json{{"server_addresses", std::move(servers)}}.dump(2);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The result needs no check here: QSaveFile remembers a write error and commit() then returns
    // false. The target is replaced only by a successful commit, so a failure leaves the earlier
    // copy intact.
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

// None means no usable copy: missing, too large, or failing to parse, as an empty file does. A
// valid copy without servers gives an empty list instead.
std::optional<std::vector<ServerConfig>> ServerInfoMgr::readCopy(const QString& path) {
    QFile file(path);
    // A copy is never larger than the document it was made of.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kTrustedDocumentMaxBytes)
        return std::nullopt;
    const QByteArray content = file.readAll();
    try {
        // The stored file passes the same shape and address checks as a fetched document, since it
        // may have changed on disk. This also replaces the list behind leftOutServers.
        return configsFromDocument(Json::parse(content.constBegin(), content.constEnd()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString ServerInfoMgr::defaultCopyPath() {
    return getUserDataDir() + QStringLiteral("/server_list.json");
}

}  // namespace vardelo
