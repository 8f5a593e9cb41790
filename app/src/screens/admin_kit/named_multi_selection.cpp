/*
 * Keeps a shared list of identifiers in step with two displays of it, the tick entries of a pop-up
 * menu and the chips under a button. Every change goes through NamedMultiSelectionState, which
 * alters the list first and signals afterwards: changed makes the model take a new copy of the
 * visible options, selectionChanged makes the widget build its chips anew. Typing in the menu's
 * search emits changed alone. The menu is created at each opening and deleted when it closes,
 * whereas state and model belong to the widget and last as long as it does.
 */
#include "screens/admin_kit/named_multi_selection.h"

#include <QKeyEvent>

#include "screens/admin_kit/user_rows.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui_common/elided_label.h"
#include "ui_common/flow_layout.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/themed_style.h"

namespace vardelo::admin {

// ---- state ----

NamedMultiSelectionState::NamedMultiSelectionState(std::vector<NamedOption> options,
                                                   std::shared_ptr<QStringList> selection,
                                                   QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // The loop reads options_, since the parameter has already been moved from. The toggle state
    // receives the shared list itself, and selection() reads back through it, so no second copy
    // has to be kept in step here.
    QStringList uids;
    for (const auto& o : options_) uids.append(o.uid);
    toggles_ = new SearchableMultiDropdownState(uids, {}, {}, std::move(selection), this);
}

NamedMultiSelectionState::~NamedMultiSelectionState() = default;

const QStringList& NamedMultiSelectionState::selection() const {
    return toggles_->selection();
}

// Before anything is typed the query is empty and every option passes. The match may be anywhere
// in the name: "an" finds both "Anna" and "Jan".
std::vector<NamedOption> NamedMultiSelectionState::visibleOptions() const {
    std::vector<NamedOption> out;
    const QString query = search_.toLower();
    for (const auto& o : options_)
        if (o.name.toLower().contains(query)) out.push_back(o);
    return out;
}

void NamedMultiSelectionState::setSearchText(const QString& text) {
    // Unchanged text must not signal, because each changed resets the model and the open list
    // loses its current row. Closing a menu whose search is already empty therefore costs nothing.
    if (text == search_) return;
    search_ = text;
    emit changed();
}

// The pointer leads into options_, which is filled in the constructor and not altered later, so it
// stays valid as long as the state does. If two options share an identifier, the first one counts.
const NamedOption* NamedMultiSelectionState::find(const QString& uid) const {
    for (const auto& o : options_)
        if (o.uid == uid) return &o;
    return nullptr;
}

bool NamedMultiSelectionState::isLocked(const QString& uid) const {
    const NamedOption* o = find(uid);
    // An identifier without an option counts as not locked, so its chip gets a close button and
    // can be removed.
    return o && o->locked;
}

void NamedMultiSelectionState::toggle(const QString& uid) {
    if (isLocked(uid)) return;
    // The list must change before the signals go out, because the receivers read selection() again
    // at once.
    toggles_->_toggleItem(uid);
    emit changed();
    emit selectionChanged();
}

void NamedMultiSelectionState::removeChip(const QString& uid) {
    // The toggle would append an identifier that is not selected. The second test makes this a
    // pure removal, even if a chip is clicked again before it is gone.
    if (isLocked(uid) || !isSelected(uid)) return;
    toggles_->_toggleItem(uid);
    emit changed();
    emit selectionChanged();
}

QString NamedMultiSelectionState::chipLabel(const QString& uid) const {
    const NamedOption* o = find(uid);
    return o ? o->label : uid;
}

// ---- menu entries ----

NamedOptionsModel::NamedOptionsModel(NamedMultiSelectionState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {
    refresh();
}

int NamedOptionsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: entries have no children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant NamedOptionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const NamedOption& o = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return o.label;
        case UidRole:
            return o.uid;
        case CheckedRole:
            // The tick is asked from the live selection, while the option itself comes from the
            // copy in rows_.
            return state_.isSelected(o.uid);
        case LockedRole:
            return o.locked;
        default:
            return {};
    }
}

// A full reset makes attached views read everything again, and it also clears their current index;
// eventFilter() of the widget puts that back after a tick.
void NamedOptionsModel::refresh() {
    beginResetModel();
    rows_ = state_.visibleOptions();
    endResetModel();
}

QSize NamedOptionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height is the same for every row, which the list's uniform item sizes and the menu's
    // height calculation rely on.
    return QSize(option.rect.width(), kRowHeight);
}

void NamedOptionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    const bool locked = index.data(NamedOptionsModel::LockedRole).toBool();
    const bool checked = index.data(NamedOptionsModel::CheckedRole).toBool();
    // Locked entries do not light up under the mouse, as a click on them does nothing.
    if (option.state.testFlag(QStyle::State_MouseOver) && !locked)
        painter->fillRect(option.rect, option.palette.color(QPalette::Midlight));
    const QColor ink = locked ? option.palette.color(QPalette::Disabled, QPalette::Text)
                              : option.palette.color(QPalette::Text);
    // In a row from 0 to 39 the centre is 19, so the box covers 8 to 29, with 12 pixels free to
    // its left.
    const QRect box(option.rect.left() + 12, option.rect.center().y() - 11, 22, 22);
    const QIcon icon = ui::materialIcon(
        checked ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
        locked ? ink : option.palette.color(QPalette::Highlight), 22);
    icon.paint(painter, box);
    if (isKeyboardRow(option, index)) paintRowFocusRing(painter, option);
    QFont font = option.font;
    font.setPixelSize(14);
    painter->setFont(font);
    painter->setPen(ink);
    // box.right() is 33 pixels from the row's left edge, so the text starts at 45 and ends 8
    // before the right edge. A row 240 wide leaves 187 for the label, and the text is shortened to
    // that width with the same font it is drawn in.
    const QRect text = option.rect.adjusted(box.right() + 12 - option.rect.left(), 0, -8, 0);
    painter->drawText(
        text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        ui::elidedLine(QFontMetrics(font), index.data().toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

// ---- widget ----

namespace {

// The popup tells when it closes, however it was closed.
class MenuFrame : public QFrame {
  public:
    // Qt::Popup makes a click outside close the frame without code here.
    MenuFrame(QWidget* parent, std::function<void()> onHide)
        : QFrame(parent, Qt::Popup), onHide_(std::move(onHide)) {
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
    }

  protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        // The callback is taken out before it runs, so it runs at most once, even though close()
        // below can bring another hide event.
        if (onHide_) std::exchange(onHide_, nullptr)();
        // Hiding alone does not delete a widget; WA_DeleteOnClose takes effect on close(), so a
        // menu that was merely hidden is closed as well.
        close();
    }

  private:
    std::function<void()> onHide_;
};

}  // namespace

NamedMultiSelection::NamedMultiSelection(std::vector<NamedOption> options,
                                         std::shared_ptr<QStringList> selection,
                                         const QString& hint, QWidget* parent)
    : QWidget(parent),
      state_(new NamedMultiSelectionState(std::move(options), std::move(selection), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kChipGap);
    button_ = new QPushButton(hint, this);
    button_->setObjectName(QStringLiteral("selectionButton"));
    button_->setFixedHeight(kButtonHeight);
    button_->setIcon(ui::materialIcon(QStringLiteral("arrow_drop_down")));
    // The mirrored direction moves the arrow icon to the right edge of the button.
    button_->setLayoutDirection(Qt::RightToLeft);
    setThemedStyleSheet(button_, [](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QPushButton { border: 1px solid %1; border-radius: 5px; "
                   "text-align: left; padding: 0 10px; color: palette(placeholder-text); }")
            .arg(scheme.outline.name());
    });
    column->addWidget(button_);
    chipBox_ = new QWidget(this);
    chipBox_->setObjectName(QStringLiteral("chips"));
    chipLayout_ = new ui::FlowLayout(chipBox_, QMargins(0, 0, 0, 0), kChipGap, kChipGap);
    column->addWidget(chipBox_);
    // The model's parent is the widget and not the menu, so it survives each closing and serves
    // the next menu. A view does not take over its model.
    model_ = new NamedOptionsModel(*state_, this);

    connect(button_, &QPushButton::clicked, this, &NamedMultiSelection::openMenu);
    connect(state_, &NamedMultiSelectionState::changed, model_, &NamedOptionsModel::refresh);
    // The chips are made again only when the selection changes, not on every keystroke.
    connect(state_, &NamedMultiSelectionState::selectionChanged, this,
            &NamedMultiSelection::rebuildChips);
    // The selection may arrive already filled, and no signal has been emitted for it.
    rebuildChips();
}

void NamedMultiSelection::openMenu() {
    // menu_ is a QPointer and becomes null once the closed popup is deleted, which is what lets
    // the button open a new one.
    if (menu_) return;
    auto* menu = new MenuFrame(this, [this] { state_->menuClosed(); });
    menu->setObjectName(QStringLiteral("selectionMenu"));
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(4, 4, 4, 4);
    auto* search = new QLineEdit(menu);
    search->setObjectName(QStringLiteral("menuSearch"));
    search->setPlaceholderText(QStringLiteral("Search.."));
    search->setFixedHeight(kSearchHeight);
    column->addWidget(search);
    auto* list = new QListView(menu);
    list->setObjectName(QStringLiteral("menuList"));
    list->setModel(model_);
    list->setItemDelegate(new NamedOptionDelegate(list));
    list->setMouseTracking(true);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFrameShape(QFrame::NoFrame);
    column->addWidget(list);
    connect(search, &QLineEdit::textChanged, state_, &NamedMultiSelectionState::setSearchText);
    // The identifier is copied out of the index before toggle() resets the model, after which the
    // index is no longer valid.
    connect(list, &QListView::clicked, this, [this](const QModelIndex& index) {
        state_->toggle(index.data(NamedOptionsModel::UidRole).toString());
    });
    // Up and Down in the search field walk the entries, Enter or Space on the list ticks the
    // entry the keyboard is on; the menu stays open.
    search->setProperty("steersRows", QVariant::fromValue<QObject*>(list));
    search->installEventFilter(this);
    list->installEventFilter(this);
    menu_ = menu;
    menuSearch_ = search;
    menuList_ = list;

    // The menu has room for one to six rows; longer lists scroll. Three options give 50 + 3 * 40 +
    // 16 = 186 pixels, ten give 50 + 6 * 40 + 16 = 306, and no options still leave one row. All
    // options count here, not only the visible ones, so searching does not resize the menu.
    const int rows = std::min<int>(6, std::max<int>(1, static_cast<int>(state_->options().size())));
    menu->resize(std::max(button_->width(), 240),
                 kSearchHeight + rows * NamedOptionDelegate::kRowHeight + 16);
    // A popup is a window of its own, so the point under the button must be in screen coordinates.
    menu->move(button_->mapToGlobal(QPoint(0, button_->height())));
    menu->show();
    search->setFocus();
}

bool NamedMultiSelection::eventFilter(QObject* watched, QEvent* event) {
    // The pointers to the menu's parts are null while no menu exists, so nothing below runs
    // without a list.
    if (event->type() != QEvent::KeyPress || !menuList_ ||
        (watched != menuSearch_ && watched != menuList_))
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int rows = model_->rowCount();
    const int at = menuList_->currentIndex().isValid() ? menuList_->currentIndex().row() : -1;
    if (watched == menuSearch_ && (key == Qt::Key_Down || key == Qt::Key_Up)) {
        if (rows == 0) return true;
        // Without a current row at is -1, and both keys land on row 0. The ends hold: with three
        // rows, Down on row 2 stays on 2.
        const int next = key == Qt::Key_Down ? std::min(at + 1, rows - 1) : std::max(at - 1, 0);
        menuList_->setCurrentIndex(model_->index(next, 0));
        menuList_->viewport()->update();
        return true;
    }
    // Space ticks only from the list, because in the search field it has to type a space. Enter
    // ticks from both.
    const bool tick = key == Qt::Key_Return || key == Qt::Key_Enter ||
                      (key == Qt::Key_Space && watched == menuList_);
    // Since at was read before toggle(), it outlives the model reset that clears the list's
    // current index. On a locked entry toggle() does nothing, and the same row is simply set
    // again.
    if (tick && at >= 0 && at < rows) {
        state_->toggle(model_->index(at, 0).data(NamedOptionsModel::UidRole).toString());
        // The entries were made anew: the keyboard stays on the same row.
        menuList_->setCurrentIndex(model_->index(std::min(at, model_->rowCount() - 1), 0));
        return true;
    }
    // Enter without a current row is swallowed too, so it goes no further.
    if (tick) return true;
    return QWidget::eventFilter(watched, event);
}

// Chips that wait for their deletion have already left the layout, so they are not returned.
QList<QWidget*> NamedMultiSelection::chips() const {
    QList<QWidget*> out;
    for (int i = 0; i < chipLayout_->count(); ++i)
        if (auto* w = chipLayout_->itemAt(i)->widget()) out.append(w);
    return out;
}

void NamedMultiSelection::rebuildChips() {
    while (QLayoutItem* item = chipLayout_->takeAt(0)) {
        // This can run inside the click of a chip's own close button, by way of removeChip() and
        // selectionChanged. Deleting the chip at once would destroy the button while it is still
        // emitting, so the chip goes later from the event loop; the layout item, which the button
        // does not depend on, can go now.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const QString& uid : state_->selection()) {
        auto* chip = new QFrame(chipBox_);
        chip->setObjectName(QStringLiteral("chip"));
        chip->setProperty("uid", uid);
        setThemedStyleSheet(
            chip,
            QStringLiteral("QFrame#chip { border: 1px solid palette(mid); border-radius: 8px; }"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 3, 4, 3);
        row->setSpacing(4);
        // One line, at most kChipTextWidth wide: a long name ends in "…" and shows whole in
        // its tooltip, so the chip's × and the form beside it stay in reach.
        const QString name = state_->chipLabel(uid);
        auto* label = new ui::ElidedLabel(name, chip);
        label->setObjectName(QStringLiteral("chipLabel"));
        label->setMaximumWidth(kChipTextWidth);
        // Only a shortened name needs the tooltip: one 300 pixels wide gets it, one of 180 does
        // not.
        if (label->sizeHint().width() > kChipTextWidth) ui::setPlainToolTip(label, name);
        row->addWidget(label);
        if (!state_->isLocked(uid)) {
            auto* remove = new QToolButton(chip);
            remove->setObjectName(QStringLiteral("removeChip"));
            remove->setAutoRaise(true);
            remove->setIcon(ui::materialIcon(QStringLiteral("close"), {}, 14));
            remove->setIconSize(QSize(14, 14));
            // The identifier is captured by value, because the loop's reference points into the
            // very list that the click changes.
            connect(remove, &QToolButton::clicked, state_,
                    [this, uid] { state_->removeChip(uid); });
            row->addWidget(remove);
        } else {
            // Without a close button the right margin grows from 4 to 10, so the label sits evenly
            // in the chip.
            row->setContentsMargins(10, 3, 10, 3);
        }
        chipLayout_->addWidget(chip);
    }
    // The chips may now wrap into more or fewer lines, so the outer layout is told to ask for the
    // size again.
    chipBox_->updateGeometry();
}

}  // namespace vardelo::admin
