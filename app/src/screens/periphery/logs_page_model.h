#pragma once

// The logs page's state: the bundles that users deposited with their bug reports, for one
// user name, and opening a bundle's download address.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "kaplet_client/records/releases.hpp"
#include "rest/future.h"

namespace vardelo {

class ServerGateway;

namespace applog {
class AppLogger;
}

// The server is asked for this many; a longer answer is cut to it.
inline constexpr std::size_t kLogsPageLimit = 50;

// The four texts of a bundle's row and its download address.
struct LogRowTexts {
    QString created;   // "dd-MM-yyyy HH:mm:ss", UTC as the server gave it
    QString title;     // "<first name> <last name> (<user name>)"
    QString subtitle;  // "<reason> \n <key>"
    QString status;    // the status's wire text
    std::optional<QString> url;
};
LogRowTexts logRowTexts(const kaplet_client::UserLogRead& bundle);

// Hands the address, which the server's list gave, to the system as a web address: any
// other, the program's own links included, is refused with a plain message, logged as a
// warning. When the system cannot open it the failure ("Could not launch <address>") goes
// to the application log as an uncaught error. Addresses in the log and the message lose
// their query. Answers whether it opened; when not, the message for the user is put in
// `message` (when given).
bool launchLogUrl(const QString& address, QString* message = nullptr);
inline const QString kNotAWebAddress = QStringLiteral("Only web addresses can be opened: ");

class LogsPageModel : public QObject {
    Q_OBJECT
  public:
    enum class State { loading, failed, done };

    // The bundles come through the gateway; an empty log: the application's logger.
    explicit LogsPageModel(ServerGateway& gateway, applog::AppLogger* log = nullptr,
                           QObject* parent = nullptr);

    // GET "/api/v2/logs/" for the user name (offset 0, limit 50); no body gives an empty list.
    rest::Future<std::vector<kaplet_client::UserLogRead>> fetchData(const QString& username);
    // Replaces the current fetch; only the latest one's result is shown.
    void startFetch(const QString& username);

    State state() const { return state_; }
    // "Error: <error>" after a failed fetch.
    const QString& errorText() const { return error_; }
    const std::vector<LogRowTexts>& rows() const { return rows_; }
    int fetchCount() const { return generation_; }
    // The fetches' answers handled so far, also those of a fetch replaced meanwhile.
    int answersHandled() const { return answersHandled_; }

  signals:
    void changed();

  private:
    ServerGateway& gateway_;
    applog::AppLogger* log_;
    State state_ = State::loading;
    QString error_;
    std::vector<LogRowTexts> rows_;
    int generation_ = 0;
    int answersHandled_ = 0;
};

}  // namespace vardelo
