#pragma once

// The one form for reporting a problem to the sync agent: a description, the steps, a
// preview of the report the agent would send, "Copy Report" and "Submit Report". The owner
// gives the kind text and the two agent operations.

#include <QWidget>

#include "screens/sync/shared/report_error_form_state.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace vardelo {

class ReportErrorForm : public QWidget {
    Q_OBJECT
  public:
    ReportErrorForm(const QString& kind, ReportOperations operations, QWidget* parent = nullptr);

    ReportErrorFormState& state() { return *state_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QPlainTextEdit* stepsField() const { return steps_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* submitButton() const { return submit_; }
    QToolButton* previewToggle() const { return previewToggle_; }
    QWidget* errorBanner() const { return banner_; }
    QLabel* errorBannerText() const { return bannerText_; }
    QToolButton* errorBannerClose() const { return bannerClose_; }
    QLabel* previewText() const { return previewText_; }
    bool previewExpanded() const;
    // A description or steps typed and not sent.
    bool hasTypedText() const;

    // Typed and not being sent: what the dialog's discard question guards.
    static bool hasUnsentReport(ReportErrorForm* form);

  private:
    void sync();
    void turnIndicators();

    ReportErrorFormState* state_;
    QPlainTextEdit* description_;
    QPlainTextEdit* steps_;
    QWidget* banner_;
    QLabel* bannerText_;
    QToolButton* bannerClose_;
    QToolButton* previewToggle_;
    QWidget* previewBody_;
    QWidget* previewBusy_;
    QLabel* previewText_;
    QPushButton* copy_;
    QPushButton* submit_;
    // Turns the small indicator of a busy button.
    QTimer* spin_;
};

}  // namespace vardelo
