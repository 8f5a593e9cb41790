// The resizable plot grid: rows of cells that fill the width, in a vertically scrolling
// list, each cell with a drag handle at its bottom-right corner.
#pragma once

#include <cstddef>
#include <functional>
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
    // count cells whose children are made by makeChild(i) once the cell comes into view, a
    // few per turn of the event loop: a grid of thousands of plots builds what is shown.
    FlexGrid(std::size_t count, std::function<QWidget*(std::size_t)> makeChild, QWidget* parent = nullptr);

    std::size_t cellCount() const { return cells_.size(); }
    // How many cells have their child made.
    std::size_t builtCount() const { return built_; }
    bool isBuilt(std::size_t i) const { return cells_.at(i).frame != nullptr; }
    // The cells that the last layout placed in the visible part of the list.
    std::vector<std::size_t> cellsInView() const;
    // Cells made in one turn of the event loop.
    static constexpr std::size_t kCellsPerTurn = 4;

    FlexGridModel& model() { return model_; }
    // Lays the grid out again at the current width (every cell's onUpdate).
    void updateSize();
    // What the last layout gave, for tests.
    const std::vector<GridLayoutRow>& lastLayout() const { return layout_; }
    QRect cellGeometry(std::size_t i) const { return rects_.at(i); }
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

    void setUp();
    void build(std::size_t i);
    void placeCell(std::size_t i);
    // Makes the children of the cells in view, a few now and the rest in later turns.
    void buildInView();

    FlexGridModel model_;
    std::function<QWidget*(std::size_t)> makeChild_;
    QWidget* content_;
    std::vector<Cell> cells_;
    std::vector<QRect> rects_;  // every cell's frame as the last layout gave it
    std::size_t built_ = 0;
    bool buildPending_ = false;
    std::size_t madeThisTurn_ = 0;
    std::vector<QLabel*> noSpaceBoxes_;
    std::vector<GridLayoutRow> layout_;
};

}  // namespace vardelo::explorer
