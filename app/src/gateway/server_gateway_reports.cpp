// The account, logs and reports operations of the gateway: the deposited log bundles and the
// log deposit of a bug report.

#include <nlohmann/json.hpp>

#include "core/futures.h"
#include "gateway/gateway_answers.h"
#include "gateway/server_gateway.h"
#include "session/api_client.h"

namespace vardelo {

namespace kc = kaplet_client;
using gateway_answers::listOrEmpty;

// ---- account, logs and reports: further operations ----

rest::Future<std::vector<kc::UserLogRead>> ServerGateway::getLogs(QString username) {
    const auto answer = co_await kaplet().getLogsApi().getLogsApiV2LogsGet(username);
    co_return listOrEmpty<kc::UserLogRead>(answer.data);
}

rest::Future<std::optional<kc::UserLogUploadInfo>> ServerGateway::createLogDeposit(
    QString fileName, QString reason) {
    const auto answer =
        co_await kaplet().getLogsApi().depositLogCreateApiV2LogsDepositCreatePost(fileName, reason);
    co_return answer.data;
}

rest::Future<rest::Unit> ServerGateway::confirmLogDeposit(QString key) {
    co_await kaplet().getLogsApi().depositLogConfirmApiV2LogsDepositConfirmPost(key);
    co_return rest::Unit{};
}

}  // namespace vardelo
