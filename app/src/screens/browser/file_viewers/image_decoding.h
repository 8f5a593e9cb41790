#pragma once

// Image decoding off the UI thread, to full size or to a given width.

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace vardelo {

struct DecodedImage {
    QImage image;
    QString error;  // empty when the image decoded
    bool ok() const { return error.isEmpty(); }
};

// Reads the file; with a width, decodes straight to that width, the height in proportion.
DecodedImage decodeImage(const QString& path, std::optional<int> width = std::nullopt);

// The same on a worker thread; `done` runs on context's thread, and not at all once
// context is gone.
void decodeImageAsync(const QString& path, std::optional<int> width, QObject* context,
                      std::function<void(const DecodedImage&)> done);

}  // namespace vardelo
