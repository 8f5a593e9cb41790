#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace vardelo::prefs {

// The preference record of one user on one server, keyed by "<server name>::<sub>".
struct UserPrefs {
    std::int64_t id = 0;  // assigned by the store on the first write
    QString userKey;
    std::optional<QString> scopeUuid;
    QString attributesJson = QStringLiteral("{}");
    bool showLivePlot = true;
    bool isAttributesShownInDatasetTile = true;
    bool isDescriptionShownInDatasetTile = false;
    std::optional<QString> firstFileRegex;
    std::optional<QString> firstFileGlobPattern;
    std::optional<std::int64_t> maxTabWidth;
    std::optional<double> dsListPanelWidth;
    std::optional<double> jsonPanelWidth;
    bool trackLastFileViewed = true;
    bool galleryImageFitContain = false;
    QString priorityAttributesJson = QStringLiteral("[]");
    std::optional<QString> syncPageDiscoverySeenVersion;
    std::optional<QString> syncPageTourSeenVersion;
    std::optional<QString> syncSettingsTourSeenVersion;
    std::optional<bool> isThumbnailShownInDatasetTile;
    std::optional<double> datasetTileThumbnailHeight;
    std::optional<bool> cropThumbnailsInDatasetTile;

    // A record as made for a user key seen for the first time.
    static UserPrefs newRecord(const QString& userKey);

    friend bool operator==(const UserPrefs&, const UserPrefs&) = default;
};

// The file last viewed in a dataset by one user.
struct LastViewed {
    std::int64_t id = 0;
    QString datasetUuid;
    QString fileUuid;
    std::int64_t timestampMs = 0;  // milliseconds since 1970-01-01 UTC
    QString userKey;               // empty when no user key was set

    friend bool operator==(const LastViewed&, const LastViewed&) = default;
};

}  // namespace vardelo::prefs
