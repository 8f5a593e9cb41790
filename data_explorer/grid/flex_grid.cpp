#include "data_explorer/grid/flex_grid.h"

#include <QEvent>
#include <algorithm>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <cmath>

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
            last_ = e->globalPosition();
            dragging_ = true;
            item_._updateSizeStart();
            return true;
        }
        case QEvent::MouseMove: {
            if (!dragging_) return false;
            auto* e = static_cast<QMouseEvent*>(event);
            const QPointF delta = e->globalPosition() - last_;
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
    setObjectName("FlexGrid");
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    content_ = new QWidget;
    setWidget(content_);
    for (std::size_t i = 0; i < children.size(); ++i) {
        Cell cell;
        cell.frame = new QWidget(content_);
        cell.child = children[i];
        cell.child->setParent(cell.frame);
        cell.handle = new GridDragHandle(model_.item(i), cell.frame);
        cells_.push_back(cell);
    }
}

int FlexGrid::noSpaceBoxCount() const {
    int n = 0;
    for (const QLabel* box : noSpaceBoxes_) n += box->isVisibleTo(content_) ? 1 : 0;
    return n;
}

QRect FlexGrid::cellGeometry(std::size_t i) const { return cells_.at(i).frame->geometry(); }

void FlexGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateSize();
}

void FlexGrid::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    updateSize();
}

void FlexGrid::updateSize() {
    // New cells take their first width from the first real layout, never from the size a
    // hidden widget happens to have.
    if (!isVisible()) return;
    const double W = viewport()->width();
    layout_ = model_.layout(W, viewport()->height());
    for (QLabel* box : noSpaceBoxes_) box->hide();
    for (Cell& c : cells_) c.frame->hide();
    std::size_t boxes = 0;
    const auto items = model_.items();
    double y = 0;
    for (const GridLayoutRow& row : layout_) {
        if (row.view.noSpace) {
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
            const auto at = std::find(items.begin(), items.end(), row.items[k]) - items.begin();
            Cell& cell = cells_[std::size_t(at)];
            const double w = row.view.widths[k];
            const QRect frame(int(std::round(x)), int(std::round(y)), int(std::round(w)),
                              int(std::round(row.view.height)));
            cell.frame->setGeometry(frame);
            // The child takes the cell less the gaps right of and below it.
            const int cw = std::max(0, frame.width() - int(kCellGap));
            const int ch = std::max(0, frame.height() - int(kCellGap));
            cell.child->setGeometry(0, 0, cw, ch);
            cell.handle->move(cw - cell.handle->width(), ch - cell.handle->height());
            cell.handle->raise();
            cell.frame->show();
            cell.child->show();
            x += w;
        }
        y += row.view.height;
    }
    content_->resize(int(W), int(std::round(y + kBottomSpacer)));
}

}  // namespace vardelo::explorer
