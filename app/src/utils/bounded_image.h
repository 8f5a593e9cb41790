#pragma once

// Decoding a picture within a bound: larger pictures are decoded straight to the largest
// size that fits with their aspect ratio kept, smaller ones at their own size. Shared by
// the thumbnail preview and the making of dataset thumbnails.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace vardelo {

// The size a picture of the given size is decoded to within box.
QSize sizeWithin(const QSize& picture, const QSize& box);
// A null image when the file cannot be decoded.
QImage decodeImageWithin(const QString& path, const QSize& box);

// The size with its longer side at most longSide: both sides scaled by longSide / longer
// side and rounded to whole pixels, each at least 1; a picture within it keeps its size.
QSize sizeWithinLongSide(const QSize& picture, int longSide);

struct BoundedImage {
    QImage image;    // the first frame
    QString error;   // the decoder's message; empty when the picture decoded
    bool ok() const { return error.isEmpty(); }
};
// Decodes the encoded picture (any format the toolkit reads) within longSide.
BoundedImage decodeImageBytesWithinLongSide(const QByteArray& bytes, int longSide);

}  // namespace vardelo
