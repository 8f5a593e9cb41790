// The zoom-and-pan picture of the image viewer and the thumbnail preview, offscreen, through
// real wheel and mouse events: the zoom's bounds and its fixed point, the drag and the clicks
// that go on to the widget below.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "screens/browser/file_viewers/image_viewer.h"
#include "screens/browser/thumbnail_preview/thumbnail_preview.h"
#include "test_support.h"
#include "widgets/zoom_pan_image.h"

namespace vardelo::testing {
namespace {

// Holds the picture and counts the presses and releases that reach it.
class Below : public QWidget {
public:
    QList<Qt::MouseButton> presses, releases;

protected:
    void mousePressEvent(QMouseEvent* e) override { presses << e->button(); }
    void mouseReleaseEvent(QMouseEvent* e) override { releases << e->button(); }
};

struct Fixture {
    explicit Fixture(const ZoomPanImage::Options& options) {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        below.resize(400, 400);
        picture = new ZoomPanImage(image, options, &below);
        picture->setGeometry(below.rect());
        below.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&below));
    }
    void wheel(QPoint at, int notches) {
        QWheelEvent event(QPointF(at), QPointF(picture->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(picture, &event);
    }
    // Presses the left button at `from`, moves through the points, and releases at the last.
    void drag(QPoint from, const QList<QPoint>& through) {
        QTest::mousePress(picture, Qt::LeftButton, {}, from);
        for (const QPoint& p : through) QTest::mouseMove(picture, p);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, through.isEmpty() ? from : through.last());
    }

    Below below;
    ZoomPanImage* picture;
};

struct Kind {
    const char* name;
    ZoomPanImage::Options options;
};
const Kind kKinds[] = {{"image viewer", ImageViewer::kZoom},
                       {"thumbnail preview", ThumbnailPreviewOverlay::kPictureZoom}};

TEST(ZoomPanImage, TheWheelZoomsWithinItsBoundsAboutThePointerOrTheCentre) {
    ensureApp();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Fixture f(kind.options);
        // 400 x 200 contained in 400 x 400: 400 x 200, centred.
        EXPECT_EQ(f.picture->pictureRect(), QRectF(0, 100, 400, 200));
        // Zoomed in by one notch over a point right of the centre.
        const QPoint at(300, 200);
        const QPointF underBefore = (QPointF(at) - f.picture->pictureRect().topLeft()) / f.picture->scale();
        f.wheel(at, 1);
        EXPECT_DOUBLE_EQ(f.picture->scale(), kind.options.wheelStep);
        const QRectF zoomed = f.picture->pictureRect();
        EXPECT_DOUBLE_EQ(zoomed.width(), 400 * kind.options.wheelStep);
        if (kind.options.zoomAtPointer) {
            // The point of the picture under the pointer is still under it.
            const QPointF underAfter = (QPointF(at) - zoomed.topLeft()) / f.picture->scale();
            EXPECT_NEAR(underAfter.x(), underBefore.x(), 1e-9);
            EXPECT_NEAR(underAfter.y(), underBefore.y(), 1e-9);
        } else {
            EXPECT_EQ(zoomed.center(), QPointF(200, 200));
        }
        // Far in, then far out: held at the bounds.
        f.wheel(at, 60);
        EXPECT_DOUBLE_EQ(f.picture->scale(), kind.options.maxScale);
        f.wheel(at, -200);
        EXPECT_DOUBLE_EQ(f.picture->scale(), ZoomPanImage::kMinScale);
    }
}

TEST(ZoomPanImage, ADragPansAndKeepsItsReleaseAPlainClickGoesOn) {
    ensureApp();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const int threshold = kind.options.dragThreshold;
        Fixture f(kind.options);
        const QPoint start(200, 200);
        // A click that moves no farther than the threshold: no pan, and the widget below gets
        // the release (the thumbnail preview closes on it).
        f.drag(start, {start + QPoint(threshold, 0)});
        EXPECT_EQ(f.picture->offset(), QPointF(0, 0));
        EXPECT_EQ(f.below.releases, QList<Qt::MouseButton>({Qt::LeftButton}));
        // A drag: past the threshold the picture follows the pointer from where it was
        // pressed, and the release is kept.
        f.below.releases.clear();
        f.drag(start, {start + QPoint(threshold + 1, 0), start + QPoint(threshold + 31, 20)});
        EXPECT_EQ(f.picture->offset(), QPointF(threshold + 31, 20));
        EXPECT_TRUE(f.below.releases.isEmpty());
        EXPECT_EQ(f.picture->pictureRect(), QRectF(0, 100, 400, 200).translated(f.picture->offset()));
        // Moves without the button pan nothing.
        QTest::mouseMove(f.picture, start + QPoint(-50, -50));
        EXPECT_EQ(f.picture->offset(), QPointF(threshold + 31, 20));
        // Other buttons go on, press and release (the image viewer's copy menu).
        QTest::mouseClick(f.picture, Qt::RightButton, {}, start);
        EXPECT_EQ(f.below.presses, QList<Qt::MouseButton>({Qt::RightButton}));
        EXPECT_EQ(f.below.releases, QList<Qt::MouseButton>({Qt::RightButton}));
        EXPECT_EQ(f.picture->offset(), QPointF(threshold + 31, 20));
    }
}

}  // namespace
}  // namespace vardelo::testing
