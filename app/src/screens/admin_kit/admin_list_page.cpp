/*
 * Shows a filterable list of records as painted cards under a header row. The page forwards the
 * search text and the refresh click to the list state; the state refills the model and emits
 * changed(), and showState() then switches between progress, error and list. Header, row painting
 * and tooltips all take their cell boxes from AdminRowGeometry::cells() with the same fitted
 * columns, which keeps titles, texts and hit tests aligned. The page holds the state and its model
 * by reference, so the state must outlive the page.
 */
#include "screens/admin_kit/admin_list_page.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"
#include "widgets/busy_indicator.h"
#include "widgets/delayed_widget.h"
#include "widgets/inline_error_message.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"
#include "widgets/toggle_switch.h"

namespace vardelo::admin {

namespace {

// A null log falls back to the default logger, so callers can hand on an optional one unchecked.
applog::AppLogger& logOrDefault(applog::AppLogger* log) {
    return log ? *log : logger();
}

// Lays the text out in the box and cuts it after maxLines, the last line with an ellipsis.
void drawCell(QPainter& painter, const QRect& box, const QString& text, int maxLines) {
    const QFontMetrics metrics(painter.font());
    const int lineHeight = metrics.lineSpacing();
    // At least one line is drawn even in a box lower than a line, and the inner max prevents a
    // division by zero. With a box height of 48 and a spacing of 20, 48 / 20 gives 2, so a
    // maxLines of 3 becomes 2.
    const int lines = std::max(1, std::min(maxLines, box.height() / std::max(1, lineHeight)));
    QTextLayout layout(text, painter.font());
    QTextOption option;
    // A word wider than the box is split instead of running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Start and length of each line. The layout only finds the breaks; the drawing is done by hand
    // below because the last line needs an ellipsis.
    std::vector<std::pair<int, int>> spans;
    while (static_cast<int>(spans.size()) < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Centres the block of lines: two lines of 20 in a box of 48 start (48 - 40) / 2 = 4 pixels
    // below its top.
    const int top = box.top() + (box.height() - static_cast<int>(spans.size()) * lineHeight) / 2;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        QString part = text.mid(spans[i].first, spans[i].second);
        const bool last = i + 1 == spans.size();
        // The last line gets all the remaining text, not just its own span; otherwise it would
        // always fit and no ellipsis would show that text was cut.
        if (last)
            part = ui::elidedLine(metrics, text.mid(spans[i].first), Qt::ElideRight, box.width());
        const QRect lineBox(box.left(), top + static_cast<int>(i) * lineHeight, box.width(),
                            lineHeight);
        painter.drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         part.trimmed());
    }
}

// A flag as a small switch, shown and not changed here: the row's dialog changes it.
void drawSwitchCell(QPainter& painter, const QRect& box, bool on, const QPalette& palette) {
    // The switch shrinks with a narrow cell but is never drawn larger than 0.6 of its full size.
    const double scale = std::min(0.6, box.width() / double(ToggleSwitch::kTrackWidth));
    const double h = ToggleSwitch::kTrackHeight * scale;
    painter.save();
    painter.translate(box.left(), box.top() + (box.height() - h) / 2);
    ToggleSwitch::paintSwitch(painter, palette, on, true, scale);
    painter.restore();
}

// The bold column titles, at the rows' cell positions.
class HeaderRow : public QWidget {
  public:
    HeaderRow(std::vector<AdminColumn> columns, QWidget* parent)
        : QWidget(parent), columns_(std::move(columns)) {
        setObjectName(QStringLiteral("adminHeaderRow"));
        setFixedHeight(40);
        // The bold font is set on the widget, so the painter in paintEvent() starts with it and
        // drawCell() measures the titles in bold too.
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // The fixed height of 40 less the card margin of 4 above and below leaves 32 pixels, so a
        // title gets its second line only if the line spacing is at most 16.
        const auto boxes = AdminRowGeometry::cells(rect(), columns_);
        for (std::size_t i = 0; i < boxes.size(); ++i)
            drawCell(painter, boxes[i], columns_[i].header, 2);
    }

  private:
    std::vector<AdminColumn> columns_;
};

QToolButton* iconButton(const QString& icon, const QString& tooltip, const char* name,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(ui::materialIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

// Widths only grow here: a configured width that is already large enough stays as it is.
std::vector<AdminColumn> AdminListPage::fittedColumns(std::vector<AdminColumn> columns,
                                                      const QFont& rowFont) {
    QFont bold = rowFont;
    bold.setBold(true);
    const QFontMetrics headerMetrics(bold);
    // A date never breaks: its column takes the widest date of the rows' font.
    const int dateWidth =
        QFontMetrics(rowFont).horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 4;
    for (AdminColumn& c : columns) {
        int word = 0;
        // Headers may wrap between words, so only the longest single word sets the minimum width.
        for (const QString& w : c.header.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            word = std::max(word, headerMetrics.horizontalAdvance(w));
        // cells() takes one padding off the width, so a word of 70 pixels gives a column of 82 and
        // a cell of 76, which leaves 6 pixels to spare.
        c.width = std::max(c.width, word + 2 * AdminRowGeometry::kCellPadding);
        if (c.isDate) c.width = std::max(c.width, dateWidth + 2 * AdminRowGeometry::kCellPadding);
    }
    return columns;
}

// A time not marked as UTC is shown in the machine's local zone. Fractions are cut, not rounded:
// 1,999,999 microseconds become 1999 ms and show as second 1.
QString formatAdminDate(const wire::DateTime& time) {
    const qint64 ms = time.microsSinceEpoch() / 1000;
    const QDateTime t = time.isUtc() ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                                     : QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The query must lie within a single field: with the fields "red" and "blue", "ed" matches but
// "red blue" does not. The text is not trimmed, so a lone space matches only fields that contain
// one.
bool adminFieldsMatch(const QStringList& fields, const QString& searchText) {
    const QString query = searchText.toLower();
    if (query.isEmpty()) return true;
    for (const QString& field : fields)
        if (field.toLower().contains(query)) return true;
    return false;
}

void logAdminFailure(applog::AppLogger* log, const QString& prefix, std::exception_ptr error) {
    logOrDefault(log).e(prefix + exceptionText(error));
}

// ---- model ----

int AdminListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AdminListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const QStringList& cells = rows_[static_cast<std::size_t>(index.row())];
    if (role == CellsRole) return cells;
    // The delegate paints from CellsRole; the joined text serves Qt's own readers of an item, such
    // as the view's keyboard search.
    if (role == Qt::DisplayRole) return cells.join(QLatin1Char(' '));
    return {};
}

// The reset makes attached views drop their current index, so after each reload or filter change
// no row is current until the user picks one or the list gains focus again.
void AdminListModel::setRows(std::vector<QStringList> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// ---- state ----

QString AdminListStatus::failureText() const {
    return error_ ? failurePrefix_ + extractApiErrorMessage(error_) : QString();
}

void AdminListStatus::setSearchText(const QString& text) {
    // Unchanged text must not rebuild the rows, since the model reset would lose the current row.
    if (text == search_) return;
    search_ = text;
    refilter();
}

void AdminListStatus::logShownFailure() const {
    if (error_) logAdminFailure(log_, shownLogPrefix_, error_);
}

// Phase and error are both set before changed() goes out, so listeners read a matching pair.
// Leaving out the error clears the previous one, which empties failureText() while loading and
// when ready.
void AdminListStatus::setPhase(Phase phase, std::exception_ptr error) {
    phase_ = phase;
    error_ = std::move(error);
    emit changed();
}

// ---- rows ----

std::vector<QRect> AdminRowGeometry::cells(const QRect& rowRect,
                                           const std::vector<AdminColumn>& columns) {
    std::vector<QRect> out;
    // With a row starting at 0 and columns of 100 and 80, x starts at 4 + 6 = 10: the first cell
    // is 94 wide at 10, the second 74 wide at 110. The result holds one box per column in column
    // order, and callers index both lists together.
    int x = rowRect.left() + kCardMargin + kCellPadding;
    const QRect inner = rowRect.adjusted(0, kCardMargin, 0, -kCardMargin);
    for (const AdminColumn& c : columns) {
        out.emplace_back(x, inner.top(), std::max(0, c.width - kCellPadding), inner.height());
        x += c.width;
    }
    return out;
}

QSize AdminRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The columns alone: the rows stretch to the view's width, and a horizontal bar shows
    // only where the columns do not fit.
    (void)option;
    // Margin and padding count on both sides: columns of 100 and 80 give 20 + 180 = 200 pixels.
    int width = 2 * (AdminRowGeometry::kCardMargin + AdminRowGeometry::kCellPadding);
    for (const AdminColumn& c : columns_) width += c.width;
    return QSize(width, AdminRowGeometry::kRowHeight);
}

void AdminRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The base class paint is not called, so hover and focus are visible only through what is
    // drawn here.
    paintRow(*painter, option.rect, index.data(AdminListModel::CellsRole).toStringList(),
             option.palette, option.state.testFlag(QStyle::State_MouseOver));
    // The row the keyboard is on: Enter or Space opens it.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(
            QRectF(option.rect)
                .adjusted(AdminRowGeometry::kCardMargin, AdminRowGeometry::kCardMargin,
                          -AdminRowGeometry::kCardMargin, -AdminRowGeometry::kCardMargin),
            6, 6);
        painter->restore();
    }
}

bool AdminRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QStringList cells = index.data(AdminListModel::CellsRole).toStringList();
    // Computed from the same rectangle and columns as in paintRow(), so the box under the mouse is
    // the cell that was painted there.
    const auto boxes = AdminRowGeometry::cells(option.rect, columns_);
    for (std::size_t i = 0; i < boxes.size() && i < static_cast<std::size_t>(cells.size()); ++i) {
        if (!boxes[i].contains(event->pos())) continue;
        // A cell cut short shows whole in its tooltip.
        const QString& text = cells[static_cast<int>(i)];
        const QFontMetrics metrics(option.font);
        const int lines = std::max(1, columns_[i].maxLines);
        // Compares the width of the text on one line with the room of all its lines: a cell 94
        // wide with two lines gives a tooltip to texts over 188 pixels.
        if (metrics.horizontalAdvance(ui::shownText(text)) > boxes[i].width() * lines) {
            QToolTip::showText(event->globalPos(), ui::plainToolTip(text), view);
            return true;
        }
        break;
    }
    // Reached over a gap between cells or over a text that fits; a tooltip left from another cell
    // is taken down.
    QToolTip::hideText();
    return true;
}

void AdminRowDelegate::paintRow(QPainter& painter, const QRect& rowRect, const QStringList& cells,
                                const QPalette& palette, bool hovered) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(rowRect).adjusted(AdminRowGeometry::kCardMargin, AdminRowGeometry::kCardMargin,
                                 -AdminRowGeometry::kCardMargin, -AdminRowGeometry::kCardMargin);
    // Elevation 1: a soft shadow line under the card.
    QColor shadow = palette.color(QPalette::Shadow);
    shadow.setAlpha(40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    // The shadow is drawn first and shifted down, so the card painted over it leaves only a thin
    // strip visible.
    painter.drawRoundedRect(card.translated(0, 1.5), 6, 6);
    QColor fill = palette.color(QPalette::Base);
    // Hovering brightens a dark card by 30 percent; on a light one the factor 97, being below 100,
    // darkens it slightly.
    if (hovered) fill = fill.lighter(fill.lightness() < 128 ? 130 : 97);
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 6, 6);
    // The pen was switched off for the shapes, and without a new one no text would be drawn.
    painter.setPen(palette.color(QPalette::Text));
    const auto boxes = AdminRowGeometry::cells(rowRect, columns_);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // A row with fewer texts than columns gets empty cells instead of a read past the end of
        // the list.
        const QString text =
            i < static_cast<std::size_t>(cells.size()) ? cells[static_cast<int>(i)] : QString();
        // Other text in a switch column, an empty one for instance, is drawn as plain text instead
        // of being shown as off.
        if (columns_[i].isSwitch &&
            (text == QLatin1String("true") || text == QLatin1String("false"))) {
            drawSwitchCell(painter, boxes[i], text == QLatin1String("true"), palette);
            continue;
        }
        drawCell(painter, boxes[i], text, columns_[i].maxLines);
    }
    painter.restore();
}

// ---- page ----

AdminListPage::AdminListPage(AdminListStatus& state, std::vector<AdminColumn> columns,
                             AdminListTexts texts, QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(6);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(kToolbarGap);
    refresh_ = iconButton(QStringLiteral("refresh"), texts.refreshTooltip, "refresh", this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setMaximumWidth(kSearchMaxWidth);
    search_->setMinimumWidth(200);
    search_->addAction(ui::materialIcon(QStringLiteral("search"), {}, 18),
                       QLineEdit::LeadingPosition);
    setThemedStyleSheet(
        search_, QStringLiteral("QLineEdit { border: 1px solid palette(mid); border-radius: 16px; "
                                "padding: 5px 12px; min-height: 22px; }"));
    // Filled in before textChanged is connected, so a page built on an existing state shows its
    // search text without filtering again.
    search_->setText(state.searchText());
    add_ = iconButton(QStringLiteral("add"), texts.addTooltip, "add", this);
    toolbar->addStretch(1);
    toolbar->addWidget(refresh_);
    toolbar->addWidget(search_, 1);
    toolbar->addWidget(add_);
    toolbar->addStretch(1);
    column->addLayout(toolbar);

    // Fitted once, then copied to the header and afterwards moved into the row delegate. Both must
    // get the fitted list, or the titles would no longer stand over their cells.
    columns = fittedColumns(std::move(columns), font());
    header_ = new HeaderRow(columns, this);
    column->addWidget(header_);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    load_ = new LoadStateView(this);
    progress_ = load_->loadingPage();
    progress_->setObjectName(QStringLiteral("progress"));

    auto* errorBox = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorBox);
    auto* inlineError = new InlineErrorMessage(QString(), errorBox);
    inlineError->setObjectName(QStringLiteral("listError"));
    errorLayout->addWidget(inlineError);
    errorLayout->addStretch(1);
    error_ = inlineError;
    load_->setFailedBody(errorBox);

    list_ = new QListView(load_);
    list_->setObjectName(QStringLiteral("adminList"));
    list_->setModel(&state.model());
    list_->setItemDelegate(new AdminRowDelegate(std::move(columns), list_));
    // Holds because sizeHint() is the same for every row; the view then measures one row instead
    // of all of them.
    list_->setUniformItemSizes(true);
    // Without tracking, the view hears of mouse moves only while a button is down, and the hover
    // fill would not follow the pointer.
    list_->setMouseTracking(true);
    // Nothing is selected, but the view still has a current index, which the focus frame and the
    // Enter and Space keys rely on.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);

    load_->setContent(list_);
    column->addWidget(load_, 1);

    connect(refresh_, &QToolButton::clicked, this, [this] { state_.reload(); });
    connect(add_, &QToolButton::clicked, this, &AdminListPage::addRequested);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { state_.setSearchText(text); });
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { emit rowActivated(index.row()); });
    // Key and focus events go to the list itself and not to its viewport, so the filter belongs
    // here.
    list_->installEventFilter(this);
    connect(&state_, &AdminListStatus::changed, this, &AdminListPage::showState);
    // The state may have left its first phase before the page existed, so the page is brought up
    // to date once without waiting for a signal. As shown_ starts as ready, a failure already
    // present is logged here.
    showState();
}

bool AdminListPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            if (list_->currentIndex().isValid()) emit rowActivated(list_->currentIndex().row());
            // The key is consumed even with no current row, so the list view does not handle it a
            // second time.
            return true;
        }
    }
    // Tabbing into the list makes the first row current when none is, for example after a model
    // reset, so the focus frame shows and Enter has a row to open.
    if (watched == list_ && event->type() == QEvent::FocusIn && !list_->currentIndex().isValid() &&
        list_->model()->rowCount() > 0)
        list_->setCurrentIndex(list_->model()->index(0, 0));
    return QWidget::eventFilter(watched, event);
}

// Answers from the state's phase, not from which widget is visible at the moment.
QWidget* AdminListPage::currentBody() const {
    switch (state_.phase()) {
        case AdminListStatus::Phase::loading:
            return progress_;
        case AdminListStatus::Phase::failed:
            return error_;
        case AdminListStatus::Phase::ready:
            break;
    }
    return list_;
}

void AdminListPage::showState() {
    const auto phase = state_.phase();
    if (phase == AdminListStatus::Phase::failed) {
        // The cast holds because the constructor stores the inline message itself in error_, not
        // the box around it.
        static_cast<InlineErrorMessage*>(error_)->setMessage(state_.failureText());
        // changed() also fires while the phase stays failed, for example when the search text
        // changes, so only the step into failed is logged. A reload passes through loading first,
        // so its failure is logged anew.
        if (shown_ != phase) state_.logShownFailure();
    }
    // Must follow the comparison above, or no failure would count as new.
    shown_ = phase;
    switch (phase) {
        case AdminListStatus::Phase::loading:
            load_->state().setLoading();
            break;
        case AdminListStatus::Phase::failed:
            load_->state().setFailed(state_.failureText());
            break;
        case AdminListStatus::Phase::ready:
            load_->state().setContent();
            break;
    }
}

}  // namespace vardelo::admin
