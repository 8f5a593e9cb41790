// The connector and converter packages, the local API tokens and the service logs.
#include <nlohmann/json.hpp>

#include "client_support.hpp"

namespace sync_client {

using detail::operation;
using detail::typed;

namespace {

// The index address goes into the query only when the caller gave one: std::nullopt leaves
// "index_url" out altogether, while an optional holding an empty string is still recorded. The
// PyPI install and update calls of both connectors and converters build their arguments here, so a
// change reaches four operations.
rest::OperationArgs packageArgs(const QString& packageName, const std::optional<QString>& indexUrl) {
    rest::OperationArgs args;
    args.query(QStringLiteral("package_name"), packageName);
    if (indexUrl) args.query(QStringLiteral("index_url"), *indexUrl);
    return args;
}

// Shared by the local install and update calls of both package kinds; the path is passed on as
// given, without a check that it exists.
rest::OperationArgs pathArgs(const QString& packagePath) {
    rest::OperationArgs args;
    args.query(QStringLiteral("package_path"), packagePath);
    return args;
}

// Here the name fills a path parameter, where packageArgs sends the same key in the query. The two
// helpers cannot be swapped although both take a package name.
rest::OperationArgs nameArgs(const QString& packageName) {
    rest::OperationArgs args;
    args.path(QStringLiteral("package_name"), packageName);
    return args;
}

// Deleting and checking a token both address it by its uid in the path, so neither call has to put
// the token text into a request.
rest::OperationArgs uidArgs(const QString& uid) {
    rest::OperationArgs args;
    args.path(QStringLiteral("api_key_uid"), uid);
    return args;
}

// Used in two roles by redacted(): as the new value of an "api_token" member, and as the whole
// body when that body cannot be read as JSON.
const QString kRedacted = QStringLiteral("<redacted>");

// Walks the document depth first and changes it in place. For example
// {"detail":[{"api_token":"abc","name":"x"}]} keeps its shape and its name, and only "abc" is
// replaced. Strings, numbers, booleans and null match neither branch, which ends the recursion.
void redactTokens(nlohmann::ordered_json& j) {
    if (j.is_object()) {
        // Iterators are used because the member's key is needed as well as its value. Only values
        // are assigned, no member is added or removed, so the iterator stays valid through the
        // loop.
        for (auto it = j.begin(); it != j.end(); ++it) {
            // The value is replaced whatever its type, without descending into it: an object or a
            // list under this key becomes the same plain string.
            if (it.key() == "api_token")
                *it = kRedacted.toStdString();
            else
                redactTokens(*it);
        }
    } else if (j.is_array()) {
        for (auto& e : j) redactTokens(e);
    }
}

// The answer without any token text: JSON bodies with their "api_token" values
// replaced, any other body replaced whole.
rest::Response redacted(rest::Response response) {
    // Stays empty until one of the two sources yields JSON: first the decoded data, then the raw
    // bytes. Whether it is set decides below between replacing single values and replacing the
    // whole body.
    std::optional<nlohmann::ordered_json> body;
    if (response.data.isJson()) body = response.data.json();
    if (!body && !response.rawBody.isEmpty()) {
        // The last argument turns parse exceptions off, so bad input gives a discarded value
        // instead of a throw. This runs while another error is being handled, and a parse error
        // escaping here would take that error's place.
        auto parsed = nlohmann::ordered_json::parse(response.rawBody.constBegin(), response.rawBody.constEnd(), nullptr, false);
        if (!parsed.is_discarded()) body = std::move(parsed);
    }
    if (body) {
        redactTokens(*body);
        const std::string text = body->dump();
        // The response holds the body twice, as raw bytes and as decoded data, and both must be
        // written from the same redacted document. Changing one alone would leave the token
        // readable in the other.
        response.rawBody = QByteArray(text.data(), qsizetype(text.size()));
        // The kind of the body is kept: data that was JSON stays JSON, and anything else becomes
        // the redacted document as text.
        if (response.data.isJson())
            response.data = rest::ResponseBody::fromJson(*body);
        else
            response.data = rest::ResponseBody::fromText(QString::fromStdString(text));
    } else if (!response.rawBody.isEmpty()) {
        // Without a JSON structure there is no way to tell which part is a token, so nothing of
        // the text is kept.
        response.rawBody = kRedacted.toUtf8();
        response.data = rest::ResponseBody::fromText(kRedacted);
    }
    return response;
}

}  // namespace

// ---- connectors --------------------------------------------------------------------

Answer<wire::ListOf<ConnectorRead>> SyncConnectorsApi::getConnectorsApiV1SyncConnectorsGet() const {
    return typed<wire::ListOf<ConnectorRead>>(*this, operation("getConnectorsApiV1SyncConnectorsGet"), {});
}

// The caller gets the response itself with its body decoded, not a record type. A refusal comes
// back as a failed future that still carries its answer.
RawAnswer SyncConnectorsApi::installConnectorFromPypiApiV1SyncConnectorsInstallPypiPost(
    const QString& packageName, const std::optional<QString>& indexUrl) const {
    return detail::raw(*this, operation("installConnectorFromPypiApiV1SyncConnectorsInstallPypiPost"),
                            packageArgs(packageName, indexUrl));
}

RawAnswer SyncConnectorsApi::installConnectorFromLocalPathApiV1SyncConnectorsInstallLocalPost(
    const QString& packagePath, bool editable) const {
    rest::OperationArgs args = pathArgs(packagePath);
    // Sent for false as well as true, unlike the optional index address. It is added to this
    // call's own arguments, since the other users of pathArgs take no such parameter.
    args.query(QStringLiteral("editable"), editable);
    return detail::raw(*this, operation("installConnectorFromLocalPathApiV1SyncConnectorsInstallLocalPost"),
                            args);
}

RawAnswer SyncConnectorsApi::updateConnectorFromPypiApiV1SyncConnectorsUpdatePypiPost(
    const QString& packageName, const std::optional<QString>& indexUrl) const {
    return detail::raw(*this, operation("updateConnectorFromPypiApiV1SyncConnectorsUpdatePypiPost"),
                            packageArgs(packageName, indexUrl));
}

RawAnswer SyncConnectorsApi::updateConnectorFromLocalPathApiV1SyncConnectorsUpdateLocalPost(
    const QString& packagePath) const {
    return detail::raw(*this, operation("updateConnectorFromLocalPathApiV1SyncConnectorsUpdateLocalPost"),
                            pathArgs(packagePath));
}

RawAnswer SyncConnectorsApi::uninstallConnectorApiV1SyncConnectorsPackageNameDelete(const QString& packageName) const {
    return detail::raw(*this, operation("uninstallConnectorApiV1SyncConnectorsPackageNameDelete"),
                            nameArgs(packageName));
}

// ---- converters --------------------------------------------------------------------

Answer<wire::ListOf<ConverterRead>> SyncConvertersApi::getConvertersApiV1SyncConvertersGet() const {
    return typed<wire::ListOf<ConverterRead>>(*this, operation("getConvertersApiV1SyncConvertersGet"), {});
}

RawAnswer SyncConvertersApi::installConverterFromPypiApiV1SyncConvertersInstallPypiPost(
    const QString& packageName, const std::optional<QString>& indexUrl) const {
    return detail::raw(*this, operation("installConverterFromPypiApiV1SyncConvertersInstallPypiPost"),
                            packageArgs(packageName, indexUrl));
}

RawAnswer SyncConvertersApi::installConverterFromLocalPathApiV1SyncConvertersInstallLocalPost(
    const QString& packagePath) const {
    return detail::raw(*this, operation("installConverterFromLocalPathApiV1SyncConvertersInstallLocalPost"),
                            pathArgs(packagePath));
}

RawAnswer SyncConvertersApi::updateConverterFromPypiApiV1SyncConvertersUpdatePypiPost(
    const QString& packageName, const std::optional<QString>& indexUrl) const {
    return detail::raw(*this, operation("updateConverterFromPypiApiV1SyncConvertersUpdatePypiPost"),
                            packageArgs(packageName, indexUrl));
}

RawAnswer SyncConvertersApi::updateConverterFromLocalPathApiV1SyncConvertersUpdateLocalPost(
    const QString& packagePath) const {
    return detail::raw(*this, operation("updateConverterFromLocalPathApiV1SyncConvertersUpdateLocalPost"),
                            pathArgs(packagePath));
}

RawAnswer SyncConvertersApi::uninstallConverterApiV1SyncConvertersPackageNameDelete(const QString& packageName) const {
    return detail::raw(*this, operation("uninstallConverterApiV1SyncConvertersPackageNameDelete"),
                            nameArgs(packageName));
}

// ---- local API tokens --------------------------------------------------------------

Answer<APITokenCreateResponse> AuthAPITokensApi::createTokenApiV1AuthLocalApiTokensPost(
    const APITokenCreateRequest& body) const {
    rest::OperationArgs args;
    // The record is copied here and encoded when the request is built, so the caller's body may go
    // away after this call returns. The registry is held by pointer and must outlive the request.
    detail::recordBody(args, registry(), body);
    // The handler is attached after typed() so that it sees a refusal whose body is already
    // decoded. A successful answer passes it untouched, which is how the caller receives the newly
    // created token.
    return typed<APITokenCreateResponse>(*this, operation("createTokenApiV1AuthLocalApiTokensPost"), args)
        .catchError([](std::exception_ptr error) {
            // Written out again without its tokens, a large refusal on a worker as it was read.
            return detail::readSized(detail::failureBodySize(error), [error]() -> rest::TypedResponse<APITokenCreateResponse> {
                // Both ways out of this function throw, so its return type has to be spelled out
                // for readSized to form the right future.
                auto failure = rest::asRequestError(error);
                // A failure without an answer, such as a refused connection, has no body to clean
                // and goes on exactly as it came.
                if (!failure || !failure->hasResponse()) std::rethrow_exception(error);
                // The error is rebuilt with the same kind, request, message and cause; only the
                // response differs. redacted() takes its argument by value, so the original error
                // is not edited while others may still hold it.
                throw rest::RequestError(failure->kind(), failure->request(), failure->message(),
                                         redacted(*failure->response()), failure->cause(), failure->causeException());
            });
        });
}

Answer<wire::ListOf<APITokenReadLocal>> AuthAPITokensApi::listTokensApiV1AuthLocalApiTokensGet() const {
    return typed<wire::ListOf<APITokenReadLocal>>(*this, operation("listTokensApiV1AuthLocalApiTokensGet"), {});
}

RawAnswer AuthAPITokensApi::deleteTokenApiV1AuthLocalApiTokensApiKeyUidDelete(const QString& apiKeyUid) const {
    return detail::raw(*this, operation("deleteTokenApiV1AuthLocalApiTokensApiKeyUidDelete"),
                            uidArgs(apiKeyUid));
}

Answer<APITokenCheckResponse> AuthAPITokensApi::checkTokenApiV1AuthLocalApiTokensApiKeyUidCheckGet(
    const QString& apiKeyUid) const {
    return typed<APITokenCheckResponse>(*this, operation("checkTokenApiV1AuthLocalApiTokensApiKeyUidCheckGet"),
                                        uidArgs(apiKeyUid));
}

// ---- service logs ------------------------------------------------------------------

Answer<wire::ListOf<std::string>> AdminLogsApi::getRecentLogLinesApiV1AdminLogsServiceGet(
    LogService service, std::int64_t n, std::optional<rest::CancelToken> cancelToken) const {
    rest::OperationArgs args;
    // The enumerator is turned into its wire text through the registry, and the result serves as a
    // path argument here despite the helper's name.
    args.path(QStringLiteral("service"), detail::enumQuery<LogService>(registry(), service));
    // std::int64_t is a different type from qint64 on some platforms, so the cast fixes which one
    // is passed. The count is not checked here: zero or a negative number is sent as it is.
    args.query(QStringLiteral("n"), qint64(n));
    if (cancelToken) args.cancelToken(*cancelToken);
    return typed<wire::ListOf<std::string>>(*this, operation("getRecentLogLinesApiV1AdminLogsServiceGet"), args);
}

}  // namespace sync_client
