/*
 * Shows datasets as painted tiles in a list view and turns mouse and keyboard input into dataset
 * actions. MeasurementListState supplies the rows: its change signal leads to sync(), which fills
 * the model and chooses between the list and a text for the empty case. In the other direction,
 * checkNearEnd() reports the last row in view back to the state. Tiles are not widgets, so clicks,
 * hovering and tooltips are resolved by asking the delegate for the geometry of the tile under the
 * pointer. Both constructors end in build(), which sets up all of this.
 */
#include "screens/browser/measurement_list.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "gateway/dataset_refresh.h"
#include "gateway/server_gateway.h"
#include "models/dataset_services.h"
#include "models/ds_list_notifier.h"
#include "models/file_db.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "models/session_data.h"
#include "screens/browser/dataset_updater.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "screens/browser/schema_compliance.h"
#include "screens/browser/tile_actions.h"
#include "utils/tile_thumbnail_image.h"
#include "services/page_services.h"
#include "settings/globals.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/notice_style.h"

namespace vardelo {

namespace {

// The keyboard state at the moment of a click, from the platform.
std::pair<bool, bool> modifiersNow() {
    // This asks the platform directly, where keyboardModifiers() would give the state as of the
    // last event received.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return {held.testFlag(Qt::ControlModifier), held.testFlag(Qt::ShiftModifier)};
}

const QString kNoDatasets =
    QStringLiteral("No datasets were found. \nTry to change your selection.");
const QString kSelectScope = QStringLiteral(
    "Please select a scope.\nIf no scopes is available ask a \"scope admin\" to grant you the "
    "necessary permissions.");

}  // namespace

MeasurementList::MeasurementList(DsListNotifier& list, OpenedDatasetsNotifier* opened,
                                 bool pickerMode, PickCallback pick, const PageServices& services,
                                 QWidget* parent)
    : QWidget(parent) {
    // The sources are passed empty and filled in by build(). The thumbnail cache belongs to the
    // services and is shared.
    build(list, opened, pickerMode, std::move(pick),
          DatasetRefresh(services.gateway, services.localDb), services.selection, {},
          services.thumbnails);
}

// Takes its parts one by one and owns its thumbnail cache. The cache is created in the initializer
// list because build() needs a reference to it.
MeasurementList::MeasurementList(DsListNotifier& list, OpenedDatasetsNotifier* opened,
                                 bool pickerMode, PickCallback pick,
                                 const DatasetRefresh& datasets,
                                 QuerySelectionNotifier& selection,
                                 const MeasurementListSources& sources, QWidget* parent)
    : QWidget(parent), ownThumbnails_(std::make_unique<TileThumbnailImageCache>()) {
    build(list, opened, pickerMode, std::move(pick), datasets, selection, sources,
          *ownThumbnails_);
}

MeasurementList::~MeasurementList() {
    // The panel is a child of the window, not of this list, so it would stay on screen after the
    // list is gone.
    removeWarningPanel();
    // The notifiers hold callbacks that capture this, so they must be released before the widget
    // goes.
    for (int id : listeners_) attributeOrderNotifier().removeListener(id);
    if (opened_) opened_->removeListener(openedListener_);
    // The state has no parent and is deleted by hand. The null pointer afterwards makes a late
    // sync() return at once.
    delete state_;
    state_ = nullptr;
}

void MeasurementList::build(DsListNotifier& list, OpenedDatasetsNotifier* opened, bool pickerMode,
                            PickCallback pick, const DatasetRefresh& datasets,
                            QuerySelectionNotifier& selection, MeasurementListSources sources,
                            TileThumbnailImageCache& thumbnails) {
    list_ = &list;
    selection_ = &selection;
    preview_ = &datasets.gateway().data().thumbnailPreview;
    // In picker mode the opened datasets are dropped here, so every later test of opened_ covers
    // that mode as well.
    opened_ = pickerMode ? nullptr : opened;
    const MeasurementListSources own = listSourcesOf(datasets.gateway(), datasets.localDb());
    // Each source is replaced on its own: a caller may give only one of them and get the default
    // for the other.
    if (!sources.local) sources.local = own.local;
    if (!sources.remote) sources.remote = own.remote;
    actions_ = std::make_unique<TileActions>(datasets, list, opened_, pickerMode, std::move(pick));
    calcDatasetTileHeight();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    serverNotice_ = new QLabel(MeasurementListState::kServerUnreachable, this);
    serverNotice_->setObjectName(QStringLiteral("serverUnreachableNotice"));
    serverNotice_->setTextFormat(Qt::PlainText);
    serverNotice_->setWordWrap(true);
    styleAsNotice(serverNotice_, QStringLiteral("padding: 6px;"));
    serverNotice_->hide();
    column->addWidget(serverNotice_);
    stack_ = new QStackedLayout;
    column->addLayout(stack_, 1);
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("measurementList"));
    view_->setUniformItemSizes(false);
    // Without tracking, the view would report mouse moves only while a button is held, and
    // hovering over warnings and download icons would not work.
    view_->setMouseTracking(true);
    // The current index alone marks a tile. Clicks do not select anything in the view itself.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setSpacing(0);
    model_ = new MeasurementListModel(this);
    auto* delegate = new MeasurementTileDelegate(datasets.gateway(), thumbnails, list, opened_, pickerMode,
                                                 view_);
    view_->setModel(model_);
    view_->setItemDelegate(delegate);
    // Both objects need the filter: mouse, resize and tooltip events go to the viewport, while
    // keys and focus changes go to the view.
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
    connect(delegate, &MeasurementTileDelegate::thumbnailReady, view_->viewport(),
            qOverload<>(&QWidget::update));
    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    stack_->addWidget(view_);
    stack_->addWidget(empty_);

    // Created after the widgets, since its signals lead into functions that use the view, the
    // model and the empty label.
    state_ = new MeasurementListState(list, selection, pickerMode, sources);
    connect(state_, &MeasurementListState::changed, this, &MeasurementList::sync);
    connect(state_, &MeasurementListState::scrollToTopRequested, this,
            &MeasurementList::scrollToTop);

    // Loading more once one of the last nine rows is laid out in view: when the user scrolls,
    // and after every change of the rows or of the list's size, since a first page that fits
    // the window never moves the scroll bar.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MeasurementList::checkNearEnd);

    // The "select a scope" hint appears only after 2 s.
    scopeHint_ = new QTimer(this);
    scopeHint_->setSingleShot(true);
    scopeHint_->setInterval(2000);
    connect(scopeHint_, &QTimer::timeout, this, [this] {
        scopeHintDue_ = true;
        sync();
    });
    scopeHint_->start();

    // Re-reads of the tiles shown that wait for upload, every 2 s.
    tileTimer_ = new QTimer(this);
    tileTimer_->setInterval(2000);
    connect(tileTimer_, &QTimer::timeout, this, [this] { actions_->_updateTiles(shownUuids()); });
    tileTimer_->start();

    auto relayout = [this] {
        // Tells the view that its stored row sizes no longer hold, so that it asks the delegate
        // again.
        model_->layoutChanged();
        view_->viewport()->update();
        // Smaller rows may bring the end of the list into view.
        checkNearEndLater();
    };
    listeners_.push_back(attributeOrderNotifier().addListener(relayout));
    const int heightId = datasetTileHeightNotifier().addListener(relayout);
    const int revisionId = datasetTileLayoutRevision().addListener(relayout);
    ValueNotifier<FileDBPtr>* preview = preview_;
    const int previewId = preview->addListener([this] { view_->viewport()->update(); });
    // The clean-up runs when the QObject part is destroyed. The lambda therefore captures the
    // numbers and the notifier pointer by value and never touches this, whose own members are gone
    // by then.
    connect(this, &QObject::destroyed, [heightId, revisionId, preview, previewId] {
        datasetTileHeightNotifier().removeListener(heightId);
        datasetTileLayoutRevision().removeListener(revisionId);
        preview->removeListener(previewId);
    });
    if (opened_)
        openedListener_ = opened_->addListener([this] {
            // The current tile follows the dataset shown in the current tab (the arrow keys).
            if (const OpenedDatasetPtr& tab = opened_->currentViewDataset()) {
                const auto& rows = model_->datasets();
                // The match is by UUID, since the tab and the list may hold different objects for
                // one dataset. If the dataset is not listed, the current tile stays where it is.
                for (std::size_t i = 0; i < rows.size(); ++i)
                    if (rows[i]->uuid == tab->dataset()->uuid) {
                        setCurrentRow(static_cast<int>(i));
                        break;
                    }
            }
            view_->viewport()->update();
        });
    // The state may already hold rows that no signal will announce, so the first display is made
    // by hand.
    sync();
}

// Falls back to the first row while no valid tile is current, so the keys work at once. An empty
// list gives -1.
int MeasurementList::currentRow() const {
    const QModelIndex current = view_->currentIndex();
    if (current.isValid() && model_->datasetAt(current.row())) return current.row();
    return model_->datasets().empty() ? -1 : 0;
}

void MeasurementList::setCurrentRow(int row) {
    // Rejects every row without a dataset, so callers may pass 0 or -1 for an empty list.
    if (!model_->datasetAt(row)) return;
    const QModelIndex index = model_->index(row);
    // NoUpdate moves the current index and leaves the selection alone.
    if (view_->currentIndex() != index)
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void MeasurementList::setKeyboardFocus(bool keyboard) {
    // Called on every key and mouse press, so an unchanged state returns early and saves the
    // repaint.
    if (view_->property("keyboardFocus").toBool() == keyboard) return;
    view_->setProperty("keyboardFocus", keyboard);
    view_->viewport()->update();
}

// The result tells the event filter whether the key is used up. False passes it on to the view's
// own handling.
bool MeasurementList::onKey(QKeyEvent* event) {
    // Keys of the numeric keypad carry an extra modifier. Removing it lets its Enter and arrows
    // match the plain comparisons below.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const int row = currentRow();
    const DatasetDBPtr d = model_->datasetAt(row);
    setKeyboardFocus(true);
    if (held == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        // As a click: a new tab, or the tab that shows it already.
        if (d) actions_->primaryClick(d, false, false);
        view_->viewport()->update();
        return true;
    }
    if ((key == Qt::Key_Menu && held == Qt::NoModifier) ||
        (key == Qt::Key_F10 && held == Qt::ShiftModifier)) {
        // In selection mode no menu opens, yet the key still counts as handled.
        if (d && !actions_->selectionMode()) {
            setCurrentRow(row);
            // There is no pointer position for a key press, so the menu opens 40 pixels from the
            // tile's left edge at half its height.
            const QRect tile = view_->visualRect(model_->index(row));
            openMenu(d,
                     view_->viewport()->mapToGlobal(QPoint(tile.left() + 40, tile.center().y())));
        }
        return true;
    }
    // The current tile alone moves with Ctrl and the arrows (the arrows alone switch the
    // current tab's dataset), Home and End.
    int target = -1;
    const int last = static_cast<int>(model_->datasets().size()) - 1;
    // The target is held inside the list: with 5 rows and row 4 current, Down gives min(5, 4) = 4.
    // In an empty list last is -1, so Down and End find no target and the key is passed on.
    if (held == Qt::ControlModifier && key == Qt::Key_Down) target = std::min(row + 1, last);
    if (held == Qt::ControlModifier && key == Qt::Key_Up) target = std::max(row - 1, 0);
    if (held == Qt::NoModifier && key == Qt::Key_Home) target = 0;
    if (held == Qt::NoModifier && key == Qt::Key_End) target = last;
    if (target < 0) return false;
    setCurrentRow(target);
    view_->scrollTo(model_->index(target));
    view_->viewport()->update();
    return true;
}

QWidget* MeasurementList::warningPanel() const {
    return warningPanel_;
}

void MeasurementList::removeWarningPanel() {
    if (warningPanel_) {
        warningPanel_->hide();
        // Hidden at once but deleted later, so that events still under way for the panel find a
        // living object.
        warningPanel_->deleteLater();
    }
    warningPanel_ = nullptr;
    // -1 matches no row, so the next call for any row builds a new panel.
    warningRow_ = -1;
}

void MeasurementList::showWarningPanel(int row) {
    // Every mouse move over the warning icon ends here. Leaving the panel of the same row alone
    // avoids rebuilding it each time.
    if (warningPanel_ && warningRow_ == row) return;
    removeWarningPanel();
    const auto d = model_->datasetAt(row);
    if (!d) return;
    auto* delegate = static_cast<MeasurementTileDelegate*>(view_->itemDelegate());
    const TileGeometry g = delegate->geometry(view_->visualRect(model_->index(row)), *d);
    if (g.warning.isEmpty()) return;
    // As a child of the window the panel may reach beyond the list instead of being cut off at its
    // edge.
    QWidget* top = window();
    auto* panel = new SchemaWarningPanel(delegate->warningsOf(*d), top);
    const QRect anchor = g.warning.toAlignedRect();
    // The icon's rectangle is in viewport coordinates and has to be moved into those of the
    // window, the panel's parent.
    panel->placeBeside(QRect(view_->viewport()->mapTo(top, anchor.topLeft()), anchor.size()));
    warningPanel_ = panel;
    warningRow_ = row;
}

QString MeasurementList::emptyText() const {
    return empty_->isVisibleTo(this) || stack_->currentWidget() == empty_ ? empty_->text()
                                                                          : QString();
}

// Brings the whole display in line with the state. It may be called at any time and as often as
// needed, because it starts from the present values and not from what has changed.
void MeasurementList::sync() {
    if (!state_) return;
    const auto shown = state_->shownDatasets();
    // Nothing to show yet while the first page is asked for: the progress row, not a blank list.
    const bool waiting =
        shown.empty() && !state_->isAllRetrieved() && state_->runningStep().has_value();
    model_->setRows(shown, state_->isAllRetrieved(), waiting);
    ui::setPlainText(serverNotice_, state_->serverNotice());
    serverNotice_->setVisible(state_->serverUnreachable());
    checkNearEndLater();
    if (!list_->listedDatasets().empty() || waiting) {
        stack_->setCurrentWidget(view_);
        return;
    }
    // The text stays empty when more data may still come and no scope hint is due, which leaves a
    // blank page instead of an early "nothing found".
    QString text;
    if (state_->isAllRetrieved())
        text = kNoDatasets;
    else if (!selection_->scopeRecord() && scopeHintDue_)
        text = kSelectScope;
    // Only the scope text can be selected with the mouse, for instance to copy it into a request.
    empty_->setTextInteractionFlags(text == kSelectScope ? Qt::TextSelectableByMouse
                                                         : Qt::NoTextInteraction);
    empty_->setText(text);
    stack_->setCurrentWidget(empty_);
}

void MeasurementList::scrollToTop() {
    // A second request during the animation replaces the first, so that two of them do not move
    // the scroll bar at once.
    if (scrollAnimation_) scrollAnimation_->stop();
    // No start value is set, so the animation begins at the scroll bar's present position.
    auto* animation = new QPropertyAnimation(view_->verticalScrollBar(), "value", this);
    animation->setDuration(500);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setEndValue(0);
    scrollAnimation_ = animation;
    // Only the rows in view once the list is back at its top count as built.
    connect(animation, &QAbstractAnimation::finished, this, &MeasurementList::checkNearEndLater);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MeasurementList::checkNearEndLater() {
    // Several requests before the event loop runs again are merged into one check.
    if (nearEndCheckDue_) return;
    nearEndCheckDue_ = true;
    // After the view has laid out the rows it was just given.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a change of the rows caused by the check itself can
        // ask for another one.
        nearEndCheckDue_ = false;
        checkNearEnd();
    });
}

void MeasurementList::checkNearEnd() {
    // The restart's way back to the top passes rows the user never reached.
    if (scrollAnimation_ && scrollAnimation_->state() == QAbstractAnimation::Running) return;
    const int count = static_cast<int>(model_->datasets().size());
    // While the view is hidden its layout says nothing about what the user sees, so nothing is
    // reported.
    if (count == 0 || !view_->isVisible()) return;
    // Probes a point just inside the bottom left corner, 4 pixels in and 2 pixels above the edge.
    const QModelIndex last = view_->indexAt(QPoint(4, view_->viewport()->height() - 2));
    // No row at that point means the rows end above it, so the last one is in view.
    const int row = last.isValid() ? last.row() : model_->rowCount() - 1;
    // The model may hold more rows than there are datasets. With 20 datasets, a hit on row 20 is
    // reported as 19, the last real one.
    state_->rowBuilt(std::min(row, count - 1));
}

QStringList MeasurementList::shownUuids() const {
    QStringList out;
    const QRect visible = view_->viewport()->rect();
    for (int row = 0; row < static_cast<int>(model_->datasets().size()); ++row) {
        const QRect r = view_->visualRect(model_->index(row));
        // A tile that is only partly in view counts as shown.
        if (r.intersects(visible))
            out << QString::fromStdString(model_->datasets()[static_cast<std::size_t>(row)]->uuid);
    }
    return out;
}

// Returning true stops an event here, and false lets the view handle it as usual. Key and focus
// events of the view come first, then the mouse, resize and tooltip events of its viewport.
bool MeasurementList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::KeyPress) return onKey(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Only focus that came by keyboard switches the focus mark on. Focus gained by a click
            // leaves it off.
            setKeyboardFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                             reason == Qt::ShortcutFocusReason);
            // Gives the arrow keys a starting point the first time the list gets the focus.
            if (!view_->currentIndex().isValid()) setCurrentRow(0);
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) setKeyboardFocus(false);
    if (event->type() == QEvent::Resize) checkNearEndLater();
    if (event->type() == QEvent::MouseButtonRelease) {
        // Actions run on the release, despite the function's name, and concern the tile under the
        // pointer at that moment.
        onPress(static_cast<QMouseEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
        // These defaults mean "over nothing". A Leave event keeps them, which clears the icon
        // highlight and closes the warning panel.
        int over = -1;
        QString downloadIcon;
        auto* delegate = static_cast<MeasurementTileDelegate*>(view_->itemDelegate());
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = view_->indexAt(pos);
            // Outside the rows the index is invalid and its row is -1, for which there is no
            // dataset.
            if (const auto d = model_->datasetAt(index.row())) {
                const TileGeometry g = delegate->geometry(view_->visualRect(index), *d);
                if (!g.warning.isEmpty() && g.warning.contains(pos)) over = index.row();
                // The download icon lights up only under the pointer, not for the whole tile.
                if (g.sync.contains(pos) && d->getFilesSyncStatus() == SyncStatus::remote)
                    downloadIcon = QString::fromStdString(d->uuid);
            }
        }
        if (delegate->setHoveredDownloadIcon(downloadIcon)) view_->viewport()->update();
        if (over >= 0)
            showWarningPanel(over);
        else if (warningPanel_)
            removeWarningPanel();
        return false;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = view_->indexAt(help->pos());
        if (const auto d = model_->datasetAt(index.row())) {
            auto* delegate = static_cast<MeasurementTileDelegate*>(view_->itemDelegate());
            const TileGeometry g = delegate->geometry(view_->visualRect(index), *d);
            QString tip;
            if (g.sync.contains(help->pos()))
                tip = ui::plainToolTip(MeasurementTileDelegate::syncToolTip(*d));
            // A thumbnail with an overflow count under the pointer replaces the sync text set
            // above. The name is asked for only if neither gave a tip.
            for (int i = 0; i < static_cast<int>(g.row.cells.size()); ++i)
                if (g.row.cells[static_cast<std::size_t>(i)].overflow > 0 &&
                    g.cell(i).contains(help->pos()))
                    tip = overflowTooltip(g.row.cells[static_cast<std::size_t>(i)].overflow);
            if (tip.isEmpty())
                tip = ui::plainToolTip(MeasurementTileDelegate::nameToolTip(g, *d, help->pos()));
            if (!tip.isEmpty()) {
                QToolTip::showText(help->globalPos(), tip, view_->viewport());
                return true;
            }
        }
        // Without a tip for this spot, one left over from another place is taken down.
        QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Tests the parts of a tile from special to general: like icon, download icon, thumbnails, warning
// icon, and then the tile as a whole. Each hit returns, so one click never sets off two actions.
void MeasurementList::onPress(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = view_->indexAt(pos);
    const auto d = model_->datasetAt(index.row());
    if (!d) return;
    if (event->button() == Qt::RightButton) {
        if (!actions_->selectionMode()) openMenu(d, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    auto* delegate = static_cast<MeasurementTileDelegate*>(view_->itemDelegate());
    const TileGeometry g = delegate->geometry(view_->visualRect(index), *d);
    // In selection mode the icons and thumbnails do not react, so a click on them counts as a
    // click on the tile.
    if (!actions_->selectionMode()) {
        if (g.heart.contains(pos)) {
            // A write the server did not take is logged and said: kept locally or not at all.
            QPointer<MeasurementList> self(this);
            // The answer may arrive after the list is gone. The failure is logged in any case, and
            // the notice appears only if the list still exists.
            actions_->onLikeClicked(d).onError([self](std::exception_ptr failure) {
                datasetLog().e(datasetFailureText(failure));
                if (self)
                    ui::showSnackBar(self, datasetWriteNotice(failure), ui::SnackTone::warning);
            });
            return;
        }
        // The icon acts as a button only while the files are remote. In any other state the click
        // goes on to the tests below.
        if (g.sync.contains(pos) && d->getFilesSyncStatus() == SyncStatus::remote) {
            actions_->_openNewDataset(d, false).onError(
                [](std::exception_ptr failure) { datasetLog().e(datasetFailureText(failure)); });
            return;
        }
        for (int i = 0; i < static_cast<int>(g.row.cells.size()); ++i) {
            if (!g.cell(i).contains(pos)) continue;
            const ThumbnailCell& cell = g.row.cells[static_cast<std::size_t>(i)];
            ValueNotifier<FileDBPtr>& preview = *preview_;
            const QRectF cellBox = g.cell(i);
            // The badge takes the lower right corner of the cell, 30 pixels wide and 20 high. For
            // a cell that ends at x 200 and y 100 it covers points beyond x 170 and y 80.
            const bool onBadge = cell.overflow > 0 && cell.nextFile &&
                                 pos.x() > cellBox.right() - 30 && pos.y() > cellBox.bottom() - 20;
            // The badge previews the next file beyond those shown. Otherwise a click on the
            // thumbnail already previewed closes the preview, and a click on another one switches
            // to it.
            if (onBadge)
                preview.setValue(cell.nextFile);
            else if (preview.value() &&
                     preview.value()->uuidAndVersionId() == cell.file->uuidAndVersionId())
                preview.setValue(nullptr);
            else
                preview.setValue(cell.file);
            return;
        }
    }
    // A second click on the icon of the same row closes the panel. Unlike the icons above, this
    // one also works in selection mode.
    if (!g.warning.isEmpty() && g.warning.contains(pos)) {
        if (warningPanel_ && warningRow_ == index.row())
            removeWarningPanel();
        else
            showWarningPanel(index.row());
        return;
    }
    // A modifier counts if either the platform or the event reports it, so a key missing from one
    // of the two is still seen.
    const auto [ctrl, shift] = modifiersNow();
    actions_->primaryClick(d, ctrl || event->modifiers().testFlag(Qt::ControlModifier),
                           shift || event->modifiers().testFlag(Qt::ShiftModifier));
    view_->viewport()->update();
}

void MeasurementList::openMenu(const DatasetDBPtr& dataset, const QPoint& globalPos) {
    DatasetMenuContext context{actions_->datasets()};
    context.view = this;
    // The callback captures the list pointer and not this, so it does not depend on the widget.
    DsListNotifier* list = list_;
    context.replaceDataset = [list](const DatasetDBPtr& record) { list->replaceDataset(record); };
    // The menu is shown without blocking, so an entry is clicked after this function has returned.
    // The shared pointer, copied into each action, keeps the menu model alive until then.
    auto menuModel = std::make_shared<std::variant<DatasetCopyMenu, DatasetMultiSelectionMenu>>(
        actions_->menuFor(dataset, context));
    // Both kinds of menu offer the same two calls, so a generic visitor serves whichever one
    // menuFor() chose.
    const auto entries = std::visit([](auto& m) { return m.buildDropdownItems(); }, *menuModel);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("datasetMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(ui::menuItemStyleSheet(35, 10));
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.label);
        connect(action, &QAction::triggered, this, [menuModel, entry] {
            std::visit(
                [&entry](auto& m) {
                    m.onItemClicked(entry).onError([](std::exception_ptr failure) {
                        datasetLog().e(datasetFailureText(failure));
                    });
                },
                *menuModel);
        });
    }
    menu->popup(globalPos);
}

}  // namespace vardelo
