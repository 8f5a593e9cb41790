// The colour bar beside a heatmap: the zMax text, the gesture area with the painted bar, the
// zMin text, the title turned to read upwards and the "log" switch in the top-right corner.
#pragma once

#include <functional>

#include <QWidget>

#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/utility/math_text.h"
#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

class CBarGesturesDetector;
class LogToggleButton;

// A LogToggleButton turned a quarter turn counter-clockwise.
class RotatedLogToggle : public QWidget {
  public:
    RotatedLogToggle(bool isLog, std::function<void(bool)> onToggle, const PlotTheme& theme, QWidget* parent = nullptr);
    LogToggleButton* button() const { return button_; }
    QSize sizeHint() const override;
    void click();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    LogToggleButton* button_;
};

class ColorBarWidget : public QWidget {
  public:
    static constexpr int kWidth = 70;

    ColorBarWidget(CBarData& data, bool isLog, std::function<void(bool)> onLogToggle, PlotTheme theme,
                   QWidget* parent = nullptr);
    // Shows the model as it is now, with the log switch at the flag.
    void rebuild(bool isLog);
    void callUpdate();

    CBarGesturesDetector* gestures() const { return gestures_; }
    RotatedLogToggle* logToggle() const { return logToggle_; }
    const QString& maxText() const { return maxText_; }
    const QString& minText() const { return minText_; }
    const QString& title() const { return title_; }
    // The title as drawn: its label cut with "…" where it would reach the log switch's height
    // (the unit kept whole, and a note when infinite values are left out), and where
    // it stands (turned, so its width runs up the bar).
    MathText shownTitle() const;
    QRectF titleRect() const;
    QSize sizeHint() const override { return {kWidth, 200}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void layoutParts();

    CBarData& data_;
    bool isLog_;
    std::function<void(bool)> onLogToggle_;
    PlotTheme theme_;
    CBarGesturesDetector* gestures_;
    RotatedLogToggle* logToggle_ = nullptr;
    QString maxText_, minText_, title_, titleLabel_, titleUnit_;
};

}  // namespace vardelo::plot
