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

    // Said of an answer too slow to be read, by whom it came from.
    static inline const QString kServerTooSlow =
        QStringLiteral("The server answers too slowly. Try again when the connection is better.");
    static inline const QString kSignInServiceTooSlow =
        QStringLiteral("The sign-in service answers too slowly. Try again when the connection is better.");

    // Chooses by the failure's class: ForbiddenException "Access Denied", Authentication-
    // Exception "Authentication Error", ServerException "Server Error" (each with its
    // message), NetworkException "Network Error" with a fixed text (one of the two above when
    // an answer came too slowly), anything else "Error" (or "Network Error" with kServerTooSlow
    // for a request too slow).
    static AuthErrorText authenticationErrorText(std::exception_ptr failure);
};

}  // namespace vardelo
