#pragma once

// Decoding a picture file within a bounding box: larger pictures are decoded straight to
// the largest size that fits with their aspect ratio kept, smaller ones at their own size.

#include <QImage>
#include <QSize>
#include <QString>

namespace vardelo {

// The size a picture of the given size is decoded to within box.
QSize sizeWithin(const QSize& picture, const QSize& box);
// A null image when the file cannot be decoded.
QImage decodeImageWithin(const QString& path, const QSize& box);

}  // namespace vardelo
