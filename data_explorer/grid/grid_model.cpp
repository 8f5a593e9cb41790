/*
 * Works out cell widths and row heights for the grid and applies drag steps to them, all in plain
 * numbers. FlexGridModel::layout empties the rows, deals the cells out again and lets each row
 * build its widths. Until a cell is dragged, the cells are sized to fill the area; afterwards
 * their stored sizes decide, and a row that refuses a cell with RowFullError sends it to the next.
 * Building a row records sizes in the cells' status, where a drag finds its starting point, so a
 * layout has to come before a drag.
 */
#include "data_explorer/grid/grid_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vardelo::explorer {

namespace {

double sumPreferred(const std::vector<GridItem*>& cells) {
    double sum = 0;
    for (const GridItem* c : cells) sum += c->preferredWidth;
    return sum;
}

}  // namespace

GridItem::GridItem(std::function<void()> onUpdate) : onUpdate(std::move(onUpdate)) {}

std::vector<GridItem*> GridItem::widgetsInRow() const {
    std::vector<GridItem*> all = leftItems;
    all.insert(all.end(), rightItems.begin(), rightItems.end());
    all.push_back(const_cast<GridItem*>(this));
    return all;
}

void GridItem::clear() {
    leftItems.clear();
    rightItems.clear();
}

// Scales the preferred width by the factor, held between 0.7 and 1.2, and returns no less than the
// minimum. With a factor of 0.5, 500 gives 350, and 400 gives 300 rather than 280. These limits
// can make a row's widths add up to more than was asked for, which the callers check.
double GridItem::requestWidth(double factor, double availableWidth) {
    if (factor < 1) factor = std::max(factor, kMinWidthFactor);
    if (factor > 1) factor = std::min(factor, kMaxWidthFactor);
    const double w = preferredWidth * factor;
    if (w < kMinCellWidth) return kMinCellWidth;
    status.size = {w, status.size.height};
    status.availableWidth = availableWidth;
    return w;
}

// Records the right neighbours' preferred widths, up to which _updateSize gives width back to the
// farther ones when this cell shrinks.
void GridItem::_updateSizeStart() {
    status.startItems = rightItems;
    status.startWidths.clear();
    for (const GridItem* c : rightItems) status.startWidths.push_back(c->preferredWidth);
    height = status.size.height;
    // The drag starts from the widths on screen.
    for (GridItem* c : widgetsInRow()) {
        c->preferredWidth = c->status.size.width;
        c->layoutWidth = c->status.availableWidth;
    }
}

void GridItem::_updateSize(double dx, double dy) {
    sizedByUser = true;
    // Height: a lower cell lowers the whole row, a taller one only raises it.
    height = std::max(height + dy, kMinCellHeight);
    if (!leftItems.empty() || !rightItems.empty()) {
        double tallest = 0;
        for (const GridItem* c : leftItems) tallest = std::max(tallest, c->height);
        for (const GridItem* c : rightItems) tallest = std::max(tallest, c->height);
        if (height < tallest)
            for (GridItem* c : widgetsInRow()) c->height = height;
    }

    // R is the width the row has to fit; c is the change passed on to the right neighbours,
    // negative when they must shrink.
    const double R = layoutWidth;
    double c = 0;
    if (dx >= 0) {
        const double L = sumPreferred(leftItems) + preferredWidth;
        if (L + dx > R) {
            const double overflow = L + dx - R;
            c = overflow - dx;
        } else {
            preferredWidth += dx;
            c = -dx;
        }
    } else {
        // The cell gives width first, then its left neighbours from the nearest outwards, none
        // going below the minimum. With dx at -50, a cell of 320 gives 20 and a left neighbour of
        // 400 goes to 370; c becomes 50, the sum really given.
        const double s = -dx;
        double remaining = s;
        std::vector<GridItem*> walk{this};
        walk.insert(walk.end(), leftItems.rbegin(), leftItems.rend());
        for (GridItem* cell : walk) {
            if (cell->preferredWidth - remaining >= kMinCellWidth) {
                cell->preferredWidth -= remaining;
                remaining = 0;
                break;
            }
            const double gave = std::max(0.0, cell->preferredWidth - kMinCellWidth);
            cell->preferredWidth = kMinCellWidth;
            remaining -= gave;
        }
        c = s - remaining;
    }

    if (c <= 0) {
        // The row gives up width on the right.
        const double T = sumPreferred(widgetsInRow());
        if (T - c < R)
            c = 0;
        else if (T < R)
            c = R - T;
        // Nearest first: with c at -20, a neighbour of 310 stops at 300 and passes -10 on to the
        // next.
        for (GridItem* right : rightItems) {
            const double t = right->preferredWidth + c;
            if (t >= kMinCellWidth) {
                right->preferredWidth = t;
                break;
            }
            c = c + right->preferredWidth - kMinCellWidth;
            right->preferredWidth = kMinCellWidth;
        }
    } else if (!rightItems.empty()) {
        // Width given back: the farther neighbours up to their drag-start widths, the rest
        // to the nearest.
        const double T = sumPreferred(leftItems) + sumPreferred(status.startItems) + preferredWidth;
        if (T + c > R)
            c = 0;
        else if (T < R)
            c = R - T;
        if (c > 0) {
            // From the far end: with c at 50, a neighbour now at 350 that started at 380 takes 30,
            // and the nearest one gets the other 20 without a limit.
            for (std::size_t k = rightItems.size(); k-- > 0;) {
                GridItem* right = rightItems[k];
                if (k == 0) {
                    right->preferredWidth += c;
                    break;
                }
                const double start =
                    k < status.startWidths.size() ? status.startWidths[k] : right->preferredWidth;
                const double t = right->preferredWidth + c;
                if (t <= start) {
                    right->preferredWidth = t;
                    break;
                }
                right->preferredWidth = start;
                c = t - start;
            }
        }
    }
    // Comes last because the callback lays the grid out again from the sizes set above.
    if (onUpdate) onUpdate();
}

void GridItem::_updateSizeEnd() { status.startItems.clear(); }

double GridRow::preferredWidth() const { return sumPreferred(items); }

double GridRow::rowHeight() const {
    double h = 0;
    for (const GridItem* c : items) h = std::max(h, c->height);
    return h;
}

// Takes the cell or throws RowFullError with items left as they were. An empty row takes any cell,
// and layout relies on that when it moves a refused cell on.
void GridRow::add(GridItem* cell, double A) {
    if (A < kMinCellWidth) {
        noSpace = true;
        if (items.empty()) {
            items.push_back(cell);
            return;
        }
        throw RowFullError();
    }
    if (items.empty()) {
        items.push_back(cell);
        return;
    }
    const double r = items.front()->layoutWidth;
    const double S = preferredWidth() + cell->preferredWidth;
    if (r > A) {
        // The grid has become narrower than when the row's first cell was sized.
        double T = 0;
        // Two cells of 600 sized for 1200 fit into 900 at 450 each, but not into 700, where the
        // 0.7 limit holds them at 420.
        for (GridItem* c : items) T += c->requestWidth(A / r, A);
        T += cell->requestWidth(A / r, A);
        if (T > A) throw RowFullError();
        if (S > r) throw RowFullError();
    } else if (S > A) {
        throw RowFullError();
    }
    append(cell);
}

void GridRow::append(GridItem* cell) {
    // Copied before the cell itself joins items. The nearest neighbour is therefore last in
    // leftItems and first in rightItems, an order the drag steps depend on.
    cell->leftItems = items;
    for (GridItem* c : items) c->rightItems.push_back(cell);
    items.push_back(cell);
}

// Unlinks the cells too; otherwise append would add to the rightItems of the layout before.
void GridRow::clear() {
    for (GridItem* c : items) c->clear();
    items.clear();
    noSpace = false;
}

GridRowView GridRow::build(double A) {
    GridRowView view;
    if (noSpace) {
        view.noSpace = true;
        view.height = kNoSpaceRowHeight;
        return view;
    }
    const double P = preferredWidth();
    const double F = std::min(A, P);
    if (items.size() == 1) {
        GridItem* cell = items.front();
        if (A >= cell->preferredWidth) {
            // A lone cell sized for a wider grid may grow, up to 1.2 times and no wider than A:
            // 500 sized at 1000 gets 600 when A is 800.
            const double factor = cell->layoutWidth > A ? cell->layoutWidth / A : 1.0;
            const double w = cell->requestWidth(factor, A);
            view.widths.push_back(w <= A ? w : A);
        } else {
            view.widths.push_back(A);
            cell->status.size.width = A;
            cell->status.availableWidth = A;
        }
    } else if (!items.empty()) {
        view.widths = _calculateAbsoluteWidths(A, F);
    }
    view.height = rowHeight();
    for (GridItem* c : items) c->status.size.height = view.height;
    return view;
}

// Shrinks the cells in proportion to fill F. Those that reach the minimum stay there, and the rest
// share what is left in another pass. For F of 1600 and cells of 1000, 600 and 320, the first pass
// gives 833, 500 and 300, which is 33 too many; the second shares 1300 between the first two as
// 812.5 and 487.5.
std::vector<double> GridRow::_calculateAbsoluteWidths(double A, double F, std::optional<std::vector<GridItem*>> given) {
    const std::vector<GridItem*>& cells = given ? *given : items;
    const double P = sumPreferred(cells);
    double fixed = 0;
    std::vector<double> w(cells.size());
    std::vector<GridItem*> flexible;
    std::vector<std::size_t> flexibleAt;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        w[i] = cells[i]->requestWidth(F / P, A);
        if (w[i] > kMinCellWidth) {
            flexible.push_back(cells[i]);
            flexibleAt.push_back(i);
        } else {
            fixed += kMinCellWidth;
        }
    }
    const double total = std::accumulate(w.begin(), w.end(), 0.0);
    // Every cell flexible again: a second pass would get the same widths, forever.
    if (total <= kOverflowTolerance * F || flexible.empty() || flexible.size() == cells.size()) return w;
    const std::vector<double> again = _calculateAbsoluteWidths(A, F - fixed, flexible);
    for (std::size_t k = 0; k < flexibleAt.size(); ++k) w[flexibleAt[k]] = again[k];
    return w;
}

// Sizes only cells whose layoutWidth is still 0, aiming at columns near the preferred 500. A W of
// 1300 gives two columns of 650, 900 counts as close enough to two and gives 450 each, and 750
// gives one of the full width.
void loadInitialSizes(const std::vector<GridItem*>& cells, double W) {
    for (GridItem* cell : cells) {
        if (cell->layoutWidth != 0) continue;
        cell->layoutWidth = W;
        const double b = W / cell->preferredWidth;
        double n = 0;
        if (b < 1)
            n = 1;
        else if (b > 1.7 && b < 2)
            n = 2;
        else
            n = std::floor(b);
        cell->preferredWidth = std::max(W / n, kMinCellWidth);
    }
}

int fillColumns(std::size_t count, double A, double H) {
    if (count == 0) return 1;
    const int most = int(std::min<double>(double(count), std::max(1.0, std::floor(A / kMinCellWidth))));
    int best = 1;
    double bestMiss = 0;
    // Two cells in 1400 by 900: one column gives plots of 1390 by 440, a miss of about 0.93, two
    // give 690 by 890, about 0.48, so two win. The logarithm counts twice too wide the same as
    // twice too narrow.
    for (int n = 1; n <= most; ++n) {
        const double rows = std::ceil(double(count) / n);
        const double w = A / n;
        const double h = std::max(kMinCellHeight, H / rows);
        // What the plot gets (the cell less its gaps) against the aimed shape, and the empty
        // places the last row leaves.
        const double miss = std::abs(std::log((w - kCellGap) / (h - kCellGap) / kFillAspect)) +
                            std::log(rows * n / double(count));
        if (n == 1 || miss < bestMiss) {
            best = n;
            bestMiss = miss;
        }
    }
    return best;
}

bool FlexGridModel::sizedByUser() const {
    return std::any_of(items_.begin(), items_.end(), [](const auto& item) { return item->sizedByUser; });
}

FlexGridModel::FlexGridModel(std::size_t cellCount, std::function<void()> onUpdate) {
    for (std::size_t i = 0; i < cellCount; ++i) items_.push_back(std::make_unique<GridItem>(onUpdate));
    // layout adds its first cell to rows_[0] without asking whether that row exists.
    rows_.emplace_back();
}

std::vector<GridItem*> FlexGridModel::items() const {
    std::vector<GridItem*> all;
    for (const auto& item : items_) all.push_back(item.get());
    return all;
}

std::vector<GridLayoutRow> FlexGridModel::layout(double W, double H) {
    const double A = W - kCellGap;
    const std::vector<GridItem*> cells = items();
    // Rows are emptied but kept for reuse, so some may stay empty and are skipped at the end.
    for (GridRow& row : rows_) row.clear();
    if (H > 0 && A >= kMinCellWidth && !cells.empty() && !sizedByUser()) {
        // Filling the area: n cells per row, each an n-th of the width (cut to 1/1024 px so
        // that a row never adds up to more than the width) and a row's share of the height.
        const int n = fillColumns(cells.size(), A, H);
        const double rowCount = std::ceil(double(cells.size()) / n);
        const double width = std::floor(A / n * 1024) / 1024;
        const double height = std::floor(std::max(kMinCellHeight, H / rowCount));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            GridItem* cell = cells[i];
            // The sizes are stored in the cells themselves, so the first drag goes on from the
            // filled layout.
            cell->layoutWidth = A;
            cell->preferredWidth = width;
            cell->height = height;
            const std::size_t j = i / std::size_t(n);
            if (rows_.size() == j) rows_.emplace_back();
            rows_[j].append(cell);
        }
    } else {
        loadInitialSizes(cells, W);
        std::size_t j = 0;
        for (GridItem* cell : cells) {
            try {
                rows_[j].add(cell, A);
            } catch (const RowFullError&) {
                // Rows fill in order, so the next one is still empty and this second add cannot
                // throw. Earlier rows are not tried again, which keeps the cells in their order.
                if (rows_.size() == j + 1) rows_.emplace_back();
                rows_[j + 1].add(cell, A);
                ++j;
            }
        }
    }
    std::vector<GridLayoutRow> out;
    for (GridRow& row : rows_) {
        if (row.items.empty()) continue;
        out.push_back({row.items, row.build(A)});
    }
    return out;
}

}  // namespace vardelo::explorer
