#pragma once

// The version check's wrapper around a routed page: shows its child unchanged, checks the
// released versions when made and every 60 s, offers the updates dialog once per run and
// enforces a required update with its dialog and countdown.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "screens/periphery/updates_list.h"
#include "screens/periphery/version_check.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

class VersionCheckerWidget : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kRequiredTitle = QStringLiteral(" Update Required");
    static inline const QString kRequiredMessage = QStringLiteral(
        "Your application is out of date, and an update is required. This may be due to important "
        "security updates or other critical improvements.");

    // The model's checks start at once unless startChecks is false (tests drive them).
    explicit VersionCheckerWidget(QWidget* child, VersionCheckerModel::Deps deps = {},
                                  bool startChecks = true, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    VersionCheckerModel& model() const { return *model_; }
    // The open required-update dialog, or none.
    TitledDialog* requiredDialog() const { return requiredDialog_; }
    // The updates dialog this wrapper offered, while open.
    TitledDialog* offeredDialog() const { return offeredDialog_; }
    // The countdown line of the open required-update dialog.
    QLabel* countdownLabel() const { return countdownLabel_; }

    void setDownloadPlatform(DownloadPlatform platform) { platform_ = platform; }

  private:
    void showUpdateRequiredDialog();
    void offerUpdates();

    QWidget* child_;
    VersionCheckerModel* model_;
    DownloadPlatform platform_ = currentDownloadPlatform();
    QPointer<TitledDialog> requiredDialog_;
    QPointer<TitledDialog> offeredDialog_;
    QPointer<QLabel> countdownLabel_;
};

}  // namespace vardelo
