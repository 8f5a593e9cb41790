/*
 * Declares the widget that pairs a log view with its toolbar. The request and its result live in
 * SyncLogsState; the widget forwards the user's choices there and redraws from it, and the
 * accessors hand out the parts it built.
 */
#pragma once

// The Logs tab: the last lines of one of the active agent's two services.

#include <QWidget>

#include "screens/sync/sync_top_bar/sync_settings/sync_logs_state.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace vardelo {
class LoadStateView;
}

namespace vardelo::sync_settings {

class SyncLogsTab : public QWidget {
    Q_OBJECT
  public:
    explicit SyncLogsTab(sync_client::SyncMgr& sync, QWidget* parent = nullptr);

    SyncLogsState& state() const { return *state_; }
    QToolButton* syncAgentSegment() const { return syncAgent_; }
    QToolButton* apiSegment() const { return api_; }
    QComboBox* lineCountBox() const { return lineCount_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* refreshButton() const { return refresh_; }
    QPlainTextEdit* logView() const { return view_; }
    QLabel* emptyText() const { return empty_; }
    QLabel* errorText() const { return errorText_; }
    // The page body_ shows at the moment, which changes with the state.
    QWidget* currentBody() const;

  private:
    // Hides QWidget::update(), so a plain repaint of this widget has to be asked for as
    // QWidget::update().
    void update();

    // Created in the constructor as a child of the tab, so Qt deletes it with the tab.
    SyncLogsState* state_;
    QToolButton* syncAgent_;
    QToolButton* api_;
    QComboBox* lineCount_;
    QToolButton* copy_;
    QToolButton* refresh_;
    LoadStateView* body_;
    QLabel* errorText_;
    QLabel* empty_;
    QPlainTextEdit* view_;
};

}  // namespace vardelo::sync_settings
