/*
 * Sorts failed agent requests into kinds and words them for the views. The readings start from
 * rest::classifyNoAnswer; isAgentAway() then looks at the request error's own kind to narrow the
 * result.
 */
#include "screens/sync/agent_reachability.h"

#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "utils/error_texts.h"

namespace vardelo {

bool isAgentUnreachable(std::exception_ptr error) {
    return rest::classifyNoAnswer(error) == rest::NoAnswer::unreachable;
}

bool isAgentAway(std::exception_ptr error) {
    // The broad test goes first: a failure that does not count as unreachable cannot count as
    // away.
    if (!isAgentUnreachable(error)) return false;
    auto request = rest::asRequestError(error);
    // A step's failure is read by its cause, as the reading above does.
    if (request && request->kind() == rest::RequestError::Kind::Unknown)
        if (auto cause = rest::asRequestError(request->causeException())) request = cause;
    if (!request) return false;
    using Kind = rest::RequestError::Kind;
    // A receive time-out passes the first test but is neither of these kinds, so the agent counts
    // as present.
    return request->kind() == Kind::ConnectionError || request->kind() == Kind::ConnectionTimeout;
}

QString agentSilentText() {
    return QStringLiteral("The sync agent is not answering: it took the request but sent nothing back in time. "
                          "It is asked again at the next pass.");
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
    // The two special answers are tested first; the rest falls through to the text taken from the
    // error itself.
    if (isAgentAnswerTooLarge(error)) return agentAnswerTooLargeText();
    if (isAgentTooSlow(error)) return agentTooSlowText();
    return extractApiErrorMessage(error);
}

}  // namespace vardelo
