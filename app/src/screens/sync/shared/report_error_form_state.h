#pragma once

// The error report form's rules, without widgets: the message composed from the two texts,
// and the preview, copy and submit, each independent of the others. The typed texts survive
// every failure; only a successful submit empties them.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "rest/future.h"
#include "ui_common/snack_bar.h"

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

// What the form asks the agent: the report text for a message, and sending the report.
struct ReportOperations {
    std::function<rest::Future<std::optional<QString>>(const QString& message)> getReport;
    std::function<rest::Future<rest::Unit>(const QString& message)> submit;
};

// The operations of the three things a report can be about.
ReportOperations syncItemReportOperations(sync_client::SyncMgr& mgr, std::int64_t itemId);
ReportOperations syncSourceReportOperations(sync_client::SyncMgr& mgr, std::int64_t sourceId);
ReportOperations syncAgentReportOperations(sync_client::SyncMgr& mgr);

class ReportErrorFormState : public QObject {
    Q_OBJECT
  public:
    ReportErrorFormState(QString kind, ReportOperations operations, QObject* parent = nullptr);
    ~ReportErrorFormState() override;

    // The trimmed description, or "Error report", and the trimmed steps under their heading.
    static QString buildMessage(const QString& description, const QString& steps);

    const QString& kind() const { return kind_; }
    // "Please describe the issue you encountered with this <kind lower-cased>."
    QString introText() const;

    const QString& description() const { return description_; }
    const QString& steps() const { return steps_; }
    void setDescription(const QString& text) { description_ = text; }
    void setSteps(const QString& text) { steps_ = text; }

    bool submitting() const { return submitting_; }
    bool copying() const { return copying_; }
    bool loadingPreview() const { return loadingPreview_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<QString>& previewText() const { return previewText_; }
    const std::optional<QString>& previewErrorText() const { return previewErrorText_; }
    void clearError();

    rest::Future<rest::Unit> submitReport();
    rest::Future<rest::Unit> copyToClipboard();
    rest::Future<rest::Unit> loadPreview();

    std::function<void(const QString& text, ui::SnackTone tone, std::chrono::milliseconds duration)>
        onMessage;

  signals:
    void changed();
    // A successful submit emptied both texts.
    void fieldsCleared();

  private:
    void message(const QString& text, ui::SnackTone tone, std::chrono::milliseconds duration);

    QString kind_;
    ReportOperations operations_;
    QString description_;
    QString steps_;
    bool submitting_ = false;
    bool copying_ = false;
    bool loadingPreview_ = false;
    std::optional<QString> errorText_;
    std::optional<QString> previewText_;
    std::optional<QString> previewErrorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vardelo
