/*
 * Runs a search field whose matches drop down in a panel laid over the window, for one choice or
 * several. The state objects hold options, search text, open flag and focus flag and report
 * through signals; the widget answers by building or removing the panel and refreshing the rows.
 * Focus on the field opens the list, typing narrows it, and a click or key on a row returns to the
 * state through onRowClicked. A press elsewhere closes it only after a timed check, so that the
 * focus can return first.
 */
#include "widgets/searchable_dropdown.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui_common/outside_text.h"
#include "ui_common/plain_text.h"
#include "settings/theme_notifier.h"
#include "widgets/home_icons.h"

namespace vardelo {

// ---- states ----

SearchableDropdownState::SearchableDropdownState(QStringList options,
                                                 std::function<void()> finished, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      finished_(std::move(finished)),
      closeTimer_(new QTimer(this)) {
    closeTimer_->setSingleShot(true);
    closeTimer_->setInterval(kCloseCheckMs);
    // The timer belongs to the state: a control removed during the wait calls nothing.
    connect(closeTimer_, &QTimer::timeout, this, &SearchableDropdownState::closeCheck);
}

bool SearchableDropdownState::matches(const QString& text, const QString& search) {
    // Compares without regard to case, so the search "AB" finds "Cable"; an empty search lets each
    // option through.
    return search.isEmpty() || text.toLower().contains(search.toLower());
}

void SearchableDropdownState::setOptions(QStringList options) {
    if (options == options_) return;
    options_ = std::move(options);
    emit changed();
}

void SearchableDropdownState::setSearchText(const QString& text) {
    if (text == search_) return;
    search_ = text;
    emit changed();
}

bool SearchableDropdownState::closeCheckPending() const {
    return closeTimer_->isActive();
}

void SearchableDropdownState::_onFocusChanged(bool hasFocus) {
    // Losing the focus is only recorded here; the list stays open until closeCheck, finishNow, a
    // single choice or Escape closes it.
    focused_ = hasFocus;
    if (hasFocus && !open_) _showOverlay();
}

void SearchableDropdownState::_showOverlay() {
    if (open_) return;
    open_ = true;
    emit overlayChanged(true);
}

void SearchableDropdownState::_hideOverlay() {
    if (!open_) return;
    open_ = false;
    emit overlayChanged(false);
}

void SearchableDropdownState::closeAndReleaseFocus() {
    // The overlay goes first; the widget then answers the request by moving the focus on or
    // clearing it, and reports focused_ as false.
    _hideOverlay();
    emit focusReleaseRequested();
}

void SearchableDropdownState::onOutsideClick() {
    // A check already waiting is not restarted, so rapid clicks cannot put the closing off.
    if (closeTimer_->isActive()) return;
    closeTimer_->start();
}

void SearchableDropdownState::finishNow() {
    // Stops a waiting check first; otherwise it would run later and call finished_ a second time.
    // The callback comes last because the owner may delete the control in it.
    closeTimer_->stop();
    closeAndReleaseFocus();
    if (finished_) finished_();
}

void SearchableDropdownState::closeCheck() {
    // A click on the field itself has taken the focus back by now.
    if (focused_) return;
    closeAndReleaseFocus();
    if (finished_) finished_();
}

SearchableSingleDropdownState::SearchableSingleDropdownState(
    QStringList options, std::function<void(const QString&)> onSelected,
    std::function<void()> finished, QObject* parent)
    : SearchableDropdownState(std::move(options), std::move(finished), parent),
      onSelected_(std::move(onSelected)) {}

QStringList SearchableSingleDropdownState::_filteredOptions() const {
    QStringList out;
    for (const QString& o : options_)
        if (matches(o, search_)) out.append(o);
    return out;
}

void SearchableSingleDropdownState::_selectItem(const QString& text) {
    chosen_ = text;
    emit fieldTextChosen(text);
    emit changed();
    // The owner may destroy the control inside onSelected_; the guard keeps the remaining step off
    // a dead object.
    QPointer<SearchableSingleDropdownState> self(this);
    if (onSelected_) onSelected_(text);
    if (!self) return;
    closeAndReleaseFocus();
}

// Given a selection, the state works on the caller's own list through the shared pointer, so
// toggles are visible there at once. Without one it makes an empty list, so selected_ starts out
// non-null.
SearchableMultiDropdownState::SearchableMultiDropdownState(
    QStringList options, std::function<void(const QStringList&)> onChanged,
    std::function<void()> finished, std::shared_ptr<QStringList> initialSelection, QObject* parent)
    : SearchableDropdownState(std::move(options), std::move(finished), parent),
      onChanged_(std::move(onChanged)),
      selected_(initialSelection ? std::move(initialSelection) : std::make_shared<QStringList>()) {}

QStringList SearchableMultiDropdownState::_filteredOptions() const {
    QStringList out;
    for (const QString& o : options_)
        if (matches(o, search_)) out.append(o);
    // Selected values that options_ does not list follow the options, or they could not be
    // unticked. With options a, b and selection b, z, an empty search gives a, b, z; out.contains
    // drops a value selected twice.
    for (const QString& s : *selected_)
        if (!options_.contains(s) && matches(s, search_) && !out.contains(s)) out.append(s);
    return out;
}

bool SearchableMultiDropdownState::_areAllVisibleSelected() const {
    // An empty list of matches counts as all selected.
    for (const QString& v : _filteredOptions())
        if (!selected_->contains(v)) return false;
    return true;
}

void SearchableMultiDropdownState::_toggleItem(const QString& text) {
    if (selected_->contains(text))
        selected_->removeAll(text);
    else
        selected_->append(text);
    QPointer<SearchableMultiDropdownState> self(this);
    // A copy: the owner may change its own lists while it is told.
    const QStringList selection = *selected_;
    // The owner hears first, and the rows are refreshed only if this object survives.
    // _toggleAllVisible does it the other way round and touches nothing after the callback, so it
    // needs no guard.
    if (onChanged_) onChanged_(selection);
    if (self) emit changed();
}

void SearchableMultiDropdownState::_toggleAllVisible() {
    // Taken once before the selection changes, since _filteredOptions itself reads selected_. With
    // a and b visible and a, c selected, the first call adds b and gives a, c, b; the next removes
    // a and b and leaves c, which the search hides.
    const QStringList visible = _filteredOptions();
    if (_areAllVisibleSelected()) {
        for (const QString& v : visible) selected_->removeAll(v);
    } else {
        for (const QString& v : visible)
            if (!selected_->contains(v)) selected_->append(v);
    }
    emit changed();
    const QStringList selection = *selected_;
    if (onChanged_) onChanged_(selection);
}

// ---- rows ----

DropdownEntriesModel::DropdownEntriesModel(bool checkable, QObject* parent)
    : QAbstractListModel(parent), checkable_(checkable) {}

void DropdownEntriesModel::setEntries(std::vector<Entry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int DropdownEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant DropdownEntriesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& e = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            // Keys and values come from the server: a row lays out a bounded, coded prefix.
            return ui::outsideLine(e.text);
        case Qt::ToolTipRole:
            return e.text.size() > ui::kShownNameLimit ? ui::plainToolTip(e.text) : QVariant();
        case TextRole:
            // The unshortened value, which is what choosing and toggling must hand to the state.
            return e.text;
        case CheckableRole:
            return checkable_;
        case CheckedRole:
            return e.checked;
        case StaleRole:
            return e.stale;
        case ChosenRole:
            return e.chosen;
        case KeyboardRole:
            return e.keyboard;
        default:
            return {};
    }
}

namespace {

constexpr int kOptionPadX = 8;
constexpr int kOptionPadY = 3;
constexpr int kBoxSize = 16;
constexpr int kBoxGap = 6;

// A compact check box (for the multiple control) and the wrapping text of each row.
class EntryDelegate : public QStyledItemDelegate {
  public:
    explicit EntryDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    static QFont rowFont(const QFont& base, bool stale) {
        QFont f = base;
        f.setPixelSize(SearchableDropdownBase::kTextPixelSize);
        f.setStrikeOut(stale);
        return f;
    }

    // Shared by sizeHint and paint, so the text wraps at the width that was measured. For a row at
    // 0 that is 200 wide and has a check box, left is 8 + 16 + 6 = 30 and the width is 199 - 8 -
    // 30 = 161, as QRect::right() is one less than left plus width.
    QRect textRect(const QRect& row, bool checkable) const {
        const int left = row.left() + kOptionPadX + (checkable ? kBoxSize + kBoxGap : 0);
        return QRect(left, row.top() + kOptionPadY, std::max(10, row.right() - kOptionPadX - left),
                     std::max(0, row.height() - 2 * kOptionPadY));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The viewport's width is used, not option.rect, so the list must have its final width
        // before rows are measured; placePanel sees to that.
        const int width = view_->viewport()->width();
        const bool checkable = index.data(DropdownEntriesModel::CheckableRole).toBool();
        const QRect text = textRect(QRect(0, 0, width, 1000), checkable);
        QFontMetrics fm(rowFont(option.font, index.data(DropdownEntriesModel::StaleRole).toBool()));
        // The tall rectangle leaves room for any wrapped height. Wrapping anywhere matters for
        // long values without spaces, which would otherwise run past the row.
        const QRect needed =
            fm.boundingRect(QRect(0, 0, text.width(), 100000),
                            Qt::TextWordWrap | Qt::TextWrapAnywhere, index.data().toString());
        return QSize(width, std::max(SearchableDropdownBase::kMinRowHeight,
                                     needed.height() + 2 * kOptionPadY));
    }

    // Drawn here rather than by the style, so it reads the same under any style sheet.
    static void paintBox(QPainter* painter, const QStyleOptionViewItem& option, bool checked) {
        // The half pixels put a one-pixel outline on pixel centres. In a row from 0 to 23 the
        // centre is 11, so the box runs from 3.5 to 18.5 and its outline fills the 16 pixels
        // between 3 and 19.
        const QRectF box(option.rect.left() + kOptionPadX + 0.5,
                         option.rect.center().y() - kBoxSize / 2 + 0.5, kBoxSize - 1, kBoxSize - 1);
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor accent = option.palette.color(QPalette::Highlight);
        if (checked) {
            painter->setPen(QPen(accent, 1));
            painter->setBrush(accent);
        } else {
            painter->setPen(QPen(option.palette.color(QPalette::Text), 1.5));
            painter->setBrush(Qt::NoBrush);
        }
        painter->drawRoundedRect(box, 2, 2);
        if (checked) {
            QPen tick(option.palette.color(QPalette::HighlightedText), 2);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            painter->setPen(tick);
            painter->setBrush(Qt::NoBrush);
            const QPointF tl = box.topLeft();
            const QPolygonF mark(
                {tl + QPointF(3.5, 8), tl + QPointF(6.5, 11), tl + QPointF(12, 4.5)});
            painter->drawPolyline(mark);
        }
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const bool keyboard = index.data(DropdownEntriesModel::KeyboardRole).toBool();
        if (keyboard || (option.state & QStyle::State_MouseOver)) {
            QColor hover = option.palette.color(QPalette::Highlight);
            hover.setAlpha(keyboard ? 70 : 30);
            painter->fillRect(option.rect, hover);
        }
        if (keyboard) {
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1));
            // drawRect with a one-pixel pen covers one pixel more than the given size, so the
            // frame is pulled in to stay within the row.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        const bool checkable = index.data(DropdownEntriesModel::CheckableRole).toBool();
        if (checkable)
            paintBox(painter, option, index.data(DropdownEntriesModel::CheckedRole).toBool());
        painter->setFont(
            rowFont(option.font, index.data(DropdownEntriesModel::StaleRole).toBool()));
        QColor colour = option.palette.color(QPalette::Text);
        if (index.data(DropdownEntriesModel::ChosenRole).toBool())
            colour = QColor(0x21, 0x96, 0xF3);
        painter->setPen(colour);
        painter->drawText(
            textRect(option.rect, checkable),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere,
            index.data().toString());
        painter->restore();
    }

  private:
    QListView* view_;
};

ColorScheme schemeOf(const QWidget* w) {
    return schemeFor(w->palette());
}

}  // namespace

// ---- widgets ----

SearchableDropdownBase::SearchableDropdownBase(SearchableDropdownState* state, bool checkable,
                                               int maxHeight, const QString& hint, QWidget* parent)
    : QWidget(parent),
      baseState_(state),
      entries_(new DropdownEntriesModel(checkable, this)),
      maxHeight_(maxHeight) {
    // The subclass makes the state before this widget exists, so it arrives without a parent and
    // is adopted here.
    state->setParent(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("searchableDropdownField"));
    field_->setPlaceholderText(hint);
    field_->setMinimumHeight(28);
    QFont italic = field_->font();
    italic.setItalic(true);
    field_->setFont(italic);
    auto* arrow = field_->addAction(homeMaterialIcon(QStringLiteral("arrow_drop_down"), {}, 20),
                                    QLineEdit::TrailingPosition);
    // The arrow only gives the field the focus; opening follows from the FocusIn seen by
    // eventFilter.
    connect(arrow, &QAction::triggered, field_, [this] { field_->setFocus(Qt::MouseFocusReason); });
    row->addWidget(field_);
    field_->installEventFilter(this);

    // The hint is italic; what the user types is not.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        QFont f = field_->font();
        f.setItalic(text.isEmpty());
        field_->setFont(f);
    });
    // A new filter starts the keyboard over from the field.
    connect(field_, &QLineEdit::textEdited, this, [this] { keyRow_ = -1; });
    // Connected after the line that resets keyRow_: direct slots run in connection order, so
    // refreshList, reached from setSearchText, already finds -1.
    connect(field_, &QLineEdit::textEdited, state, &SearchableDropdownState::setSearchText);
    connect(state, &SearchableDropdownState::changed, this, &SearchableDropdownBase::refreshList);
    connect(state, &SearchableDropdownState::overlayChanged, this, [this](bool open) {
        if (open)
            _createOverlayEntry();
        else
            removeOverlay();
    });
    connect(state, &SearchableDropdownState::focusReleaseRequested, this, [this] {
        // Chosen by keyboard: the focus goes on to the next Tab stop instead of nowhere.
        QWidget* next = byKey_ ? field_->nextInFocusChain() : nullptr;
        // Walks the focus chain past widgets that do not take Tab, are hidden or disabled, or sit
        // in another window. The chain is a ring, so coming back to field_ ends the search with no
        // candidate.
        while (next && next != field_ &&
               (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled() ||
                next->window() != window()))
            next = next->nextInFocusChain();
        if (next && next != field_)
            next->setFocus(Qt::TabFocusReason);
        else
            field_->clearFocus();
        // Told outright, because clearFocus sends no FocusOut when the field did not have the
        // focus.
        baseState_->_onFocusChanged(false);
    });
}

SearchableDropdownBase::~SearchableDropdownBase() {
    // The filters go first, so that no event reaches this object through them while it is torn
    // down. The panel is a child of the window, not of this widget, and has to be deleted by hand.
    if (watching_) qApp->removeEventFilter(this);
    watching_ = false;
    field_->removeEventFilter(this);
    delete panel_.data();
}

void SearchableDropdownBase::_createOverlayEntry() {
    if (panel_) return;
    // Hosting the panel in the window lets it extend past this widget and its parents, which would
    // clip a child. In return its position and visibility have to be managed here.
    QWidget* host = window();
    auto* panel = new QFrame(host);
    panel->setObjectName(QStringLiteral("searchableDropdownPanel"));
    panel->setFocusPolicy(Qt::NoFocus);
    const ColorScheme scheme = schemeOf(this);
    const QColor border = scheme.outline.isValid() ? scheme.outline : scheme.onBackground;
    const QColor background =
        scheme.onInverseSurface.isValid() ? scheme.onInverseSurface : scheme.surface;
    panel->setStyleSheet(QStringLiteral("QFrame#searchableDropdownPanel { border: 1px solid %1; "
                                        "border-radius: 4px; background: %2; }")
                             .arg(border.name(), background.name()));
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    panel->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    list_ = new QListView(panel);
    list_->setObjectName(QStringLiteral("searchableDropdownList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(entries_);
    list_->setItemDelegate(new EntryDelegate(list_));
    list_->setUniformItemSizes(false);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Nothing in the panel takes the focus, so clicks there leave it with the field.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->setFocusPolicy(Qt::NoFocus);
    list_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The full text is taken now, because a model reset makes the index invalid and the
        // display role may be shortened.
        const QString text = index.data(DropdownEntriesModel::TextRole).toString();
        // Queued: the rows are rebuilt by the click's own effects.
        QTimer::singleShot(0, this, [this, text] { onRowClicked(text); });
    });
    column->addWidget(list_);

    empty_ = new QLabel(kNoValuesText, panel);
    empty_->setObjectName(QStringLiteral("searchableDropdownEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFixedHeight(kEmptyBoxHeight);
    empty_->setFocusPolicy(Qt::NoFocus);
    QFont f = empty_->font();
    f.setPixelSize(kTextPixelSize);
    empty_->setFont(f);
    QPalette hintPalette = empty_->palette();
    hintPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    empty_->setPalette(hintPalette);
    column->addWidget(empty_);
    // Virtual, so it is called here at opening time and not from the base constructor, where a
    // subclass's version would not run.
    addFooter(column);

    // Set only once list_, empty_ and the footer exist, because refreshList takes a non-null
    // panel_ as the sign that they do.
    panel_ = panel;
    if (!watching_) {
        qApp->installEventFilter(this);
        watching_ = true;
    }
    refreshList();
    panel->setVisible(isVisible());
    panel->raise();
}

void SearchableDropdownBase::removeOverlay() {
    keyRow_ = -1;
    if (watching_) qApp->removeEventFilter(this);
    watching_ = false;
    if (!panel_) return;
    // The members are cleared before the panel goes, so any call made meanwhile treats the list as
    // closed, and a new panel can be built before the old one is deleted.
    QFrame* panel = panel_;
    panel_ = nullptr;
    list_ = nullptr;
    empty_ = nullptr;
    // Later: the panel may be inside its own click handler.
    panel->hide();
    panel->deleteLater();
}

void SearchableDropdownBase::refreshList() {
    auto entries = currentEntries();
    if (!panel_ || entries.empty()) keyRow_ = -1;
    // Keeps the keyboard row within the new list: row 4 of a list cut to 3 rows becomes row 2.
    // Without rows it is -1.
    keyRow_ = std::min(keyRow_, static_cast<int>(entries.size()) - 1);
    if (keyRow_ >= 0) entries[static_cast<std::size_t>(keyRow_)].keyboard = true;
    entries_->setEntries(std::move(entries));
    if (!panel_) return;
    const bool none = entries_->entries().empty();
    list_->setVisible(!none);
    empty_->setVisible(none);
    updateFooter();
    // Comes after updateFooter, since the footer's height is part of the sum, and before scrollTo,
    // which needs the list's final height.
    placePanel();
    if (keyRow_ >= 0) list_->scrollTo(entries_->index(keyRow_));
}

void SearchableDropdownBase::finishByKey() {
    QPointer<SearchableDropdownBase> self(this);
    // While byKey_ is set, the release handler moves the focus to the next Tab stop, and the
    // FocusOut this causes does not call finishNow again. It is cleared only if the owner has not
    // deleted the control.
    byKey_ = true;
    baseState_->finishNow();
    if (self) byKey_ = false;
}

// Returns true when the key is used up; false lets the field have it.
bool SearchableDropdownBase::handleKey(int key) {
    const int rows = static_cast<int>(entries_->entries().size());
    switch (key) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (!panel_) {
                baseState_->_showOverlay();
                return true;
            }
            if (rows == 0) return true;
            // Stops at the ends instead of wrapping. With 3 rows, Down from -1 goes 0, 1, 2, 2,
            // and Up from -1 goes 2, 1, 0, 0.
            if (key == Qt::Key_Down)
                keyRow_ = keyRow_ < 0 ? 0 : std::min(keyRow_ + 1, rows - 1);
            else
                keyRow_ = keyRow_ < 0 ? rows - 1 : std::max(keyRow_ - 1, 0);
            refreshList();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With finishesByKeys_, Enter ends the input unless a row is marked; a marked row is
            // chosen below in either mode.
            if (finishesByKeys_ && (!panel_ || keyRow_ < 0 || keyRow_ >= rows)) {
                finishByKey();
                return true;
            }
            if (!panel_ || keyRow_ < 0 || keyRow_ >= rows) return false;
            {
                QPointer<SearchableDropdownBase> self(this);
                // A copy: choosing rebuilds the rows.
                const QString text = entries_->entries()[static_cast<std::size_t>(keyRow_)].text;
                byKey_ = true;
                onRowClicked(text);
                if (self) byKey_ = false;
            }
            return true;
        case Qt::Key_Escape:
            if (finishesByKeys_) {
                finishByKey();
                return true;
            }
            if (!panel_) return false;
            // Only hides the list: the field keeps the focus, so Up or Down can open it again.
            baseState_->_hideOverlay();
            return true;
        default:
            return false;
    }
}

void SearchableDropdownBase::placePanel() {
    if (!panel_) return;
    QWidget* host = panel_->parentWidget();
    const QPoint below = field_->mapTo(host, QPoint(0, field_->height()));
    const int width = field_->width();
    // The viewport takes the panel's width before the rows are measured.
    panel_->setGeometry(below.x(), below.y(), width, panel_->height());
    list_->setFixedWidth(std::max(0, width - 2));
    int footer = 0;
    // Adds up whatever sits beside the list and the empty label, such as a subclass's footer.
    // isHidden is asked rather than isVisible, because the latter is false for children while the
    // panel itself is not shown.
    for (auto* child : panel_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != list_ && child != empty_ && !child->isHidden())
            footer += child->sizeHint().height();
    int height = 2 + footer;
    if (entries_->entries().empty()) {
        height += kEmptyBoxHeight;
    } else {
        int rows = 0;
        for (int r = 0; r < entries_->rowCount() && rows < maxHeight_; ++r)
            rows += list_->sizeHintForRow(r);
        // With maxHeight_ at 200 and a footer of 24, height is 26 here, so a long list gets 174
        // and scrolls, provided kMinRowHeight is smaller. That minimum keeps a tight limit from
        // squeezing the list to nothing.
        const int listHeight = std::min(rows, std::max(kMinRowHeight, maxHeight_ - height));
        list_->setFixedHeight(listHeight);
        height += listHeight;
    }
    panel_->setGeometry(below.x(), below.y(), width, std::min(height, maxHeight_));
    panel_->raise();
}

QImage SearchableDropdownBase::renderPanel() const {
    if (!panel_) return {};
    QImage image(panel_->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    panel_->render(&image);
    return image;
}

bool SearchableDropdownBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::FocusIn) baseState_->_onFocusChanged(true);
        if (event->type() == QEvent::FocusOut) {
            baseState_->_onFocusChanged(false);
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Left by Tab: the keyboard has moved on already.
            if (finishesByKeys_ && !byKey_ &&
                (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
                baseState_->finishNow();
        }
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) placePanel();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The keypad's keys carry KeypadModifier, so that one is allowed; keys pressed with
            // Shift, Ctrl or another modifier stay with the field.
            if (key->modifiers() & ~Qt::KeypadModifier) return false;
            return handleKey(key->key());
        }
        return false;
    }
    if (!watching_ || !panel_) return false;
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* press = static_cast<QMouseEvent*>(event);
        // A press that nobody accepted travels up the parents: count it once.
        if (press->timestamp() == lastPress_ && lastPress_ != 0) return false;
        lastPress_ = press->timestamp();
        auto* target = static_cast<QWidget*>(watched);
        if (target == panel_ || panel_->isAncestorOf(target)) return false;
        // The field's own events have returned above, so this is true for widgets inside it, such
        // as the arrow's button. A press there does not clear the focus, and closeCheck keeps the
        // list open while focused_ is set.
        const bool onField = target == field_ || field_->isAncestorOf(target);
        // The FocusOut this causes clears focused_, so the timed check will close the list unless
        // the focus comes back first.
        if (!onField) field_->clearFocus();
        baseState_->onOutsideClick();
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
               watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isAncestorOf(this)) placePanel();
    }
    return false;
}

void SearchableDropdownBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // An open list stays open in the state while the control is hidden, and is shown again at the
    // field's present place.
    if (panel_) {
        panel_->show();
        placePanel();
    }
    // Later shows, such as a return to a tab, do not take the focus again.
    if (shownOnce_) return;
    shownOnce_ = true;
    // After the first frame: the field takes the focus.
    QTimer::singleShot(0, this, [this] {
        field_->setFocus(Qt::OtherFocusReason);
        onFirstShown();
    });
}

void SearchableDropdownBase::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // As a child of the window, the panel would stay on screen without this.
    if (panel_) panel_->hide();
}

SearchableSingleDropdown::SearchableSingleDropdown(const QStringList& options,
                                                   std::function<void(const QString&)> onSelected,
                                                   int maxHeight, const QString& hint,
                                                   std::function<void()> finished, QWidget* parent)
    : SearchableDropdownBase(
          new SearchableSingleDropdownState(options, std::move(onSelected), std::move(finished)),
          false, maxHeight, hint, parent) {
    setObjectName(QStringLiteral("searchableSingleDropdown"));
    state_ = static_cast<SearchableSingleDropdownState*>(baseState_);
    // setText emits textChanged but not textEdited, so the chosen text fills the field without
    // becoming a new filter.
    connect(state_, &SearchableSingleDropdownState::fieldTextChosen, field_, &QLineEdit::setText);
}

void SearchableSingleDropdown::onRowClicked(const QString& text) {
    state_->_selectItem(text);
}

std::vector<DropdownEntriesModel::Entry> SearchableSingleDropdown::currentEntries() const {
    std::vector<DropdownEntriesModel::Entry> out;
    for (const QString& o : state_->_filteredOptions())
        out.push_back({o, false, false, state_->chosen() == o});
    return out;
}

SearchableMultiDropdown::SearchableMultiDropdown(const QStringList& options,
                                                 std::function<void(const QStringList&)> onChanged,
                                                 int maxHeight, const QString& hint,
                                                 std::function<void()> finished,
                                                 std::shared_ptr<QStringList> initialSelection,
                                                 QWidget* parent)
    : SearchableDropdownBase(
          new SearchableMultiDropdownState(options, std::move(onChanged), std::move(finished),
                                           std::move(initialSelection)),
          true, maxHeight, hint, parent) {
    setObjectName(QStringLiteral("searchableMultiDropdown"));
    state_ = static_cast<SearchableMultiDropdownState*>(baseState_);
}

void SearchableMultiDropdown::onFirstShown() {
    // Opens the list even if the focus did not reach the field; when FocusIn has opened it
    // already, this does nothing.
    state_->_showOverlay();
}

void SearchableMultiDropdown::onRowClicked(const QString& text) {
    state_->_toggleItem(text);
}

std::vector<DropdownEntriesModel::Entry> SearchableMultiDropdown::currentEntries() const {
    std::vector<DropdownEntriesModel::Entry> out;
    for (const QString& v : state_->_filteredOptions())
        out.push_back({v, state_->isSelected(v), state_->isStale(v), false});
    return out;
}

void SearchableMultiDropdown::addFooter(QVBoxLayout* column) {
    // A direct child of the panel, so placePanel counts its height and it is deleted with the
    // panel.
    auto* row = new QWidget(column->parentWidget());
    row->setObjectName(QStringLiteral("searchableDropdownFooter"));
    row->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 2);
    layout->addStretch(1);
    auto* button = new QToolButton(row);
    button->setObjectName(QStringLiteral("toggleAllMatches"));
    button->setAutoRaise(true);
    // Skipped by focus traversal and never taking the focus from the field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    QFont f = button->font();
    f.setPixelSize(12);
    button->setFont(f);
    // Put off to the event loop, so the click is finished before the rows and this button's text
    // change.
    connect(button, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { state_->_toggleAllVisible(); }); });
    layout->addWidget(button);
    column->addWidget(row);
    toggleAll_ = button;
}

void SearchableMultiDropdown::updateFooter() {
    if (!toggleAll_) return;
    toggleAll_->setText(state_->toggleAllText());
    // Hides the whole row, not just the button, so that placePanel leaves out its height.
    toggleAll_->parentWidget()->setVisible(state_->showsToggleAll());
}

}  // namespace vardelo
