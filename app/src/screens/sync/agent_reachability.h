#pragma once

// Whether a failed agent request means that the agent cannot be reached, as opposed to an
// agent that answered with an error: the console's polling loops slow down on the former.

#include <exception>

namespace vardelo {

// True for a connection time-out or connection error (refused, reset, unreachable: this
// client raises no bare socket errors), and for the other request errors that got no answer
// from the agent or whose inner failure is a connection error. False for a cancellation, for
// any error that carries the agent's answer (an HTTP error status, a body that did not fit its
// record), for anything that is not a request error, and for no error.
bool isAgentUnreachable(std::exception_ptr error);

}  // namespace vardelo
