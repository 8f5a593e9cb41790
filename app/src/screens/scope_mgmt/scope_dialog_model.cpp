/*
 * Holds the state behind the scope dialog, loads what it shows and runs the save. Each load is a
 * coroutine that keeps the model alive, stores its result with a phase and emits changed while the
 * dialog is open. Beside the edited values stand loaded ones, and the difference between the two
 * decides both hasChanges and what an update sends. A save first creates or updates the scope,
 * then asks the dialog to close and runs the callback, and only after that changes users, groups
 * and schema.
 */
#include "screens/scope_mgmt/scope_dialog_model.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include "core/form_changes.h"
#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/stack_trace.h"
#include "logging/uncaught_errors.h"
#include "rest/request_error.h"
#include "screens/admin_kit/membership_changes.h"
#include "session/api_client.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

QString userNames(const ScopeDialogModel::Users& users) {
    QStringList names;
    for (const auto& u : users) names.append(q(u.username()));
    return names.join(QStringLiteral(", "));
}

// Divides the failures of a save: request errors become a message for the user, anything else goes
// to the handler for uncaught errors.
bool isRequestError(std::exception_ptr error) {
    return rest::asRequestError(error).has_value();
}

}  // namespace

// newUuid_ is drawn once per model, not per submit, so a second try after a failed creation names
// the same scope, and the member steps know the UUID without reading the server's answer. The
// values taken from the given record are provisional: getScope replaces them before the form is
// built.
ScopeDialogModel::ScopeDialogModel(ServerGateway& gateway,
                                   std::optional<kc::ScopeReadWithUsers> scope,
                                   std::function<void()> callback)
    : gateway_(gateway),
      session_(gateway.session()),
      scope_(std::move(scope)),
      callback_(std::move(callback)),
      newUuid_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    if (scope_) {
        name = q(scope_->name());
        description = q(scope_->description());
        archived = scope_->archived();
        loadedFields_ = {name, description, archived};
        if (const auto& schema = scope_->schema()) {
            loadedSchemaUuid_ = q(schema->uuid());
            selectedSchema = SchemaDropdownItem{q(schema->name()), q(schema->uuid())};
        }
    }
}

QString ScopeDialogModel::title() const {
    return scope_ ? QStringLiteral("Edit Scope: ") + q(scope_->name())
                  : QStringLiteral("Add New Scope");
}

bool ScopeDialogModel::offersStorageAdd() const {
    const auto& user = session_.currentUser();
    // While no user or role is known, the add buttons are not offered.
    if (!user || !user->role()) return false;
    return *user->role() == kc::Role::admin || *user->role() == kc::Role::superuser;
}

void ScopeDialogModel::logError(const QString& prefix, std::exception_ptr error) const {
    // The failure's own text names the request, never its data.
    session_.log().e(prefix + exceptionText(error));
}

void ScopeDialogModel::notify() {
    if (open_) emit changed();
}

// ---- loads ----

void ScopeDialogModel::startLoads() {
    // Side by side; none waits for another.
    loadResources();
    // The model is a parameter, not a capture: the lambda object dies at the end of this statement
    // and its captures with it, while parameters are copied into the coroutine and last until it
    // ends.
    [](std::shared_ptr<ScopeDialogModel> m) -> rest::Future<rest::Unit> {
        try {
            m->schemas_ = co_await m->gateway_.getSchemas();
        } catch (...) {
            // A failed load is an empty list, with no message.
            m->schemas_.clear();
        }
        m->schemaPhase_ = Phase::ready;
        m->notify();
        co_return rest::Unit{};
    }(shared_from_this());
    getScope();
    _loadGroups();
}

rest::Future<rest::Unit> ScopeDialogModel::loadResources() {
    // Holds the model while the coroutine waits, since the dialog may let go of it in the
    // meantime. The other coroutines here do the same.
    auto self = shared_from_this();
    // Numbers the loads so that only the newest counts. If load 1 is still waiting when a new
    // resource starts load 2, the answer to 1 finds 1 != 2 and is dropped, whether it is a list or
    // a failure.
    const int load = ++resourceLoad_;
    resourcePhase_ = Phase::loading;
    notify();
    std::optional<std::vector<kc::S3ResourceRead>> list;
    std::exception_ptr error;
    try {
        list = co_await gateway_.getS3Resources();
    } catch (...) {
        error = std::current_exception();
    }
    if (load != resourceLoad_) co_return rest::Unit{};
    // The list can be missing without an exception, when the call succeeds but its answer holds
    // none; both cases count as a failed load.
    if (!list) {
        session_.log().e(
            QStringLiteral("Error loading resources: ") +
            (error ? exceptionText(error) : QStringLiteral("the answer holds no list")));
        resources_.clear();
        resourcePhase_ = Phase::failed;
    } else {
        resources_ = std::move(*list);
        resourcePhase_ = Phase::ready;
    }
    notify();
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ScopeDialogModel::loadBuckets() {
    auto self = shared_from_this();
    // Returns before the phase changes, so the row isn't left loading when there is nothing to
    // load.
    if (!selectedResource_) co_return rest::Unit{};
    const int load = ++bucketLoad_;
    bucketPhase_ = Phase::loading;
    notify();
    std::optional<std::vector<kc::S3BucketRead>> list;
    std::exception_ptr error;
    try {
        list = co_await gateway_.getBuckets(q(selectedResource_->resourceUuid()));
    } catch (...) {
        error = std::current_exception();
    }
    // Only the newest load counts: an older resource's buckets never show for another.
    if (load != bucketLoad_) co_return rest::Unit{};
    if (!list) {
        session_.log().e(
            QStringLiteral("Error loading buckets: ") +
            (error ? exceptionText(error) : QStringLiteral("the answer holds no list")));
        buckets_.clear();
        bucketPhase_ = Phase::failed;
    } else {
        buckets_ = std::move(*list);
        bucketPhase_ = Phase::ready;
    }
    notify();
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ScopeDialogModel::getScope() {
    auto self = shared_from_this();
    // A new scope has nothing to fetch, so its form can show at once.
    if (!scope_) {
        scopePhase_ = Phase::ready;
        notify();
        co_return rest::Unit{};
    }
    try {
        loadedScope_ = co_await gateway_.getScopeWithUsers(q(scope_->uuid()));
        if (loadedScope_) {
            // The form starts from the scope as the server holds it now, and a save compares
            // with that: the page's record may be older than another client's rename.
            name = q(loadedScope_->name());
            description = q(loadedScope_->description());
            archived = loadedScope_->archived();
            loadedFields_ = {name, description, archived};
            const Users users = loadedScope_->users().toVector();
            // Both lists get the same users, so the later comparison finds none to add or remove
            // until the user edits the selection.
            selectedUsers_->insert(selectedUsers_->end(), users.begin(), users.end());
            loadedUsers_.insert(loadedUsers_.end(), users.begin(), users.end());
            // The server's schema is what the chooser shows, so it is the selection too: the
            // page's record may be older (its reload can run before a schema step).
            const auto& schema = loadedScope_->schema();
            loadedSchemaUuid_ = schema ? std::optional<QString>(q(schema->uuid())) : std::nullopt;
            selectedSchema = schema ? std::optional<SchemaDropdownItem>(
                                          SchemaDropdownItem{q(schema->name()), q(schema->uuid())})
                                    : std::nullopt;
        } else {
            // The answer held no scope: the form still opens with the name, description and
            // archived state of the given record, but without a schema.
            loadedSchemaUuid_.reset();
            selectedSchema.reset();
        }
        scopePhase_ = Phase::ready;
    } catch (...) {
        const auto error = std::current_exception();
        logError(QString(), error);
        // The failed phase makes the dialog show this text in place of the form, and hasChanges
        // stays false.
        scopeError_ = QStringLiteral("Error: ") + extractApiErrorMessage(error);
        scopePhase_ = Phase::failed;
    }
    notify();
    co_return rest::Unit{};
}

// The scope's own groups come first and changed is emitted only after the full list, so the group
// chooser is never built with a selection still on its way. A failure is logged only: selected and
// loaded groups still agree, and a save changes no group.
rest::Future<rest::Unit> ScopeDialogModel::_loadGroups() {
    auto self = shared_from_this();
    try {
        if (scope_) {
            QStringList uids;
            for (const auto& g : co_await gateway_.getUserGroupsOfScope(q(scope_->uuid())))
                uids.append(q(g.uid()));
            *selectedGroups_ = uids;
            loadedGroups_ = uids;
        }
        allGroups_ = co_await gateway_.getUserGroups();
        notify();
    } catch (...) {
        session_.log().e(QStringLiteral("Error loading groups: ") +
                         exceptionText(std::current_exception()));
    }
    co_return rest::Unit{};
}

std::vector<SchemaChoice> ScopeDialogModel::dropdownSchemas() const {
    std::vector<SchemaChoice> out{{QStringLiteral("None"), std::nullopt}};
    for (const auto& s : schemas_)
        out.push_back({q(s.name()), SchemaDropdownItem{q(s.name()), q(s.uuid())}});
    return out;
}

// "None" has no UUID and so matches a scope without a schema. With schemas a and b and b loaded,
// the choices are None, a, b and the result is 2. A loaded schema that isn't in the list gives 0.
int ScopeDialogModel::initialSchemaIndex() const {
    const auto choices = dropdownSchemas();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const std::optional<QString> uuid =
            choices[i].value ? std::optional<QString>(choices[i].value->uuid) : std::nullopt;
        if (uuid == loadedSchemaUuid_) return static_cast<int>(i);
    }
    return 0;
}

// ---- storage of a new scope ----

void ScopeDialogModel::chooseResource(const kc::S3ResourceRead& resource) {
    // The bucket belongs to the former resource and must go before the new list loads. Choosing
    // the same resource again clears it too.
    selectedResource_ = resource;
    selectedBucket_.reset();
    buckets_.clear();
    loadBuckets();
}

void ScopeDialogModel::chooseBucket(const kc::S3BucketRead& bucket) {
    selectedBucket_ = bucket;
    notify();
}

void ScopeDialogModel::_onNewResourceSubmitted() {
    loadResources();
}

void ScopeDialogModel::_onNewBucketSubmitted() {
    loadBuckets();
}

// ---- save ----

bool ScopeDialogModel::hasChanges() const {
    // Until the scope has loaded, and after a failed load, there is no form and so nothing to
    // lose.
    if (scopePhase_ != Phase::ready) return false;
    if (!(ScopeFields{name, description, archived} == loadedFields_)) return true;
    if (!scope_ && (selectedResource_ || selectedBucket_)) return true;
    if (schemaChanged() || !usersToAdd().empty() || !usersToRemove().empty()) return true;
    return !admin::addedIds(loadedGroups_, *selectedGroups_).isEmpty() ||
           !admin::removedIds(loadedGroups_, *selectedGroups_).isEmpty();
}

// Compares UUIDs only, so a schema that was merely renamed is no change.
bool ScopeDialogModel::schemaChanged() const {
    const std::optional<QString> chosen =
        selectedSchema ? std::optional<QString>(selectedSchema->uuid) : std::nullopt;
    return chosen != loadedSchemaUuid_;
}

namespace {
// A member is her user name: her record may have changed elsewhere since it was loaded.
changes::KeyedChanges<kc::UserRead> memberChanges(const ScopeDialogModel::Users& loaded,
                                                  const ScopeDialogModel::Users& selected) {
    return changes::diffByKey(loaded, selected,
                              [](const kc::UserRead& u) { return u.username(); });
}
}  // namespace

ScopeDialogModel::Users ScopeDialogModel::usersToAdd() const {
    return memberChanges(loadedUsers_, *selectedUsers_).added;
}

ScopeDialogModel::Users ScopeDialogModel::usersToRemove() const {
    return memberChanges(loadedUsers_, *selectedUsers_).removed;
}

rest::Future<rest::Unit> ScopeDialogModel::updateUsersInScopeAPI(QString scopeUuid) {
    auto self = shared_from_this();
    // Both differences are taken before the first await, so the whole run works with one state of
    // the selection. The requests of a batch are started together, and the removals start only
    // when the additions have settled.
    const Users adds = usersToAdd();
    const Users removes = usersToRemove();
    session_.console(QStringLiteral("adding users: ") + userNames(adds));
    std::vector<rest::Future<rest::Unit>> batch;
    for (const auto& u : adds)
        batch.push_back(gateway_.assignUserToScope(scopeUuid, q(u.username())));
    co_await admin::settleAll(batch);
    session_.console(QStringLiteral("removing users: ") + userNames(removes));
    batch.clear();
    for (const auto& u : removes)
        batch.push_back(gateway_.removeUserFromScope(scopeUuid, q(u.username())));
    co_await admin::settleAll(batch);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ScopeDialogModel::_updateGroupsInScope(QString scopeUuid) {
    auto self = shared_from_this();
    const QStringList adds = admin::addedIds(loadedGroups_, *selectedGroups_);
    const QStringList removes = admin::removedIds(loadedGroups_, *selectedGroups_);
    // One request at a time, unlike the users: the first failure throws and skips the remaining
    // groups as well as the schema step in memberSteps.
    for (const QString& uid : adds) co_await gateway_.addUserGroupToScope(scopeUuid, uid);
    for (const QString& uid : removes) co_await gateway_.removeUserGroupFromScope(scopeUuid, uid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ScopeDialogModel::memberSteps(QString scopeUuid) {
    auto self = shared_from_this();
    co_await updateUsersInScopeAPI(scopeUuid);
    co_await _updateGroupsInScope(scopeUuid);
    // Only a changed schema is sent: removing and assigning an unchanged one risks losing it.
    if (!schemaChanged()) co_return rest::Unit{};
    // The old schema goes before the new one comes. From A to B this sends a removal and an
    // assignment, from A to "None" only the removal, and from "None" to B only the assignment.
    if (loadedSchemaUuid_) co_await gateway_.removeSchemaFromScope(scopeUuid);
    if (selectedSchema) co_await gateway_.assignSchemaToScope(scopeUuid, selectedSchema->uuid);
    co_return rest::Unit{};
}

// The result tells whether the scope itself was written: true even if the member steps fail
// afterwards, false if nothing was sent or the write failed.
rest::Future<bool> ScopeDialogModel::_onSubmitClicked() {
    // A second submit during a running save is ignored here too, not just by the disabled button.
    if (submitting_) co_return false;
    auto self = shared_from_this();
    if (!scope_ && !selectedBucket_) {
        // The creation needs a bucket: nothing is sent without one.
        if (open_) emit failure(QStringLiteral("Please select a bucket for the new scope"));
        co_return false;
    }
    submitting_ = true;
    notify();
    std::optional<QString> scopeUuid;
    std::exception_ptr error;
    try {
        if (!scope_) {
            const auto body = kc::ScopeCreate::make([&](kc::ScopeCreateBuilder& b) {
                b.uuid(newUuid_.toStdString())
                    .name(name.toStdString())
                    .description(description.toStdString());
                b.bucketUuid(selectedBucket_->bucketUuid());
            });
            co_await gateway_.createScope(body);
            scopeUuid = newUuid_;
        } else {
            // Only the fields the user changed: a rename or an archiving by another client
            // since the dialog loaded the scope stays.
            const auto newName = changes::changed(loadedFields_.name, name);
            const auto newDescription = changes::changed(loadedFields_.description, description);
            const auto newArchived = changes::changed(loadedFields_.archived, archived);
            // With all three fields unchanged no update is sent, and the save goes straight on to
            // the members.
            if (newName || newDescription || newArchived) {
                const auto body = kc::ScopeUpdate::make([&](kc::ScopeUpdateBuilder& b) {
                    if (newName) b.name(newName->toStdString());
                    if (newDescription) b.description(newDescription->toStdString());
                    if (newArchived) b.archived(*newArchived);
                });
                co_await gateway_.updateScope(q(scope_->uuid()), body);
                // The saved values become the new base for comparison, and only after the server
                // has accepted them; a failed update leaves the fields counted as changed.
                loadedFields_ = {name, description, archived};
            }
            scopeUuid = q(scope_->uuid());
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Reset before any notify below, so that the refreshed dialog enables Submit for another try.
    submitting_ = false;
    if (error) {
        // An error that is no request error ends the save here: neither the callback nor the
        // member steps run, and the dialog stays open.
        if (!isRequestError(error)) {
            notify();
            ++finishedSaves_;
            reportUncaughtError(UncaughtSource::runtime, exceptionText(error));
            co_return false;
        }
        logError(QString(), error);
        if (open_) emit failure(extractApiErrorMessage(error));
        notify();
    } else if (open_) {
        // The dialog closes before the member steps run, so their failures go to laterFailure
        // rather than to the failure signal.
        emit closeRequested();
    }
    if (callback_) callback_();
    // Each branch sets the UUID as its last step, so it is missing exactly when the write threw,
    // and there is no scope to give members to.
    if (!scopeUuid) {
        ++finishedSaves_;
        co_return false;
    }

    try {
        co_await memberSteps(*scopeUuid);
    } catch (...) {
        const auto later = std::current_exception();
        if (!isRequestError(later)) {
            ++finishedSaves_;
            reportUncaughtError(UncaughtSource::runtime, exceptionText(later));
            co_return true;
        }
        logError(QString(), later);
        if (laterFailure) laterFailure(extractApiErrorMessage(later));
    }
    // Raised once on each way out after sending has begun; submits turned away at the top are not
    // counted.
    ++finishedSaves_;
    co_return true;
}

}  // namespace vardelo
