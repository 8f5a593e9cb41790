#pragma once

// The cards of the two package tabs: a suggested catalogue package with its one-click action,
// and an installed connector or converter with its "more" menu.

#include <QColor>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rest/future.h"
#include "sync_client/default_packages.hpp"
#include "sync_client/records.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace vardelo::sync_settings {

class AvailablePackageCard : public QFrame {
    Q_OBJECT
  public:
    AvailablePackageCard(sync_client::DefaultPackage package, const QString& icon,
                         const QColor& accentColor, const QString& actionLabel,
                         std::function<rest::Future<rest::Unit>()> onAction,
                         QStringList missingConverters = {}, QWidget* parent = nullptr);

    const sync_client::DefaultPackage& package() const { return package_; }
    QPushButton* actionButton() const { return action_; }
    bool isBusy() const { return busy_; }
    // The chips of the listed converters, in catalogue order.
    QList<QLabel*> chips() const { return chips_; }

    // Runs the action; a failure shows "Failed to <action>: <text>" in red.
    void handleAction();
    // Shows an operation already under way (started from another card or dialog) as this
    // card's own: busy until it ends, its failure as above.
    void follow(rest::Future<rest::Unit> run);

  private:
    void setBusy(bool busy);

    sync_client::DefaultPackage package_;
    QString actionLabel_;
    std::function<rest::Future<rest::Unit>()> onAction_;
    bool busy_ = false;
    QPushButton* action_;
    QList<QLabel*> chips_;
};

// An installed connector or converter: header with the "more" menu, then its detail rows.
class InstalledPackageCard : public QFrame {
    Q_OBJECT
  public:
    InstalledPackageCard(const sync_client::ConnectorRead& connector, QWidget* parent = nullptr);
    InstalledPackageCard(const sync_client::ConverterRead& converter, QWidget* parent = nullptr);

    struct Content {
        QString title;
        QString packageName;
        std::optional<std::string> version;
        std::vector<std::pair<QString, QString>> rows;
    };
    // Sets the shown texts of a changed record; false when its rows or version chip differ,
    // so the card has to be made anew.
    bool update(const sync_client::ConnectorRead& connector);
    bool update(const sync_client::ConverterRead& converter);

    QString packageName() const { return packageName_; }
    QToolButton* moreButton() const { return more_; }
    QMenu* menu() const { return menu_; }
    // The label texts of the detail rows, in order.
    QStringList detailLabels() const { return detailLabels_; }
    QString versionText() const;

  signals:
    void updateRequested();
    void uninstallRequested();

  private:
    void build(const QString& icon, const QColor& accent, const Content& content, int labelWidth);
    bool update(const Content& content);

    QString packageName_;
    QToolButton* more_ = nullptr;
    QMenu* menu_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* version_ = nullptr;
    QStringList detailLabels_;
    QList<QLabel*> values_;
};

}  // namespace vardelo::sync_settings
