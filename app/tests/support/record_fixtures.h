/*
 * Builds the JSON of one dataset and decodes it into the typed record. datasetJson nests a scope,
 * attributes and two file versions made by fileJson; a test can alter the JSON it returns before
 * decodeDataset runs it through the client library's serializers. The helpers keep no state
 * between calls, and their ids share one prefix with those of uuidN.
 */
#pragma once
// Server records of datasets and file versions as the Kaplet server sends them.

#include <nlohmann/json.hpp>
#include <string>

#include "kaplet_client/records/datasets.hpp"
#include "kaplet_client/records/serializers.hpp"
#include "models/dataset_utils.h"

namespace vardelo::testing {

using nlohmann::ordered_json;

// These three equal uuidN(10), uuidN(101) and uuidN(201), so a run of ids that reaches those
// numbers repeats them.
inline const std::string kScope = "5e7c1a00-0000-4000-8000-000000000010";
inline const std::string kDataset = "5e7c1a00-0000-4000-8000-000000000101";
inline const std::string kFile = "5e7c1a00-0000-4000-8000-000000000201";

// The n-th of a run of record ids.
inline std::string uuidN(int n) {
    // 24 characters of prefix, 12 digits and the closing null make 37. An int has at most 10
    // digits, so the text is never cut; uuidN(7) ends in 000000000007.
    char text[37];
    std::snprintf(text, sizeof text, "5e7c1a00-0000-4000-8000-%012d", n);
    return text;
}

inline ordered_json fileJson(const std::string& uuid, std::int64_t version, const std::string& filename) {
    return {{"name", "Notes"},
            {"uuid", uuid},
            {"filename", filename},
            {"immutable", true},
            {"file_generator", "sync-agent"},
            {"version_id", version},
            {"creator", "alice"},
            {"collected", "2024-03-01T10:00:00Z"},
            {"size", 12},
            {"type", "HDF5_NETCDF"},
            {"created", "2024-03-01T10:05:00Z"},
            {"modified", "2024-03-02T08:00:00.250Z"},
            {"md5_checksum", nullptr},
            {"etag", "\"abc\""},
            {"status", "secured"},
            {"S3_link", "http://127.0.0.1:1/s3/x?sig=1"},
            {"S3_validity", 1700000000.0007}};
}

inline ordered_json datasetJson() {
    ordered_json scope = {{"name", "Physics Lab"},
                          {"uuid", kScope},
                          {"description", "Optics"},
                          {"archived", false},
                          {"bucket",
                           {{"name", "b"},
                            {"bucket_uuid", "5e7c1a00-0000-4000-8000-000000000002"},
                            {"resource",
                             {{"name", "r"},
                              {"type", "AWS"},
                              {"resource_uuid", "5e7c1a00-0000-4000-8000-000000000001"},
                              {"endpoint", "http://127.0.0.1:1/s3"}}}}},
                          {"created", "2023-01-01T00:00:00Z"},
                          {"modified", "2023-06-01T00:00:00Z"},
                          {"schema", nullptr}};
    // The second file differs on purpose: version 3, a filename with parent-folder steps, no
    // S3_validity key at all (absent, not null) and an extra ranking.
    ordered_json second = fileJson("5e7c1a00-0000-4000-8000-000000000202", 3, "../../x");
    second.erase("S3_validity");
    second["ranking"] = 1;
    // The JSON library reads a braced list as an object only when each element is a pair starting
    // with a string. So attributes becomes an object, while keywords and files become arrays.
    return {{"uuid", kDataset},
            {"alt_uid", "run-17"},
            {"collected", "2024-03-01T09:00:00Z"},
            {"name", "Run 17"},
            {"creator", "alice"},
            {"description", nullptr},
            {"notes", "never stored"},
            {"keywords", {"laser", "cold"}},
            {"ranking", 1},
            {"created", "2024-03-01T09:30:00Z"},
            {"modified", "2024-03-05T12:00:00Z"},
            {"scope", scope},
            {"attributes", {{"sample", "S1"}, {"instrument", "XRD"}}},
            {"files", {fileJson(kFile, 1, "notes.txt"), second}}};
}

inline kaplet_client::DatasetRead decodeDataset(const ordered_json& j) {
    return kaplet_client::standardSerializers().decodeAs<kaplet_client::DatasetRead>(j);
}

// An instant written as the server writes it, e.g. "2024-03-01T09:00:00Z".
inline fenlow::DateTime utc(const char* text) { return vardelo::toInstant(wire::DateTime::parseIso8601(text)); }

}  // namespace vardelo::testing
