#pragma once

#include "rest/request.h"
#include "rest/request_error.h"
#include "rest/response.h"

#include <functional>
#include <memory>

namespace rest {

// Each step of an interceptor ends by calling exactly one method of its handler, now or
// later (an interceptor may wait for other asynchronous work first). Further calls on
// the same handler are ignored.

class RequestHandler {
 public:
  using Next = std::function<void(RequestOptions)>;
  using Resolve = std::function<void(Response)>;
  using Reject = std::function<void(RequestError, bool runErrorSteps)>;

  RequestHandler(Next next, Resolve resolve, Reject reject);

  // Passes the (possibly changed) request on to the next interceptor, then the network.
  void next(RequestOptions options) const;
  // Answers the request without sending it; the caller gets this answer.
  void resolve(Response response) const;
  // Refuses the request. The error goes straight to the caller unless runErrorSteps.
  void reject(RequestError error, bool runErrorSteps = false) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class ResponseHandler {
 public:
  using Next = std::function<void(Response)>;
  using Reject = std::function<void(RequestError, bool runErrorSteps)>;

  ResponseHandler(Next next, Next resolve, Reject reject);

  void next(Response response) const;
  // Completes with this answer, skipping the remaining answer steps.
  void resolve(Response response) const;
  void reject(RequestError error, bool runErrorSteps = false) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class ErrorHandler {
 public:
  using Next = std::function<void(RequestError)>;
  using Resolve = std::function<void(Response)>;

  ErrorHandler(Next next, Resolve resolve, Next reject);

  // Passes the error (this one or a replacement) on to the next error step.
  void next(RequestError error) const;
  // Turns the failure into this answer; the caller gets it as a success.
  void resolve(Response response) const;
  // Fails the request with this error at once, skipping the remaining error steps.
  void reject(RequestError error) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A step of the HTTP client's chain. Request steps run in chain order before sending,
// answer steps in chain order after an accepted answer, error steps in chain order
// after any failure (a refused status, a transport failure, a time-out, a cancellation).
class Interceptor {
 public:
  virtual ~Interceptor() = default;
  virtual void onRequest(RequestOptions options, RequestHandler handler) { handler.next(std::move(options)); }
  virtual void onResponse(Response response, ResponseHandler handler) { handler.next(std::move(response)); }
  virtual void onError(RequestError error, ErrorHandler handler) { handler.next(std::move(error)); }
};

}  // namespace rest
