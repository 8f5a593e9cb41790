#include "widgets/auth_dialogs.h"

#include "rest/no_answer.h"
#include "session/session_exceptions.h"

namespace vardelo {

AuthErrorText AuthDialogs::authenticationErrorText(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ForbiddenException& e) {
        return {QStringLiteral("Access Denied"), e.message()};
    } catch (const AuthenticationException& e) {
        return {QStringLiteral("Authentication Error"), e.message()};
    } catch (const NetworkException& e) {
        // An answer too slow to be read is no failed connection: said as the start-up says it.
        if (e.slow() == NetworkException::Slow::server) return {QStringLiteral("Network Error"), kServerTooSlow};
        if (e.slow() == NetworkException::Slow::signInService)
            return {QStringLiteral("Network Error"), kSignInServiceTooSlow};
        return {QStringLiteral("Network Error"),
                QStringLiteral("Network connection error occurred during login.")};
    } catch (const ServerException& e) {
        return {QStringLiteral("Server Error"), e.message()};
    } catch (...) {
    }
    // A request of the sign-in's later steps (on the server) that came too slowly.
    if (rest::classifyNoAnswer(failure) == rest::NoAnswer::tooSlow)
        return {QStringLiteral("Network Error"), kServerTooSlow};
    return {QStringLiteral("Error"),
            QStringLiteral(
                "An unexpected error occurred. Please try again or contact your administrator.")};
}

}  // namespace vardelo
