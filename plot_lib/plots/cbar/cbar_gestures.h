// The colour bar's gesture area: hover over handles, limit lines and the band between them,
// drags of stops and limits, removal of stops, histogram zoom by wheel and trackpad pinch, the
// "Reset" context menu and the colour-map menu. It wraps the colour bar painter.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

enum class CBarCursor { basic, text, grab, grabbing };
// The platform cursor of each.
Qt::CursorShape cursorShape(CBarCursor cursor);

class CBarGesturesDetector : public QWidget {
  public:
    CBarGesturesDetector(CBarData& data, PlotTheme theme, std::function<void()> onBarChanged, QWidget* parent = nullptr);
    ~CBarGesturesDetector() override;

    // The handlers, with local positions; buttons 1 primary, 2 secondary.
    void pointerHover(QPointF local);
    void pointerDown(QPointF local, QPointF global, int buttons);
    void pointerMove(QPointF local);
    void pointerUp();
    void panZoomStart(QPointF local);
    void panZoomUpdate(QPointF local, double scale);
    void handleScroll(QPointF local, double verticalDelta);

    // State, visible to tests.
    CBarCursor mouseCursor = CBarCursor::basic;
    int hoveredColorHandle = -1;
    int hoveredLimit = -1;
    bool hoveringRegion = false;
    bool draggingColorHandle = false;
    bool draggingLimit = false;
    bool draggingRegion = false;
    int pointersDown = 0;
    double lastPinchScale = 1;
    QWidget* colorMapMenu() const { return menu_.data(); }
    void closeColorMapMenu();

  protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    double barLength() const { return height() - 15.0; }
    void setCursorTo(CBarCursor cursor);
    void changed();
    void createMenuOverlay(QPointF global, QPointF local);
    void showResetMenu(QPointF global);
    // The stop's menu, with its removal.
    void showStopMenu(QPointF global, std::size_t index);

    CBarData& data_;
    PlotTheme theme_;
    std::function<void()> onBarChanged_;
    QPointer<QWidget> menu_;
    QPointF lastPos_;
    double pinchScale_ = 1;
};

}  // namespace vardelo::plot
