/*
 * Decodes a picture file, reduces it to the width of a tile cell and keeps results by path and
 * width. The reduction first makes one plain draw; when that comes out mostly background, it adds
 * a second image gathered from many shifted draws and blends the two. find answers from the cache
 * or queues a decode on the global thread pool. The worker touches only its own copy of the key;
 * storing the image and emitting imageReady happen on the cache object's thread.
 */
#include "utils/tile_thumbnail_image.h"

#include "utils/bounded_image.h"

#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace vardelo {

QImage TileThumbnailImage::_load() const {
    // Whole pictures within the pixel budget: the darkest-value pass needs every line.
    const QImage full = decodeBoundedImage(path_, ImageBox::own()).image;
    if (full.isNull()) return QImage();
    return reduce(full, targetWidth_);
}

QImage TileThumbnailImage::reduce(const QImage& full, int targetWidth) {
    const int W = full.width();
    const int H = full.height();
    // A picture already as narrow as the cell, or a width of zero or less, comes back as it is, so
    // nothing is enlarged.
    if (targetWidth >= W || targetWidth <= 0) return full;
    const int w = targetWidth;
    // The height keeps the aspect ratio, but never drops to 0: 1000 x 2 at width 100 gives 0.2,
    // which rounds to 0 and becomes 1.
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * H / W)));
    QImage plain = _resample(full, w, h, false);
    if (!_isMostlyBackground(plain)) return plain;
    const QImage several = _resample(full, w, h, true);
    return _blend(plain, several);
}

QImage TileThumbnailImage::_resample(const QImage& image, int w, int h, bool manySamples) {
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    // Without smoothing, each target pixel takes a source pixel instead of an average, so a dark
    // line that is hit keeps its full darkness.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF whole(0, 0, w, h);
    const double W = image.width();
    const double H = image.height();
    if (!manySamples) {
        painter.drawImage(whole, image, QRectF(0, 0, W, H));
        return target;
    }
    const double sx = W / w;
    const double sy = H / h;
    // One draw for each source pixel that falls into a target pixel, up to 16 per axis. From 2000
    // to 200 wide, sx is 10, so ten draws start at source columns 0 to 9.
    const int nx = std::clamp(static_cast<int>(std::ceil(sx)), 1, 16);
    const int ny = std::clamp(static_cast<int>(std::ceil(sy)), 1, 16);
    // The source rectangle is one target pixel's worth narrower, so shifted draws stay inside the
    // picture: in that example 9 + 1990 = 1999 of 2000.
    const double sourceW = nx >= 2 ? W - sx : W;
    const double sourceH = ny >= 2 ? H - sy : H;
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            // The first draw fills the empty target; each later one keeps the darker value per
            // channel.
            painter.setCompositionMode(i == 0 && j == 0 ? QPainter::CompositionMode_SourceOver
                                                        : QPainter::CompositionMode_Darken);
            painter.drawImage(whole, image, QRectF(j * sx / nx, i * sy / ny, sourceW, sourceH));
        }
    }
    return target;
}

bool TileThumbnailImage::_isMostlyBackground(const QImage& image) {
    if (image.isNull()) return false;
    // Fixes the byte order to red, green, blue, alpha with colours not multiplied by alpha, which
    // the tests below rely on.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return false;
    qint64 background = 0;
    const qint64 total = static_cast<qint64>(rgba.width()) * rgba.height();
    if (total == 0) return false;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar* p = line + 4 * x;
            if (p[3] < 50 || (p[0] > 225 && p[1] > 225 && p[2] > 225)) ++background;
        }
    }
    return background * 2 >= total;
}

QImage TileThumbnailImage::_blend(const QImage& plain, const QImage& several) {
    QImage target(plain.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.drawImage(0, 0, plain);
    // 40 % of the darkest-value image: where plain is white (255) and several black (0), the
    // result is 153, a visible grey.
    painter.setOpacity(102.0 / 255.0);
    painter.drawImage(0, 0, several);
    return target;
}

std::optional<QImage> TileThumbnailImageCache::find(const TileThumbnailImage& key) {
    if (const auto it = images_.constFind(key); it != images_.constEnd()) return *it;
    // A decode for this key is already under way; its imageReady will serve this caller too.
    if (pending_.contains(key)) return std::nullopt;
    pending_.insert(key, true);
    QPointer<TileThumbnailImageCache> self(this);
    QThreadPool::globalInstance()->start([self, key] {
        QImage image = key._load();
        if (!self) return;
        QMetaObject::invokeMethod(self, [self, key, image = std::move(image)] {
            if (!self) return;
            self->pending_.remove(key);
            // A full cache is emptied as a whole, not entry by entry; dropped thumbnails are
            // decoded again when next asked for.
            if (self->images_.size() >= self->limit_) self->images_.clear();
            // A file that does not decode is kept as a null image: the cell stays empty.
            self->images_.insert(key, image);
            emit self->imageReady(key.path(), key.targetWidth());
        });
    });
    return std::nullopt;
}

QImage TileThumbnailImageCache::loadNow(const TileThumbnailImage& key) {
    if (const auto it = images_.constFind(key); it != images_.constEnd()) return *it;
    QImage image = key._load();
    images_.insert(key, image);
    return image;
}

void TileThumbnailImageCache::clear() {
    images_.clear();
    pending_.clear();
}

}  // namespace vardelo
