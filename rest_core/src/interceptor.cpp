/*
 * Gives a step in a request, response or error chain its ways to answer, through callbacks handed
 * over at construction. The methods next, resolve and reject test one common flag before they move
 * their argument into the matching callback. After a resolve, a later reject on any copy therefore
 * returns without calling anything, and its caller gets no sign of that.
 */
#include "rest/interceptor.h"

namespace rest {

// Each handler answers once; the state is shared by its copies.

struct RequestHandler::State {
  Next next;
  Resolve resolve;
  Reject reject;
  bool used = false;
};

RequestHandler::RequestHandler(Next next, Resolve resolve, Reject reject)
    : state_(std::make_shared<State>(State{std::move(next), std::move(resolve), std::move(reject)})) {}

void RequestHandler::next(RequestOptions options) const {
  // The exchange marks the handler as spent before the callback runs, so a callback that comes
  // back to this handler finds it used. The flag is a plain bool, so calls on copies must not
  // race.
  if (std::exchange(state_->used, true)) return;
  state_->next(std::move(options));
}

void RequestHandler::resolve(Response response) const {
  if (std::exchange(state_->used, true)) return;
  state_->resolve(std::move(response));
}

void RequestHandler::reject(RequestError error, bool runErrorSteps) const {
  if (std::exchange(state_->used, true)) return;
  state_->reject(std::move(error), runErrorSteps);
}

struct ResponseHandler::State {
  Next next;
  Next resolve;
  Reject reject;
  bool used = false;
};

ResponseHandler::ResponseHandler(Next next, Next resolve, Reject reject)
    : state_(std::make_shared<State>(State{std::move(next), std::move(resolve), std::move(reject)})) {}

void ResponseHandler::next(Response response) const {
  if (std::exchange(state_->used, true)) return;
  state_->next(std::move(response));
}

void ResponseHandler::resolve(Response response) const {
  if (std::exchange(state_->used, true)) return;
  state_->resolve(std::move(response));
}

void ResponseHandler::reject(RequestError error, bool runErrorSteps) const {
  if (std::exchange(state_->used, true)) return;
  state_->reject(std::move(error), runErrorSteps);
}

struct ErrorHandler::State {
  Next next;
  Resolve resolve;
  // An error step rejects with just the error, so this shares the type of next and carries no
  // runErrorSteps.
  Next reject;
  bool used = false;
};

ErrorHandler::ErrorHandler(Next next, Resolve resolve, Next reject)
    : state_(std::make_shared<State>(State{std::move(next), std::move(resolve), std::move(reject)})) {}

void ErrorHandler::next(RequestError error) const {
  if (std::exchange(state_->used, true)) return;
  state_->next(std::move(error));
}

void ErrorHandler::resolve(Response response) const {
  if (std::exchange(state_->used, true)) return;
  state_->resolve(std::move(response));
}

void ErrorHandler::reject(RequestError error) const {
  if (std::exchange(state_->used, true)) return;
  state_->reject(std::move(error));
}

}  // namespace rest
