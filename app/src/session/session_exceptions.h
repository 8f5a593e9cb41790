#pragma once

// The failures of the sign-in operations (ApiClient::login and ApiClient::getUserMe). The
// sign-in error dialog chooses its title by the class. Each has one message and the text
// form "<class name>: <message>", which what() answers too.

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace vardelo {

class SessionException : public std::exception {
  public:
    const QString& message() const { return message_; }
    QString toString() const { return QString::fromStdString(text_); }
    const char* what() const noexcept override { return text_.c_str(); }

  protected:
    SessionException(const char* className, QString message)
        : message_(std::move(message)),
          text_(std::string(className) + ": " + message_.toStdString()) {}

  private:
    QString message_;
    std::string text_;
};

// An unexpected status or any other failed request.
class ServerException : public SessionException {
  public:
    explicit ServerException(QString message)
        : SessionException("ServerException", std::move(message)) {}
};

// A connection time-out or connection failure during sign-in, or an answer that came too
// slowly to be read: then `slow` names who answers too slowly.
class NetworkException : public SessionException {
  public:
    enum class Slow { no, server, signInService };
    explicit NetworkException(QString message, Slow slow = Slow::no)
        : SessionException("NetworkException", std::move(message)), slow_(slow) {}
    Slow slow() const { return slow_; }

  private:
    Slow slow_;
};

// Rejected credentials.
class AuthenticationException : public SessionException {
  public:
    explicit AuthenticationException(QString message)
        : SessionException("AuthenticationException", std::move(message)) {}
};

// HTTP 403.
class ForbiddenException : public SessionException {
  public:
    explicit ForbiddenException(QString message)
        : SessionException("ForbiddenException", std::move(message)) {}
};

// An operation that needs a state the session is not in (no server chosen, nobody signed
// in, no scope selected).
class SessionStateError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

}  // namespace vardelo
