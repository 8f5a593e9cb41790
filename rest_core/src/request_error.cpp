/*
 * Turns failed requests into text for people and into one reason why no usable answer came.
 * Failures travel as an exception_ptr; asRequestError rethrows one to learn whether it holds a
 * RequestError and copies it out. The pointer form of classifyNoAnswer builds on that and hands
 * the copy to the form that reads kind, response and cause. That form asks asRequestError again
 * for a nested cause, so the reason inside a wrapping error is found.
 */
#include "rest/request_error.h"
#include "rest/no_answer.h"

namespace rest {

// what_ is built from the member message_, because the parameter message has been moved from by
// then. This needs message_ to be declared before what_ in the class, as members are initialized
// in declaration order.
RequestError::RequestError(Kind kind, RequestOptions request, QString message, std::optional<Response> response,
                           QString cause, std::exception_ptr causeException)
    : kind_(kind),
      request_(std::move(request)),
      message_(std::move(message)),
      response_(std::move(response)),
      cause_(std::move(cause)),
      causeException_(std::move(causeException)),
      what_(message_.toStdString()) {}

QString RequestError::kindName(Kind kind) {
  switch (kind) {
    case Kind::ConnectionTimeout:
      return QStringLiteral("connection time-out");
    case Kind::SendTimeout:
      return QStringLiteral("send time-out");
    case Kind::ReceiveTimeout:
      return QStringLiteral("receive time-out");
    case Kind::AnswerDeadline:
      return QStringLiteral("answer deadline");
    case Kind::TooSlow:
      return QStringLiteral("too slow");
    case Kind::TooLarge:
      return QStringLiteral("too large");
    case Kind::BadCertificate:
      return QStringLiteral("bad certificate");
    case Kind::BadResponse:
      return QStringLiteral("bad response");
    case Kind::Cancel:
      return QStringLiteral("cancel");
    case Kind::ConnectionError:
      return QStringLiteral("connection error");
    case Kind::TooManyRedirects:
      return QStringLiteral("too many redirects");
    case Kind::TokenNotRefreshed:
      return QStringLiteral("token not refreshed");
    case Kind::Unknown:
      return QStringLiteral("unknown");
  }
  // Reached only by a value outside the listed kinds.
  return QStringLiteral("unknown");
}

QString RequestError::toString() const {
  // Both arguments go into one arg call, so a "%1" inside the message stays as it is.
  QString text = QStringLiteral("RequestError [%1]: %2").arg(kindName(kind_), message_);
  // The cause is added only if the message does not already contain it: message "failed" with
  // cause "disk full" ends in "failed (disk full)", while "failed: disk full" stays unchanged.
  if (!cause_.isEmpty() && !message_.contains(cause_)) text += QStringLiteral(" (") + cause_ + QLatin1Char(')');
  return text;
}

std::optional<RequestError> asRequestError(std::exception_ptr error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const RequestError& e) {
    return e;
  } catch (...) {
    return std::nullopt;
  }
}

NoAnswer classifyNoAnswer(const RequestError& error) {
  // A step that failed on a transport failure of its own (a refresh that found no server).
  if (error.kind() == RequestError::Kind::Unknown) {
    // This runs before the response check, so a step that has a response but failed on a refused
    // connection reads as unreachable. An Unknown cause is not followed, which keeps the recursion
    // to one level.
    if (const auto cause = asRequestError(error.causeException());
        cause && cause->kind() != RequestError::Kind::Unknown)
      return classifyNoAnswer(*cause);
  }
  // These two kinds keep their own reason even when the error carries a response.
  switch (error.kind()) {
    case RequestError::Kind::TooLarge:
      return NoAnswer::tooLarge;
    case RequestError::Kind::TokenNotRefreshed:
      return NoAnswer::tokenNotRefreshed;
    default:
      break;
  }
  if (error.hasResponse()) return NoAnswer::answered;
  switch (error.kind()) {
    case RequestError::Kind::ConnectionTimeout:
    case RequestError::Kind::SendTimeout:
    case RequestError::Kind::ReceiveTimeout:
    case RequestError::Kind::ConnectionError:
      return NoAnswer::unreachable;
    case RequestError::Kind::AnswerDeadline:
    case RequestError::Kind::TooSlow:
      return NoAnswer::tooSlow;
    case RequestError::Kind::Cancel:
      return NoAnswer::cancelled;
    case RequestError::Kind::BadCertificate:
      return NoAnswer::certificate;
    default:
      // Among others, an Unknown error without a response or a deciding cause ends here.
      return NoAnswer::other;
  }
}

NoAnswer classifyNoAnswer(std::exception_ptr failure) {
  const auto error = asRequestError(failure);
  // A null pointer or an exception of another type counts as answered, since it reports no
  // transport failure.
  return error ? classifyNoAnswer(*error) : NoAnswer::answered;
}

QString errorText(std::exception_ptr error) {
  // Rethrowing a null pointer is undefined, so it is turned into an empty text first.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const RequestError& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

}  // namespace rest
