/*
 * Defines file versions together with the bodies that announce, select, change and validate them
 * and the links used for uploading. FileRead and FileCreate both expand KAPLET_FILE_COMMON and
 * then add their own rows, so an edit to the shared list changes what is read and what is sent
 * alike. An upload is described either by FileSignedUploadLink, with one url, or by
 * FileSignedUploadLinks, with an uploadId, a partSize and a list of URLs. FileValidate carries the
 * same uuid, versionId and uploadId keys as the latter, plus a checksum and optional etags.
 */
#pragma once
// File versions, their upload bodies and links.
#include "wire/wire.hpp"

namespace kaplet_client {

// An enumeration row pairs a C++ constant with its text on the wire, and the two may differ: in
// KAPLET_FILE_TYPE, hDF5NETCDF stands for "HDF5_NETCDF". Convert through the literal rather than
// the constant's spelling. A new status needs one more E(...) entry here.
#define KAPLET_FILE_STATUS(E) E(announced, "announced") E(pending, "pending") E(secured, "secured")
// FileRead uses this type for its status row, so the enumeration has to come before that record.
// FileCreate has no status row. The ranking rows differ as well: the shared list gives ranking a
// default of 0 as a fifth argument, while FileUpdate gives none, so a ranking left out of an
// update is not declared to mean 0.
WIRE_ENUM(FileStatus, KAPLET_FILE_STATUS)

// clang-format off
#define KAPLET_FILE_TYPE(E) \
    E(hDF5, "HDF5") \
    E(hDF5NETCDF, "HDF5_NETCDF") \
    E(NDARRAY, "NDARRAY") \
    E(JSON, "JSON") \
    E(TEXT, "TEXT") \
    E(UNKNOWN, "UNKNOWN")
// clang-format on
WIRE_ENUM(FileType, KAPLET_FILE_TYPE)

// The fields that a file version and its creation body share.
#define KAPLET_FILE_COMMON(F)                                       \
    F(name, "name", std::string, wire::Required)                    \
    F(uuid, "uuid", std::string, wire::Required)                    \
    F(filename, "filename", std::string, wire::Required)            \
    F(immutable, "immutable", bool, wire::Required)                 \
    F(fileGenerator, "file_generator", std::string, wire::Required) \
    F(versionId, "version_id", std::int64_t, wire::Required)        \
    F(creator, "creator", std::string, wire::Required)              \
    F(collected, "collected", wire::DateTime, wire::Required)       \
    F(size, "size", std::int64_t, wire::Required)                   \
    F(type, "type", FileType, wire::Required)                       \
    F(ranking, "ranking", std::int64_t, wire::Optional, 0)

// s3Validity: seconds since the epoch until which s3Link works, integer or real as read.
#define KAPLET_FILE_READ(F)                                             \
    KAPLET_FILE_COMMON(F)                                               \
    F(created, "created", wire::DateTime, wire::Required)               \
    F(modified, "modified", wire::DateTime, wire::Required)             \
    F(md5Checksum, "md5_checksum", std::string, wire::RequiredNullable) \
    F(etag, "etag", std::string, wire::RequiredNullable)                \
    F(status, "status", FileStatus, wire::Required)                     \
    F(s3Link, "S3_link", std::string, wire::OptionalNullable | wire::Link) \
    F(s3Validity, "S3_validity", wire::Number, wire::OptionalNullable)
WIRE_RECORD(FileRead, KAPLET_FILE_READ)

#define KAPLET_FILE_CREATE(F) \
    KAPLET_FILE_COMMON(F)     \
    F(dsUuid, "ds_uuid", std::string, wire::Required)
WIRE_RECORD(FileCreate, KAPLET_FILE_CREATE)

#define KAPLET_FILE_UPDATE(F) F(ranking, "ranking", std::int64_t, wire::Optional)
WIRE_RECORD(FileUpdate, KAPLET_FILE_UPDATE)

#define KAPLET_FILE_SELECT(F)                    \
    F(uuid, "uuid", std::string, wire::Required) \
    F(versionId, "version_id", std::int64_t, wire::OptionalNullable)
WIRE_RECORD(FileSelect, KAPLET_FILE_SELECT)

#define KAPLET_FILE_VALIDATE(F)                                 \
    F(uuid, "uuid", std::string, wire::Required)                \
    F(versionId, "version_id", std::int64_t, wire::Required)    \
    F(uploadId, "upload_id", std::string, wire::Required)       \
    F(md5Checksum, "md5_checksum", std::string, wire::Required) \
    F(etags, "etags", wire::ListOf<std::string>, wire::OptionalNullable)
WIRE_RECORD(FileValidate, KAPLET_FILE_VALIDATE)

#define KAPLET_FILE_SIGNED_UPLOAD_LINK(F)                    \
    F(uuid, "uuid", std::string, wire::Required)             \
    F(versionId, "version_id", std::int64_t, wire::Required) \
    F(url, "url", std::string, wire::Required | wire::Link)
WIRE_RECORD(FileSignedUploadLink, KAPLET_FILE_SIGNED_UPLOAD_LINK)

#define KAPLET_FILE_SIGNED_UPLOAD_LINKS(F)                          \
    F(uuid, "uuid", std::string, wire::Required)                    \
    F(versionId, "version_id", std::int64_t, wire::Required)        \
    F(uploadId, "upload_id", std::string, wire::Required)           \
    F(partSize, "part_size", std::int64_t, wire::Optional, 5242880) \
    F(presignedUrls, "presigned_urls", wire::ListOf<std::string>, wire::Required | wire::Link)
WIRE_RECORD(FileSignedUploadLinks, KAPLET_FILE_SIGNED_UPLOAD_LINKS)

}  // namespace kaplet_client
