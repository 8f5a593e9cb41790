// Which failed agent requests mean that the agent cannot be reached.

#include <gtest/gtest.h>

#include <stdexcept>

#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "screens/sync/agent_reachability.h"

namespace vardelo {
namespace {

using Kind = rest::RequestError::Kind;

// Builds failed agent requests as exception pointers and checks how they are classed: agent
// unreachable, answer too slow, or answer refused for its size. The helper here makes a request
// error of a chosen kind, with a status 500 answer attached on request and an optional inner
// cause. The tests hand such errors straight to the classifying functions, so nothing is sent and
// no agent has to run. Kind, attached answer and cause are varied between the cases to show which
// of them decides the result.
std::exception_ptr requestError(Kind kind, bool withResponse, std::exception_ptr cause = nullptr) {
    std::optional<rest::Response> response;
    if (withResponse) {
        rest::Response r;
        r.statusCode = 500;
        response = r;
    }
    return std::make_exception_ptr(rest::RequestError(kind, rest::RequestOptions{}, "failed", response, {}, cause));
}

TEST(AgentReachability, EachFailureByItsKindAnswerAndCause) {
    // Used twice below: once as the failure itself, and once as the inner cause of an error that
    // carries an answer, where the cause alone turns the result from reachable to unreachable.
    const auto refused = requestError(Kind::ConnectionError, false);
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool unreachable;
    };
    // Kind::Unknown with an answer appears three times: without a cause it is reachable, with the
    // refused connection inside it is unreachable, with a runtime_error inside it is reachable
    // again.
    const Case cases[] = {
        {"no error", nullptr, false},
        {"not a request error", std::make_exception_ptr(std::runtime_error("x")), false},
        {"connection refused or reset", refused, true},
        {"connection time-out", requestError(Kind::ConnectionTimeout, false), true},
        {"cancelled", requestError(Kind::Cancel, false), false},
        {"HTTP error status", requestError(Kind::BadResponse, true), false},
        {"undecodable body with the answer kept", requestError(Kind::Unknown, true), false},
        {"receive time-out without an answer", requestError(Kind::ReceiveTimeout, false), true},
        {"send time-out without an answer", requestError(Kind::SendTimeout, false), true},
        // The agent is there but cannot be trusted: its own failure text, not "not running".
        {"bad certificate without an answer", requestError(Kind::BadCertificate, false), false},
        {"an answer refused as too large",
         std::make_exception_ptr(rest::RequestError(Kind::TooLarge, rest::RequestOptions{},
                                                    "The answer is too large: more than 16 bytes")),
         false},
        // The agent began to answer, too slowly: a failed read, not an agent that is away.
        {"the whole answer past its deadline", requestError(Kind::AnswerDeadline, false), false},
        {"an answer below the rate floor", requestError(Kind::TooSlow, false), false},
        {"refused before it went out", requestError(Kind::Unknown, false), false},
        {"an answer whose inner failure is a dropped connection", requestError(Kind::Unknown, true, refused), true},
        {"an answer whose inner failure is something else",
         requestError(Kind::Unknown, true, std::make_exception_ptr(std::runtime_error("decode"))), false},
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed name tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(isAgentUnreachable(c.error), c.unreachable) << c.name;
}

TEST(AgentReachability, AnAnswerBelowTheFloorIsSaidTooSlow) {
    const auto slow = requestError(Kind::TooSlow, false);
    EXPECT_TRUE(isAgentTooSlow(slow));
    EXPECT_EQ(agentFailureText(slow), agentTooSlowText());
    // The cause is searched too: the outer kind is Unknown, yet the TooSlow error inside it is
    // enough.
    EXPECT_TRUE(isAgentTooSlow(requestError(Kind::Unknown, false, slow)));
    for (const Kind other : {Kind::ReceiveTimeout, Kind::ConnectionError, Kind::TooLarge, Kind::Unknown})
        EXPECT_FALSE(isAgentTooSlow(requestError(other, false))) << rest::RequestError::kindName(other).toStdString();
}

TEST(AgentReachability, OnlyAnAnswerRefusedForItsSizeIsTooLarge) {
    // Made without requestError, which fixes the message to "failed"; here the wording matters, as
    // the next check repeats it under another kind.
    const auto tooLarge = std::make_exception_ptr(rest::RequestError(
        Kind::TooLarge, rest::RequestOptions{}, "The answer is too large: more than 16 bytes"));
    EXPECT_TRUE(isAgentAnswerTooLarge(tooLarge));
    // The kind decides, not a message that reads like it.
    EXPECT_FALSE(isAgentAnswerTooLarge(std::make_exception_ptr(rest::RequestError(
        Kind::Unknown, rest::RequestOptions{}, "The answer is too large: more than 16 bytes"))));
    EXPECT_FALSE(isAgentAnswerTooLarge(requestError(Kind::Unknown, false)));
    EXPECT_FALSE(isAgentAnswerTooLarge(requestError(Kind::ReceiveTimeout, false)));
    // A null pointer means no error and must be accepted as input.
    EXPECT_FALSE(isAgentAnswerTooLarge(nullptr));
}

}  // namespace
}  // namespace vardelo
