// The gesture areas over the plot area (both axes) and over an axis strip (that axis). This
// is the one place that turns the platform's pointer, wheel, trackpad and touch events into
// zoom-and-pan steps; the steps themselves are ZoomPanController's.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "plot_lib/gestures/zoom_pan_controller.h"

namespace vardelo::plot {

class ZoomPanArea : public QWidget {
  public:
    // PlotZoomPanArea: the content fills the area; both axes.
    static ZoomPanArea* PlotZoomPanArea(ViewTransform& transform, QWidget* content, AxisData* xAxis,
                                        AxisData* yAxis, CursorValue& cursor, std::function<void()> onViewChanged,
                                        QWidget* parent = nullptr);
    // AxisZoomPanArea: one axis, x or y after the axis' own flag.
    static ZoomPanArea* AxisZoomPanArea(ViewTransform& transform, AxisData* axis, CursorValue& cursor,
                                        std::function<void()> onViewChanged, QWidget* parent = nullptr);
    ~ZoomPanArea() override;

    ZoomPanController& controller() { return controller_; }
    QWidget* content() const { return content_; }
    // Replaces the wrapped content (the old one is deleted); gestures under way go on.
    void setContent(QWidget* content);
    // The menu items' actions, as the menu runs them.
    void showContextMenu(QPoint localPos);
    void copyCoordinate(bool x);

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    ZoomPanArea(ZoomPanController controller, QWidget* content, QWidget* parent);
    void handleTouch(QEvent* event);

    ZoomPanController controller_;
    QPointer<QWidget> content_;
    QPointF pressPos_;
    bool primaryPan_ = false;
    double nativeScale_ = 1;
    QPointF nativeFocal_;
    QPointF scrollFocal_;
    bool scrolling_ = false;
    QPointF touchStartSpan_;
    double touchStartDistance_ = 0;
    int touchPoints_ = 0;
};

}  // namespace vardelo::plot
