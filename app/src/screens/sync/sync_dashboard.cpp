/*
 * Builds the sync page: a bar with title, agent status and replay button, a silence line below it,
 * the source column on the left and a stack on the right that shows loading, a hint or the
 * selected source. SyncDashboardState holds what is shown; its signals lead to redraw() and
 * applySelection(), which copy it into the widgets, and user actions go back through its methods.
 * The detail panel and item table live as long as one source id stays selected. The page also
 * registers its tour with the shared overlay, and the destructor withdraws it before the state is
 * deleted.
 */
#include "screens/sync/sync_dashboard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <stdexcept>

#include "screens/sync/shared/silence_notice.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"
#include "services/frame_services.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "settings/settings_manager.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "widgets/dialog_keys.h"
#include "widgets/themed_style.h"

namespace vardelo {

using onboarding::SyncTour;

namespace {

// The page that registered the page tour last; an older page going away leaves it be.
const void* tourOwner = nullptr;

QFrame* line(QFrame::Shape shape, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    // A plain frame is drawn in the foreground colour, which is what the style sheet below sets.
    frame->setFrameShadow(QFrame::Plain);
    setThemedStyleSheet(frame, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(scheme.outlineVariant.name());
    });
    return frame;
}

// The counter gives each page its own names, so the first page gets "sync_page_title#1" and the
// next "sync_page_title#2", and removing one page's steps leaves another's alone. The order is
// fixed, because the constructor picks by index: 0 for the title, 1 and 3 for the top bar, 2 for
// the source list.
QStringList freshAnchors() {
    static std::atomic<int> counter{0};
    const QString suffix = QStringLiteral("#") + QString::number(++counter);
    return {QStringLiteral("sync_page_title") + suffix, QStringLiteral("sync_page_status") + suffix,
            QStringLiteral("sync_page_new_source") + suffix,
            QStringLiteral("sync_page_settings") + suffix};
}

}  // namespace

SyncDashboard::SyncDashboard(QWidget* parent, const PageServices& services, Deps deps)
    : QWidget(parent), services_(services), deps_(std::move(deps)), anchors_(freshAnchors()) {
    // Checked before anything is registered with the overlay: a constructor that throws gets no
    // destructor call, so nothing would withdraw the tour. The item table, in contrast, is
    // optional.
    if (!deps_.detailPanel) throw std::invalid_argument("The sync page needs its detail panel");
    setObjectName(QStringLiteral("syncDashboard"));
    state_ = new SyncDashboardState(services_.sync, anchors_, this);

    auto& overlay = services_.tour;
    auto storeSeen = [] {
        SettingsManager::setSyncPageTourSeenVersion(SyncTour::pageContentVersion());
    };
    // The same callback fills both slots, so whichever one the overlay calls, the current content
    // version is stored as seen.
    overlay.registerTour(SyncTour::pageTourName, storeSeen, storeSeen);
    tourOwner = this;
    onboarding::SyncTourKeyboard::ensureInstalled(services_.tour, services_.keys);
    // The launcher keeps this closure outside the page, so it holds a guarded pointer that turns
    // null with the state, and a late call does nothing. The source list and the detail panel get
    // callbacks guarded the same way.
    QPointer<SyncDashboardState> state = state_;
    onboarding::SyncPageTourLauncher::publish(services_.tour, this, [state] {
        if (state) state->_tourStarter();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* appBar = appBar_ = new QWidget(this);
    appBar->setObjectName(QStringLiteral("syncAppBar"));
    auto* barRow = new QHBoxLayout(appBar);
    barRow->setContentsMargins(16, 8, 8, 8);
    barRow->setSpacing(16);
    title_ = new QLabel(QStringLiteral("Sync Agent"), appBar);
    title_->setObjectName(QStringLiteral("syncPageTitle"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    onboarding::buildTourShowcase(services_.tour, title_, this,
                                  QStringLiteral("The Sync Agent watches a data source (a folder, "
                                                 "database, or network drive) and uploads new "
                                                 "data to the platform. A connector tells it how "
                                                 "your data is formatted so it can be turned "
                                                 "into a dataset, and converters can transform "
                                                 "files along the way (for example CSV to HDF5)."),
                                  anchors_[0], SyncTour::pageTourName,
                                  QStringLiteral("Welcome to the Sync Agent"));
    barRow->addWidget(title_);
    topBar_ = new SyncTopBarWidget(services_.tour, anchors_[1], anchors_[3],
                                   frameServices().activeSyncAgent, appBar, deps_.topBar);
    barRow->addWidget(topBar_, 1);
    replay_ = new QToolButton(appBar);
    replay_->setObjectName(QStringLiteral("replayTour"));
    replay_->setToolTip(QStringLiteral("Replay tour"));
    replay_->setAutoRaise(true);
    replay_->setIconSize(QSize(20, 20));
    replay_->setIcon(ui::materialIcon(QStringLiteral("help_outline"), {}, 20));
    replay_->setCursor(Qt::PointingHandCursor);
    barRow->addWidget(replay_);
    layout->addWidget(appBar);
    silence_ = makeSilenceNotice(this, 24);
    layout->addWidget(silence_);
    layout->addWidget(line(QFrame::HLine, this));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    QPointer<SyncDashboardState> forList = state_;
    sources_ = new SyncSourceList(
        services_.sync, services_.tour,
        [forList](const Source& source) {
            if (forList) forList->_onSourceSelected(source);
        },
        anchors_[2], this, deps_.sources);
    sources_->setFixedWidth(kSourceColumnWidth);
    body->addWidget(sources_);
    body->addWidget(line(QFrame::VLine, this));

    right_ = new QStackedWidget(this);
    // Made without a parent, like the two other views; addWidget() hands each to the stack, which
    // then owns it.
    loadingView_ = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loadingView_);
    auto* progress = new QProgressBar(loadingView_);
    // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    loadingLayout->addStretch();
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    right_->addWidget(loadingView_);

    noSelectionView_ = new QWidget;
    noSelectionView_->setObjectName(QStringLiteral("noSourceSelected"));
    auto* noneLayout = new QVBoxLayout(noSelectionView_);
    auto* arrow = new QLabel(noSelectionView_);
    // A pixmap has its colour fixed in its pixels, so the icon is rendered inside the callback
    // from the current scheme instead of being set once.
    ui::followPalette(arrow, [](QWidget* w) {
        static_cast<QLabel*>(w)->setPixmap(
            ui::materialIcon(QStringLiteral("arrow_back"), currentScheme().onSurfaceVariant, 72)
                .pixmap(72, 72));
    });
    arrow->setAlignment(Qt::AlignCenter);
    auto* hint =
        new QLabel(QStringLiteral("Select a sync source to view details"), noSelectionView_);
    hint->setObjectName(QStringLiteral("selectSourceHint"));
    hint->setAlignment(Qt::AlignCenter);
    setThemedStyleSheet(hint, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name());
    });
    QFont hintFont = hint->font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * 1.15);
    hint->setFont(hintFont);
    noneLayout->addStretch();
    noneLayout->addWidget(arrow);
    noneLayout->addWidget(hint);
    noneLayout->addStretch();
    right_->addWidget(noSelectionView_);

    selectionView_ = new QWidget;
    selectionView_->setObjectName(QStringLiteral("sourceSelection"));
    selectionLayout_ = new QVBoxLayout(selectionView_);
    selectionLayout_->setContentsMargins(0, 0, 0, 0);
    selectionLayout_->setSpacing(0);
    right_->addWidget(selectionView_);
    body->addWidget(right_, 1);
    layout->addLayout(body, 1);

    connect(replay_, &QToolButton::clicked, state_, &SyncDashboardState::_replayTour);
    connect(topBar_, &SyncTopBarWidget::toggleRequested, state_,
            [this] { state_->_toggleSyncStatus(); });
    connect(state_, &SyncDashboardState::changed, this, &SyncDashboard::redraw);
    // The silence line depends on the list's state as well as the page's, so a change in either
    // has to re-evaluate it.
    connect(&sources_->state(), &SyncSourceListState::changed, this, &SyncDashboard::showSilence);
    // New source rows join the end of the chain: put the blocks back in order after them.
    connect(&sources_->state(), &SyncSourceListState::changed, this, &SyncDashboard::orderTabs,
            Qt::QueuedConnection);
    connect(state_, &SyncDashboardState::selectionChanged, this, &SyncDashboard::applySelection);
    connect(state_, &SyncDashboardState::message, this,
            [this](const QString& text, ui::SnackTone tone, std::chrono::milliseconds duration) {
                ui::showSnackBar(this, text, tone, duration);
            });
    connect(state_, &SyncDashboardState::tourRequested, this, [this](const QStringList& anchors) {
        // After the next frame, so the steps' targets are laid out.
        QPointer<SyncDashboard> self(this);
        QTimer::singleShot(0, this, [self, anchors] {
            if (self) self->services_.tour.start(SyncTour::pageTourName, anchors);
        });
    });
    pressFocusedButtonOnEnter(this);
    // Shows the initial state, as no signal has arrived yet. start() comes last so that whatever
    // it emits finds all widgets built and connected.
    redraw();
    state_->start();
}

SyncDashboard::~SyncDashboard() {
    onboarding::SyncPageTourLauncher::clear(services_.tour, this);
    auto& overlay = services_.tour;
    // These names belong to this page alone, so they are removed whether or not it still owns the
    // tour.
    for (const QString& anchor : anchors_) overlay.removeStep(anchor);
    // The tour name is shared by all pages. If page B is built before page A is destroyed, the
    // owner is B by then, so A skips this and B's registration stays in place.
    if (tourOwner == this) {
        overlay.unregisterTour(SyncTour::pageTourName);
        tourOwner = nullptr;
    }
    // The state goes first, so nothing it still reports reaches a half-destroyed page.
    delete state_;
}

QString SyncDashboard::rightSideView() const {
    if (right_->currentWidget() == loadingView_) return QStringLiteral("loading");
    if (right_->currentWidget() == noSelectionView_) return QStringLiteral("noSelection");
    return QStringLiteral("selection");
}

void SyncDashboard::showSilence() {
    // The source column right below says it already when its own pass waits too.
    silence_->setVisible(state_->agentSilent() && !sources_->state().agentSilent());
}

// Loading takes precedence: even with a source selected, the stack shows the loading view until
// loading ends.
void SyncDashboard::redraw() {
    showSilence();
    topBar_->setState(state_->shownStatus(), state_->toggling(), state_->unknownStatusText());
    if (state_->loading())
        right_->setCurrentWidget(loadingView_);
    else if (!state_->selectedSource())
        right_->setCurrentWidget(noSelectionView_);
    else
        right_->setCurrentWidget(selectionView_);
}

// Compares ids, not contents. Going from source 7 to 9 rebuilds the panel and table, while new
// data for 7 keeps both widgets and only passes the source on, so what they hold is not thrown
// away.
void SyncDashboard::applySelection() {
    const auto& selected = state_->selectedSource();
    sources_->setSelectedId(state_->selectedId());
    if (!selected) {
        // Forgetting the id matters: if the same source is selected again, the ids must differ so
        // that the widgets deleted here are rebuilt before detail_ is used.
        shownId_.reset();
        delete detail_;
        delete detailScroll_;
        delete items_;
        redraw();
        return;
    }
    if (shownId_ != selected->id()) {
        // Another source: a fresh panel and a fresh table, keyed by the source.
        shownId_ = selected->id();
        // The panel is a child of the scroll area, so it goes first and detaches itself before its
        // container is deleted.
        delete detail_;
        delete detailScroll_;
        delete items_;
        QPointer<SyncDashboardState> state = state_;
        auto refresh = [state] {
            if (state) state->_refreshSelectedSource();
        };
        detailScroll_ = new QScrollArea(selectionView_);
        detailScroll_->setObjectName(QStringLiteral("sourceDetailScroll"));
        detailScroll_->setWidgetResizable(true);
        detailScroll_->setFrameShape(QFrame::NoFrame);
        // Keeps the scroll area itself from being a Tab stop, so focus moves straight to the
        // controls within the panel.
        detailScroll_->setFocusPolicy(Qt::NoFocus);
        detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The split holds on a short screen: neither part's minimum takes the other's share.
        detailScroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        detail_ = deps_.detailPanel(selectionView_, refresh);
        // The scroll area takes ownership here, although the panel was created with selectionView_
        // as its parent.
        detailScroll_->setWidget(detail_);
        // Without a table factory an empty widget takes the place, so the layout and the tab order
        // need no special case.
        items_ = deps_.itemTable ? deps_.itemTable(selectionView_, selected->id())
                                 : new QWidget(selectionView_);
        items_->setObjectName(items_->objectName().isEmpty() ? QStringLiteral("sourceItems")
                                                             : items_->objectName());
        // The horizontal policy stays as the table chose it. With both heights ignored, the
        // stretch factors alone divide the space.
        items_->setSizePolicy(items_->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        while (selectionLayout_->count() > 0) delete selectionLayout_->takeAt(0);
        selectionLayout_->addWidget(detailScroll_, kDetailStretch);
        selectionLayout_->addWidget(line(QFrame::HLine, selectionView_));
        selectionLayout_->addWidget(items_, kItemsStretch);
    }
    // Reached by new and kept panels alike: a fresh one gets its first source here, before
    // redraw() brings the selection view to the front.
    detail_->setSource(*selected);
    redraw();
    orderTabs();
}

// Tab goes through the bar, the source column, the detail panel and then the items. The checks are
// needed because the list's changes also lead here, through a queued call, when no source is
// selected and both widgets are gone.
void SyncDashboard::orderTabs() {
    QList<QWidget*> blocks{appBar_, sources_};
    if (detail_) blocks << detail_.data();
    if (items_) blocks << items_.data();
    orderTabStops(blocks);
}

}  // namespace vardelo
