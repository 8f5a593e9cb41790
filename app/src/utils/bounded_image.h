#pragma once

// The one image decoder of the program. Every picture (tile thumbnails, the thumbnail
// preview, thumbnail generation, the image viewer and the gallery) goes through it: it reads
// the picture's size from its header first, refuses a picture above the pixel budget with a
// short text, decodes straight into the requested box where the format can, and keeps the
// pixels of all decodes under way below a shared ceiling. The toolkit's process-wide
// allocation limit is never changed.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

class QIODevice;
class QObject;

namespace vardelo {

// At most this many pixels are decoded from one raster picture; a larger one is refused.
inline constexpr qint64 kImagePixelBudget = 64LL * 1000 * 1000;
// A vector picture is rendered within this many pixels instead of being refused.
inline constexpr qint64 kVectorPixelBudget = 4096LL * 4096;
// Bytes of pixels that all decodes under way may hold together; further decodes wait.
inline constexpr qint64 kImageDecodeCeilingBytes = 2 * 4 * kImagePixelBudget;

// The size a picture of the given size is decoded to within box.
QSize sizeWithin(const QSize& picture, const QSize& box);
// The size with its longer side at most longSide: both sides scaled by longSide / longer
// side and rounded to whole pixels, each at least 1; a picture within it keeps its size.
QSize sizeWithinLongSide(const QSize& picture, int longSide);

// The size a picture is decoded to.
class ImageBox {
  public:
    static ImageBox own() { return ImageBox(Kind::own, {}, 0); }
    // Within the box, aspect ratio kept; a picture inside it keeps its size.
    static ImageBox within(QSize box) { return ImageBox(Kind::within, box, 0); }
    // Its longer side at most longSide (see sizeWithinLongSide).
    static ImageBox longSide(int side) { return ImageBox(Kind::longSide, {}, side); }
    // Exactly this wide, the height in proportion.
    static ImageBox width(int w) { return ImageBox(Kind::width, {}, w); }

    QSize targetFor(const QSize& picture) const;

  private:
    enum class Kind { own, within, longSide, width };
    ImageBox(Kind kind, QSize box, int side) : kind_(kind), box_(box), side_(side) {}
    Kind kind_;
    QSize box_;
    int side_;
};

struct BoundedImage {
    QImage image;       // the first frame
    QSize pictureSize;  // the picture's own size from its header (its aspect ratio, which a small
                        // decode may round off)
    QString error;      // empty when the picture decoded
    bool refused = false;  // too large: nothing was decoded
    bool ok() const { return error.isEmpty(); }
    // What to show where the picture would be.
    QString shortText() const;
};

inline const QString kImageNotDisplayable = QStringLiteral("The image could not be displayed.");
// "The image is too large to show (W x H pixels)."
QString imageTooLargeText(const QSize& picture);

BoundedImage decodeBoundedImage(const QString& path, const ImageBox& box);
BoundedImage decodeBoundedImage(QIODevice* device, const ImageBox& box);
BoundedImage decodeBoundedImageBytes(const QByteArray& bytes, const ImageBox& box);

// The same on a worker thread; `done` runs on context's thread, and not at all once context
// is gone.
void decodeBoundedImageAsync(const QString& path, const ImageBox& box, QObject* context,
                             std::function<void(const BoundedImage&)> done);

// A null image when the file cannot be decoded or is refused.
QImage decodeImageWithin(const QString& path, const QSize& box);
// Decodes the encoded picture within longSide.
BoundedImage decodeImageBytesWithinLongSide(const QByteArray& bytes, int longSide);

}  // namespace vardelo
