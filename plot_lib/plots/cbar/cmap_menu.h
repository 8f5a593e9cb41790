// The colour-map menu: the seven colour maps in rows; the row under the pointer is raised and a
// press applies its map to the colour bar.
#pragma once

#include <functional>

#include <QWidget>

#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

// The row under a pointer y measured from the menu's top edge (7 below the last row).
int checkWhichColorSelected(double y);

class CMapSelectionMenu : public QWidget {
  public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 158;

    CMapSelectionMenu(CBarData& data, std::function<void()> onClose, PlotTheme theme, QWidget* parent = nullptr);
    int selectedRow() const { return selectedRow_; }
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    // What the pointer does, with y from the menu's top edge.
    void hover(double y);
    void press();
    void pointerLeft();
    QSize sizeHint() const override { return {kWidth, kHeight}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

  private:
    CBarData& data_;
    std::function<void()> onClose_;
    PlotTheme theme_;
    int selectedRow_ = -1;
};

}  // namespace vardelo::plot
