#pragma once
// The maker's two catalogues of suggested connector and converter packages.

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include "rest/future.h"
#include "rest/request.h"

namespace sync_client {

// One suggested package.
class DefaultPackage {
  public:
    // Reads one entry object: "package_name" a text; "display_name" (else the package
    // name), "description" (else empty) and "index_url" texts or absent or null;
    // "converters" an array of texts or absent or null. Throws std::invalid_argument.
    static DefaultPackage fromJson(const nlohmann::ordered_json& entry);

    const QString& packageName() const { return packageName_; }
    const QString& displayName() const { return displayName_; }
    const QString& description() const { return description_; }
    const std::optional<QString>& indexUrl() const { return indexUrl_; }
    const std::optional<QStringList>& converters() const { return converters_; }

  private:
    QString packageName_;
    QString displayName_;
    QString description_;
    std::optional<QString> indexUrl_;
    std::optional<QStringList> converters_;
};

// A catalogue that could not be had (an answer other than 200).
class CatalogueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class DefaultPackagesMgr {
  public:
    static inline const QString kConnectorsPath = QStringLiteral("/default_connectors.json");
    static inline const QString kConvertersPath = QStringLiteral("/default_converters.json");
    // A catalogue fetch gives up after this long without a connection or an answer.
    static constexpr rest::Milliseconds kFetchTimeout{30000};

    // The maker's web host that serves the catalogues, such as "https://host": the build's
    // VARDELO_PACKAGE_CATALOGUE_HOST until the application sets another. Only an https
    // address, or an http one on a loopback host, is taken: any other is refused (false)
    // and the host stays as it was. The empty text goes back to the build's host.
    static bool setCatalogueHost(const QString& baseUrl);
    static QString catalogueHost();
    static QString builtInCatalogueHost();
    static bool isAcceptableCatalogueHost(const QString& baseUrl);

    // The entries of each catalogue, in document order, fetched anew on every call. Fails
    // with CatalogueError "Failed to load default packages list from <address>" for any
    // status but 200 (and before any request when the host is not acceptable), std::invalid_argument for a document or entry of the wrong shape, and
    // rest::RequestError for a transport failure or the time-out.
    static rest::Future<std::vector<DefaultPackage>> getDefaultConnectors();
    static rest::Future<std::vector<DefaultPackage>> getDefaultConverters();
    // The same for a catalogue at any address.
    static rest::Future<std::vector<DefaultPackage>> fetchCatalogue(const QString& address);

    // The text of a catalogue failure as the settings dialog logs it after its prefix:
    // "Exception: <message>" for a status failure, the failure's own text otherwise.
    static QString failureText(std::exception_ptr error);
};

}  // namespace sync_client
