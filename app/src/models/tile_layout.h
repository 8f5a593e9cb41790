#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/value_notifier.h"
#include "models/dataset_db.h"

namespace vardelo {

// The base tile height in logical pixels; 72 until it is first computed.
ValueNotifier<double>& datasetTileHeightNotifier();
// Every increment makes every tile lay itself out again.
ValueNotifier<int>& datasetTileLayoutRevision();

// 73 with the attribute line, else 58; plus 15 with the description line.
void calcDatasetTileHeight();
// calcDatasetTileHeight, then one more layout revision.
void refreshDatasetTileLayout();

// Whether the tile of this dataset shows its thumbnail row.
bool tileShowsThumbnails(DatasetDB& dataset, bool selectionMode = false);
// The height of the dataset's tile: the base, or thumbnail height + 20 when that is larger
// and the tile shows thumbnails.
double datasetTileHeight(DatasetDB& dataset, bool selectionMode = false);

// Space the dataset list keeps above and below each tile's card.
constexpr double kTileRowGap = 3;
// The dataset's row in the list: its tile, the space above and below it and the 1 px
// divider. The list lays its rows out by it and the keyboard navigation sums it.
int datasetListRowHeight(DatasetDB& dataset, bool selectionMode = false);

// One cell of a tile's thumbnail row.
struct ThumbnailCell {
    FileDBPtr file;
    int overflow = 0;    // on the last visible cell only
    FileDBPtr nextFile;  // what the "+N" badge previews
};

// The visible window of a thumbnail row: cell width and the cells, for the previewed file
// (none or another dataset's: the window starts at 0).
struct ThumbnailRow {
    double cellWidth = 0;
    std::vector<ThumbnailCell> cells;
    // The row's width: cells and the 3 px gaps between them.
    double width() const {
        return cells.empty() ? 0 : cells.size() * cellWidth + (cells.size() - 1) * 3.0;
    }
};
ThumbnailRow thumbnailRowFor(const DatasetDB& dataset, const DatasetDB::FileList& files,
                             double maxWidth, double thumbnailHeight, const FileDBPtr& previewed);

// "Show 4 more thumbnails", "Show 1 more thumbnail".
QString overflowTooltip(int count);

// The retry waits of a thumbnail cell: 3 s x 2^retries made, at most 5 retries.
constexpr int kThumbnailStartDelayMs = 150;
constexpr int kThumbnailMaxRetries = 5;
constexpr int thumbnailRetryDelayMs(int retriesMade) {
    return 3000 << retriesMade;
}

}  // namespace vardelo
