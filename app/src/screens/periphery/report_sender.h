#pragma once

// Sending a bug report: the log archive through the server's log deposit, then the report
// text to the bug-report operation; and the state of the report dialog around it.

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "rest/future.h"
#include "utils/upload_utils.h"

namespace vardelo {

class ApiClient;
class ServerGateway;

namespace applog {
class AppLogger;
}

// What a send uses: the gateway of the log deposit, over the session whose user and
// credentials the report carries. A send fills every empty member after it with the
// application's own before it starts (the log folder, the application logger, standard
// output, today's local date), so an empty function is never called.
struct BugReportDeps {
    ServerGateway& gateway;
    std::function<QString()> logFolder = {};
    applog::AppLogger* log = nullptr;
    std::function<void(const QString&)> console = {};
    UploadOptions upload = {};
    std::function<QDate()> today = {};
};

struct LogSendOutcome {
    QString archiveName;
    // Where the archive was written (removed again by the time the send completes).
    std::optional<QString> archivePath;
    bool deposited = false;
    bool reported = false;
};

inline const QString kBugReportSubject = QStringLiteral("vardelo BUG REPORT");

// The eight lines of the report, each ending in a line feed; absent values read "null".
QString composeReportText(const QString& reason, const QString& appVersion,
                          const std::optional<QString>& sub,
                          const std::optional<QString>& serverApiUrl, const QString& archiveName,
                          bool deposited);

// POST "/api/v3/bug-reports" with the subject and the text, with the signed-in user's
// credentials; fails with the request's error.
rest::Future<rest::Unit> submitBugReport(ApiClient& session, const QString& description);

// Composes the report for this send and submits it.
rest::Future<rest::Unit> sendLogsByEmail(ApiClient& session, const QString& archiveName,
                                         bool deposited, const QString& reason);

// The whole send: archive, deposit (create, upload, confirm), report; failures are logged,
// the archive is removed at the end. Never fails.
rest::Future<LogSendOutcome> runLogSend(BugReportDeps deps, QString reason);

// The state of the report dialog: the reason, whether a report went out, whether a send
// is running.
class BugReportModel : public QObject {
    Q_OBJECT
  public:
    explicit BugReportModel(BugReportDeps deps, QObject* parent = nullptr);

    const QString& reason() const { return reason_; }
    void setReason(const QString& reason) { reason_ = reason; }
    bool sent() const { return sent_; }
    bool sending() const { return sending_; }
    const BugReportDeps& deps() const { return deps_; }
    // Whether closing now would lose a typed reason: one under way is being sent.
    bool hasChanges() const { return !sending_ && !reason_.trimmed().isEmpty(); }

    // Starts a send with the current reason; while one runs, answers that one. State
    // changes after the send are made only while this model exists.
    rest::Future<LogSendOutcome> sendLogs();

  signals:
    void changed();
    // The reason was emptied after a send.
    void reasonCleared();
    // Neither the deposit nor the report went out.
    void bothFailed();

  private:
    BugReportDeps deps_;
    QString reason_;
    bool sent_ = false;
    bool sending_ = false;
    rest::Future<LogSendOutcome> running_;
};

}  // namespace vardelo
