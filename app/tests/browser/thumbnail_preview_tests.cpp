// The thumbnail preview over the tab strip, offscreen: the host follows the preview
// notifier, the overlay's keys (press and repeat, never release), its steps without wrap,
// the navigator, the title, the picture texts and the neighbours it asks the cache for.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/globals.h"
#include "hostile_images.h"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "screens/browser/thumbnail_preview/bounded_image.h"
#include "screens/browser/thumbnail_preview/thumbnail_preview.h"
#include "services/app_key_filter.h"
#include "widgets/titled_dialog.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "active_dialog.h"
#include "test_support.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo {
namespace {

// A dataset with `count` thumbnails "__thumbnail_<i>.png" (i from 1) and one other file.
DatasetDBPtr datasetWithThumbnails(int count, const std::string& name = "Thumbs") {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = "ds-1";
    d->name = name;
    auto files = std::make_shared<DatasetDB::FileList>();
    for (int i = count; i >= 1; --i) {  // stored out of order: the list sorts by number
        auto f = std::make_shared<FileDB>();
        // Number and version together give the key other tests look for: thumbnail 2 becomes uuid
        // "t2" with version 7, so its uuidAndVersionId() is "t2_7".
        f->uuid = QStringLiteral("t%1").arg(i).toStdString();
        f->versionId = 7;
        f->filename = QStringLiteral("__thumbnail_%1.png").arg(i).toStdString();
        f->name = f->filename;
        f->size = 1000;
        // The link back to the dataset is what lets thumbnailsOf() and titleFor(), which are
        // handed just a file, reach the sibling files and the dataset's name.
        f->dataset = d;
        files->push_back(f);
    }
    // A file without the thumbnail name, there to be left out: with five thumbnails the dataset
    // holds six files, yet the list must have 5 entries and the counter must read "3 / 5".
    auto other = std::make_shared<FileDB>();
    other->uuid = "data";
    other->filename = "run.h5";
    other->name = "run.h5";
    other->dataset = d;
    files->push_back(other);
    d->files = files;
    return d;
}

// Finds a thumbnail by its number, not its place in the stored list, and returns the dataset's own
// pointer, so a test can compare it with overlay->file(). A number outside the dataset gives null,
// which the preview notifier would take as "closed".
FileDBPtr thumb(const DatasetDBPtr& d, int number) {
    for (const auto& f : *d->files)
        if (f->uuid == QStringLiteral("t%1").arg(number).toStdString()) return f;
    return nullptr;
}

QString writePng(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The cache stand-in: records every request, answers with the same finished result. The
// preview it hands is its own, as a program's is.
struct FakeCache {
    std::vector<std::string> requested;
    // What a finished request yields: a path to a picture file, or nullopt when the cache has no
    // file. Set it before changing the preview, because the overlay asks as it opens.
    std::optional<QString> answer;
    // Takes precedence over the answer: while it is set, requests stay unanswered.
    bool pending = false;
    ValueNotifier<FileDBPtr> preview;
    // The returned closure and notifier pointer both refer to this object, so it must stay in
    // place and outlive the host that receives them. The fixture ensures that by destroying the
    // window, and the host with it, in TearDown().
    ThumbnailPreviewDeps deps() {
        return {[this](const FileDBPtr& f) {
            // Recorded before the pending check, so a request that gets no answer is still
            // counted.
            requested.push_back(f->uuidAndVersionId());
            // The promise is a temporary that nobody keeps, so nothing can fulfil it later and the
            // overlay stays in its waiting state.
            if (pending) return rest::Promise<std::optional<QString>>().future();
            return ThumbnailCache::Result::ready(answer);
        },
                &testProgram().services().keys, &preview};
    }
};

// A key event through the application's key filter, as the system would deliver it.
void sendKey(QWidget* window, QEvent::Type type, int key, bool autoRepeat = false) {
    // Keys go to the focused widget, as they do in a running application; the window is the
    // fallback when nothing has focus. sendEvent() delivers synchronously, so the caller can check
    // the result on the next line without waiting.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        cache_.preview.setValue(nullptr);
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 600);
        auto* layout = new QVBoxLayout(window_.get());
        // Without margins the host fills the whole window, 900 by 600, so the overlay's geometry
        // follows from the window's size alone.
        layout->setContentsMargins(0, 0, 0, 0);
        strip_ = new QLabel(QStringLiteral("tab strip"));
        host_ = new ThumbnailPreviewHost(strip_, window_.get(), cache_.deps());
        layout->addWidget(host_);
        window_->show();
        // Geometry is settled once the window is shown and laid out, and several tests compare
        // rectangles. A failed assertion here also makes the test body be skipped, so no test runs
        // against a half-built fixture.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        dataset_ = datasetWithThumbnails(5);
    }
    void TearDown() override {
        // Closing the preview first takes the overlay down while its host still exists. The window
        // then deletes the strip and the host, which are held here as plain pointers because the
        // widget tree owns them.
        cache_.preview.setValue(nullptr);
        window_.reset();
        // No event loop runs between tests, so objects waiting on deleteLater() would live on into
        // the next one; this call deletes them now, whatever their receiver.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string shown() const {
        // Reads the notifier, not the overlay: a step or a close counts once it has changed this
        // shared value, and the host follows from there.
        auto v = cache_.preview.value();
        return v ? v->uuid : std::string("none");
    }

    FakeCache cache_;
    std::unique_ptr<QWidget> window_;
    QLabel* strip_ = nullptr;
    ThumbnailPreviewHost* host_ = nullptr;
    DatasetDBPtr dataset_;
};

TEST_F(PreviewTest, HostShowsAnOverlayPerFileVersionOverTheKeptChild) {
    EXPECT_EQ(host_->overlay(), nullptr);
    EXPECT_EQ(host_->child(), strip_);
    EXPECT_EQ(strip_->geometry(), host_->rect());
    cache_.preview.setValue(thumb(dataset_, 2));
    auto* first = host_->overlay();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key(), "t2_7");
    EXPECT_EQ(first->file(), thumb(dataset_, 2));
    EXPECT_EQ(first->geometry(), host_->rect());
    EXPECT_TRUE(first->isVisible());
    cache_.preview.setValue(thumb(dataset_, 3));
    ASSERT_NE(host_->overlay(), nullptr);
    // Compared by address alone, since the first overlay has been replaced and must not be used
    // any more.
    EXPECT_NE(host_->overlay(), first);
    EXPECT_EQ(host_->overlay()->key(), "t3_7");
    EXPECT_EQ(host_->child(), strip_);  // the strip is never rebuilt
    cache_.preview.setValue(nullptr);
    EXPECT_EQ(host_->overlay(), nullptr);
}

TEST_F(PreviewTest, EscapeClosesAndReleasesNeverAct) {
    cache_.preview.setValue(thumb(dataset_, 2));
    sendKey(window_.get(), QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(shown(), "t2");
    sendKey(window_.get(), QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(shown(), "t2");
    sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(shown(), "none");
    EXPECT_EQ(host_->overlay(), nullptr);
}

TEST_F(PreviewTest, KeyTable) {
    struct Case {
        QEvent::Type type;
        int key;
        bool repeat;
        bool taken;
    };
    const Case cases[] = {
        {QEvent::KeyRelease, Qt::Key_Left, false, false},
        {QEvent::KeyPress, Qt::Key_A, false, false},
        {QEvent::KeyPress, Qt::Key_Up, false, false},
        {QEvent::KeyPress, Qt::Key_Left, false, true},
        {QEvent::KeyPress, Qt::Key_Right, true, true},
        {QEvent::KeyPress, Qt::Key_Escape, true, true},
    };
    for (const auto& c : cases) {
        // Back to the middle thumbnail for each case, because a taken key changes the state: Left
        // moves to thumbnail 2 and Escape closes the overlay that the next case needs.
        cache_.preview.setValue(thumb(dataset_, 3));
        ASSERT_NE(host_->overlay(), nullptr);
        QKeyEvent event(c.type, c.key, Qt::NoModifier, QString(), c.repeat);
        // Called directly to see the return value, which says whether the overlay claims the key;
        // an unclaimed one is left to the rest of the application.
        EXPECT_EQ(host_->overlay()->_onKey(event), c.taken) << c.key;
    }
}

TEST_F(PreviewTest, ArrowsStepWithoutWrapAndHeldKeysRepeat) {
    cache_.preview.setValue(thumb(dataset_, 1));
    sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Left);
    EXPECT_EQ(shown(), "t1");  // first: nothing before it
    ASSERT_NE(host_->overlay()->previousButton(), nullptr);
    EXPECT_FALSE(host_->overlay()->previousButton()->isEnabled());
    EXPECT_TRUE(host_->overlay()->nextButton()->isEnabled());

    // Right held down: one press, then the system's repeats (each a release and a press).
    sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Right);
    EXPECT_EQ(shown(), "t2");
    // Starting at thumbnail 2, three repeated presses lead to 3, 4 and 5. The releases in between
    // carry the repeat flag too and must add no steps of their own.
    for (int i = 0; i < 3; ++i) {
        sendKey(window_.get(), QEvent::KeyRelease, Qt::Key_Right, true);
        sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Right, true);
    }
    EXPECT_EQ(shown(), "t5");
    sendKey(window_.get(), QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(shown(), "t5");
    sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Right);
    EXPECT_EQ(shown(), "t5");  // last: nothing after it
    EXPECT_FALSE(host_->overlay()->nextButton()->isEnabled());
    EXPECT_TRUE(host_->overlay()->previousButton()->isEnabled());
    // The overlay is fetched anew for each click, because a step shows another file and the host
    // builds a new overlay for it.
    host_->overlay()->previousButton()->click();
    EXPECT_EQ(shown(), "t4");
    host_->overlay()->nextButton()->click();
    EXPECT_EQ(shown(), "t5");
}

TEST_F(PreviewTest, NavigatorCounterAndTooltips) {
    cache_.preview.setValue(thumb(dataset_, 3));
    auto* overlay = host_->overlay();
    ASSERT_NE(overlay->navigator(), nullptr);
    EXPECT_EQ(overlay->counter()->text(), "3 / 5");
    EXPECT_EQ(overlay->previousButton()->toolTip(), "Previous thumbnail (Left arrow)");
    EXPECT_EQ(overlay->nextButton()->toolTip(), "Next thumbnail (Right arrow)");
    EXPECT_EQ(overlay->closeButton()->toolTip(), "Close preview (Esc)");
    // Centred, 12 pixels above the bottom edge.
    const QRect nav = overlay->navigator()->geometry();
    // One pixel of tolerance, as both the centre of a QRect and the halved width are rounded to
    // whole pixels.
    EXPECT_NEAR(nav.center().x(), overlay->width() / 2, 1);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in an overlay 600
    // high the pill ends at row 587, and 600 - 587 - 1 = 12.
    EXPECT_EQ(overlay->height() - nav.bottom() - 1, 12);
}

TEST_F(PreviewTest, BothNeighboursAskedOfTheCacheAtStart) {
    cache_.preview.setValue(thumb(dataset_, 3));
    EXPECT_NE(std::find(cache_.requested.begin(), cache_.requested.end(), "t2_7"), cache_.requested.end());
    EXPECT_NE(std::find(cache_.requested.begin(), cache_.requested.end(), "t4_7"), cache_.requested.end());
    EXPECT_NE(std::find(cache_.requested.begin(), cache_.requested.end(), "t3_7"), cache_.requested.end());
    // Exactly three: the picture and its two neighbours, none asked for twice.
    EXPECT_EQ(cache_.requested.size(), 3u);
    cache_.requested.clear();
    cache_.preview.setValue(thumb(dataset_, 1));  // only one neighbour inside
    // Here the order counts as well: the neighbour's request comes before that of the picture
    // itself.
    EXPECT_EQ(cache_.requested, (std::vector<std::string>{"t2_7", "t1_7"}));
}

TEST_F(PreviewTest, SingleThumbnailHasNoNavigatorButArrowsAreTaken) {
    auto single = datasetWithThumbnails(1);
    cache_.preview.setValue(thumb(single, 1));
    auto* overlay = host_->overlay();
    EXPECT_EQ(overlay->navigator(), nullptr);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // Dispatched straight to the key filter because sendKey() does not report whether a key was
    // taken. With one thumbnail there is nowhere to step, yet the arrows must not fall through to
    // the widgets below.
    EXPECT_TRUE(testProgram().services().keys.dispatch(left));
    EXPECT_TRUE(testProgram().services().keys.dispatch(right));
    EXPECT_EQ(shown(), "t1");
}

// A dialog opened over the window while the preview shows takes the keys: Escape closes the
// dialog, not the preview, and the arrows move nothing below it.
TEST_F(PreviewTest, KeysOnADialogOverThePreviewAreTheDialogs) {
    cache_.preview.setValue(thumb(dataset_, 2));
    vardelo::testing::ActiveDialog opened;
    // An assertion that fails inside a helper leaves just the helper, so this wrapper is needed to
    // stop the test before it uses an unset dialog or button.
    ASSERT_NO_FATAL_FAILURE(vardelo::testing::openActiveDialog(window_.get(), QStringLiteral("No dataset Found"), opened));
    QPointer<TitledDialog>& dialog = opened.dialog;
    QPushButton* close = opened.button;
    QTest::keyClick(close, Qt::Key_Right);
    EXPECT_EQ(shown(), "t2");
    QTest::keyClick(close, Qt::Key_Escape);
    // Closing may hide the dialog or delete it; the QPointer turns null on deletion, so both count
    // as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
    EXPECT_EQ(shown(), "t2");
    // The dialog gone, the preview has its keys again.
    sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(shown(), "none");
}

TEST_F(PreviewTest, AVersionOutsideTheThumbnailsShowsNoNavigatorAndEscapeStillCloses) {
    auto stray = std::make_shared<FileDB>();
    stray->uuid = "stray";
    stray->name = "picture.png";
    stray->filename = "picture.png";
    stray->dataset = dataset_;
    cache_.preview.setValue(stray);
    // The dataset does have five thumbnails, but this file is not among them, so it has no
    // position to count or step from.
    EXPECT_EQ(host_->overlay()->navigator(), nullptr);
    sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Right);
    EXPECT_EQ(shown(), "stray");
    sendKey(window_.get(), QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(shown(), "none");
}

TEST_F(PreviewTest, PositionIsFoundByFileUuidWhateverTheVersion) {
    const auto list = ThumbnailPreviewOverlay::thumbnailsOf(*thumb(dataset_, 1));
    ASSERT_EQ(list.size(), 5u);
    FileDB older = *thumb(dataset_, 4);
    older.versionId = 1;
    // Zero-based and in sorted order: thumbnail 4 is at index 3, whereas the stored order 5, 4, 3,
    // 2, 1 would put it at 1. The copy has version 1 and the list version 7, so a match on the
    // full key would fail.
    EXPECT_EQ(ThumbnailPreviewOverlay::_indexOf(list, older), 3);
    FileDB other;
    other.uuid = "nope";
    EXPECT_EQ(ThumbnailPreviewOverlay::_indexOf(list, other), -1);
    EXPECT_EQ(ThumbnailPreviewOverlay::_indexOf({}, older), -1);
}

TEST_F(PreviewTest, TitleTakesTheFirstLineOfTheDatasetName) {
    auto d = datasetWithThumbnails(2, "Cooling run\nsecond line\nthird");
    EXPECT_EQ(ThumbnailPreviewOverlay::titleFor(*thumb(d, 1)), "Cooling run  |  __thumbnail_1.png");
    auto orphan = std::make_shared<FileDB>();
    orphan->name = "x.png";
    // Without a dataset the name part is empty but the separator stays.
    EXPECT_EQ(ThumbnailPreviewOverlay::titleFor(*orphan), "  |  x.png");
    cache_.preview.setValue(thumb(d, 2));
    EXPECT_EQ(host_->overlay()->title(), "Cooling run  |  __thumbnail_2.png");
}

TEST_F(PreviewTest, ClicksOnTheBackgroundCloseButNotOnTheNavigator) {
    cache_.preview.setValue(thumb(dataset_, 3));
    auto* overlay = host_->overlay();
    auto* nav = overlay->navigator();
    ASSERT_NE(nav, nullptr);
    // Between the buttons: the counter's spot, which is the pill's background.
    QTest::mouseClick(nav, Qt::LeftButton, {}, QPoint(nav->width() / 2, 1));
    EXPECT_EQ(shown(), "t3");
    // Qt hands a mouse event that a widget ignores to its parent, so the pill has to consume
    // clicks beside its buttons or they would close the preview.
    QTest::mouseClick(nav, Qt::LeftButton, {}, QPoint(3, nav->height() / 2));
    EXPECT_EQ(shown(), "t3");
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(overlay->width() / 2, overlay->height() / 2));
    EXPECT_EQ(shown(), "none");
    cache_.preview.setValue(thumb(dataset_, 3));
    host_->overlay()->closeButton()->click();
    EXPECT_EQ(shown(), "none");
}

TEST_F(PreviewTest, PictureTexts) {
    QTemporaryDir dir;
    // No file from the cache.
    cache_.answer = std::nullopt;
    // Each case switches to a different thumbnail from the one before, so the notifier really
    // changes and a new overlay asks for the new answer. This answer is ready at once, hence no
    // wait.
    cache_.preview.setValue(thumb(dataset_, 1));
    EXPECT_EQ(host_->overlay()->imageText(), "The image is not available.");
    EXPECT_EQ(host_->overlay()->picture(), nullptr);
    // A file that is no picture.
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    cache_.answer = junk.fileName();
    cache_.preview.setValue(thumb(dataset_, 2));
    // Decoded on a worker: the text comes a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host_->overlay()->imageText() == "The image could not be displayed."; }, 30000))
        << host_->overlay()->imageText().toStdString();
    // A picture whose header claims more pixels than the decoder takes: refused, said so.
    cache_.answer = testing::writeHugeHeaderPng(dir.filePath("huge.png"), 40000, 40000);
    cache_.preview.setValue(thumb(dataset_, 1));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return host_->overlay()->imageText() == "The image is too large to show (40000 x 40000 pixels)."; }, 30000))
        << host_->overlay()->imageText().toStdString();
    // A picture.
    cache_.answer = writePng(dir.filePath("ok.png"), QSize(300, 200));
    cache_.preview.setValue(thumb(dataset_, 3));
    // Asserted, not just expected, because the picture is dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host_->overlay()->picture() != nullptr; }, 30000));
    EXPECT_EQ(host_->overlay()->imageText(), QString());
    EXPECT_EQ(host_->overlay()->picture()->image().size(), QSize(300, 200));
    // Still waiting for the cache: nothing at all.
    cache_.pending = true;
    cache_.preview.setValue(thumb(dataset_, 4));
    // The text is empty both while waiting and once a picture is shown; picture() tells the two
    // apart.
    EXPECT_EQ(host_->overlay()->imageText(), QString());
    EXPECT_EQ(host_->overlay()->picture(), nullptr);
}

TEST(PreviewImage, DecodingStaysWithin4096) {
    struct Case {
        QSize picture, expected;
    };
    const Case cases[] = {
        {{300, 200}, {300, 200}},
        {{4096, 4096}, {4096, 4096}},
        {{8192, 2048}, {4096, 1024}},
        {{1000, 10000}, {409, 4096}},  // whole pixels, rounded down
    };
    // The larger side decides the factor and small pictures are not enlarged: 1000 x 10000 shrinks
    // by 0.4096, giving 409.6 x 4096, cut to 409 x 4096.
    for (const auto& c : cases) EXPECT_EQ(sizeWithin(c.picture, {4096, 4096}), c.expected) << c.picture.width();

    testing::ensureApp();
    QTemporaryDir dir;
    const QString big = writePng(dir.filePath("wide.png"), QSize(6000, 300));
    const QImage decoded = decodeImageWithin(big, QSize(4096, 4096));
    // 300 * 4096 / 6000 is 204.8, rounded down to 204 as in sizeWithin().
    EXPECT_EQ(decoded.size(), QSize(4096, 204));
    EXPECT_TRUE(decodeImageWithin(dir.filePath("missing.png"), QSize(4096, 4096)).isNull());
}

TEST(PreviewImage, ZoomStaysBetweenATenthAndTwentyTimesAndFitsContained) {
    testing::ensureApp();
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    ZoomPanImage view(image, ThumbnailPreviewOverlay::kPictureZoom);
    // The 400 x 200 picture is halved to fit the width of 200, leaving 100 rows that are centred
    // from (200 - 100) / 2 = 50.
    EXPECT_EQ(view.pictureRect(QSizeF(200, 200)), QRectF(0, 50, 200, 100));
    view.setScale(100);
    EXPECT_EQ(view.scale(), 20);
    view.setScale(0.001);
    EXPECT_EQ(view.scale(), 0.1);
    // Painted into an image: the picture's colour in the middle, the edges left alone.
    view.setScale(1);
    QImage canvas(200, 200, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    view.paintInto(p, canvas.rect());
    // The painter must be finished before the canvas is read.
    p.end();
    // At scale 1 the picture covers rows 50 to 149, so row 100 is red and row 10 keeps the white
    // background.
    EXPECT_EQ(canvas.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(100, 10), QColor(Qt::white));
}

// ---- the tour keeps Escape while no preview is shown ----

TEST_F(PreviewTest, EscapeStillReachesAnOpenTourWithoutPreview) {
    using namespace onboarding;
    const QString tour = QStringLiteral("sync_page_tour");
    auto* target = new QPushButton(QStringLiteral("target"), window_.get());
    target->show();
    buildTourShowcase(testProgram().services().tour, target, window_.get(), QStringLiteral("A step."), "t-preview", tour, QStringLiteral("Step"));
    int dismissed = 0;
    testProgram().services().tour.registerTour(tour, [] {}, [&dismissed] { ++dismissed; });
    SyncTourKeyboard::ensureInstalled(testProgram().services().tour, testProgram().services().keys);
    // A preview opened and closed again leaves no handler behind.
    cache_.preview.setValue(thumb(dataset_, 2));
    cache_.preview.setValue(nullptr);
    testProgram().services().tour.start(tour, {"t-preview"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return testProgram().services().tour.isStepShown(tour); }, 30000));
    // Escape has to start from a widget in the window, as it would for a user, and find its way to
    // the tour through the key filter.
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(testProgram().services().tour.isStepShown(tour));
    EXPECT_EQ(dismissed, 1);
    // The tour service belongs to the test program, not to this fixture, and the callback refers
    // to the local counter, so the registration must go before the test returns.
    testProgram().services().tour.unregisterTour(tour);
}

}  // namespace
}  // namespace vardelo
