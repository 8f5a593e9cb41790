#include "screens/browser/file_viewers/image_decoding.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace vardelo {

DecodedImage decodeImage(const QString& path, std::optional<int> width) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // No allocation limit: the viewer decodes at full resolution whatever the size.
    reader.setAllocationLimit(0);
    if (width && *width > 0) {
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 0)
            reader.setScaledSize(QSize(*width, std::max(1, int(qint64(size.height()) * *width / size.width()))));
    }
    DecodedImage out;
    out.image = reader.read();
    if (out.image.isNull()) {
        out.error = reader.errorString();
        if (out.error.isEmpty()) out.error = QStringLiteral("Unable to decode ") + path;
    }
    return out;
}

void decodeImageAsync(const QString& path, std::optional<int> width, QObject* context,
                      std::function<void(const DecodedImage&)> done) {
    auto* watcher = new QFutureWatcher<DecodedImage>(context);
    QObject::connect(watcher, &QFutureWatcher<DecodedImage>::finished, watcher, [watcher, done = std::move(done)] {
        const DecodedImage result = watcher->result();
        watcher->deleteLater();
        done(result);
    });
    watcher->setFuture(QtConcurrent::run([path, width] { return decodeImage(path, width); }));
}

}  // namespace vardelo
