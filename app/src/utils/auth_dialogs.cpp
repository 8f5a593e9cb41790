/*
 * Turns the exception of a failed login into a title and a text, and shows them in a warning box
 * over the given page. The box opens without blocking, so the caller carries on while it is still
 * on screen.
 */
#include "utils/auth_dialogs.h"

#include <QMessageBox>
#include <QWidget>

#include "api_client/session_exceptions.h"

namespace vardelo {

AuthErrorText AuthDialogs::authenticationErrorText(std::exception_ptr failure) {
    try {
        // A null failure throws nothing and, like an exception of another type, ends at the
        // general text below.
        if (failure) std::rethrow_exception(failure);
    } catch (const ForbiddenException& e) {
        return {QStringLiteral("Access Denied"), e.message()};
    } catch (const AuthenticationException& e) {
        return {QStringLiteral("Authentication Error"), e.message()};
    } catch (const NetworkException&) {
        return {QStringLiteral("Network Error"), QStringLiteral("Network connection error occurred during login.")};
    } catch (const ServerException& e) {
        return {QStringLiteral("Server Error"), e.message()};
    } catch (...) {
    }
    return {QStringLiteral("Error"),
            QStringLiteral("An unexpected error occurred. Please try again or contact your administrator.")};
}

void AuthDialogs::showAuthenticationError(QWidget* page, std::exception_ptr failure) {
    if (!page) return;
    const AuthErrorText text = authenticationErrorText(failure);
    // The text may carry the server's own reason phrase: never taken as markup.
    auto* box = new QMessageBox(QMessageBox::Warning, text.title, QString(), QMessageBox::Ok, page);
    box->setTextFormat(Qt::PlainText);
    box->setText(text.text);
    // open() returns at once, so the box lives on the heap and frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace vardelo
