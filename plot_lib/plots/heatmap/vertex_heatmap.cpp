#include "plot_lib/plots/heatmap/vertex_heatmap.h"

#include <cmath>

#include <QPainter>

namespace vardelo::plot {

QTransform unitSquareTransform(const ViewTransform& view, QSizeF size) {
    const double w = size.width(), h = size.height();
    const double s0 = view[0], s5 = view[5], t12 = view[12], t13 = view[13];
    // X = w (u - t12) / s0;  Y = h - h (1 - v - t13) / s5.
    return QTransform(w / s0, 0, 0, h / s5, -w * t12 / s0, h - h / s5 + h * t13 / s5);
}

void VertexHeatMapPainter::paint(QPainter& painter, QSizeF size) const {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, 0, w, h));

    // The rasteriser clips by pixel centres, so the cells never cover the frame's inner half.
    const QRectF clip(0.75, 0.75, w - 1.5, h - 1.5);
    const QTransform toArea = unitSquareTransform(transform_, size);
    if (toArea.isInvertible() && std::isfinite(toArea.m11()) && std::isfinite(toArea.m22())) {
        // Drawn into an image of the device's pixels, then laid on the canvas in one call.
        const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QImage image(static_cast<int>(std::ceil(w * dpr)), static_cast<int>(std::ceil(h * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QTransform scale = QTransform::fromScale(dpr, dpr);
        MeshRasterizer::shared().draw(image, toArea * scale,
                                      QRectF(clip.left() * dpr, clip.top() * dpr, clip.width() * dpr,
                                             clip.height() * dpr),
                                      meshes_);
        image.setDevicePixelRatio(dpr);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPointF(0, 0), image);
    }
    painter.restore();
}

VertexHeatMapWidget::VertexHeatMapWidget(const MeshList& meshes, const ViewTransform& transform, QWidget* parent)
    : QWidget(parent), meshes_(meshes), transform_(transform) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VertexHeatMapWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    VertexHeatMapPainter(meshes_, transform_).paint(painter, size());
}

}  // namespace vardelo::plot
