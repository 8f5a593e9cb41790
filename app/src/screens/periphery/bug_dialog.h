#pragma once

// The bug report dialog: a short invitation, the issue tracker, the log send section and
// the log folder.

#include <QWidget>

#include "screens/periphery/report_sender.h"

class QDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vardelo {

class BugDialogContent : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kTitle = QStringLiteral("Report a Bug or Suggest an Idea");
    static inline const QString kIntro = QStringLiteral(
        "Help us improve vardelo by reporting bugs or suggesting new ideas. \n"
        "With your input we can create an even better Vardeling experience!");
    static inline const QString kThanks =
        QStringLiteral("Thanks for sending your logs, we will get back to you soon!");
    static inline const QString kSendHeading = QStringLiteral("Send us your logs");
    static inline const QString kSendText = QStringLiteral(
        "Send us the logs of the past 10 days, such that we can fix bugs more effectively.");
    static inline const QString kNote = QStringLiteral(
        "Note: when submitting, your log files (which by design do not contain sensitive "
        "information) will "
        "leave your organization and be sent by email to the vardelo developers to help debug the "
        "issue.");
    static inline const QString kReasonHint =
        QStringLiteral("The reason why you are sending the logs, or link to the github issue.");
    static inline const QString kPreparing = QStringLiteral("Preparing log files and uploading...");
    static inline const QString kErrorText = QStringLiteral(
        "Sorry, something went wrong uploading your logs, please try again later or get in touch "
        "with us.");

    explicit BugDialogContent(BugReportDeps deps, QWidget* parent = nullptr);

    BugReportModel& model() { return model_; }
    QPlainTextEdit* reasonField() const { return reason_; }
    QPushButton* sendButton() const { return send_; }
    QLabel* preparingLabel() const { return preparing_; }
    QLabel* thanksLabel() const { return thanks_; }
    QWidget* sendSection() const { return sendSection_; }
    QPushButton* issueTrackerButton() const { return tracker_; }
    QPushButton* openLogsButton() const { return openLogs_; }
    // The error dialog of the last send in which everything failed, while it is open.
    QDialog* errorDialog() const { return errorDialog_; }

    void sendLogs();

  private:
    void refresh();
    void showErrorDialog();

    BugReportModel model_;
    QPlainTextEdit* reason_;
    QPushButton* send_;
    QLabel* preparing_;
    QLabel* thanks_;
    QWidget* sendSection_;
    QPushButton* tracker_;
    QPushButton* openLogs_;
    QDialog* errorDialog_ = nullptr;
};

// The dialog titled "Report a Bug or Suggest an Idea" around BugDialogContent with one
// action, "Close"; shown without blocking. Answers the dialog.
QDialog* showReportDialog(QWidget* from, BugReportDeps deps);

}  // namespace vardelo
