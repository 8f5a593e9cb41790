/*
 * Lays out resizable cells in a vertically scrolled widget and turns handle drags into new cell
 * sizes. A drag step goes from the handle's event filter to its GridItem, whose onUpdate callback
 * comes back to updateSize; resize and show events lead there too. updateSize asks the model for
 * rows, turns them into rectangles in rects_, places the cells already built and then builds those
 * in view. cells_, rects_ and the model's items share one index, which must mean the same cell in
 * all three.
 */
#include "data_explorer/grid/flex_grid.h"

#include <QEvent>
#include <algorithm>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <cmath>
#include <QTimer>
#include <unordered_map>

#include "ui_common/icons.h"

namespace vardelo::explorer {

GridDragHandle::GridDragHandle(GridItem& item, QWidget* parent) : QWidget(parent), item_(item) {
    button_ = new QToolButton(this);
    button_->setIcon(ui::materialIcon("drag_indicator", QColor(0x61, 0x61, 0x61), 20));
    button_->setIconSize({20, 20});
    button_->setAutoRaise(true);
    button_->setToolTip("Drag to resize");
    button_->setCursor(Qt::SizeFDiagCursor);
    button_->setFixedSize(28, 28);
    button_->installEventFilter(this);
    setFixedSize(28, 28);
}

bool GridDragHandle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            // Global coordinates, because the handle moves with the cell's corner during the drag
            // and local ones would shift under the pointer.
            last_ = e->globalPosition();
            dragging_ = true;
            item_._updateSizeStart();
            return true;
        }
        case QEvent::MouseMove: {
            if (!dragging_) return false;
            auto* e = static_cast<QMouseEvent*>(event);
            const QPointF delta = e->globalPosition() - last_;
            // Each step is measured from the last one, since _updateSize adds its arguments to the
            // sizes it finds.
            last_ = e->globalPosition();
            if (delta.x() != 0 || delta.y() != 0) item_._updateSize(delta.x(), delta.y());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!dragging_) return false;
            dragging_ = false;
            item_._updateSizeEnd();
            return true;
        }
        default:
            return false;
    }
}

FlexGrid::FlexGrid(std::vector<QWidget*> children, QWidget* parent)
    : QScrollArea(parent), model_(children.size(), [this] { updateSize(); }) {
    setUp();
    for (QWidget* child : children) child->setParent(content_);  // owned until placed
    makeChild_ = [children](std::size_t i) { return children[i]; };
    // Given ready, they are all placed at once.
    for (std::size_t i = 0; i < children.size(); ++i) build(i);
}

FlexGrid::FlexGrid(std::size_t count, std::function<QWidget*(std::size_t)> makeChild, QWidget* parent)
    : QScrollArea(parent), model_(count, [this] { updateSize(); }), makeChild_(std::move(makeChild)) {
    setUp();
}

void FlexGrid::setUp() {
    setObjectName("FlexGrid");
    setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport width independent of the content height;
    // otherwise a layout could bring the bar in, change the width and call for another layout.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    content_ = new QWidget;
    setWidget(content_);
    cells_.resize(model_.items().size());
    rects_.resize(cells_.size());
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildInView(); });
}

void FlexGrid::build(std::size_t i) {
    Cell& cell = cells_[i];
    // A frame marks the cell as built, so a repeated call makes no second child.
    if (cell.frame != nullptr) return;
    cell.frame = new QWidget(content_);
    cell.child = makeChild_(i);
    cell.child->setParent(cell.frame);
    // The handle keeps a reference to the item, which stays valid because the model holds each
    // item in its own heap allocation.
    cell.handle = new GridDragHandle(model_.item(i), cell.frame);
    ++built_;
    placeCell(i);
}

void FlexGrid::placeCell(std::size_t i) {
    Cell& cell = cells_[i];
    if (cell.frame == nullptr) return;
    const QRect& frame = rects_[i];
    // Empty before the first layout and for cells in a "No space" row.
    if (frame.isEmpty()) {
        cell.frame->hide();
        return;
    }
    cell.frame->setGeometry(frame);
    // The child takes the cell less the gaps right of and below it.
    const int cw = std::max(0, frame.width() - int(kCellGap));
    const int ch = std::max(0, frame.height() - int(kCellGap));
    cell.child->setGeometry(0, 0, cw, ch);
    // A 600 by 400 frame gives a 590 by 390 child and puts the 28 px handle at 562, 362.
    cell.handle->move(cw - cell.handle->width(), ch - cell.handle->height());
    cell.handle->raise();
    cell.frame->show();
    cell.child->show();
}

std::vector<std::size_t> FlexGrid::cellsInView() const {
    std::vector<std::size_t> inView;
    // rects_ are in content coordinates, so the scroll position is the top of the shown part.
    const int top = verticalScrollBar()->value();
    const QRect shown(0, top, viewport()->width(), viewport()->height());
    for (std::size_t i = 0; i < rects_.size(); ++i)
        if (!rects_[i].isEmpty() && rects_[i].intersects(shown)) inView.push_back(i);
    return inView;
}

// Ten new cells in view are built as 4, 4 and 2 in three turns. Calls within one turn, say from
// several scroll steps, share the count in madeThisTurn_.
void FlexGrid::buildInView() {
    if (!isVisible() || layout_.empty()) return;
    bool more = false;
    for (const std::size_t i : cellsInView()) {
        if (isBuilt(i)) continue;
        if (madeThisTurn_ == kCellsPerTurn) {
            more = true;
            break;
        }
        build(i);
        ++madeThisTurn_;
    }
    // The timer is also needed when nothing is left over, because its callback sets the count back
    // to zero; buildPending_ keeps it to one timer at a time.
    if ((!more && madeThisTurn_ == 0) || buildPending_) return;
    buildPending_ = true;
    // The rest after the event loop had its turn: the window answers while a grid fills.
    QTimer::singleShot(0, this, [this] {
        buildPending_ = false;
        madeThisTurn_ = 0;
        buildInView();
    });
}

int FlexGrid::noSpaceBoxCount() const {
    int n = 0;
    for (const QLabel* box : noSpaceBoxes_) n += box->isVisibleTo(content_) ? 1 : 0;
    return n;
}

void FlexGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateSize();
}

void FlexGrid::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // updateSize does nothing while the grid is hidden, so the layout is caught up here.
    updateSize();
}

void FlexGrid::updateSize() {
    // New cells take their first width from the first real layout, never from the size a
    // hidden widget happens to have.
    if (!isVisible()) return;
    const double W = viewport()->width();
    layout_ = model_.layout(W, viewport()->height());
    for (QLabel* box : noSpaceBoxes_) box->hide();
    std::unordered_map<const GridItem*, std::size_t> indexOf;
    {
        const auto items = model_.items();
        indexOf.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) indexOf.emplace(items[i], i);
    }
    // Cells in a "No space" row get no rectangle below and must not keep their old one.
    std::fill(rects_.begin(), rects_.end(), QRect());
    std::size_t boxes = 0;
    double y = 0;
    for (const GridLayoutRow& row : layout_) {
        if (row.view.noSpace) {
            // Boxes are reused between layouts; a new one is made only when there are more such
            // rows than before.
            if (boxes == noSpaceBoxes_.size()) {
                auto* box = new QLabel("No space", content_);
                box->setTextFormat(Qt::PlainText);
                box->setAlignment(Qt::AlignCenter);
                noSpaceBoxes_.push_back(box);
            }
            QLabel* box = noSpaceBoxes_[boxes++];
            box->setGeometry(0, int(std::round(y)), int(W), int(kNoSpaceRowHeight));
            box->show();
            y += kNoSpaceRowHeight;
            continue;
        }
        double x = 0;
        for (std::size_t k = 0; k < row.items.size(); ++k) {
            const std::size_t at = indexOf.at(row.items[k]);
            const double w = row.view.widths[k];
            // x and y are summed unrounded, so rounding errors do not add up: three widths of
            // 333.33 start at 0, 333 and 667.
            rects_[at] = QRect(int(std::round(x)), int(std::round(y)), int(std::round(w)),
                               int(std::round(row.view.height)));
            x += w;
        }
        y += row.view.height;
    }
    // Resizing can move the scroll bar and so call buildInView, which needs the rectangles
    // complete by now.
    content_->resize(int(W), int(std::round(y + kBottomSpacer)));
    for (std::size_t i = 0; i < cells_.size(); ++i) placeCell(i);
    buildInView();
}

}  // namespace vardelo::explorer
