#include "screens/sync/agent_reachability.h"

#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "utils/error_texts.h"

namespace vardelo {

bool isAgentUnreachable(std::exception_ptr error) {
    return rest::classifyNoAnswer(error) == rest::NoAnswer::unreachable;
}

bool isAgentAnswerTooLarge(std::exception_ptr error) {
    return rest::classifyNoAnswer(error) == rest::NoAnswer::tooLarge;
}

QString agentAnswerTooLargeText() { return QStringLiteral("The agent's answer was refused as too large"); }

QString agentFailureText(std::exception_ptr error) {
    return isAgentAnswerTooLarge(error) ? agentAnswerTooLargeText() : extractApiErrorMessage(error);
}

}  // namespace vardelo
