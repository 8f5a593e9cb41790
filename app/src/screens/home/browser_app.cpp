/*
 * Builds the page on which datasets are found and opened: search, filters and list on the left, a
 * draggable edge, and the tabs of opened datasets on the right. The filter widgets and buttons
 * work on one shared selection, and a button that changes it notifies the selection's listeners.
 * The list model is shared by the list and the tab strip, so it has to outlive both. A new dataset
 * travels from a blank record through the editor to the local database, and is opened as a tab
 * from there. The enclosing scope owns the model of opened datasets and hands its tabs to the
 * session's end when it goes.
 */
#include "screens/home/browser_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

#include "gateway/session_dataset_services.h"
#include "logging/app_logger.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "screens/browser/dataset_navigation.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/search/attributes_filter.h"
#include "screens/browser/search/day_picker.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/browser/search/search_bar.h"
#include "screens/browser/thumbnail_preview/thumbnail_preview.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session/session_end.h"
#include "settings/settings_manager.h"
#include "ui_common/palette_follow.h"
#include "widgets/home_icons.h"
#include "widgets/themed_style.h"
#include "widgets/toggle_switch.h"

namespace vardelo {

// The SessionEnd is held by reference and used again in the destructor, so it must outlive this
// widget.
OpenedDatasetsScope::OpenedDatasetsScope(SessionEnd& sessionEnd, QWidget* parent)
    : QWidget(parent),
      sessionEnd_(sessionEnd),
      notifier_(std::make_unique<OpenedDatasetsNotifier>(openedPanelFactory())) {
    setObjectName(QStringLiteral("/homepage"));
}

// The order matters: the tab ids are collected while the notifier still holds them, then the child
// widgets are deleted by hand. Left to QWidget's destructor, they would go after notifier_ is
// already destroyed.
OpenedDatasetsScope::~OpenedDatasetsScope() {
    // When the session was lost, the same user's next sign-in brings these tabs back.
    const OpenedDatasetPtr& current = notifier_->currentViewDataset();
    // An empty id stands for no current tab.
    sessionEnd_.keepTabs(notifier_->getUUIDS(), current ? current->uuid() : QString());
    // The views below read the model until they are gone.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// The search starts with the widget itself and climbs through its parents. The result is null
// outside a scope; otherwise the notifier still belongs to the scope and is gone when the scope
// is.
OpenedDatasetsNotifier* OpenedDatasetsScope::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<OpenedDatasetsScope*>(w)) return &scope->notifier();
    }
    return nullptr;
}

namespace {

// The 11-pixel handle with its grey line; drags move the left panel's edge.
class DragHandle : public QWidget {
  public:
    DragHandle(BrowserApp* page, QWidget* parent) : QWidget(parent), page_(page) {
        setFixedWidth(BrowserApp::kHandleWidth);
        setCursor(Qt::SizeHorCursor);
        setObjectName(QStringLiteral("listDragHandle"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // With a width of 11, width() / 2 is 5, which leaves five pixels on either side of the
        // line.
        p.fillRect(QRect(width() / 2, 0, 1, height()), QColor(128, 128, 128));
    }
    // Global coordinates are needed because the handle moves along with the edge it drags; a
    // position relative to the handle would shift under a resting pointer.
    void mousePressEvent(QMouseEvent* e) override { last_ = e->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        double x = e->globalPosition().x();
        page_->dragHandle(x - last_);
        // Each move reports just the step since the last one. last_ advances even when the page
        // has clamped the width, so a drag back from beyond a bound moves the edge at once.
        last_ = x;
    }

  private:
    BrowserApp* page_;
    double last_ = 0;
};

QToolButton* listButton(const QString& icon, int size, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(homeMaterialIcon(icon, {}, size));
    b->setIconSize(QSize(size, size));
    b->setToolTip(tip);
    return b;
}
}  // namespace

// The lower bound wins in a narrow window. This keeps the maximum from falling below
// kMinListWidth, which std::clamp in the two functions below requires.
double BrowserApp::maxListWidth(double windowWidth) {
    return std::max(kMinListWidth, 0.75 * windowWidth);
}

// Without a stored width the list takes 26 % of the window, within its own limits. A stored width
// may come from a larger window, so it is bounded again: 900 in a window 1000 wide becomes 750, as
// long as kMinListWidth is smaller than that.
double BrowserApp::initialListWidth(std::optional<double> stored, double windowWidth) {
    double width = stored.value_or(std::clamp(0.26 * windowWidth, kMinListWidth, kMaxFirstWidth));
    return std::clamp(width, kMinListWidth, maxListWidth(windowWidth));
}

double BrowserApp::draggedListWidth(double width, double dx, double windowWidth) {
    return std::clamp(width + dx, kMinListWidth, maxListWidth(windowWidth));
}

// One ranking value carries both toggles: above 0 is favourites, below 0 is hidden shown.
// Switching favourites on therefore replaces a -1, and switching them off leaves no ranking at
// all.
std::optional<qint64> BrowserApp::favouritesToggled(std::optional<qint64> ranking) {
    if (ranking && *ranking > 0) return std::nullopt;
    return 1;
}

// Switching off gives 0, not an empty ranking as the favourites do. An empty, zero or positive
// ranking turns into -1, so this also ends a favourites filter.
std::optional<qint64> BrowserApp::hiddenToggled(std::optional<qint64> ranking) {
    if (ranking == -1) return 0;
    return -1;
}

// list_ is created before the body runs, because the list widget and the tab strip built there
// both take it. The page does not own opened_, which must outlive it.
BrowserApp::BrowserApp(const PageServices& services, OpenedDatasetsNotifier& opened,
                       QWidget* parent, Deps deps)
    : QWidget(parent),
      services_(services),
      opened_(opened),
      deps_(std::move(deps)),
      list_(std::make_unique<DsListNotifier>()) {
    setObjectName(QStringLiteral("browserApp"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    left_ = new QWidget(this);
    left_->setObjectName(QStringLiteral("datasetListPanel"));
    auto* column = new QVBoxLayout(left_);
    column->setContentsMargins(6, 6, 0, 0);
    column->setSpacing(5);
    column->addWidget(
        new SearchBarApp(distinctAttributesOf(services_.gateway), services_.selection, left_));
    // Scope, day, attributes and the list buttons: never wider than kMaxFilterWidth.
    filters_ = new QWidget(left_);
    filters_->setObjectName(QStringLiteral("filterBlock"));
    filters_->setMaximumWidth(kMaxFilterWidth);
    auto* filterColumn = new QVBoxLayout(filters_);
    filterColumn->setContentsMargins(0, 0, 0, 0);
    filterColumn->setSpacing(5);
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(new QLabel(QStringLiteral("Scope:"), filters_));
    scopeRow->addWidget(
        new ScopeDropdown(scopeSourcesOf(services_.gateway), services_.selection, filters_), 1);
    filterColumn->addLayout(scopeRow);
    filterColumn->addWidget(new DatePickerMeasurement(
        daySourcesOf(services_.gateway, services_.localDb), services_.selection, filters_));
    filterColumn->addWidget(new AttributesFilterWidget2(distinctAttributesOf(services_.gateway),
                                                        services_.selection, filters_));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // These two get no tooltip here; updateToggles sets it together with the icon, according to
    // the ranking.
    favourites_ = listButton(QStringLiteral("favorite_border"), 18, QString(), filters_);
    hidden_ = listButton(QStringLiteral("visibility"), 19, QString(), filters_);
    auto* create =
        listButton(QStringLiteral("add"), 20, QStringLiteral("Create a new dataset"), filters_);
    auto* refresh =
        listButton(QStringLiteral("refresh"), 19, QStringLiteral("Refresh dataset list"), filters_);
    create->setObjectName(QStringLiteral("createDataset"));
    refresh->setObjectName(QStringLiteral("refreshList"));
    buttons->addWidget(favourites_);
    buttons->addWidget(hidden_);
    buttons->addStretch(1);
    buttons->addWidget(create);
    buttons->addWidget(refresh);
    buttons->addSpacing(5);
    filterColumn->addLayout(buttons);
    column->addWidget(filters_);
    column->addSpacing(10);
    auto* list = new MeasurementList(*list_, &opened_, false, {}, services_, left_);
    bindDatasetMoveActions(this, opened_, *list_, list->view());
    // The stretch gives the list the height that the search bar and the filters leave over.
    column->addWidget(list, 1);
    connect(favourites_, &QToolButton::clicked, this, [this] {
        auto& selection = services_.selection;
        selection.updateRanking(favouritesToggled(selection.ranking()));
        updateToggles();
    });
    connect(hidden_, &QToolButton::clicked, this, [this] {
        auto& selection = services_.selection;
        // Written directly: updateRanking would turn 0 ("hidden left out") into no filter and
        // restart the list a second time.
        selection.rankingNotifier().setValue(hiddenToggled(selection.ranking()));
        // The value was set on the ranking's own notifier, so the selection's listeners are told
        // separately, once the new ranking is in place.
        selection.notifyListeners();
        updateToggles();
    });
    connect(create, &QToolButton::clicked, this, &BrowserApp::_createEmptyDataset);
    // No filter changes here: telling the selection's listeners again is what makes the refresh.
    connect(refresh, &QToolButton::clicked, this,
            [this] { services_.selection.notifyListeners(); });
    row->addWidget(left_);
    handle_ = new DragHandle(this, this);
    row->addWidget(handle_);
    DsListNotifier* listPtr = list_.get();
    OpenedDatasetsNotifier* openedPtr = &opened_;
    // The panel factory captures plain pointers and a copy of the dependencies, not the page. The
    // pointer to list_ is the reason why the destructor deletes the tabs first.
    const OpenedDatasetsPanel::Deps panelDeps = deps_.panel;
    tabs_ = new MultiTab(
        opened_, list_.get(),
        [openedPtr, listPtr, panelDeps](const PanelDescription& d, QWidget* parent) -> QWidget* {
            return new OpenedDatasetsPanel(d, *openedPtr, listPtr, panelDeps, parent);
        },
        services_.localDb, services_.selection, this);
    // The left panel has a fixed width and so does the handle; the stretch of 1 gives the preview
    // host the rest of the row.
    row->addWidget(
        new ThumbnailPreviewHost(tabs_, this, ThumbnailPreviewDeps::of(services_.gateway, services_.keys)), 1);
    // Tab follows the screen: the search and filters, the list, the strip and its panel (the
    // strip moved into the preview host would otherwise come last).
    QWidget::setTabOrder(refresh, list->view());
    QWidget::setTabOrder(list->view(), tabs_);
    // Tabs switch from anywhere in the page, as in other tabbed programs. Shift+Tab arrives
    // as Backtab from some systems.
    auto addSwitch = [this](const QList<QKeySequence>& keys, int step) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        // The keys work while the focus is on this page or on a widget inside it, so they leave
        // the keys of other pages in the same window alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { tabs_->switchTab(step); });
        // Ctrl+Shift+Tab from an X server is Backtab with Shift, which matches two of the keys
        // above at once: Qt calls that ambiguous, yet both mean the same switch.
        connect(shortcut, &QShortcut::activatedAmbiguously, this,
                [this, step] { tabs_->switchTab(step); });
    };
    addSwitch({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1);
    addSwitch(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_Backtab),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
        -1);
    // Now and after every theme switch: the icons are drawn in the palette's colours.
    ui::followPalette(this, [this](QWidget*) { updateToggles(); });
}

// list_ is a member and is destroyed before QWidget deletes the remaining children, so the two
// readers of it are deleted here. The filter block and its buttons go with left_.
BrowserApp::~BrowserApp() {
    // The tab strip and the list read the list model until they are gone.
    delete tabs_;
    delete left_;
}

// Has to run after a change of the ranking made here, since the buttons keep no state of their
// own. An empty or zero ranking shows both as off, and the two cannot be on together.
void BrowserApp::updateToggles() {
    auto ranking = services_.selection.ranking();
    bool favouritesOnly = ranking && *ranking > 0;
    favourites_->setIcon(homeMaterialIcon(
        favouritesOnly ? QStringLiteral("favorite") : QStringLiteral("favorite_border"), {}, 18));
    favourites_->setToolTip(favouritesOnly ? QStringLiteral("Show all")
                                           : QStringLiteral("Show favourite"));
    bool hiddenShown = ranking && *ranking < 0;
    // Off, the eye is muted, yet still an icon that reads (3 : 1) on the page.
    const QColor page = palette().color(QPalette::Window);
    QColor eye = palette().color(QPalette::WindowText);
    if (!hiddenShown) eye = readableOn(blended(eye, 50 / 255.0, page), page, 3.1);
    // The eye keeps its shape in both states; its colour and the tooltip tell them apart, whereas
    // the heart changes its icon.
    hidden_->setIcon(homeMaterialIcon(QStringLiteral("visibility"), eye, 19));
    hidden_->setToolTip(hiddenShown ? QStringLiteral("Hide hidden datasets")
                                    : QStringLiteral("Show hidden datasets"));
}

void BrowserApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// The starting width depends on the window, so it is worked out at the first layout and not in the
// constructor. Later resizes keep width_ as it is; the bounds apply again at the next drag.
void BrowserApp::relayout() {
    double windowWidth = window() ? window()->width() : width();
    if (!width_) width_ = initialListWidth(SettingsManager::getDsListPanelWidth(), windowWidth);
    // The cast drops the fraction, but width_ keeps it, so small drag steps still add up.
    left_->setFixedWidth(static_cast<int>(*width_));
}

void BrowserApp::dragHandle(double dx) {
    double windowWidth = window() ? window()->width() : width();
    // The fallback serves a drag that comes before the first layout. It starts from the window's
    // share and does not look at the stored width.
    width_ = draggedListWidth(width_.value_or(initialListWidth(std::nullopt, windowWidth)), dx,
                              windowWidth);
    // Saved at each step of the drag, after clamping, so there is nothing left to store when the
    // button is released.
    SettingsManager::setDsListPanelWidth(*width_);
    relayout();
}

// Builds the record in memory and stores nothing. The uuid is made here, before the editor runs,
// so that the saved dataset can be found by it afterwards.
DatasetDBPtr BrowserApp::newEmptyDataset(const std::string& scopeUuid) const {
    auto record = std::make_shared<DatasetDB>();
    record->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record->scopeUuid = scopeUuid;
    // The scope's record can be missing although its uuid is known; the name is then left as it
    // was.
    if (const auto& scope = services_.selection.scopeRecord()) record->scopeName = std::string(scope->name());
    // The clock is read once and converted to the precision of fenlow::DateTime. Created and
    // modified copy the result, so the three times of a new dataset are equal.
    record->collected =
        std::chrono::time_point_cast<fenlow::DateTime::duration>(std::chrono::system_clock::now());
    record->created = record->collected;
    record->modified = record->collected;
    record->name = "New Dataset";
    record->creator = services_.session.signedInSub().value_or("unknown");
    record->description = std::string();
    return record;
}

// Without a selected scope or an editor this ends with a warning in the log and creates nothing.
void BrowserApp::_createEmptyDataset() {
    const auto scope = services_.selection.scopeUuid();
    if (!scope) {
        logger().w(QStringLiteral("Cannot create a dataset: no scope selected."));
        return;
    }
    auto record = newEmptyDataset(scope->toStdString());
    if (!deps_.createDatasetEditor) {
        logger().w(QStringLiteral("The dataset editor is not available in this version."));
        return;
    }
    // The editor may report the save after this page is gone, so the callback checks a QPointer.
    // It holds a copy of the uuid and not the record.
    QPointer<BrowserApp> self = this;
    const std::string uuid = record->uuid;
    deps_.createDatasetEditor(
        record,
        [self, uuid] {
            if (self) self->openSavedDataset(uuid);
        },
        list_.get(), this);
}

// Reads the dataset back from the local database, so the tab shows what was stored and not the
// blank record. The lookup finishes later, hence the second QPointer.
void BrowserApp::openSavedDataset(const std::string& uuid) {
    QPointer<BrowserApp> self = this;
    services_.localDb.getDatasetsLocalFromUuid(uuid).onFinished(
        [self](const rest::Future<std::optional<fenlow::DatasetScopeFileAttr>>& done) {
            // A failed lookup or an unknown uuid ends here without a message, and no tab opens.
            if (!self || done.hasError() || !done.value()) return;
            // If the user has left the page in the meantime, no tab is added behind their back.
            if (!self->isVisible()) return;
            auto& opened = self->opened_;
            opened.addNewDataset(
                opened.makeOpenedDataset(DatasetDB::fromLocalDataset(*done.value())));
        });
}

LivePlotSettingsWidget::LivePlotSettingsWidget(QWidget* parent)
    : QWidget(parent), showLivePlot_(SettingsManager::getShowLivePlot()) {
    setObjectName(QStringLiteral("livePlotSettings"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new ToggleSwitch(kScale, this);
    // Set before the signal is connected, so showing the stored state does not write it back to
    // the settings.
    toggle->setChecked(showLivePlot_);
    toggle->setToolTip(kToolTip);
    setToolTip(kToolTip);
    row->addWidget(toggle);
    switch_ = toggle;
    // A switch takes effect at once: the member and the stored setting change together, with no
    // separate step to confirm.
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) {
        showLivePlot_ = on;
        SettingsManager::setShowLivePlot(on);
        update();
    });
}

}  // namespace vardelo
