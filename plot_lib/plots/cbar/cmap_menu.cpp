/*
 * Pointer moves choose a row, the repaint raises it, and a press writes that row's colour map into
 * the shared bar data before the close callback runs. A leave while the menu is visible runs the
 * same callback.
 */
#include "plot_lib/plots/cbar/cmap_menu.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "plot_lib/plots/cbar/cbar_painter.h"

namespace vardelo::plot {

// Rows are 20 px high from y 8, so 27 gives 0 and 28 gives 1. Truncation goes towards zero, so a y
// between -12 and 8 is row 0 too.
int checkWhichColorSelected(double y) { return static_cast<int>(std::trunc((y - 8) / 20)); }

CMapSelectionMenu::CMapSelectionMenu(CBarData& data, std::function<void()> onClose, PlotTheme theme, QWidget* parent)
    : QWidget(parent), data_(data), onClose_(std::move(onClose)), theme_(std::move(theme)) {
    setMouseTracking(true);
    resize(kWidth, kHeight);
}

void CMapSelectionMenu::hover(double y) {
    selectedRow_ = checkWhichColorSelected(y);
    update();
}

void CMapSelectionMenu::press() {
    // Row -1, before any hover, and row 7, from y 148 on, name no colour map.
    if (selectedRow_ < 0 || selectedRow_ >= static_cast<int>(colorMaps().size())) return;
    data_.colorHandleUpdateAll(colorMaps()[static_cast<std::size_t>(selectedRow_)]);
    if (onClose_) onClose_();
}

void CMapSelectionMenu::pointerLeft() {
    if (onClose_) onClose_();
}

void CMapSelectionMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the box: content at 16, 9.
    painter.setPen(QPen(QColor(0, 0, 0, 66), 1));
    painter.setBrush(theme_.surface);
    painter.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 20, 20);
    painter.translate(16, 9);
    paintCmapMenu(painter, {118, 140}, selectedRow_);
}

void CMapSelectionMenu::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    hover(event->position().y());
}

void CMapSelectionMenu::mousePressEvent(QMouseEvent* event) {
    event->accept();
    press();
}

void CMapSelectionMenu::leaveEvent(QEvent*) {
    if (isVisible()) pointerLeft();
}

}  // namespace vardelo::plot
