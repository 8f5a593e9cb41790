/*
 * Runs a search whose suggestions float over a list of chosen rows while the keyboard focus stays
 * in the bar. Opening the view or editing the text emits suggestionsWanted; Enter and Delete emit
 * just a row number, because the data sits in models set from outside that this code reads but
 * does not change. eventFilter() handles the keys of the bar, of the chosen list and, while the
 * view is open, of the window. open_ and escapeWatched_ change only in openView() and closeView(),
 * so the filter on the window lasts exactly as long as the view is open.
 */
#include "screens/admin_kit/member_search_frame.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>

#include "ui_common/icons.h"
#include "widgets/themed_style.h"

namespace vardelo::admin {

namespace {

// Both lists start without selection and without focus: the view's current index alone marks the
// keyboard row, and it can be moved from code while the focus is in another widget.
QListView* rowList(const char* name, QWidget* parent) {
    auto* view = new QListView(parent);
    view->setObjectName(QLatin1String(name));
    view->setMouseTracking(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFocusPolicy(Qt::NoFocus);
    return view;
}

}  // namespace

MemberSearchFrame::MemberSearchFrame(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    bar_ = new QLineEdit(this);
    bar_->setObjectName(QStringLiteral("memberSearch"));
    bar_->addAction(ui::materialIcon(QStringLiteral("search"), {}, 18), QLineEdit::LeadingPosition);
    QAction* close = bar_->addAction(ui::materialIcon(QStringLiteral("close"), {}, 18),
                                     QLineEdit::TrailingPosition);
    close->setToolTip(QStringLiteral("Close"));
    setThemedStyleSheet(
        bar_, QStringLiteral("QLineEdit { border: 1px solid palette(mid); border-radius: 18px; "
                             "padding: 6px 12px; min-height: 22px; }"));
    column->addWidget(bar_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("memberSearchNote"));
    // Plain text keeps a note that holds angle brackets from being rendered as markup.
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setContentsMargins(kSideInset, 0, kSideInset, 0);
    note_->hide();
    column->addWidget(note_);
    chosen_ = rowList("chosenMembers", this);
    // Tab reaches the chosen members; Delete takes the current one out.
    chosen_->setFocusPolicy(Qt::StrongFocus);
    chosen_->installEventFilter(this);
    chosen_->setFrameShape(QFrame::NoFrame);
    chosen_->viewport()->setAutoFillBackground(false);
    auto* inset = new QVBoxLayout;
    inset->setContentsMargins(kSideInset, 0, kSideInset, 0);
    inset->addWidget(chosen_);
    // The stretch of 1 gives the chosen list all the height that the bar and the note leave.
    column->addLayout(inset, 1);

    // The view floats over the chosen list while open, and takes no focus from the bar.
    suggestions_ = rowList("memberSuggestions", this);
    suggestions_->setAutoFillBackground(true);
    suggestions_->setBackgroundRole(QPalette::Base);
    suggestions_->hide();

    bar_->installEventFilter(this);
    // Up and Down in the bar walk the suggestions, Enter chooses one: the focus stays in the bar.
    bar_->setProperty("steersRows", QVariant::fromValue<QObject*>(suggestions_));
    // textEdited fires for the user's typing but not for setText(), so filling the bar from code
    // does not open the view. An edit asks for suggestions once: openView() emits the request
    // itself, hence the else.
    connect(bar_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!open_)
            openView();
        else
            emit suggestionsWanted(text);
    });
    connect(close, &QAction::triggered, this, &MemberSearchFrame::closeView);
}

void MemberSearchFrame::setSuggestions(QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    suggestions_->setModel(model);
    suggestions_->setItemDelegate(delegate);
}

void MemberSearchFrame::setChosen(QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    chosen_->setModel(model);
    chosen_->setItemDelegate(delegate);
}

void MemberSearchFrame::openView() {
    // A further click in the bar while the view is open must not ask for the suggestions again.
    if (open_) return;
    open_ = true;
    // Escape reaches the dialog from wherever the focus went (a click on a suggestion
    // leaves it on the form): while the view is open it closes the view, not the dialog.
    escapeWatched_ = window();
    // The window is looked up at each opening, since the frame may be put into a dialog after it
    // was built. When the frame is itself the window no filter is installed, and Escape in the bar
    // is still handled by the bar's own branch of eventFilter().
    if (escapeWatched_ != this) escapeWatched_->installEventFilter(this);
    placeSuggestions();
    suggestions_->show();
    suggestions_->raise();
    emit suggestionsWanted(bar_->text());
}

void MemberSearchFrame::closeView() {
    if (!open_) return;
    open_ = false;
    // escapeWatched_ is a QPointer, so it is null here if the window has been destroyed in the
    // meantime.
    if (escapeWatched_) escapeWatched_->removeEventFilter(this);
    escapeWatched_ = nullptr;
    suggestions_->hide();
}

// Returning true swallows the key, so neither the watched widget nor the dialog behind it acts on
// it; whatever is not handled goes on to the base class.
bool MemberSearchFrame::eventFilter(QObject* watched, QEvent* event) {
    if (open_ && watched == escapeWatched_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeView();
        return true;
    }
    if (watched == chosen_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = chosen_->currentIndex();
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && current.isValid()) {
            // The row number is copied before the signal, because a handler that removes the row
            // makes the model index stale. Afterwards the same position becomes current again:
            // with four rows, deleting row 1 lands on the row that moved up to 1, and deleting row
            // 3 gives min(3, 2) = 2, the new last row.
            const int row = current.row();
            emit removeRequested(row);
            if (chosen_->model() && chosen_->model()->rowCount() > 0)
                chosen_->setCurrentIndex(
                    chosen_->model()->index(std::min(row, chosen_->model()->rowCount() - 1), 0));
            return true;
        }
    }
    if (watched == bar_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QAbstractItemModel* model = suggestions_->model();
        const int rows = model ? model->rowCount() : 0;
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            if (!open_) openView();
            if (rows > 0) {
                const int at = suggestions_->currentIndex().isValid()
                                   ? suggestions_->currentIndex().row()
                                   : -1;
                // With no current row, at is -1 and both keys land on row 0: Down gives -1 + 1, Up
                // gives max(-2, 0). The ends do not wrap, so with five rows Down on row 4 stays on
                // 4.
                const int next =
                    key == Qt::Key_Down ? std::min(at + 1, rows - 1) : std::max(at - 1, 0);
                suggestions_->setCurrentIndex(model->index(next, 0));
                suggestions_->scrollTo(suggestions_->currentIndex());
                suggestions_->viewport()->update();
            }
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Never the dialog's default button: Enter here is about the suggestions.
            if (open_ && suggestions_->currentIndex().isValid())
                emit chooseRequested(suggestions_->currentIndex().row());
            return true;
        }
    }
    if (watched == bar_) {
        // The press is not swallowed: the bar still gets it and places its cursor.
        if (event->type() == QEvent::MouseButtonPress) openView();
        // Only an open view uses up Escape. With the view closed the key passes on, and the dialog
        // can close as usual.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && open_) {
            closeView();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MemberSearchFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The suggestion view is in no layout, so it has to be fitted by hand whenever the frame's
    // size changes.
    placeSuggestions();
}

void MemberSearchFrame::setNote(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    // The open view starts below the note, which stays readable while searching.
    if (QLayout* column = layout()) column->activate();
    // Layouts normally recompute later, from the event loop. The activate() call above forces it
    // now, so that the geometry read here already counts the note as shown or hidden.
    placeSuggestions();
}

void MemberSearchFrame::placeSuggestions() {
    // isVisibleTo() also answers true before the frame itself is on screen, where isVisible()
    // would still say false and the view would cover the note.
    const QWidget* above = note_->isVisibleTo(this) ? static_cast<QWidget*>(note_) : bar_;
    // QRect::bottom() is the last row of pixels inside, so + 2 leaves one free pixel. A bar at 0
    // with height 36 has bottom 35, the view starts at 37, and a frame 400 high leaves it 363. The
    // max() keeps the height from going negative in a very low frame.
    const int top = above->geometry().bottom() + 2;
    suggestions_->setGeometry(0, top, width(), std::max(0, height() - top));
}

}  // namespace vardelo::admin
