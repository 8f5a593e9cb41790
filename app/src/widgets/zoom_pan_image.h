#pragma once

// A picture fitted inside its area with its aspect ratio kept ("contain"), zoomed by the wheel
// and panned by dragging with the left button.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

namespace vardelo {

// A release that ends a drag is taken; a plain click, and every button but the left one, go on
// to the widget below (a copy menu, an overlay's close-on-click).
class ZoomPanImage : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kMinScale = 0.1;
    struct Options {
        // The largest zoom, in times the fitted size.
        double maxScale = 100;
        // The zoom of one wheel notch.
        double wheelStep = 1.2;
        // true: the point under the pointer stays where it is; false: the zoom is about the
        // picture's centre.
        bool zoomAtPointer = true;
        // How far the pointer moves (pixels, along both axes together) before a press is a drag.
        int dragThreshold = 0;
    };

    explicit ZoomPanImage(Options options, QWidget* parent = nullptr);
    ZoomPanImage(QImage image, Options options, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    const Options& options() const { return options_; }
    double scale() const { return scale_; }
    // Clamped to kMinScale .. maxScale; with an anchor (in the widget), the point under it
    // stays where it is.
    void setScale(double scale, std::optional<QPointF> anchor = std::nullopt);
    QPointF offset() const { return offset_; }
    // Where the picture is drawn at the current zoom and pan: in this widget, or in an area of
    // the given size.
    QRectF pictureRect() const { return pictureRect(QSizeF(size())); }
    QRectF pictureRect(const QSizeF& area) const;
    void paintInto(QPainter& painter, const QRect& area) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Options options_;
    QImage image_;
    double scale_ = 1;
    QPointF offset_;
    // The left button's press, while it is held.
    std::optional<QPointF> pressAt_;
    QPointF lastAt_;
    bool dragged_ = false;
};

}  // namespace vardelo
