#include "utils/bounded_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <png.h>

namespace vardelo {

namespace {

constexpr int kMiB = 1 << 20;

qint64 pixels(const QSize& s) {
    return qint64(std::max(0, s.width())) * qint64(std::max(0, s.height()));
}

// The target brought within the pixel budget, aspect ratio kept.
QSize capToBudget(const QSize& target, qint64 budget) {
    const qint64 n = pixels(target);
    if (n <= budget) return target;
    const double scale = std::sqrt(double(budget) / double(n));
    return QSize(std::max(1, int(std::floor(target.width() * scale))),
                 std::max(1, int(std::floor(target.height() * scale))));
}

bool rendersAtAnySize(const QByteArray& format) {
    return format == "svg" || format == "svgz";
}

// The shared ceiling on the pixels of the decodes under way, in MiB.
QSemaphore& decodeCeiling() {
    static QSemaphore ceiling(int(kImageDecodeCeilingBytes / kMiB));
    return ceiling;
}

class CeilingShare {
  public:
    explicit CeilingShare(qint64 bytes)
        : units_(int(
              std::clamp<qint64>((bytes + kMiB - 1) / kMiB, 1, kImageDecodeCeilingBytes / kMiB))) {
        decodeCeiling().acquire(units_);
    }
    ~CeilingShare() { decodeCeiling().release(units_); }
    CeilingShare(const CeilingShare&) = delete;
    CeilingShare& operator=(const CeilingShare&) = delete;

  private:
    int units_;
};

// Pixels the toolkit's readers allocate for one image at most (its allocation limit, which is
// process-wide and so never changed here); 0 for no limit.
qint64 toolkitPixelLimit() {
    const qint64 mb = QImageReader::allocationLimit();
    return mb > 0 ? (mb * kMiB) / 4 - 1 : 0;
}

// A PNG above the toolkit's limit, decoded by libpng straight into an image of ours: within
// the program's own pixel budget, which the caller has checked.
QImage decodePngWhole(QIODevice* device, QString* error) {
    if (!device || !device->seek(0)) {
        *error = QStringLiteral("Unable to read the image data");
        return {};
    }
    const QByteArray bytes = device->readAll();
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), std::size_t(bytes.size()))) {
        *error = QString::fromLatin1(png.message);
        return {};
    }
    // Format_ARGB32 holds 0xAARRGGBB words: B, G, R, A in memory on a little-endian machine.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&png);
        *error = QStringLiteral("Unable to decode the image");
        return {};
    }
    if (!png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()),
                               nullptr)) {
        *error = QString::fromLatin1(png.message);
        png_image_free(&png);
        return {};
    }
    return image;
}

BoundedImage decodeWith(QImageReader& reader, const ImageBox& box) {
    // The content decides, never the name: a vector picture named .png is still one.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    BoundedImage out;
    const QSize own = reader.size();
    if (!own.isValid() || own.isEmpty()) {
        // Without a size from the header nothing tells what decoding would cost.
        out.error = reader.errorString();
        if (out.error.isEmpty() || reader.error() == QImageReader::UnknownError)
            out.error = QStringLiteral("The image size could not be read");
        return out;
    }
    out.pictureSize = own;
    const QByteArray format = reader.format();
    const bool vector = rendersAtAnySize(format);
    QSize target = capToBudget(box.targetFor(own), vector ? kVectorPixelBudget : kImagePixelBudget);
    const qint64 toolkitLimit = toolkitPixelLimit();
    // A PNG the toolkit would refuse whole goes to libpng; any other picture above its limit
    // is decoded scaled to fit it (the reader of a JPEG scales while it decodes).
    const bool pngWhole =
        !vector && format == "png" && toolkitLimit > 0 && pixels(own) > toolkitLimit;
    if (!vector && !pngWhole && toolkitLimit > 0 && pixels(target) > toolkitLimit) {
        if (format == "jpeg") {
            // The JPEG reader decodes at the next eighth of the size at or above the one asked
            // for: ask for an eighth itself that fits.
            for (int m = 7; m >= 1; --m) {
                const QSize eighth((own.width() * m + 7) / 8, (own.height() * m + 7) / 8);
                if (pixels(eighth) <= toolkitLimit) {
                    target = QSize(std::min(target.width(), eighth.width()),
                                   std::min(target.height(), eighth.height()));
                    break;
                }
            }
        } else {
            target = capToBudget(target, toolkitLimit);
        }
    }
    qint64 working = 4 * pixels(target);
    if (!vector) {
        if (pixels(own) > kImagePixelBudget) {
            out.refused = true;
            out.error = imageTooLargeText(own);
            return out;
        }
        // Most raster formats decode the whole picture before they scale it.
        working += 4 * pixels(own);
    }
    const CeilingShare share(working);
    if (pngWhole) {
        out.image = decodePngWhole(reader.device(), &out.error);
        if (out.image.isNull()) {
            if (out.error.isEmpty()) out.error = QStringLiteral("Unable to decode the image");
            return out;
        }
        out.error.clear();
        if (target != own)
            out.image = out.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return out;
    }
    if (target != own) reader.setScaledSize(target);
    out.image = reader.read();
    if (out.image.isNull()) {
        out.error = reader.errorString();
        if (out.error.isEmpty()) out.error = QStringLiteral("Unable to decode the image");
        return out;
    }
    // A reader that ignored the scaled size gives the whole picture: bring it down here.
    if (out.image.width() > target.width() || out.image.height() > target.height())
        out.image = out.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

}  // namespace

QSize sizeWithin(const QSize& picture, const QSize& box) {
    if (picture.width() <= box.width() && picture.height() <= box.height()) return picture;
    return picture.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSize sizeWithinLongSide(const QSize& picture, int longSide) {
    const int longer = std::max(picture.width(), picture.height());
    if (longer <= longSide || longer <= 0) return picture;
    const double scale = double(longSide) / double(longer);
    return QSize(std::max(1, int(std::lround(picture.width() * scale))),
                 std::max(1, int(std::lround(picture.height() * scale))));
}

QSize ImageBox::targetFor(const QSize& picture) const {
    switch (kind_) {
        case Kind::own:
            return picture;
        case Kind::within:
            return sizeWithin(picture, box_);
        case Kind::longSide:
            return sizeWithinLongSide(picture, side_);
        case Kind::width: {
            if (side_ <= 0 || picture.width() <= 0) return picture;
            const qint64 h = qint64(picture.height()) * side_ / picture.width();
            return QSize(side_, int(std::clamp<qint64>(h, 1, 1 << 30)));
        }
    }
    return picture;
}

QString BoundedImage::shortText() const {
    return refused ? error : kImageNotDisplayable;
}

QString imageTooLargeText(const QSize& picture) {
    return QStringLiteral("The image is too large to show (%1 x %2 pixels).")
        .arg(picture.width())
        .arg(picture.height());
}

BoundedImage decodeBoundedImage(const QString& path, const ImageBox& box) {
    QImageReader reader(path);
    return decodeWith(reader, box);
}

BoundedImage decodeBoundedImage(QIODevice* device, const ImageBox& box) {
    QImageReader reader(device);
    return decodeWith(reader, box);
}

BoundedImage decodeBoundedImageBytes(const QByteArray& bytes, const ImageBox& box) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return decodeBoundedImage(&buffer, box);
}

void decodeBoundedImageAsync(const QString& path, const ImageBox& box, QObject* context,
                             std::function<void(const BoundedImage&)> done) {
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([path, box, target, done = std::move(done)]() mutable {
        BoundedImage result = decodeBoundedImage(path, box);
        if (!target) return;
        QMetaObject::invokeMethod(target,
                                  [target, done = std::move(done), result = std::move(result)] {
                                      if (target) done(result);
                                  });
    });
}

QImage decodeImageWithin(const QString& path, const QSize& box) {
    return decodeBoundedImage(path, ImageBox::within(box)).image;
}

BoundedImage decodeImageBytesWithinLongSide(const QByteArray& bytes, int longSide) {
    return decodeBoundedImageBytes(bytes, ImageBox::longSide(longSide));
}

}  // namespace vardelo
