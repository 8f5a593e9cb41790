#pragma once

// The published server list: the Kaplet servers the application can connect to, each with
// the OpenID Connect providers that sign in to it. The chosen one is the session's
// (ApiClient::server).

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "rest/future.h"

namespace vardelo {

// A value of a wrong type, or a missing required key, in the server list document.
class ServerListFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The list could not be had: any status but 200. Its text form is "Exception: " and the
// message.
class ServerListUnavailable : public std::runtime_error {
  public:
    ServerListUnavailable() : std::runtime_error("Exception: Failed to load server addresses") {}
    QString message() const { return QStringLiteral("Failed to load server addresses"); }
};

// One OpenID Connect provider of a server.
struct OpenIdConfig {
    QString name;
    QString configUrl;
    QString clientId;
    QString audience;
    QStringList scopes;

    // "config_url", "client_id" and "audience" texts, "scopes" an array of texts.
    static OpenIdConfig fromJson(const QString& name, const nlohmann::ordered_json& provider);
    // {"url", "client_id", "audience", "scopes"}; the name is not written.
    nlohmann::ordered_json toJson() const;

    bool operator==(const OpenIdConfig&) const = default;
};

// One server of the list.
struct ServerConfig {
    QString name;
    QString kapletUrl;
    bool isDevelopment = false;
    // The provider chosen for sign-in; none when read.
    std::optional<OpenIdConfig> selectedOpenIdConfig;
    // In the document's order; none without "openid_providers".
    std::optional<QList<OpenIdConfig>> openIdProviders;
    bool allowPasswordFlow = true;

    static ServerConfig fromJson(const QString& name, const nlohmann::ordered_json& server);
    // {"kaplet_url", "is_development", "openid_providers": the chosen provider or null}.
    nlohmann::ordered_json toJson() const;
    // The listed provider of that name, if any.
    std::optional<OpenIdConfig> findProvider(const QString& providerName) const;

    bool operator==(const ServerConfig&) const = default;
};

// The order of the list: the maker's own server "Tessmoor" first, then by name, comparing
// UTF-16 code units (upper-case letters before lower-case ones).
bool serverConfigLess(const ServerConfig& a, const ServerConfig& b);

class ServerInfoMgr {
  public:
    static inline const QString kDocumentPath = QStringLiteral("/server_addresses_1.1.json");
    static inline const QString kMakerServerName = QStringLiteral("Tessmoor");

    // The document's address: the server-list host setting followed by kDocumentPath.
    static QString documentUrl();

    // Fetches the document anew (one plain GET, no interceptors) and answers its servers,
    // sorted. Fails with ServerListUnavailable for a status other than 200, with
    // ServerListFormatError for a document of a wrong shape, and with the HTTP client's
    // error for a failed connection. A list that reads is kept (saveCopy, defaultCopyPath).
    static rest::Future<std::vector<ServerConfig>> getConfigs();

    // Each entry of "server_addresses", in the document's order.
    static std::vector<std::pair<QString, nlohmann::ordered_json>> parseAddresses(
        const nlohmann::ordered_json& document);
    // The servers of a decoded document, sorted.
    static std::vector<ServerConfig> configsFromDocument(const nlohmann::ordered_json& document);
    // The servers the last list read left out because their address is not trusted (name
    // and address, in the list's order), so that the selection can say why they are missing.
    static std::vector<std::pair<QString, QString>> leftOutServers();

    // The last list fetched, kept on this computer so that a start while the server cannot
    // be reached still knows the chosen server. Written in the document's own form.
    static bool saveCopy(const std::vector<ServerConfig>& configs, const QString& path);
    // The kept list; none when there is none or it does not read.
    static std::optional<std::vector<ServerConfig>> readCopy(const QString& path);
    // "<user data>/server_list.json".
    static QString defaultCopyPath();
};

}  // namespace vardelo
