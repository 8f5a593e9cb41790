// The "log" switch of the axes and the colour bar. It keeps no state: a press reports the
// negated flag, and the switch shows a new flag only when it is made again with it.
#pragma once

#include <functional>

#include <QAbstractButton>

#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

class LogToggleButton : public QAbstractButton {
  public:
    LogToggleButton(bool isLog, std::function<void(bool)> onToggle, const PlotTheme& theme,
                    QWidget* parent = nullptr);
    bool isLog() const { return isLog_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QFont labelFont() const;

    bool isLog_;
    std::function<void(bool)> onToggle_;
    PlotTheme theme_;
};

}  // namespace vardelo::plot
