#include "screens/schema_mgmt/schema_dialog_model.h"

#include <QPointer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "logging/uncaught_errors.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace kc = kaplet_client;

SchemaDialogModel::SchemaDialogModel(std::optional<kc::SchemaReadV3> record,
                                     std::function<void()> callback, ApiClient* session,
                                     applog::AppLogger* log, QObject* parent)
    : QObject(parent),
      record_(std::move(record)),
      callback_(std::move(callback)),
      session_(session),
      log_(log),
      newUuid_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    if (record_) {
        name = QString::fromStdString(record_->name());
        description = QString::fromStdString(record_->description().value_or(std::string()));
        schema_ = schemaFromSchemaRead(*record_);
    }
    openedName_ = name;
    openedDescription_ = description;
    openedSchema_ = schema_;
}

bool SchemaDialogModel::hasChanges() const {
    return name != openedName_ || description != openedDescription_ || !(schema_ == openedSchema_);
}

QString SchemaDialogModel::title() const {
    return record_ ? QStringLiteral("Edit Schema: ") + QString::fromStdString(record_->name())
                   : QStringLiteral("Add New Schema");
}

void SchemaDialogModel::logFailure(std::exception_ptr failure) const {
    applog::AppLogger& log = log_ ? *log_ : logger();
    log.e(exceptionText(failure) + QLatin1Char('\n') + applog::StackTrace::current().toString());
}

void SchemaDialogModel::_onSubmitClicked() {
    if (saving_) return;
    cleanupAttributes(schema_);
    emit schemaChanged();
    ApiClient& session = session_ ? *session_ : ApiClient::instance();
    const kc::SchemaDefinitionV3Input definition = schemaDefinition(schema_);
    rest::Future<rest::Unit> request;
    if (!record_) {
        const kc::SchemaCreateV3 body = kc::SchemaCreateV3::make([&](kc::SchemaCreateV3Builder& b) {
            b.uuid(newUuid_.toStdString())
                .name(name.toStdString())
                .description(description.toStdString());
            b.schema(definition);
        });
        request =
            session.getSchemasApi().createSchemaApiV3SchemasPost(body).then([](const auto&) {});
    } else {
        const kc::SchemaUpdateV3 body = kc::SchemaUpdateV3::make([&](kc::SchemaUpdateV3Builder& b) {
            b.name(name.toStdString()).description(description.toStdString());
            b.schema(definition);
        });
        request = session.getSchemasApi()
                      .updateSchemaApiV3SchemasSchemaUuidPatch(
                          body, QString::fromStdString(record_->uuid()))
                      .then([](const auto&) {});
    }
    saving_ = true;
    emit savingChanged(true);
    QPointer<SchemaDialogModel> self = this;
    auto callback = callback_;
    request.onFinished([self, callback](const rest::Future<rest::Unit>& f) {
        if (self) {
            self->saving_ = false;
            emit self->savingChanged(false);
        }
        if (f.hasError()) {
            if (!rest::asRequestError(f.error())) {
                reportUncaughtError(UncaughtSource::runtime, exceptionText(f.error()));
                return;
            }
            if (self) {
                self->logFailure(f.error());
                emit self->message(extractApiErrorMessage(f.error()), true);
            }
        } else if (self) {
            emit self->closeRequested();
        }
        if (callback) callback();
    });
}

void SchemaDialogModel::_deleteSchema() {
    if (!record_) return;
    ApiClient& session = session_ ? *session_ : ApiClient::instance();
    QPointer<SchemaDialogModel> self = this;
    auto callback = callback_;
    session.getSchemasApi()
        .deleteSchemaApiV3SchemasSchemaUuidDelete(QString::fromStdString(record_->uuid()))
        .onFinished([self, callback](const rest::Future<rest::Response>& f) {
            if (!self) return;
            if (f.hasError()) {
                if (!rest::asRequestError(f.error())) {
                    reportUncaughtError(UncaughtSource::runtime, exceptionText(f.error()));
                    return;
                }
                self->logFailure(f.error());
                emit self->message(
                    QStringLiteral("Failed to delete schema: ") + extractApiErrorMessage(f.error()),
                    true);
                return;
            }
            emit self->message(QStringLiteral("Schema deleted successfully"), false);
            if (callback) callback();
            emit self->closeRequested();
        });
}

}  // namespace vardelo
