/*
 * Turns the server's log bundles into display rows, opens a bundle's address and holds the state
 * of the logs page. startFetch() resets the state, emits changed() and asks the gateway; the
 * answer later fills either the rows or the error text and emits changed() again. A generation
 * number ties each answer to its request, so a late answer cannot overwrite a newer fetch.
 */
#include "screens/periphery/logs_page_model.h"

#include <QPointer>
#include <QUrl>

#include "gateway/server_gateway.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "logging/uncaught_errors.h"
#include "ui_common/url_launcher.h"
#include "ui_common/outside_text.h"

namespace vardelo {

LogRowTexts logRowTexts(const kaplet_client::UserLogRead& bundle) {
    LogRowTexts row;
    const wire::CivilTime t = bundle.created().toUtc().civil();
    // Day and month come first and are padded: 5 March 2024, 7:08:09 gives "05-03-2024 07:08:09".
    row.created = QString::asprintf("%02d-%02d-%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                                    t.minute, t.second);
    const auto& user = bundle.user();
    row.title = QString::fromStdString(user.firstname()) + QLatin1Char(' ') +
                QString::fromStdString(user.lastname()) + QStringLiteral(" (") +
                QString::fromStdString(user.username()) + QLatin1Char(')');
    // A missing reason counts as empty, so the line break and the key still follow.
    row.subtitle = QString::fromStdString(bundle.reason().value_or(std::string())) +
                   QStringLiteral(" \n ") + QString::fromStdString(bundle.key());
    row.status = QString::fromStdString(wire::enumWireText(bundle.status()));
    // Without an address the optional stays unset, which the row widget takes as not clickable.
    if (bundle.url()) row.url = QString::fromStdString(*bundle.url());
    return row;
}

bool launchLogUrl(const QString& address, QString* message) {
    // The download address is presigned: its query is a credential and stays out of the log.
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // An address without a scheme yields an empty string here and is refused as well.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        const QString refusal = kNotAWebAddress + ui::addressForLog(address);
        logger().w(refusal);
        if (message) *message = refusal;
        return false;
    }
    if (ui::launchWebUrl(url)) return true;
    const QString failure = QStringLiteral("Could not launch ") + ui::addressForLog(address);
    reportUncaughtError(UncaughtSource::runtime, failure);
    if (message) *message = failure;
    return false;
}

LogsPageModel::LogsPageModel(ServerGateway& gateway, applog::AppLogger* log, QObject* parent)
    : QObject(parent), gateway_(gateway), log_(log) {}

rest::Future<std::vector<kaplet_client::UserLogRead>> LogsPageModel::fetchData(
    const QString& username) {
    return gateway_.getLogs(username);
}

void LogsPageModel::startFetch(const QString& username) {
    // Starting a fetch makes earlier ones stale. If fetch 1 is still running when fetch 2 starts,
    // the answer to 1 finds generation_ at 2 and is dropped.
    const int generation = ++generation_;
    state_ = State::loading;
    error_.clear();
    rows_.clear();
    emit changed();
    // The answer may arrive after the model is gone; the guarded pointer is then null and the
    // callback returns.
    QPointer<LogsPageModel> self = this;
    fetchData(username).onFinished(
        [self, generation](const rest::Future<std::vector<kaplet_client::UserLogRead>>& f) {
            if (!self) return;
            // Counted before the stale check, so dropped answers are included.
            ++self->answersHandled_;
            if (generation != self->generation_) return;
            if (f.hasError()) {
                // Addresses are redacted once, before the text goes to both the log and the page.
                const QString text = ui::addressesRedactedIn(rest::errorText(f.error()));
                applog::AppLogger& log = self->log_ ? *self->log_ : logger();
                log.e(text);
                self->state_ = State::failed;
                self->error_ = QStringLiteral("Error: ") + text;
            } else {
                const auto& bundles = f.value();
                // An answer of 73 bundles keeps its first 50.
                for (std::size_t i = 0; i < bundles.size() && i < kLogsPageLimit; ++i)
                    self->rows_.push_back(logRowTexts(bundles[i]));
                self->state_ = State::done;
            }
            // Emitted after state, rows and error are set, because listeners read them back from
            // the model.
            emit self->changed();
        });
}

}  // namespace vardelo
