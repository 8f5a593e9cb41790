// The floating layer over a window: a widget placed at a global position above everything
// else in the window of an anchor, until it is removed. The one place the colour bar's menu
// reaches the window's overlay.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace vardelo::plot {

class FloatingOverlay {
  public:
    // Makes content a child of anchor's window at the global position, raised and shown.
    static QPointer<QWidget> insert(QWidget* anchor, QWidget* content, QPoint globalTopLeft);
    // Hides the layer at once and deletes it when control returns to the event loop.
    static void remove(QPointer<QWidget>& layer);
};

}  // namespace vardelo::plot
