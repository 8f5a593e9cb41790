// The image viewer with its copy menu through the fake clipboard, and the gallery's tiles,
// columns and taps over a fake download.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "session/session_settings.h"
#include "settings/globals.h"
#include "hostile_images.h"
#include "screens/browser/file_viewers/image_gallery.h"
#include "screens/browser/file_viewers/image_viewer.h"
#include "test_support.h"
#include "timer_waits.h"
#include "ui_common/clipboard.h"
#include "ui_common/snack_bar.h"

using namespace vardelo;

namespace {

// PNG is lossless, so a test that encodes a solid colour here can expect exactly that colour and
// size back from the decode.
QByteArray pngBytes(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Hands the path back so that a call can stand where a path is wanted, as in the table of cases
// below. WriteOnly truncates, so a second call for the same path replaces the contents.
QString writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

class ImageViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        // Installed by address, so TearDown has to take it out again before this fixture's member
        // is destroyed.
        ui::setClipboard(&clipboard_);
        SessionSettings::setDatasetWebLinkBase("https://kaplet.example/dataset/");
        dataset_ = std::make_shared<DatasetDB>();
        dataset_->uuid = "5e7c1a00-0000-4000-8000-000000000101";
        file_ = std::make_shared<FileDB>();
        file_->filename = "grain.png";
        file_->name = "grain";
        // Only viewer() reads path_, at the moment it is called, so a test may point it at another
        // file first, as the undecodable cases do.
        path_ = writeFile(dir_.path() + "/grain.png", pngBytes(64, 32, Qt::red));
    }
    void TearDown() override {
        ui::setClipboard(nullptr);
        // The manager is shared by the whole program: a notice left standing here would still be
        // among the visible texts of the next test.
        ui::SnackBarManager::instance().dismissAll();
        SessionSettings::setDatasetWebLinkBase(QString());
    }
    // The log callback captures the fixture, so the viewer must not outlive it; a local in the
    // test body does not. The 400 x 300 set here is the size from which the expected picture
    // rectangle and the size of the captured PNG are worked out.
    std::unique_ptr<ImageViewer> viewer() {
        auto v = std::make_unique<ImageViewer>(path_, dataset_, file_, nullptr, [this](const QString& m) { errors_.append(m); });
        v->resize(400, 300);
        v->show();
        // Keeps the image.png written by a copy inside the temporary folder, where a test can read
        // it back or put a link in its place.
        v->clipboardWidget()->setImageFolder(dir_.path() + "/private");
        return v;
    }

    QTemporaryDir dir_;
    ui::RecordingClipboard clipboard_;
    DatasetDBPtr dataset_;
    FileDBPtr file_;
    QString path_;
    QStringList errors_;
};

TEST_F(ImageViewerTest, AFastImageShowsNoNoticeAndIsFittedInside) {
    auto v = viewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->loaded(); }, 30000));
    // The notice's own timer, started with the viewer, has come due.
    ASSERT_TRUE(vardelo::testing::waitPastTimerOf(ImageViewer::kNoticeDelayMs));
    // Checked only after the delay has passed: before that the notice would be absent for a slow
    // image too, and the check would prove nothing.
    EXPECT_FALSE(v->noticeShown());
    EXPECT_TRUE(errors_.isEmpty());
    ASSERT_TRUE(v->clipboardWidget()->isVisible());
    // 64 x 32 contained in 400 x 300: 400 x 200, centred.
    EXPECT_EQ(v->imageView()->pictureRect(), QRectF(0, 50, 400, 200));
    // The scale is held between 0.1 and 100: a request for 1000 ends at 100 and one for 0 at 0.1,
    // so the picture can never vanish at scale zero.
    v->imageView()->setScale(1000);
    EXPECT_EQ(v->imageView()->scale(), 100);
    v->imageView()->setScale(0);
    EXPECT_DOUBLE_EQ(v->imageView()->scale(), 0.1);
}

// loaded() turns true for a refused image as well, so the same wait serves success and failure,
// and a test has to look at the notice or the errors to tell them apart.
TEST_F(ImageViewerTest, AnUndecodableOrOversizedFileLogsOnceAndSaysSoInThePicturesPlace) {
    struct Case {
        const char* label;
        std::function<QString(const QString& dir)> write;
        QString shown;
    };
    // The first file has a .png name but no PNG signature. The second claims 1.6 thousand million
    // pixels, about 6.4 GB at four bytes each, so it has to be refused by its claimed size, which
    // the message repeats.
    const Case cases[] = {
        {"broken", [](const QString& d) { return writeFile(d + "/broken.png", QByteArray(1536, 'z')); },
         "The image could not be displayed."},
        {"header claiming 40000 x 40000",
         [](const QString& d) { return vardelo::testing::writeHugeHeaderPng(d + "/huge.png", 40000, 40000); },
         "The image is too large to show (40000 x 40000 pixels)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case must log exactly one error, so what the case before it logged has to go first.
        errors_.clear();
        // Has to come before viewer(), which opens whatever path_ holds at that moment.
        path_ = c.write(dir_.path());
        auto v = viewer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return v->loaded(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return v->noticeShown(); }, 30000));
        EXPECT_EQ(v->noticeText(), c.shown);
        EXPECT_FALSE(v->clipboardWidget()->isVisible());
        ASSERT_EQ(errors_.size(), 1);
        EXPECT_TRUE(errors_[0].startsWith("Error loading image: ")) << errors_[0].toStdString();
    }
}

TEST_F(ImageViewerTest, TheMenuHasItsTwoEntriesInOrder) {
    auto v = viewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->loaded(); }, 30000));
    // The menu is built but never shown; the test deletes it itself at the end.
    QMenu* menu = v->clipboardWidget()->buildMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy image with info");
    EXPECT_EQ(menu->actions()[1]->text(), "Copy image only");
    for (QAction* a : menu->actions()) EXPECT_TRUE(a->isEnabled());
    // trigger() runs the connected slot before it returns, so the copied item can be checked at
    // once without a wait.
    menu->actions()[1]->trigger();
    ASSERT_EQ(clipboard_.items.size(), 1u);
    delete menu;
}

// One viewer serves all the cases. The dataset is shared with it and changed between copies, so
// the expected captions hold only if the description and attributes are read at each copy, not
// when the viewer is made.
TEST_F(ImageViewerTest, CopyWithInfoPutsOneItemOfHtmlPngAndTheDownloadedPath) {
    struct Case {
        std::optional<std::string> description;
        fenlow::AttrMap attributes;
        bool onlyImage;
        QString caption;
    };
    // Both the link and its visible text carry the uuid without its dashes.
    const QString anchor = "<a href=\"https://kaplet.example/dataset/5e7c1a00000040008000000000000101\">"
                           "5e7c1a00000040008000000000000101</a>";
    // With no description and no attributes the caption is a single line. The second case adds a
    // line for each and needs the "<b>" escaped, or it would become markup in the pasted HTML. The
    // third has the same kind of data but must leave all of it out.
    const std::vector<Case> cases{
        {std::nullopt, {}, false, anchor + "  ||  grain.png"},
        {std::string("Grains <b>"), {{"a", "1"}, {"b", "2"}}, false,
         anchor + "  ||  grain.png<br/>Grains &lt;b&gt;<br/>a: 1  ||  b: 2"},
        {std::string("Grains"), {{"a", "1"}}, true, QString()},
    };
    auto v = viewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->loaded(); }, 30000));
    for (const Case& c : cases) {
        clipboard_.items.clear();
        dataset_->description = c.description;
        dataset_->attributes = c.attributes;
        v->clipboardWidget()->_copyToClipboard(c.onlyImage);
        ASSERT_EQ(clipboard_.items.size(), 1u);
        const ui::RichClipboardItem& item = clipboard_.items[0];
        // A second capture of the unchanged view has to give the same bytes as the one that was
        // copied.
        const auto captured = v->clipboardWidget()->capture();
        ASSERT_TRUE(captured.has_value());
        EXPECT_EQ(item.png, *captured);
        // The size is the viewer's 400 x 300, not the file's 64 x 32: what is copied is the view
        // as shown.
        EXPECT_EQ(QImage::fromData(item.png).size(), QSize(400, 300));
        EXPECT_EQ(item.text, path_);
        const QString link = "https://kaplet.example/dataset/5e7c1a00000040008000000000000101";
        // This ties the item to its caption, link and PNG through the HTML builder; the literal
        // checks below pin the wording itself.
        EXPECT_EQ(item.html, imageClipboardHtml(c.caption, link, item.png, c.onlyImage));
        if (c.onlyImage) {
            EXPECT_FALSE(item.html.contains("grain.png"));
            EXPECT_FALSE(item.html.contains("Grains"));
        } else {
            EXPECT_TRUE(item.html.startsWith("<p> " + c.caption + " <br/></p>\n"));
        }
        // Notices of earlier rounds may still be visible, so only the newest one is looked at.
        EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts().last(), "Image copied to clipboard");
        // The PNG also went into the private folder.
        QFile written(dir_.path() + "/private/image.png");
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), item.png);
    }
}

// The two failures come at different stages, first the capture and then the writing of the private
// copy, and neither may put anything on the clipboard.
TEST_F(ImageViewerTest, CopyFailuresEndInTheirNotices) {
    auto v = viewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->loaded(); }, 30000));
    v->clipboardWidget()->setCaptureForTest([] { return std::nullopt; });
    v->clipboardWidget()->_copyToClipboard(false);
    EXPECT_TRUE(clipboard_.items.empty());
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts().last(), "Error processing image.");

    // A link where "image.png" belongs is not followed; the clipboard is left alone.
    v->clipboardWidget()->setCaptureForTest({});
    // The folder has to exist before the link can be made in it.
    QDir().mkpath(dir_.path() + "/private");
    // The target does not exist, so a write that followed the link would create it; the last check
    // of the test looks for exactly that.
    QFile::link(dir_.path() + "/target.png", dir_.path() + "/private/image.png");
    v->clipboardWidget()->_copyToClipboard(false);
    EXPECT_TRUE(clipboard_.items.empty());
    // The colon introduces a reason, which tells this notice from the one above that ends in a
    // full stop.
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().last().startsWith("Error processing image: "));
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/target.png"));
}

// ---- the gallery ----

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        // The fit setting is shared by the whole program and one of the tests below turns it on,
        // so each test starts again from cover.
        galleryImageFitContainNotifier().setValue(false);
    }
    // The file name built here is the key into answers: image(1) is answered by "picture_1.png".
    // Each call makes a new object, so two calls with the same number agree in content but not in
    // identity.
    FileDBPtr image(int n) {
        auto f = std::make_shared<FileDB>();
        f->name = "picture " + std::to_string(n);
        f->filename = "picture_" + std::to_string(n) + ".png";
        f->uuid = "file-" + std::to_string(n);
        f->collected = fenlow::DateTime(std::chrono::seconds(1709508600));
        return f;
    }
    // Every fetch is noted in fetched and then answered from the map, which is read at that
    // moment, so a test has to fill answers before it asks for a tile.
    GalleryDeps deps() {
        GalleryDeps d;
        d.fetch = [this](const FileDBPtr& f) {
            fetched.append(QString::fromStdString(f->filename));
            auto it = answers.find(f->filename);
            // A name without an answer counts as a download that brought no file, which a tile
            // shows as noFile; a failed future gives the failed phase instead.
            if (it == answers.end()) return rest::Future<std::optional<QString>>::ready(std::nullopt);
            return it->second;
        };
        d.logError = [this](const QString& m) { errors.append(m); };
        return d;
    }

    QTemporaryDir dir_;
    std::map<std::string, rest::Future<std::optional<QString>>> answers;
    QStringList fetched;
    QStringList errors;
};

TEST_F(GalleryTest, NoFilesShowTheEmptyText) {
    ImageGallery gallery({}, {}, nullptr, deps());
    gallery.resize(400, 300);
    gallery.show();
    // Without files there is no list view at all, so view() has to be checked for null before use.
    EXPECT_EQ(gallery.view(), nullptr);
    EXPECT_EQ(gallery.findChild<QLabel*>()->text(), "No images available.");
}

TEST_F(GalleryTest, ColumnsFollowTheWindowWidthAndTheSlider) {
    QWidget window;
    // The window owns the gallery and deletes it when the test ends.
    auto* gallery = new ImageGallery({image(1), image(2), image(3)}, {}, &window, deps());
    window.resize(1000, 700);
    gallery->resize(700, 700);  // narrower than the window: the window counts
    window.show();
    EXPECT_EQ(gallery->tileWidth(), 400);
    // 1000 / 400 leaves room for two whole columns, and at 150 px for six. Counted from the
    // gallery's own 700 it would be one and four.
    EXPECT_EQ(gallery->columnCount(), 2);
    EXPECT_EQ(gallery->widthLabel(), "width: 400 px");
    gallery->slider()->setValue(150);
    EXPECT_EQ(gallery->tileWidth(), 150);
    EXPECT_EQ(gallery->columnCount(), 6);
    window.resize(500, 700);
    gallery->setTileWidth(600);
    // A window of 500 does not hold even one tile of 600, yet the count never falls below one.
    EXPECT_EQ(gallery->columnCount(), 1);
    EXPECT_EQ(gallery->slider()->minimum(), 150);
    EXPECT_EQ(gallery->slider()->maximum(), 600);
    EXPECT_EQ(gallery->widthLabel(), "width: 600 px");
}

TEST_F(GalleryTest, EveryRowHoldsTheColumnCountWithOrWithoutTheScrollBar) {
    // Cells sized for a viewport without the scroll bar wrapped each row into one column fewer
    // once the bar appeared (a third of the gallery left blank).
    for (int count : {3, 12}) {
        // Three images make one row and twelve make four; the two heights vary how much of that
        // fits without scrolling.
        for (int height : {900, 300}) {
            std::vector<FileDBPtr> files;
            for (int n = 1; n <= count; ++n) files.push_back(image(n));
            ImageGallery gallery(files, {}, nullptr, deps());
            gallery.resize(1200, height);
            gallery.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
            ASSERT_TRUE(QTest::qWaitFor([&] { return gallery.columnCount() == 3; }, 30000));
            QListView* view = gallery.view();
            // Tiles share a row exactly when their top edges agree, so comparing these tops shows
            // where the view wrapped.
            const auto rowOf = [&](int i) { return view->visualRect(view->model()->index(i, 0)).top(); };
            SCOPED_TRACE(::testing::Message() << count << " images, height " << height << ", bar "
                                            << view->verticalScrollBar()->isVisible());
            // Indexes 0 and 2 are the ends of the first row of three; a wrap after two tiles would
            // push index 2 down.
            EXPECT_EQ(rowOf(0), rowOf(2));
            if (count > 3) {
                EXPECT_LT(rowOf(2), rowOf(3));
                EXPECT_EQ(rowOf(3), rowOf(5));
            }
            const QRect last = view->visualRect(view->model()->index(2, 0));
            EXPECT_LE(last.right(), view->viewport()->width());
        }
    }
}

TEST_F(GalleryTest, AFailureWithTheLogLeftEmptyGoesToTheApplicationLog) {
    answers["picture_1.png"] = rest::Future<std::optional<QString>>::failed(std::runtime_error("gone"));
    GalleryDeps d = deps();
    d.logError = nullptr;
    ImageGallery gallery({image(1)}, {}, nullptr, d);
    // Asking for the tile is enough to start its fetch, and the future has already failed, so the
    // phase can be read without a wait.
    ImageGalleryItem* failed = gallery.model()->item(0, true);
    EXPECT_EQ(failed->phase(), ImageGalleryItem::Phase::failed);
    EXPECT_TRUE(errors.isEmpty()) << "the program's log, not the test's";
    // A tile made on its own fills it too.
    ImageGalleryItem alone(image(1), d);
    EXPECT_EQ(alone.phase(), ImageGalleryItem::Phase::failed);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(GalleryTest, TilesFetchOnceShowTheirStateAndOnlyPicturesAreTapped) {
    const QString path = writeFile(dir_.path() + "/p1.png", pngBytes(1200, 600, Qt::blue));
    answers["picture_1.png"] = rest::Future<std::optional<QString>>::ready(path);
    answers["picture_2.png"] = rest::Future<std::optional<QString>>::failed(std::runtime_error("gone"));
    std::vector<FileDBPtr> tapped;
    ImageGallery gallery({image(1), image(2), image(3)}, [&](const FileDBPtr& f) { tapped.push_back(f); }, nullptr, deps());
    ImageGalleryModel& model = *gallery.model();
    ImageGalleryItem* ok = model.item(0, true);
    ImageGalleryItem* failed = model.item(1, true);
    ImageGalleryItem* none = model.item(2, true);
    // Asking again gives the same tile and starts no second fetch, which the list of three names
    // below confirms.
    EXPECT_EQ(model.item(0, true), ok);
    EXPECT_EQ(fetched, (QStringList{"picture_1.png", "picture_2.png", "picture_3.png"}));
    EXPECT_EQ(failed->phase(), ImageGalleryItem::Phase::failed);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Error loading image: Failed to load image: gone");
    EXPECT_EQ(none->phase(), ImageGalleryItem::Phase::noFile);
    // The phase is file as soon as the path is known; the picture itself is decoded later, hence
    // the wait that follows.
    EXPECT_EQ(ok->phase(), ImageGalleryItem::Phase::file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok->decoded(); }, 30000));
    // Decoded at a width of 600, the height in proportion.
    EXPECT_EQ(ok->picture().size(), QSize(600, 300));

    // Rows 1 and 2 are the failed tile and the one without a file: neither has a picture to open,
    // so the callback must stay silent.
    gallery.tapRow(1);
    gallery.tapRow(2);
    EXPECT_TRUE(tapped.empty());
    gallery.tapRow(0);
    ASSERT_EQ(tapped.size(), 1u);
    EXPECT_EQ(tapped[0]->filename, "picture_1.png");

    // Switching the fit repaints without fetching again.
    galleryImageFitContainNotifier().setValue(true);
    EXPECT_EQ(gallery.fit(), ImageFit::contain);
    EXPECT_EQ(fetched.size(), 3);
}

TEST_F(GalleryTest, AnOversizedPictureIsRefusedWithItsTextInTheTile) {
    const QString path = vardelo::testing::writeHugeHeaderPng(dir_.path() + "/huge.png", 40000, 40000);
    answers["picture_1.png"] = rest::Future<std::optional<QString>>::ready(path);
    ImageGalleryModel model({image(1)}, deps());
    ImageGalleryItem* item = model.item(0, true);
    // decoded() means that the attempt is over, not that it succeeded; a refused picture stays
    // null and leaves its reason in decodeFailure().
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->decoded(); }, 30000));
    EXPECT_TRUE(item->picture().isNull());
    EXPECT_EQ(item->decodeFailure(), "The image is too large to show (40000 x 40000 pixels).");
    // The text is painted where the picture would be: the tile is no longer plain.
    QImage canvas(200, 200, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read and filled again.
        QPainter p(&canvas);
        paintGalleryTile(p, QRectF(0, 0, 200, 200), *item, ImageFit::cover, false);
    }
    int inked = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) inked += canvas.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_GT(inked, 50);
    // On the dark theme's background the dark text keeps the light box beneath it.
    canvas.fill(QColor(0x18, 0x18, 0x18));
    {
        QPainter p(&canvas);
        paintGalleryTile(p, QRectF(0, 0, 200, 200), *item, ImageFit::cover, false);
    }
    EXPECT_EQ(canvas.pixelColor(20, 20), QColor(200, 200, 200));
}

TEST_F(GalleryTest, TilesKeepTheAspectRatioOfExtremePictures) {
    // 10000 x 10 decodes to 600 x 1 for the tile: a ratio of 600, not the picture's 1000.
    const QString wide = writeFile(dir_.path() + "/wide.png", pngBytes(10000, 10, QColor(20, 120, 200)));
    answers["picture_1.png"] = rest::Future<std::optional<QString>>::ready(wide);
    ImageGalleryModel model({image(1)}, deps());
    ImageGalleryItem* item = model.item(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->decoded(); }, 20000));
    ASSERT_FALSE(item->picture().isNull());
    // 10 x 600 / 10000 is 0.6 of a row, which becomes 1 because a picture needs at least one. That
    // loses the true ratio, so the tile keeps the original size beside the decoded one.
    EXPECT_EQ(item->picture().size(), QSize(600, 1));
    EXPECT_EQ(item->pictureSize(), QSize(10000, 10));
    // Contained in a tile 6000 wide: 6000 x 6 as the picture is, not 6000 x 10 as its decode.
    QImage canvas(6000, 200, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        paintGalleryTile(p, QRectF(0, 0, 6000, 200), *item, ImageFit::contain, false);
    }
    int rows = 0;
    for (int y = 0; y < 200; ++y) rows += canvas.pixelColor(3000, y) != QColor(Qt::white);
    // The true height is 6, with one row to spare for a blended edge; the 10 rows that the decoded
    // size would give fail here.
    EXPECT_GE(rows, 6);
    EXPECT_LE(rows, 7);
    canvas = QImage(200, 200, QImage::Format_ARGB32);
    // Covering the tile, it is as high as the tile and 1000 times as wide, centred: its colour
    // fills the tile.
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        paintGalleryTile(p, QRectF(0, 0, 200, 200), *item, ImageFit::cover, false);
    }
    const QColor middle = canvas.pixelColor(100, 100);
    // The tolerance leaves room for the blending of the enlargement, while the white of the canvas
    // would still fail by far on red.
    EXPECT_NEAR(middle.blue(), 200, 12);
    EXPECT_NEAR(middle.red(), 20, 12);
}

TEST_F(GalleryTest, TilePaintingVeilFitAndNoImageBox) {
    const QString path = writeFile(dir_.path() + "/p1.png", pngBytes(400, 100, Qt::blue));
    answers["picture_1.png"] = rest::Future<std::optional<QString>>::ready(path);
    ImageGalleryModel model({image(1), image(2)}, deps());
    ImageGalleryItem* item = model.item(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->decoded(); }, 30000));
    // Each call starts from a fresh white canvas, so a pixel that the tile leaves alone reads as
    // white and nothing of an earlier paint shows through.
    auto paint = [&](ImageGalleryItem* tile, ImageFit fit, bool hovered) {
        QImage canvas(200, 200, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        paintGalleryTile(p, QRectF(0, 0, 200, 200), *tile, fit, hovered);
        return canvas;
    };
    // Contain leaves the band above the picture empty; cover fills it.
    EXPECT_EQ(paint(item, ImageFit::contain, false).pixelColor(100, 20), QColor(Qt::white));
    // Contained, 400 x 100 becomes 200 x 50 and lies between y 75 and 125, so y 20 is in the empty
    // band. Covering, it becomes 800 x 200 and reaches every row.
    EXPECT_EQ(paint(item, ImageFit::cover, false).pixelColor(100, 20), QColor(Qt::blue));
    // The veil darkens the tile by half.
    const QColor veiled = paint(item, ImageFit::cover, true).pixelColor(10, 100);
    // Half of 255 is 127, with 2 allowed for rounding. Red staying at 0 shows that the veil is
    // black and adds no light of its own.
    EXPECT_NEAR(veiled.blue(), 127, 2);
    EXPECT_EQ(veiled.red(), 0);
    // The second file has no answer, so its tile has no picture and gets the plain grey box right
    // up to its corner.
    ImageGalleryItem* none = model.item(1, true);
    EXPECT_EQ(paint(none, ImageFit::cover, false).pixelColor(5, 5), QColor(200, 200, 200));
    EXPECT_EQ(item->dayText(), galleryDayText(image(1)->collected));
}

}  // namespace
