/*
 * Tells a benchmark when a plot has really been drawn: as an event filter it climbs from each
 * painted object to the nearest PlotEnvironment and records that panel, so the caller can poll
 * drawn until it is no longer empty.
 */
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <set>

#include "plot_environment/plot_environment.h"

namespace vardelo::bench {

// Installed on the application: marks a panel once a widget inside its plot view paints.
class PaintWatcher : public QObject {
  public:
    std::set<vardelo::plotenv::PlotEnvironment*> drawn;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        for (QObject* o = watched; o; o = o->parent()) {
            auto* panel = dynamic_cast<vardelo::plotenv::PlotEnvironment*>(o);
            if (!panel) continue;
            QWidget* view = panel->view();
            if (view && vardelo::plotenv::isPlotViewKind(panel->viewKind()) &&
                (watched == view || view->isAncestorOf(static_cast<QWidget*>(watched))))
                drawn.insert(panel);
            break;
        }
        // False lets the paint go on to its widget; the filter only observes.
        return false;
    }
};

}  // namespace vardelo::bench
