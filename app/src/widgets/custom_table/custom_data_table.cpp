/*
 * Draws a scrolling table under its own title row, divides the width among the columns and passes
 * sorting, taps and scrolling on to hooks such as sortRequested and loadMoreRequested. The
 * functions in table_rules are plain arithmetic without widgets; columnWidths collects titles,
 * fonts and measured texts and feeds them in. The body's sections and the title row both take
 * their widths from columnWidths, which keeps them aligned. The model holds only counts and a
 * callback, and fetches a cell's text when it is read. Layouts and row counts have to be set
 * before the contents are measured, because measuring reads both.
 */
#include "widgets/custom_table/custom_data_table.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTableView>
#include <QTime>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_text.h"
#include "widgets/spinner.h"
#include "ui_common/contrast.h"
#include "ui_common/palette_follow.h"

namespace vardelo {

namespace table_rules {

std::optional<bool> sortDirectionFor(int column, bool sortable, int sortColumnIndex,
                                     bool sortAscending) {
    // No value means the click is ignored. A click on the column already sorted flips its
    // direction, and a click on another column starts ascending, whatever direction the old one
    // had.
    if (!sortable) return std::nullopt;
    return column == sortColumnIndex ? !sortAscending : true;
}

// Shares in proportion to flex, each rounded down, with the rounding left to the last column: flex
// 1, 1, 1 over 100 gives 33, 33 and 34. With no positive flex or no width, every column gets 0.
std::vector<int> flexWidths(const std::vector<int>& flex, int total) {
    std::vector<int> out(flex.size(), 0);
    const int sum = std::accumulate(flex.begin(), flex.end(), 0);
    if (sum <= 0 || total <= 0) return out;
    int used = 0;
    for (std::size_t i = 0; i < flex.size(); ++i) {
        // The product is taken in 64 bits, since a width times a large flex can pass the range of
        // int; the quotient fits again.
        out[i] = static_cast<int>(static_cast<long long>(total) * flex[i] / sum);
        used += out[i];
    }
    if (!out.empty()) out.back() += total - used;
    return out;
}

// Shares by flex, but no column goes below its least width while the total allows it. When the
// total does not, flex plays no part and only the least widths decide.
std::vector<int> flexWidths(const std::vector<int>& flex, const std::vector<int>& least,
                            int total) {
    const std::size_t n = flex.size();
    // Least widths that do not match the columns one to one are ignored rather than read out of
    // range.
    if (least.size() != n) return flexWidths(flex, total);
    const int leastSum = std::accumulate(least.begin(), least.end(), 0);
    if (total <= 0) return flexWidths(flex, total);
    if (leastSum > total) {
        // Too narrow for every title: the widest columns are cut to one common width and
        // the narrower ones keep their least width, so a short title stays whole.
        std::vector<int> sorted = least;
        // Going from the narrowest up, each column that fits an equal share of the room left keeps
        // its width; the first that does not sets the cap. Least 50, 100, 200 over 240: 50 * 3
        // fits and leaves 190, 100 * 2 does not, so the cap is 95 and the widths are 50, 95, 95.
        std::sort(sorted.begin(), sorted.end());
        int room = total;
        int cap = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int left = static_cast<int>(n - i);
            if (sorted[i] * left > room) {
                // This line is reached whenever the least widths are not negative: their sum
                // exceeds the total, so at the latest the widest column no longer fits.
                cap = room / left;
                break;
            }
            room -= sorted[i];
        }
        std::vector<int> out(n, 0);
        int used = 0;
        std::size_t lastCut = n - 1;
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = std::min(least[i], cap);
            if (least[i] > cap) lastCut = i;
            used += out[i];
        }
        // The division above drops up to a few pixels; they go to a column that was cut, so the
        // widths add up to the total and an uncut column keeps its exact width.
        out[lastCut] += total - used;
        return out;
    }
    // Each round fixes the columns whose share falls short of their least width; a fixed
    // column only shrinks the others' room, so at most n rounds.
    std::vector<bool> fixed(n, false);
    int room = total;
    int flexSum = std::accumulate(flex.begin(), flex.end(), 0);
    for (std::size_t round = 0; round <= n; ++round) {
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i]) continue;
            // Room and flexSum already exclude the columns fixed earlier in the same pass. With
            // flex 1, 1, 2, least 100, 20, 20 and 200 in all, the first column's share of 50 is
            // too small, so it is fixed at 100; the others then split 100 by 1 to 2 as 33 and 66,
            // and the last takes the odd pixel.
            const long long share =
                flexSum > 0 ? static_cast<long long>(room) * flex[i] / flexSum : 0;
            if (share < least[i]) {
                fixed[i] = true;
                room -= least[i];
                // The flex leaves together with the width, or the remaining columns would divide
                // their room by a sum that still counts this column and would not fill it.
                flexSum -= flex[i];
                changed = true;
            }
        }
        // A pass without a change means every free column's share reaches its least width, so the
        // shares below can be handed out as they are.
        if (!changed) break;
    }
    std::vector<int> out(n, 0);
    int used = 0;
    std::size_t lastFree = n;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] =
            fixed[i]
                ? least[i]
                : (flexSum > 0 ? static_cast<int>(static_cast<long long>(room) * flex[i] / flexSum)
                               : 0);
        if (!fixed[i]) lastFree = i;
        used += out[i];
    }
    // The rounding goes to the last column that stretches, else the last one.
    if (n > 0) out[lastFree < n ? lastFree : n - 1] += total - used;
    return out;
}

// When the least widths do not all fit, the columns marked in first keep theirs and the others are
// cut among themselves. Least 100, 100, 100 with only the first marked, over 240: it keeps 100 and
// the other two share 140 as 70 and 70.
std::vector<int> flexWidths(const std::vector<int>& flex, const std::vector<int>& least,
                            const std::vector<bool>& first, int total) {
    const std::size_t n = flex.size();
    if (least.size() != n || first.size() != n) return flexWidths(flex, least, total);
    const int leastSum = std::accumulate(least.begin(), least.end(), 0);
    int kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (first[i]) kept += least[i];
    // Room for all, or not even for the kept ones: the usual rule.
    if (leastSum <= total || kept == 0 || kept > total) return flexWidths(flex, least, total);
    std::vector<int> otherFlex;
    std::vector<int> otherLeast;
    for (std::size_t i = 0; i < n; ++i) {
        if (first[i]) continue;
        otherFlex.push_back(flex[i]);
        otherLeast.push_back(least[i]);
    }
    // The others get less than their least widths add up to, so this call takes the cutting
    // branch, or returns zeros when the marked columns use the whole total.
    const auto others = flexWidths(otherFlex, otherLeast, total - kept);
    std::vector<int> out(n, 0);
    // k steps only on unmarked columns, because others holds those alone, in their original order.
    for (std::size_t i = 0, k = 0; i < n; ++i) out[i] = first[i] ? least[i] : others[k++];
    if (others.empty() && n > 0) out[n - 1] += total - kept;
    return out;
}

namespace {

// Widths between each column's lower and upper bound, one common cap for all that reach
// neither: the largest cap whose widths fit `room`, the pixels left over one each to the
// columns held at the cap. Needs sum(lower) <= room <= sum(upper).
std::vector<int> capped(const std::vector<int>& lower, const std::vector<int>& upper, int room) {
    const std::size_t n = upper.size();
    // Widths for one trial cap: a column whose lower bound is above the cap stays at that bound,
    // one whose upper bound is below it stays there, and the rest take the cap itself. The inner
    // max keeps the clamp bounds in order.
    const auto widthsAt = [&](int cap) {
        std::vector<int> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(cap, lower[i], std::max(lower[i], upper[i]));
        return out;
    };
    const auto sumAt = [&](int cap) {
        const auto w = widthsAt(cap);
        return std::accumulate(w.begin(), w.end(), 0LL);
    };
    // Binary search works because the sum never shrinks as the cap grows. With lower bounds 0,
    // upper bounds 30, 100, 100 and room 180 it ends at 75, giving 30, 75, 75.
    int lo = 0;
    int hi = upper.empty() ? 0 : *std::max_element(upper.begin(), upper.end());
    while (lo < hi) {
        // The midpoint is rounded up: with lo and hi one apart, a midpoint rounded down would
        // equal lo and the loop would not end.
        const int mid = lo + (hi - lo + 1) / 2;
        if (sumAt(mid) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    auto out = widthsAt(lo);
    // A cap one pixel higher would not have fitted, so there are more columns able to grow than
    // pixels left, and one each is enough. Room 181 in the example above gives 30, 76, 75.
    long long left = room - std::accumulate(out.begin(), out.end(), 0LL);
    for (std::size_t i = 0; i < n && left > 0; ++i)
        if (out[i] < upper[i] && out[i] == lo) {
            ++out[i];
            --left;
        }
    return out;
}

}  // namespace

// Picks the first of four rules that fits the total: texts and titles whole, texts whole with cut
// titles, short texts whole with long ones cut, and last the flex rule. The needs passed in
// already include the cell padding, and a content of 0 marks a column without text.
std::vector<int> contentWidths(const std::vector<ColumnNeed>& columns, int total, int emptyLeast) {
    const std::size_t n = columns.size();
    std::vector<int> out(n, 0);
    if (n == 0 || total <= 0) return out;
    emptyLeast = std::max(0, emptyLeast);
    // whole: the texts whole; demand: the title too; keep: the least a cut column keeps.
    std::vector<int> whole(n);
    std::vector<int> demand(n);
    std::vector<int> keep(n);
    std::vector<bool> holds(n);
    long long wholeSum = 0;
    long long demandSum = 0;
    long long keepSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ColumnNeed& c = columns[i];
        holds[i] = c.content > 0;
        // A titleLeast of 0 means no shortest title was given, and emptyLeast stands in for it. A
        // given one never asks for more than the whole title.
        const int titleLeast = c.titleLeast > 0 ? std::min(c.title, c.titleLeast) : 0;
        const int least = titleLeast > 0 ? titleLeast : emptyLeast;
        // A column titled 90 wide with titleLeast 45 needs 45 when it has no text and 70 when its
        // text takes 70. The demand is 90 in both cases, because the title counts there.
        whole[i] = holds[i] ? std::max({c.content, c.leastContent, titleLeast}) : std::min(c.title, least);
        demand[i] = std::max(c.title, whole[i]);
        // A marked column gives way only down to its title or leastContent, whichever is wider:
        // content 300, title 90 and leastContent 120 keep 120. Taking the smaller of that and
        // whole ensures keep never exceeds whole, which the bounds given to capped rely on.
        keep[i] = c.keepsLeastWidth ? std::min(whole[i], std::max(c.title, c.leastContent))
                                     : std::min(whole[i], least);
        wholeSum += whole[i];
        demandSum += demand[i];
        keepSum += keep[i];
    }
    if (demandSum <= total) {
        // All whole; the rest goes to the columns with text.
        const bool anyText = std::find(holds.begin(), holds.end(), true) != holds.end();
        // Columns without text get no spare width unless all are without. Flex counts as at least
        // 1 so that the sum is positive and the spare pixels are really handed out. Demands of 100
        // with text and 60 without, over 200, become 140 and 60.
        std::vector<int> flex;
        for (std::size_t i = 0; i < n; ++i)
            if (holds[i] || !anyText) flex.push_back(std::max(1, columns[i].flex));
        const auto spare = flexWidths(flex, total - static_cast<int>(demandSum));
        for (std::size_t i = 0, k = 0; i < n; ++i)
            out[i] = demand[i] + (holds[i] || !anyText ? spare[k++] : 0);
        return out;
    }
    // The texts whole, the titles cut alike.
    if (wholeSum <= total) return capped(whole, demand, total);
    // Not even the kept widths fit, so the measured texts no longer count: the flex rule cuts from
    // titles and leastContent, and marked columns go first as long as they fit.
    if (keepSum > total) {
        std::vector<int> flex;
        std::vector<int> least;
        std::vector<bool> first;
        for (const ColumnNeed& c : columns) {
            flex.push_back(c.flex);
            least.push_back(std::max(c.title, c.leastContent));
            first.push_back(c.keepsLeastWidth);
        }
        return flexWidths(flex, least, first, total);
    }
    // The shortest texts whole, as many as leave the others their least; the others cut to
    // one width.
    std::vector<std::size_t> order(n);
    // Sorting indexes instead of widths keeps the link to the columns. The sort is stable, so
    // among texts of equal width the column further left is made whole first.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return whole[a] < whole[b]; });
    std::vector<int> lower = keep;
    std::vector<int> upper = whole;
    long long used = keepSum;
    std::vector<std::size_t> wholeOnes;
    for (std::size_t i : order) {
        // Each step trades a column's kept width for its whole one. Whole 80, 200, 300, each
        // keeping 50, over 400: the sum goes from 150 to 180 to 330, and the third would make 580,
        // so it is cut to the 120 left. The loop stops at the first miss because later texts are
        // at least as wide and the order decides who is cut.
        if (used - keep[i] + whole[i] > total) break;
        used += whole[i] - keep[i];
        lower[i] = whole[i];
        wholeOnes.push_back(i);
    }
    // What is left is shared by one common width between the titles of those and the cut
    // texts.
    for (std::size_t i : wholeOnes) upper[i] = demand[i];
    // The bounds meet what capped needs: the lower ones add up to used, which is at most total,
    // and the upper ones to at least wholeSum, which is above total here.
    return capped(lower, upper, total);
}

// Called with each scroll position. With an extent of 1000 and a threshold of 200, loadMore is set
// from 800 on, and again at each further call there while hasLoadMore holds, so the receiver has
// to expect repeats. The near-top outcome is set only when the position crosses the threshold.
ScrollHooks::Outcome ScrollHooks::onScroll(double offset, double maxExtent, bool hasLoadMore,
                                           double threshold) {
    Outcome out;
    out.loadMore = hasLoadMore && offset >= maxExtent - threshold;
    const bool near = offset < threshold;
    if (near != nearTop_) {
        nearTop_ = near;
        out.nearTop = near;
    }
    return out;
}

}  // namespace table_rules

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 8;
constexpr int kNarrowPadX = 4;

ColorScheme schemeOf(const QWidget* w) {
    return schemeFor(w->palette());
}

}  // namespace

// The size is fixed in pixels whatever the base font has; family and weight carry over. Column
// widths are measured with this same font, so a change here moves both the drawing and the
// measuring.
QFont tableCellFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(14);
    return f;
}

namespace {

QFont cellFont(const QWidget* table) {
    return tableCellFont(table->font());
}

// Titles are measured and drawn in bold. Measuring them with the plain cell font would give
// columns too narrow for their titles.
QFont titleFont(const QWidget* table) {
    QFont f = cellFont(table);
    f.setBold(true);
    return f;
}

// The text itself where its advance fits, as the column widths measure it; elidedText alone
// cuts a text whose fractional width passes the rounded one.
QString fitted(const QFontMetrics& fm, const QString& text, int width) {
    // A cell from outside may hold a megabyte: it is measured only when it could fit.
    if (text.size() <= ui::kShownTextLimit && fm.horizontalAdvance(text) <= width) return text;
    return ui::elidedLine(fm, text, Qt::ElideRight, width);
}

// The room a sortable title keeps for its arrow.
int titleIconRoom(const ColumnLayout& layout) {
    // A gap of 4 and an icon of 16 pixels; the title row's layout and painting use the same sum,
    // so these have to change together.
    return layout.sortable ? 4 + 16 : 0;
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

Qt::Alignment alignmentOf(ColumnAlignment a) {
    switch (a) {
        case ColumnAlignment::left:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case ColumnAlignment::right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case ColumnAlignment::center:
            break;
    }
    return Qt::AlignHCenter | Qt::AlignVCenter;
}

}  // namespace

// ---- model

int DataTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below a cell, so a valid parent gets 0, as Qt expects of a flat model.
    if (parent.isValid()) return 0;
    return dataRows_ + (loadingRow_ ? 1 : 0);
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // The loading row sits right after the data rows, so its index equals dataRows_. It has no
    // record behind it, and textOf_ must not be asked for it.
    const bool loading = index.row() >= dataRows_;
    switch (role) {
        case Qt::DisplayRole:
            return loading || !textOf_ ? QVariant()
                                       : QVariant(textOf_(index.row(), index.column()));
        case ShadedRole:
            return !loading && table_rules::isShadedRow(index.row());
        case LoadingRowRole:
            return loading;
        default:
            return {};
    }
}

void DataTableModel::setColumnCount(int count) {
    // A reset makes the view drop its current row, so it happens only when the count really
    // changes.
    if (count == columns_) return;
    beginResetModel();
    columns_ = count;
    endResetModel();
}

// Rows are inserted and removed instead of resetting the model, so the view can keep its place.
// Going from 20 rows with a loading row to 40 without one inserts 20 to 39, which pushes the
// loading row to 40, and then removes row 40.
void DataTableModel::setRows(int dataRows, bool loadingRow) {
    // Data rows come and go in front of the loading row, which stays the last row: each step
    // keeps the row count consistent with what the view was told.
    const int kept = std::min(dataRows_, dataRows);
    if (dataRows > dataRows_) {
        // Qt wants the rows announced before the count changes and the end call after it; the last
        // index is inclusive.
        beginInsertRows({}, dataRows_, dataRows - 1);
        dataRows_ = dataRows;
        endInsertRows();
    } else if (dataRows < dataRows_) {
        beginRemoveRows({}, dataRows, dataRows_ - 1);
        dataRows_ = dataRows;
        endRemoveRows();
    }
    // dataRows_ already holds the new count here, so it is the loading row's present index when
    // removing and its future one when inserting.
    if (loadingRow_ && !loadingRow) {
        beginRemoveRows({}, dataRows_, dataRows_);
        loadingRow_ = false;
        endRemoveRows();
    } else if (!loadingRow_ && loadingRow) {
        beginInsertRows({}, dataRows_, dataRows_);
        loadingRow_ = true;
        endInsertRows();
    }
    // The rows that stayed may show other records now.
    if (kept > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(kept - 1, columns_ - 1));
}

// ---- delegate

DataTableDelegate::DataTableDelegate(DataTableView& table, QObject* parent)
    : QStyledItemDelegate(parent), table_(table) {}

QSize DataTableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {10, table_.rowHeight()};
}

// Shows the whole text only for a data cell that is cut. Any other place hides a tooltip still
// open from the cell before, and returning true marks the event as handled in both cases.
bool DataTableDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const bool dataCell = index.isValid() && !index.data(DataTableModel::LoadingRowRole).toBool();
    if (!dataCell || !table_.cellIsCut(index.row(), index.column())) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(),
                       ui::plainToolTip(table_.textOfCell(index.row(), index.column())),
                       view->viewport(), option.rect);
    return true;
}

// Layers go from the back to the front: shading, hover tint, bottom line, content and then the
// focus ring, so that the ring is not covered by the cell's own content.
void DataTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const ColorScheme scheme = schemeOf(&table_);
    const QRect r = option.rect;
    painter->save();
    if (index.data(DataTableModel::LoadingRowRole).toBool()) {
        // The loading row is one cell spanning the table.
        if (index.column() == 0) {
            // The span set in setRowCounts makes this cell as wide as the table, so its centre is
            // the table's centre.
            const QRectF box(r.center().x() - 9.5, r.center().y() - 9.5, 19, 19);
            paintSpinner(*painter, box, scheme.primary, 2);
        }
        // The early return needs its own restore to match the save above.
        painter->restore();
        return;
    }
    if (index.data(DataTableModel::ShadedRole).toBool())
        painter->fillRect(
            r, withAlpha(scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest
                                                                  : scheme.surface,
                         0.3));
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(r, withAlpha(scheme.onSurface, 0.05));
    painter->setPen(withAlpha(scheme.outlineVariant, 0.5));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    const QRect inner = r.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // paintCell gets the first chance to draw; on false the text is drawn here. Whatever it
    // changes on the painter is undone by the restore at the end.
    if (!table_.paintCell(*painter, inner, index.row(), index.column())) {
        const QFont f = cellFont(&table_);
        painter->setFont(f);
        painter->setPen(scheme.onSurface);
        const auto& layout = table_.columnLayouts().at(static_cast<std::size_t>(index.column()));
        const QString text =
            fitted(QFontMetrics(f), ui::shownText(index.data().toString()), inner.width());
        painter->drawText(inner, alignmentOf(layout.alignment) | Qt::TextSingleLine, text);
    }
    // The row the keyboard is on: each cell draws its part of one ring around the row.
    const QTableView* body = table_.body();
    if (ui::keyboardSteers(body) && body->currentIndex().row() == index.row()) {
        // The ring is drawn at the full width of the viewport, and the clip leaves only this
        // cell's piece of it. Without the clip each cell would paint across its neighbours, and
        // cells painted later would cover parts of it.
        painter->setClipRect(r, Qt::IntersectClip);
        ui::paintFocusRing(painter, QRectF(0, r.top(), body->viewport()->width(), r.height()),
                           option.palette.color(QPalette::Highlight));
    }
    painter->restore();
}

// ---- header

DataTableHeader::DataTableHeader(DataTableView& table, QWidget* parent)
    : QWidget(parent), table_(table) {
    setObjectName(QStringLiteral("tableHeader"));
    setMouseTracking(true);
}

// The left edge is the sum of the widths before the column: widths 100 and 80 put column 1 at x
// 100. A column out of range gives an empty rectangle.
QRect DataTableHeader::cellRect(int column) const {
    const auto widths = table_.columnWidths();
    int x = 0;
    for (int i = 0; i < column && i < static_cast<int>(widths.size()); ++i)
        x += widths[static_cast<std::size_t>(i)];
    if (column < 0 || column >= static_cast<int>(widths.size())) return {};
    return QRect(x, 0, widths[static_cast<std::size_t>(column)], height());
}

int DataTableHeader::columnAt(int x) const {
    const auto widths = table_.columnWidths();
    int left = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // A column owns its left edge and not its right one, so with widths 100 and 80, x 100 is
        // column 1 and x 180 is none, given as -1.
        if (x >= left && x < left + widths[i]) return static_cast<int>(i);
        left += widths[i];
    }
    return -1;
}

// Decides what a title cell shows, and both painting and tooltips go by it. An unsorted but
// sortable title of 80 pixels needs 80 + 20 + 24 = 124. At 110 it loses its arrow, at 100 the
// narrow padding as well, and at 80 the text is cut to the 72 pixels left.
DataTableHeader::TitleLayout DataTableHeader::titleLayout(int column) const {
    const auto& layout = table_.columnLayouts().at(static_cast<std::size_t>(column));
    const QFontMetrics fm(titleFont(&table_));
    const int width = cellRect(column).width();
    const int full = fm.horizontalAdvance(layout.title);
    TitleLayout out;
    out.arrow = layout.sortable;
    if (full + titleIconRoom(layout) + 2 * kPadX <= width) {
        out.text = layout.title;
        return out;
    }
    // A narrow cell: the idle arrow goes first (the sorted column keeps its own), then
    // the padding shrinks, then the title is cut.
    out.arrow = layout.sortable && column == table_.sortColumnIndex();
    // The room is counted again from the arrow actually shown; titleIconRoom would still reserve
    // it for an idle arrow that was just dropped.
    const int arrowRoom = out.arrow ? 4 + 16 : 0;
    if (full + arrowRoom + 2 * kPadX > width) out.pad = kNarrowPadX;
    out.text = fitted(fm, layout.title, std::max(0, width - 2 * out.pad - arrowRoom));
    return out;
}

QString DataTableHeader::shownTitle(int column) const {
    return titleLayout(column).text;
}

bool DataTableHeader::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // A cut title shows whole in its tooltip.
        auto* help = static_cast<QHelpEvent*>(event);
        const int column = columnAt(help->pos().x());
        if (column < 0) {
            QToolTip::hideText();
            return true;
        }
        const QString title = table_.columnLayouts().at(static_cast<std::size_t>(column)).title;
        // The comparison is with the text as painted, so a title that lost only its arrow or
        // padding gets no tooltip.
        if (shownTitle(column) != title)
            QToolTip::showText(help->globalPos(), ui::plainToolTip(title), this, cellRect(column));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void DataTableHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ColorScheme scheme = schemeOf(this);
    const QColor band =
        scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    const QColor titleColor =
        scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary;
    p.fillRect(rect(), band);
    p.fillRect(QRect(0, height() - 2, width(), 2), scheme.outlineVariant);
    const QFont f = titleFont(&table_);
    p.setFont(f);
    const QFontMetrics fm(f);
    const auto& layouts = table_.columnLayouts();
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const auto& layout = layouts[i];
        const TitleLayout shown = titleLayout(static_cast<int>(i));
        // The extra 2 pixels at the bottom keep the content clear of the line drawn there.
        const QRect inner =
            cellRect(static_cast<int>(i)).adjusted(shown.pad, kPadY, -shown.pad, -kPadY - 2);
        const int iconRoom = shown.arrow ? 4 + 16 : 0;
        const QString& title = shown.text;
        // Title and arrow are aligned as one block, so a right-aligned sorted title ends with its
        // arrow at the padding.
        const int contentWidth = fm.horizontalAdvance(title) + iconRoom;
        int x = inner.left();
        // QRect::right() is the last pixel inside, hence the 1: with inner from 12 to 111 and
        // content of 70, x is 42 and the block ends on 111.
        if (layout.alignment == ColumnAlignment::right) x = inner.right() - contentWidth + 1;
        if (layout.alignment == ColumnAlignment::center)
            x = inner.left() + (inner.width() - contentWidth) / 2;
        p.setPen(titleColor);
        p.drawText(QRect(x, inner.top(), fm.horizontalAdvance(title) + 1, inner.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, title);
        if (shown.arrow) {
            // The sorted column shows its direction in the primary colour; the other sortable ones
            // show a faded two-way icon where there is room.
            const bool active = static_cast<int>(i) == table_.sortColumnIndex();
            QIcon icon =
                active ? ui::materialIcon(table_.sortAscending() ? QStringLiteral("arrow_upward")
                                                                 : QStringLiteral("arrow_downward"),
                                          scheme.primary, 16)
                       : ui::materialIcon(QStringLiteral("unfold_more"), withAlpha(titleColor, 0.5),
                                          16);
            icon.paint(&p,
                       QRect(x + fm.horizontalAdvance(title) + 4, inner.center().y() - 8, 16, 16));
        }
    }
}

void DataTableHeader::mousePressEvent(QMouseEvent* event) {
    // A click counts only when press and release fall on the same column. Storing -1 for other
    // buttons or empty space keeps a later release from matching, since columnAt's -1 is refused
    // there too.
    pressed_ = event->button() == Qt::LeftButton ? columnAt(event->position().toPoint().x()) : -1;
}

void DataTableHeader::mouseReleaseEvent(QMouseEvent* event) {
    const int column = columnAt(event->position().toPoint().x());
    if (event->button() == Qt::LeftButton && column >= 0 && column == pressed_)
        emit columnClicked(column);
    pressed_ = -1;
}

// ---- the view

DataTableView::DataTableView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customDataTable"));
    model_ = new DataTableModel(this);
    // The text is read from cellText at each request and not stored, so the model never holds a
    // stale copy of a record.
    model_->setTextOf([this](int row, int column) { return cellText(row, column); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new DataTableHeader(*this, this);
    header_->setFixedHeight(rowHeight_);
    layout->addWidget(header_);
    connect(header_, &DataTableHeader::columnClicked, this, &DataTableView::handleSort);

    auto* holder = new QWidget(this);
    stack_ = new QStackedLayout(holder);
    body_ = new QTableView(holder);
    body_->setObjectName(QStringLiteral("tableBody"));
    body_->setModel(model_);
    body_->setItemDelegate(new DataTableDelegate(*this, body_));
    // Both built-in headers are hidden but still hold the section sizes: DataTableHeader shows the
    // titles, while row heights and column widths are set through them.
    body_->horizontalHeader()->hide();
    body_->verticalHeader()->hide();
    body_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    body_->verticalHeader()->setDefaultSectionSize(rowHeight_);
    // Fixed sections leave the column widths to layoutColumns alone; a stretching mode would
    // overrule them and pull the body out of line with the titles.
    body_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    body_->setShowGrid(false);
    body_->setSelectionMode(QAbstractItemView::NoSelection);
    body_->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table instead of walking its cells; the arrows move within it.
    body_->setTabKeyNavigation(false);
    // Scrolling by pixel makes the bar's value and maximum pixels, the unit in which onScroll
    // compares them with the threshold. By item they would be row numbers.
    body_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The columns are meant to fill the viewport exactly, so there is nothing to scroll sideways.
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setMouseTracking(true);
    // Two filters are needed: mouse presses and the inner size arrive at the viewport, keys and
    // focus at the table view itself.
    body_->viewport()->installEventFilter(this);
    body_->installEventFilter(this);
    ui::trackKeyboardSteering(body_);
    stack_->addWidget(body_);
    empty_ = new QLabel(QStringLiteral("No data available"), holder);
    empty_->setObjectName(QStringLiteral("tableEmptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    {
        QFont f = empty_->font();
        f.setPixelSize(16);
        empty_->setFont(f);
    }
    // Its own text colour, so set again after a theme switch (the old theme's light grey stayed
    // on the light background).
    ui::followPalette(empty_, [](QWidget* label) {
        QPalette pal = label->palette();
        const ColorScheme scheme = schemeFor(QApplication::palette());
        // A muted text, as dark as the light theme needs to read.
        pal.setColor(QPalette::WindowText,
                     ui::readableOn(ui::blended(scheme.onSurface, 0.6, scheme.surface), scheme.surface));
        label->setPalette(pal);
    });
    stack_->addWidget(empty_);
    layout->addWidget(holder, 1);

    connect(body_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // A click on the loading row is dropped, because no record belongs to its index.
        if (index.isValid() && index.row() < model_->dataRows()) rowTapped(index.row());
    });
    connect(body_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    // At 50 ms the spinner is repainted 20 times a second; the timer runs only while setRowCounts
    // shows a loading row.
    spinner_.setInterval(50);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        if (model_->hasLoadingRow()) body_->viewport()->update();
    });
    // Starts the table on its empty text; the stack would otherwise show the body, which was added
    // first.
    setRowCounts(0, false);
}

DataTableView::~DataTableView() {
    // The body and its viewport are child widgets, deleted only in the QWidget destructor, after
    // this class's own members are gone. Taking the filters off first keeps their last events from
    // coming here.
    body_->viewport()->removeEventFilter(this);
    body_->removeEventFilter(this);
}

// Computes the widths anew at each call and stores nothing, so the title row, the body and the
// tooltip check agree as long as the same state is set. Measured contents are used when switched
// on, and flex with least widths otherwise.
std::vector<int> DataTableView::columnWidths() const {
    std::vector<int> flex;
    std::vector<int> least;
    std::vector<bool> first;
    for (std::size_t i = 0; i < layouts_.size(); ++i) {
        flex.push_back(layouts_[i].flex);
        least.push_back(leastColumnWidth(static_cast<int>(i)));
        first.push_back(layouts_[i].keepsLeastWidth);
    }
    // A table that has been empty since it was made never laid out its hidden body: the
    // header, always shown, spans the same row.
    const int total =
        stack_->currentWidget() == body_ ? body_->viewport()->width() : header_->width();
    // A measurement taken for another number of columns does not fit these layouts, so until the
    // next one the flex rule applies.
    if (widthsByContent_ && model_->dataRows() > 0 && contentWidths_.size() == layouts_.size()) {
        std::vector<table_rules::ColumnNeed> needs;
        const QFontMetrics titles(titleFont(this));
        for (std::size_t i = 0; i < layouts_.size(); ++i) {
            table_rules::ColumnNeed need;
            need.flex = layouts_[i].flex;
            need.title = titles.horizontalAdvance(layouts_[i].title) + titleIconRoom(layouts_[i]) + 2 * kPadX;
            // Padding is added only to real text. An empty column would otherwise count as 24
            // pixels of content and take part in sharing the spare width.
            need.content = contentWidths_[i] > 0 ? contentWidths_[i] + 2 * kPadX : 0;
            need.leastContent = layouts_[i].minContentWidth > 0 ? layouts_[i].minContentWidth + 2 * kPadX : 0;
            need.keepsLeastWidth = layouts_[i].keepsLeastWidth;
            // "Priority" as "Prio…" in the narrow padding, the sorted column with its arrow;
            // two pixels spare for the rounding of the cut.
            const QString& title = layouts_[i].title;
            const bool sorted = layouts_[i].sortable && static_cast<int>(i) == sortColumnIndex_;
            // The bare minimum is 2 * 4 + 2 = 10 pixels around the shortened title, and 30 with
            // the arrow. A title of up to four characters is measured whole, as a cut would not
            // make it shorter.
            need.titleLeast = (title.size() > 4 ? titles.horizontalAdvance(title.left(4) + QChar(0x2026))
                                                : titles.horizontalAdvance(title)) +
                              2 * kNarrowPadX + 2 + (sorted ? 4 + 16 : 0);
            needs.push_back(need);
        }
        // Without a title, an empty column keeps room for the mark of the cut.
        const int emptyLeast = titles.horizontalAdvance(QStringLiteral("W\u2026")) + 2 * kPadX;
        return table_rules::contentWidths(needs, total, emptyLeast);
    }
    return table_rules::flexWidths(flex, least, first, total);
}

// The wider of the title with its arrow room and the minimum content, plus padding: a sortable
// title of 60 and a minimum of 100 give max(80, 100) + 24 = 124.
int DataTableView::leastColumnWidth(int column) const {
    const auto& layout = layouts_.at(static_cast<std::size_t>(column));
    const int title =
        QFontMetrics(titleFont(this)).horizontalAdvance(layout.title) + titleIconRoom(layout);
    return std::max(title, layout.minContentWidth) + 2 * kPadX;
}

int DataTableView::textWidth(const QString& text) const {
    // Measures the text as ui::shownText gives it, which is also what the delegate draws;
    // measuring the raw text could disagree with the cell.
    return QFontMetrics(cellFont(this)).horizontalAdvance(ui::shownText(text));
}

int DataTableView::cellContentWidth(int row, int column) const {
    return textWidth(cellText(row, column));
}

// True when the text is wider than the column less its padding: a column of 100 leaves 76, so a
// text of 76 is whole and one of 77 is cut. An index outside the data rows or columns is never
// cut.
bool DataTableView::cellIsCut(int row, int column) const {
    const auto widths = columnWidths();
    if (row < 0 || row >= model_->dataRows() || column < 0 ||
        column >= static_cast<int>(widths.size()))
        return false;
    return cellContentWidth(row, column) > widths[static_cast<std::size_t>(column)] - 2 * kPadX;
}

bool DataTableView::showsEmptyText() const {
    return stack_->currentWidget() == empty_;
}

bool DataTableView::paintCell(QPainter&, const QRect&, int, int) const {
    // Returning false hands the cell back to the delegate, which then draws its text.
    return false;
}

// Works out the wanted direction and passes it to sortRequested; it sets no sort state itself. The
// arrow follows when setSortState is called.
void DataTableView::handleSort(int column) {
    if (column < 0 || column >= static_cast<int>(layouts_.size())) return;
    const auto direction =
        table_rules::sortDirectionFor(column, layouts_[static_cast<std::size_t>(column)].sortable,
                                      sortColumnIndex_, sortAscending_);
    if (direction) sortRequested(column, *direction);
}

// Takes new layouts and returns whether anything that affects the widths changed. Content widths
// are not measured again here; setWidthsByContent with remeasure does that.
bool DataTableView::setColumnLayouts(std::vector<ColumnLayout> layouts, int rowHeight,
                                     double scrollThreshold) {
    // Alignment is left out of the comparison because it moves text inside a column without
    // changing any width. The four-iterator form also treats lists of different length as
    // different.
    const bool sameColumns =
        std::equal(layouts.begin(), layouts.end(), layouts_.begin(), layouts_.end(),
                   [](const ColumnLayout& a, const ColumnLayout& b) {
                       return a.title == b.title && a.flex == b.flex && a.sortable == b.sortable &&
                              a.minContentWidth == b.minContentWidth &&
                              a.keepsLeastWidth == b.keepsLeastWidth;
                   });
    layouts_ = std::move(layouts);
    scrollThreshold_ = scrollThreshold;
    if (rowHeight != rowHeight_) {
        rowHeight_ = rowHeight;
        header_->setFixedHeight(rowHeight_);
        body_->verticalHeader()->setDefaultSectionSize(rowHeight_);
    }
    // The model's column count must match layouts_ before the next repaint, since the delegate
    // looks up each painted column there with at(), which throws when out of range.
    model_->setColumnCount(static_cast<int>(layouts_.size()));
    if (!sameColumns) layoutColumns();
    header_->update();
    return !sameColumns;
}

void DataTableView::setWidthsByContent(bool on, bool remeasure) {
    // Measuring reads many cells, so an unchanged setting does nothing unless the caller says that
    // the texts have changed.
    if (on == widthsByContent_ && !remeasure) return;
    widthsByContent_ = on;
    // Measuring comes first, because columnWidths reads its result when the columns are laid out.
    measureContent();
    layoutColumns();
}

// Finds the widest text of each column among the first kMeasuredRows rows, which bounds the cost
// on a long table. A wider text further down may be cut, and its tooltip then shows it whole. The
// list is sized even when the mode is off, with 0 for no text.
void DataTableView::measureContent() {
    contentWidths_.assign(layouts_.size(), 0);
    if (!widthsByContent_) return;
    const int rows = std::min(model_->dataRows(), kMeasuredRows);
    for (std::size_t c = 0; c < layouts_.size(); ++c)
        for (int r = 0; r < rows; ++r)
            contentWidths_[c] = std::max(contentWidths_[c], cellContentWidth(r, static_cast<int>(c)));
}

void DataTableView::setSortState(int column, bool ascending) {
    if (column == sortColumnIndex_ && ascending == sortAscending_) return;
    // Only a move to another column changes which title must keep its arrow; a flipped direction
    // swaps the icon and needs a repaint alone.
    const bool moved = column != sortColumnIndex_;
    sortColumnIndex_ = column;
    sortAscending_ = ascending;
    // The sorted column's title keeps its arrow: by content it may need other widths.
    if (moved && widthsByContent_) layoutColumns();
    header_->update();
}

// Sets the rows, the loading row's span, the spinner and the visible page together. It does not
// measure the texts, so with widths by content the caller follows it with setWidthsByContent and
// remeasure.
void DataTableView::setRowCounts(int dataRows, bool loadingMore) {
    // An empty table shows its text, and no loading row.
    const bool loadingRow = loadingMore && dataRows > 0;
    // Adding or removing rows can move the scroll bar while the model is still between its steps.
    // The flag tells onScroll to put off its calls until that is over.
    updatingRows_ = true;
    model_->setRows(dataRows, loadingRow);
    updatingRows_ = false;
    // The loading row moves as rows arrive: a span left behind would hide a data row's cells.
    body_->clearSpans();
    if (loadingRow) {
        body_->setSpan(dataRows, 0, 1, std::max(1, static_cast<int>(layouts_.size())));
        // Starting a running timer begins its interval again, so frequent updates could hold the
        // spinner still; it is started only when idle.
        if (!spinner_.isActive()) spinner_.start();
    } else {
        spinner_.stop();
    }
    stack_->setCurrentWidget(dataRows == 0 ? static_cast<QWidget*>(empty_) : body_);
}

void DataTableView::layoutColumns() {
    // The body is given the widths here, while the title row asks for them itself when it
    // repaints, hence the update.
    const auto widths = columnWidths();
    for (std::size_t i = 0; i < widths.size(); ++i)
        body_->setColumnWidth(static_cast<int>(i), widths[i]);
    header_->update();
}

void DataTableView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutColumns();
}

bool DataTableView::eventFilter(QObject* watched, QEvent* event) {
    // On first focus the first row becomes current, so that the arrow keys and Enter have a row to
    // work on; a row already current is kept.
    if (watched == body_ && event->type() == QEvent::FocusIn && !body_->currentIndex().isValid() &&
        model_->dataRows() > 0)
        body_->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                                 QItemSelectionModel::NoUpdate);
    if (watched == body_ && event->type() == QEvent::KeyPress) {
        // Enter and Space open the current row as a tap does, the menu key and Shift+F10 its menu.
        auto* key = static_cast<QKeyEvent*>(event);
        const int row = body_->currentIndex().row();
        // The current index may be missing, which gives row -1, or may be the loading row; neither
        // opens anything.
        const bool dataRow = row >= 0 && row < model_->dataRows();
        if (ui::isOpenKey(key)) {
            if (dataRow) rowTapped(row);
            // The key is used up even without a data row, so the table view does not act on it as
            // well.
            return true;
        }
        if (ui::isMenuKey(key)) {
            if (dataRow) {
                const QRect cell = body_->visualRect(body_->currentIndex());
                // With no mouse position to go by, the menu opens 40 pixels from the left edge at
                // the middle of the row.
                rowSecondaryTapped(row,
                                   body_->viewport()->mapToGlobal(QPoint(40, cell.center().y())));
            }
            return true;
        }
    }
    if (watched == body_->viewport()) {
        // The viewport also changes width when the vertical scroll bar appears or goes, while the
        // table itself keeps its size and gets no resizeEvent.
        if (event->type() == QEvent::Resize) layoutColumns();
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                const QModelIndex index = body_->indexAt(mouse->position().toPoint());
                if (index.isValid() && index.row() < model_->dataRows())
                    rowSecondaryTapped(index.row(), mouse->globalPosition().toPoint());
                // Every right press stops here, also on empty space and the loading row, so the
                // view does not move its current row for it.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DataTableView::onScroll() {
    QScrollBar* bar = body_->verticalScrollBar();
    // The hooks are updated at once even when the calls wait, so their near-top state keeps up
    // with each scroll step.
    const auto outcome =
        hooks_.onScroll(bar->value(), bar->maximum(), hasLoadMore_, scrollThreshold_);
    // The outcome is captured by value because the report may run after this function has
    // returned.
    const auto report = [this, outcome] {
        if (outcome.loadMore) loadMoreRequested();
        if (outcome.nearTop) nearTopReached();
    };
    if (updatingRows_)
        QTimer::singleShot(0, this, report);
    else
        report();
}

}  // namespace vardelo
