/*
 * Assembles the sync record in layers: checksum and conversion result go into FileUploadInfo, and
 * DatasetSyncRecordData maps text keys to lists of those files beside a list of log wrappers. One
 * key can thus hold several file entries. Of the outer record only the sync time is required, and
 * of a file only its name, so readers must allow for the rest being absent. The item records
 * include this header and nest the outer record in SyncItemReadV1.
 */
#pragma once
// The record of a sync item's last synchronisation: its files with checksums, state and
// conversion result, and its log entries.
#include <cstdint>
#include <string>

#include "sync_client/records/log_entries.hpp"
#include "wire/wire.hpp"

namespace sync_client {

// The agent's state of a file or a conversion; not the server's file state.
#define SYNC_FILE_STATUS(E) E(OK, "OK") E(ERROR, "ERROR")
WIRE_ENUM(FileStatus, SYNC_FILE_STATUS)

#define SYNC_DATA_CONVERTOR_TYPE_ENUM(E) E(converter, "converter")
WIRE_ENUM(DataConvertorTypeEnum, SYNC_DATA_CONVERTOR_TYPE_ENUM)

#define SYNC_CONTENT_AWARE_CHECKSUM(F)                \
    F(method, "method", std::string, wire::Required) \
    F(value, "value", std::string, wire::Required)
WIRE_RECORD(ContentAwareChecksum, SYNC_CONTENT_AWARE_CHECKSUM)

#define SYNC_DATA_CONVERTOR(F)                                \
    F(method, "method", std::string, wire::Required)         \
    F(status, "status", FileStatus, wire::Required)          \
    F(error, "error", std::string, wire::OptionalNullable)   \
    F(type, "type", DataConvertorTypeEnum, wire::Optional, DataConvertorTypeEnum::converter)
WIRE_RECORD(DataConvertor, SYNC_DATA_CONVERTOR)

#define SYNC_FILE_UPLOAD_INFO(F)                                                                \
    F(filename, "filename", std::string, wire::Required)                                       \
    F(filePath, "file_path", std::string, wire::OptionalNullable)                              \
    F(fileMTime, "file_m_time", wire::DateTime, wire::OptionalNullable)                        \
    F(fileUuid, "file_uuid", std::string, wire::OptionalNullable)                              \
    F(versionId, "version_id", std::int64_t, wire::OptionalNullable)                           \
    F(syncTimestamp, "sync_timestamp", wire::DateTime, wire::OptionalNullable)                 \
    F(md5, "md5", std::string, wire::OptionalNullable)                                         \
    F(contentAwareChecksum, "content_aware_checksum", ContentAwareChecksum,                    \
      wire::OptionalNullable)                                                                  \
    F(size, "size", std::int64_t, wire::OptionalNullable)                                      \
    F(status, "status", FileStatus, wire::Optional, FileStatus::ERROR)                         \
    F(converter, "converter", DataConvertor, wire::OptionalNullable)                           \
    F(error, "error", std::string, wire::OptionalNullable)
WIRE_RECORD(FileUploadInfo, SYNC_FILE_UPLOAD_INFO)

#define SYNC_DATASET_SYNC_RECORD_DATA(F)                                                   \
    F(version, "version", std::int64_t, wire::Optional, 1)                                \
    F(datasetSyncPath, "dataset_sync_path", std::string, wire::OptionalNullable)          \
    F(syncTime, "sync_time", wire::DateTime, wire::Required)                              \
    F(files, "files", wire::MapOf<wire::ListOf<FileUploadInfo>>, wire::Optional)          \
    F(logs, "logs", wire::ListOf<DatasetSyncRecordDataLogsInner>, wire::Optional)
WIRE_RECORD(DatasetSyncRecordData, SYNC_DATASET_SYNC_RECORD_DATA)

}  // namespace sync_client
