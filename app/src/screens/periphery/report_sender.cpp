/*
 * Sends a bug report in a fixed order and keeps the state a dialog shows while that runs. A send
 * zips the recent logs, registers a deposit, uploads and confirms it, then submits a text that
 * says whether the deposit worked. The archive, deposit and report stages each catch their own
 * error, so a failed archive or upload still leads to a report. BugReportModel allows one send at
 * a time and turns its outcome into flags and signals.
 */
#include "screens/periphery/report_sender.h"

#include <QFile>
#include <QPointer>

#include <nlohmann/json.hpp>

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/app_logger.h"
#include "logging/log_safe.h"
#include "logging/stack_trace.h"
#include "rest/auth_interceptors.h"
#include "screens/periphery/report_archive.h"
#include "session/api_client.h"
#include "session/server_config.h"
#include "settings/globals.h"
#include "settings/version.h"
#include "utils/safe_paths.h"
#include "ui_common/outside_text.h"

namespace vardelo {

namespace {

QString orNull(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

// The failure's text without the query of any address in it: presigned links carry
// their credential there.
QString failureText(std::exception_ptr error) {
    return ui::addressesRedactedIn(rest::errorText(error));
}

// The result goes into both the archive name and the "User:" line of the report, so the two agree.
// No user gives nullopt, which both places write as "null".
std::optional<QString> signedInSub(const ApiClient& session) {
    if (!session.currentUser()) return std::nullopt;
    return QString::fromStdString(session.currentUser()->sub());
}

}  // namespace

// An empty reason becomes "Log submission", so the first line has text in either case. With no
// server the sixth line reads "Server: null". The archive name is given even when the deposit
// failed.
QString composeReportText(const QString& reason, const QString& appVersion,
                          const std::optional<QString>& sub,
                          const std::optional<QString>& serverApiUrl, const QString& archiveName,
                          bool deposited) {
    QString text;
    text += (reason.isEmpty() ? QStringLiteral("Log submission") : reason) + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += QStringLiteral("---\n");
    text += QStringLiteral("App version: ") + appVersion + QLatin1Char('\n');
    text += QStringLiteral("User: ") + orNull(sub) + QLatin1Char('\n');
    text += QStringLiteral("Server: ") + orNull(serverApiUrl) + QLatin1Char('\n');
    text += QStringLiteral("Log deposit (") + archiveName + QStringLiteral("): ") +
            (deposited ? QStringLiteral("uploaded") : QStringLiteral("FAILED")) + QLatin1Char('\n');
    text += QStringLiteral(
        "Attached logs: none (attachments disabled, fetch the logs from the deposit above)\n");
    return text;
}

// The response is dropped by the continuation, so a caller learns just success or the request's
// error.
rest::Future<rest::Unit> submitBugReport(ApiClient& session, const QString& description) {
    rest::HttpClient& client = *session.authHttpClient();
    rest::RequestOptions request =
        client.prepare(QStringLiteral("POST"), QStringLiteral("/api/v3/bug-reports"));
    request.body = rest::RequestBody::json(nlohmann::ordered_json{
        {"subject", kBugReportSubject.toStdString()}, {"description", description.toStdString()}});
    rest::setSecurity(request, {rest::oauth2PasswordBearerEntry()});
    return client.fetch(std::move(request)).then([](const rest::Response&) {});
}

rest::Future<rest::Unit> sendLogsByEmail(ApiClient& session, const QString& archiveName,
                                         bool deposited, const QString& reason) {
    std::optional<QString> server;
    if (session.server()) server = session.server()->kapletUrl;
    return submitBugReport(session,
                           composeReportText(reason, vardeloVersion(), signedInSub(session), server,
                                             archiveName, deposited));
}

// The dependencies and the reason are taken by value because this is a coroutine: the copies live
// in its frame across each co_await. The gateway, its session and the logger are still reached by
// reference or pointer and must outlive the send.
rest::Future<LogSendOutcome> runLogSend(BugReportDeps deps, QString reason) {
    ApiClient& session = deps.gateway.session();
    // The application's own for every function left empty, so an empty one is never called.
    if (!deps.logFolder) deps.logFolder = [] { return loggingDirectory(); };
    if (!deps.today) deps.today = [] { return QDate::currentDate(); };
    if (!deps.console) deps.console = [](const QString& line) { printLine(line); };
    applog::AppLogger& log = deps.log ? *deps.log : logger();
    // Asked in two places: by the archive step on its worker thread, and here after that step
    // failed. A supplied function has to work from both.
    const std::function<QString()> folder = deps.logFolder;
    // Read once, so a send that runs past midnight keeps one archive name for the deposit, the
    // report and the cleanup.
    const QDate today = deps.today();

    LogSendOutcome out;
    out.archiveName = logArchiveName(today, signedInSub(session));

    std::exception_ptr archiveError;
    try {
        out.archivePath = co_await prepareZippedLogs(out.archiveName, folder, deps.console);
    } catch (...) {
        archiveError = std::current_exception();
    }
    if (archiveError) {
        log.e(QStringLiteral("Could not prepare the log archive: ") +
                              failureText(archiveError));
        // A half-written archive does not stay behind.
        const QString dir = folder();
        // After a failure archivePath is still empty, so the removal at the end would miss the
        // file; its path is rebuilt from folder and name. The check for an empty folder keeps the
        // path from becoming "/<name>" at the file system's root.
        if (!dir.isEmpty()) QFile::remove(dir + QLatin1Char('/') + out.archiveName);
    }

    std::exception_ptr depositError;
    try {
        // Asked for even without an archive: the server learns of the attempt.
        const auto deposit = co_await deps.gateway.createLogDeposit(out.archiveName, reason);
        // Without an archive the deposit stays registered but nothing is uploaded, and deposited
        // remains false.
        if (deposit && out.archivePath) {
            const QString url = QString::fromStdString(deposit->url());
            const bool uploaded = co_await uploadFileWithRetry(*session.plainHttpClient(),
                                                               *out.archivePath, url, deps.upload);
            if (uploaded) {
                // Confirmed before the flag is set: if the confirmation throws, the report says
                // "FAILED" although the upload itself went through.
                co_await deps.gateway.confirmLogDeposit(QString::fromStdString(deposit->key()));
                out.deposited = true;
            }
        }
    } catch (...) {
        depositError = std::current_exception();
    }
    if (depositError)
        log.e(QStringLiteral("Log deposit failed: ") + failureText(depositError));

    std::exception_ptr reportError;
    try {
        // Has to come after the deposit stage, because the text carries its result.
        co_await sendLogsByEmail(session, out.archiveName, out.deposited, reason);
        out.reported = true;
    } catch (...) {
        reportError = std::current_exception();
    }
    if (reportError)
        log.e(QStringLiteral("Bug report email failed: ") +
                              failureText(reportError));

    if (!out.deposited && !out.reported)
        log.e(QStringLiteral("Log upload and bug report email both failed"));

    if (out.archivePath) QFile::remove(*out.archivePath);
    co_return out;
}

BugReportModel::BugReportModel(BugReportDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

rest::Future<LogSendOutcome> BugReportModel::sendLogs() {
    if (sending_) return running_;
    sending_ = true;
    emit changed();
    // The model may be destroyed during a send. The continuation then skips the state changes but
    // still hands the outcome to whoever holds the future.
    QPointer<BugReportModel> self = this;
    running_ = runLogSend(deps_, reason_).then([self](const LogSendOutcome& outcome) {
        if (self) {
            if (!outcome.deposited && !outcome.reported)
                emit self->bothFailed();
            else
                self->sent_ = true;
            // The flag and the reason are reset before reasonCleared and changed go out, so their
            // slots see an idle model with an empty reason. The reason is emptied after a failed
            // send too.
            self->sending_ = false;
            self->reason_.clear();
            emit self->reasonCleared();
            emit self->changed();
        }
        return outcome;
    });
    return running_;
}

}  // namespace vardelo
