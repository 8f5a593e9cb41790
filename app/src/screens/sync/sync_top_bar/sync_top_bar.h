#pragma once

// The bar in the sync page's title row: start/stop, iteration, last update, the status
// badge, "View Agent Errors", the agent switcher and the settings button. It keeps no
// state of its own: the page hands it the status and the toggling flag.

#include <QColor>
#include <QFrame>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "sync_client/records.hpp"

class QLabel;
class QPushButton;
class QMenu;

namespace vardelo {

class ActiveSyncAgentNotifier;
namespace onboarding {
class TourOverlay;
}

// How an agent status shows in the badge.
struct AgentStatusBadge {
    QString text;
    QColor color;
    QString icon;  // icon font ligature
};
AgentStatusBadge agentStatusBadge(sync_client::SyncAgentStatus status);
// "HH:mm:ss" of the time in the machine's local time.
QString localClockText(const wire::DateTime& time);

// A small rounded box tinted with its colour and bordered in it; icon and text in the colour.
class StatusBadge : public QFrame {
    Q_OBJECT
  public:
    explicit StatusBadge(QWidget* parent = nullptr);
    void set(const QString& icon, const QString& text, const QColor& color);
    QString text() const;
    QColor color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The icon and text in the badge's tone, made readable on its tint in the current theme.
    void applyColors();

    QLabel* icon_;
    QLabel* text_;
    QColor color_;
    QString iconName_;
};

// The agent switcher: the active agent's name with a menu of every configured agent and
// "Manage…". Shown by the bar only while two or more agents are configured.
class SyncAgentChip : public QToolButton {
    Q_OBJECT
  public:
    static inline const QString kManageValue = QStringLiteral("__manage__");

    explicit SyncAgentChip(ActiveSyncAgentNotifier* agents, QWidget* parent = nullptr);
    QMenu* agentMenu() const { return menu_; }
    // Acts on a menu value: an agent's id, or kManageValue.
    void choose(const QString& value);

  signals:
    void manageRequested();

  private:
    void rebuild();

    ActiveSyncAgentNotifier* agents_;
    QMenu* menu_;
};

class SyncTopBarWidget : public QWidget {
    Q_OBJECT
  public:
    // What the bar's buttons open, handed in by whoever builds the page (none: nothing opens).
    using ContextAction = std::function<void(QWidget* context)>;
    using SettingsAction = std::function<void(QWidget* context, int initialTabIndex)>;
    struct Openers {
        ContextAction agentErrors;
        SettingsAction settings;
    };
    static constexpr int kSettingsFirstTab = 0;
    static constexpr int kSettingsAgentsTab = 3;

    // statusKey, settingsKey: anchors of the page tour's steps 2 and 4 in tours.
    SyncTopBarWidget(onboarding::TourOverlay& tours, const QString& statusKey,
                     const QString& settingsKey,
                     ActiveSyncAgentNotifier* agents, QWidget* parent = nullptr,
                     Openers openers = {});

    // Without a status the bar says unknownText ("Agent unreachable" unless told otherwise).
    void setState(const std::optional<sync_client::SyncStatusReadV1>& status, bool toggling,
                  const QString& unknownText = QStringLiteral("Agent unreachable"));

    QPushButton* toggleButton() const { return toggle_; }
    QLabel* iterationLabel() const { return iteration_; }
    QLabel* lastUpdateLabel() const { return lastUpdate_; }
    StatusBadge* statusBadge() const { return badge_; }
    StatusBadge* unreachableBadge() const { return unreachable_; }
    QToolButton* errorsButton() const { return errors_; }
    QToolButton* settingsButton() const { return settings_; }
    SyncAgentChip* agentChip() const { return chip_; }

  signals:
    void toggleRequested();
    void agentErrorsRequested();
    void settingsRequested(int initialTabIndex);

  private:
    void updateChip();
    // The known row's content: the toggle, the iteration, the time, the badge, the errors button.
    void fillKnown(const sync_client::SyncStatusReadV1& status, bool toggling);

    onboarding::TourOverlay* tours_;
    QString statusKey_;
    ActiveSyncAgentNotifier* agents_;
    Openers openers_;
    QWidget* known_;
    QPushButton* toggle_;
    QLabel* iteration_;
    QLabel* lastUpdate_;
    StatusBadge* badge_;
    QToolButton* errors_;
    StatusBadge* unreachable_;
    SyncAgentChip* chip_;
    QToolButton* settings_;
    std::optional<bool> shownKnown_;
};

}  // namespace vardelo
