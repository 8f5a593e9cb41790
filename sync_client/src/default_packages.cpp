/*
 * Fetches the lists of default connector and converter packages from a catalogue host and turns
 * them into DefaultPackage values. A getter takes the current host, checks it, joins it with its
 * path and passes the address to fetchCatalogue, which downloads the bytes and parses them on a
 * worker. The host is the only shared state: a mutex guards an override, and an empty override
 * means the host chosen at build time. Failures arrive through the returned future, and
 * failureText turns them into a message.
 */
#include "sync_client/default_packages.hpp"

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include "answer_reading.hpp"
#include "rest/background.h"
#include "rest/http_client.h"
#include "rest/request_error.h"
#include "rest/trusted_host.h"

#ifndef VARDELO_PACKAGE_CATALOGUE_HOST
// A build that defines this itself wins over the default. The value must be a quoted string
// literal, because builtInCatalogueHost puts it into QStringLiteral.
#define VARDELO_PACKAGE_CATALOGUE_HOST "https://downloads.halvane.example"
#endif

namespace sync_client {

using json = nlohmann::ordered_json;

namespace {

// A missing key and a null both give std::nullopt, and any other non-text value throws. An empty
// string counts as present, so a display_name of "" is kept and does not fall back to the package
// name.
std::optional<QString> optionalText(const json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" of a package entry must be a text");
    return QString::fromStdString(it->get<std::string>());
}

// The body as text in the character set the answer names; UTF-8 when it names none (or
// one this machine does not know).
QString bodyText(const rest::Response& response) {
    const QString contentType = response.headers.value(QStringLiteral("Content-Type")).value_or(QString());
    QString charset;
    // For application/json; Charset="ISO-8859-1" the second part matches in any letter case, its
    // first 8 characters are cut off, and ISO-8859-1 remains once the quotes are gone. If the
    // parameter occurs twice, the last one counts.
    for (const QString& part : contentType.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            charset = p.mid(8).trimmed().remove(QLatin1Char('"'));
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) return decoder.decode(response.rawBody);
    }
    return QString::fromUtf8(response.rawBody);
}

std::vector<DefaultPackage> readCatalogue(const QString& address, const rest::Response& response) {
    // Anything but 200 is refused, even another success such as 204. This throws CatalogueError,
    // while malformed content below throws std::invalid_argument; failureText words the two
    // differently.
    if (response.statusCode != 200)
        throw CatalogueError("Failed to load default packages list from " + address.toStdString());
    detail::countAnswerBytesParsed(response.rawBody.size());
    // The JSON parser reads UTF-8 only, so a body in another character set is first decoded and
    // then encoded again.
    const QByteArray utf8 = bodyText(response).toUtf8();
    json doc;
    try {
        doc = json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const json::parse_error& e) {
        throw std::invalid_argument("The package catalogue " + address.toStdString() + " is not JSON: " + e.what());
    }
    if (!doc.is_object())
        throw std::invalid_argument("The package catalogue " + address.toStdString() + " is not a JSON object");
    std::vector<DefaultPackage> out;
    auto packages = doc.find("packages");
    // A catalogue without "packages", or with null there, is an empty list and not an error.
    if (packages == doc.end() || packages->is_null()) return out;
    if (!packages->is_array())
        throw std::invalid_argument("\"packages\" of the package catalogue " + address.toStdString() + " is not a list");
    // One bad entry throws and discards the whole catalogue. Order and duplicates are kept as
    // sent.
    for (const json& entry : *packages) out.push_back(DefaultPackage::fromJson(entry));
    return out;
}

// Must be held for as long as the reference from hostSlot() is in use, for reading as well as
// writing.
std::mutex hostMutex;
// Empty: the build's host.
QString& hostSlot() {
    static QString host;
    return host;
}

QString joined(const QString& path) {
    // catalogueHost() takes hostMutex, which is not recursive, so calling this with the mutex held
    // would deadlock. Trailing slashes are removed and none is added: "host//" and "/list" give
    // "host/list", so the path must bring its own.
    QString host = DefaultPackagesMgr::catalogueHost();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return host + path;
}

rest::Future<std::vector<DefaultPackage>> fetchFromHost(const QString& path) {
    const QString host = DefaultPackagesMgr::catalogueHost();
    // The build option is not checked at build time: a plain-http host is refused here.
    if (!DefaultPackagesMgr::isAcceptableCatalogueHost(host))
        return rest::Future<std::vector<DefaultPackage>>::failed(
            CatalogueError("Failed to load default packages list from " + joined(path).toStdString() +
                           ": the host is neither https nor a loopback address"));
    return DefaultPackagesMgr::fetchCatalogue(joined(path));
}

}  // namespace

// Only package_name is required; keys not read here are ignored.
DefaultPackage DefaultPackage::fromJson(const json& entry) {
    if (!entry.is_object()) throw std::invalid_argument("A package entry must be a JSON object");
    DefaultPackage p;
    auto name = entry.find("package_name");
    if (name == entry.end() || !name->is_string())
        throw std::invalid_argument("\"package_name\" of a package entry must be a text");
    p.packageName_ = QString::fromStdString(name->get<std::string>());
    // Relies on packageName_ being set just above: an entry with only the package_name "foo" is
    // displayed as "foo".
    p.displayName_ = optionalText(entry, "display_name").value_or(p.packageName_);
    p.description_ = optionalText(entry, "description").value_or(QString());
    p.indexUrl_ = optionalText(entry, "index_url");
    auto converters = entry.find("converters");
    if (converters != entry.end() && !converters->is_null()) {
        if (!converters->is_array()) throw std::invalid_argument("\"converters\" of a package entry must be a list");
        // Collected apart and assigned only after each element has passed. A missing or null list
        // leaves the member at its default, while [] assigns an empty list.
        QStringList ids;
        for (const json& c : *converters) {
            if (!c.is_string()) throw std::invalid_argument("\"converters\" of a package entry must hold texts");
            ids.append(QString::fromStdString(c.get<std::string>()));
        }
        p.converters_ = std::move(ids);
    }
    return p;
}

bool DefaultPackagesMgr::setCatalogueHost(const QString& baseUrl) {
    const QString host = baseUrl.trimmed();
    // A blank address skips the check and clears the override, which brings back the built-in
    // host. A refused address returns false and leaves the current host in place.
    if (!host.isEmpty() && !isAcceptableCatalogueHost(host)) return false;
    std::lock_guard lock(hostMutex);
    hostSlot() = host;
    return true;
}

QString DefaultPackagesMgr::catalogueHost() {
    std::lock_guard lock(hostMutex);
    // The result is copied before the lock is released, so callers hold a value of their own.
    return hostSlot().isEmpty() ? builtInCatalogueHost() : hostSlot();
}

QString DefaultPackagesMgr::builtInCatalogueHost() { return QStringLiteral(VARDELO_PACKAGE_CATALOGUE_HOST); }

bool DefaultPackagesMgr::isAcceptableCatalogueHost(const QString& baseUrl) { return rest::isTrustedAddress(baseUrl); }

rest::Future<std::vector<DefaultPackage>> DefaultPackagesMgr::getDefaultConnectors() {
    return fetchFromHost(kConnectorsPath);
}

rest::Future<std::vector<DefaultPackage>> DefaultPackagesMgr::getDefaultConverters() {
    return fetchFromHost(kConvertersPath);
}

rest::Future<std::vector<DefaultPackage>> DefaultPackagesMgr::fetchCatalogue(const QString& address) {
    // A client of its own for this one request: never the sync agent's, no credentials.
    rest::ClientOptions options;
    options.connectTimeout = kFetchTimeout;  // the receive wait is the client's default
    options.responseType = rest::ResponseType::Bytes;
    // Letting each status through brings a 404 to readCatalogue, which reports it with the
    // address.
    options.validateStatus = [](int) { return true; };  // the status is judged below
    auto client = std::make_shared<rest::HttpClient>(options);
    auto answer = client->get(address);
    // The handler keeps the client alive until the request ends. The zero timer then holds it
    // until control is back in the event loop, so it is not destroyed inside its own callback.
    answer.onFinished([client](const auto&) { QTimer::singleShot(0, [client]() {}); });
    // A catalogue may hold hundreds of thousands of entries: read off the UI thread.
    return answer.then([address](const rest::Response& response) {
        return rest::runInBackground([address, response] {
            // What the parse freed on this worker goes back to the system, also after a refusal.
            struct Trim {
                qsizetype bytes;
                // Runs when readCatalogue has returned or thrown, by which time the parsed
                // document is already destroyed and its memory can be given back.
                ~Trim() { detail::giveBackFreedMemory(bytes); }
            } trim{response.rawBody.size()};
            return readCatalogue(address, response);
        });
    });
}

// A null pointer gives an empty text. Only CatalogueError gets the "Exception: " prefix; other
// errors are worded by rest::errorText.
QString DefaultPackagesMgr::failureText(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const CatalogueError& e) {
        return QStringLiteral("Exception: ") + QString::fromStdString(e.what());
    } catch (...) {
        return rest::errorText(error);
    }
}

}  // namespace sync_client
