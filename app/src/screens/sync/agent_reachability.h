#pragma once

// Whether a failed agent request means that the agent cannot be reached, as opposed to an
// agent that answered with an error: the console's polling loops slow down on the former.
// The reading is rest's classifyNoAnswer, shared with the session and the dataset list.

#include <QString>
#include <exception>

namespace vardelo {

// True for a connection that failed or went silent (refused, reset, a connect, send or
// receive time-out, or a step whose inner failure is one of these). False for a cancellation,
// for an answer refused as too large or one that came too slowly (the agent is there, it
// began to answer), for any error that carries the
// agent's answer, for anything that is not a request error, and for no error.
bool isAgentUnreachable(std::exception_ptr error);
// No connection to the agent could be made (refused, reset, a connect time-out): nothing runs
// there. An agent that took the connection and then went silent or slow is there.
bool isAgentAway(std::exception_ptr error);
// "The sync agent is not answering: ..." for an agent that took the connection and went silent.
QString agentSilentText();
// The agent answered with more than the client keeps.
bool isAgentAnswerTooLarge(std::exception_ptr error);
// "The agent's answer was refused as too large".
QString agentAnswerTooLargeText();
// The agent began its answer but sent it slower than the read's floor.
bool isAgentTooSlow(std::exception_ptr error);
// "The agent answers too slowly: ..."
QString agentTooSlowText();
// What a view says of a failed agent request it shows: those texts for a refused or a too slow
// answer, else the agent's own message.
QString agentFailureText(std::exception_ptr error);

}  // namespace vardelo
