/*
 * Shows error records as a tree of cards in one tab and a report form in the other. Loading runs
 * in ErrorRecordsState, which emits changed; the dialog's sync then picks the page to show and
 * hands fetched records to ErrorRecordModel. The model turns them into rows of prepared text, and
 * the delegate measures and paints those rows through the model's roles. The signal must be
 * connected before the first load, because load emits before it returns.
 */
#include "screens/sync/shared/error_records_dialog.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "screens/sync/shared/bounded_text.h"
#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/report_error_form.h"
#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "utils/error_texts.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"

namespace vardelo {

namespace {

using sync_style::rgba;

using sync_style::alpha;

// An empty string counts the same as no value, so setRecords adds no blank section for it.
bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Shared by sizeHint and paint: the row height is computed from the same margin and title line
// count that the painting uses, so a change here moves both.
constexpr int kRecordMargin = 4;
constexpr int kPad = 16;
constexpr int kRecordIcon = 24;
constexpr int kTitleLines = 2;

QFont recordFont(const QFont& f, int px, bool bold = false) {
    return pixelFont(f, px, bold);
}

QFont recordMonoFont() {
    return monoPixelFont(12);
}

// Paints a record as a card (error icon, the exception in bold on at most two lines, the time
// and the iteration chip, a chevron), and a section as a framed monospace box.
class ErrorRecordDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Heights repeat the offsets used in paint, so the two must be changed together. A record with
    // a title line spacing of 17 takes 8 + 12 + 34 + 4 + 22 + 12 = 92 pixels, whatever the length
    // of its title. A section grows with its wrapped line count.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics small(recordFont(option.font, 12));
        if (index.data(ErrorRecordModel::IsSectionRole).toBool()) {
            const QFontMetrics mono(recordMonoFont());
            // The card's margins and the section's padding (see paint).
            const int width = sectionTextWidth(option.widget, index, 2 * kRecordMargin + 24);
            const int lines =
                static_cast<int>(sectionLines(index.data().toString(), recordMonoFont(), width).size());
            // Top to bottom: padding, the label line, a gap, the text lines, padding. With a
            // spacing of 15 in both fonts, three lines give 8 + 10 + 15 + 6 + 45 + 10 = 94 pixels.
            return {10,
                    2 * kRecordMargin + 10 + small.height() + 6 + lines * mono.lineSpacing() + 10};
        }
        const QFontMetrics title(recordFont(option.font, 14, true));
        return {10, 2 * kRecordMargin + 12 + kTitleLines * title.lineSpacing() + 4 + 22 + 12};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const ColorScheme scheme =
            schemeFor(option.widget ? option.widget->palette() : option.palette);
        const bool section = index.data(ErrorRecordModel::IsSectionRole).toBool();
        const QRect card =
            option.rect.adjusted(kRecordMargin, kRecordMargin, -kRecordMargin, -kRecordMargin);
        const bool focused = option.state & QStyle::State_HasFocus;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Focus wins over the kind of row: a focused section and a focused record get the same
        // two-pixel primary border. Without focus, a section is outlined faintly and a record in
        // the error colour.
        p->setPen(QPen(focused   ? scheme.primary
                       : section ? alpha(scheme.outline, 0.2)
                                 : alpha(scheme.error, 0.3),
                       focused ? 2 : 1));
        p->setBrush(section ? alpha(scheme.surfaceVariant, 0.3) : scheme.surface);
        // The half-pixel inset puts the centre of a one-pixel pen in the middle of a pixel, so the
        // antialiased border stays sharp instead of spreading over two.
        p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        const QFont small = recordFont(option.font, 12);
        const QFontMetrics smallFm(small);
        const QString text = index.data().toString();
        if (section) {
            // The 12 pixels at each side are the 24 that sizeHint takes off the text width. With
            // different values the text would wrap to another number of lines than the row has
            // room for.
            paintSection(p, card.adjusted(12, 10, -12, -10), small, recordMonoFont(),
                         index.data(ErrorRecordModel::SectionLabelRole).toString(), text,
                         option.widget);
            // Balances the save above, since a section leaves before the restore at the end.
            p->restore();
            return;
        }
        ui::materialIcon(QStringLiteral("error"), scheme.error, kRecordIcon)
            .paint(p, QRect(card.left() + kPad, card.top() + 12, kRecordIcon, kRecordIcon));
        const auto* tree = qobject_cast<const QTreeView*>(option.widget);
        // The open state lives in the view, not in the model. Under a widget that is no QTreeView
        // the card is drawn as closed.
        const bool open = tree && tree->isExpanded(index);
        const QRect chevron(card.right() - kPad - kRecordIcon, card.top() + 12, kRecordIcon,
                            kRecordIcon);
        ui::materialIcon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                         scheme.onSurfaceVariant, kRecordIcon)
            .paint(p, chevron);
        const int left = card.left() + kPad + kRecordIcon + 16;
        // The title gets what is left between the icon and the chevron. In a row 600 wide starting
        // at 0, left is 60 and the chevron starts at 555, so the width is 555 - 8 - 60 = 487. A
        // very narrow row gives 0 rather than a negative width.
        const int width = std::max(0, chevron.left() - 8 - left);
        const QFont titleFont = recordFont(option.font, 14, true);
        const QFontMetrics titleFm(titleFont);
        p->setFont(titleFont);
        p->setPen(scheme.error);
        int y = card.top() + 12;
        for (const QString& line : clampedLines(text, titleFont, width, kTitleLines)) {
            p->drawText(QRect(left, y, width, titleFm.lineSpacing()),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += titleFm.lineSpacing();
        }
        // Counted from the card's top, not from the last line drawn, so a one-line title leaves
        // the time at the same height as a two-line one and the row fills the height sizeHint gave
        // it.
        y = card.top() + 12 + kTitleLines * titleFm.lineSpacing() + 4;
        p->setFont(small);
        p->setPen(scheme.onSurfaceVariant);
        const QString time = index.data(ErrorRecordModel::TimeRole).toString();
        // Rounded up: the advance of a whole text can fall a fraction short of what it takes.
        const int timeWidth = std::min(smallFm.horizontalAdvance(time) + 2, width);
        // The time is elided only when it was cut to the whole width; otherwise its rectangle
        // already has room for it.
        p->drawText(QRect(left, y, timeWidth, 22),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    timeWidth < width ? time : smallFm.elidedText(time, Qt::ElideRight, timeWidth));
        const QFont chipFont = recordFont(option.font, 11);
        const QString chip = QStringLiteral("Iteration %1")
                                 .arg(index.data(ErrorRecordModel::IterationRole).toLongLong());
        // The chip is 18 high in a line of 22, hence the 2 above it, and has 8 pixels on either
        // side of its text: a text 70 wide makes a chip of 86.
        const QRect chipRect(left + timeWidth + 8, y + 2,
                             QFontMetrics(chipFont).horizontalAdvance(chip) + 16, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(scheme.secondaryContainer);
        p->drawRoundedRect(chipRect, 8, 8);
        p->setFont(chipFont);
        p->setPen(scheme.onSecondaryContainer);
        p->drawText(chipRect, Qt::AlignCenter, chip);
        p->restore();
    }
};

}  // namespace

ErrorRecordModel::ErrorRecordModel(std::function<QString(const wire::DateTime&)> timeText,
                                   QObject* parent)
    : QAbstractItemModel(parent), timeText_(std::move(timeText)) {}

// Replaces the whole content under a model reset, so views drop the indexes they hold. Times and
// shortened texts are worked out once here, and painting only reads them.
void ErrorRecordModel::setRecords(const std::vector<ErrorRecord>& records) {
    beginResetModel();
    // Copied before any row is built, because each section's full pointer refers to a string
    // inside records_. Changing records_ without rebuilding rows_ would leave those pointers
    // dangling.
    records_ = records;
    rows_.clear();
    rows_.reserve(records_.size());
    for (const ErrorRecord& r : records_) {
        Row row{sync_text::shown(r.exception), timeText_(r.timestamp), r.iteration, {}};
        // Added without a check, so every record has at least this one child, even with an empty
        // exception. Context and Traceback follow only when they have text, which gives one to
        // three sections.
        row.sections.push_back({QStringLiteral("Exception"),
                                firstLines(sync_text::shown(r.exception), kSectionLines),
                                &r.exception});
        if (present(r.context))
            row.sections.push_back({QStringLiteral("Context"),
                                    firstLines(sync_text::shown(*r.context), kSectionLines),
                                    &*r.context});
        if (present(r.traceback))
            row.sections.push_back({QStringLiteral("Traceback"),
                                    firstLines(sync_text::shown(*r.traceback), kSectionLines),
                                    &*r.traceback});
        // Moving the row is harmless to the full pointers: they lead into records_, not into the
        // row.
        rows_.push_back(std::move(row));
    }
    endResetModel();
}

// A record's index carries 0, a section's its record's row plus one.
QModelIndex ErrorRecordModel::index(int row, int column, const QModelIndex& parent) const {
    // Bounds come from rowCount, which is 0 under a section, so a request for a child of a section
    // ends here with an invalid index.
    if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
    return createIndex(row, 0, parent.isValid() ? static_cast<quintptr>(parent.row()) + 1 : 0);
}

// Undoes the encoding of index. The third section of the record in row 5 carries id 6, from which
// this gives row 5 with id 0, a top-level index. Ids start at 1 for sections so that the record in
// row 0 can be told from no parent.
QModelIndex ErrorRecordModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int ErrorRecordModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(rows_.size());
    // Sections are leaves; without this their row number would be taken for a record's.
    if (parent.column() != 0 || parent.internalId() != 0) return 0;
    return static_cast<int>(rows_[static_cast<std::size_t>(parent.row())].sections.size());
}

int ErrorRecordModel::columnCount(const QModelIndex&) const {
    return 1;
}

// The internal id decides which kind of row answers. A role that belongs to the other kind gives
// an invalid QVariant, as does an unknown one.
QVariant ErrorRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.internalId() == 0) {
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                return row.title;
            case IsSectionRole:
                return false;
            case TimeRole:
                return row.time;
            case IterationRole:
                // Stored as qint64 explicitly, whichever built-in type std::int64_t is on the
                // platform; the delegate reads it back with toLongLong.
                return QVariant::fromValue<qint64>(row.iteration);
            case FullTextRole:
                // Converted from the stored record on request, so the rows do not hold a second
                // copy of long texts.
                return QString::fromStdString(
                    records_[static_cast<std::size_t>(index.row())].exception);
            default:
                return {};
        }
    }
    const Section& section = rows_[static_cast<std::size_t>(index.internalId() - 1)]
                                 .sections[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return section.shown;
        case IsSectionRole:
            return true;
        case SectionLabelRole:
            return section.label;
        case FullTextRole:
            return QString::fromStdString(*section.full);
        default:
            return {};
    }
}

// Starts a fetch and reports twice through changed: at once with loading set, then with the
// outcome. Earlier records stay in errors_ during a reload and after a failure; only the error
// text is cleared at the start.
rest::Future<rest::Unit> ErrorRecordsState::load() {
    loading_ = true;
    errorText_.reset();
    emit changed();
    // The callbacks hold their own share of the flag, so it can still be read after this object is
    // gone. The destructor sets it to false, and they then return before touching any member.
    auto alive = alive_;
    return fetch_()
        .then([this, alive](const std::vector<ErrorRecord>& errors) {
            if (!*alive) return;
            errors_ = errors;
            loading_ = false;
            emit changed();
        })
        .catchError([this, alive](std::exception_ptr failure) {
            if (!*alive) return rest::Unit{};
            errorText_ = extractApiErrorMessage(failure);
            loading_ = false;
            emit changed();
            return rest::Unit{};
        });
}

// The header's icon and colours come from the parent's palette, because the base is built before
// this dialog has one of its own. Without a parent the default palette serves.
ErrorRecordsDialog::ErrorRecordsDialog(Kind kind, QWidget* parent)
    : HeaderBandDialog(
          kind.title, parent,
          ui::materialIcon(QStringLiteral("error"),
                           schemeFor(parent ? parent->palette() : QPalette()).onErrorContainer, 24),
          schemeFor(parent ? parent->palette() : QPalette()).errorContainer) {
    useConsoleDialogKeys(this);
    state_ = new ErrorRecordsState(std::move(kind.fetch), this);
    // Made before the view, so it goes first: a view that outlives its model drops its open
    // rows at once, while one that goes first removes them one by one (minutes for thousands).
    model_ = new ErrorRecordModel(std::move(kind.timeText), this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(kind.tabsName);

    load_ = new LoadStateView();
    // Two names for one widget: view_ is what errorsView hands out, load_ gives access to the
    // loading, failure and empty pages.
    view_ = load_;
    load_->setFailedIcon(QStringLiteral("error_outline"), 64);
    load_->setFailedTextInErrorColor(false);
    load_->setFailedPrefix(QStringLiteral("Failed to load errors: "));
    load_->failedText()->setObjectName(QStringLiteral("loadErrorText"));
    connect(load_, &LoadStateView::retryRequested, state_, [this] { state_->load(); });
    load_->setEmpty(kind.emptyText);
    load_->emptyText()->setObjectName(kind.emptyName);
    auto* listPage = new QWidget(view_);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(12, 12, 12, 12);
    list_ = makeCardTree(model_, new ErrorRecordDelegate, ErrorRecordModel::FullTextRole, listPage);
    list_->setObjectName(QStringLiteral("errorRecordsList"));
    // Sections sit 16 pixels in from their record. The tree's own branch marks are off at the
    // root, since the delegate paints a chevron instead.
    list_->setIndentation(16);
    list_->setRootIsDecorated(false);
    listColumn->addWidget(list_);
    load_->setContent(listPage);

    tabs_->addTab(view_, ui::materialIcon(QStringLiteral("list")), QStringLiteral("View Errors"));
    report_ = new ReportErrorForm(kind.reportKind, std::move(kind.report));
    tabs_->addTab(report_, ui::materialIcon(QStringLiteral("bug_report")), QStringLiteral("Report Error"));
    setBody(tabs_);
    // A typed report is not lost unasked: Escape and Close ask first.
    setHasChanges([this] { return ReportErrorForm::hasUnsentReport(report_); });
    // Comes after all widgets are built, because load emits changed synchronously and sync then
    // uses load_ and model_.
    connect(state_, &ErrorRecordsState::changed, this, &ErrorRecordsDialog::sync);
    state_->load();
    sync();
}

void ErrorRecordsDialog::showFitted() {
    fitToWindow(0.7, 0.7, QSize(900, 700));
    QDialog::show();
}

// The content phase is named after what it shows here, "list"; the other phases keep the names
// LoadState gives them.
QString ErrorRecordsDialog::viewState() const {
    const LoadState::Phase phase = load_->state().phase();
    return phase == LoadState::Phase::content ? QStringLiteral("list") : LoadState::nameOf(phase);
}

// Records not yet fetched and an empty list are both passed on as empty. The model is filled only
// in the content phase, and dereferencing errors relies on that phase being reached only with
// records at hand.
void ErrorRecordsDialog::sync() {
    const auto& errors = state_->errors();
    load_->state().show(state_->loading(), state_->errorText(), !errors || errors->empty());
    if (load_->state().phase() != LoadState::Phase::content) return;
    model_->setRecords(*errors);
}

}  // namespace vardelo
