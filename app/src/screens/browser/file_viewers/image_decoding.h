#pragma once

// Image decoding off the UI thread, to full size or to a given width, through the one
// bounded decoder (utils/bounded_image.h).

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

#include "utils/bounded_image.h"

class QObject;

namespace vardelo {

using DecodedImage = BoundedImage;

// Reads the file; with a width, decodes straight to that width, the height in proportion.
// A picture above the pixel budget is refused with a short text.
DecodedImage decodeImage(const QString& path, std::optional<int> width = std::nullopt);

// The same on a worker thread; `done` runs on context's thread, and not at all once
// context is gone.
void decodeImageAsync(const QString& path, std::optional<int> width, QObject* context,
                      std::function<void(const DecodedImage&)> done);

}  // namespace vardelo
