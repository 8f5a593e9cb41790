/*
 * Holds the working copy of one schema and decides what a save sends. The form starts from the
 * page's record and starts again from a fresh read if nothing was edited meanwhile; the loaded
 * values remember that start, and comparing with them yields both hasChanges() and the content of
 * an update. A new schema is sent whole, an existing one only where it differs, with its rules
 * merged into the schema as read at that moment. Results come back as signals, and the handlers
 * check a guarded pointer first because the dialog may have closed.
 */
#include "screens/schema_mgmt/schema_dialog_model.h"

#include <QHash>
#include <QPointer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "core/form_changes.h"
#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "logging/uncaught_errors.h"
#include "rest/request_error.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace kc = kaplet_client;

SchemaDialogModel::SchemaDialogModel(std::optional<kc::SchemaReadV3> record,
                                     std::function<void()> callback, ServerGateway& gateway,
                                     applog::AppLogger* log, QObject* parent)
    : QObject(parent),
      record_(std::move(record)),
      callback_(std::move(callback)),
      gateway_(gateway),
      log_(log),
      newUuid_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    if (record_) startFrom(*record_);
}

// Sets the form and the values it is compared with together, so untouched() holds right
// afterwards. record_ is left alone, which keeps title() at the name the dialog was opened with.
void SchemaDialogModel::startFrom(const kc::SchemaReadV3& record) {
    loaded_ = record;
    name = QString::fromStdString(record.name());
    description = QString::fromStdString(record.description().value_or(std::string()));
    schema_ = schemaFromSchemaRead(record);
    loadedName_ = name;
    loadedDescription_ = description;
    loadedSchema_ = schema_;
}

bool SchemaDialogModel::untouched() const {
    // The editor adds an empty accepted value when it shows the list; that is no edit.
    Schema now = schema_;
    Schema was = loadedSchema_;
    // Both sides are cleaned, so what the clean-up evens out does not count as an edit. It works
    // on copies, because asking for changes must not alter the form.
    cleanupAttributes(now);
    cleanupAttributes(was);
    return name == loadedName_ && description == loadedDescription_ && now == was;
}

namespace {

// Reads the whole list and picks the schema out of it; the result is empty when none has this
// uuid. The uuid is taken by value, as a reference to the caller's temporary would dangle after
// the first wait.
rest::Future<std::optional<kc::SchemaReadV3>> readSchema(ServerGateway& gateway, QString uuid) {
    for (auto& s : co_await gateway.getSchemas())
        if (QString::fromStdString(s.uuid()) == uuid) co_return s;
    co_return std::nullopt;
}

// A rule under its name and the how-many-th of that name it is, so that two rules of one
// name stay two.
struct KeyedRule {
    QString key;
    Attribute rule;
    bool operator==(const KeyedRule&) const = default;
};

std::vector<KeyedRule> keyedRules(const std::vector<Attribute>& rules) {
    std::vector<KeyedRule> out;
    QHash<QString, int> seen;
    // Rules named a, b, a get the numbers 0, 0 and 1. The separator keeps keys apart that would
    // otherwise run together: the eleventh "a" and the first "a1" would both give "a10".
    for (const Attribute& a : rules)
        out.push_back({a.name + QChar(0x1f) + QString::number(seen[a.name]++), a});
    return out;
}

}  // namespace

void SchemaDialogModel::load() {
    if (!record_) {
        loadDone_ = true;
        return;
    }
    QPointer<SchemaDialogModel> self = this;
    readSchema(gateway_, QString::fromStdString(record_->uuid()))
        .onFinished([self](const rest::Future<std::optional<kc::SchemaReadV3>>& f) {
            // A failed read leaves the page's record as the start: the save still sends only
            // what differs from it.
            if (!self) return;
            self->loadDone_ = true;
            // The fresh record is not used if the read failed, the schema is no longer listed, a
            // save is running or the user has already edited something. Refilling the form would
            // then lose input or shift the start a running save compares with.
            if (f.hasError() || !f.value() || self->saving_ || !self->untouched()) return;
            const kc::SchemaReadV3& fresh = *f.value();
            const bool same =
                QString::fromStdString(fresh.name()) == self->loadedName_ &&
                QString::fromStdString(fresh.description().value_or(std::string())) ==
                    self->loadedDescription_ &&
                schemaFromSchemaRead(fresh) == self->loadedSchema_;
            self->loaded_ = fresh;
            // With the same content there is nothing to refill, so the form is not rebuilt under
            // the user; only the stored record is renewed.
            if (same) return;
            self->startFrom(fresh);
            emit self->reloaded();
        });
}

// Needs an existing record and a working copy that has been cleaned already, as _onSubmitClicked()
// provides.
rest::Future<rest::Unit> SchemaDialogModel::sendChanges() {
    QPointer<SchemaDialogModel> self = this;
    // The dialog may close while the rules are re-read: after a wait only locals are used.
    ServerGateway& gateway = gateway_;
    const QString uuid = QString::fromStdString(record_->uuid());
    const auto newName = changes::changed(loadedName_, name);
    const auto newDescription = changes::changed(loadedDescription_, description);
    // Cleaned like the working copy was before the call; otherwise the clean-up alone would show
    // up as a change of rules.
    Schema was = loadedSchema_;
    cleanupAttributes(was);
    const Schema now = schema_;
    // The keys come from the names, so a renamed rule has a new key and is not matched with its
    // former self.
    const auto rules = changes::diffByKey(keyedRules(was.attributes), keyedRules(now.attributes),
                                          [](const KeyedRule& r) { return r.key; });
    const auto restrict = changes::changed(was.restrictAttributes, now.restrictAttributes);
    std::optional<Schema> definition;
    if (!rules.empty() || restrict) {
        // The rules as another administrator may have left them meanwhile, with ours on top.
        const auto fresh = co_await readSchema(gateway, uuid);
        // If the schema is no longer in the list, the changes are laid over the state the form
        // began with.
        Schema merged = fresh ? schemaFromSchemaRead(*fresh) : was;
        // Altered rules stay in place, new ones go last, another writer's new ones stay.
        const auto laid = changes::applyOnto(keyedRules(merged.attributes), rules,
                                             [](const KeyedRule& r) { return r.key; });
        merged.attributes.clear();
        for (const KeyedRule& r : laid) merged.attributes.push_back(r.rule);
        if (restrict) merged.restrictAttributes = *restrict;
        definition = merged;
    }
    // Nothing differs, so no request is sent. The caller still sees a success and closes the
    // dialog.
    if (!newName && !newDescription && !definition) co_return rest::Unit{};
    const kc::SchemaUpdateV3 body = kc::SchemaUpdateV3::make([&](kc::SchemaUpdateV3Builder& b) {
        if (newName) b.name(newName->toStdString());
        if (newDescription) b.description(newDescription->toStdString());
        if (definition) b.schema(schemaDefinition(*definition));
    });
    co_await gateway.updateSchema(uuid, body);
    if (self) {
        self->loadedName_ = self->name;
        self->loadedDescription_ = self->description;
        if (definition) self->loadedSchema_ = *definition;
    }
    co_return rest::Unit{};
}

bool SchemaDialogModel::hasChanges() const {
    return !untouched();
}

QString SchemaDialogModel::title() const {
    return record_ ? QStringLiteral("Edit Schema: ") + QString::fromStdString(record_->name())
                   : QStringLiteral("Add New Schema");
}

void SchemaDialogModel::logFailure(std::exception_ptr failure) const {
    applog::AppLogger& log = log_ ? *log_ : logger();
    log.e(exceptionText(failure));
}

void SchemaDialogModel::_onSubmitClicked() {
    if (saving_) return;
    // Has to come before the request is built, since both branches read schema_. The signal then
    // lets the form show what the clean-up left.
    cleanupAttributes(schema_);
    emit schemaChanged();
    rest::Future<rest::Unit> request;
    if (!record_) {
        const kc::SchemaDefinitionV3Input definition = schemaDefinition(schema_);
        const kc::SchemaCreateV3 body = kc::SchemaCreateV3::make([&](kc::SchemaCreateV3Builder& b) {
            b.uuid(newUuid_.toStdString())
                .name(name.toStdString())
                .description(description.toStdString());
            b.schema(definition);
        });
        request = gateway_.createSchema(body);
    } else {
        request = sendChanges();
    }
    // Set before the handler is attached: if the handler ran at once for a finished request,
    // setting the flag afterwards would leave Submit refused for good.
    saving_ = true;
    emit savingChanged(true);
    QPointer<SchemaDialogModel> self = this;
    // Copied out of the model, so the page's reload can run even when the dialog closed during the
    // save.
    auto callback = callback_;
    request.onFinished([self, callback](const rest::Future<rest::Unit>& f) {
        if (self) {
            self->saving_ = false;
            emit self->savingChanged(false);
        }
        if (f.hasError()) {
            // Only errors of the request itself are shown to the user. Others go to the handler
            // for uncaught errors, and the callback is not run.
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
        // Runs after a success and after a request error. In the second case the dialog stays open
        // for another try.
        if (callback) callback();
    });
}

void SchemaDialogModel::_deleteSchema() {
    // A schema that was never saved has nothing on the server to delete.
    if (!record_) return;
    QPointer<SchemaDialogModel> self = this;
    auto callback = callback_;
    gateway_.deleteSchema(QString::fromStdString(record_->uuid()))
        .onFinished([self, callback](const rest::Future<rest::Unit>& f) {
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
                // After a failure the dialog stays open and the callback is not run.
                return;
            }
            emit self->message(QStringLiteral("Schema deleted successfully"), false);
            if (callback) callback();
            emit self->closeRequested();
        });
}

}  // namespace vardelo
