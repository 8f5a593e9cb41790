/*
 * Shows one source's sync items in a table, with a search field and filter chips above it. Typing,
 * chip clicks, sorting and scrolling go to SyncItemListState; its changed signal leads back to
 * sync(), which rewrites chips, notice, load phase and table inputs from that state. Messages and
 * fetched items return through two callbacks, to the snack bar and the detail dialog. The column
 * definitions also measure badges and dates, so the table can size columns by what is painted in
 * them. Colours are handled apart from this, in applyColors(), at construction and on a palette
 * change.
 */
#include "screens/sync/sync_item/sync_item_list.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "screens/sync/shared/bounded_text.h"
#include "screens/sync/shared/silence_notice.h"
#include "screens/sync/shared/style_colors.h"
#include "screens/sync/sync_item/sync_item_detail_dialog.h"
#include "screens/sync/sync_item/sync_log_tree.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"

namespace vardelo {

using sync_client::SyncItemReadSummaryV1;
using sync_client::SyncItemSortKey;
using sync_client::SyncItemStatus;
using Column = TableColumnConfig<SyncItemReadSummaryV1, SyncItemSortKey>;

namespace {

using sync_style::rgba;

// The switch has no default, so a compiler can warn when a new status lacks an icon. A value
// outside the enum ends at the empty name below.
QString statusIconName(SyncItemStatus status) {
    switch (status) {
        case SyncItemStatus::synchronized:
            return QStringLiteral("check_circle");
        case SyncItemStatus::error:
            return QStringLiteral("error");
        case SyncItemStatus::noMapping:
            return QStringLiteral("link_off");
        case SyncItemStatus::noCredentials:
            return QStringLiteral("no_encryption");
        case SyncItemStatus::pending:
            return QStringLiteral("pending");
    }
    return {};
}

// Left inset 8, icon 16, gap 4, right inset 8: 36 pixels of a badge that are not text.
// paintStatusBadge() writes the same parts out as numbers, so both have to change together.
constexpr int kBadgeChrome = 8 + 16 + 4 + 8;

// Measuring and painting both take their font from here. With a different size in one of them, the
// column width would no longer fit the drawn text.
QFont badgeFont(QFont f) {
    f.setPixelSize(12);
    return f;
}

// The width of a status badge with its whole text.
int statusBadgeWidth(SyncItemStatus status) {
    return kBadgeChrome +
           QFontMetrics(badgeFont(QFont())).horizontalAdvance(syncItemStatusText(status));
}

// The statuses are listed by hand: a new one has to be added here too, or a column sized by this
// minimum may be too narrow for its badge.
int widestStatusBadge() {
    int widest = 0;
    for (const auto status :
         {SyncItemStatus::synchronized, SyncItemStatus::error, SyncItemStatus::noMapping,
          SyncItemStatus::noCredentials, SyncItemStatus::pending})
        widest = std::max(widest, statusBadgeWidth(status));
    return widest;
}

// The status badge: icon, 4, text, in the status colour on its 20 % tint with a 1-pixel frame.
void paintStatusBadge(QPainter& p, const QRect& cell, SyncItemStatus status, const QColor& under) {
    const QColor tone = syncItemStatusColor(status);
    // The text and icon in the tone where it reads on its tint, else in a deeper shade of it;
    // also over the darkest row the table paints (a shaded row under the pointer).
    const ColorScheme scheme = currentScheme();
    // The darkest row is built in two layers: first the row shade at 30 % over the base, then the
    // pointer's 5 % on top. A scheme without surfaceContainerHighest uses its plain surface for
    // the shade.
    const QColor shaded = blended(
        scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface,
        0.3, under);
    const QColor hovered = blended(scheme.onSurface, 0.05, shaded);
    // The 0.2 here has to equal the alpha of the painted tint below, otherwise the ink is checked
    // against a background that is not the one drawn.
    const QColor color = readableOn(inkOnTint(tone, 0.2, under), blended(tone, 0.2, hovered));
    const QFont f = badgeFont(p.font());
    const QFontMetrics fm(f);
    const int h = 24;
    // A cell narrower than the chrome would give a negative text width: 30 - 36 = -6 becomes 0.
    const int maxText = std::max(0, cell.width() - kBadgeChrome);
    // Measured as the column's width is, so a text the column was sized for is never cut.
    const QString full = syncItemStatusText(status);
    const QString text =
        fm.horizontalAdvance(full) <= maxText ? full : fm.elidedText(full, Qt::ElideRight, maxText);
    // The badge hugs its text and does not fill the cell: in a cell 100 wide, a text of 40 gives 8
    // + 16 + 4 + 40 + 8 = 76. The cell's own width is the upper limit.
    const QRect badge(cell.left(), cell.center().y() - h / 2,
                      std::min(cell.width(), 8 + 16 + 4 + fm.horizontalAdvance(text) + 8), h);
    QColor tint = tone;
    tint.setAlphaF(0.2);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1));
    p.setBrush(tint);
    // A 1-pixel pen is centred on its path. Moving the path half a pixel inwards puts the frame on
    // whole pixels inside the badge, so it is neither blurred nor cut.
    p.drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    ui::materialIcon(statusIconName(status), color, 16)
        .paint(&p, QRect(badge.left() + 8, badge.center().y() - 8, 16, 16));
    p.setFont(f);
    p.setPen(color);
    // The text starts 28 pixels in, after inset, icon and gap; taking off 36 also leaves the right
    // inset of 8 free.
    p.drawText(QRect(badge.left() + 8 + 16 + 4, badge.top(), badge.width() - 36, h),
               Qt::AlignVCenter | Qt::AlignLeft, text);
}

// The colours go in by one arg() call with four values. %3 stands twice in the text, and both
// places get the same colour, so a checked chip's border merges with its fill.
QString chipStyle(const ColorScheme& scheme) {
    return QStringLiteral(
               "QPushButton { border: 1px solid %1; border-radius: 8px; padding: 5px 12px; "
               "background: transparent; color: %2; }"
               "QPushButton:checked { background: %3; color: %4; border-color: %3; }")
        .arg(rgba(scheme.outline), rgba(scheme.onSurfaceVariant), rgba(scheme.secondaryContainer),
             rgba(scheme.onSecondaryContainer));
}

// A checkable button flips itself on a click before clicked(bool) is sent, so the handlers receive
// the new state, not the old one.
QPushButton* chip(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setObjectName(QStringLiteral("filterChip"));
    return button;
}

}  // namespace

// The width of a date as the column writes it ("yyyy-MM-dd HH:mm"), with the widest digits.
int wholeDateWidth() {
    // The pattern has 4 + 2 + 2 + 2 + 2 = 12 digits and four separators: two dashes, a space and a
    // colon. With digits 7 wide and separators 14 together, this gives 84 + 14 + 2 = 100, the last
    // 2 being spare room.
    const QFontMetrics fm(tableCellFont(QFont()));
    int digit = 0;
    for (const QChar c : QStringLiteral("0123456789")) digit = std::max(digit, fm.horizontalAdvance(c));
    return 12 * digit + fm.horizontalAdvance(QStringLiteral("-- :")) + 2;
}

// The order of the returned list gives each column its index. The state keeps such an index as the
// sorted column, so moving a column changes what a kept index points to.
std::vector<Column> syncItemColumns() {
    // Whether a column can be sorted follows from its key alone, so no column can claim to be
    // sortable without a key to send to the agent.
    const auto column =
        [](const char* title, std::function<QString(const SyncItemReadSummaryV1&)> value, int flex,
           std::optional<SyncItemSortKey> key = std::nullopt,
           ColumnAlignment alignment = ColumnAlignment::left,
           std::function<void(QPainter&, const QRect&, const SyncItemReadSummaryV1&)> cell = {}) {
            Column c;
            c.title = QString::fromLatin1(title);
            c.valueGetter = std::move(value);
            c.flex = flex;
            c.sortable = key.has_value();
            c.sortKey = key;
            c.alignment = alignment;
            c.cellBuilder = std::move(cell);
            return c;
        };
    // The value getter still gives the status as text, although the cell itself is painted as a
    // badge. Having no sort key, the column cannot be sorted.
    auto status = column(
        "Status", [](const SyncItemReadSummaryV1& r) { return syncItemStatusText(r.status()); }, 1,
        std::nullopt, ColumnAlignment::left,
        [](QPainter& p, const QRect& cell, const SyncItemReadSummaryV1& r) {
            // The scheme is read at paint time, not kept in the column, so a repaint after a theme
            // switch uses the new colours.
            paintStatusBadge(p, cell, r.status(), currentScheme().surface);
        });
    // The default text measure would miss the icon and the insets, so the width of the painted
    // badge is given instead.
    status.contentWidth = [](const SyncItemReadSummaryV1& r) {
        return statusBadgeWidth(r.status());
    };
    // Room for the widest status, not just those in the loaded rows, so the minimum does not
    // depend on which rows are loaded.
    status.minContentWidth = widestStatusBadge();
    // A badge cut to its icon says nothing either: on a narrow row it stays whole beside the
    // date, and the long texts are cut.
    status.keepsLeastWidth = true;
    // On a narrow screen the identifier is what a row is read by: while the long texts are
    // cut it keeps its least width.
    auto identifier = column(
        "Data Identifier",
        [](const SyncItemReadSummaryV1& r) { return sync_text::shown(r.dataIdentifier()); }, 3);
    // The constant counts the whole column, while this field counts the content without padding:
    // 160 - 2 * 12 = 136.
    identifier.minContentWidth = kIdentifierLeastWidth - 2 * kCellPadding;
    identifier.keepsLeastWidth = true;
    auto priority = column(
        "Priority",
        [](const SyncItemReadSummaryV1& r) {
            return r.hasPriority() ? QStringLiteral("Yes") : QStringLiteral("No");
        },
        1, SyncItemSortKey::syncpriority, ColumnAlignment::center,
        [](QPainter& p, const QRect& cell, const SyncItemReadSummaryV1& r) {
            // The flag differs in shape as well as in colour, filled against outlined, so the two
            // can be told apart without seeing the colour.
            const bool on = r.hasPriority();
            const QIcon icon =
                ui::materialIcon(on ? QStringLiteral("flag") : QStringLiteral("outlined_flag"),
                                 on ? QColor(0x21, 0x96, 0xF3) : QColor(0x9E, 0x9E, 0x9E), 18);
            icon.paint(&p, QRect(cell.center().x() - 9, cell.center().y() - 9, 18, 18));
        });
    // Every row shows its flag.
    priority.contentWidth = [](const SyncItemReadSummaryV1&) { return 18; };
    auto lastUpdate = column(
        "Last Update",
        [](const SyncItemReadSummaryV1& r) {
            // wholeDateWidth() counts the digits and separators of this very pattern. A change of
            // the format needs the same change there.
            return localDateText(r.lastUpdate(), QStringLiteral("yyyy-MM-dd HH:mm"));
        },
        2, SyncItemSortKey::lastUpdate);
    // A date cut to "2026-…" says nothing: on a narrow row the column keeps a whole one.
    lastUpdate.minContentWidth = wholeDateWidth();
    lastUpdate.keepsLeastWidth = true;
    return {
        identifier,
        column(
            "Dataset UUID",
            [](const SyncItemReadSummaryV1& r) { return sync_text::shown(r.datasetUuid()); }, 3),
        column(
            "Owner",
            [](const SyncItemReadSummaryV1& r) {
                // An item without an owner goes through the same text helper as an empty string.
                return sync_text::shown(r.owner().value_or(std::string()));
            },
            2),
        priority,
        column(
            "Attempts",
            [](const SyncItemReadSummaryV1& r) { return QString::number(r.attempts()); }, 1,
            SyncItemSortKey::attempts, ColumnAlignment::right),
        status,
        lastUpdate,
    };
}

// The order matters: the widgets come first, then the state, then the connections. applyColors()
// and sync() run last because they use all of these.
SyncItemList::SyncItemList(std::int64_t sourceId, const PageServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("syncItemList"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new QWidget(this);
    bar_ = bar;
    bar->setObjectName(QStringLiteral("itemSearchBar"));
    // Lets this plain container paint the background that applyColors() gives it by style sheet.
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* barCol = new QVBoxLayout(bar);
    barCol->setContentsMargins(16, 16, 16, 16);
    barCol->setSpacing(12);
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("itemSearch"));
    search_->setPlaceholderText(QStringLiteral("Search sync items..."));
    searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    clear_ = search_->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear_->setToolTip(QStringLiteral("Clear"));
    barCol->addWidget(search_);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    chips->addWidget(new QLabel(QStringLiteral("Status: "), bar));
    // The chips are stored in the order of the StatusChip values, because statusChip() uses the
    // value as the index. The same holds for the priority chips below.
    for (const char* t : {"All", "Synchronized", "Not Synchronized"}) {
        statusChips_.push_back(chip(QString::fromLatin1(t), bar));
        chips->addWidget(statusChips_.back());
    }
    chips->addSpacing(24);
    chips->addWidget(new QLabel(QStringLiteral("Priority: "), bar));
    for (const char* t : {"All", "Prioritized"}) {
        priorityChips_.push_back(chip(QString::fromLatin1(t), bar));
        chips->addWidget(priorityChips_.back());
    }
    chips->addStretch(1);
    barCol->addLayout(chips);
    col->addWidget(bar);
    silence_ = makeSilenceNotice(this, 16);
    col->addWidget(silence_);

    load_ = new LoadStateView(this);
    table_ = new SyncItemTable(load_);
    load_->setContent(table_);
    load_->setFailedIcon(QStringLiteral("error_outline"), 64);
    // The error label and the retry button belong to the load view; this class keeps pointers to
    // them for its accessors and the retry connection.
    errorText_ = load_->failedText();
    errorText_->setObjectName(QStringLiteral("itemsErrorText"));
    retry_ = load_->retryButton();
    col->addWidget(load_, 1);

    // The state starts its first load inside its own constructor, before the callbacks and the
    // changed connection below exist. A change signalled that early is missed here, and the sync()
    // at the end of this constructor makes up for it.
    state_ = new SyncItemListState(services_.sync, sourceId, this);
    state_->onMessage = [this](const QString& text, ui::SnackTone tone,
                               std::chrono::milliseconds d) {
        ui::showSnackBar(this, text, tone, d);
    };
    state_->onItemReady = [this](const sync_client::SyncItemReadV1& item) {
        // An item asked for earlier can arrive while a dialog is already open, so the check is
        // made here as well as at the click. detail_ is a QPointer and becomes null once the
        // dialog is destroyed.
        if (detail_) return bringDetailForward();
        detail_ = SyncItemDetailDialog::show(this, services_, item);
    };

    connect(search_, &QLineEdit::textChanged, state_, &SyncItemListState::onSearchChanged);
    // Clearing the field sends textChanged like typing does, so it takes the same delayed way to a
    // new query.
    connect(clear_, &QAction::triggered, search_, &QLineEdit::clear);
    connect(retry_, &QPushButton::clicked, state_, [this] { state_->loadSyncItems(); });
    using SC = SyncItemListState::StatusChip;
    using PC = SyncItemListState::PriorityChip;
    const SC statuses[] = {SC::all, SC::synchronized, SC::notSynchronized};
    for (int i = 0; i < 3; ++i)
        connect(statusChips_[static_cast<std::size_t>(i)], &QPushButton::clicked, state_,
                [this, chip = statuses[i]](bool checked) {
                    // The button has already flipped itself, but the state ignores switching "All"
                    // off and then sends no signal. The direct sync() puts the check mark back in
                    // that case.
                    state_->setStatusChip(chip, checked);
                    sync();
                });
    const PC priorities[] = {PC::all, PC::prioritized};
    for (int i = 0; i < 2; ++i)
        connect(priorityChips_[static_cast<std::size_t>(i)], &QPushButton::clicked, state_,
                [this, chip = priorities[i]](bool checked) {
                    // As with the status chips: a click on the selected "All" changes nothing in
                    // the state, and sync() checks the button again.
                    state_->setPriorityChip(chip, checked);
                    sync();
                });
    connect(state_, &SyncItemListState::changed, this, &SyncItemList::sync);
    applyColors();
    sync();
}

void SyncItemList::changeEvent(QEvent* event) {
    // A theme switch replaces the palette; the bar, chips and icons follow it.
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

// Icons are made with a fixed colour and style sheets hold colours as text, so neither follows a
// new palette by itself and both are made anew.
void SyncItemList::applyColors() {
    const ColorScheme scheme = schemeFor(palette());
    bar_->setStyleSheet(
        QStringLiteral("QWidget#itemSearchBar { background: %1; }").arg(rgba(scheme.surface)));
    searchIcon_->setIcon(ui::materialIcon(QStringLiteral("search"), scheme.onSurfaceVariant, 20));
    clear_->setIcon(ui::materialIcon(QStringLiteral("clear"), scheme.onSurfaceVariant, 20));
    const QString chips = chipStyle(scheme);
    for (QPushButton* c : statusChips_) c->setStyleSheet(chips);
    for (QPushButton* c : priorityChips_) c->setStyleSheet(chips);
}

// at() throws for a value that has no chip, where plain indexing would read past the end.
QPushButton* SyncItemList::statusChip(SyncItemListState::StatusChip chip) const {
    return statusChips_.at(static_cast<std::size_t>(chip));
}

QPushButton* SyncItemList::priorityChip(SyncItemListState::PriorityChip chip) const {
    return priorityChips_.at(static_cast<std::size_t>(chip));
}

QString SyncItemList::contentState() const {
    const LoadState::Phase phase = load_->state().phase();
    return phase == LoadState::Phase::content ? QStringLiteral("table") : LoadState::nameOf(phase);
}

// Can run at any time and as often as needed, since it only copies state to widgets. Loading goes
// before an error, and an error before the table; the first two return early and leave the table's
// earlier inputs in place.
void SyncItemList::sync() {
    silence_->setVisible(state_->agentSilent());
    // Follows the applied search, not the typed one, so the button appears once the typing delay
    // has passed.
    clear_->setVisible(!state_->appliedSearchText().isEmpty());
    using SC = SyncItemListState::StatusChip;
    using PC = SyncItemListState::PriorityChip;
    // setChecked() does not send clicked, so writing the chips here does not come back to the
    // state as a user's choice.
    for (SC c : {SC::all, SC::synchronized, SC::notSynchronized})
        statusChip(c)->setChecked(state_->statusChipSelected(c));
    for (PC c : {PC::all, PC::prioritized})
        priorityChip(c)->setChecked(state_->priorityChipSelected(c));

    if (state_->loading()) {
        load_->state().setLoading();
        return;
    }
    // A failed polling pass also ends here: the error replaces the table although the state still
    // holds its rows. The next good answer brings the table back.
    if (state_->errorText()) {
        load_->state().setFailed(*state_->errorText());
        return;
    }
    SyncItemTable::Inputs inputs;
    inputs.columns = syncItemColumns();
    inputs.data = state_->rows();
    inputs.rowHeight = 52;
    // An often empty Owner gives its room to the status and the time.
    inputs.widthsByContent = true;
    inputs.sortColumnIndex = state_->sortColumn();
    inputs.sortAscending = state_->ascending();
    inputs.isLoadingMore = state_->loadingMore();
    // The table keeps these callbacks beyond this call, so they hold guarded pointers, which turn
    // null when the state or the list is destroyed.
    QPointer<SyncItemListState> state = state_;
    QPointer<SyncItemList> self(this);
    inputs.onRowTap = [state, self](const SyncItemReadSummaryV1& row) {
        // One item dialog at a time: while one is open, a click brings it forward.
        if (self && self->detail_) return self->bringDetailForward();
        // Only the id is passed on; the state fetches the full item anew, because the row is just
        // a summary.
        if (state) state->showItemDetail(row.id());
    };
    inputs.onRowSecondaryTap = [this](QWidget*, const SyncItemReadSummaryV1& row,
                                      const QPoint& pos) { showContextMenu(row, pos); };
    inputs.onSort = [state](int column, std::optional<SyncItemSortKey> key, bool ascending) {
        if (state) state->handleSort(column, key, ascending);
    };
    // At the end of the list the callback stays empty, so the table has nothing to call for a
    // further page.
    if (state_->moreAvailable())
        inputs.onLoadMore = [state] {
            if (state) state->loadMoreItems();
        };
    inputs.onScrollNearTop = [state] {
        if (state) state->onScrollNearTop();
    };
    // The inputs are set before the phase changes, so the table already has the current rows when
    // it comes into view.
    table_->setInputs(std::move(inputs));
    load_->state().setContent();
}

void SyncItemList::bringDetailForward() {
    if (!detail_) return;
    detail_->raise();
    detail_->activateWindow();
}

void SyncItemList::showContextMenu(const SyncItemReadSummaryV1& row, const QPoint& globalPos) {
    // An earlier menu may still be handling its own event, so it is deleted later from the event
    // loop, not at once.
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("itemRowMenu"));
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    // The shared menu style keeps the row under the pointer or the keyboard marked.
    menu_->setStyleSheet(ui::menuItemStyleSheet(48, 16));
    QAction* prioritize = menu_->addAction(ui::materialIcon(QStringLiteral("flag"), {}, 18),
                                           QStringLiteral("Prioritize"));
    QAction* reset = menu_->addAction(ui::materialIcon(QStringLiteral("refresh"), {}, 18),
                                      QStringLiteral("Re-sync"));
    QPointer<SyncItemListState> state = state_;
    // The row was shown from this agent: a click after a switch sends nothing.
    const AgentBinding shownFrom = state_->rowsAgent();
    connect(prioritize, &QAction::triggered, state_, [state, row, shownFrom] {
        if (state) state->prioritizeItem(row, shownFrom);
    });
    connect(reset, &QAction::triggered, state_, [state, row, shownFrom] {
        if (state) state->resetItem(row, shownFrom);
    });
    // An earlier menu can be destroyed after a newer one has taken its place. With menu A waiting
    // for deletion and menu_ already at B, the comparison keeps A's end from clearing B.
    connect(menu_, &QObject::destroyed, this, [this, m = menu_] {
        if (menu_ == m) menu_ = nullptr;
    });
    // popup() returns at once, unlike exec(), so the handlers run later and everything has to be
    // connected before this line.
    menu_->popup(globalPos);
}

}  // namespace vardelo
