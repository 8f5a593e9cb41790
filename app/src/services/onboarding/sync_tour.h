#pragma once

// The guided tours of the sync agent console: their versions, the look of a step, the
// Escape key and the hook through which the page selector arms the sync page's own tour.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace vardelo {
class AppKeyFilter;
}

namespace vardelo::onboarding {

class TourOverlay;

class SyncTour {
  public:
    static inline const QString navTourName = QStringLiteral("sync_nav_tour");
    static inline const QString pageTourName = QStringLiteral("sync_page_tour");
    static inline const QString settingsTourName = QStringLiteral("sync_settings_tour");

    // Content version of every step.
    static inline const QString stepContentVersion = QStringLiteral("2.0.0");
    static QStringList navStepVersions();
    static QStringList pageStepVersions();
    static QStringList settingsStepVersions();

    static QString navContentVersion();
    static QString pageContentVersion();
    static QString settingsContentVersion();

    // The first "<major>.<minor>.<patch>" anywhere in the text; 0.0.0 without one.
    static std::array<long long, 3> _parse(const std::optional<QString>& version);
    // Whether a is newer than b (none or unreadable counts as 0.0.0).
    static bool _isNewer(const std::optional<QString>& a, const std::optional<QString>& b);
    // The newest of a non-empty list; the earlier one on a tie. Throws
    // std::invalid_argument for an empty list.
    static QString maxVersion(const QStringList& versions);
};

// The tours' Escape key: dismisses whichever of the three tours of an overlay shows a step.
class SyncTourKeyboard {
  public:
    // Installs the handler of tours in the key filter once; later calls do nothing.
    static void ensureInstalled(TourOverlay& tours, AppKeyFilter& keys);
    static bool isInstalled(const TourOverlay& tours);
    // One Escape press as the handler sees it: true when a tour was dismissed.
    static bool handleEscape(TourOverlay& tours);
};

// The starter of the sync page's own tour, published by the current sync page beside the
// overlay of its tours.
class SyncPageTourLauncher {
  public:
    // Replaces the held starter; owner identifies the publisher for clear().
    static void publish(TourOverlay& tours, const void* owner, std::function<void()> starter);
    // Drops the starter when owner published it.
    static void clear(TourOverlay& tours, const void* owner);
    static bool hasStarter(const TourOverlay& tours);
    // Runs the held starter, if any.
    static void notifyOpened(TourOverlay& tours);
};

// Wraps target as the step of tourName anchored at key in tours: while that step is current the
// window is dimmed around it and the tour card stands beside it. Returns target itself.
// onTargetClick, when given, makes a click on the highlighted target end the tour and run
// it.
QWidget* buildTourShowcase(TourOverlay& tours, QWidget* target, QWidget* context,
                           const QString& description,
                           const QString& key, const QString& tourName, const QString& title,
                           std::function<void()> onTargetClick = {});

}  // namespace vardelo::onboarding
