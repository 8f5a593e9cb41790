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

bool isAgentTooSlow(std::exception_ptr error) {
    return rest::classifyNoAnswer(error) == rest::NoAnswer::tooSlow;
}

QString agentTooSlowText() {
    return QStringLiteral("The agent answers too slowly: its answer was not read. It is asked again at the next pass.");
}

QString agentFailureText(std::exception_ptr error) {
    if (isAgentAnswerTooLarge(error)) return agentAnswerTooLargeText();
    if (isAgentTooSlow(error)) return agentTooSlowText();
    return extractApiErrorMessage(error);
}

}  // namespace vardelo
