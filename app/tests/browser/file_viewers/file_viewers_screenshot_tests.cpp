// The gallery of six images, an image with its copy menu and the download read-out, in a
// real window under a virtual X server; the PNGs go to the build's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "screens/browser/file_viewers/file_visualizer.h"
#include "screens/browser/file_viewers/image_gallery.h"
#include "screens/browser/file_viewers/image_viewer.h"
#include "hostile_images.h"
#include "screenshot_support.h"
#include "test_support.h"

using namespace vardelo;
using vardelo::testing::saveScreenshot;

namespace {

// The number sets the hues and the size of the ellipse, so the pictures can be told apart in a
// screenshot. Hues have to stay below 360, hence the remainder: for 6 they are 330 and, from 450,
// 90. The ellipse then has radii of 180 and 150, still inside the image.
QString picture(const QString& dir, int n) {
    QImage image(640, 420, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 640, 420);
    g.setColorAt(0, QColor::fromHsv((n * 55) % 360, 160, 230));
    g.setColorAt(1, QColor::fromHsv((n * 55 + 120) % 360, 200, 120));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QPoint(320, 210), 60 + n * 20, 60 + n * 15);
    // The painter is still in scope here, so it has to be ended before the image is saved.
    p.end();
    const QString path = dir + QStringLiteral("/picture_%1.png").arg(n);
    image.save(path);
    return path;
}

// The number completes the last group of the uuid to twelve digits, so it has to be a single
// digit.
FileDBPtr fileView(int n) {
    auto f = std::make_shared<FileDB>();
    f->name = "picture " + std::to_string(n);
    f->filename = "picture_" + std::to_string(n) + ".png";
    f->uuid = "5e7c1a00-0000-4000-8000-00000000020" + std::to_string(n);
    f->collected = fenlow::DateTime(std::chrono::seconds(1709508600));
    return f;
}

}  // namespace

TEST(FileViewerScreens, GalleryOfSixImages) {
    vardelo::testing::ensureApp();
    QTemporaryDir dir;
    std::vector<FileDBPtr> files;
    std::map<std::string, QString> paths;
    for (int n = 1; n <= 6; ++n) {
        files.push_back(fileView(n));
        paths[files.back()->filename] = picture(dir.path(), n);
    }
    GalleryDeps deps = GalleryDeps::defaults();
    // Only the fetch is replaced, by one that is ready at once. It refers to the local map, which
    // is declared before the gallery and so outlives it.
    deps.fetch = [&](const FileDBPtr& f) { return rest::Future<std::optional<QString>>::ready(paths[f->filename]); };
    ImageGallery gallery(files, {}, nullptr, deps);
    gallery.resize(1200, 800);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    // 1200 / 400 gives three columns, so the six images make two rows.
    EXPECT_EQ(gallery.columnCount(), 3);
    QTest::qWait(300);  // lets the screen paint before its picture
    // Asks for every tile directly, so that all six are fetched whether or not the view has
    // painted them yet.
    for (int row = 0; row < 6; ++row) gallery.model()->item(row, true);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int row = 0; row < 6; ++row)
            if (!gallery.model()->item(row, true)->decoded()) return false;
        return true;
    }, 10000));
    // The point lies in the first column, which is 400 wide, so the screenshot also shows a tile
    // under the pointer.
    QTest::mouseMove(gallery.view()->viewport(), QPoint(200, 200));
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(gallery.window(), "file_viewers_gallery.png");
}

TEST(FileViewerScreens, ImageWithItsCopyMenu) {
    vardelo::testing::ensureApp();
    QTemporaryDir dir;
    auto dataset = std::make_shared<DatasetDB>();
    dataset->uuid = "5e7c1a00-0000-4000-8000-000000000101";
    ImageViewer viewer(picture(dir.path(), 3), dataset, fileView(3));
    viewer.resize(900, 600);
    viewer.show();
    // The menu's position and the screen area are worked out from the window's place on the
    // screen, so the window has to be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.loaded(); }, 10000));
    QMenu* menu = viewer.clipboardWidget()->buildMenu();
    // popup() returns at once where exec() would block, so the test can go on to take the picture
    // while the menu is open. The point is the middle of the 900 x 600 viewer.
    menu->popup(viewer.mapToGlobal(QPoint(450, 300)));
    QTest::qWait(400);
    // The menu is a window of its own: grab the screen area of both.
    const QPixmap shot = viewer.screen()->grabWindow(0, viewer.mapToGlobal(QPoint(0, 0)).x(),
                                                     viewer.mapToGlobal(QPoint(0, 0)).y(), 900, 600);
    saveScreenshot(shot.toImage(), "file_viewers_image_menu.png");
    menu->close();
}

TEST(FileViewerScreens, DownloadReadout) {
    vardelo::testing::ensureApp();
    FileVisualizerDeps deps = FileVisualizerDeps::defaults();
    std::vector<FileDB::ProgressFn> progress;
    // Left unresolved until the picture is taken, which keeps the viewer in the middle of its
    // download. It is declared before the viewer and so outlives it.
    rest::Promise<std::optional<QString>> pending;
    deps.fetch = [&](const FileDBPtr&, FileDB::ProgressFn p, rest::CancelToken) {
        progress.push_back(std::move(p));
        return pending.future();
    };
    FileVisualizer viewer(fileView(1), std::make_shared<DatasetDB>(), nullptr, deps);
    viewer.resize(700, 400);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    // Both have to hold: the fetch has handed over its progress callback, and the delay before the
    // read-out appears has passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.size() == 1u && viewer.state().progressVisible(); }, 30000));
    ASSERT_EQ(progress.size(), 1u);
    // Reports 5 MB of 10 MB, so the bar should stand at half.
    progress[0](5242880, 10485760);
    QTest::qWait(100);
    saveScreenshot(viewer.window(), "file_viewers_download_readout.png");
    // Comes after the screenshot because the answer, even one without a file, ends the download
    // and with it the read-out.
    pending.resolve(std::nullopt);
}

// Files the viewers refuse or cannot open: each says why, centred.
TEST(FileViewerScreens, RefusedAndFailedFiles) {
    vardelo::testing::ensureApp();
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // 600001 values in about 1.2 MB: small as a file, so it is the number of values that gets it
    // refused, not its size.
    QByteArray many = "[0";
    for (int i = 0; i < 600000; ++i) many += ",0";
    many += "]";
    const QString big = write(QStringLiteral("dump.json"), "[1,");
    // Grows the file to 200 MiB without writing the bytes; the added part reads as zeros. Only the
    // size matters for this case.
    ASSERT_EQ(::truncate(big.toLocal8Bit().constData(), 200ll * 1024 * 1024), 0);
    const std::vector<std::pair<QString, const char*>> cases = {
        {big, "file_viewers_json_too_large.png"},
        {write(QStringLiteral("many.json"), many), "file_viewers_json_too_many_values.png"},
        {write(QStringLiteral("broken.pdf"), "%PDF-1.4\n1 0 obj <<"), "file_viewers_pdf_broken.png"},
        {write(QStringLiteral("deep.json"), QByteArray(100000, '[') + QByteArray(100000, ']')), "file_viewers_json_deep.png"},
    };
    for (const auto& [path, shot] : cases) {
        SCOPED_TRACE(shot);
        FileVisualizerDeps deps = FileVisualizerDeps::defaults();
        // The copy is named explicitly because a structured binding cannot be captured directly
        // before C++20.
        deps.fetch = [path = path](const FileDBPtr&, FileDB::ProgressFn, rest::CancelToken) {
            return rest::Future<std::optional<QString>>::ready(path);
        };
        // The test files lie in this temporary folder, so it is given as the data folder too.
        deps.dataDir = [&dir] { return dir.path(); };
        deps.logError = [](const QString&) {};
        auto file = fileView(1);
        // The viewer is chosen by the file's name, so the .png name from fileView() has to give
        // way to the real one, or these files would be taken for images.
        file->filename = QFileInfo(path).fileName().toStdString();
        file->name = file->filename;
        FileVisualizer viewer(file, std::make_shared<DatasetDB>(), nullptr, deps);
        viewer.resize(760, 420);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.hasShownFile(); }, 10000));
        QTest::qWait(300);  // lets the screen paint before its picture
        saveScreenshot(viewer.window(), shot);
    }
}

TEST(FileViewerScreens, RefusedImageInTheViewerAndTheGallery) {
    vardelo::testing::ensureApp();
    QTemporaryDir dir;
    const QString huge = vardelo::testing::writeHugeHeaderPng(dir.path() + "/huge.png", 40000, 40000);
    auto dataset = std::make_shared<DatasetDB>();
    dataset->uuid = "5e7c1a00-0000-4000-8000-000000000101";
    ImageViewer viewer(huge, dataset, fileView(1));
    viewer.resize(900, 600);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.loaded(); }, 30000));
    // Expected rather than asserted, so that a wrong text still leaves a screenshot to look at.
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.noticeText() == "The image is too large to show (40000 x 40000 pixels)."; }, 30000));
    saveScreenshot(viewer.window(), "file_viewers_image_refused.png");
    // Under the dark theme's light text the backdrop stays light grey: the text stays dark on it.
    QPalette dark = viewer.palette();
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe1, 0xe5));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe1, 0xe5));
    viewer.setPalette(dark);
    QTest::qWait(100);
    const QImage shownDark = viewer.grab().toImage();
    // Looks for the darkest grey, from 0 for black to 255 for white, in the 30 rows around the
    // middle where the text is centred. Text drawn in the palette's light colour on the light
    // backdrop would leave nothing below 110.
    int darkest = 255;
    for (int y = shownDark.height() / 2 - 15; y < shownDark.height() / 2 + 15; ++y)
        for (int x = 0; x < shownDark.width(); ++x) darkest = std::min(darkest, qGray(shownDark.pixel(x, y)));
    EXPECT_LT(darkest, 110);
    saveScreenshot(viewer.window(), "file_viewers_image_refused_dark.png");

    // The three tiles are a picture refused for its size, a good one and a file that is no picture
    // at all, so both failure texts stand beside a normal tile.
    std::vector<FileDBPtr> files{fileView(1), fileView(2), fileView(3)};
    std::map<std::string, QString> paths{{files[0]->filename, huge},
                                         {files[1]->filename, picture(dir.path(), 2)},
                                         {files[2]->filename, vardelo::testing::writeImageBytes(dir.path() + "/junk.png", "not a picture")}};
    GalleryDeps deps = GalleryDeps::defaults();
    deps.fetch = [&](const FileDBPtr& f) { return rest::Future<std::optional<QString>>::ready(paths[f->filename]); };
    ImageGallery gallery(files, {}, nullptr, deps);
    gallery.resize(1200, 500);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    for (int row = 0; row < 3; ++row) gallery.model()->item(row, true);
    // The wait covers the two bad files as well, since decoded() turns true for a refused picture
    // too.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int row = 0; row < 3; ++row)
            if (!gallery.model()->item(row, true)->decoded()) return false;
        return true;
    }, 10000));
    // The pointer rests on the picture in the middle, away from the two texts.
    QTest::mouseMove(gallery.view()->viewport(), QPoint(600, 200));
    // Only asks for a repaint, which is delivered while the wait below runs the event loop. The
    // pointer at x 600 is in the second of the three columns, from 400 to 800.
    gallery.view()->viewport()->update();
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(gallery.window(), "file_viewers_gallery_refused.png");
}
