/*
 * Translates an optional target width into the box that the shared bounded decoder takes, for the
 * blocking call and the worker-thread call alike.
 */
#include "screens/browser/file_viewers/image_decoding.h"

namespace vardelo {

namespace {

// A width of zero or less counts as none.
ImageBox boxFor(std::optional<int> width) {
    return width && *width > 0 ? ImageBox::width(*width) : ImageBox::own();
}

}  // namespace

DecodedImage decodeImage(const QString& path, std::optional<int> width) {
    return decodeBoundedImage(path, boxFor(width));
}

void decodeImageAsync(const QString& path, std::optional<int> width, QObject* context,
                      std::function<void(const DecodedImage&)> done) {
    decodeBoundedImageAsync(path, boxFor(width), context, std::move(done));
}

}  // namespace vardelo
