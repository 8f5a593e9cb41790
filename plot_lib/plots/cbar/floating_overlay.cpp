/*
 * Floats a widget inside the anchor's window, or as a top-level widget when there is no anchor;
 * the guarded pointer from insert becomes null if the widget is deleted elsewhere.
 */
#include "plot_lib/plots/cbar/floating_overlay.h"

namespace vardelo::plot {

QPointer<QWidget> FloatingOverlay::insert(QWidget* anchor, QWidget* content, QPoint globalTopLeft) {
    QWidget* window = anchor ? anchor->window() : nullptr;
    content->setParent(window);
    content->move(window ? window->mapFromGlobal(globalTopLeft) : globalTopLeft);
    content->raise();
    content->show();
    return QPointer<QWidget>(content);
}

void FloatingOverlay::remove(QPointer<QWidget>& layer) {
    if (!layer) return;
    layer->hide();
    layer->deleteLater();
    layer = nullptr;
}

}  // namespace vardelo::plot
