// The x axis strip below the plot area and the y axis strip to its left: ticks and labels,
// the title with its unit, the offset text, the "log" switch and an axis zoom area.
#pragma once

#include <functional>
#include <limits>

#include <QWidget>

#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/axis/log_toggle_button.h"
#include "plot_lib/plots/axis/tick_layout.h"
#include "plot_lib/utility/math_text.h"

namespace vardelo::plot {

struct AxisStripConfig {
    AxisData* axis = nullptr;
    ViewTransform* transform = nullptr;
    std::function<void()> onViewChanged;
    CursorValue* cursor = nullptr;
    PlotTheme theme;
    bool isLog = false;
    std::function<void(bool)> onLogToggle;
};

// The title of an axis at size 17 and its offset text at size 15.
// The axis title; with a finite maxWidth its label is cut to fit, the unit kept whole.
MathText axisTitle(const AxisData& axis, const PlotTheme& theme,
                   double maxWidth = std::numeric_limits<double>::infinity());
MathText axisOffsetText(const AxisData& axis, const PlotTheme& theme);

class xAxis : public QWidget {
  public:
    explicit xAxis(AxisStripConfig config, QWidget* parent = nullptr);
    // The strip's height for a width: the label band plus 25, at least 40. Generates the ticks.
    double planFor(double width);
    const XTickPlan& plan() const { return plan_; }
    const TickMap& ticks() const { return ticks_; }
    ZoomPanArea* zoomArea() const { return zoomArea_; }
    LogToggleButton* logButton() const { return logButton_; }
    // Paints ticks and title band into any painter, for the current size.
    void render(QPainter& painter);
    // After a change of the view: plans again and shows the log switch with the new flag.
    void rebuild(bool isLog);

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    AxisStripConfig config_;
    XTickPlan plan_;
    TickMap ticks_;
    double plannedWidth_ = -1;
    ZoomPanArea* zoomArea_;
    LogToggleButton* logButton_;
};

class yAxis : public QWidget {
  public:
    explicit yAxis(AxisStripConfig config, QWidget* parent = nullptr);
    // The strip's width for a height (ticksWidth + 22, at least 70). Generates the ticks.
    double planFor(double height);
    const YAxisPlan& plan() const { return plan_; }
    const TickMap& ticks() const { return ticks_; }
    ZoomPanArea* zoomArea() const { return zoomArea_; }
    LogToggleButton* logButton() const { return logButton_; }
    void render(QPainter& painter);
    void rebuild(bool isLog);
    // The offset text's place: below the log switch in the top left corner.
    QRectF offsetTextRect() const;

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    double topReserve() const;

    AxisStripConfig config_;
    YAxisPlan plan_;
    TickMap ticks_;
    double plannedHeight_ = -1;
    ZoomPanArea* zoomArea_;
    LogToggleButton* logButton_;
};

// Title bands: the x band (title bottom centre, offset bottom right) and the y band (both
// turned to read upwards; title just left of the tick labels, offset at the top left).
// rightReserve: room kept free at the right for the log switch.
void xAxisLabelPlotter(QPainter& painter, const AxisData& axis, const PlotTheme& theme, QSizeF band,
                       double rightReserve = 0);
// topReserve: room kept free at the top for the log switch, above the offset text.
void yAxisLabelplotter(QPainter& painter, const AxisData& axis, const PlotTheme& theme, double height,
                       double ticksWidth, double width, double topReserve = 0);
// Where the y band's offset text stands in the strip (empty without an offset).
QRectF yAxisOffsetRect(const AxisData& axis, const PlotTheme& theme, double topReserve);

}  // namespace vardelo::plot
