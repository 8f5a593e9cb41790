/*
 * Shows the user's API tokens as a list with a bin on each row, and lets the user create and
 * delete tokens. The delegate computes the rectangles of a row, and the view uses the same bin
 * rectangle for clicks and tooltips, so drawing and hit testing agree. The view itself deletes
 * nothing: it sends a token's uid and name, and the widget asks for confirmation before it tells
 * the model. Creating takes two dialogs, one for the name and one that shows the new token's text.
 * Failures from the model appear in a snack bar.
 */
#include "screens/user_me/api_token_list_widget.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "settings/theme_notifier.h"
#include "ui_common/clipboard.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/secret_text.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_barrier.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

namespace {
// Shared by the title row, the column header and the token rows, so their left edges line up.
constexpr int kSidePadding = 12;
// The widest the created token's text stands before it breaks.
constexpr int kTokenTextWidth = 560;

QToolButton* tokenIconButton(const QString& icon, const QString& tooltip, const char* name,
                             QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(ui::materialIcon(icon));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
}  // namespace

// A title with an optional widget at the right end and a line below. A trailing widget becomes a
// child of the returned box and is deleted with it; null leaves the title alone.
QWidget* buildTitleRow(const QString& title, QWidget* trailing, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 15, 0, 0);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    auto* label = new QLabel(title, box);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("sectionTitle"));
    QFont f = label->font();
    f.setPixelSize(20);
    label->setFont(f);
    row->addWidget(label);
    row->addStretch(1);
    if (trailing) {
        trailing->setParent(box);
        row->addWidget(trailing);
    }
    layout->addLayout(row);
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    layout->addWidget(divider);
    return box;
}

// ---- painting ----

QRect ApiTokenDelegate::binRect(const QRect& row) {
    // The + 1 makes up for QRect::right() being the last pixel inside the row, so exactly
    // kSidePadding pixels stay free to the right of the bin.
    return QRect(row.right() - kSidePadding - kBinSize + 1, row.center().y() - kBinSize / 2,
                 kBinSize, kBinSize);
}

QRect ApiTokenDelegate::nameRect(const QRect& row) {
    // Name and last use share the space before the bin 3 to 2. With the row starting at 0 and the
    // bin at 512, the space is 500: the name gets 300 pixels, from 12 to 311, and the last use
    // gets the 200 from 312 on.
    const int width = binRect(row).left() - row.left() - kSidePadding;
    return QRect(row.left() + kSidePadding, row.top(), width * 3 / 5, row.height());
}

QRect ApiTokenDelegate::lastUsedRect(const QRect& row) {
    const QRect name = nameRect(row);
    // Takes whatever the name leaves instead of computing 2/5, so rounding opens no gap and no
    // overlap.
    return QRect(name.right() + 1, row.top(), binRect(row).left() - name.right() - 1, row.height());
}

QSize ApiTokenDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The same height for every row, which the view relies on with setUniformItemSizes.
    return QSize(option.rect.width(), kRowHeight);
}

void ApiTokenDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const ColorScheme scheme = schemeFor(option.palette);
    const QRect row = option.rect;
    // The painter is shared with the other rows; without this and the restore at the end, the
    // font, pen and antialiasing set here would carry over to them.
    painter->save();
    if (option.state & QStyle::State_MouseOver) painter->fillRect(row, scheme.surfaceContainerHigh);
    QFont font = option.font;
    painter->setFont(font);
    painter->setPen(scheme.onSurface);
    const QString name = index.data(Qt::DisplayRole).toString();
    // The 8 pixels taken off keep an elided name from touching the last use; the text is cut to
    // the narrowed box, not to the full column.
    const QRect nameBox = nameRect(row).adjusted(0, 0, -8, 0);
    painter->drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                      ui::elidedLine(QFontMetrics(font), name, Qt::ElideRight, nameBox.width()));
    QFont small = font;
    small.setPixelSize(12);
    painter->setFont(small);
    painter->setPen(scheme.onSurfaceVariant);
    const QRect usedBox = lastUsedRect(row).adjusted(0, 0, -8, 0);
    painter->drawText(
        usedBox, Qt::AlignVCenter | Qt::AlignLeft,
        ui::elidedLine(QFontMetrics(small), index.data(ApiTokenListModel::LastUsedRole).toString(),
                       Qt::ElideRight, usedBox.width()));
    const QRect bin = binRect(row);
    ui::materialIcon(QStringLiteral("delete"), scheme.onSurfaceVariant, 22)
        .paint(painter, bin.adjusted(5, 5, -5, -5));
    // The row the keyboard is on (Delete deletes its token).
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        // The line is 2 wide and reaches 1 to each side of its path, so an inset of 1.5 keeps it
        // inside the row, where the neighbours do not paint over it.
        painter->drawRoundedRect(QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
    painter->restore();
}

// ---- the view ----

ApiTokenListView::ApiTokenListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("apiTokenList"));
    setMouseTracking(true);
    // Rows cannot be selected, but the view still has a current index, and that is what the
    // keyboard handling and the focus frame go by.
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // With hover on, the view repaints as the mouse moves between rows, which the delegate needs
    // for its hover background.
    viewport()->setAttribute(Qt::WA_Hover);
    // Transparent without a style sheet: one would turn the palette's background roles
    // transparent black (read as the dark theme) and keep it from following a switch.
    viewport()->setAutoFillBackground(false);
}

// In viewport coordinates, like visualRect. A model must be set, as it is used here without a
// check.
QPoint ApiTokenListView::binCenter(int row) const {
    return ApiTokenDelegate::binRect(visualRect(model()->index(row, 0))).center();
}

void ApiTokenListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The position and the rectangles of the rows are both in viewport coordinates, so they
    // compare directly, also when the list is scrolled.
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && index.isValid() &&
        ApiTokenDelegate::binRect(visualRect(index)).contains(at)) {
        // The row's own uid, taken now: a reload that replaces the rows meanwhile cannot
        // turn the click into another token's deletion.
        emit deleteRequested(index.data(ApiTokenListModel::UidRole).toString(),
                             index.data(Qt::DisplayRole).toString());
        event->accept();
        return;
    }
    // Other buttons and clicks beside the bin get the list's normal handling.
    QListView::mouseReleaseEvent(event);
}

void ApiTokenListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex index = currentIndex();
    // Both keys ask to delete the current row's token, through the same signal as a click on its
    // bin, so the confirmation follows here too. Without a current row they go to the base class.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && index.isValid()) {
        emit deleteRequested(index.data(ApiTokenListModel::UidRole).toString(),
                             index.data(Qt::DisplayRole).toString());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ApiTokenListView::focusInEvent(QFocusEvent* event) {
    // Tab onto the list lands on its first row, so Delete has a token to act on.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        setCurrentIndex(model()->index(0, 0));
    QListView::focusInEvent(event);
}

bool ApiTokenListView::viewportEvent(QEvent* event) {
    // Tooltip events end here whether or not the mouse is over a bin: elsewhere on a row an open
    // tip is hidden, and the base class is not asked for one.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && ApiTokenDelegate::binRect(visualRect(index)).contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Delete"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

// ---- the box ----

APITokenListWidget::APITokenListWidget(QWidget* parent, const PageServices& services)
    : QWidget(parent), model_(services.gateway), delegate_(this) {
    setObjectName(QStringLiteral("apiTokenListWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    // Made without a parent because buildTitleRow puts it into its own box, which then owns it.
    create_ = tokenIconButton(QStringLiteral("add"), QStringLiteral("Create New Token"),
                              "createToken", nullptr);
    layout->addWidget(buildTitleRow(QStringLiteral("API Tokens"), create_, this));

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("tokenHeader"));
    auto* headerRow = new QHBoxLayout(header);
    // The extra kBinSize on the right leaves out the bin's column, so the titles divide the same
    // width as the rows do, and the stretches of 3 and 2 below match the split in nameRect.
    headerRow->setContentsMargins(kSidePadding, 8, kSidePadding + ApiTokenDelegate::kBinSize, 8);
    for (const auto& [text, stretch] :
         {std::pair{QStringLiteral("Name"), 3}, std::pair{QStringLiteral("Last used"), 2}}) {
        auto* label = new QLabel(text, header);
        label->setTextFormat(Qt::PlainText);
        QFont f = label->font();
        f.setPixelSize(16);
        label->setFont(f);
        headerRow->addWidget(label, stretch);
    }
    layout->addWidget(header);

    view_ = new ApiTokenListView(this);
    // The model and the delegate are members of this widget; the view only uses them and does not
    // take ownership.
    view_->setModel(&model_);
    view_->setItemDelegate(&delegate_);
    layout->addWidget(view_, 1);

    connect(create_, &QToolButton::clicked, this, &APITokenListWidget::onNewToken);
    connect(view_, &ApiTokenListView::deleteRequested, this, &APITokenListWidget::askToDelete);
    // Connected before the first fetch, so that a failure of that one is shown as well.
    connect(&model_, &ApiTokenListModel::failed, this, [this](const QString& message) {
        ui::showSnackBar(this, message, ui::SnackTone::failure);
    });
    model_.fetchTokens();
}

// The uid decides what is deleted; the name only appears in the question. The uid is captured by
// value, so rows that reload while the question is open do not change which token is meant.
void APITokenListWidget::askToDelete(const QString& uid, const QString& name) {
    QPointer<APITokenListWidget> self = this;
    dialog_ =
        showConfirmationDialog(this, QStringLiteral("Delete API token: ") + name,
                               QStringLiteral("This action will permanently delete the API token."),
                               [self, uid](QDialog* dialog) {
                                   dialog->accept();
                                   // The widget can be gone by the time the user confirms; then
                                   // the dialog closes and nothing is deleted.
                                   if (self) self->model_.deleteToken(uid);
                               });
}

void APITokenListWidget::onNewToken() {
    auto* dialog =
        new TitledDialog(QStringLiteral("Enter API Token Name"), TitledDialog::hostFor(this));
    dialog->setObjectName(QStringLiteral("tokenNameDialog"));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("tokenName"));
    field->setPlaceholderText(QStringLiteral("Token Name"));
    field->setMinimumWidth(320);
    dialog->setBody(field);
    auto* cancel = dialog->addAction(QStringLiteral("Cancel"));
    auto* ok = dialog->addAction(QStringLiteral("OK"));
    // Enter in the name field presses this button.
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<APITokenListWidget> self = this;
    connect(ok, &QPushButton::clicked, dialog, [self, dialog, field] {
        // Read while the dialog is surely still there. An empty name closes the dialog like any
        // other but creates nothing.
        const QString name = field->text();
        dialog->accept();
        if (!self || name.isEmpty()) return;
        // The token's text comes with the answer, which may arrive after this widget is gone or
        // hold no text; in both cases the second dialog is not opened.
        self->model_.createToken(name).onValue([self](const std::optional<QString>& text) {
            if (self && text) self->showCreatedToken(*text);
        });
    });
    // A typed name is asked about before Escape or "Cancel" drops it.
    dialog->setHasChanges([field] { return !field->text().trimmed().isEmpty(); });
    dialog_ = dialog;
    // The name is typed right after the click that opens it.
    dialog->setOpensInsideWindow();
    // open() returns at once, so the work happens in the handlers connected above, and the focus
    // can be set right after it.
    dialog->open();
    field->setFocus();
}

// The widget does not keep the text: it lives in the field and in the copy button's handler, so it
// cannot be shown again from here once the dialog has closed.
void APITokenListWidget::showCreatedToken(const QString& text) {
    auto* dialog = new TitledDialog(QStringLiteral("Token Created"), TitledDialog::hostFor(this));
    dialog->setObjectName(QStringLiteral("tokenCreatedDialog"));
    auto* body = new QWidget(dialog);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    // A long token must neither widen the dialog past the screen nor be cut.
    const QScreen* screen =
        TitledDialog::hostFor(this) ? TitledDialog::hostFor(this)->screen() : this->screen();
    // Leaves 160 for what surrounds the text. A screen 1920 wide has room for 1760, so the limit
    // of 560 applies; one 500 wide gives 340; one 300 wide gives 140, which is raised to 200.
    // Without a screen the limit itself is used.
    const int room = screen ? screen->availableGeometry().width() - 160 : kTokenTextWidth;
    auto* shown = secretTextField(QStringLiteral("API Token: ") + text,
                                  std::max(200, std::min(kTokenTextWidth, room)), body);
    shown->setObjectName(QStringLiteral("createdToken"));
    row->addWidget(shown, 1);
    auto* copy = tokenIconButton(QStringLiteral("content_copy"),
                                 QStringLiteral("Copy to clipboard"), "copyToken", body);
    row->addWidget(copy, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(ui::plainLabel(QStringLiteral("Note: This dialog is displayed only once."),
                                     body, "onceNote"));
    dialog->setBody(body);
    auto* ok = dialog->addAction(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // Copies the bare token, captured by value, not the field's content, which starts with "API
    // Token: ". The notice goes on the dialog's parent, or on the dialog itself if it has none.
    connect(copy, &QToolButton::clicked, dialog, [dialog, text] {
        ui::clipboard().setText(text);
        ui::showSnackBar(dialog->parentWidget() ? dialog->parentWidget() : dialog,
                         QStringLiteral("Copied to clipboard"));
    });
    dialog_ = dialog;
    dialog->setClosesOnOutsidePress();
    // The secret shows once: a stray press beside it must not lose it; OK and Escape close.
    dialog->setProperty(kKeepsOpenOnOutsidePress, true);
    dialog->open();
}

}  // namespace vardelo
