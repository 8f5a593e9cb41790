#pragma once

// The active agent's error records and an error report about the agent, read once per
// opening: "View Errors" and "Report Error".

#include <QObject>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "sync_client/records.hpp"
#include "widgets/header_band_dialog.h"

class QStackedLayout;
class QTabWidget;
class QVBoxLayout;

namespace vardelo {

// Loading the records, without widgets.
class AgentErrorsState : public QObject {
    Q_OBJECT
public:
    explicit AgentErrorsState(QObject* parent = nullptr) : QObject(parent) {}
    ~AgentErrorsState() override { *alive_ = false; }

    bool loading() const { return loading_; }
    const std::optional<std::vector<sync_client::SyncStatusErrors>>& errors() const { return errors_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    rest::Future<rest::Unit> load();

signals:
    void changed();

private:
    bool loading_ = true;
    std::optional<std::vector<sync_client::SyncStatusErrors>> errors_;
    std::optional<QString> errorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SyncAgentErrorDialog : public HeaderBandDialog {
    Q_OBJECT
public:
    explicit SyncAgentErrorDialog(QWidget* parent);

    // Opens the dialog over the context's window: 70 % of it, at most 900 x 700.
    static SyncAgentErrorDialog* show(QWidget* context);

    AgentErrorsState& state() { return *state_; }
    QTabWidget* tabs() const { return tabs_; }
    // The page of the "View Errors" tab now shown: "loading", "error", "empty" or "list".
    QString viewState() const;
    QWidget* errorsView() const { return view_; }

private:
    void sync();

    AgentErrorsState* state_;
    QTabWidget* tabs_;
    QWidget* view_;
    QStackedLayout* stack_;
    QWidget* loadingPage_;
    QWidget* errorPage_;
    QWidget* emptyPage_;
    QWidget* listPage_;
    QVBoxLayout* listColumn_;
};

}  // namespace vardelo
