/*
 * Shows the opened datasets as a strip of tabs beside a live tab, with the panel of the chosen one
 * below. The opened-datasets notifier holds the list and the selection: clicks, keys, the wheel
 * and the menu change it there, and its listener runs build(). That derives the current index
 * first, then recreates the tab widgets, and replaces a page only when its content key has
 * changed. Tab widgets sit at the same index as their datasets, which scrolling, dragging and the
 * focus ring rely on. A one-second timer separately asks the local database whether the live page
 * needs another dataset.
 */
#include "screens/tabs/multi_tab.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "services/key_intents.h"
#include "session/local_db_manager.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"
#include "ui_common/elided_label.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"
#include "widgets/home_icons.h"

namespace vardelo {

// The text is stored as the menu action's data. A value outside the enumeration gives an empty
// string.
QString toString(TabMenuIems item) {
    switch (item) {
        case TabMenuIems::closeAll:
            return QStringLiteral("TabMenuIems.closeAll");
        case TabMenuIems::closeAllRight:
            return QStringLiteral("TabMenuIems.closeAllRight");
        case TabMenuIems::closeAllOther:
            return QStringLiteral("TabMenuIems.closeAllOther");
    }
    return {};
}

namespace {

// Dataset names can span lines, but a tab has room for one: "a\nb" gives "a", and a name without a
// line break is kept whole.
QString firstLine(const std::string& name) {
    QString text = QString::fromStdString(name);
    return text.left(text.indexOf(u'\n') < 0 ? text.size() : text.indexOf(u'\n'));
}

// The widest a tab may be, never below the narrowest so the range cannot invert.
int boundedMax(const std::optional<std::int64_t>& value) {
    return static_cast<int>(std::max<std::int64_t>(value.value_or(MultiTab::kDefaultMaxTabWidth),
                                                   MultiTab::kMinTabWidth));
}

// Asks for a single row of the scope and completes with it, or with a null pointer when the scope
// has no rows, which updateLiveDataset() takes as nothing to do. A database error rejects the
// future instead.
rest::Future<DatasetDBPtr> localNewestOfScope(LocalDbManager& localDb, const QString& scopeUuid) {
    rest::Promise<DatasetDBPtr> promise;
    fenlow::DatasetQuery query;
    query.scopeUuids = std::vector<std::string>{scopeUuid.toStdString()};
    query.limit = 1;
    query.offset = 0;
    localDb.datasetDao()
        .getDatasetScopeFileAttrs(std::move(query))
        .then([promise](fenlow::DbResult<std::vector<fenlow::DatasetScopeFileAttr>> result) {
            // The database may answer on another thread. Resolving through qApp moves the result
            // to the application's thread, where the callbacks waiting on the future can touch
            // widgets.
            QMetaObject::invokeMethod(qApp, [promise, result = std::move(result)] {
                if (!result.ok()) return promise.reject(result.error());
                const auto& rows = result.value();
                promise.resolve(rows.empty() ? DatasetDBPtr()
                                             : DatasetDB::fromLocalDataset(rows.front()));
            });
        });
    return promise.future();
}

// One tab's background: top corners rounded, in the selected or the strip colour.
class TabFrame : public QWidget {
  public:
    // Selection and separator are fixed for the widget's life, since build() replaces the tabs
    // when either changes. Only the focus ring can be switched afterwards.
    TabFrame(bool selected, bool separator, QWidget* parent)
        : QWidget(parent), selected_(selected), separator_(separator) {}
    void setFocusRing(bool ring) {
        if (ring == ring_) return;
        ring_ = ring;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline runs up the left side, rounds both top corners over 10 pixels and comes down
        // on the right, so the bottom edge meets the page without a gap. An unselected tab fills
        // nothing and lets the strip's colour show through.
        if (selected_) {
            QPainterPath path;
            QRectF r = rect();
            path.moveTo(r.bottomLeft());
            path.lineTo(r.left(), r.top() + 10);
            path.quadTo(r.topLeft(), QPointF(r.left() + 10, r.top()));
            path.lineTo(r.right() - 10, r.top());
            path.quadTo(r.topRight(), QPointF(r.right(), r.top() + 10));
            path.lineTo(r.bottomRight());
            path.closeSubpath();
            p.fillPath(path, palette().color(QPalette::Base));
        }
        // The separator is a bar 2 pixels wide on the tab's left edge, 6 pixels short of the top
        // and the bottom.
        if (separator_) p.fillRect(QRect(0, 6, 2, height() - 12), palette().color(QPalette::Mid));
        if (ring_) {
            // Without antialiasing the straight lines stay sharp. The inset of 2 keeps the whole
            // width of the pen inside the widget, where it is not clipped.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect().adjusted(2, 2, -2, -2));
        }
    }

  private:
    bool selected_;
    bool separator_;
    bool ring_ = false;
};

}  // namespace

// The widgets are created first, the listeners and the timer are connected next, and build() runs
// last because it fills the strip and the pages made here. The notifiers are kept by reference and
// the list by plain pointer, so they must outlive this widget; the list may be null.
MultiTab::MultiTab(OpenedDatasetsNotifier& opened, DsListNotifier* list, PanelBuilder panels,
                   LocalDbManager& localDb, QuerySelectionNotifier& selection, QWidget* parent)
    : QWidget(parent),
      opened_(opened),
      list_(list),
      panels_(std::move(panels)),
      selection_(selection) {
    setObjectName(QStringLiteral("multiTab"));
    setFocusPolicy(Qt::StrongFocus);
    KeyActions::bind(this, KeyIntent::CloseTabIntent, std::make_shared<CloseTabAction>([this] {
                         if (const OpenedDatasetPtr tab = opened_.currentViewDataset())
                             _removeTab(tab);
                     }));
    // The manager is captured by reference and used on timer ticks, so it too must outlive this
    // widget.
    liveQuery_ = [&localDb](const QString& scopeUuid) {
        return localNewestOfScope(localDb, scopeUuid);
    };
    maxTabWidth_ = boundedMax(SettingsManager::getMaxTabWidth());
    maxWidthListener_ = maxTabWidthNotifier().addListener([this] { onMaxTabWidthChange(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setFixedHeight(kStripHeight);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    liveButton_ = new QToolButton(strip);
    liveButton_->setObjectName(QStringLiteral("liveTab"));
    liveButton_->setAutoRaise(true);
    liveButton_->setFixedHeight(kStripHeight);
    liveButton_->setContentsMargins(10, 0, 15, 0);
    liveButton_->setMinimumWidth(50);
    liveButton_->setToolTip(QStringLiteral("Live"));
    connect(liveButton_, &QToolButton::clicked, this, [this] { opened_.selectLiveTab(); });
    stripLayout->addWidget(liveButton_);
    scroll_ = new QScrollArea(strip);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The strip itself is the one stop; a click on a tab must not focus the scroll area,
    // which hides with the last tab and would pass the focus on as by Tab.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    tabsHost_ = new QWidget;
    tabsHost_->setObjectName(QStringLiteral("tabList"));
    tabsLayout_ = new QHBoxLayout(tabsHost_);
    tabsLayout_->setContentsMargins(0, 0, 0, 0);
    tabsLayout_->setSpacing(0);
    // The stretch stays behind the tabs, which are inserted in front of it by index, and so pushes
    // them to the left when there is room to spare.
    tabsLayout_->addStretch(1);
    scroll_->setWidget(tabsHost_);
    // The filter sees the viewport's resizes, to keep the current tab in view, and its wheel
    // events, before the scroll area scrolls by itself.
    scroll_->viewport()->installEventFilter(this);
    stripLayout->addWidget(scroll_, 1);
    // The strip cuts tabs when it is narrower than they are: two arrows then reach the
    // hidden ones, without changing the current tab.
    auto arrow = [&](const QString& icon, const QString& tip, int direction) {
        auto* button = new QToolButton(strip);
        button->setObjectName(direction < 0 ? QStringLiteral("scrollTabsLeft")
                                            : QStringLiteral("scrollTabsRight"));
        button->setAutoRaise(true);
        button->setAutoRepeat(true);
        button->setFixedSize(24, kStripHeight);
        button->setIcon(homeMaterialIcon(icon, {}, 18));
        button->setIconSize(QSize(18, 18));
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        connect(button, &QToolButton::clicked, this,
                [this, direction] { scrollByArrow(direction); });
        stripLayout->addWidget(button);
        return button;
    };
    scrollLeft_ =
        arrow(QStringLiteral("chevron_left"), QStringLiteral("Show the tabs to the left"), -1);
    scrollRight_ =
        arrow(QStringLiteral("chevron_right"), QStringLiteral("Show the tabs to the right"), 1);
    // Decided once the resize that changed the range is laid out: arrows shown in the middle
    // of a layout pass would keep their old place outside the strip.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { updateScrollArrows(); }, Qt::QueuedConnection);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateScrollArrows(); });
    layout->addWidget(strip);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("tabPages"));
    pages_->setAutoFillBackground(true);
    pages_->setBackgroundRole(QPalette::Base);
    layout->addWidget(pages_, 1);

    openedListener_ = opened_.addListener([this] { didChangeDependencies(); });
    // Nothing is queried while the widget is hidden; the timer keeps running and checks again a
    // second later.
    connect(&liveTimer_, &QTimer::timeout, this, [this] {
        if (isVisible()) updateLiveDataset();
    });
    liveTimer_.start(1000);
    build();
}

// Both listeners capture this and are registered with objects that live longer, so they have to be
// removed before the widget goes.
MultiTab::~MultiTab() {
    liveTimer_.stop();
    opened_.removeListener(openedListener_);
    maxTabWidthNotifier().removeListener(maxWidthListener_);
}

// Estimates a width from the first line's length alone: 10 characters give 9 * 10 + 58 = 148,
// which is then held between the narrowest and the widest tab. The inner max keeps the clamp's
// bounds in order even when the given maximum is below the minimum.
int MultiTab::_calculateTabWidth(const QString& name, int maxTabWidth) {
    QString line = name.left(name.indexOf(u'\n') < 0 ? name.size() : name.indexOf(u'\n'));
    int estimate = 9 * static_cast<int>(line.size()) + 58;
    return std::clamp(estimate, kMinTabWidth, std::max(kMinTabWidth, maxTabWidth));
}

// Finds the scroll offset that centres tab k, counting 50 pixels before the first tab. With widths
// 100, 100, 100, k = 1, a viewport of 200 and a maxScroll of 150, the tab starts at 150 and the
// target is 150 + 50 - 100 = 100; for k = 2 it would be 200, cut to 150. An index out of range or
// a strip with nothing to scroll gives none.
std::optional<int> MultiTab::scrollTargetFor(const std::vector<int>& widths, int k,
                                             int viewportWidth, int maxScroll) {
    if (k < 0 || k >= static_cast<int>(widths.size()) || maxScroll <= 0) return std::nullopt;
    int left = 50;
    for (int i = 0; i < k; ++i) left += widths[static_cast<std::size_t>(i)];
    int target = left + widths[static_cast<std::size_t>(k)] / 2 - viewportWidth / 2;
    return std::clamp(target, 0, maxScroll);
}

// Here newIndex is the moved tab's final position, not the gap it was dropped into. With B
// selected at 1 in A B C, moving A from 0 to 2 gives B C A, so the selection goes to 0. A move
// that does not cross the selected tab leaves s as it is.
int MultiTab::selectedIndexAfterReorder(int oldIndex, int newIndex, int s) {
    if (oldIndex == s) return newIndex;
    if (oldIndex < s && newIndex >= s) return s - 1;
    if (oldIndex > s && newIndex <= s) return s + 1;
    return s;
}

// A tab's width is fixed when it is built, so a new maximum shows only after a rebuild.
void MultiTab::onMaxTabWidthChange() {
    maxTabWidth_ = boundedMax(maxTabWidthNotifier().value());
    build();
}

// Compares pointers, not identifiers, and returns -1 for a tab that is not, or no longer, in the
// list.
int MultiTab::_getTabIndex(const OpenedDatasetPtr& tab) const {
    const auto& tabs = opened_.openedDatasets();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i] == tab) return static_cast<int>(i);
    }
    return -1;
}

void MultiTab::didChangeDependencies() {
    build();
}

// Derives controllerIndex_ from the notifier. It stays empty when there are no tabs, no current
// dataset, or a current dataset that is not in the list, and the strip is hidden then.
void MultiTab::syncController() {
    const auto& tabs = opened_.openedDatasets();
    if (tabs.empty() || !opened_.currentViewDataset()) {
        controllerIndex_.reset();
        return;
    }
    int i = _getTabIndex(opened_.currentViewDataset());
    if (i < 0) {
        controllerIndex_.reset();
        return;
    }
    // An empty index differs from any number, so the first tab to become current counts as a
    // change and is scrolled to as well.
    bool changed = controllerIndex_ != i;
    controllerIndex_ = i;
    // Scrolled once the new tab is in the strip: the scroll range grows only then.
    if (changed) pendingScroll_ = i;
}

// The order matters: the tabs are drawn from the index found first, and the focus ring goes on
// last because rebuilt tabs start without one.
void MultiTab::build() {
    syncController();
    rebuildTabs();
    rebuildPages();
    updateFocusRing();
    if (pendingScroll_) {
        const int k = *pendingScroll_;
        // Cleared before scrolling, so later rebuilds with the same current tab leave the user's
        // scroll position alone.
        pendingScroll_.reset();
        if (isVisible()) _scrollToSelectedTab(k);
        // Again after the first show, for a strip built while hidden.
        scrollLater(k, 0);
    }
}

// Null while no tab is current, which is also when the strip of tabs is hidden.
QWidget* MultiTab::tabBar() const {
    return controllerIndex_ ? scroll_ : nullptr;
}

void MultiTab::rebuildTabs() {
    // Out of the layout at once: tabs waiting for deletion would still take their width.
    for (QWidget* w : tabWidgets_) {
        tabsLayout_->removeWidget(w);
        w->hide();
        // A rebuild can start from a click on one of these tabs or its close button. Deleting at
        // once would destroy the widget while its event is still being handled.
        w->deleteLater();
    }
    tabWidgets_.clear();
    const auto& live = opened_.liveDataset();
    QColor iconColor = live && live->isWriting ? kWritingColor : QColor();
    liveButton_->setIcon(homeMaterialIcon(QStringLiteral("smart_display"), iconColor, 20));
    liveButton_->setIconSize(QSize(20, 20));
    liveButton_->setProperty("writing", live && live->isWriting);
    // The button takes the page's colour while the live tab is selected, so it looks joined to the
    // page below.
    liveButton_->setAutoFillBackground(opened_.isLiveTabSelected());
    liveButton_->setBackgroundRole(opened_.isLiveTabSelected() ? QPalette::Base : QPalette::Window);
    scroll_->setVisible(controllerIndex_.has_value());
    // Without a current tab no tab widgets are made, and the call hides the arrows together with
    // the strip.
    if (!controllerIndex_) {
        updateScrollArrows();
        return;
    }
    const auto& tabs = opened_.openedDatasets();
    // Position in the layout, in tabWidgets_ and in the notifier's list is the same k; other
    // methods use one index for all three.
    for (std::size_t k = 0; k < tabs.size(); ++k) {
        QWidget* tab = _buildTab(tabs[k], static_cast<int>(k));
        tabsLayout_->insertWidget(static_cast<int>(k), tab);
        // Shown now, not at the layout's queued show: hidden tabs take no place, so the
        // strip could not be scrolled to the new one.
        tab->show();
        tabWidgets_.append(tab);
    }
    // The new tabs' close buttons follow the scroll position once they are laid out.
    QMetaObject::invokeMethod(this, [this] { updateScrollArrows(); }, Qt::QueuedConnection);
}

QWidget* MultiTab::_buildTab(const OpenedDatasetPtr& tab, int k) {
    int selected = controllerIndex_.value_or(-1);
    // The current tab keeps its index while the live tab is shown, but is not drawn as selected
    // then.
    bool isSelected = k == selected && !opened_.isLiveTabSelected();
    // The bar on the left edge is left out for the current tab, for its right neighbour, and for
    // the first tab while the live tab is selected. With tab 1 current out of four and the live
    // tab not selected, only tabs 0 and 3 draw one.
    bool separator =
        !(k == selected || k - 1 == selected || (opened_.isLiveTabSelected() && k == 0));
    auto* frame = new TabFrame(isSelected, separator, tabsHost_);
    frame->setObjectName(QStringLiteral("tab-") + tab->uuid());
    frame->setProperty("selected", isSelected);
    frame->setFixedHeight(kStripHeight);
    frame->setMinimumWidth(kMinTabWidth);
    frame->setMaximumWidth(maxTabWidth_);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(4);
    // Elided where the tab ends, never cut through a letter.
    auto* label = new ui::ElidedLabel(firstLine(tab->dataset()->name), frame);
    label->setObjectName(QStringLiteral("tabLabel"));
    label->setMinimumWidth(0);
    // With this policy a long name cannot widen the tab; the label takes what the fixed width
    // leaves and cuts its text.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The 10, 8 and 4 are the row's margins and spacing set above. A label hint of 80 gives 80 +
    // 56 = 136, before the limits are applied.
    int natural = label->sizeHint().width() + 10 + 8 + 4 + 26 + 8;
    // The clamp needs its lower bound not to exceed the upper one, which boundedMax() ensures
    // whenever maxTabWidth_ is set.
    frame->setFixedWidth(std::clamp(natural, kMinTabWidth, maxTabWidth_));
    row->addWidget(label, 1);
    auto* close = new QToolButton(frame);
    close->setObjectName(QStringLiteral("closeTab"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close tab (Ctrl+W)"));
    close->setIcon(homeMaterialIcon(QStringLiteral("close"), {}, 14));
    close->setIconSize(QSize(14, 14));
    close->setFocusPolicy(Qt::NoFocus);
    // Hidden while the tab is cut on the left, without the name taking its place.
    QSizePolicy keep = close->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    close->setSizePolicy(keep);
    // The button must not keep a closed dataset alive, so it holds a weak pointer, and a click
    // that comes too late does nothing.
    std::weak_ptr<OpenedDataset> weak = tab;
    connect(close, &QToolButton::clicked, this, [this, weak] {
        if (auto t = weak.lock()) _removeTab(t);
    });
    row->addWidget(close);
    // Tabs built in the middle of a reorder get no tooltip; the delayed rebuild in _onReorder()
    // adds it again.
    if (!reordering_) ui::setPlainToolTip(frame, QString::fromStdString(tab->dataset()->name));
    frame->installEventFilter(this);
    // eventFilter() recognises a tab by this property and finds its dataset through it.
    frame->setProperty("tabIndex", k);
    return frame;
}

void MultiTab::rebuildPages() {
    // The live page: the live entry's panel or the text to get started.
    const auto& live = opened_.liveDataset();
    // The key tells whether the page still shows the same content, with 0 standing for no live
    // dataset. An unchanged key keeps the widget, so the many rebuilds of the strip do not reset a
    // panel in use.
    std::uint64_t liveKey = live ? live->tabContent()->description().key : 0;
    if (!livePage_ || liveKey != liveKey_) {
        if (livePage_) livePage_->deleteLater();
        livePage_ =
            live ? panels_(live->tabContent()->description(), pages_)
                 : new QLabel(
                       QStringLiteral("To get started click on a dataset or run a measurement."),
                       pages_);
        // Only the placeholder text is centred; a panel that is not a label is left as its builder
        // made it.
        if (auto* text = qobject_cast<QLabel*>(livePage_)) text->setAlignment(Qt::AlignCenter);
        livePage_->setObjectName(QStringLiteral("livePage"));
        pages_->addWidget(livePage_);
        QWidget::setTabOrder(liveButton_, livePage_);
        liveKey_ = liveKey;
    }
    // Only the current tab's panel exists; another current tab starts a new one.
    const auto& current = opened_.currentViewDataset();
    // The same rule as for the live page. Switching from one dataset to another and back therefore
    // creates the first one's panel anew.
    std::uint64_t currentKey = current ? current->tabContent()->description().key : 0;
    if (!currentPage_ || currentKey != currentKey_) {
        if (currentPage_) currentPage_->deleteLater();
        currentPage_ = current ? panels_(current->tabContent()->description(), pages_)
                               : new QLabel(QStringLiteral("No datasets open"), pages_);
        if (auto* text = qobject_cast<QLabel*>(currentPage_)) text->setAlignment(Qt::AlignCenter);
        currentPage_->setObjectName(QStringLiteral("currentPage"));
        pages_->addWidget(currentPage_);
        // Tab goes from the strip into the panel below it, whenever the panel was made.
        QWidget::setTabOrder(liveButton_, currentPage_);
        currentKey_ = currentKey;
    }
    // Both pages exist side by side, so going to the live tab and back only changes which one is
    // on top and keeps the current panel.
    pages_->setCurrentWidget(opened_.isLiveTabSelected() ? livePage_ : currentPage_);
}

QWidget* MultiTab::shownPage() const {
    return pages_->currentWidget();
}

void MultiTab::_scrollToSelectedTab(int k) {
    // Delayed calls carry an index from before the wait, and tabs may have been closed since.
    if (k < 0 || k >= tabWidgets_.size()) return;
    // Lay the strip out now and let the scroll area take the new width, so the range the
    // target is clamped to holds the tab just added.
    tabsLayout_->activate();
    QWidget* viewport = scroll_->viewport();
    // The host is as wide as the viewport, or as the tabs need if that is more, so maxScroll below
    // is 0 when they all fit.
    const QSize host = viewport->size().expandedTo(tabsHost_->minimumSizeHint());
    if (tabsHost_->size() != host) tabsHost_->resize(host);
    // The offsets of the laid-out tabs, not estimates from their names.
    const int left = tabWidgets_[k]->x();
    const int maxScroll = std::max(0, tabsHost_->width() - viewport->width());
    QScrollBar* bar = scroll_->horizontalScrollBar();
    // The range is only widened here. The scroll area may not have updated it yet, and setValue()
    // would cut the target to the old maximum.
    if (bar->maximum() < maxScroll) bar->setRange(0, maxScroll);
    // Centres the tab as far as the range allows: at x 300 with width 100 and a viewport of 200
    // the value is 300 + 50 - 100 = 250, or 220 if maxScroll is 220.
    bar->setValue(
        std::clamp(left + tabWidgets_[k]->width() / 2 - viewport->width() / 2, 0, maxScroll));
}

void MultiTab::keepCurrentTabInView() {
    // Reset first, also when nothing else is done, so the next resize can queue another call. The
    // state is checked again because tabs may have gone since this call was queued.
    keepInViewQueued_ = false;
    if (!isVisible() || !controllerIndex_ || *controllerIndex_ >= tabWidgets_.size()) return;
    const QWidget* tab = tabWidgets_[*controllerIndex_];
    const int from = scroll_->horizontalScrollBar()->value();
    // Scrolls only if the current tab is cut on either side; otherwise a resize leaves the scroll
    // position as it was.
    if (tab->x() < from || tab->x() + tab->width() > from + scroll_->viewport()->width())
        _scrollToSelectedTab(*controllerIndex_);
}

void MultiTab::updateScrollArrows() {
    // A tab whose start is scrolled off shows no close button: at the strip's left edge it
    // would stand alone, for a tab whose name cannot be seen.
    const int shownFrom = scroll_->horizontalScrollBar()->value();
    for (QWidget* tab : tabWidgets_)
        if (auto* close = tab->findChild<QToolButton*>(QStringLiteral("closeTab")))
            close->setVisible(tab->x() >= shownFrom);
    // Whether the tabs fit is measured without the arrows, so showing them cannot make the
    // tabs fit and hide them again.
    int room = scroll_->isHidden() ? 0 : scroll_->width();
    // With 300 pixels left beside two arrows of 24, the room is 348, so tabs needing 330 count as
    // fitting and the arrows go away. isHidden() tells what was asked for even while the window
    // itself is not shown, which isVisible() would not.
    if (!scrollLeft_->isHidden()) room += scrollLeft_->width() + scrollRight_->width();
    const bool overflow = !scroll_->isHidden() && tabsHost_->minimumSizeHint().width() > room;
    // True just when the arrows are in the wrong state: needed but hidden, or shown but not
    // needed. Otherwise the layout is left alone.
    if (overflow == scrollLeft_->isHidden()) {
        scrollLeft_->setVisible(overflow);
        scrollRight_->setVisible(overflow);
        // Placed now, also when this runs inside a layout pass of the window.
        if (QLayout* strip = scrollLeft_->parentWidget()->layout()) {
            strip->invalidate();
            strip->activate();
        }
    }
    if (!overflow) return;
    const QScrollBar* bar = scroll_->horizontalScrollBar();
    // An arrow goes grey once the strip has reached that end.
    scrollLeft_->setEnabled(bar->value() > bar->minimum());
    scrollRight_->setEnabled(bar->value() < bar->maximum());
}

void MultiTab::scrollByArrow(int direction) {
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int from = bar->value();
    const int shown = scroll_->viewport()->width();
    // With tabs 100 wide, a position of 150 and 200 pixels shown, left goes to 100, the last tab
    // starting before 150, and right goes to 400 - 200 = 200, from the first tab ending after 350.
    // The left loop has no break because the last match is the nearest. Without a match the
    // position stays.
    int to = from;
    if (direction < 0) {
        // The nearest tab cut or hidden on the left, its left edge at the strip's start.
        for (const QWidget* tab : tabWidgets_)
            if (tab->x() < from) to = tab->x();
    } else {
        // The nearest tab cut or hidden on the right, its right edge at the strip's end.
        for (const QWidget* tab : tabWidgets_) {
            const int right = tab->x() + tab->width();
            if (right > from + shown) {
                to = right - shown;
                break;
            }
        }
    }
    bar->setValue(std::clamp(to, bar->minimum(), bar->maximum()));
}

// Waits until rebuilds and layout that are already queued have run. The index is looked up among
// the tabs present when the timer fires, so callers pass the position the tab will have by then.
void MultiTab::scrollLater(int k, int ms) {
    QPointer<MultiTab> self = this;
    QTimer::singleShot(ms, this, [self, k] {
        if (self && self->isVisible()) self->_scrollToSelectedTab(k);
    });
}

// Closes one tab and, if it was the current one, chooses its successor before removing it, so the
// removed dataset is not left as the current one. Closing any other tab leaves the selection
// unchanged.
void MultiTab::_removeTab(const OpenedDatasetPtr& tab) {
    int k = _getTabIndex(tab);
    if (k < 0) return;
    // The closed panel may hold the focus. Left to Qt, the focus would move on as by Tab
    // and ring the next button in the window after a mouse click; the strip takes it.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        setFocus(keyboardFocus_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
    int count = static_cast<int>(opened_.openedDatasets().size());
    // No neighbour is left to take over, so the live tab is selected and the current dataset
    // cleared before the removal.
    if (count == 1) {
        opened_.selectLiveTab();
        opened_.setCurrentViewDataset(nullptr);
    } else if (tab == opened_.currentViewDataset()) {
        // In A B C, closing C makes B current at index 1. Closing B makes C current, and C slides
        // into index 1 once B is gone, which is why the scroll target is k and not k + 1.
        if (k == count - 1) {
            opened_.setCurrentViewDataset(
                opened_.openedDatasets()[static_cast<std::size_t>(k - 1)]);
            scrollLater(k - 1, 50);
        } else {
            opened_.setCurrentViewDataset(
                opened_.openedDatasets()[static_cast<std::size_t>(k + 1)]);
            scrollLater(k, 50);
        }
    }
    opened_.removeDatasetAtIndex(k);
}

void MultiTab::_removeAllTabToRight(const OpenedDatasetPtr& tab) {
    int k = _getTabIndex(tab);
    if (k < 0) return;
    // Made current first, because the dataset that was current may be among those removed.
    opened_.setCurrentViewDataset(tab);
    // Goes from the end so that a removal does not shift the indices still to come. With five tabs
    // and k = 1, it removes 4, 3 and 2.
    for (int i = static_cast<int>(opened_.openedDatasets().size()) - 1; i > k; --i)
        opened_.removeDatasetAtIndex(i);
    scrollLater(k, 50);
}

void MultiTab::_removeAllOtherTabs(const OpenedDatasetPtr& tab) {
    int k = _getTabIndex(tab);
    if (k < 0) return;
    opened_.setCurrentViewDataset(tab);
    // Counting down keeps the remaining indices valid, also past the kept tab. That tab ends up
    // alone, hence the scroll to index 0 below.
    for (int i = static_cast<int>(opened_.openedDatasets().size()) - 1; i >= 0; --i) {
        if (opened_.openedDatasets()[static_cast<std::size_t>(i)] != tab)
            opened_.removeDatasetAtIndex(i);
    }
    scrollLater(0, 50);
}

void MultiTab::closeAllTabs() {
    opened_.removeAllDatasets();
}

// Closing all tabs ignores the tab the menu was opened on; the other two entries work relative to
// it.
void MultiTab::runTabMenu(TabMenuIems item, const OpenedDatasetPtr& tab) {
    switch (item) {
        case TabMenuIems::closeAll:
            closeAllTabs();
            return;
        case TabMenuIems::closeAllRight:
            _removeAllTabToRight(tab);
            return;
        case TabMenuIems::closeAllOther:
            _removeAllOtherTabs(tab);
            return;
    }
}

bool MultiTab::onMiddleClick(Qt::MouseButtons buttons, const OpenedDatasetPtr& tab) {
    // The held buttons must be the middle one alone, so a press with a second button down is not
    // taken as a close. The result tells eventFilter() whether the press was used.
    if (buttons != Qt::MiddleButton) return false;
    _removeTab(tab);
    return true;
}

// Also called by keyPressEvent() with the right button given as an argument, so the keyboard opens
// the same menu as the mouse.
bool MultiTab::onRightClick(Qt::MouseButtons buttons, const OpenedDatasetPtr& tab,
                            const QPoint& globalPos) {
    if (buttons != Qt::RightButton) return false;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The tab can be closed while the menu is open; its entries then do nothing.
    std::weak_ptr<OpenedDataset> weak = tab;
    auto add = [&](const QString& text, TabMenuIems item) {
        QAction* action = menu->addAction(text);
        action->setData(toString(item));
        connect(action, &QAction::triggered, this, [this, weak, item] {
            if (auto t = weak.lock()) runTabMenu(item, t);
        });
    };
    add(QStringLiteral("Close all tabs"), TabMenuIems::closeAll);
    add(QStringLiteral("Close tabs to the right"), TabMenuIems::closeAllRight);
    add(QStringLiteral("Close all other tabs"), TabMenuIems::closeAllOther);
    lastMenu = menu;
    // popup() returns at once, unlike exec(), so the menu must be on the heap and deletes itself
    // on closing.
    menu->popup(globalPos);
    return true;
}

// Takes one tab per wheel event, whatever the size of the delta, and stops at the ends: at index 2
// of 3 a further step gives 2 again. Callers pass the negated wheel angle, so turning the wheel
// down goes to the right.
void MultiTab::_onScroll(int verticalDelta) {
    if (verticalDelta == 0 || !controllerIndex_) return;
    int step = verticalDelta > 0 ? 1 : -1;
    int count = static_cast<int>(opened_.openedDatasets().size());
    int next = std::clamp(*controllerIndex_ + step, 0, count - 1);
    tapTab(next);
}

// The shared way to a tab for clicks, the wheel and the arrow keys. An index out of range is
// ignored.
void MultiTab::tapTab(int index) {
    const auto& tabs = opened_.openedDatasets();
    if (index < 0 || index >= static_cast<int>(tabs.size())) return;
    auto tab = tabs[static_cast<std::size_t>(index)];
    // Choosing the tab already shown does not go to the notifier, but the scroll below still
    // brings a cut tab into view.
    if (tab != opened_.currentViewDataset() || opened_.isLiveTabSelected())
        opened_.setCurrentViewDataset(tab);
    scrollLater(index, 0);
}

// Unlike the wheel, the keys wrap around. With 3 tabs, a step of -1 from 0 gives (-1 % 3 + 3) % 3
// = 2; the added count is needed because % keeps the sign in C++.
void MultiTab::switchTab(int step) {
    const int count = static_cast<int>(opened_.openedDatasets().size());
    if (count == 0 || step == 0) return;
    const int from = controllerIndex_.value_or(0);
    // From the live tab the first step shows the current tab.
    const int next = opened_.isLiveTabSelected() && controllerIndex_
                         ? from
                         : ((from + step) % count + count) % count;
    tapTab(next);
}

void MultiTab::keyPressEvent(QKeyEvent* event) {
    // Arrow keys of the number pad, and on macOS all arrow keys, carry the keypad modifier, which
    // must not count as a held key.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = (event->key() == Qt::Key_Menu && held == Qt::NoModifier) ||
                         (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
    if (held == Qt::NoModifier && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        switchTab(event->key() == Qt::Key_Right ? 1 : -1);
        // The new tab's panel asks for the focus; the strip keeps it for the next key.
        setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    }
    // The index is checked against the widgets because one of them gives the menu its place, below
    // the middle of the tab.
    if (menuKey && controllerIndex_ && *controllerIndex_ < tabWidgets_.size()) {
        QWidget* tab = tabWidgets_[*controllerIndex_];
        onRightClick(Qt::RightButton,
                     opened_.openedDatasets()[static_cast<std::size_t>(*controllerIndex_)],
                     tab->mapToGlobal(QPoint(tab->width() / 2, tab->height())));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MultiTab::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // A ring only for keyboard focus, never after a click.
    const Qt::FocusReason reason = event->reason();
    // _removeTab() reads this flag too, to pass the focus on with a reason that keeps or avoids
    // the ring.
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason;
    updateFocusRing();
}

void MultiTab::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    keyboardFocus_ = false;
    updateFocusRing();
}

void MultiTab::updateFocusRing() {
    const int current = controllerIndex_.value_or(-1);
    for (int i = 0; i < tabWidgets_.size(); ++i)
        static_cast<TabFrame*>(tabWidgets_[i])
            ->setFocusRing(keyboardFocus_ && hasFocus() && i == current);
}

void MultiTab::_onReorder(int oldIndex, int newIndex) {
    reordering_ = true;
    // A drop arrives as the gap counted before the tab is taken out. Moving tab 0 behind tab 2
    // comes in as 3 and becomes 2 once the tab has left its old place; moves to the left need no
    // change.
    if (oldIndex < newIndex) newIndex -= 1;
    opened_.reorderDataset(oldIndex, newIndex);
    int s = controllerIndex_.value_or(0);
    controllerIndex_ = selectedIndexAfterReorder(oldIndex, newIndex, s);
    build();
    QPointer<MultiTab> self = this;
    int selected = *controllerIndex_;
    // If the widget is still visible after this delay, the flag is cleared and the tabs are built
    // once more, now with their tooltips.
    QTimer::singleShot(100, this, [self, selected] {
        if (!self || !self->isVisible()) return;
        self->reordering_ = false;
        self->build();
        self->_scrollToSelectedTab(selected);
    });
}

// Asks for the selected scope's dataset and compares it with the live one when the answer comes.
// Without a selected scope there is no query.
void MultiTab::updateLiveDataset() {
    auto scope = selection_.scopeUuid();
    if (!scope) return;
    // The answer may come after the widget has been destroyed.
    QPointer<MultiTab> self = this;
    liveQuery_(*scope).onFinished([self](const rest::Future<DatasetDBPtr>& f) {
        if (!self) return;
        ++self->liveChecks_;
        if (f.hasError()) {
            self->liveFailures_.failed(f.error());
            return;
        }
        self->liveFailures_.succeeded();
        DatasetDBPtr d = f.value();
        if (!d) return;
        bool writing = d->isAnyFileWriting();
        const auto& live = self->opened_.liveDataset();
        // Only a dataset being written can take over the live page, and only if it is not there
        // already. The return matters, since the live entry has just been replaced and the check
        // below is meant for an unchanged one.
        if (writing && (!live || live->dataset()->uuid != d->uuid)) {
            self->opened_.updateLiveDataset(d);
            if (self->list_) self->list_->updateDataset(d);
            return;
        }
        // The same dataset has started or stopped being written: the live button's icon changes
        // colour, and a finished dataset stays on the live page.
        if (live && live->dataset()->uuid == d->uuid && writing != live->isWriting) {
            live->isWriting = writing;
            if (self->list_) self->list_->updateDataset(d);
            if (self->isVisible()) self->build();
        }
    });
}

void MultiTab::wheelEvent(QWheelEvent* event) {
    // The geometry test also covers the empty part of the strip beside the last tab. Elsewhere the
    // wheel is left to the base class.
    if (tabsHost_->isAncestorOf(childAt(event->position().toPoint())) ||
        scroll_->geometry().contains(event->position().toPoint())) {
        _onScroll(-event->angleDelta().y());
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

bool MultiTab::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only tab frames carry this property, so events of the viewport fall through to the checks
    // below.
    if (widget && widget->property("tabIndex").isValid()) {
        int k = widget->property("tabIndex").toInt();
        const auto& tabs = opened_.openedDatasets();
        // A frame waiting for deletion can still get events with an index the list no longer has.
        if (k < 0 || k >= static_cast<int>(tabs.size())) return false;
        auto tab = tabs[static_cast<std::size_t>(k)];
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (onMiddleClick(e->buttons(), tab)) return true;
            if (onRightClick(e->buttons(), tab, e->globalPosition().toPoint())) return true;
            // A press only remembers the tab; whether it was a click or a drag is decided on
            // release.
            if (e->buttons() == Qt::LeftButton) pressedTab_ = k;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            int from = pressedTab_;
            // Forgotten before acting, so a release without its own press on a tab does nothing.
            pressedTab_ = -1;
            if (from < 0 || e->button() != Qt::LeftButton) return true;
            // A release over another tab is a drop there; the pressed tab holds the grab, so
            // the point is in its coordinates.
            QPoint at = widget->mapTo(tabsHost_, e->position().toPoint());
            // A release outside all tabs keeps this value and counts as a click on the pressed
            // tab.
            int to = from;
            for (int i = 0; i < tabWidgets_.size(); ++i) {
                if (tabWidgets_[i]->geometry().contains(at)) to = i;
            }
            if (to == from) {
                tapTab(from);
            } else {
                // Turned into the gap _onReorder() expects: dropping tab 0 on tab 2 passes 3,
                // dropping tab 2 on tab 0 passes 0, and the moved tab takes the target's place
                // both times.
                _onReorder(from, to > from ? to + 1 : to);
            }
            return true;
        }
    }
    // Several resizes before the queued call runs share that one call; keepCurrentTabInView()
    // lowers the flag.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && !keepInViewQueued_) {
        // Once the scroll area has taken its new width.
        keepInViewQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                keepCurrentTabInView();
                updateScrollArrows();
            },
            Qt::QueuedConnection);
    }
    // Returning true keeps the scroll area from moving the strip on its own in addition to the
    // change of tab.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        _onScroll(-static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vardelo
