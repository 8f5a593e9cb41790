/*
 * Finds the size at which a picture fits a box and decodes an image file no larger than that.
 */
#include "screens/browser/thumbnail_preview/bounded_image.h"

#include <QImageReader>

namespace vardelo {

QSize sizeWithin(const QSize& picture, const QSize& box) {
    if (picture.width() <= box.width() && picture.height() <= box.height()) return picture;
    // A very flat picture would round to no height: 10000 x 1 in a 100 x 100 box becomes 100 x 1,
    // not 100 x 0.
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

}  // namespace vardelo
