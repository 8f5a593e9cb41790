/*
 * Joins host and path into one address and GETs it, turning a refused host or a non-200 status
 * into the exception its caller supplied.
 */
#include "core/trusted_document.h"

#include <memory>

#include "rest/http_client.h"
#include "rest/trusted_host.h"

namespace vardelo {

QString trustedDocumentUrl(const QString& host, const QString& path) {
    QString base = host;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // No slash is added: a path without a leading one would run straight into the host.
    return base + path;
}

rest::Future<QByteArray> fetchTrustedDocument(const QString& host, const QString& path,
                                              TrustedDocumentFailures failures) {
    if (!rest::isTrustedAddress(host))
        return rest::Future<QByteArray>::failed(
            failures.untrusted(rest::untrustedAddressText(host)));
    rest::ClientOptions options;
    options.maxBodyBytes = kTrustedDocumentMaxBytes;
    // Accepts every status, so that a 404, say, reaches the continuation below and fails with the
    // caller's unavailable().
    options.validateStatus = [](int) { return true; };
    auto client = std::make_shared<rest::HttpClient>(options);
    rest::RequestOptions request =
        client->prepare(QStringLiteral("GET"), trustedDocumentUrl(host, path));
    request.responseType = rest::ResponseType::Plain;
    // The continuation's capture keeps the client alive until the answer is handled.
    return client->fetch(std::move(request))
        .then([client, unavailable = std::move(failures.unavailable)](
                  const rest::Response& response) {
            if (response.statusCode != 200) std::rethrow_exception(unavailable());
            return response.rawBody;
        });
}

}  // namespace vardelo
