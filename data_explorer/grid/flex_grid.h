// The resizable plot grid: rows of cells that fill the width, in a vertically scrolling
// list, each cell with a drag handle at its bottom-right corner.
#pragma once

#include <vector>

#include <QPointer>
#include <QScrollArea>

#include "data_explorer/grid/grid_model.h"

class QToolButton;
class QLabel;

namespace vardelo::explorer {

// The handle: a press does nothing, a drag reports its steps.
class GridDragHandle : public QWidget {
  public:
    GridDragHandle(GridItem& item, QWidget* parent);
    QToolButton* button() const { return button_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    GridItem& item_;
    QToolButton* button_;
    QPointF last_;
    bool dragging_ = false;
};

class FlexGrid : public QScrollArea {
  public:
    // Takes the children over; they keep their order.
    explicit FlexGrid(std::vector<QWidget*> children, QWidget* parent = nullptr);

    FlexGridModel& model() { return model_; }
    // Lays the grid out again at the current width (every cell's onUpdate).
    void updateSize();
    // What the last layout gave, for tests.
    const std::vector<GridLayoutRow>& lastLayout() const { return layout_; }
    QRect cellGeometry(std::size_t i) const;
    GridDragHandle* handle(std::size_t i) const { return cells_.at(i).handle; }
    int noSpaceBoxCount() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Cell {
        QWidget* frame = nullptr;
        QWidget* child = nullptr;
        GridDragHandle* handle = nullptr;
    };

    FlexGridModel model_;
    QWidget* content_;
    std::vector<Cell> cells_;
    std::vector<QLabel*> noSpaceBoxes_;
    std::vector<GridLayoutRow> layout_;
};

}  // namespace vardelo::explorer
