#include "utils/bounded_image.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace vardelo {

QSize sizeWithin(const QSize& picture, const QSize& box) {
    if (picture.width() <= box.width() && picture.height() <= box.height()) return picture;
    return picture.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage decodeImageWithin(const QString& path, const QSize& box) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize own = reader.size();
    if (own.isValid()) reader.setScaledSize(sizeWithin(own, box));
    QImage image = reader.read();
    // A reader that cannot scale while decoding gives the full picture: cap it here.
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QSize sizeWithinLongSide(const QSize& picture, int longSide) {
    const int longer = std::max(picture.width(), picture.height());
    if (longer <= longSide || longer <= 0) return picture;
    const double scale = double(longSide) / double(longer);
    return QSize(std::max(1, int(std::lround(picture.width() * scale))),
                 std::max(1, int(std::lround(picture.height() * scale))));
}

BoundedImage decodeImageBytesWithinLongSide(const QByteArray& bytes, int longSide) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    BoundedImage out;
    const QSize own = reader.size();
    QSize target;
    if (own.isValid()) {
        target = sizeWithinLongSide(own, longSide);
        if (target != own) reader.setScaledSize(target);
    }
    out.image = reader.read();
    if (out.image.isNull()) {
        out.error = reader.errorString();
        if (out.error.isEmpty()) out.error = QStringLiteral("Unable to decode the image");
        return out;
    }
    // A reader that cannot scale while decoding gives the full picture: bring it down here.
    const QSize got = out.image.size();
    if (std::max(got.width(), got.height()) > longSide)
        out.image = out.image.scaled(sizeWithinLongSide(got, longSide), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

}  // namespace vardelo
