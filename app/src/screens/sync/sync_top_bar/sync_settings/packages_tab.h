#pragma once

// The Connectors and Converters tabs: one widget over PackagesState, told apart by its kind.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>

#include "screens/sync/sync_top_bar/sync_settings/packages_state.h"

class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vardelo::sync_settings {

class AvailablePackageCard;
class InstalledPackageCard;

class PackagesTab : public QWidget {
    Q_OBJECT
public:
    // tourKey: the anchor of this tab's settings-tour step (its install menu button).
    PackagesTab(PackageKind kind, const QString& tourKey, QWidget* parent = nullptr);

    // The most suggested cards shown at once; a search field finds the others.
    static constexpr std::size_t kMaxShownAvailable = 50;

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
    void reloadThenSay(const QString& text);
    QWidget* centred(const QString& icon, const QColor& iconColor, const QString& title, const QColor& titleColor,
                     const QString& text, bool retry);

    PackagesState* state_;
    QToolButton* refresh_;
    QLineEdit* search_;
    QToolButton* install_;
    QMenu* installMenu_;
    QScrollArea* content_;
    // The suggested cards by package name: a card keeps its busy state across reloads.
    std::map<QString, QPointer<AvailablePackageCard>> cards_;
    QWidget* parking_;
};

// The two tabs as the settings dialog makes them.
PackagesTab* makeConnectorsTab(const QString& tourKey, QWidget* parent = nullptr);
PackagesTab* makeConvertersTab(const QString& tourKey, QWidget* parent = nullptr);

}  // namespace vardelo::sync_settings
