// Photos above the toolkit's own per-image limit and within the program's 64-megapixel bound,
// in the image viewer and the gallery. A program of its own: the pictures written and decoded
// here raise the process's peak memory, which other programs' tests bound.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "screens/browser/file_viewers/image_gallery.h"
#include "screens/browser/file_viewers/image_viewer.h"
#include "test_support.h"

using namespace vardelo;

namespace {

class BigPhotoTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        dataset_ = std::make_shared<DatasetDB>();
        dataset_->uuid = "5e7c1a00-0000-4000-8000-000000000102";
        file_ = std::make_shared<FileDB>();
        file_->filename = "photo.jpg";
        file_->name = "photo";
    }
    std::unique_ptr<ImageViewer> viewer(const QString& path) {
        auto v = std::make_unique<ImageViewer>(path, dataset_, file_, nullptr, [this](const QString& m) { errors_.append(m); });
        v->resize(400, 300);
        v->show();
        return v;
    }
    FileDBPtr image(int n) {
        auto f = std::make_shared<FileDB>();
        f->name = "picture " + std::to_string(n);
        f->filename = "picture_" + std::to_string(n) + ".png";
        f->uuid = "file-" + std::to_string(n);
        return f;
    }
    GalleryDeps deps() {
        GalleryDeps d;
        d.fetch = [this](const FileDBPtr& f) {
            auto it = answers.find(f->filename);
            if (it == answers.end()) return rest::Future<std::optional<QString>>::ready(std::nullopt);
            return it->second;
        };
        d.logError = [this](const QString& m) { errors_.append(m); };
        return d;
    }

    QTemporaryDir dir_;
    DatasetDBPtr dataset_;
    FileDBPtr file_;
    std::map<std::string, rest::Future<std::optional<QString>>> answers;
    QStringList errors_;
};

// Photos above the toolkit's own per-image limit (128 MB of pixels) and within the program's
// 64-megapixel bound: a 45-megapixel JPEG and an 8000 x 8000 PNG show in the viewer.
QString writeBigPicture(const QString& path, QSize size, const char* format) {
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull()) return {};
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 90);
    }
    QImageWriter writer(path, format);
    return writer.write(picture) ? path : QString();
}

TEST_F(BigPhotoTest, PhotosUpToTheProgramsOwnBoundShowInTheViewer) {
    struct Case {
        const char* file;
        QSize size;
        const char* format;
    };
    for (const Case& c : {Case{"photo45.jpg", QSize(8200, 5500), "jpeg"}, Case{"square.png", QSize(8000, 8000), "png"}}) {
        SCOPED_TRACE(c.file);
        errors_.clear();
        const QString path_ = writeBigPicture(dir_.path() + "/" + c.file, c.size, c.format);
        ASSERT_FALSE(path_.isEmpty());
        ASSERT_GT(4LL * c.size.width() * c.size.height(), 128LL << 20) << "above the toolkit's limit";
        auto v = viewer(path_);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v->loaded(); }, 600000));  // the limit only ends a hang
        EXPECT_FALSE(v->noticeShown() && v->noticeText().contains("could not be displayed")) << v->noticeText().toStdString();
        EXPECT_TRUE(errors_.isEmpty()) << errors_.join(" ").toStdString();
        const QImage& shown = v->imageView()->image();
        ASSERT_FALSE(shown.isNull());
        // Whole, or scaled to fit the toolkit's limit with its aspect ratio kept.
        EXPECT_LE(shown.width(), c.size.width());
        EXPECT_GE(shown.width(), c.size.width() * 7 / 10);
        EXPECT_NEAR(double(shown.height()) / shown.width(), double(c.size.height()) / c.size.width(), 0.01);
        // The picture's own colours: red grows to the right, green downwards.
        const QColor topLeft = shown.pixelColor(2, 2), bottomRight = shown.pixelColor(shown.width() - 3, shown.height() - 3);
        EXPECT_LT(topLeft.red(), 10);
        EXPECT_GT(bottomRight.red(), 245);
        EXPECT_GT(bottomRight.green(), 245);
        EXPECT_NEAR(bottomRight.blue(), 90, 6);
        v.reset();
        QFile::remove(path_);
    }
}

TEST_F(BigPhotoTest, PhotosUpToTheProgramsOwnBoundShowInTheirGalleryTiles) {
    const QString jpeg = writeBigPicture(dir_.path() + "/photo45.jpg", QSize(8200, 5500), "jpeg");
    const QString png = writeBigPicture(dir_.path() + "/square.png", QSize(8000, 8000), "png");
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_FALSE(png.isEmpty());
    answers["picture_1.png"] = rest::Future<std::optional<QString>>::ready(jpeg);
    answers["picture_2.png"] = rest::Future<std::optional<QString>>::ready(png);
    ImageGalleryModel model({image(1), image(2)}, deps());
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ImageGalleryItem* item = model.item(k, true);
        // A 64-megapixel decode beside a loaded machine's other work takes minutes; the limit
        // only ends a hang.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->decoded(); }, 600000));
        EXPECT_TRUE(item->decodeFailure().isEmpty()) << item->decodeFailure().toStdString();
        ASSERT_FALSE(item->picture().isNull());
        EXPECT_EQ(item->picture().width(), ImageGalleryItem::kDecodeWidth);
    }
    EXPECT_EQ(model.item(0, false)->picture().height(), 600 * 5500 / 8200);
    EXPECT_EQ(model.item(1, false)->picture().height(), 600);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(" ").toStdString();
}

}  // namespace
