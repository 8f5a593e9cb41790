/*
 * Shows the sync sources as a column of tiles with a floating button for a new one, and lets mouse
 * and keyboard open a tile or its menu. The state object holds what is known about the sources;
 * its changed signal runs redraw(), which copies the sources into the model and picks the loading,
 * empty, tiles or failed page. User actions go the other way: to the owner's selection callback,
 * to the dialogs, or to the state. A dialog that reports a change makes the state load again.
 * Loading starts when the widget is shown, not when it is built.
 */
#include "screens/sync/sync_source/sync_source_list.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>

#include "screens/sync/agent_reachability.h"
#include "screens/sync/shared/silence_notice.h"
#include "screens/sync/sync_source/sync_source_tiles.h"
#include "services/onboarding/sync_tour.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "widgets/delayed_widget.h"
#include "widgets/keyboard_return.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"

namespace vardelo {

namespace {

// The tiles' menu: plain actions, so only a choice triggers one (the release of the press
// that opened the menu does not). An action with a colour property draws its label in it.
class SourceMenu : public QMenu {
  public:
    using QMenu::QMenu;
    // Carries the colour from the action to initStyleOption(); showContextMenu() sets it on the
    // delete entry only.
    static constexpr const char* kColorProperty = "labelColor";

  protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        const QColor color = action->property(kColorProperty).value<QColor>();
        // An action without the property yields an invalid colour and keeps the style's own. The
        // highlighted entry keeps it too, so its label stays in the colour meant for the
        // highlight.
        if (color.isValid() && !(option->state & QStyle::State_Selected)) {
            option->palette.setColor(QPalette::WindowText, color);
            option->palette.setColor(QPalette::Text, color);
            option->palette.setColor(QPalette::ButtonText, color);
        }
    }
};

// The tiles' view, with free room below the last tile. Enter and Space open the current
// tile as a click does, the menu key and Shift+F10 its menu.
class SourceTileView : public QListView {
  public:
    // The room is a margin under the viewport, not part of the scrolled content, so it stays free
    // at every scroll position.
    explicit SourceTileView(int bottomRoom) {
        setViewportMargins(0, 0, 0, bottomRoom);
        ui::trackKeyboardSteering(this);
    }
    std::function<void(const QModelIndex&)> onOpen;
    std::function<void(const QModelIndex&, const QPoint& globalPos)> onMenu;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Without a current tile the open and menu keys have nothing to act on and go to the base
        // class like any other key.
        const QModelIndex current = currentIndex();
        if (current.isValid() && ui::isOpenKey(event)) {
            if (onOpen) onOpen(current);
            // The key ends here even when no callback is set, so the base view does not act on it
            // as well.
            return;
        }
        if (current.isValid() && ui::isMenuKey(event)) {
            // There is no pointer position for a key, so the menu's place comes from the tile: 40
            // pixels in from its left edge, at half its height. A tile at left 0 covering rows 100
            // to 159 gives (40, 129) in the viewport, which is then mapped to the screen.
            const QRect tile = visualRect(current);
            if (onMenu)
                onMenu(current,
                       viewport()->mapToGlobal(QPoint(tile.left() + 40, tile.center().y())));
            return;
        }
        // The arrows and the other moving keys stay with QListView, which changes the current tile
        // that the branches above read.
        QListView::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        // The keyboard lands on a tile, not before the first one.
        if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
            selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
        QListView::focusInEvent(event);
    }
};

}  // namespace

// Builds all pages and connections once; later changes only go through redraw(). The selection
// callback and each dialog function may be empty: they are tested before every call, and the
// action then does nothing.
SyncSourceList::SyncSourceList(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours,
                               std::function<void(const Source&)> onSelected,
                               const QString& tourKey, QWidget* parent, Dialogs dialogs)
    : QWidget(parent), onSelected_(std::move(onSelected)), dialogs_(std::move(dialogs)) {
    setObjectName(QStringLiteral("syncSourceList"));
    state_ = new SyncSourceListState(sync, this);
    model_ = new SyncSourceListModel(this);
    delegate_ = new SyncSourceTileDelegate(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The too slow line is longer than the column: it wraps, and its room is kept for either.
    silence_ =
        makeSilenceNotice(this, 16, {PassLoop::kNotAnswering, agentTooSlowText(), agentSilentText()});
    silence_->setWordWrap(true);
    layout->addWidget(silence_);
    load_ = new LoadStateView(this);
    layout->addWidget(load_);
    load_->setSpinnerDelay(kSpinnerDelayMs);
    load_->loadingPage()->setObjectName(QStringLiteral("sourceSpinner"));
    load_->emptyPage()->setObjectName(QStringLiteral("noSources"));
    load_->setEmpty(QStringLiteral("No sync sources found"), QStringLiteral("sync_disabled"), 48);

    // Room below the last tile, so the floating button never hides it.
    auto* tiles = new SourceTileView(80);
    list_ = tiles;
    list_->setObjectName(QStringLiteral("sourceTiles"));
    // Where the page's keyboard starts and comes back to after a tour: a key on a tile only
    // moves or opens, where the agent's Start and Stop beside it would act.
    markFirstControl(list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // The view keeps no selection of its own: the chosen source is marked by its id in the model,
    // through setSelectedId(). The current index still exists and serves the keyboard.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    // With this policy the view emits customContextMenuRequested, handled below, in place of a
    // menu of its own.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    setThemedStyleSheet(list_,
                        QStringLiteral("QListView { background: transparent; padding-top: 4px; }"));
    load_->setContent(list_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The source is looked up by row at the moment of the click, and the callback runs only
        // when the model still has one there.
        if (const Source* source = model_->sourceAt(index.row()); source && onSelected_)
            onSelected_(*source);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // For a scrolling view the position is relative to the viewport, so both indexAt() and the
        // mapping to the screen use viewport coordinates. Over free space the index is invalid and
        // its row is -1, which is why the lookup's result is tested before a menu opens.
        const QModelIndex index = list_->indexAt(pos);
        if (const Source* source = model_->sourceAt(index.row()))
            showContextMenu(*source, list_->viewport()->mapToGlobal(pos));
    });
    // The keyboard takes the same way as the mouse: the same lookup and the same callback as a
    // click.
    tiles->onOpen = [this](const QModelIndex& index) {
        if (const Source* source = model_->sourceAt(index.row()); source && onSelected_)
            onSelected_(*source);
    };
    tiles->onMenu = [this](const QModelIndex& index, const QPoint& globalPos) {
        if (const Source* source = model_->sourceAt(index.row()))
            showContextMenu(*source, globalPos);
    };

    // The failed page: a title over the message, Retry, and the details behind their toggle.
    QScrollArea* failed = load_->failedPage();
    failed->setObjectName(QStringLiteral("sourceErrorView"));
    load_->setFailedMargins(QMargins(16, 16, 16, 96));
    load_->failedTitle()->setObjectName(QStringLiteral("sourceErrorTitle"));
    load_->failedText()->setObjectName(QStringLiteral("sourceErrorText"));
    load_->retryButton()->setObjectName(QStringLiteral("retrySources"));
    connect(load_, &LoadStateView::retryRequested, state_, &SyncSourceListState::_retry);
    detailsButton_ = new QPushButton;
    detailsButton_->setObjectName(QStringLiteral("sourceErrorDetailsToggle"));
    detailsButton_->setFlat(true);
    load_->addToFailedPage(detailsButton_);
    // The click only changes the state; the button's label and the visibility of the details
    // follow in redraw().
    connect(detailsButton_, &QPushButton::clicked, state_, &SyncSourceListState::toggleDetails);
    details_ = ui::plainLabel(QString(), nullptr, "sourceErrorDetails");
    // Selectable, so that the user can copy the error's details.
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    details_->setFont(mono);
    setThemedStyleSheet(details_, [](const ColorScheme& scheme) {
        return QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; padding: 8px; }")
            .arg(scheme.outlineVariant.name());
    });
    load_->addToFailedPage(details_);

    create_ = new QPushButton(QStringLiteral("New Sync Source"), this);
    create_->setObjectName(QStringLiteral("newSyncSource"));
    create_->setToolTip(QStringLiteral("Create new sync source"));
    create_->setCursor(Qt::PointingHandCursor);
    setThemedStyleSheet(create_, [button = create_](const ColorScheme& scheme) {
        // The icon is made together with the style sheet because its colour comes from the same
        // scheme; set once outside, it would not follow the scheme handed in here.
        button->setIcon(ui::materialIcon(QStringLiteral("add"), scheme.onPrimaryContainer, 20));
        return QStringLiteral(
                   "QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                   " padding: 14px 20px 14px 16px; font-weight: 600; }"
                   "QPushButton:hover { background: %3; }")
            .arg(scheme.primaryContainer.name(), scheme.onPrimaryContainer.name(),
                 scheme.primaryContainer.lighter(115).name());
    });
    // The button is in no layout, so nothing else sizes it; resizeEvent() gives it its place.
    create_->adjustSize();
    create_->raise();
    onboarding::buildTourShowcase(tours, create_, this,
                                  QStringLiteral("Start here. Pick a folder, database, or drive to "
                                                 "watch, and anything new that lands there is "
                                                 "synced automatically."),
                                  tourKey, onboarding::SyncTour::pageTourName,
                                  QStringLiteral("Add your first data source"));
    connect(create_, &QPushButton::clicked, this, [this] {
        if (dialogs_.create) runDialog(dialogs_.create(this));
    });

    connect(state_, &SyncSourceListState::changed, this, &SyncSourceList::redraw);
    connect(state_, &SyncSourceListState::message, this,
            [this](const QString& text, ui::SnackTone tone, std::chrono::milliseconds duration) {
                ui::showSnackBar(this, text, tone, duration);
            });
    // The first call brings the widgets in line with the state as it is before start() has run.
    redraw();
}

// Qt also delivers this event when the widget is shown again after being hidden, so start() can be
// called more than once on the same state.
void SyncSourceList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_->start();
}

void SyncSourceList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    create_->adjustSize();
    // Keeps 16 pixels to the left and bottom edges. In a list 600 high with a button 48 high, the
    // top is at 600 - 16 - 48 = 536, so the button takes up the lowest 64 pixels and fits in the
    // 80 left free under the tiles.
    create_->move(16, height() - 16 - create_->height());
    create_->raise();
}

void SyncSourceList::setSelectedId(std::optional<std::int64_t> id) {
    model_->setSelectedId(id);
}

// Reads everything afresh from the state and keeps nothing between calls, so it can run after any
// change. The notice is handled apart from the view and can therefore stand above any of the
// pages.
void SyncSourceList::redraw() {
    using View = SyncSourceListState::View;
    const View view = state_->view();
    const std::optional<QString> notice = state_->passNotice();
    // Without a notice the label is hidden and keeps its last text.
    if (notice) silence_->setText(*notice);
    silence_->setVisible(notice.has_value());
    model_->setSources(state_->sources());
    LoadState& load = load_->state();
    switch (view) {
        case View::loading:
            load.setLoading();
            break;
        case View::empty:
            load.setEmpty();
            break;
        case View::tiles:
            load.setContent();
            break;
        case View::error: {
            // Splits the error view in two: an agent that is away gets a cloud icon, orange and
            // fixed advice, while any other failure gets the error colour and the state's own
            // message. The details can be shown in both cases.
            const bool unreachable = state_->agentAway();
            load_->setFailedIcon(
                unreachable ? QStringLiteral("cloud_off") : QStringLiteral("error"), 48,
                [unreachable](const ColorScheme& scheme) {
                    return unreachable ? sync_colors::orange() : scheme.error;
                });
            load_->setFailedTitle(unreachable ? QStringLiteral("Sync agent not running")
                                              : QStringLiteral("Error loading sync sources"));
            load_->setFailedTextInErrorColor(!unreachable);
            const bool hasDetails = state_->errorDetails().has_value();
            detailsButton_->setVisible(hasDetails);
            detailsButton_->setText(state_->detailsShown() ? QStringLiteral("Hide details")
                                                           : QStringLiteral("Show details"));
            // Both conditions count: the toggle may still be on from an earlier failure while the
            // present one has no details.
            details_->setVisible(hasDetails && state_->detailsShown());
            ui::setPlainText(details_, state_->errorDetails().value_or(QString()));
            // Comes after the icon, title and details, so the page is filled in before the view
            // turns to it. A failure without a message reads "Unknown error".
            load.setFailed(
                unreachable ? QStringLiteral(
                                  "The sync agent doesn't appear to be running on this machine. If "
                                  "it isn't installed yet, install it by following the "
                                  "documentation, then retry.")
                            : state_->errorMessage().value_or(QStringLiteral("Unknown error")));
            break;
        }
    }
    // The button and the load view are siblings in this widget, so the button is lifted again to
    // stay on top after a page change.
    create_->raise();
}

void SyncSourceList::runDialog(const rest::Future<bool>& result) {
    // The dialog's result can arrive after the list is gone; the guarded pointer is then null and
    // nothing happens. A result of false, meaning no change, causes no new load.
    QPointer<SyncSourceList> self(this);
    result.onValue([self](bool changed) {
        if (self && changed) self->state_->_loadSyncSources();
    });
}

void SyncSourceList::showContextMenu(const Source& source, const QPoint& globalPos) {
    // At most one tile menu is open at a time: an earlier one is closed before the next is built.
    if (menu_) menu_->close();
    auto* menu = new SourceMenu(this);
    menu->setObjectName(QStringLiteral("sourceContextMenu"));
    // Each opening builds a new menu; without this the closed ones would pile up as children of
    // the list until it is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(ui::menuItemStyleSheet(48, 12));
    // Decides the first entry's label and icon together, from the source as it is when the menu
    // opens.
    const bool stop = SyncSourceListState::offersStop(source);
    const QColor text = palette().color(QPalette::WindowText);
    auto entry = [menu](const char* name, const QString& icon, const QString& label,
                        const QColor& color, bool coloured) {
        QAction* action = menu->addAction(ui::materialIcon(icon, color, 20), label);
        action->setObjectName(QLatin1String(name));
        // The icon takes the colour in any case; the label takes it only when asked, through the
        // property that SourceMenu reads.
        if (coloured) action->setProperty(SourceMenu::kColorProperty, color);
        return action;
    };
    QAction* toggle =
        entry("toggleSource", stop ? QStringLiteral("stop") : QStringLiteral("play_arrow"),
              stop ? QStringLiteral("Stop") : QStringLiteral("Start"), text, false);
    menu->addSeparator();
    QAction* edit =
        entry("editSource", QStringLiteral("edit"), QStringLiteral("Edit"), text, false);
    QAction* remove = entry("deleteSource", QStringLiteral("delete"), QStringLiteral("Delete"),
                            schemeFor(palette()).error, true);

    QPointer<SyncSourceList> self(this);
    // A copy, because the reference points at a source obtained from the model, and redraw() can
    // replace the model's sources while the menu is open.
    const Source chosen = source;
    // The agent these sources came from, taken at opening. It travels with the start or stop
    // request, so the state can tell which agent the chosen source belongs to even if that has
    // changed before the click.
    const AgentBinding shownFrom = state_->sourcesAgent();
    connect(toggle, &QAction::triggered, this, [self, chosen, shownFrom] {
        if (self) self->state_->startOrStop(chosen, shownFrom);
    });
    connect(edit, &QAction::triggered, this, [self, chosen] {
        if (self && self->dialogs_.edit) self->runDialog(self->dialogs_.edit(self, chosen));
    });
    connect(remove, &QAction::triggered, this, [self, chosen] {
        if (self && self->dialogs_.remove) self->runDialog(self->dialogs_.remove(self, chosen));
    });
    menu_ = menu;
    // Returns at once and leaves the menu open, so the handlers above run later, which is why they
    // hold copies and a guarded pointer.
    menu->popup(globalPos);
}

}  // namespace vardelo
