/*
 * Paints a JSON tree as a flat list, one row per shown node, without a widget per row. The store
 * signals a change, the model compares its copy of the rows and either asks for a repaint or
 * resets, and the view lays out again. JsonAttribute::layout computes the geometry used alike for
 * row heights, painting and click tests, so these agree as long as they get the same context and
 * width. A row is first painted blank at minimum height; a timer then marks it built, which lets
 * the delegate measure and draw it.
 */
#include "json_data_explorer/json_data_explorer.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>

#include "ui_common/palette_follow.h"

#include <cmath>
#include <memory>

namespace vardelo::json_explorer {

namespace {

constexpr int kOffScreenMargin = 250;  // rows this close to the view count as shown

QTextCharFormat charFormat(const JsonTextStyle& style) {
    QTextCharFormat format;
    format.setFont(style.font());
    format.setForeground(style.color);
    if (style.background.isValid())
        format.setBackground(style.background);
    return format;
}

// QTextLayout cannot be copied, so the block owns it by pointer and can be returned by value.
// width is the widest line's natural width, height the sum of the line heights.
struct TextBlock {
    std::unique_ptr<QTextLayout> layout;
    double width = 0;
    double height = 0;
};

// A text in its runs; wrapped at wrapWidth when that is above 0.
TextBlock layoutText(const QString& text, const std::vector<HighlightRun>& runs,
                     const JsonTextStyle& base, double wrapWidth) {
    TextBlock block;
    block.layout = std::make_unique<QTextLayout>(text, base.font());
    QList<QTextLayout::FormatRange> formats;
    for (const HighlightRun& run : runs)
        formats.append({run.start, run.length, charFormat(run.style)});
    block.layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                     : QTextOption::NoWrap);
    block.layout->setTextOption(option);
    block.layout->beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = block.layout->createLine();
        if (!line.isValid())
            break;
        if (wrapWidth > 0)
            line.setLineWidth(wrapWidth);
        else
            line.setLineWidth(1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        block.width = std::max(block.width, line.naturalTextWidth());
    }
    block.layout->endLayout();
    block.height = y;
    return block;
}

// Marks are looked up in the text as drawn, after shortening, formatting and the leaf's colon,
// because the runs count characters of that string.
TextBlock keyBlock(const NodeViewModelState& node, const JsonAttribute::Context& c) {
    const JsonTextStyle& style = node.isLeaf() ? c.theme->leafKeyStyle : c.theme->objectKeyStyle;
    const QString text = JsonAttribute::keyName(node, *c.hooks);
    std::vector<HighlightRun> runs;
    if (c.store && !c.store->searchResults().empty())
        runs = highlightedRuns(text, c.store->searchTerm(), style, c.theme->focusedKeyMatchStyle,
                               c.theme->keyMatchStyle,
                               JsonAttribute::focusedMatchIndex(node, *c.store,
                                                                SearchMatchLocation::key));
    else
        runs = {{0, static_cast<int>(text.size()), style}};
    return layoutText(text, runs, style, 0);
}

PropertyOverrides overridesFor(const NodeViewModelState& node, const JsonAttribute::Context& c) {
    if (c.hooks->valueOverrides)
        return c.hooks->valueOverrides(node.value(), c.theme->valueStyle);
    return {c.theme->valueStyle, {}};
}

TextBlock valueBlock(const NodeViewModelState& node, const JsonAttribute::Context& c,
                     const JsonTextStyle& style, double width) {
    const QString text = shownValueText(node.value(), JsonAttribute::kMaxShownValueChars);
    std::vector<HighlightRun> runs;
    if (c.store && !c.store->searchResults().empty())
        runs = highlightedRuns(text, c.store->searchTerm(), style, c.theme->focusedValueMatchStyle,
                               c.theme->valueMatchStyle,
                               JsonAttribute::focusedMatchIndex(node, *c.store,
                                                                SearchMatchLocation::value));
    else
        runs = {{0, static_cast<int>(text.size()), style}};
    // layoutText takes a width of 0 or less as no wrapping, so a column squeezed to nothing is
    // raised to 1 and still wraps.
    return layoutText(text, runs, style, std::max(width, 1.0));
}

double lineHeight(const JsonTextStyle& style) { return QFontMetricsF(style.font()).height(); }

}  // namespace

// The key is shortened before the colon is added, so a cut key keeps its colon. keyFormatter
// applies to nodes with children rows, not to leaves.
QString JsonAttribute::keyName(const NodeViewModelState& node, const JsonRowHooks& hooks) {
    const QString key = shownText(node.key(), kMaxShownKeyChars);
    if (node.isLeaf())
        return key + QLatin1Char(':');
    return hooks.keyFormatter ? hooks.keyFormatter(key) : key;
}

// Nodes are compared by address, so the node passed in has to be the store's own object, not a
// copy. The offset tells highlightedRuns which hit gets the focused style.
std::optional<int> JsonAttribute::focusedMatchIndex(const NodeViewModelState& node,
                                                    const DataExplorerStore& store,
                                                    SearchMatchLocation location) {
    const SearchResult* focused = store.focusedResult();
    if (focused && focused->node == &node && focused->matchLocation == location)
        return focused->matchIndex;
    return std::nullopt;
}

bool JsonAttribute::isTappable(const NodeViewModelState& node, const Context& context) {
    if (!node.isLeaf())
        return true;
    return static_cast<bool>(overridesFor(node, context).onTap);
}

// Works in row coordinates with the origin at the row's top left. With indentStep 8 and
// leafIndentFactor 4, a leaf at depth 2 gets guides at 0 and 9, which leaves x at 18, and its key
// starts at 18 + 32 = 50. Text is laid out here just to be measured; paint lays it out again to
// draw it.
JsonAttribute::Layout JsonAttribute::layout(const NodeViewModelState& node, const Context& c,
                                            int width) {
    Layout l;
    const DataExplorerTheme& theme = *c.theme;
    double x = 0;
    for (int level = 0; level < node.treeDepth(); ++level) {
        l.guideXs.push_back(x);
        x += 1 + theme.indentStep;
    }
    const TextBlock key = keyBlock(node, c);
    const double firstLine = lineHeight(node.isLeaf() ? theme.leafKeyStyle : theme.objectKeyStyle);
    if (node.isLeaf()) {
        x += node.treeDepth() == 0 ? theme.indentStep : theme.indentStep * theme.leafIndentFactor;
        const PropertyOverrides overrides = overridesFor(node, c);
        const double valueX = x + key.width + kKeyGap;
        const TextBlock value = valueBlock(node, c, overrides.style, width - valueX);
        // Just the first line of the value counts for centring, so a wrapped value still starts
        // level with its key.
        const double valueLine =
            value.layout->lineCount() > 0 ? value.layout->lineAt(0).height() : 0.0;
        // Single lines stand centred in the 20-pixel row, longer values grow it downwards.
        const double top = std::max(0.0, (kMinRowHeight - std::max(firstLine, valueLine)) / 2);
        l.keyRect = QRectF(x, top, key.width, key.height);
        l.valueRect = QRectF(valueX, top, std::max(0.0, width - valueX), value.height);
        l.height = std::max<int>(kMinRowHeight,
                                 static_cast<int>(std::ceil(top * 2 + std::max(key.height, value.height) - 1e-3)));
    } else {
        // The connector starts at the indent, before the 4 pixels of padding, and is set just for
        // an open node, whose children draw their guide line at that same x.
        if (!node.isCollapsed())
            l.connectorX = x;
        x += 4;
        l.height = std::max<int>(kMinRowHeight, static_cast<int>(std::ceil(key.height - 1e-3)));
        const int iconSize = c.hooks->toggleIconSize;
        l.toggleRect = QRectF(x + (kToggleSlot - iconSize) / 2.0, (l.height - iconSize) / 2.0,
                              iconSize, iconSize);
        x += kToggleSlot;
        l.keyRect = QRectF(x, (l.height - key.height) / 2, key.width, key.height);
        x += key.width + kKeyGap;
        if (c.hooks->countBadgeText) {
            const TextBlock badge = layoutText(c.hooks->countBadgeText(node), {},
                                               c.hooks->countBadgeStyle, 0);
            l.badgeRect = QRectF(x + kBadgePadding, (l.height - badge.height) / 2, badge.width,
                                 badge.height);
        }
    }
    l.keyX = l.keyRect.left();
    const int action = c.hooks->hoverActionSize;
    l.hoverActionRect = QRectF(width - c.hooks->hoverActionRightGap - action,
                               (l.height - action) / 2.0, action, action);
    return l;
}

// Draws back to front, since the hover fill covers the whole row and would hide whatever came
// before it. The rect's width has to be the one used for the height, or values would wrap
// differently.
void JsonAttribute::paint(QPainter& painter, const QRect& rect, const NodeViewModelState& node,
                          const Context& c) {
    const DataExplorerTheme& theme = *c.theme;
    const Layout l = layout(node, c, rect.width());
    painter.save();
    painter.translate(rect.topLeft());
    const QRectF row(0, 0, rect.width(), rect.height());
    if (node.isHighlighted())
        painter.fillRect(row, theme.hoverColor);
    for (double gx : l.guideXs)
        painter.fillRect(QRectF(gx, 0, 1, row.height()), theme.guideLineColor);
    if (l.connectorX) {
        // The elbow starts just above the middle: in a 20-pixel row it is 10.4 pixels tall, so it
        // runs from 9.6 down to the bottom edge.
        const double tall = row.height() * 0.52;
        painter.fillRect(QRectF(*l.connectorX, row.height() - tall, 1, tall), theme.guideLineColor);
        painter.fillRect(QRectF(*l.connectorX, row.height() - tall, 3, 1), theme.guideLineColor);
    }
    if (!node.isLeaf() && c.hooks->toggleIcon) {
        const QIcon icon = c.hooks->toggleIcon(node);
        painter.save();
        painter.translate(l.toggleRect.center());
        painter.rotate(c.toggleAngle);
        const QRectF centred(-l.toggleRect.width() / 2, -l.toggleRect.height() / 2,
                             l.toggleRect.width(), l.toggleRect.height());
        icon.paint(&painter, centred.toRect());
        painter.restore();
    }
    keyBlock(node, c).layout->draw(&painter, l.keyRect.topLeft());
    if (!node.isLeaf() && c.hooks->countBadgeText)
        layoutText(c.hooks->countBadgeText(node), {}, c.hooks->countBadgeStyle, 0)
            .layout->draw(&painter, l.badgeRect.topLeft());
    if (node.isLeaf()) {
        const PropertyOverrides overrides = overridesFor(node, c);
        // valueRect has the width at which layout wrapped the value, so the line breaks come out
        // as measured.
        valueBlock(node, c, overrides.style, l.valueRect.width())
            .layout->draw(&painter, l.valueRect.topLeft());
    }
    if (c.hooks->hoverActionIcon) {
        const QIcon action = c.hooks->hoverActionIcon(node);
        if (!action.isNull())
            action.paint(&painter, l.hoverActionRect.toRect());
    }
    painter.restore();
}

JsonTreeListModel::JsonTreeListModel(DataExplorerStore* store, QObject* parent)
    : QAbstractListModel(parent), store_(store), shown_(store->displayNodes()) {
    connect(store_, &DataExplorerStore::changed, this, &JsonTreeListModel::onStoreChanged);
}

int JsonTreeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant JsonTreeListModel::data(const QModelIndex& index, int role) const {
    NodeViewModelState* node = nodeAt(index.row());
    if (!node)
        return {};
    if (role == Qt::DisplayRole)
    {
        const QString key = shownText(node->key(), JsonAttribute::kMaxShownKeyChars);
        return node->isLeaf() ? key + QStringLiteral(": ") + shownValueText(node->value(), JsonAttribute::kMaxShownValueChars) : key;
    }
    if (role == NodeRole)
        return QVariant::fromValue(static_cast<void*>(node));
    return {};
}

NodeViewModelState* JsonTreeListModel::nodeAt(int row) const {
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return nullptr;
    return shown_[static_cast<size_t>(row)];
}

// The lists are compared by node address and order, so a change inside a node does not count as
// new rows. shown_ is replaced between the begin and end calls, as QAbstractItemModel asks for a
// reset.
void JsonTreeListModel::onStoreChanged() {
    // Search and focus changes keep the rows: repaint without laying the list out again.
    if (shown_ == store_->displayNodes()) {
        emit contentChanged();
        return;
    }
    beginResetModel();
    shown_ = store_->displayNodes();
    endResetModel();
}

// Measures and draws through the view's own state. A row not yet built costs no text layout: it
// reports the minimum height and paints nothing but asks for a build, so a long document opens
// without laying out each row.
class JsonRowDelegate : public QStyledItemDelegate {
public:
    explicit JsonRowDelegate(JsonDataExplorer* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = view_->rowWidth();
        NodeViewModelState* node = view_->model_->nodeAt(index.row());
        if (!node || !view_->isRowBuilt(index.row()))
            return {width, JsonAttribute::kMinRowHeight};
        return {width, JsonAttribute::layout(*node, view_->context(), width).height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        NodeViewModelState* node = view_->model_->nodeAt(index.row());
        if (!node)
            return;
        if (!view_->isRowBuilt(index.row())) {
            view_->requestRowBuild(index.row());
            return;
        }
        JsonAttribute::Context context = view_->context();
        // Asking for the angle also advances the turn and may schedule a repaint, so it belongs to
        // painting and not to sizeHint.
        context.toggleAngle = view_->toggleAngle(node);
        JsonAttribute::paint(*painter, option.rect, *node, context);
    }

    void rowHeightMayHaveChanged(const QModelIndex& index) { emit sizeHintChanged(index); }

private:
    JsonDataExplorer* view_;
};

JsonDataExplorer::JsonDataExplorer(DataExplorerStore* store, DataExplorerTheme theme,
                                   JsonRowHooks hooks, QWidget* parent)
    : QListView(parent), store_(store), theme_(std::move(theme)), hooks_(std::move(hooks)),
      model_(new JsonTreeListModel(store, this)), delegate_(new JsonRowDelegate(this)) {
    clock_.start();
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    // A style sheet fixes the palette of the view and its scroll bars when it is set: set
    // again after a theme switch, they take the new theme's colours.
    ui::followPalette(this, [](QWidget* view) {
        view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    });
    connect(model_, &JsonTreeListModel::contentChanged, this, [this] {
        // Hits change the marked runs; wrapped values may change height.
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // rowWidth depends on the deepest level, so it is refreshed before the rows are looked up
        // by position.
        noteDeepestShown();
        dropRowsOffScreen();
        if (underMouse())
            updateHoverAt(viewport()->mapFromGlobal(QCursor::pos()));
    });
    noteDeepestShown();
}

void JsonDataExplorer::noteDeepestShown() {
    deepestShown_ = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        deepestShown_ = std::max(deepestShown_, model_->nodeAt(row)->treeDepth());
}

void JsonDataExplorer::setLook(DataExplorerTheme theme, JsonRowHooks hooks) {
    theme_ = std::move(theme);
    hooks_ = std::move(hooks);
    scheduleDelayedItemsLayout();
    viewport()->update();
}

JsonAttribute::Context JsonDataExplorer::context() {
    JsonAttribute::Context c;
    c.theme = &theme_;
    c.hooks = &hooks_;
    c.store = store_;
    return c;
}

// Gives the toggle's angle at this moment, -90 collapsed and 0 open, and drives the turn from
// painting. A node seen for the first time is stored at rest, so rows do not spin when they
// appear. startMs is -1 at rest. A change halfway takes the current angle as its start: reopened
// at -45, it turns from -45 to 0 without a jump.
double JsonDataExplorer::toggleAngle(const NodeViewModelState* node) {
    const double target = node->isCollapsed() ? -90 : 0;
    const qint64 now = clock_.elapsed();
    auto it = turns_.find(node);
    if (it == turns_.end()) {
        if (turns_.size() > 20000)
            turns_.clear();
        turns_.emplace(node, Turn{target, target, -1});
        return target;
    }
    Turn& turn = it->second;
    const double duration = static_cast<double>(kToggleTurnDuration.count());
    auto current = [&] {
        if (turn.startMs < 0)
            return turn.to;
        const double t = std::clamp((now - turn.startMs) / duration, 0.0, 1.0);
        return turn.from + (turn.to - turn.from) * QEasingCurve(QEasingCurve::Linear).valueForProgress(t);
    };
    if (turn.to != target) {
        turn.from = current();
        turn.to = target;
        turn.startMs = now;
    }
    const double angle = current();
    // Each paint during a turn asks for the next one 16 ms later, and the chain ends with the
    // first paint after the duration.
    if (turn.startMs >= 0 && now - turn.startMs < kToggleTurnDuration.count())
        QTimer::singleShot(16, viewport(), [this] { viewport()->update(); });
    else
        turn.startMs = -1;
    return angle;
}

// One width serves the whole list, so that the deepest key keeps kTextRoom and a narrower view
// scrolls sideways. At deepest level 3 with indentStep 8 and factor 4 the indent is 4 * 9 + 8 * 4
// = 68.
int JsonDataExplorer::rowWidth() const {
    const double indent = (deepestShown_ + 1) * (1.0 + theme_.indentStep) +
                          theme_.indentStep * std::max(1.0, static_cast<double>(theme_.leafIndentFactor));
    return std::max(viewport()->width(), static_cast<int>(std::ceil(indent)) + kTextRoom);
}

// Called from paint, which may run many times before the delay is over; pendingRows_ limits a row
// to one waiting timer.
void JsonDataExplorer::requestRowBuild(int row) {
    if (pendingRows_.count(row))
        return;
    pendingRows_.insert(row);
    QTimer::singleShot(kRowBuildDelay, this, [this, row] { rowTimerFired(row); });
}

// A row that has scrolled away or no longer exists by now is left unbuilt, so rushing past rows
// costs no layout. If it comes back, its next paint asks again, since it is no longer pending.
void JsonDataExplorer::rowTimerFired(int row) {
    pendingRows_.erase(row);
    if (row >= model_->rowCount() || !rowOnScreen(row))
        return;
    builtRows_.insert(row);
    const QModelIndex index = model_->index(row);
    const int width = rowWidth();
    NodeViewModelState* node = model_->nodeAt(row);
    if (node && JsonAttribute::layout(*node, context(), width).height != JsonAttribute::kMinRowHeight)
        delegate_->rowHeightMayHaveChanged(index);
    viewport()->update(visualRect(index));
}

bool JsonDataExplorer::rowOnScreen(int row) const {
    const QRect area = viewport()->rect().adjusted(0, -kOffScreenMargin, 0, kOffScreenMargin);
    return visualRect(model_->index(row)).intersects(area);
}

// A dropped row goes blank until it is built again. Row numbers past the end go as well, after a
// reset has shortened the list.
void JsonDataExplorer::dropRowsOffScreen() {
    for (auto it = builtRows_.begin(); it != builtRows_.end();) {
        if (*it >= model_->rowCount() || !rowOnScreen(*it))
            it = builtRows_.erase(it);
        else
            ++it;
    }
}

// Does nothing while any part of the row is in view, unlike scrollRowToTop, so a search that hits
// something visible does not move the list.
void JsonDataExplorer::revealRow(int row) {
    if (row < 0 || row >= model_->rowCount())
        return;
    const QRect rect = visualRect(model_->index(row));
    if (rect.isValid() && rect.intersects(viewport()->rect()))
        return;
    scrollRowToTop(row);
}

void JsonDataExplorer::scrollRowToTop(int row) {
    if (row < 0 || row >= model_->rowCount())
        return;
    QScrollBar* bar = verticalScrollBar();
    // The row's top is relative to the current scroll position: at value 300 with the row at 120
    // the target is 420, held within the bar's range for rows near the end.
    const int target = std::clamp(bar->value() + visualRect(model_->index(row)).top(),
                                  bar->minimum(), bar->maximum());
    if (scrollAnimation_)
        scrollAnimation_->stop();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(static_cast<int>(kScrollDuration.count()));
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    scrollAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The hovered row carries both the highlight that paint fills and the focus that contextMenuNode
// looks for in the model. Nothing happens for the same node, which saves a repaint on each mouse
// move.
void JsonDataExplorer::setHovered(NodeViewModelState* node) {
    if (node == hovered_)
        return;
    if (hovered_) {
        hovered_->highlight(false);
        hovered_->focus(false);
    }
    hovered_ = node;
    if (hovered_) {
        hovered_->highlight(true);
        hovered_->focus(true);
    }
    viewport()->update();
}

// Below the last row indexAt is invalid, which clears the hover and brings back the arrow.
void JsonDataExplorer::updateHoverAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    NodeViewModelState* node = index.isValid() ? model_->nodeAt(index.row()) : nullptr;
    setHovered(node);
    const bool hand = node && JsonAttribute::isTappable(*node, context());
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void JsonDataExplorer::mouseMoveEvent(QMouseEvent* event) { updateHoverAt(event->position().toPoint()); }

// The base class is not called, so QListView starts no selection or drag of its own; the click is
// judged on release.
void JsonDataExplorer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPos_ = event->position().toPoint();
    }
    event->accept();
}

// Qt sends the second press of a quick pair as a double click; taking it as a press lets fast
// clicks toggle each time.
void JsonDataExplorer::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// A click counts when the left button goes down and up on the same built row. The hover action is
// tested first, as it lies over the row; then a leaf runs its onTap, and another node opens or
// closes.
void JsonDataExplorer::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || indexAt(pressPos_) != index)
        return;
    NodeViewModelState* node = model_->nodeAt(index.row());
    if (!node || !isRowBuilt(index.row()))
        return;
    const QRect rowRect = visualRect(index);
    const JsonAttribute::Layout l = JsonAttribute::layout(*node, context(), rowRect.width());
    const QPointF inRow = pos - rowRect.topLeft();
    if (hooks_.hoverActionIcon && !hooks_.hoverActionIcon(*node).isNull() &&
        l.hoverActionRect.contains(inRow)) {
        emit hoverActionTriggered(node);
        return;
    }
    if (node->isLeaf()) {
        if (hooks_.valueOverrides) {
            const PropertyOverrides overrides = hooks_.valueOverrides(node->value(), theme_.valueStyle);
            if (overrides.onTap)
                overrides.onTap();
        }
        return;
    }
    if (node->isCollapsed())
        store_->expandNode(node);
    else
        store_->collapseNode(node);
}

void JsonDataExplorer::leaveEvent(QEvent* event) {
    setHovered(nullptr);
    QListView::leaveEvent(event);
}

// Passes on just the position; the node meant is the one that hover has given focus.
void JsonDataExplorer::contextMenuEvent(QContextMenuEvent* event) {
    emit secondaryClicked(event->globalPos());
    event->accept();
}

void JsonDataExplorer::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Wrapped values take another height at another width.
    scheduleDelayedItemsLayout();
}

void JsonDataExplorer::scrollContentsBy(int dx, int dy) {
    // The rows have to be moved first, because both steps below ask where rows are now. Scrolling
    // under a resting cursor sends no mouse move, so hover is worked out again here.
    QListView::scrollContentsBy(dx, dy);
    dropRowsOffScreen();
    if (underMouse())
        updateHoverAt(viewport()->mapFromGlobal(QCursor::pos()));
}

}  // namespace vardelo::json_explorer
