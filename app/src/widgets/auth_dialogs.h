#pragma once

#include <QString>

#include <exception>

namespace vardelo {

// The title and text of the sign-in error dialog for a failure.
struct AuthErrorText {
    QString title;
    QString text;
};

class AuthDialogs {
  public:
    AuthDialogs() = delete;

    // Chooses by the failure's class: ForbiddenException "Access Denied", Authentication-
    // Exception "Authentication Error", ServerException "Server Error" (each with its
    // message), NetworkException "Network Error" with a fixed text, anything else "Error".
    static AuthErrorText authenticationErrorText(std::exception_ptr failure);
};

}  // namespace vardelo
