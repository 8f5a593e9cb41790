#pragma once

// The Logs tab without widgets: which service, how many lines, the lines and the one request
// under way.

#include <QObject>
#include <QStringList>
#include <optional>

#include "rest/future.h"
#include "rest/request.h"
#include "sync_client/records.hpp"

namespace sync_client {
class SyncMgr;
}

namespace vardelo::sync_settings {

class SyncLogsState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kLineCounts[] = {100, 200, 500, 2000};

    explicit SyncLogsState(sync_client::SyncMgr& sync, QObject* parent = nullptr);
    // Cancels the request under way.
    ~SyncLogsState() override;

    sync_client::LogService service() const { return service_; }
    int lineCount() const { return lineCount_; }
    bool isLoading() const { return loading_; }
    const std::optional<QStringList>& lines() const { return lines_; }
    const std::optional<QString>& error() const { return error_; }
    bool canCopy() const { return lines_ && !lines_->isEmpty() && !error_; }
    QString joinedLines() const { return lines_ ? lines_->join(QLatin1Char('\n')) : QString(); }
    // The lines as the view lays them out: each cut to a bounded prefix with its hidden
    // characters shown as codes; "Copy all" takes them whole.
    const QString& shownLines() const { return shown_; }

    void setService(sync_client::LogService service);
    void setLineCount(int count);
    // Cancels the previous request, keeps the lines on screen while the new one runs; a
    // cancelled request ends silently.
    void load();

  signals:
    void changed();

  private:
    sync_client::SyncMgr& sync_;
    sync_client::LogService service_ = sync_client::LogService::syncAgent;
    int lineCount_ = 100;
    bool loading_ = true;
    std::optional<QStringList> lines_;
    QString shown_;
    std::optional<QString> error_;
    std::optional<rest::CancelToken> token_;
};

}  // namespace vardelo::sync_settings
