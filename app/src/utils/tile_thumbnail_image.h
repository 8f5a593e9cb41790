#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace vardelo {

// A thumbnail file decoded and reduced to the width of its tile cell. Thin dark lines of
// mostly white plots survive the reduction through a many-sample darkest-value pass.
class TileThumbnailImage {
  public:
    TileThumbnailImage(QString path, int targetWidth)
        : path_(std::move(path)), targetWidth_(targetWidth) {}

    const QString& path() const { return path_; }
    int targetWidth() const { return targetWidth_; }
    bool operator==(const TileThumbnailImage& other) const = default;

    // Reads and decodes the whole file; a null image when it cannot be read.
    QImage _load() const;

    // The image drawn into w x h: one scaled draw, or (many) the darkest of up to 16 x 16
    // shifted draws.
    static QImage _resample(const QImage& image, int w, int h, bool manySamples);
    // At least half of the pixels are transparent (alpha < 50) or near white (all > 225).
    static bool _isMostlyBackground(const QImage& image);
    // plain, with several drawn over it at 40 % opacity.
    static QImage _blend(const QImage& plain, const QImage& several);
    // The reduction of a decoded image to the target width.
    static QImage reduce(const QImage& full, int targetWidth);

  private:
    QString path_;
    int targetWidth_ = 0;
};

inline size_t qHash(const TileThumbnailImage& key, size_t seed = 0) {
    return qHashMulti(seed, key.path(), key.targetWidth());
}

// Decoded thumbnails by path and width, decoded on a worker thread; answers on the UI thread.
// The start-up makes the program's, shared by its lists.
class TileThumbnailImageCache : public QObject {
    Q_OBJECT
  public:
    explicit TileThumbnailImageCache(QObject* parent = nullptr) : QObject(parent) {}

    // The decoded image when it is ready, else none; starts the decode once.
    std::optional<QImage> find(const TileThumbnailImage& key);
    // Decodes now, on this thread (benchmarks and tests).
    QImage loadNow(const TileThumbnailImage& key);
    void clear();

  signals:
    void imageReady(const QString& path, int targetWidth);

  private:
    QHash<TileThumbnailImage, QImage> images_;
    QHash<TileThumbnailImage, bool> pending_;
    int limit_ = 600;
};

}  // namespace vardelo
