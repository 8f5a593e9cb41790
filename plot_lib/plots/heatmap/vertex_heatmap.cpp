/*
 * Paints a heatmap's frame and cells, where the view transform picks the part of the unit square
 * that fills the area. The cells are first rendered into an image of device pixels, from a cell
 * raster when one is usable and otherwise from the triangle meshes, and that image is then laid
 * over the frame. The painter renders anew on each call, while the widget keeps its last image
 * with a key of what it was drawn from and renders again when the key differs. On a changed view
 * the widget informs its refiner before rendering, since the refiner's finer raster is part of the
 * key.
 */
#include "plot_lib/plots/heatmap/vertex_heatmap.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QPainter>

#include <quvo/memory_advice.h>

#include "netcdf4_agent/streams/cell_raster.h"
#include "netcdf4_agent/streams/triangle_mesh.h"

namespace vardelo::plot {

// Example: width 40, s0 = 0.5 and t12 = 0.25 give X = 80u - 20, so u from 0.25 to 0.75 fills the
// width. In y the shift counts upwards although v runs down: height 30 with s5 = t13 = 0.5 gives Y
// = 60v, the upper half.
QTransform unitSquareTransform(const ViewTransform& view, QSizeF size) {
    const double w = size.width(), h = size.height();
    const double s0 = view[0], s5 = view[5], t12 = view[12], t13 = view[13];
    // X = w (u - t12) / s0;  Y = h - h (1 - v - t13) / s5.
    return QTransform(w / s0, 0, 0, h / s5, -w * t12 / s0, h - h / s5 + h * t13 / s5);
}

// Maps the area's rectangle back through the inverse transform. An area without width or height
// has no inverse and yields a default region.
netcdf4_agent::UnitRegion visibleUnitRegion(const ViewTransform& view, QSizeF size) {
    const QTransform toArea = unitSquareTransform(view, size);
    if (!toArea.isInvertible()) return {};
    const QRectF r = toArea.inverted().mapRect(QRectF(QPointF(0, 0), size));
    return {r.left(), r.top(), r.right(), r.bottom()};
}

// One missing or released mesh rules the raster out, so releasing a result's meshes also stops its
// raster from being drawn.
const netcdf4_agent::CellRaster* VertexHeatMapPainter::rasterInUse() const {
    if (!raster_ || !*raster_) return nullptr;  // a raster from the worker comes without meshes
    for (const auto& mesh : meshes_)
        if (!mesh || mesh->isReleased()) return nullptr;
    return raster_->get();
}

// The pen is centred on the area's edge, so 0.75 of its 1.5 width falls inside; the clip in
// cellsInto starts at that same distance.
void VertexHeatMapPainter::paintFrame(QPainter& painter, QSizeF size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(QPointF(0, 0), size));
    painter.restore();
}

namespace {

// QImage hands its cleanup function a single pointer, and unmapping needs both the address and the
// length.
struct MappedPixels {
    void* block;
    std::size_t bytes;
};

// A large image's pixels in a block of their own advised for huge pages: on this kind of
// machine a fresh 4 KiB page costs tens of microseconds to fault in, and a 1600 x 900 view's
// cells take 1,400 of them.
QImage freshImage(int width, int height) {
    constexpr std::size_t kMappedBytes = std::size_t{4} << 20;
    // Widened before multiplying so that large sizes don't overflow int. 1600 x 900 gives
    // 5,760,000 bytes, above the 4 MiB threshold; 800 x 500 gives 1,600,000 and takes an ordinary
    // image.
    const std::size_t bytes = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4;
    if (bytes < kMappedBytes) return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    void* block = nullptr;
    try {
        block = quvo::mapHugeBlock(bytes);
    } catch (const std::bad_alloc&) {
        return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    }
    auto* pixels = new MappedPixels{block, bytes};
    // The image doesn't own the block: the cleanup function unmaps it once the last QImage sharing
    // these pixels is gone.
    return QImage(
        static_cast<uchar*>(block), width, height, qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            auto* p = static_cast<MappedPixels*>(info);
            quvo::unmapHugeBlock(p->block, p->bytes);
            delete p;
        },
        pixels);
}

}  // namespace

QImage VertexHeatMapPainter::cells(QSizeF size, double dpr) const {
    QImage image;
    cellsInto(image, size, dpr);
    return image;
}

void VertexHeatMapPainter::cellsInto(QImage& image, QSizeF size, double dpr) const {
    const double w = size.width(), h = size.height();
    const int pw = static_cast<int>(std::ceil(w * dpr)), ph = static_cast<int>(std::ceil(h * dpr));
    // The caller's buffer is reused when it fits. A shared one is replaced, because writing to it
    // would first copy pixels that are about to be cleared.
    if (image.width() != pw || image.height() != ph || image.format() != QImage::Format_ARGB32_Premultiplied ||
        !image.isDetached())
        image = freshImage(pw, ph);
    if (image.isNull()) return;
    // Clears a reused buffer's old cells, and lets the frame show through wherever no cell is
    // drawn.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    // The rasteriser clips by pixel centres, so the cells never cover the frame's inner half.
    const QRectF clip(0.75 * dpr, 0.75 * dpr, (w - 1.5) * dpr, (h - 1.5) * dpr);
    const QTransform toArea = unitSquareTransform(transform_, size);
    // A zero scale in the view divides to infinity, which the invertibility test alone may not
    // catch; the image then stays transparent.
    if (!toArea.isInvertible() || !std::isfinite(toArea.m11()) || !std::isfinite(toArea.m22())) return;
    const QTransform toPixels = toArea * QTransform::fromScale(dpr, dpr);
    if (const netcdf4_agent::CellRaster* raster = rasterInUse()) {
        MeshRasterizer::drawRaster(image, toPixels, clip, *raster);
        // Drawn second, so that the finer cells lie over the coarser ones.
        if (finer_) MeshRasterizer::drawRaster(image, toPixels, clip, *finer_, true);
    } else {
        MeshRasterizer::shared().draw(image, toPixels, clip, meshes_);
    }
    image.setDevicePixelRatio(dpr);
}

void VertexHeatMapPainter::paint(QPainter& painter, QSizeF size) const {
    if (size.width() <= 0 || size.height() <= 0) return;
    paintFrame(painter, size);
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Drawn into an image of the device's pixels, then laid on the canvas in one call.
    const QImage image = cells(size, dpr);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}

// Keeps the addresses of the mesh list and the raster reference, so both must outlive the widget;
// the raster pointer may be null.
VertexHeatMapWidget::VertexHeatMapWidget(const MeshList& meshes, const ViewTransform& transform,
                                         const CellRasterRef* raster, QWidget* parent)
    : QWidget(parent), meshes_(&meshes), transform_(transform), raster_(raster) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

const netcdf4_agent::CellRaster* VertexHeatMapWidget::finerInUse() const {
    return refiner_ ? refiner_->finer().get() : nullptr;
}

VertexHeatMapWidget::Key VertexHeatMapWidget::keyNow() const {
    Key key;
    if (refiner_ && refiner_->finer()) {
        key.finer = refiner_->finer();
        key.finerAddress = refiner_->finer().get();
    }
    if (raster_ && *raster_) {
        key.raster = *raster_;
        key.rasterAddress = raster_->get();
    }
    if (!meshes_->empty() && meshes_->front()) {
        key.firstMesh = meshes_->front();
        key.firstMeshAddress = meshes_->front().get();
    }
    key.meshCount = meshes_->size();
    // Releasing a mesh changes neither its address nor the list's length, so the live count is
    // what makes the key differ.
    for (const auto& mesh : *meshes_) key.liveMeshes += mesh && !mesh->isReleased();
    key.s0 = transform_[0];
    key.s5 = transform_[5];
    key.t12 = transform_[12];
    key.t13 = transform_[13];
    key.dpr = devicePixelRatioF();
    key.size = size();
    return key;
}

bool VertexHeatMapWidget::sameKey(const Key& now) const {
    const Key& old = cachedKey_;
    // The key holds weak references and keeps no data alive. A new object may get a freed one's
    // address, so equal addresses count as the same only while the old object still exists; two
    // nulls match.
    auto same = [](const std::weak_ptr<const void>& a, const void* aAddress, const void* bAddress) {
        return aAddress == bAddress && (!aAddress || !a.expired());
    };
    return !cached_.isNull() && same(old.raster, old.rasterAddress, now.rasterAddress) &&
           same(old.firstMesh, old.firstMeshAddress, now.firstMeshAddress) &&
           same(old.finer, old.finerAddress, now.finerAddress) && old.meshCount == now.meshCount &&
           old.liveMeshes == now.liveMeshes && old.s0 == now.s0 && old.s5 == now.s5 && old.t12 == now.t12 &&
           old.t13 == now.t13 && old.dpr == now.dpr && old.size == now.size;
}

void VertexHeatMapWidget::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    VertexHeatMapPainter::paintFrame(painter, size());
    // A repaint over an unchanged view (an overlay moved, the pointer's read-out changed) takes
    // the cells drawn last time.
    Key key = keyNow();
    if (!sameKey(key) && refiner_ && rasterInUse()) {
        // A new view: the refiner may drop its finer raster (zoomed out) or ask for one.
        refiner_->viewChanged(visibleUnitRegion(transform_, size()));
        // Taken again because the call may have changed the finer raster; a stale key would force
        // another render at the next paint.
        key = keyNow();
    }
    if (!sameKey(key)) {
        cellPainter().cellsInto(cached_, size(), key.dpr);
        cachedKey_ = std::move(key);
        ++cellRenders_;
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(0, 0), cached_);
}

}  // namespace vardelo::plot
