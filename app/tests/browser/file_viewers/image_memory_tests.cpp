// The picture decoders under hostile files: a complete 30000 x 30000 1-bit PNG (about 150 KB
// on disk, 3.6 GB once converted to colour), a vector picture of 50000 x 50000 named .png and
// a header claiming 40000 x 40000 go through every decoding path of the program after the
// viewer has shown an ordinary picture. Each is refused or decoded within its bound, and the
// whole process stays below 300 MB at its peak. Kept in a program of its own: the peak is
// the process's.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <sys/resource.h>

#include "hostile_images.h"
#include "screens/browser/file_viewers/image_decoding.h"
#include "test_support.h"
#include "utils/bounded_image.h"
#include "gateway/thumbnail_generation.h"
#include "utils/tile_thumbnail_image.h"

using namespace vardelo;

namespace {

long peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

struct Hostile {
    const char* label;
    QString path;
    bool vector;  // rendered within a bound instead of refused
};

class ImageMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        ASSERT_TRUE(dir_.isValid());
        small_ = dir_.filePath("small.png");
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(small_, "PNG"));
        const QString oneBit = vardelo::testing::writeOneBitPng(dir_.filePath("__thumbnail_1.png"), 30000, 30000);
        ASSERT_FALSE(oneBit.isEmpty()) << "the system Python could not write the 1-bit PNG";
        ASSERT_LT(QFileInfo(oneBit).size(), 1 << 20);
        hostile_ = {
            {"1-bit PNG 30000 x 30000", oneBit, false},
            {"SVG named .png", vardelo::testing::writeHugeSvg(dir_.filePath("__thumbnail_2.png"), 50000, 50000), true},
            {"header claiming 40000 x 40000", vardelo::testing::writeHugeHeaderPng(dir_.filePath("__thumbnail_3.png"), 40000, 40000),
             false},
        };
    }

    QTemporaryDir dir_;
    QString small_;
    std::vector<Hostile> hostile_;
};

TEST_F(ImageMemoryTest, HostilePicturesAreRefusedOrBoundedOnEveryPathAndThePeakStaysLow) {
    // The viewer first shows an ordinary picture; that must not lift the toolkit's own limit.
    const int limitBefore = QImageReader::allocationLimit();
    const DecodedImage shown = decodeImage(small_);
    ASSERT_TRUE(shown.ok()) << shown.error.toStdString();
    EXPECT_EQ(shown.image.size(), QSize(64, 32));
    EXPECT_EQ(QImageReader::allocationLimit(), limitBefore);

    for (const Hostile& h : hostile_) {
        SCOPED_TRACE(h.label);
        const auto expectRefusedOrWithin = [&h](const BoundedImage& d, const QSize& bound, const char* path) {
            SCOPED_TRACE(path);
            if (h.vector) {
                ASSERT_TRUE(d.ok()) << d.error.toStdString();
                EXPECT_LE(d.image.width(), bound.width());
                EXPECT_LE(d.image.height(), bound.height());
            } else {
                EXPECT_TRUE(d.image.isNull());
                EXPECT_FALSE(d.ok());
                EXPECT_TRUE(d.refused);
                EXPECT_TRUE(d.shortText().startsWith("The image is too large to show (")) << d.shortText().toStdString();
            }
        };
        // The image viewer (whole picture) and the gallery (600 wide).
        expectRefusedOrWithin(decodeImage(h.path), QSize(4096, 4096), "viewer");
        expectRefusedOrWithin(decodeImage(h.path, 600), QSize(600, 600), "gallery");
        // The thumbnail preview, within 4096 x 4096.
        expectRefusedOrWithin(decodeBoundedImage(h.path, ImageBox::within(QSize(4096, 4096))), QSize(4096, 4096),
                              "preview");
        // A tile cell 200 physical pixels wide.
        const QImage tile = TileThumbnailImage(h.path, 200)._load();
        if (h.vector)
            EXPECT_EQ(tile.size(), QSize(200, 200));
        else
            EXPECT_TRUE(tile.isNull());
        // "Use as thumbnail": decoded within 1600 on the long side, or refused with nothing staged.
        const QString out = dir_.filePath(QStringLiteral("staged"));
        auto made = generateThumbnail(h.path, out, QStringLiteral("t"));
        ASSERT_TRUE(made.wait(60000));
        if (h.vector) {
            ASSERT_FALSE(made.hasError());
            EXPECT_EQ(QImage(made.value()).size(), QSize(1600, 1600));
            QFile::remove(made.value());
        } else {
            EXPECT_TRUE(made.hasError());
            EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/t.jpg")));
        }
    }
    EXPECT_LT(peakResidentMiB(), 300);
}

TEST_F(ImageMemoryTest, AnOrdinaryLargePhotographStillShowsWhole) {
    const QString jpeg = dir_.filePath("photo.jpg");
    {
        QImage photo(6000, 4000, QImage::Format_RGB32);
        photo.fill(QColor(90, 120, 160));
        QImageWriter writer(jpeg, "jpeg");
        ASSERT_TRUE(writer.write(photo)) << writer.errorString().toStdString();
    }
    const DecodedImage whole = decodeImage(jpeg);
    ASSERT_TRUE(whole.ok()) << whole.error.toStdString();
    EXPECT_EQ(whole.image.size(), QSize(6000, 4000));
    const DecodedImage gallery = decodeImage(jpeg, 600);
    ASSERT_TRUE(gallery.ok());
    EXPECT_EQ(gallery.image.size(), QSize(600, 400));
    EXPECT_LT(peakResidentMiB(), 300);
}

}  // namespace
