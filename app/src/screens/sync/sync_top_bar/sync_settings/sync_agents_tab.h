#pragma once

// The Sync Agents tab: the configured agents of the active-agent model, which one is active,
// a connection test for each, and the editor that adds, renames and re-addresses them.

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "sync_client/sync_agent_config.hpp"
#include "widgets/titled_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace vardelo {
class ActiveSyncAgentNotifier;
}

namespace vardelo::sync_settings {

class AgentRow : public QFrame {
    Q_OBJECT
  public:
    AgentRow(const sync_client::SyncAgentConfig& agent, bool active, QWidget* parent = nullptr);
    const sync_client::SyncAgentConfig& agent() const { return agent_; }
    QRadioButton* radio() const { return radio_; }
    QToolButton* testButton() const { return test_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }
    // The pill texts shown after the name.
    QStringList pills() const { return pills_; }

  signals:
    void activateRequested();
    void testRequested();
    void editRequested();
    void deleteRequested();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    sync_client::SyncAgentConfig agent_;
    bool active_;
    QRadioButton* radio_;
    QToolButton* test_;
    QToolButton* edit_;
    QToolButton* delete_;
    QStringList pills_;
};

class SyncAgentsTab : public QWidget {
    Q_OBJECT
  public:
    // The application's model unless another is given.
    explicit SyncAgentsTab(ActiveSyncAgentNotifier* model = nullptr, QWidget* parent = nullptr);

    QList<AgentRow*> rows() const;
    QPushButton* addButton() const { return add_; }

    void openEditor(const std::optional<sync_client::SyncAgentConfig>& agent);
    void confirmDelete(const sync_client::SyncAgentConfig& agent);
    void testConnection(const sync_client::SyncAgentConfig& agent);

  private:
    void rebuild();

    QPointer<ActiveSyncAgentNotifier> model_;
    QVBoxLayout* list_;
    // The frame around the rows: the rows follow it in the Tab order, before add_.
    QWidget* listFrame_ = nullptr;
    QPushButton* add_;
};

class AgentEditorDialog : public TitledDialog {
    Q_OBJECT
  public:
    AgentEditorDialog(const std::optional<sync_client::SyncAgentConfig>& agent,
                      ActiveSyncAgentNotifier& model, QWidget* parent);
    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlField() const { return url_; }
    QLabel* nameError() const { return nameError_; }
    QLabel* urlError() const { return urlError_; }
    // The plain-http warning under the address.
    QLabel* urlWarning() const { return urlWarning_; }
    QLabel* fixedUrlNote() const { return fixedNote_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void save();

    std::optional<sync_client::SyncAgentConfig> agent_;
    QPointer<ActiveSyncAgentNotifier> model_;
    bool saving_ = false;
    QLineEdit* name_;
    QLineEdit* url_;
    QLabel* nameError_;
    QLabel* urlError_;
    QLabel* urlWarning_;
    QLabel* fixedNote_ = nullptr;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace vardelo::sync_settings
