#pragma once

// The latest error records the agent keeps for one sync source, read once per opening (and
// by "Retry"), and an error report about the source: "View Errors" and "Report Error".

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "sync_client/records.hpp"
#include "widgets/header_band_dialog.h"

class QStackedLayout;
class QTabWidget;
class QVBoxLayout;

namespace vardelo::sync_source {

class SourceErrorsState : public QObject {
    Q_OBJECT
public:
    explicit SourceErrorsState(std::int64_t sourceId, QObject* parent = nullptr) : QObject(parent), sourceId_(sourceId) {}
    ~SourceErrorsState() override { *alive_ = false; }

    bool loading() const { return loading_; }
    const std::optional<std::vector<sync_client::SyncSourceError>>& errors() const { return errors_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    rest::Future<rest::Unit> load();

signals:
    void changed();

private:
    std::int64_t sourceId_;
    bool loading_ = true;
    std::optional<std::vector<sync_client::SyncSourceError>> errors_;
    std::optional<QString> errorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SyncSourceErrorDialog : public HeaderBandDialog {
    Q_OBJECT
public:
    SyncSourceErrorDialog(const sync_client::SyncSourceReadV1& source, QWidget* parent);

    // Opens the dialog over the context's window: 70 % of it, at most 900 x 700.
    static SyncSourceErrorDialog* show(QWidget* context, const sync_client::SyncSourceReadV1& source);
    using HeaderBandDialog::show;

    SourceErrorsState& state() { return *state_; }
    QTabWidget* tabs() const { return tabs_; }
    // "loading", "error", "empty" or "list".
    QString viewState() const;
    QWidget* errorsView() const { return view_; }

private:
    void sync();

    SourceErrorsState* state_;
    QTabWidget* tabs_;
    QWidget* view_;
    QStackedLayout* stack_;
    QWidget* loadingPage_;
    QWidget* errorPage_;
    QWidget* emptyPage_;
    QWidget* listPage_;
    QVBoxLayout* listColumn_;
};

}  // namespace vardelo::sync_source
