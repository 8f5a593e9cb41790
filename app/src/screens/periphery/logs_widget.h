#pragma once

// The logs page: a user name, "get logs", and the bundles deposited for it.

#include <QFrame>
#include <QWidget>

#include "screens/periphery/logs_page_model.h"
#include "services/page_services.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vardelo {

// One bundle: creation time in front, the user and the reason with the key, the status at
// the end; the texts are selectable, a click elsewhere than on a selection opens the
// download address.
class LogRowWidget : public QFrame {
    Q_OBJECT
  public:
    LogRowWidget(LogRowTexts row, QWidget* parent = nullptr);
    const LogRowTexts& row() const { return row_; }
    // Opens the download address (nothing without one).
    void activate();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    LogRowTexts row_;
};

class LogsWidget : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kNoData = QStringLiteral("No data available");

    // Starts the first fetch at once, with the empty user name. An empty log: the
    // application's logger.
    explicit LogsWidget(const PageServices& services, QWidget* parent = nullptr,
                        applog::AppLogger* log = nullptr);

    LogsPageModel& model() { return model_; }
    QLineEdit* usernameField() const { return username_; }
    QPushButton* getLogsButton() const { return getLogs_; }
    QStackedWidget* resultStack() const { return result_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* messageLabel() const { return message_; }
    QList<LogRowWidget*> rowWidgets() const;

  private:
    void refresh();

    LogsPageModel model_;
    QLineEdit* username_;
    QPushButton* getLogs_;
    QStackedWidget* result_;
    QProgressBar* progress_;
    QLabel* message_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
};

}  // namespace vardelo
