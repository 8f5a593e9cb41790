/*
 * Shows the agent's API tokens as a list of painted cards and runs the dialog that creates a new
 * one. The list model reads rows straight from the tokens state, and the delegate draws the cards
 * and turns mouse and key input into one clicked signal. The tab passes that signal on to check,
 * copy or delete, and rebuilds its views when the state changes. The creation dialog has a form
 * phase and a result phase; its future tells the tab whether a token was made and the list must be
 * loaded again.
 */
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/shared/bounded_text.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_top_bar/sync_settings/agent_rules.h"
#include "screens/sync/sync_top_bar/sync_settings/agent_scope.h"
#include "screens/sync/sync_top_bar/sync_settings/tab_parts.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/clipboard.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_keys.h"
#include "widgets/load_state_view.h"
#include "widgets/secret_text.h"
#include "widgets/themed_style.h"
#include "widgets/titled_dialog.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_settings {

using sync_client::APITokenReadLocal;

namespace {

// Without decoding the whole UID, as the card asks at every paint.
bool hasUid(const APITokenReadLocal& token) {
    return token.apiKeyUid() && !token.apiKeyUid()->empty();
}

// The one-time token's width in the result: the dialog's column.
constexpr int kTokenTextWidth = 300;

// Mouse selection is switched on so that the name, server and UID in the result can be copied by
// hand.
QLabel* plain(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = ui::plainLabel(text, parent, name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// ---- model

TokenListModel::TokenListModel(const ApiTokensState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {}

// Reports the count taken at the last refresh(), not the state's present size. The state replaces
// its vector before it emits changed(), and a view must not meet a new row count outside a model
// reset.
int TokenListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant TokenListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    if (role == Qt::DisplayRole) return tokenTitle(tokenAt(index.row()));
    return {};
}

// The reference points into the state's vector and holds until a load replaces it. An out-of-range
// row throws std::out_of_range, so callers check the row first.
const APITokenReadLocal& TokenListModel::tokenAt(int row) const {
    return state_.tokens().at(row);
}

std::optional<bool> TokenListModel::checkAt(int row) const {
    const QString uid = tokenUid(tokenAt(row));
    // Check results are stored by UID, so a token without one cannot have a mark.
    if (uid.isEmpty()) return std::nullopt;
    return state_.checkResult(uid);
}

// The count changes between the begin and end calls, as Qt requires. The reset also clears the
// view's current index, which the tab puts back afterwards.
void TokenListModel::refresh() {
    beginResetModel();
    rows_ = static_cast<int>(state_.tokens().size());
    endResetModel();
}

// ---- delegate

TokenCardDelegate::TokenCardDelegate(TokenListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QString TokenCardDelegate::detailsText(const APITokenReadLocal& token) {
    // Each part is cut on its own, so a long user name never pushes the UID and the server
    // out of the one line.
    auto part = [](const std::string& text, int limit) {
        return ui::shownText(sync_text::shown(text), limit);
    };
    QStringList parts{QStringLiteral("User: ") + part(token.userName(), 60)};
    if (hasUid(token)) parts << QStringLiteral("UID: ") + part(*token.apiKeyUid(), 80);
    if (token.serverUrl()) parts << QStringLiteral("Server: ") + part(*token.serverUrl(), 120);
    return parts.join(QStringLiteral("    "));
}

// Lays out one card from right to left, and painting, clicks and tooltips all use it, so the hit
// areas match the picture. For a row rectangle at 0,0 that is 400 wide, the card spans x 12 to
// 387. Delete starts at 349, copy at 317 and check at 285. A marked token has its mark at 257 and
// its title from 55, 198 wide; unmarked, the title is 226 wide.
TokenCardDelegate::Geometry TokenCardDelegate::geometry(const QRect& rowRect, int row) const {
    Geometry g;
    g.card = rowRect.adjusted(12, 4, -12, -4);
    const int top = g.card.top() + 10;
    g.key = QRect(g.card.left() + 14, top + 4, 20, 20);
    const int button = 28;
    int right = g.card.right() - 10;
    g.remove = QRect(right - button, top, button, button);
    right = g.remove.left() - 4;
    g.copy = QRect(right - button, top, button, button);
    right = g.copy.left() - 4;
    const auto& token = model_.tokenAt(row);
    // Without a UID the check rectangle stays empty. It then contains no point, so it takes no
    // clicks or tooltips, and the title gains its 32 pixels.
    if (hasUid(token)) {
        g.check = QRect(right - button, top, button, button);
        right = g.check.left() - 4;
    }
    const bool marked = model_.checkAt(row).has_value();
    const int titleRight = right - (marked ? 28 : 0);
    // In a very narrow row the buttons can reach past the key icon; the width then stops at 0
    // instead of turning negative.
    g.title = QRect(g.key.right() + 10, top, std::max(0, titleRight - g.key.right() - 10), button);
    if (marked) g.mark = QRect(titleRight + 4, top + 4, 20, 20);
    g.details = QRect(g.card.left() + 14, top + button + 6, g.card.width() - 28, 22);
    return g;
}

QSize TokenCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

void TokenCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int row = index.row();
    const auto& token = model_.tokenAt(row);
    const auto g = geometry(option.rect, row);
    const QPalette& pal = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it sharp
    // under antialiasing.
    card.addRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter->fillPath(card, pal.base());
    painter->setPen(QPen(pal.mid().color(), 1));
    painter->drawPath(card);
    ui::materialIcon(QStringLiteral("key"), pal.text().color()).paint(painter, g.key);
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    painter->setPen(pal.text().color());
    painter->drawText(
        g.title, Qt::AlignVCenter | Qt::AlignLeft,
        ui::elidedLine(QFontMetrics(bold), tokenTitle(token), Qt::ElideRight, g.title.width()));
    if (auto mark = model_.checkAt(row)) {
        ui::materialIcon(*mark ? QStringLiteral("check_circle") : QStringLiteral("cancel"),
                         *mark ? markGreen() : markRed())
            .paint(painter, g.mark);
    }
    const auto icon = [&](const QRect& r, const QString& name, const QColor& color, bool enabled) {
        // A token without a UID has no check rectangle and gets no icon there. Its copy icon is
        // still drawn, at 35 % opacity.
        if (r.isEmpty()) return;
        QColor c = color;
        if (!enabled) c.setAlphaF(0.35);
        ui::materialIcon(name, c).paint(painter, r.adjusted(4, 4, -4, -4));
    };
    icon(g.check, QStringLiteral("verified_user"), pal.text().color(), true);
    icon(g.copy, QStringLiteral("content_copy"), pal.text().color(), hasUid(token));
    icon(g.remove, QStringLiteral("delete"), markRed(), true);
    // The ring needs both the view's focus on this row and steering by keyboard, so mouse users do
    // not see it.
    if ((option.state & QStyle::State_HasFocus) && ui::keyboardSteers(option.widget)) {
        const Button on = keyButtonOf(row);
        const QRect chosen = on == Button::check ? g.check : on == Button::copy ? g.copy : g.remove;
        ui::paintFocusRing(painter, QRectF(chosen).adjusted(-1, -1, 1, 1),
                           pal.color(QPalette::Highlight), 6);
    }
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    painter->setFont(mono);
    painter->setPen(pal.placeholderText().color());
    painter->drawText(
        g.details, Qt::AlignVCenter | Qt::AlignLeft,
        ui::elidedLine(QFontMetrics(mono), detailsText(token), Qt::ElideRight, g.details.width()));
    painter->restore();
}

bool TokenCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The button under the pointer at release decides. False leaves the event to the view, so a
    // release elsewhere on the card keeps its usual handling. A click on the dimmed copy icon is
    // still reported; copyUid() then finds no UID and does nothing.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const auto g = geometry(option.rect, index.row());
    const QPoint at = mouse->position().toPoint();
    if (g.check.contains(at))
        emit clicked(index.row(), Button::check);
    else if (g.copy.contains(at))
        emit clicked(index.row(), Button::copy);
    else if (g.remove.contains(at))
        emit clicked(index.row(), Button::remove);
    else
        return false;
    return true;
}

std::vector<TokenCardDelegate::Button> TokenCardDelegate::pressable(int row) const {
    // Without a UID there is nothing to check or copy.
    if (!hasUid(model_.tokenAt(row))) return {Button::remove};
    // The order is the one on the card from left to right, and the arrow keys step through it.
    // Change it together with geometry().
    return {Button::check, Button::copy, Button::remove};
}

// The chosen button is shared by all rows, but a row may lack it. With copy chosen, a token
// without a UID answers remove; back on a token with a UID the answer is copy again, because
// nothing is stored here.
TokenCardDelegate::Button TokenCardDelegate::keyButtonOf(int row) const {
    const auto buttons = pressable(row);
    return std::find(buttons.begin(), buttons.end(), keyButton_) != buttons.end() ? keyButton_
                                                                                  : buttons.front();
}

TokenCardDelegate::Button TokenCardDelegate::keyButton() const {
    const int row = keyView_ ? keyView_->currentIndex().row() : -1;
    // Without a watched view or a valid current row, the remembered button is returned as it is.
    return row >= 0 && row < model_.rowCount() ? keyButtonOf(row) : keyButton_;
}

// Call it on a view that already has its model: the filter uses the view's selection model when
// focus arrives and rows exist.
void TokenCardDelegate::watchKeys(QAbstractItemView* view) {
    keyView_ = view;
    view->installEventFilter(this);
    ui::trackKeyboardSteering(view);
}

bool TokenCardDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The base class filters events of item editors, so other objects' events must still reach it.
    if (!keyView_ || watched != keyView_) return QStyledItemDelegate::eventFilter(watched, event);
    const int rows = model_.rowCount();
    // Focus arriving by Tab needs a current card, or the keys below would have no row to act on.
    // NoUpdate makes the first card current without selecting it. The focus event itself is passed
    // on to the view.
    if (event->type() == QEvent::FocusIn && rows > 0 && !keyView_->currentIndex().isValid())
        keyView_->selectionModel()->setCurrentIndex(model_.index(0), QItemSelectionModel::NoUpdate);
    if (event->type() != QEvent::KeyPress || rows == 0) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int row = keyView_->currentIndex().row();
    if (row < 0 || row >= rows) return false;
    const auto buttons = pressable(row);
    auto at = std::find(buttons.begin(), buttons.end(), keyButtonOf(row));
    // The keypad flag is ignored because arrow keys can carry it, as they do on macOS. With any
    // other modifier the arrows are left to the view.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
        // The step stops at both ends instead of wrapping: Left on check stays on check. The key
        // is consumed there as well, so the view does not act on it.
        if (key->key() == Qt::Key_Left && at != buttons.begin()) --at;
        if (key->key() == Qt::Key_Right && at + 1 != buttons.end()) ++at;
        // Stores the button really shown. On a card that offers only remove, an arrow key
        // therefore makes remove the choice for the other cards too.
        keyButton_ = *at;
        keyView_->viewport()->update();
        return true;
    }
    if (ui::isOpenKey(key)) {
        emit clicked(row, *at);
        return true;
    }
    return false;
}

bool TokenCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || !index.isValid()) return false;
    const auto g = geometry(option.rect, index.row());
    QString tip;
    if (g.check.contains(event->pos()))
        tip = QStringLiteral("Check validity");
    else if (g.copy.contains(event->pos()))
        tip = QStringLiteral("Copy UID");
    else if (g.remove.contains(event->pos()))
        tip = QStringLiteral("Delete token");
    // Off the buttons an earlier tip is taken down. True is returned here as well, which tells the
    // view that the help event has been dealt with.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---- tab

ApiTokensTab::ApiTokensTab(sync_client::SyncMgr& sync, QWidget* parent)
    : QWidget(parent), sync_(sync), state_(new ApiTokensState(sync, this)) {
    setObjectName(QStringLiteral("apiTokensTab"));
    // The model holds a reference to the state, and both are children of the tab. The list and its
    // delegate are built on the model further down, so this order matters.
    model_ = new TokenListModel(*state_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    load_ = new LoadStateView(this);
    load_->setFailedIcon(QStringLiteral("error_outline"), 48);
    layout->addWidget(load_);

    QPushButton* retry = load_->retryButton();

    mainPage_ = new QWidget(load_);
    auto* column = new QVBoxLayout(mainPage_);
    column->setContentsMargins(12, 12, 12, 0);
    column->addWidget(makeInfoPanel(
        QStringLiteral("About API tokens"),
        QStringLiteral("The sync agent uses an API token to authenticate to your Kaplet server on "
                       "your behalf, so it "
                       "can sync data without you signing in each time. Create one token per "
                       "machine or agent that "
                       "needs access. Delete a token when the agent no longer needs it — or "
                       "immediately if it may "
                       "have been leaked or exposed; deleting it here revokes that access."),
        mainPage_));
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch(1);
    auto* add = new QPushButton(ui::materialIcon(QStringLiteral("add")),
                                QStringLiteral("Add Token"), mainPage_);
    add->setObjectName(QStringLiteral("addToken"));
    toolbar->addWidget(add);
    auto* refresh = new QToolButton(mainPage_);
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setIcon(ui::materialIcon(QStringLiteral("refresh")));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAutoRaise(true);
    toolbar->addWidget(refresh);
    column->addLayout(toolbar);
    auto* line = new QFrame(mainPage_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    emptyView_ = new QWidget(mainPage_);
    auto* emptyColumn = new QVBoxLayout(emptyView_);
    emptyColumn->addStretch(1);
    auto* none = new QLabel(QStringLiteral("No API tokens found"), emptyView_);
    none->setObjectName(QStringLiteral("emptyText"));
    QFont large = none->font();
    large.setPointSizeF(large.pointSizeF() * 1.15);
    none->setFont(large);
    setThemedStyleSheet(none, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
    });
    emptyColumn->addWidget(none, 0, Qt::AlignHCenter);
    auto* addAgain = new QPushButton(ui::materialIcon(QStringLiteral("add")),
                                     QStringLiteral("Add Token"), emptyView_);
    addAgain->setObjectName(QStringLiteral("addTokenEmpty"));
    emptyColumn->addWidget(addAgain, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(emptyView_, 1);
    list_ = new QListView(mainPage_);
    list_->setObjectName(QStringLiteral("tokenList"));
    list_->setModel(model_);
    delegate_ = new TokenCardDelegate(*model_, list_);
    list_->setItemDelegate(delegate_);
    // Comes after setModel(), because the key filter works with the view's selection model.
    delegate_->watchKeys(list_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    column->addWidget(list_, 1);
    load_->setContent(mainPage_);

    connect(retry, &QPushButton::clicked, this, [this] { state_->load(); });
    connect(refresh, &QToolButton::clicked, this, [this] { state_->load(); });
    connect(add, &QPushButton::clicked, this, &ApiTokensTab::addToken);
    connect(addAgain, &QPushButton::clicked, this, &ApiTokensTab::addToken);
    connect(delegate_, &TokenCardDelegate::clicked, this,
            [this](int row, TokenCardDelegate::Button button) {
                // The row comes from a signal and is tested against the current tokens, since at()
                // would throw for one that is gone.
                if (row < 0 || row >= static_cast<int>(state_->tokens().size())) return;
                // A copy, not a reference: a reload started by one of these actions may replace
                // the vector.
                const auto token = state_->tokens().at(row);
                switch (button) {
                    case TokenCardDelegate::Button::check:
                        checkToken(tokenUid(token));
                        break;
                    case TokenCardDelegate::Button::copy:
                        copyUid(row);
                        break;
                    case TokenCardDelegate::Button::remove:
                        deleteToken(token);
                        break;
                }
            });
    connect(state_, &ApiTokensState::changed, this, &ApiTokensTab::rebuild);
    // The state starts out as loading, so this first call shows that phase. The signal is
    // connected before load(), which emits changed() at once.
    rebuild();
    state_->load();
}

void ApiTokensTab::rebuild() {
    // No tokens is the main page's own view, under its toolbar.
    load_->state().show(state_->isLoading(), state_->error(), false);
    if (load_->state().phase() != LoadState::Phase::content) return;
    // The keyboard stays on its card while the list is taken again (after a check, a reload).
    const int current = list_->currentIndex().row();
    // The reset loses the current index, so its row was read first. If row 4 was current and four
    // rows remain after a deletion, min(4, 3) puts the keyboard on row 3. The row is kept, not the
    // token, so after a reload another token may stand there.
    model_->refresh();
    if (current >= 0 && model_->rowCount() > 0)
        list_->selectionModel()->setCurrentIndex(
            model_->index(std::min(current, model_->rowCount() - 1)),
            QItemSelectionModel::NoUpdate);
    const bool empty = state_->tokens().empty();
    emptyView_->setVisible(empty);
    list_->setVisible(!empty);
}

void ApiTokensTab::checkToken(const QString& uid) {
    if (uid.isEmpty()) return;
    QPointer<ApiTokensTab> self(this);
    // An answer from the agent shows up as a mark through changed(). The message here is for a
    // check that got no answer or was refused because the active agent had changed.
    state_->check(uid).onError([self](std::exception_ptr error) {
        if (self)
            ui::showSnackBar(
                self, QStringLiteral("Could not check the token: ") + extractApiErrorMessage(error),
                ui::SnackTone::failure);
    });
}

void ApiTokensTab::copyUid(int row) {
    const QString uid = tokenUid(state_->tokens().at(row));
    // Reached by a click on the dimmed copy icon; the clipboard keeps what it had.
    if (uid.isEmpty()) return;
    ui::clipboard().setText(uid);
    ui::showSnackBar(this, QStringLiteral("Token UID copied to clipboard"),
                     std::chrono::seconds(1));
}

void ApiTokensTab::deleteToken(const APITokenReadLocal& token) {
    // Taken before the question opens, so the question and the success message name the token
    // alike even if the list has changed meanwhile.
    const QString label = tokenLabel(token);
    QPointer<ApiTokensTab> self(this);
    useConsoleDialogKeys(showConfirmationDialog(
        this, QStringLiteral("Delete API Token"),
        QStringLiteral("Delete token \"%1\"? This cannot be undone.").arg(label),
        [self, token, label](QDialog* dialog) {
            // Closes before the request is sent, so the outcome is told in a snack bar on the tab.
            // The tab may be gone by the time of the answer, hence the guarded pointer.
            dialog->accept();
            // A token without a UID cannot be addressed at the agent. remove() would complete at
            // once for it and lead to a false "deleted" message, so it stops here.
            if (!self || tokenUid(token).isEmpty()) return;
            self->state_->remove(token).onFinished([self,
                                                    label](const rest::Future<rest::Unit>& f) {
                if (!self) return;
                if (f.hasError()) {
                    ui::showSnackBar(
                        self,
                        QStringLiteral("Failed to delete: ") + extractApiErrorMessage(f.error()),
                        ui::SnackTone::failure);
                    return;
                }
                ui::showSnackBar(self, QStringLiteral("Token \"%1\" deleted").arg(label),
                                 ui::SnackTone::warning);
                // The card goes away with the fresh list, not by a local removal. After a failure
                // the list stays as shown.
                self->state_->load();
            });
        }));
}

void ApiTokensTab::addToken() {
    QPointer<ApiTokensTab> self(this);
    // The value is true once the agent has made a token, even if the dialog was left by Escape. A
    // cancelled form gives false and causes no load.
    ApiTokenCreateDialog::show(this, sync_)->result().onValue([self](bool created) {
        if (created && self) self->state_->load();
    });
}

// ---- creation dialog

ApiTokenCreateDialog* ApiTokenCreateDialog::show(QWidget* from, sync_client::SyncMgr& sync) {
    auto* dialog = new ApiTokenCreateDialog(sync, TitledDialog::hostFor(from));
    // open() returns at once, so the caller can attach to result() while the dialog is up.
    dialog->open();
    dialog->name_->setFocus();
    return dialog;
}

ApiTokenCreateDialog::ApiTokenCreateDialog(sync_client::SyncMgr& mgr, QWidget* parent)
    : TitledDialog(
          QStringLiteral("Add API Token"), parent,
          ui::materialIcon(QStringLiteral("key"),
                           (parent ? parent->palette() : QPalette()).highlight().color(), 24)),
      sync_(mgr) {
    setObjectName(QStringLiteral("apiTokenCreateDialog"));
    useConsoleDialogKeys(this);
    // A token name is typed right after the click that opens it.
    setOpensInsideWindow();
    // A child of the dialog. Should the dialog be destroyed during a request, the state goes too,
    // and its alive flag keeps the late answer from touching it.
    state_ = new ApiTokenCreateState(sync_, this);
    // The two phases in a column, one hidden: a column passes the wrapped texts' heights for
    // the dialog's width on, so the dialog fits them.
    auto* body = new QWidget(this);
    auto* phases = new QVBoxLayout(body);
    phases->setContentsMargins(0, 0, 0, 0);

    auto* form = new QWidget(body);
    form->setMaximumWidth(440);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->addWidget(
        ui::plainLabel(QStringLiteral("Creates a token for your account and registers it on this "
                                      "machine so the sync agent can authenticate as you."),
                       form));
    formColumn->addWidget(new QLabel(QStringLiteral("Name (optional)"), form));
    name_ = new QLineEdit(form);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->addAction(ui::materialIcon(QStringLiteral("label")), QLineEdit::LeadingPosition);
    formColumn->addWidget(name_);
    auto* helper =
        new QLabel(QStringLiteral("A label to recognise this token, e.g. this machine"), form);
    QFont small = helper->font();
    small.setPixelSize(12);
    helper->setFont(small);
    setThemedStyleSheet(helper, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
    });
    formColumn->addWidget(helper);
    error_ = new ErrorBox(form);
    // The box's height depends on its message, so the dialog is sized again when the box asks for
    // it.
    connect(error_, &ErrorBox::refit, this, [this] { adjustSize(); });
    formColumn->addWidget(error_);
    phases->addWidget(form);
    form_ = form;
    resultPage_ = new QWidget(body);
    resultPage_->hide();
    phases->addWidget(resultPage_);
    setBody(body);

    cancel_ = addAction(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    create_ = addAction(QStringLiteral("Create"));
    create_->setObjectName(QStringLiteral("create"));

    connect(name_, &QLineEdit::textChanged, state_, &ApiTokenCreateState::setName);
    // The answer comes when the dialog finishes: "Cancel" may still be answered by "Keep editing".
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &ApiTokenCreateDialog::create);
    // A typed name is asked about before Escape or "Cancel" drops it.
    setHasChanges([this] {
        // In the result phase the name has served its purpose, and during a request it has already
        // been sent, so neither case asks.
        return !resultShown_ && !state_->busy() && !name_->text().trimmed().isEmpty();
    });
    connect(name_, &QLineEdit::returnPressed, this, [this] {
        // Return in the field bypasses the disabled "Create" button, so the busy state is tested
        // here as well.
        if (!state_->busy()) create();
    });
    connect(state_, &ApiTokenCreateState::changed, this, &ApiTokenCreateDialog::sync);
    // Once the agent made the token, any way out (Escape too) answers true: the tab must list it.
    connect(this, &QDialog::finished, this, [this] {
        // The typed name is cleared from the state before the caller hears the answer.
        state_->release();
        promise_.resolve(resultShown_);
    });
    // Gives the buttons and the error box their first state; later calls come from changed().
    sync();
}

ApiTokenCreateDialog::~ApiTokenCreateDialog() {
    // Covers a dialog destroyed without finishing, for instance along with its parent, so that
    // whoever waits on result() still gets an answer.
    promise_.resolve(resultShown_);
}

// Brings the widgets in line with the state after each change. While busy, both buttons are
// disabled; after a failure they come back with the error shown and the typed name kept, ready for
// another try.
void ApiTokenCreateDialog::sync() {
    const bool busy = state_->busy();
    setButtonEnabled(cancel_, !busy);
    setButtonEnabled(create_, !busy);
    create_->setText(busy ? QStringLiteral("Creating…") : QStringLiteral("Create"));
    create_->setIcon(busy ? ui::materialIcon(QStringLiteral("hourglass_empty"), {}, 16)
                          : ui::materialIcon(QStringLiteral("add")));
    error_->setError(state_->errorText());
    // showResult() adds a layout and a button, so it must run once only; the flag stops a second
    // pass.
    if (state_->result() && !resultShown_) showResult(*state_->result());
}

void ApiTokenCreateDialog::create() {
    // The returned future is not needed: success and failure both reach the dialog through
    // changed() and sync().
    state_->create();
}

void ApiTokenCreateDialog::showResult(const sync_client::APITokenCreateResponse& created) {
    // Set first, because everything that closes the dialog reads it: from here on the form no
    // longer counts as having changes, and finishing answers true.
    resultShown_ = true;
    setTitle(QStringLiteral("Token created"),
             ui::materialIcon(QStringLiteral("check_circle"), markGreen(), 24));
    // The page has stayed empty and hidden until now, since its contents come from the agent's
    // answer.
    auto* column = new QVBoxLayout(resultPage_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* warning = new QFrame(resultPage_);
    warning->setObjectName(QStringLiteral("onceWarning"));
    setThemedStyleSheet(warning, [](const ColorScheme&) {
        return warningFrameStyle(QStringLiteral("onceWarning"));
    });
    auto* warningRow = new QHBoxLayout(warning);
    auto* warningIcon = new QLabel(warning);
    warningIcon->setPixmap(
        ui::materialIcon(QStringLiteral("warning"),
                         readableOn(warningTone(), currentScheme().surfaceContainerLow))
            .pixmap(22, 22));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(
        ui::plainLabel(
            QStringLiteral("Copy this token now — it is shown only once. %1; copy it only if "
                           "another machine needs the same token.")
                .arg(tokenStoredText(AgentBinding::currentAgent(sync_))),
            warning),
        1);
    column->addWidget(warning);
    auto* grid = new QGridLayout;
    const std::pair<QString, QString> rows[] = {{QStringLiteral("Name"), q(created.name())},
                                                {QStringLiteral("Server"), q(created.serverUrl())},
                                                {QStringLiteral("UID"), q(created.uid())}};
    int r = 0;
    for (const auto& [label, value] : rows) {
        auto* l = new QLabel(label, resultPage_);
        l->setFixedWidth(70);
        grid->addWidget(l, r, 0);
        grid->addWidget(plain(value, resultPage_), r, 1);
        ++r;
    }
    column->addLayout(grid);
    column->addWidget(new QLabel(QStringLiteral("Token"), resultPage_));
    auto* box = new QFrame(resultPage_);
    box->setObjectName(QStringLiteral("tokenBox"));
    // The selector ties the border to the frame by its object name. A rule without one would also
    // apply to the text field and the button inside.
    setThemedStyleSheet(
        box, QStringLiteral("#tokenBox { border: 1px solid palette(mid); border-radius: 6px; }"));
    auto* boxRow = new QHBoxLayout(box);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    // Whole, broken anywhere: a label wrapped the token at a dash and showed its first line.
    auto* text = secretTextField(q(created.apiToken()), kTokenTextWidth, box, mono);
    text->setObjectName(QStringLiteral("tokenText"));
    boxRow->addWidget(text, 1);
    auto* copy = new QToolButton(box);
    copy->setObjectName(QStringLiteral("copyToken"));
    copy->setIcon(ui::materialIcon(QStringLiteral("content_copy")));
    copy->setToolTip(QStringLiteral("Copy token"));
    copy->setAutoRaise(true);
    boxRow->addWidget(copy);
    column->addWidget(box);
    // In the result phase "Done" is the only action.
    cancel_->hide();
    create_->hide();
    done_ = addAction(QStringLiteral("Done"));
    done_->setObjectName(QStringLiteral("done"));
    done_->show();
    // Copying takes the token from the agent's answer, not from the text field, so the way the
    // field breaks its lines cannot affect it. The lambda keeps this copy for as long as the
    // connection exists.
    const QString secret = q(created.apiToken());
    connect(copy, &QToolButton::clicked, this, [this, secret] {
        ui::clipboard().setText(secret);
        ui::showSnackBar(this, QStringLiteral("Token copied to clipboard"),
                         std::chrono::seconds(1));
    });
    connect(done_, &QPushButton::clicked, this, [this] {
        // Resolved before accept(), which resolves once more through finished(); resultShown_ is
        // already true, so both give the same value.
        promise_.resolve(true);
        accept();
    });
    // The dialog is sized after both switches, so it fits the result alone; with the form still
    // visible it would make room for both phases.
    form_->hide();
    resultPage_->show();
    adjustSize();
    // Enter closes the result as "Done" does.
    ui::setDialogDefault(done_);
    // The form that held the focus is hidden now, so the focus is moved to the one remaining
    // action.
    done_->setFocus();
}

}  // namespace vardelo::sync_settings
