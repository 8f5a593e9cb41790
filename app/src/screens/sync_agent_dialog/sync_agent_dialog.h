#pragma once

// The dialog "Python sync agent", from which the older sync tool is launched.

#include <QWidget>

#include "screens/sync_agent_dialog/legacy_launcher.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vardelo {

class TitledDialog;

class SyncAgentPage : public QWidget {
    Q_OBJECT
  public:
    explicit SyncAgentPage(LegacyLauncher launcher = LegacyLauncher(), QWidget* parent = nullptr);

    QLineEdit* environmentField() const { return environment_; }
    QPushButton* launchButton() const { return launch_; }
    QLabel* statusLabel() const { return status_; }
    bool isLaunching() const { return launching_; }

  private:
    void launchSync();

    LegacyLauncher launcher_;
    bool launching_ = false;
    QLineEdit* environment_;
    QPushButton* launch_;
    QLabel* status_;
};

// Opens the dialog above from's window; its one action "Close" closes it.
TitledDialog* showSyncDialog(QWidget* from, LegacyLauncher launcher = LegacyLauncher());

}  // namespace vardelo
