#pragma once

// Making a dataset thumbnail from one of its image files: a JPEG of at most 100 KiB, added
// to the dataset as the hidden file "__thumbnail_<n>" (ranking -1).

#include <QByteArray>
#include <QImage>
#include <QString>

#include "gateway/dataset_refresh.h"
#include "models/file_db.h"
#include "rest/future.h"

namespace vardelo {

constexpr int kThumbnailDecodeBound = 1600;
constexpr qsizetype kThumbnailByteBudget = 102400;
constexpr int kThumbnailSizes[] = {1600, 1200, 900, 600};
constexpr int kThumbnailQualities[] = {85, 70, 55};

// What the encoding worker gets: straight RGBA bytes, rows from the top, no padding.
struct _EncodeJob {
    QByteArray pixels;
    int width = 0;
    int height = 0;
};

struct _EncodeResult {
    QByteArray jpeg;
    int width = 0;
    int height = 0;
    int quality = 0;
    bool fitsBudget = false;
};

// The image laid on white, without alpha (RGB, 8 bits per channel).
QImage _flattenTransparency(const QImage& image);
// The image resized with cubic interpolation (widened for reductions, so nothing aliases).
QImage resizeCubic(const QImage& image, const QSize& target);
// Tries the sizes, then the qualities at each, until the JPEG fits the budget; else the
// last try. Throws when the job is malformed or the encoder fails.
_EncodeResult _encodeJpegWithinBudget(const _EncodeJob& job);

// Decodes the source within 1600 px and encodes it, both on a worker thread of its own; writes
// "<name>.jpg" into folder (made with its parents); completes with that file's path.
rest::Future<QString> generateThumbnail(QString sourcePath, QString folder, QString name);

// The staging folder of a dataset's new thumbnails: data_temp/new_thumbnails/<dataset UUID>.
QString thumbnailStagingFolder(const std::string& datasetUuid);

// Makes the thumbnail and adds it to the source's dataset (uploaded, else kept locally as
// not synchronised) through datasets; completes with the new file's view. The staged JPEG is
// always deleted.
rest::Future<FileDBPtr> createThumbnailFromFile(DatasetRefresh datasets, FileDBPtr source);

}  // namespace vardelo
