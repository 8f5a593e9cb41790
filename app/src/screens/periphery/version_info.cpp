/*
 * Fetches the released-versions document and turns its JSON into a VardeloVersionInfo, refusing
 * the whole document at the first part of a wrong form. fromJsonText() checks the top level and
 * hands each listed version to readVersion(), which relies on the required and optional helpers.
 * These carry a text naming the place, so that an error says where it arose. The values are copied
 * out, and the result does not point into the JSON.
 */
#include "screens/periphery/version_info.h"

#include <nlohmann/json.hpp>

#include <exception>

#include "core/trusted_document.h"
#include "session/session_settings.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

// Marked noreturn because callers go on as if the check had passed; required() dereferences its
// iterator right after it.
[[noreturn]] void fail(const QString& where, const QString& what) {
    throw VersionInfoFormatError((where + QStringLiteral(": ") + what).toStdString());
}

// The reference points into the parsed document and must not outlive it. A key set to null counts
// as present here and then fails the caller's type check.
const Json& required(const Json& object, const char* key, const QString& where) {
    auto it = object.find(key);
    if (it == object.end())
        fail(where, QStringLiteral("the key \"%1\" is missing").arg(QLatin1String(key)));
    return *it;
}

// Serves dates, the status and the changelog as well as versions. Only the type is checked, so an
// empty text passes, and a version that cannot be compared shows up later in judgeVersion().
QString requiredVersionText(const Json& object, const char* key, const QString& where) {
    const Json& value = required(object, key, where);
    if (!value.is_string())
        fail(where, QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(value.get<std::string>());
}

// 0, 1 or "true" in quotes is refused rather than converted, since judgeVersion() makes an update
// required from these flags.
bool requiredFlag(const Json& object, const char* key, const QString& where) {
    const Json& value = required(object, key, where);
    if (!value.is_boolean())
        fail(where, QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(key)));
    return value.get<bool>();
}

// An absent member (or null) means no value.
const Json* optionalMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Absent or null gives no value, but a value of another type still fails the whole document.
std::optional<QString> optionalText(const Json& object, const char* key, const QString& where) {
    const Json* value = optionalMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string())
        fail(where, QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(value->get<std::string>());
}

const Json* optionalObject(const Json& object, const char* key, const QString& where) {
    const Json* value = optionalMember(object, key);
    if (value && !value->is_object())
        fail(where, QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    return value;
}

// The place grows with each level: a wrong "deb_url" of 1.2.0 is reported as version "1.2.0"
// downloads linux: "deb_url" is not a text.
VardeloVersionDownloads readDownloads(const Json& downloads, const QString& where) {
    VardeloVersionDownloads out;
    if (const Json* windows = optionalObject(downloads, "windows", where))
        out.windowsUrl = optionalText(*windows, "url", where + QStringLiteral(" windows"));
    if (const Json* macos = optionalObject(downloads, "macos", where))
        out.macosUrl = optionalText(*macos, "url", where + QStringLiteral(" macos"));
    if (const Json* lin = optionalObject(downloads, "linux", where)) {
        const QString at = where + QStringLiteral(" linux");
        out.linuxAppImageUrl = optionalText(*lin, "appimage_url", at);
        out.linuxDebUrl = optionalText(*lin, "deb_url", at);
        out.linuxRpmUrl = optionalText(*lin, "rpm_url", at);
    }
    return out;
}

VardeloVersion readVersion(const Json& record, const QString& where) {
    if (!record.is_object()) fail(where, QStringLiteral("not an object"));
    VardeloVersion version;
    version.releaseDate = requiredVersionText(record, "release_date", where);
    version.status = requiredVersionText(record, "status", where);
    version.deprecated = requiredFlag(record, "deprecated", where);
    version.forceUpdate = requiredFlag(record, "force_update", where);
    version.changelog = requiredVersionText(record, "changelog", where);
    // Absent or null leaves the list empty; a single entry that is not a text fails the record and
    // the document with it.
    if (const Json* features = optionalMember(record, "features")) {
        if (!features->is_array()) fail(where, QStringLiteral("\"features\" is not a list"));
        for (const Json& feature : *features) {
            if (!feature.is_string()) fail(where, QStringLiteral("a feature is not a text"));
            version.features.append(QString::fromStdString(feature.get<std::string>()));
        }
    }
    if (const Json* downloads = optionalObject(record, "downloads", where))
        version.downloads = readDownloads(*downloads, where + QStringLiteral(" downloads"));
    return version;
}

}  // namespace

// Compares the characters, not the precedence: "1.2.0" does not find "1.2.0+1", and judgeVersion()
// then goes by the minimum supported version. The pointer leads into versions and is invalid once
// that vector changes or the info is destroyed.
const VardeloVersion* VardeloVersionInfo::find(const QString& version) const {
    for (const auto& [text, record] : versions)
        if (text == version) return &record;
    return nullptr;
}

VardeloVersionInfo VardeloVersionInfo::fromJsonText(const QByteArray& body) {
    Json document;
    // Parser errors, that of an empty body included, are turned into VersionInfoFormatError, so
    // that callers meet one type for every malformed body.
    try {
        document = Json::parse(body.constBegin(), body.constEnd());
    } catch (const Json::exception& e) {
        throw VersionInfoFormatError(std::string("version info: not JSON: ") + e.what());
    }
    const QString where = QStringLiteral("version info");
    if (!document.is_object()) fail(where, QStringLiteral("not an object"));
    VardeloVersionInfo info;
    info.latestVersion = requiredVersionText(document, "latest_version", where);
    info.minimumSupportedVersion =
        requiredVersionText(document, "minimum_supported_version", where);
    // Must be present and a text, though its value is not kept.
    requiredVersionText(document, "releases_url", where);
    const Json& versions = required(document, "versions", where);
    if (!versions.is_object()) fail(where, QStringLiteral("\"versions\" is not an object"));
    for (auto it = versions.begin(); it != versions.end(); ++it) {
        const QString text = QString::fromStdString(it.key());
        // The order holds because ordered_json keeps members as they were inserted; the plain json
        // type would sort them by key.
        info.versions.emplace_back(
            text, readVersion(it.value(), QStringLiteral("version \"%1\"").arg(text)));
    }
    return info;
}

QString versionInfoUrl() {
    return trustedDocumentUrl(SessionSettings::serverListHost(), QLatin1String(kVersionInfoPath));
}

rest::Future<VardeloVersionInfo> fetchVardeloVersionInfo() {
    // The document can force a shutdown: it is read from a trusted host only.
    TrustedDocumentFailures failures;
    // The refusal becomes the message of the error, handed over as an exception_ptr instead of
    // being thrown here.
    failures.untrusted = [](const QString& refusal) {
        return std::make_exception_ptr(VersionInfoFormatError(refusal.toStdString()));
    };
    failures.unavailable = [] { return std::make_exception_ptr(VersionInfoUnavailable()); };
    return fetchTrustedDocument(SessionSettings::serverListHost(), QLatin1String(kVersionInfoPath),
                                std::move(failures))
        .then([](const QByteArray& body) { return VardeloVersionInfo::fromJsonText(body); });
}

}  // namespace vardelo
