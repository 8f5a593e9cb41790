#include "utils/bounded_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace vardelo {

namespace {

constexpr int kMiB = 1 << 20;

qint64 pixels(const QSize& s) { return qint64(std::max(0, s.width())) * qint64(std::max(0, s.height())); }

// The target brought within the pixel budget, aspect ratio kept.
QSize capToBudget(const QSize& target, qint64 budget) {
    const qint64 n = pixels(target);
    if (n <= budget) return target;
    const double scale = std::sqrt(double(budget) / double(n));
    return QSize(std::max(1, int(std::floor(target.width() * scale))), std::max(1, int(std::floor(target.height() * scale))));
}

bool rendersAtAnySize(const QByteArray& format) { return format == "svg" || format == "svgz"; }

// The shared ceiling on the pixels of the decodes under way, in MiB.
QSemaphore& decodeCeiling() {
    static QSemaphore ceiling(int(kImageDecodeCeilingBytes / kMiB));
    return ceiling;
}

class CeilingShare {
public:
    explicit CeilingShare(qint64 bytes)
        : units_(int(std::clamp<qint64>((bytes + kMiB - 1) / kMiB, 1, kImageDecodeCeilingBytes / kMiB))) {
        decodeCeiling().acquire(units_);
    }
    ~CeilingShare() { decodeCeiling().release(units_); }
    CeilingShare(const CeilingShare&) = delete;
    CeilingShare& operator=(const CeilingShare&) = delete;

private:
    int units_;
};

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
    const QByteArray format = reader.format();
    const bool vector = rendersAtAnySize(format);
    const QSize target = capToBudget(box.targetFor(own), vector ? kVectorPixelBudget : kImagePixelBudget);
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

QString BoundedImage::shortText() const { return refused ? error : kImageNotDisplayable; }

QString imageTooLargeText(const QSize& picture) {
    return QStringLiteral("The image is too large to show (%1 x %2 pixels).").arg(picture.width()).arg(picture.height());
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
        QMetaObject::invokeMethod(target, [target, done = std::move(done), result = std::move(result)] {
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
