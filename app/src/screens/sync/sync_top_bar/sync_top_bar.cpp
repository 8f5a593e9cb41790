/*
 * Draws the bar above the sync page: either the agent's controls and status or an unreachable
 * badge, then the agent menu and the settings button. A status enters through setState(), which
 * fills the row, swaps it with the badge and moves the tour's target to whichever is shown. User
 * actions leave as signals, some also through optional opener callbacks, and the bar does not
 * start or stop the agent itself. The agent menu follows the notifier, which may be null.
 */
#include "screens/sync/sync_top_bar/sync_top_bar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "screens/sync/sync_source/sync_source_tiles.h"
#include "services/onboarding/sync_tour.h"
#include "settings/theme_notifier.h"
#include "sync/active_sync_agent_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/themed_style.h"
#include "widgets/busy_button.h"

namespace vardelo {

using sync_client::SyncAgentStatus;

namespace {

// Writes the alpha out because QColor::name() drops it by default: red 10, green 20, blue 30 at
// 0.12 gives "rgba(10, 20, 30, 0.12)".
QString tinted(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

// The icon is left to the caller, who knows its colour.
QToolButton* topBarButton(const QString& name, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A bullet between two texts; its colour is set through the palette and renewed when the theme
// changes.
QLabel* separator(QWidget* parent) {
    auto* dot = new QLabel(QStringLiteral("\u2022"), parent);
    ui::followPalette(dot, [](QWidget* w) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, currentScheme().onSurfaceVariant);
        w->setPalette(p);
    });
    return dot;
}

}  // namespace

// A rounded pill with an icon and a text in one colour. The colour handling is split from set(),
// so a theme change can redo it without new content.
StatusBadge::StatusBadge(QWidget* parent) : QFrame(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(5);
    icon_ = new QLabel(this);
    text_ = new QLabel(this);
    // Keeps text that looks like markup from being rendered as rich text.
    text_->setTextFormat(Qt::PlainText);
    row->addWidget(icon_);
    row->addWidget(text_);
    ui::followPalette(this, [](QWidget* w) { static_cast<StatusBadge*>(w)->applyColors(); });
}

void StatusBadge::set(const QString& icon, const QString& text, const QColor& color) {
    // Colour and icon name are stored, not just applied, because applyColors() needs both again
    // when the theme changes.
    color_ = color;
    iconName_ = icon;
    text_->setText(text);
    QFont font = text_->font();
    font.setWeight(QFont::DemiBold);
    text_->setFont(font);
    applyColors();
}

void StatusBadge::applyColors() {
    // A palette change can arrive before the first set(), when there is no colour to work from.
    if (!color_.isValid()) return;
    // The text lies on the fill, not on the bare background, so its colour is picked against that
    // mix. The 0.15 here has to stay equal to the alpha in paintEvent().
    const QColor ink = readableOn(color_, blended(color_, 0.15, currentScheme().background));
    icon_->setPixmap(ui::materialIcon(iconName_, ink, 16).pixmap(16, 16));
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, ink);
    text_->setPalette(p);
    update();
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    fill.setAlphaF(0.15);
    p.setBrush(fill);
    p.setPen(QPen(color_, 1));
    // The pen is 1 pixel wide and centred on its path, so the path is inset by half a pixel. A
    // badge of 100 by 20 is outlined from 0.5 to 99.5 and from 0.5 to 19.5, which keeps the stroke
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

QString StatusBadge::text() const {
    return text_->text();
}

// Gives the text, colour and icon for a status. Orange marks an agent that lacks a login or a
// connection, grey one that is stopped or unavailable.
AgentStatusBadge agentStatusBadge(SyncAgentStatus status) {
    const QString crossed = QStringLiteral("sync_disabled");
    switch (status) {
        case SyncAgentStatus::running:
            return {QStringLiteral("Running"), sync_colors::green(), QStringLiteral("sync")};
        case SyncAgentStatus::stopped:
            return {QStringLiteral("Stopped"), sync_colors::grey(), crossed};
        case SyncAgentStatus::error:
            return {QStringLiteral("Error"), sync_colors::red(), QStringLiteral("error_outline")};
        case SyncAgentStatus::notLoggedIn:
            return {QStringLiteral("Not Logged In"), sync_colors::orange(), crossed};
        case SyncAgentStatus::noConnection:
            return {QStringLiteral("No Connection"), sync_colors::orange(), crossed};
        case SyncAgentStatus::unavailable:
            return {QStringLiteral("Unavailable"), sync_colors::grey(), crossed};
    }
    // Reached only by a value outside the cases above, which is then shown as unavailable.
    return {QStringLiteral("Unavailable"), sync_colors::grey(), crossed};
}

// Drops the part below a millisecond and shows the time of day in the machine's zone, without the
// date: 3661500000 microseconds become 3661500 ms, which reads 01:01:01 where local time equals
// UTC.
QString localClockText(const wire::DateTime& time) {
    const qint64 ms = time.microsSinceEpoch() / 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("HH:mm:ss"));
}

// ---- agent chip

SyncAgentChip::SyncAgentChip(ActiveSyncAgentNotifier* agents, QWidget* parent)
    : QToolButton(parent), agents_(agents), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("syncAgentChip"));
    setToolTip(QStringLiteral("Active sync agent"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A press opens the menu directly; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    setIconSize(QSize(16, 16));
    setCursor(Qt::PointingHandCursor);
    setThemedStyleSheet(this, [](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QToolButton { border: 1px solid %1; border-radius: 14px; padding: 4px 24px 4px "
                   "10px;"
                   " background: %2; color: %3; }"
                   "QToolButton::menu-indicator { subcontrol-position: right center; right: 6px; }")
            .arg(scheme.outlineVariant.name(), scheme.surfaceContainerHigh.name(),
                 scheme.onSurface.name());
    });
    // One handler serves the whole menu, since an action carries either an agent's id or
    // kManageValue as its data.
    connect(menu_, &QMenu::triggered, this,
            [this](QAction* action) { choose(action->data().toString()); });
    // With no notifier there is nothing to follow, and rebuild() leaves the menu empty.
    if (agents_) connect(agents_, &ActiveSyncAgentNotifier::changed, this, &SyncAgentChip::rebuild);
    // The icons are drawn in the theme's colours.
    ui::followPalette(this, [](QWidget* w) { static_cast<SyncAgentChip*>(w)->rebuild(); });
}

// Builds the icon, the text and the menu anew from the notifier on each of its changes and on a
// theme change. clear() also deletes the actions the menu owns, so no QAction pointer may be kept
// across calls.
void SyncAgentChip::rebuild() {
    menu_->clear();
    if (!agents_) return;
    const auto active = agents_->activeAgent();
    setIcon(ui::materialIcon(active.id() == sync_client::kLocalAgentId
                                 ? QStringLiteral("computer")
                                 : QStringLiteral("cloud_queue"),
                             {}, 16));
    // Agent names are the user's own text; a button would read "&" as a shortcut mark.
    setText(QString(active.name()).replace(QLatin1Char('&'), QStringLiteral("&&")));
    const QColor primary = schemeFor(palette()).primary;
    for (const auto& agent : agents_->agents()) {
        const bool isActive = agent.id() == agents_->activeAgentId();
        // Menu entries read "&" as a shortcut mark too, so an agent called "R&D" goes in as "R&&D"
        // and is shown as "R&D".
        QAction* action =
            menu_->addAction(ui::materialIcon(isActive ? QStringLiteral("radio_button_checked")
                                                       : QStringLiteral("radio_button_unchecked"),
                                              isActive ? primary : QColor(), 18),
                             QString(agent.name()).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The id, not the name, is what choose() gets back, so two agents with the same name stay
        // distinct.
        action->setData(agent.id());
    }
    menu_->addSeparator();
    QAction* manage = menu_->addAction(ui::materialIcon(QStringLiteral("tune"), {}, 18),
                                       QStringLiteral("Manage\u2026"));
    manage->setData(kManageValue);
}

// Handles the manage entry first, as its value is not an agent id. After a successful switch
// nothing is redrawn here: rebuild() runs on the notifier's changed signal.
void SyncAgentChip::choose(const QString& value) {
    if (value == kManageValue) {
        emit manageRequested();
        return;
    }
    if (!agents_) return;
    // A refused id arrives as std::invalid_argument. It is caught here because an exception must
    // not pass through Qt's signal delivery, and its text is shown for five seconds.
    try {
        agents_->setActive(value);
    } catch (const std::invalid_argument& e) {
        ui::showSnackBar(this, QStringLiteral("Error: ") + QString::fromUtf8(e.what()),
                         ui::SnackTone::failure, std::chrono::seconds(5));
    }
}

// ---- top bar

SyncTopBarWidget::SyncTopBarWidget(onboarding::TourOverlay& tours, const QString& statusKey,
                                   const QString& settingsKey, ActiveSyncAgentNotifier* agents,
                                   QWidget* parent, Openers openers)
    : QWidget(parent),
      tours_(&tours),
      statusKey_(statusKey),
      agents_(agents),
      openers_(std::move(openers)) {
    setObjectName(QStringLiteral("syncTopBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    // Groups what makes sense only with a known status, so setState() can swap it for the
    // unreachable badge in one step.
    known_ = new QWidget(this);
    auto* knownRow = new QHBoxLayout(known_);
    knownRow->setContentsMargins(0, 0, 0, 0);
    knownRow->setSpacing(10);
    toggle_ = new QPushButton(known_);
    toggle_->setObjectName(QStringLiteral("toggleAgent"));
    toggle_->setIconSize(QSize(16, 16));
    toggle_->setCursor(Qt::PointingHandCursor);
    connect(toggle_, &QPushButton::clicked, this, &SyncTopBarWidget::toggleRequested);
    iteration_ = new QLabel(known_);
    iteration_->setObjectName(QStringLiteral("agentIteration"));
    lastUpdate_ = new QLabel(known_);
    lastUpdate_->setObjectName(QStringLiteral("agentLastUpdate"));
    badge_ = new StatusBadge(known_);
    badge_->setObjectName(QStringLiteral("agentStatusBadge"));
    errors_ = topBarButton(QStringLiteral("viewAgentErrors"), QStringLiteral("View Agent Errors"),
                           known_);
    errors_->setIcon(ui::materialIcon(QStringLiteral("info"), sync_colors::red(), 20));
    setThemedStyleSheet(errors_, [](const ColorScheme&) {
        return QStringLiteral("QToolButton { background: %1; border-radius: 14px; padding: 3px; }")
            .arg(tinted(sync_colors::red(), 0.12));
    });
    // The signal goes out whether or not an opener was supplied; the opener, if set, runs after
    // it.
    connect(errors_, &QToolButton::clicked, this, [this] {
        emit agentErrorsRequested();
        if (openers_.agentErrors) openers_.agentErrors(this);
    });
    knownRow->addWidget(toggle_);
    knownRow->addWidget(iteration_);
    knownRow->addWidget(separator(known_));
    knownRow->addWidget(lastUpdate_);
    knownRow->addWidget(separator(known_));
    knownRow->addWidget(badge_);
    knownRow->addWidget(errors_);
    // Shown for an agent in error only.
    errors_->hide();
    row->addWidget(known_);

    unreachable_ = new StatusBadge(this);
    unreachable_->setObjectName(QStringLiteral("agentUnreachableBadge"));
    unreachable_->set(QStringLiteral("cloud_off"), QStringLiteral("Agent unreachable"),
                      sync_colors::orange());
    row->addWidget(unreachable_);
    row->addStretch(1);

    chip_ = new SyncAgentChip(agents_, this);
    // The manage entry leads to the agents tab of the settings, while the settings button below
    // opens the first tab.
    connect(chip_, &SyncAgentChip::manageRequested, this, [this] {
        emit settingsRequested(kSettingsAgentsTab);
        if (openers_.settings) openers_.settings(this, kSettingsAgentsTab);
    });
    row->addWidget(chip_);
    if (agents_)
        connect(agents_, &ActiveSyncAgentNotifier::changed, this, &SyncTopBarWidget::updateChip);
    // The signal reports later changes only, so the initial visibility is set by hand.
    updateChip();

    settings_ = topBarButton(QStringLiteral("syncSettings"), QStringLiteral("Sync Settings"), this);
    settings_->setIcon(ui::materialIcon(QStringLiteral("settings"), {}, 20));
    connect(settings_, &QToolButton::clicked, this, [this] {
        emit settingsRequested(kSettingsFirstTab);
        if (openers_.settings) openers_.settings(this, kSettingsFirstTab);
    });
    onboarding::buildTourShowcase(
        tours, settings_, this,
        QStringLiteral("Configure how your data is read and synchronized here. Manage "
                       "connectors, converters, API tokens, and view logs."),
        settingsKey, onboarding::SyncTour::pageTourName,
        QStringLiteral("Connectors and converters"));
    row->addWidget(settings_);
    // Until a first status is given, the bar shows the agent as unknown. The call comes last
    // because it needs both the row and the badge built.
    setState(std::nullopt, false);
    ui::followPalette(this, [](QWidget* w) {
        auto* bar = static_cast<SyncTopBarWidget*>(w);
        bar->settings_->setIcon(ui::materialIcon(QStringLiteral("settings"), {}, 20));
        // A running spinner redraws the icon in the current colours on its next tick, so the icon
        // is replaced only without one. The button's text serves as the record of the agent's
        // state here: "Stop" means it is running, so a change of that label in fillKnown() has to
        // be made here too.
        if (!bar->findChild<QTimer*>(QStringLiteral("toggleSpinner")))
            bar->toggle_->setIcon(ui::materialIcon(bar->toggle_->text() == QLatin1String("Stop")
                                                       ? QStringLiteral("stop")
                                                       : QStringLiteral("play_arrow"),
                                                   {}, 16));
    });
}

void SyncTopBarWidget::updateChip() {
    // With fewer than two agents there is nothing to switch between; managing them stays reachable
    // through the settings button.
    chip_->setVisible(agents_ && agents_->agents().size() >= 2);
}

// An empty status means the agent's state is unknown, and unknownText then labels the badge.
// toggling matters only for a known status, where it locks the button and shows the spinner.
void SyncTopBarWidget::setState(const std::optional<sync_client::SyncStatusReadV1>& status,
                                bool toggling, const QString& unknownText) {
    const bool known = status.has_value();
    // Repeated calls with the same text leave the badge as it is.
    if (!known && unreachable_->text() != unknownText)
        unreachable_->set(QStringLiteral("cloud_off"), unknownText, sync_colors::orange());
    // Showing a row lays the page out at once, up to the window: the row's content is set
    // first, and the row that goes is hidden before the other shows, so no layout is made
    // of a half-set bar (a hidden button's height would move the page below for a moment).
    if (known) {
        fillKnown(*status, toggling);
        unreachable_->hide();
        known_->show();
    } else {
        known_->hide();
        unreachable_->show();
    }
    // Step 2 of the tour points at whichever badge is shown.
    if (shownKnown_ != known) {
        // The tour's target is set up again only when the shown side changes, not on each status
        // that arrives.
        shownKnown_ = known;
        if (known)
            onboarding::buildTourShowcase(
                *tours_, badge_, this,
                QStringLiteral("Shows whether the agent is running, stopped, or unreachable. "
                               "It needs to be running for data to sync."),
                statusKey_, onboarding::SyncTour::pageTourName, QStringLiteral("Agent status"));
        else
            onboarding::buildTourShowcase(
                *tours_, unreachable_, this,
                QStringLiteral(
                    "The sync agent isn't running on this machine. Make sure it's installed and "
                    "start it, "
                    "then hit Retry. The rest of this page lights up once it is connected."),
                statusKey_, onboarding::SyncTour::pageTourName,
                QStringLiteral("Start the agent first"));
    }
}

// Writes one status into the row without showing it; setState() does that afterwards. It may be
// called repeatedly while a toggle is under way.
void SyncTopBarWidget::fillKnown(const sync_client::SyncStatusReadV1& status, bool toggling) {
    const bool running = status.syncAgentStatus() == SyncAgentStatus::running;
    toggle_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    // Locked during a toggle, so a second click cannot ask for another one.
    setButtonEnabled(toggle_, !toggling);
    // The timer's presence under this name is the only record that the spinner runs, and the theme
    // handler in the constructor looks for it as well.
    auto* spin = findChild<QTimer*>(QStringLiteral("toggleSpinner"));
    if (toggling) {
        // A further status during the same toggle finds the timer and keeps it, so timers do not
        // pile up.
        if (!spin) {
            spin = new QTimer(this);
            spin->setObjectName(QStringLiteral("toggleSpinner"));
            spin->setInterval(80);
            // Shared with the lambda, so the angle lives on between ticks and goes when the
            // timer's connection does.
            auto angle = std::make_shared<int>(0);
            connect(spin, &QTimer::timeout, this, [this, angle] {
                *angle = (*angle + 30) % 360;
                // A step of 30 degrees every 80 ms makes 12 steps, or 960 ms, for a turn; after
                // 330 the angle wraps to 0.
                toggle_->setIcon(spinnerIcon(currentScheme().onSurface, 32, 4, *angle));
            });
            spin->start();
        }
        // Shows the first frame at once instead of after the first interval.
        toggle_->setIcon(spinnerIcon(currentScheme().onSurface, 32, 4, 0));
    } else {
        // Deleting a null pointer does nothing, so this also serves when no toggle ran. Immediate
        // deletion matters: no later tick can draw over the icon set next, and findChild() no
        // longer finds the timer.
        delete spin;
        toggle_->setIcon(ui::materialIcon(
            running ? QStringLiteral("stop") : QStringLiteral("play_arrow"), {}, 16));
    }
    iteration_->setText(QStringLiteral("Iteration: ") +
                        QString::number(status.syncIterationCount()));
    lastUpdate_->setText(QStringLiteral("Last Update: ") + localClockText(status.lastUpdate()));
    const AgentStatusBadge b = agentStatusBadge(status.syncAgentStatus());
    badge_->set(b.icon, b.text, b.color);
    // The button follows the status both ways, so it goes again when the agent leaves the error
    // state.
    errors_->setVisible(status.syncAgentStatus() == SyncAgentStatus::error);
    // The row's height is measured again up to the page, without the errors button: a height
    // kept from when it showed moves the page below by its surplus at some later layout.
    for (QWidget* w = known_; w && !w->isWindow(); w = w->parentWidget()) w->updateGeometry();
}

}  // namespace vardelo
