/*
 * Defines the records for deposited logs, for software versions and for the releases that tie
 * versions together. UserLogRead embeds a UserRead, hence the include of the users header.
 * Versions are described on their own by VersionRead, VersionCreate and VersionUpdate. ReleaseRead
 * then embeds six VersionRead values, whereas ReleaseCreate names its minimum versions only by
 * integer id, so a caller needs those ids before it can build the create body.
 */
#pragma once
// Log deposits, software versions and releases.
#include "kaplet_client/records/users.hpp"

namespace kaplet_client {

// These two texts also occur in FileStatus, but that enumeration has a third value, "announced",
// and is a separate type. A value added to one is not added to the other.
#define KAPLET_USER_LOG_STATUS(E) E(pending, "pending") E(secured, "secured")
// The records below depend on declaration order: this enumeration precedes UserLogRead,
// SoftwareType precedes the version records, and VersionRead precedes ReleaseRead. Version fields
// shrink from reading to updating: VersionCreate has no id or versionReleaseDate, and
// VersionUpdate also lacks type and version. In VersionRead and VersionCreate needsUpdate has the
// default false, while in VersionUpdate it is nullable with no default, so leaving it out there is
// not declared to mean false. Key order matters in the release bodies too: "min_version_kaplet_id"
// is sent, but "min_kaplet_version" is read, so neither key can be reused for the other.
WIRE_ENUM(UserLogStatus, KAPLET_USER_LOG_STATUS)

#define KAPLET_USER_LOG_UPLOAD_INFO(F)         \
    F(key, "key", std::string, wire::Required) \
    F(url, "url", std::string, wire::Required)
WIRE_RECORD(UserLogUploadInfo, KAPLET_USER_LOG_UPLOAD_INFO)

#define KAPLET_USER_LOG_READ(F)                                                                 \
    F(key, "key", std::string, wire::Required)                                                  \
    F(reason, "reason", std::string, wire::OptionalNullable)                                    \
    F(status, "status", UserLogStatus, wire::Required)                                          \
    F(user, "user", UserRead, wire::Required)                                                   \
    F(url, "url", std::string, wire::OptionalNullable)                                          \
    F(urlExpirationTimestamp, "url_expiration_timestamp", wire::Number, wire::OptionalNullable) \
    F(created, "created", wire::DateTime, wire::Required)
WIRE_RECORD(UserLogRead, KAPLET_USER_LOG_READ)

#define KAPLET_SOFTWARE_TYPE(E) E(kaplet, "kaplet") E(vardelo, "vardelo") E(fenlow, "fenlow")
WIRE_ENUM(SoftwareType, KAPLET_SOFTWARE_TYPE)

#define KAPLET_VERSION_READ(F)                                                    \
    F(id, "id", std::int64_t, wire::Required)                                     \
    F(type, "type", SoftwareType, wire::Required)                                 \
    F(version, "version", std::string, wire::Required)                            \
    F(versionReleaseDate, "version_release_date", wire::DateTime, wire::Required) \
    F(versionNotes, "version_notes", std::string, wire::Required)                 \
    F(versionUrl, "version_url", std::string, wire::Required)                     \
    F(needsUpdate, "needs_update", bool, wire::Optional, false)
WIRE_RECORD(VersionRead, KAPLET_VERSION_READ)

#define KAPLET_VERSION_CREATE(F)                                  \
    F(type, "type", SoftwareType, wire::Required)                 \
    F(version, "version", std::string, wire::Required)            \
    F(versionNotes, "version_notes", std::string, wire::Required) \
    F(versionUrl, "version_url", std::string, wire::Required)     \
    F(needsUpdate, "needs_update", bool, wire::Optional, false)
WIRE_RECORD(VersionCreate, KAPLET_VERSION_CREATE)

#define KAPLET_VERSION_UPDATE(F)                                          \
    F(versionNotes, "version_notes", std::string, wire::OptionalNullable) \
    F(versionUrl, "version_url", std::string, wire::OptionalNullable)     \
    F(needsUpdate, "needs_update", bool, wire::OptionalNullable)
WIRE_RECORD(VersionUpdate, KAPLET_VERSION_UPDATE)

#define KAPLET_RELEASE_CREATE(F)                                                   \
    F(betaRelease, "beta_release", bool, wire::Required)                           \
    F(minVersionKapletId, "min_version_kaplet_id", std::int64_t, wire::Required)   \
    F(minVersionVardeloId, "min_version_vardelo_id", std::int64_t, wire::Required) \
    F(minVersionFenlowId, "min_version_fenlow_id", std::int64_t, wire::Required)
WIRE_RECORD(ReleaseCreate, KAPLET_RELEASE_CREATE)

#define KAPLET_RELEASE_READ(F)                                               \
    F(releaseId, "release_id", std::int64_t, wire::Required)                 \
    F(releaseDate, "release_date", wire::DateTime, wire::Required)           \
    F(betaRelease, "beta_release", bool, wire::Required)                     \
    F(kapletVersion, "kaplet_version", VersionRead, wire::Required)          \
    F(vardeloVersion, "vardelo_version", VersionRead, wire::Required)        \
    F(fenlowVersion, "fenlow_version", VersionRead, wire::Required)          \
    F(minKapletVersion, "min_kaplet_version", VersionRead, wire::Required)   \
    F(minVardeloVersion, "min_vardelo_version", VersionRead, wire::Required) \
    F(minFenlowVersion, "min_fenlow_version", VersionRead, wire::Required)
WIRE_RECORD(ReleaseRead, KAPLET_RELEASE_READ)

}  // namespace kaplet_client
