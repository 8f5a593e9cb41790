/*
 * Works out how tall a dataset's tile and list row are and which thumbnails fit across the tile.
 * The base height and a layout revision are process-wide notifiers: a settings change goes through
 * refreshDatasetTileLayout, which updates both, and the height functions then read the stored
 * base. The base stays at its initial value until calcDatasetTileHeight has run.
 */
#include "models/tile_layout.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_manager.h"

namespace vardelo {

ValueNotifier<double>& datasetTileHeightNotifier() {
    static ValueNotifier<double> notifier(72);
    return notifier;
}

ValueNotifier<int>& datasetTileLayoutRevision() {
    static ValueNotifier<int> notifier(0);
    return notifier;
}

void calcDatasetTileHeight() {
    // With both lines shown this is 73 + 15 = 88. Thumbnails are left out, as they differ per
    // dataset; datasetTileHeight brings them in.
    double height = SettingsManager::getIsAttributesShownInDatasetTile() ? 73 : 58;
    if (SettingsManager::getIsDescriptionShownInDatasetTile()) height += 15;
    datasetTileHeightNotifier().setValue(height);
}

void refreshDatasetTileLayout() {
    calcDatasetTileHeight();
    // Raised even when the base height came out the same, since settings such as the thumbnail
    // height change tiles without changing the base.
    datasetTileLayoutRevision().setValue(datasetTileLayoutRevision().value() + 1);
}

bool tileShowsThumbnails(DatasetDB& dataset, bool selectionMode) {
    if (selectionMode || !SettingsManager::getIsThumbnailShownInDatasetTile()) return false;
    return !dataset.getThumbnailFiles().empty();
}

double datasetTileHeight(DatasetDB& dataset, bool selectionMode) {
    const double base = datasetTileHeightNotifier().value();
    if (!tileShowsThumbnails(dataset, selectionMode)) return base;
    return std::max(base, SettingsManager::getDatasetTileThumbnailHeight() + 20);
}

int datasetListRowHeight(DatasetDB& dataset, bool selectionMode) {
    // Rounded up so a fractional thumbnail height is not cut off: a tile of 73 gives 73 + 6 + 1 =
    // 80.
    return static_cast<int>(
               std::ceil(datasetTileHeight(dataset, selectionMode) + 2 * kTileRowGap)) +
           1;
}

ThumbnailRow thumbnailRowFor(const DatasetDB& dataset, const DatasetDB::FileList& files,
                             double maxWidth, double thumbnailHeight, const FileDBPtr& previewed) {
    ThumbnailRow row;
    if (files.empty()) return row;
    const double cellWidth = std::min(maxWidth, 1.45 * thumbnailHeight);
    if (cellWidth < 24) return row;
    row.cellWidth = cellWidth;
    const int count = static_cast<int>(files.size());
    // n cells have n - 1 gaps of 3 px, hence the + 3 on both sides: width 200 and height 40 give
    // cells of 58 and 203 / 61, so 3 cells. One cell is shown even when the division gives none.
    const int visible =
        std::clamp(static_cast<int>(std::floor((maxWidth + 3) / (cellWidth + 3))), 1, count);
    int start = 0;
    if (previewed) {
        const auto owner = previewed->dataset.lock();
        if (owner && owner->uuid == dataset.uuid) {
            const auto it = std::find_if(files.begin(), files.end(), [&](const FileDBPtr& f) {
                return f->uuid == previewed->uuid;
            });
            if (it != files.end()) {
                const int index = static_cast<int>(it - files.begin());
                // Shifts the window just far enough to make the previewed file its last cell: with
                // 5 files, 3 visible and index 4, it starts at 2.
                if (index >= visible) start = index - visible + 1;
            }
        }
    }
    for (int i = start; i < start + visible; ++i)
        row.cells.push_back(ThumbnailCell{files[i], 0, nullptr});
    const int overflow = count - visible;
    if (overflow > 0) {
        ThumbnailCell& last = row.cells.back();
        last.overflow = overflow;
        const int after = start + visible;
        // Past the last file the badge wraps round to the first, so repeated clicks can reach the
        // hidden files on both sides.
        last.nextFile = after < count ? files[after] : files.front();
    }
    return row;
}

QString overflowTooltip(int count) {
    return QStringLiteral("Show %1 more thumbnail").arg(count) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace vardelo
