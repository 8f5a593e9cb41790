#pragma once

// The released-versions document on the maker's web host, read strictly.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "rest/future.h"

namespace vardelo {

class VersionInfoFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A status other than 200.
class VersionInfoUnavailable : public std::runtime_error {
  public:
    VersionInfoUnavailable() : std::runtime_error("Failed to load Vardelo version info") {}
};

struct VardeloVersionDownloads {
    std::optional<QString> windowsUrl;
    std::optional<QString> macosUrl;
    std::optional<QString> linuxAppImageUrl;
    std::optional<QString> linuxDebUrl;
    std::optional<QString> linuxRpmUrl;
};

struct VardeloVersion {
    QString releaseDate;
    QString status;
    bool deprecated = false;
    bool forceUpdate = false;
    QString changelog;
    QStringList features;
    VardeloVersionDownloads downloads;
};

struct VardeloVersionInfo {
    QString latestVersion;
    QString minimumSupportedVersion;
    // In the document's order.
    std::vector<std::pair<QString, VardeloVersion>> versions;

    // The record listed under exactly this text, or none.
    const VardeloVersion* find(const QString& version) const;

    // Throws VersionInfoFormatError for a body that is not a JSON object of the expected
    // form (a missing required key or a value of another type fails the whole reading).
    static VardeloVersionInfo fromJsonText(const QByteArray& body);
};

inline constexpr const char* kVersionInfoPath = "/vardelo_versions.json";

// The document's address on the maker's web host (SessionSettings::serverListHost).
QString versionInfoUrl();

// A plain GET without credentials. The address is taken as configured: an https host is
// read with the system's certificate checks and nothing retries without them.
rest::Future<VardeloVersionInfo> fetchVardeloVersionInfo();

}  // namespace vardelo
