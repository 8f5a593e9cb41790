// The sizing rules of the resizable plot grid, without widgets: cells, rows, the first
// widths, the row filling and the drag steps. The grid knows nothing of what its cells show.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vardelo::explorer {

inline constexpr double kMinCellWidth = 300;
inline constexpr double kMinCellHeight = 300;
inline constexpr double kNewCellWidth = 500;
inline constexpr double kNewCellHeight = 400;
inline constexpr double kCellGap = 10;
inline constexpr double kMinWidthFactor = 0.7;
inline constexpr double kMaxWidthFactor = 1.2;
inline constexpr double kOverflowTolerance = 1.0001;
inline constexpr double kBottomSpacer = 200;
inline constexpr double kNoSpaceRowHeight = 300;

class GridItem;

struct GridSize {
    double width = 0;
    double height = 0;
};

// What the last layout gave a cell, and the drag state.
struct GridStatus {
    GridSize size;
    double availableWidth = 0;
    std::vector<double> startWidths;
    std::vector<GridItem*> startItems;
};

class GridItem {
  public:
    explicit GridItem(std::function<void()> onUpdate);

    double layoutWidth = 0;  // 0: never laid out
    double preferredWidth = kNewCellWidth;
    double height = kNewCellHeight;
    std::function<void()> onUpdate;
    std::vector<GridItem*> leftItems;
    std::vector<GridItem*> rightItems;
    GridStatus status;
    // Set by the first drag step: from then on the grid keeps the sizes the user gave.
    bool sizedByUser = false;

    // leftItems, rightItems, then this cell.
    std::vector<GridItem*> widgetsInRow() const;
    void clear();
    double requestWidth(double factor, double availableWidth);

    // The drag handle's gestures.
    void _updateSizeStart();
    void _updateSize(double dx, double dy);
    void _updateSizeEnd();
};

class RowFullError : public std::runtime_error {
  public:
    RowFullError() : std::runtime_error("Row is full") {}
};

// A row as built: "No space" or one width per cell, and its height.
struct GridRowView {
    bool noSpace = false;
    double height = 0;
    std::vector<double> widths;
};

class GridRow {
  public:
    std::vector<GridItem*> items;
    bool noSpace = false;

    double preferredWidth() const;
    double rowHeight() const;
    // Throws RowFullError.
    void add(GridItem* cell, double availableWidth);
    // Appends and links a cell without the width checks (the panel-filling layout has
    // already chosen the row).
    void append(GridItem* cell);
    void clear();
    GridRowView build(double availableWidth);
    std::vector<double> _calculateAbsoluteWidths(double availableWidth, double widthToFill,
                                                 std::optional<std::vector<GridItem*>> cells = std::nullopt);
};

void loadInitialSizes(const std::vector<GridItem*>& cells, double gridWidth);

// The aspect of a new cell (500 by 400): the shape the panel-filling layout aims at.
inline constexpr double kFillAspect = kNewCellWidth / kNewCellHeight;

// How many cells per row fill an area of the available width and height best: the count,
// from 1 to the number of cells and at most as many as fit at the minimum width, whose
// cells (each as high as the height shared by the rows, at least the minimum) come closest
// to the aspect of a new cell while the last row leaves few places empty.
int fillColumns(std::size_t cellCount, double availableWidth, double availableHeight);

// One laid-out row: its cells and what build gave them.
struct GridLayoutRow {
    std::vector<GridItem*> items;
    GridRowView view;
};

// The cells and rows of one grid; both live as long as the grid.
class FlexGridModel {
  public:
    FlexGridModel(std::size_t cellCount, std::function<void()> onUpdate);

    std::vector<GridItem*> items() const;
    GridItem& item(std::size_t i) { return *items_.at(i); }
    const std::vector<GridRow>& rows() const { return rows_; }
    // Fills the rows at the maximum width and builds the non-empty ones. With a height and
    // while no cell was resized by the user, the cells fill the area: columns and rows follow
    // the space at every layout, within the minimum cell sizes.
    std::vector<GridLayoutRow> layout(double maxWidth, double maxHeight = 0);
    bool sizedByUser() const;

  private:
    std::vector<std::unique_ptr<GridItem>> items_;
    std::vector<GridRow> rows_;
};

}  // namespace vardelo::explorer
