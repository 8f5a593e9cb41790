#include "widgets/auth_dialogs.h"

#include "session/session_exceptions.h"

namespace vardelo {

AuthErrorText AuthDialogs::authenticationErrorText(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ForbiddenException& e) {
        return {QStringLiteral("Access Denied"), e.message()};
    } catch (const AuthenticationException& e) {
        return {QStringLiteral("Authentication Error"), e.message()};
    } catch (const NetworkException&) {
        return {QStringLiteral("Network Error"),
                QStringLiteral("Network connection error occurred during login.")};
    } catch (const ServerException& e) {
        return {QStringLiteral("Server Error"), e.message()};
    } catch (...) {
    }
    return {QStringLiteral("Error"),
            QStringLiteral(
                "An unexpected error occurred. Please try again or contact your administrator.")};
}

}  // namespace vardelo
