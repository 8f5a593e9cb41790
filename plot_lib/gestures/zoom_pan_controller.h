// What the zoom areas do with the pointer, without widgets: wheel, right-button drag zoom,
// pan, pinch, two-pointer pan, hover and the resets. The transform is edited in place.
#pragma once

#include <functional>

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/plots/axis/view_transform.h"
#include "plot_lib/utility/observable.h"

namespace vardelo::plot {

class ZoomPanController {
  public:
    // Over the plot area: both axes.
    ZoomPanController(ViewTransform& transform, AxisData* xAxis, AxisData* yAxis, CursorValue& cursor,
                      std::function<void()> onViewChanged);
    // Over one axis strip: that axis only.
    static ZoomPanController forAxis(ViewTransform& transform, AxisData* axis, CursorValue& cursor,
                                     std::function<void()> onViewChanged);

    bool isAxisArea() const { return axisArea_; }
    void setSize(QSizeF size) { size_ = size; }
    QSizeF size() const { return size_; }

    // verticalDelta > 0 scrolls down (the content moves up).
    void wheel(QPointF pos, double verticalDelta);
    void press(QPointF pos, int buttons);  // buttons: 1 primary, 2 secondary, 4 middle
    void move(QPointF pos);
    void release();
    void hover(QPointF pos);
    void scaleStart(QPointF focal);
    void scaleUpdate(QPointF focal, int pointerCount, double scale, double horizontalScale, double verticalScale);

    // "Reset View" / "Reset Axis".
    void resetView();
    // Menu items in order, and the text a copy item puts on the clipboard.
    QStringList menuItems() const;
    QString coordinateText(bool x) const;

    // Gesture state, visible to tests.
    ViewTransform startTransform;
    std::array<double, 3> startTranslation{0, 0, 0};
    CursorPosition lastValue;
    QPointF startPoint{0, 0};
    bool rightDragActive = false;

  private:
    void updateZoom(QPointF p, double sx, double sy);
    void panZoomUpdate(QPointF p, QPointF offset);
    void onChange();
    bool actsOnX() const { return xAxis_ != nullptr; }
    bool actsOnY() const { return yAxis_ != nullptr; }
    double w() const { return size_.width() > 0 ? size_.width() : 1; }
    double h() const { return size_.height() > 0 ? size_.height() : 1; }

    ViewTransform& transform_;
    AxisData* xAxis_;
    AxisData* yAxis_;
    CursorValue& cursor_;
    std::function<void()> onViewChanged_;
    bool axisArea_ = false;
    QSizeF size_{1, 1};
};

}  // namespace vardelo::plot
