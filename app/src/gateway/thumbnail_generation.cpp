/*
 * Turns an image file into a small JPEG and adds it to the file's dataset.
 * createThumbnailFromFile() gets the source onto disk, has generateThumbnail() write a staged
 * JPEG, hands that to DatasetRefresh and then deletes it whether or not the adding worked.
 * Decoding, flattening onto white, resizing and encoding run as one job on a worker thread, which
 * gets its own copy of the path and answers through a promise resolved on the application's
 * thread. The encoder walks down the sizes, and the qualities within each, and stops at the first
 * JPEG within the byte budget.
 */
#include "gateway/thumbnail_generation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/futures.h"
#include "gateway/dataset_refresh.h"
#include "models/dataset_db.h"
#include "models/dataset_services.h"
#include "models/dataset_utils.h"
#include "platform/folders.h"
#include "platform/platform_paths.h"
#include "utils/bounded_image.h"
#include "utils/qt_text.h"
#include "utils/safe_paths.h"

namespace vardelo {

namespace {

// Keys' cubic convolution kernel (a = -0.5).
double cubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    // The curve is 1 at distance 0 and 0 at distances 1 and 2, so an unscaled image comes out
    // unchanged. At 0.5 it gives 0.5625 and at 1.5 it gives -0.0625; these negative weights are
    // why results can leave the range 0 to 255.
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// weights[k] belongs to input position first + k.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// For each output position, the input positions it reads and their weights.
std::vector<Taps> tapsFor(int inSize, int outSize) {
    const double scale = double(inSize) / double(outSize);
    // Enlarging keeps the kernel at its natural width, while reducing widens it by the scale so
    // that every input pixel contributes. From 1600 to 400 the scale is 4 and the support 8, so an
    // inner output pixel reads 16 input pixels.
    const double stretch = std::max(1.0, scale);
    const double support = 2.0 * stretch;
    std::vector<Taps> taps(static_cast<std::size_t>(outSize));
    for (int i = 0; i < outSize; ++i) {
        // Positions are measured at pixel centres, hence the halves. In the 1600 to 400 case
        // output 0 has its centre at 2, and its window from -6 to 10 is cut to 0 to 10.
        const double center = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(center - support + 0.5)));
        const int hi = std::min(inSize, int(std::floor(center + support + 0.5)));
        Taps& t = taps[static_cast<std::size_t>(i)];
        t.first = lo;
        double sum = 0;
        for (int x = lo; x < hi; ++x) {
            const double w = cubic((x + 0.5 - center) / stretch);
            t.weights.push_back(float(w));
            sum += w;
        }
        // Makes the weights add up to 1, also where the border cut the window; without it edges
        // would change in brightness and a plain area would not keep its colour.
        if (sum != 0)
            for (float& w : t.weights) w = float(w / sum);
    }
    return taps;
}

// Rounded first, then clamped: -3.2 becomes 0 and 260.4 becomes 255, where a bare cast could wrap
// around.
uchar clampByte(float v) {
    return uchar(std::clamp(int(std::lround(v)), 0, 255));
}

// A worker thread of its own for one conversion; the answer comes back on the UI thread.
template <class T, class Work>
rest::Future<T> onWorker(Work body) {
    rest::Promise<T> promise;
    QCoreApplication* app = QCoreApplication::instance();
    auto work = [promise, body = std::move(body), app]() mutable {
        std::exception_ptr failure;
        // Shared, because the delivering lambda may be copied on its way through the event queue;
        // the result itself is then moved out once and not copied along.
        auto result = std::make_shared<T>();
        try {
            *result = body();
        } catch (...) {
            // An exception must not leave the thread's function, so it travels to the promise and
            // is thrown again where the future is awaited.
            failure = std::current_exception();
        }
        auto deliver = [promise, result, failure] {
            if (failure)
                promise.reject(failure);
            else
                promise.resolve(std::move(*result));
        };
        // Queued onto the application's thread, so a coroutine waiting for the future continues
        // there and not on the worker.
        if (app)
            QMetaObject::invokeMethod(app, deliver, Qt::QueuedConnection);
        else
            deliver();
    };
    // Without an application object there is no event loop to deliver to: the work runs right here
    // and the future is already finished when it is returned.
    if (!app) {
        work();
        return promise.future();
    }
    QThread* worker = QThread::create(std::move(work));
    worker->setObjectName(QStringLiteral("thumbnail encoder"));
    // Nobody keeps the thread pointer, so the object deletes itself once its run has ended.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return promise.future();
}

// The worker's whole conversion: reading and decoding the source within the decode bound,
// copying its pixels out and encoding them; a large picture never stalls the UI thread.
_EncodeResult decodeAndEncode(const QString& sourcePath) {
    const QString sourceName = QFileInfo(sourcePath).fileName();
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2")
                                     .arg(sourcePath, source.errorString())
                                     .toStdString());
    // The decode bound equals the largest thumbnail size, so a bigger decode would only cost
    // memory without adding detail to any output.
    BoundedImage decoded = decodeBoundedImage(&source, ImageBox::longSide(kThumbnailDecodeBound));
    source.close();
    if (!decoded.ok()) throw std::runtime_error(decoded.error.toStdString());
    _EncodeJob job;
    {
        // This format fixes the byte order as R, G, B, A on every platform, which the flattening
        // code indexes directly.
        const QImage frame = decoded.image.convertToFormat(QImage::Format_RGBA8888);
        // Lets go of the decoded picture before the next buffer is allocated, to keep the memory
        // peak down.
        decoded.image = QImage();
        if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
            throw std::runtime_error(
                ("could not read the decoded pixels of " + sourceName).toStdString());
        job.width = frame.width();
        job.height = frame.height();
        // Rows without padding, as the encoder takes them.
        job.pixels.resize(qsizetype(job.width) * job.height * 4);
        // Copied row by row because QImage may pad its scan lines, while the job's rows follow
        // each other directly.
        for (int y = 0; y < job.height; ++y)
            std::memcpy(job.pixels.data() + qsizetype(y) * job.width * 4, frame.constScanLine(y),
                        std::size_t(job.width) * 4);
    }
    return _encodeJpegWithinBudget(job);
}

// A failed deletion is only logged, so cleaning up never replaces the result or the error that the
// caller is about to pass on.
void removeStaged(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    QFile file(path);
    if (!file.remove())
        datasetLog().w(QStringLiteral("Could not clean up staged thumbnail %1: %2")
                           .arg(path, file.errorString()));
}

}  // namespace

QImage _flattenTransparency(const QImage& image) {
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888);
    QImage flat(source.size(), QImage::Format_RGB888);
    for (int y = 0; y < source.height(); ++y) {
        const uchar* in = source.constScanLine(y);
        uchar* out = flat.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            // Each channel is mixed with white by its alpha, and the added 127 rounds to the
            // nearest value. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127; alpha 0
            // gives 255 and alpha 255 leaves the colour as it is.
            const int alpha = in[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = uchar((in[4 * x + c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    return flat;
}

// Works in two passes, across and then down, which needs far fewer multiplications than a full
// square window for each pixel. The weights depend only on the position along one axis, so they
// are computed once and reused for every row and column.
QImage resizeCubic(const QImage& image, const QSize& target) {
    const QImage source = image.convertToFormat(QImage::Format_RGB888);
    const int inW = source.width(), inH = source.height();
    // Very long, thin pictures can round to a side of 0; one pixel is the least an image can have.
    const int outW = std::max(1, target.width()), outH = std::max(1, target.height());
    const auto across = tapsFor(inW, outW);
    const auto down = tapsFor(inH, outH);
    // Rows first, into floats, then columns.
    std::vector<float> rows(std::size_t(inH) * std::size_t(outW) * 3);
    for (int y = 0; y < inH; ++y) {
        const uchar* in = source.constScanLine(y);
        float* out = rows.data() + std::size_t(y) * std::size_t(outW) * 3;
        for (int x = 0; x < outW; ++x) {
            const Taps& t = across[std::size_t(x)];
            float r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const uchar* p = in + 3 * (t.first + int(k));
                r += t.weights[k] * p[0];
                g += t.weights[k] * p[1];
                b += t.weights[k] * p[2];
            }
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
    QImage result(outW, outH, QImage::Format_RGB888);
    std::vector<float> line(std::size_t(outW) * 3);
    // Adds up whole weighted rows instead of walking down each column, which reads the large
    // buffer in memory order. The line is cleared for every output row since it gathers sums.
    for (int y = 0; y < outH; ++y) {
        const Taps& t = down[std::size_t(y)];
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* in = rows.data() + std::size_t(t.first + int(k)) * std::size_t(outW) * 3;
            for (std::size_t i = 0; i < line.size(); ++i) line[i] += w * in[i];
        }
        uchar* out = result.scanLine(y);
        // Values are rounded and clamped only here; doing so between the passes would lose
        // fractions and the overshoot that the second pass may still balance out.
        for (std::size_t i = 0; i < line.size(); ++i) out[i] = clampByte(line[i]);
    }
    return result;
}

_EncodeResult _encodeJpegWithinBudget(const _EncodeJob& job) {
    // QImage below reads the job's bytes in place without knowing their length, so a buffer that
    // is too short has to be refused before it is wrapped.
    if (job.width <= 0 || job.height <= 0 ||
        job.pixels.size() != qsizetype(job.width) * job.height * 4)
        throw std::invalid_argument("the pixels do not match the image size");
    // No pixels are copied here, so the job must stay alive while this image is in use. JPEG has
    // no alpha channel, which is why it is flattened next.
    const QImage rgba(reinterpret_cast<const uchar*>(job.pixels.constData()), job.width, job.height,
                      job.width * 4, QImage::Format_RGBA8888);
    const QImage flat = _flattenTransparency(rgba);
    const int longer = std::max(flat.width(), flat.height());
    _EncodeResult last;
    QSize previous;
    for (const int size : kThumbnailSizes) {
        // Capped at 1, so small pictures are never enlarged. A 1600x1200 image at size 1200 has
        // the scale 0.75 and becomes 1200x900.
        const double scale = std::min(1.0, double(size) / double(longer));
        const QSize target(std::max(1, int(std::lround(flat.width() * scale))),
                           std::max(1, int(std::lround(flat.height() * scale))));
        // Sizes above the picture's own give the same target: 1000x500 is encoded at full size
        // once, skipped for 1200, and then reduced to 900x450.
        if (target == previous) continue;
        previous = target;
        // Each reduction starts from the full flattened image, so losses do not pile up from one
        // size to the next.
        const QImage image = scale == 1.0 ? flat : resizeCubic(flat, target);
        for (const int quality : kThumbnailQualities) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(quality);
            if (!writer.write(image))
                throw std::runtime_error("JPEG encoding failed: " +
                                         writer.errorString().toStdString());
            buffer.close();
            last = {bytes, image.width(), image.height(), quality,
                    bytes.size() <= kThumbnailByteBudget};
            // Size is given up last: 1600 at quality 55 is tried before 1200 at quality 85.
            if (last.fitsBudget) return last;
        }
    }
    // Reached when nothing fitted; this is the smallest size at the lowest quality, with
    // fitsBudget false so that the caller can tell.
    return last;
}

rest::Future<QString> generateThumbnail(QString sourcePath, QString folder, QString name) {
    const QString sourceName = QFileInfo(sourcePath).fileName();
    // Started before the wait: no lambda copy lives inside the awaited expression.
    rest::Future<_EncodeResult> converting =
        onWorker<_EncodeResult>([sourcePath] { return decodeAndEncode(sourcePath); });
    // A decoding or encoding failure is thrown here, before any folder or file has been made.
    const _EncodeResult result = co_await converting;

    platform::createPrivateFolder(folder);
    const QString target = QDir(folder).filePath(name + QStringLiteral(".jpg"));
    // A file left under the same name is overwritten. A short write counts as a failure just like
    // a failed open.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(result.jpeg) != result.jpeg.size())
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()).toStdString());
    out.close();
    const qsizetype kb = result.jpeg.size() / 1024;
    if (result.fitsBudget)
        datasetLog().i(QStringLiteral("Generated a thumbnail of %1 (%2x%3, quality %4, %5 kB).")
                           .arg(sourceName)
                           .arg(result.width)
                           .arg(result.height)
                           .arg(result.quality)
                           .arg(kb));
    else
        datasetLog().i(QStringLiteral("Could not get the thumbnail of %1 below 100 kB, using the "
                                      "smallest version (%2 kB).")
                           .arg(sourceName)
                           .arg(kb));
    co_return target;
}

QString thumbnailStagingFolder(const std::string& datasetUuid) {
    // The UUID becomes a folder name: nothing else may.
    requireUuidText(datasetUuid, "dataset UUID");
    return getDataTempDir() + QStringLiteral("/new_thumbnails/") + q(datasetUuid);
}

rest::Future<FileDBPtr> createThumbnailFromFile(DatasetRefresh datasets, FileDBPtr source) {
    if (!source) throw std::invalid_argument("createThumbnailFromFile needs a file view");
    // Holds the dataset for the whole coroutine, since the file view's own link is weak and would
    // not keep it alive across the waits.
    const DatasetDBPtr dataset = source->dataset.lock();
    if (!dataset) throw std::logic_error("The file view " + source->filename + " has no dataset");
    const std::optional<QString> local = co_await source->getFileFromDisk();
    if (!local || !QFileInfo::exists(*local))
        throw std::runtime_error("the file could not be read from disk");

    const QString name = DatasetDB::thumbnailName(dataset->nextFreeThumbnailIndex());
    const QString folder = thumbnailStagingFolder(dataset->uuid);
    const QString staged = co_await generateThumbnail(*local, folder, name);

    FileDBPtr added;
    // Kept aside so that the staged file is deleted in one place, whether building the view or
    // adding it to the dataset failed.
    std::exception_ptr failure;
    try {
        added = DatasetUtils::ioFile2FileDB(staged, dataset, name, -1,
                                            datasets.gateway().session().signedInSub());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Started outside the try block: no argument copies live across the wait there.
        const rest::Future<rest::Unit> adding = datasets.addFileToDataset(added, staged);
        try {
            co_await adding;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Removed before the error is thrown on, as nothing after the rethrow would run.
        removeStaged(staged);
        std::rethrow_exception(failure);
    }
    datasetLog().i(
        QStringLiteral("Added thumbnail %1 to dataset %2, generated from %3.")
            .arg(QFileInfo(staged).fileName(), q(dataset->uuid), QFileInfo(*local).fileName()));
    removeStaged(staged);
    co_return added;
}

}  // namespace vardelo
