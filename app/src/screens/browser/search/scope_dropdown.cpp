/*
 * Keeps the list of scopes fresh, holds on to the chosen one and lets the user pick another from a
 * searchable popup. ScopeDropdownState polls its source, decides which scope stays selected and
 * writes that into the shared QuerySelectionNotifier. ScopePicker knows only the list and uid it
 * is handed. ScopeDropdown joins them: `changed` leads to a redraw that pushes list and selection
 * into the picker, and a choice in the menu comes back as a uid, is looked up in the state's list
 * and ends in another `changed`.
 */
#include "screens/browser/search/scope_dropdown.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "models/query_selection.h"
#include "gateway/server_gateway.h"
#include "session/connectivity.h"
#include "session/server_reachability.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"

namespace vardelo {

ScopeDropdownSources scopeSourcesOf(ServerGateway& gateway) {
    // The connectivity check stays empty here; the state's constructor fills it in.
    return {[&gateway] { return gateway.getScopesV3(); }, {}};
}

ScopeDropdownState::ScopeDropdownState(ScopeDropdownSources sources,
                                       QuerySelectionNotifier& selection, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      selection_(selection),
      timer_(new QTimer(this)) {
    // Checked before the timer starts, because the first fetch at the end of this constructor
    // already calls it.
    if (!sources_.fetchScopes) throw std::invalid_argument("The scope chooser needs its request");
    if (!sources_.connected)
        sources_.connected = [] { return connCheck().status() == ConnectionStatus::connected; };
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &ScopeDropdownState::fetchScopes);
    timer_->start();
    // Without this call the first list would wait a whole interval. A request that throws here
    // emits `changed` before ScopeDropdown has connected to it, so ScopeDropdown draws once by
    // itself after connecting.
    fetchScopes();
}

void ScopeDropdownState::fetchScopes() {
    if (!sources_.connected()) return;
    // The answer can arrive after the chooser is gone; the callback holds this guarded pointer
    // instead of `this` and does nothing once it is null.
    QPointer<ScopeDropdownState> self(this);
    rest::Future<std::vector<kaplet_client::ScopeReadV3>> answer;
    try {
        answer = sources_.fetchScopes();
    } catch (...) {
        // A request that throws before giving a future takes the same path as one that fails
        // later.
        fetchFailed(std::current_exception());
        return;
    }
    answer.onFinished([self](const auto& done) {
        if (done.hasError()) {
            if (self) self->fetchFailed(done.error());
            return;
        }
        if (self) self->applyScopes(done.value());
    });
}

void ScopeDropdownState::fetchFailed(std::exception_ptr failure) {
    failures_.failed(failure);
    const bool unreadable = isUnreadableAnswer(failure);
    // The unreadable flag matters only until a list is there, since statusText and offersRetry
    // look at it only while loaded_ is false. Two unreadable answers in a row emit once; an
    // unreachable server after them turns the flag off and emits again.
    if (unreadable != unreadable_ && !loaded_) {
        unreadable_ = unreadable;
        emit changed();
    }
    // Once a list is shown, a failed tick leaves it and the selection as they are.
    if (loaded_ || !isServerUnreachable(failure)) return;
    const auto& record = selection_.scopeRecord();
    const auto& wanted = selection_.scopeUuid();
    // The stored record must be that of the chosen uid, or the list would offer a scope other than
    // the one the selection names.
    if (!record || !wanted || QString::fromStdString(record->uid()) != *wanted) return;
    // The server's list comes with the server; until then the chosen scope stays shown.
    selected_ = *record;
    scopes_ = std::vector<kaplet_client::ScopeReadV3>{*record};
    // Counts as loaded, so this fallback runs at most once. The next readable answer replaces the
    // one-entry list through applyScopes.
    loaded_ = true;
    emit changed();
}

// Settles the selection against a new list. With "b" chosen, the list a, b keeps b; the list a, c
// moves the selection to a; an empty list clears it. With nothing chosen the first scope is taken.
void ScopeDropdownState::applyScopes(std::vector<kaplet_client::ScopeReadV3> scopes) {
    failures_.succeeded();
    unreadable_ = false;
    // Moved into the member before the search, because `kept` points into this vector and must
    // stay valid until it is copied below.
    scopes_ = std::move(scopes);
    const auto& wanted = selection_.scopeUuid();
    const kaplet_client::ScopeReadV3* kept = nullptr;
    if (wanted) {
        for (const auto& s : *scopes_)
            if (QString::fromStdString(s.uid()) == *wanted) kept = &s;
    }
    if (kept) {
        // Still listed: the record is refreshed without restarting the list.
        selected_ = *kept;
        selection_.scopeRecordNotifier().setValueSilently(*kept);
    } else if (scopes_->empty()) {
        // An empty list still counts as loaded, so the view changes from the loading text to the
        // one for no scopes.
        selected_.reset();
        selection_.updateScope(std::nullopt);
    } else {
        selected_ = scopes_->front();
        selection_.updateScope(QString::fromStdString(selected_->uid()), *selected_);
    }
    // Set before the signal, as the redraw it causes asks showsDropdown, which needs it.
    loaded_ = true;
    emit changed();
}

void ScopeDropdownState::onScopeSelected(const kaplet_client::ScopeReadV3& scope) {
    // `scope` may be a reference into scopes_; it is copied here, and nothing on this path
    // replaces that list.
    selected_ = scope;
    selection_.updateScope(QString::fromStdString(scope.uid()), scope);
    emit changed();
}

QString ScopeDropdownState::statusText() const {
    // A server that cannot be reached, with no matching stored record, leaves the loading text
    // standing while the timer goes on asking.
    if (!loaded_) return unreadable_ ? kUnreadableText : kLoadingText;
    if (!showsDropdown()) return kNoScopesText;
    return {};
}

QString ScopeDropdownState::selectedName() const {
    return selected_ ? QString::fromStdString(selected_->name()) : QString();
}

// Gives positions, not names, so that a menu row can lead back to its record even when names
// repeat. For Alpha, Beta, Gamma the text "ET" gives {1}; an empty text matches every scope.
std::vector<int> ScopeDropdownState::matchingScopes(
    const std::vector<kaplet_client::ScopeReadV3>& scopes, const QString& text) {
    std::vector<int> out;
    const QString needle = text.toLower();
    for (int i = 0; i < static_cast<int>(scopes.size()); ++i)
        if (QString::fromStdString(scopes[i].name()).toLower().contains(needle)) out.push_back(i);
    return out;
}

namespace {
// The open menu; tells its owner when it goes away, however it was closed.
class MenuPopup : public QFrame {
  public:
    explicit MenuPopup(QWidget* parent, std::function<void()> onHide)
        : QFrame(parent, Qt::Popup), onHide_(std::move(onHide)) {
        setFrameShape(QFrame::StyledPanel);
        setObjectName(QStringLiteral("scopeMenu"));
    }

  protected:
    // Qt closes a popup by itself on a click outside, without passing through
    // ScopePicker::closeMenu; the hide event is where those closings are noticed too.
    void hideEvent(QHideEvent* e) override {
        QFrame::hideEvent(e);
        if (onHide_) onHide_();
    }

  private:
    std::function<void()> onHide_;
};
}  // namespace

ScopePicker::ScopePicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scopePicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("scopeButton"));
    // A style-sheet button keeps the colours it was polished with: set again after a theme switch.
    ui::followPalette(button_, [](QWidget* button) {
        button->setStyleSheet(QString());
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 6px;"));
    });
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(button_, 1);
    connect(button_, &QPushButton::clicked, this, &ScopePicker::openMenu);
    // Opened from the keyboard as a drop-down is: Down, Enter or Space.
    button_->installEventFilter(this);
    redraw();
}

ScopePicker::~ScopePicker() {
    // The popup holds a callback into this picker, so it is deleted while the members closeMenu
    // uses still exist, not later with the other children.
    if (menu_) delete menu_.data();
}

void ScopePicker::setScopes(std::vector<kaplet_client::ScopeReadV3> scopes) {
    // The rows of an open menu store positions in this vector; the redraw refills them, so no row
    // points into the old list.
    scopes_ = std::move(scopes);
    redraw();
}

void ScopePicker::setSelectedUid(std::optional<QString> uid) {
    selected_ = std::move(uid);
    redraw();
}

// Nothing is redrawn: the height counts from the next opening, the row height from the next time
// the rows are filled. A row height of 0 means the font's height plus 8.
void ScopePicker::setMenuLimits(int maxHeight, int rowHeight) {
    maxHeight_ = maxHeight;
    rowHeight_ = rowHeight;
}

QString ScopePicker::shownText() const {
    if (!selected_) return kHint;
    for (const auto& s : scopes_)
        if (QString::fromStdString(s.uid()) == *selected_) return QString::fromStdString(s.name());
    return *selected_;
}

void ScopePicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The name is cut to the button's width, so each new width needs a new cut.
    redraw();
}

void ScopePicker::redraw() {
    const QString shown = shownText();
    // A button 200 wide leaves 184 for the text; one 50 wide would leave 34 and gets 40.
    const int room = std::max(40, button_->width() - 16);
    // Server scope names are plain text; a button would read "&" as a mnemonic.
    button_->setText(ui::buttonText(
        button_->fontMetrics().elidedText(ui::shownText(shown), Qt::ElideRight, room)));
    // The whole name goes into the tool tip because the button may show only its start.
    ui::setPlainToolTip(button_, selected_ ? shown : QString());
    if (menu_) filterMenu();
}

void ScopePicker::openMenu() {
    if (menu_) return;
    auto* popup = new MenuPopup(this, [this] { closeMenu(); });
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(4, 4, 4, 4);
    search_ = new QLineEdit(popup);
    search_->setPlaceholderText(kSearchHint);
    search_->setObjectName(QStringLiteral("scopeSearch"));
    list_ = new QListWidget(popup);
    list_->setObjectName(QStringLiteral("scopeMenuList"));
    list_->setTextElideMode(Qt::ElideRight);
    // Long names end in "…" at the list's width instead of running under its edge.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(search_);
    column->addWidget(list_);
    menu_ = popup;
    // Filled before the signals are connected and before the popup shows; needs both search_ and
    // list_ to be set.
    filterMenu();
    connect(search_, &QLineEdit::textChanged, this, &ScopePicker::filterMenu);
    connect(list_, &QListWidget::itemClicked, this, &ScopePicker::chooseItem);
    // Enter on the current row.
    connect(list_, &QListWidget::itemActivated, this, &ScopePicker::chooseItem);
    search_->installEventFilter(this);
    const int width = std::max(button_->width(), 220);
    popup->resize(width, maxHeight_);
    popup->move(button_->mapToGlobal(QPoint(0, button_->height())));
    popup->show();
    // The menu may close again before the 100 ms are over, which deletes the field; the guarded
    // pointer is then null.
    QPointer<QLineEdit> field(search_);
    QTimer::singleShot(100, this, [field] {
        if (field) field->setFocus();
    });
}

void ScopePicker::chooseItem(QListWidgetItem* item) {
    // A click may also activate the row: the first one closes the menu.
    if (!menu_ || !item) return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0 || index >= static_cast<int>(scopes_.size())) return;
    // Copied out before the menu closes, and used after it: closing dooms `item`, and the signal
    // below can bring a new list into scopes_.
    const QString uid = QString::fromStdString(scopes_[index].uid());
    // close() reaches closeMenu through the hide event, which clears menu_; a second signal for
    // the same click then stops at the check above.
    menu_->close();
    setSelectedUid(uid);
    emit scopeChosen(uid);
}

bool ScopePicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == button_) {
        // Space is missing here because QPushButton turns it into a click on its own.
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            openMenu();
            return true;
        }
    } else if (watched == search_ && list_) {
        // From the search box Down goes into the rows; Enter takes the first match.
        if (key == Qt::Key_Down && list_->count() > 0) {
            list_->setFocus(Qt::OtherFocusReason);
            if (list_->currentRow() < 0) list_->setCurrentRow(0);
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->count() > 0) {
            // A row that is already current wins over the first one.
            chooseItem(list_->currentItem() ? list_->currentItem() : list_->item(0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScopePicker::closeMenu() {
    if (!menu_) return;
    // The search text goes with the menu; the next opening starts empty.
    QWidget* popup = menu_;
    // Cleared before hide(), which fires the hide event and so calls closeMenu again; that inner
    // call returns at the null menu_.
    menu_ = nullptr;
    search_ = nullptr;
    list_ = nullptr;
    popup->hide();
    // Deletion is deferred because this may run inside the popup's own hide event or in a handler
    // of one of its rows. hide() alone would not trigger the delete-on-close attribute.
    popup->deleteLater();
}

void ScopePicker::filterMenu() {
    if (!list_ || !search_) return;
    list_->clear();
    for (int index : ScopeDropdownState::matchingScopes(scopes_, search_->text())) {
        const QString name = QString::fromStdString(scopes_[index].name());
        auto* item = new QListWidgetItem(ui::shownText(name), list_);
        // The position in scopes_, which differs from the row once text is typed: for Alpha, Beta,
        // Gamma and "et", row 0 carries 1.
        item->setData(Qt::UserRole, index);
        // No width of its own: every row is as wide as the list, so the text is elided.
        item->setSizeHint(
            QSize(1, rowHeight_ > 0 ? rowHeight_ : list_->fontMetrics().height() + 8));
    }
}

ScopeDropdown::ScopeDropdown(ScopeDropdownSources sources, QuerySelectionNotifier& selection,
                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("scopeDropdown"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("scopeStatus"));
    retry_ = new QPushButton(QStringLiteral("Retry"), this);
    retry_->setObjectName(QStringLiteral("scopeRetry"));
    retry_->hide();
    picker_ = new ScopePicker(this);
    row->addWidget(status_);
    row->addWidget(retry_);
    row->addWidget(picker_, 1);
    state_ = new ScopeDropdownState(std::move(sources), selection, this);
    connect(state_, &ScopeDropdownState::changed, this, &ScopeDropdown::redraw);
    connect(retry_, &QPushButton::clicked, state_, &ScopeDropdownState::fetchScopes);
    // The picker reports just the uid; the full record is taken from the state's current list. A
    // uid no longer in that list changes nothing.
    connect(picker_, &ScopePicker::scopeChosen, this, [this](const QString& uid) {
        const auto& scopes = state_->scopes();
        if (!scopes) return;
        for (const auto& s : *scopes)
            if (QString::fromStdString(s.uid()) == uid) {
                state_->onScopeSelected(s);
                return;
            }
    });
    // Catches up with whatever the state's constructor has already settled.
    redraw();
}

void ScopeDropdown::redraw() {
    const bool dropdown = state_->showsDropdown();
    // Status and picker exclude each other. Retry can appear only beside the status, since
    // offersRetry needs loaded_ to be false.
    status_->setVisible(!dropdown);
    ui::setPlainText(status_, state_->statusText());
    retry_->setVisible(state_->offersRetry());
    picker_->setVisible(dropdown);
    picker_->setScopes(state_->scopes().value_or(std::vector<kaplet_client::ScopeReadV3>{}));
    const auto& selected = state_->selectedScope();
    picker_->setSelectedUid(
        selected ? std::optional<QString>(QString::fromStdString(selected->uid())) : std::nullopt);
}

}  // namespace vardelo
