#pragma once

#include "rest/request.h"
#include "rest/response.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace rest {

// The failure of a request. It keeps the request and, when one came, the answer.
class RequestError : public std::exception {
 public:
  enum class Kind {
    ConnectionTimeout,  // no connection within the connect time-out
    SendTimeout,        // the body did not go out within the send time-out
    ReceiveTimeout,     // no answer data within the receive time-out (the idle wait)
    AnswerDeadline,     // the whole answer did not come within the request's deadline
    TooSlow,            // a streamed answer came slower than the request's rate floor
    TooLarge,           // the answer was larger than the request keeps
    BadCertificate,     // the TLS handshake failed
    BadResponse,        // a status the request does not accept; the answer is kept
    Cancel,             // cancelled through its token
    ConnectionError,    // refused, unreachable, dropped
    TooManyRedirects,   // more redirects than allowed; the last answer is kept
    TokenNotRefreshed,  // not sent: the request's credential had expired and was not renewed
    Unknown,            // anything else: a body that cannot be encoded, an answer that cannot be decoded
  };

  RequestError(Kind kind, RequestOptions request, QString message, std::optional<Response> response = std::nullopt,
               QString cause = {}, std::exception_ptr causeException = nullptr);

  Kind kind() const { return kind_; }
  const RequestOptions& request() const { return request_; }
  RequestOptions& request() { return request_; }
  const std::optional<Response>& response() const { return response_; }
  bool hasResponse() const { return response_.has_value(); }
  // The answer's status, or 0 without an answer.
  int statusCode() const { return response_ ? response_->statusCode : 0; }
  const QString& message() const { return message_; }
  // The text of the underlying failure (a decoding error, Qt's network error text), or empty.
  const QString& cause() const { return cause_; }
  std::exception_ptr causeException() const { return causeException_; }

  const char* what() const noexcept override { return what_.c_str(); }

  static QString kindName(Kind kind);
  // "RequestError [kind]: message".
  QString toString() const;

 private:
  Kind kind_;
  RequestOptions request_;
  QString message_;
  std::optional<Response> response_;
  QString cause_;
  std::exception_ptr causeException_;
  std::string what_;
};

// The RequestError inside an exception pointer, if that is what it holds.
std::optional<RequestError> asRequestError(std::exception_ptr error);
// The text of any failure held in an exception pointer.
QString errorText(std::exception_ptr error);

}  // namespace rest
