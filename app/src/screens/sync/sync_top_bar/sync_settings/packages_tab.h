#pragma once

// The Connectors and Converters tabs: one widget over PackagesState, told apart by its kind.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

#include "screens/sync/sync_top_bar/sync_settings/packages_state.h"

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vardelo {
class LoadStateView;
namespace onboarding {
class TourOverlay;
}
}

namespace vardelo::sync_settings {

class AvailablePackageCard;
class InstalledPackageCard;

class PackagesTab : public QWidget {
    Q_OBJECT
  public:
    // tourKey: the anchor of this tab's settings-tour step in tours (its install menu button).
    PackagesTab(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours, PackageKind kind,
                const QString& tourKey, QWidget* parent = nullptr);

    // The most suggested cards shown at once; a search field finds the others.
    static constexpr std::size_t kMaxShownAvailable = PackagesState::kShownCap;

    PackagesState& state() const { return *state_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* refreshButton() const { return refresh_; }
    QToolButton* installButton() const { return install_; }
    QMenu* installMenu() const { return installMenu_; }
    QList<AvailablePackageCard*> availableCards() const;
    QList<InstalledPackageCard*> installedCards() const;

    void installFromPypi();
    void installFromLocal();
    void updatePackage(const QString& packageName);
    void uninstallPackage(const QString& packageName);

  private:
    void rebuild();
    // The list page, kept across changes: its cards are updated, added or removed.
    void fillList(bool anyAvailable);
    void reloadThenSay(const QString& text);

    PackagesState* state_;
    QToolButton* refresh_;
    QLineEdit* search_;
    QToolButton* install_;
    QMenu* installMenu_;
    LoadStateView* load_;
    QScrollArea* content_;
    // The suggested cards by package name: a card keeps its busy state across reloads.
    std::map<QString, QPointer<AvailablePackageCard>> cards_;
    // Busy cards of an agent no longer shown, until their operation ends.
    std::vector<QPointer<AvailablePackageCard>> otherAgentsCards_;
    QWidget* parking_;
    QWidget* page_ = nullptr;
    QWidget* installedHeader_ = nullptr;
    QWidget* installedBox_ = nullptr;
    QWidget* availableHeader_ = nullptr;
    QWidget* availableBox_ = nullptr;
    QLabel* more_ = nullptr;
    std::vector<QPointer<InstalledPackageCard>> installed_;
};

// The two tabs as the settings dialog makes them.
PackagesTab* makeConnectorsTab(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours,
                               const QString& tourKey, QWidget* parent = nullptr);
PackagesTab* makeConvertersTab(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours,
                               const QString& tourKey, QWidget* parent = nullptr);

}  // namespace vardelo::sync_settings
