/*
 * Removes the query part of links from transfer failures before they are logged or passed on.
 */
#include "utils/transfer_support.h"

#include <optional>

#include "rest/request_error.h"
#include "utils/safe_paths.h"
#include "ui_common/outside_text.h"

namespace vardelo::transfer {

namespace {

// The query parameters are held apart from the address texts, so they are emptied as well.
void redactRequest(rest::RequestOptions& request) {
    request.baseUrl = ui::addressForLog(request.baseUrl);
    request.path = ui::addressForLog(request.path);
    request.query = rest::QueryParameters();
}

}  // namespace

std::exception_ptr redactedFailure(std::exception_ptr failure) {
    std::optional<rest::RequestError> error = rest::asRequestError(failure);
    if (!error) return failure;
    rest::RequestOptions request = error->request();
    redactRequest(request);
    // The answer carries its own copy of the request and the final address, so both need the same
    // treatment as the error's request.
    std::optional<rest::Response> response = error->response();
    if (response) {
        redactRequest(response->request);
        response->realUrl = QUrl(ui::addressForLog(response->realUrl.toString()));
    }
    return std::make_exception_ptr(rest::RequestError(
        error->kind(), std::move(request), ui::addressesRedactedIn(error->message()), std::move(response),
        ui::addressesRedactedIn(error->cause()), error->causeException()));
}

// Works on the finished text, so it also covers failures that redactedFailure returns unchanged.
QString failureText(std::exception_ptr failure) {
    return ui::addressesRedactedIn(rest::errorText(failure));
}

}  // namespace vardelo::transfer
