/*
 * Checks the input of the resource and bucket dialogs and sends their create requests through the
 * gateway. Both submissions are coroutines that take the same path: refuse while a request runs,
 * validate, send, then either log and show the failure or call the success callback and ask the
 * dialog to close. The submitting flag guards the time in which the coroutine is suspended, and
 * the open flag decides whether a result may still reach the dialog.
 */
#include "screens/scope_mgmt/storage_dialog_models.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/stack_trace.h"
#include "session/api_client.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// Only a text of length zero fails; blanks count as input.
std::optional<QString> required(const QString& text, const char* message) {
    if (text.isEmpty()) return QString::fromLatin1(message);
    return std::nullopt;
}

// The failure's own text names the request, never its body: neither key reaches the log.
void logFailure(ServerGateway& gateway, const QString& prefix, std::exception_ptr failure) {
    gateway.session().log().e(prefix + exceptionText(failure));
}

}  // namespace

ResourceDialogModel::ResourceDialogModel(ServerGateway& gateway, std::function<void()> onSuccess)
    : gateway_(gateway), onSuccess_(std::move(onSuccess)) {}

// Both limits are allowed: 5 and 100 characters pass, 4 and 101 fail.
std::optional<QString> ResourceDialogModel::nameRule(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Please enter a name");
    if (text.size() < 5 || text.size() > 100)
        return QStringLiteral("Name must be between 5 and 100 characters");
    return std::nullopt;
}

bool ResourceDialogModel::hasChanges() const {
    return !name.isEmpty() || !endpoint.isEmpty() || !region.isEmpty() || !accessKey.isEmpty() ||
           !secretKey.isEmpty() || isPublic || type != kFirstType;
}

// The results fill ResourceFieldErrors by position, so their order must follow its fields. Every
// rule runs, so one press can report several fields; the region has none because it is optional.
ResourceFieldErrors ResourceDialogModel::validate() const {
    return {nameRule(name), required(endpoint, "Please enter an endpoint"),
            required(accessKey, "Please enter an access key"),
            required(secretKey, "Please enter a secret key")};
}

kc::S3ResourceCreate ResourceDialogModel::buildResource() const {
    return kc::S3ResourceCreate::make([&](kc::S3ResourceCreateBuilder& b) {
        b.name(name.toStdString()).type(type).endpoint(endpoint.toStdString());
        if (!region.isEmpty()) b.region(region.toStdString());
        b.accessKey(accessKey.toStdString()).secretKey(secretKey.toStdString()).public_(isPublic);
    });
}

rest::Future<bool> ResourceDialogModel::_handleSubmit() {
    if (submitting_) co_return false;
    // Keeps the model alive while the request is pending, even if the dialog drops its own
    // pointer. It requires that a shared pointer already owns the model.
    auto self = shared_from_this();
    fieldErrors_ = validate();
    if (!fieldErrors_.ok()) {
        emit changed();
        co_return false;
    }
    errorText_.reset();
    submitting_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        // The body is built before the wait, so edits made while the request runs do not change
        // it.
        co_await gateway_.createS3Resource(buildResource());
    } catch (...) {
        // The exception is held rather than handled here, so that success and failure both pass
        // the line that clears the submitting flag.
        failure = std::current_exception();
    }
    submitting_ = false;
    if (failure) {
        logFailure(gateway_, QStringLiteral("Failed to create resource: "), failure);
        // After closing, a failure is still logged but no longer shown.
        if (open_) {
            errorText_ = extractApiErrorMessage(failure);
            emit changed();
        }
        co_return false;
    }
    // Runs even when the dialog has closed, because the resource now exists and the caller's list
    // is out of date.
    if (onSuccess_) onSuccess_();
    if (open_) emit closeRequested();
    co_return true;
}

NewBucketDialogModel::NewBucketDialogModel(ServerGateway& gateway, kc::S3ResourceRead resource,
                                           std::function<void()> onSuccess)
    : gateway_(gateway), resource_(std::move(resource)), onSuccess_(std::move(onSuccess)) {}

// The order decides the message: "-a" is reported as too short, "a--b" passes length and
// characters and fails on the double dash, and "-ab" gets as far as the last rule.
std::optional<QString> NewBucketDialogModel::bucketNameRule(const QString& text) {
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9-]+$"));
    if (text.isEmpty()) return QStringLiteral("Please enter a bucket name");
    if (text.size() < 3 || text.size() > 63)
        return QStringLiteral("Bucket name must be 3-63 characters long");
    if (!allowed.match(text).hasMatch())
        return QStringLiteral("Use only lowercase letters, numbers, and dashes");
    if (text.contains(QLatin1String("--"))) return QStringLiteral("Double dashes are not allowed");
    if (text.startsWith(QLatin1Char('-')) || text.endsWith(QLatin1Char('-')))
        return QStringLiteral("Bucket name cannot start or end with a dash");
    return std::nullopt;
}

rest::Future<bool> NewBucketDialogModel::create() {
    if (submitting_) co_return false;
    auto self = shared_from_this();
    // Assigned on each accepted press, so a valid name also clears the message of an earlier one.
    nameError_ = bucketNameRule(bucketName);
    if (nameError_) {
        emit changed();
        co_return false;
    }
    submitting_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await gateway_.createS3Bucket(bucketName, isPublic,
                                         QString::fromStdString(resource_.resourceUuid()));
    } catch (...) {
        failure = std::current_exception();
    }
    submitting_ = false;
    if (failure) {
        logFailure(gateway_, QStringLiteral("Failed to create bucket: "), failure);
        if (open_) {
            errorText_ =
                QStringLiteral("Failed to create bucket. ") + extractApiErrorMessage(failure);
            emit changed();
        }
        co_return false;
    }
    if (onSuccess_) onSuccess_();
    if (open_) emit closeRequested();
    co_return true;
}

}  // namespace vardelo
