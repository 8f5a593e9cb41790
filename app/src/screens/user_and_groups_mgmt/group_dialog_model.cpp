/*
 * Loads a group's members and scopes and saves the edits as a sequence of requests. For members
 * and texts the model keeps two versions, the one last known to be on the server and the one
 * selected or typed, and a save sends the difference. After each successful step the server
 * version is brought up to date, so a retry after a failure resumes with what is left. The
 * coroutines hold a shared pointer to the model, so it must be created as a shared object, and
 * startLoads comes after construction.
 */
#include "screens/user_and_groups_mgmt/group_dialog_model.h"

#include <QUuid>

#include "core/form_changes.h"
#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "rest/request_error.h"
#include "screens/admin_kit/membership_changes.h"
#include "session/api_client.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

QStringList subsOf(const GroupDialogModel::Members& users) {
    QStringList out;
    for (const auto& u : users) out.append(q(u.sub()));
    return out;
}

// A member is her user id: her record may have changed elsewhere since it was loaded.
changes::KeyedChanges<kc::UserReadV3> memberChanges(const GroupDialogModel::Members& loaded,
                                                    const GroupDialogModel::Members& selected) {
    return changes::diffByKey(loaded, selected, [](const kc::UserReadV3& u) { return u.sub(); });
}

}  // namespace

GroupDialogModel::GroupDialogModel(ServerGateway& gateway, std::optional<kc::UserGroupRead> group,
                                   std::function<void()> refresh, UidMaker makeUid)
    : AdminDialogState(gateway, std::move(refresh)),
      group_(std::move(group)),
      makeUid_(std::move(makeUid)) {
    if (!makeUid_) makeUid_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    if (group_) {
        // name and description are the editable texts, and the loaded copies are what a save
        // compares them with. For a new group all four start empty.
        name = q(group_->name());
        description = q(group_->description().value_or(std::string()));
        loadedName_ = name;
        loadedDescription_ = description;
        uid_ = q(group_->uid());
    }
}

bool GroupDialogModel::hasChanges(const QString& typedName, const QString& typedDescription) const {
    // Before the members have loaded there is no form, so nothing could have been edited.
    if (!membersLoaded_) return false;
    const QString loadedName = group_ ? q(group_->name()) : QString();
    const QString loadedDescription =
        group_ ? q(group_->description().value_or(std::string())) : QString();
    if (!isFederated() && (typedName != loadedName || typedDescription != loadedDescription))
        return true;
    // Members are matched by user id, so removing a user and adding her again is no change. With a
    // and b loaded and b and c selected, c is added and a is removed.
    const auto members = memberChanges(loadedMembers_, *selectedMembers_);
    if (!members.added.empty() || !members.removed.empty()) return true;
    return !admin::addedIds(loadedScopes_, *selectedScopes_).isEmpty() ||
           !admin::removedIds(loadedScopes_, *selectedScopes_).isEmpty();
}

bool GroupDialogModel::offersDelete() const {
    // The signed-in user may be absent, so this is checked before the role is read.
    if (isNewGroup() || isFederated() || !session_.currentUser()) return false;
    const auto signedIn = session_.currentUser()->role();
    return signedIn == kc::Role::admin || signedIn == kc::Role::superuser;
}

void GroupDialogModel::startLoads() {
    auto self = shared_from_this();
    loadMembers();
    ScopesRequest own;
    // A new group has no scopes on the server, so its own request stays empty.
    if (group_) own = [this, uid = q(group_->uid())] { return gateway_.getUserGroupScopes(uid); };
    loadScopes(self, std::move(own), QStringLiteral("Error retrieving scopes for this group. "));
}

// Serves both the first load and a retry, so it first clears the earlier outcome. The lambda
// captures nothing and takes the model as a parameter, which the coroutine keeps alive across the
// request. For a new group no request is sent and the members count as loaded, with an empty list.
void GroupDialogModel::loadMembers() {
    membersLoaded_ = false;
    membersError_.reset();
    // _loadInitialUsers. A failed load says so and offers Retry: a form without the members
    // would read as a group without members, and a save would treat it as one.
    [](std::shared_ptr<GroupDialogModel> m) -> rest::Future<rest::Unit> {
        std::optional<QString> failure;
        if (m->group_) {
            try {
                const auto members = co_await m->gateway_.getUserGroupUsers(q(m->group_->uid()));
                *m->selectedMembers_ = members;
                // The selection is overwritten in place above, so whoever shares that list sees
                // the members. This separate copy is the baseline for the later comparison.
                m->loadedMembers_ = members;
            } catch (...) {
                failure = extractApiErrorMessage(std::current_exception());
                m->session_.log().e(QStringLiteral("Error loading the members of the group: ") +
                                    exceptionText(std::current_exception()));
            }
        }
        // Exactly one of the two outcomes holds after a load: either an error text or the loaded
        // flag.
        m->membersError_ = failure;
        m->membersLoaded_ = !failure;
        if (m->open_) emit m->changed();
        co_return rest::Unit{};
    }(shared_from_this());
}

void GroupDialogModel::retryMembers() {
    // Loading again over loaded members would discard the user's selection, and without an error a
    // load may still be running.
    if (membersLoaded_ || !membersError_) return;
    loadMembers();
    if (open_) emit changed();
}

// Both callbacks copy the uid, because they may run after this function has returned.
rest::Future<rest::Unit> GroupDialogModel::addRemoveScopes(QString uid) {
    return saveScopes(
        shared_from_this(),
        [this, uid](const QString& scope) { return gateway_.addScopeToUserGroup(uid, scope); },
        [this, uid](const QString& scope) {
            return gateway_.removeScopeFromUserGroup(uid, scope);
        });
}

// Saves in a fixed order: the group and its texts, then members, then scopes, since the later
// requests need a group that exists. A failed request throws out of the coroutine and skips the
// rest. For a federated group just the scopes are sent.
rest::Future<rest::Unit> GroupDialogModel::runSequence() {
    auto self = shared_from_this();
    if (isNewGroup() && !created_) {
        // The identifier is made once: a retry after a later failure edits this group.
        if (!uid_) uid_ = makeUid_();
        kc::UserGroupCreateBuilder b;
        b.uid(s(*uid_)).name(s(name)).description(s(description));
        co_await gateway_.createUserGroup(b.build());
        // Set after the request succeeded. If a later step fails, the next Submit skips creation
        // and takes the update branch, although isNewGroup still holds.
        created_ = true;
        loadedName_ = name;
        loadedDescription_ = description;
    } else if (!isFederated()) {
        // Only the texts the user changed: another administrator's edit of the other stays.
        const auto newName = changes::changed(loadedName_, name);
        const auto newDescription = changes::changed(loadedDescription_, description);
        // If the name changed from Ops to Ops2 and the description did not, the update carries the
        // name alone. With neither changed, no request is sent.
        if (newName || newDescription) {
            kc::UserGroupUpdateBuilder b;
            if (newName) b.name(s(*newName));
            if (newDescription) b.description(s(*newDescription));
            co_await gateway_.updateUserGroup(*uid_, b.build());
            loadedName_ = name;
            loadedDescription_ = description;
        }
    }
    const QString uid = *uid_;
    if (!isFederated()) {
        const auto members = memberChanges(loadedMembers_, *selectedMembers_);
        if (!members.added.empty()) {
            co_await gateway_.addUsersToGroup(uid, subsOf(members.added));
            // Recorded before the removal is tried. With a and b loaded and b and c selected, the
            // list is now a, b, c; if removing a fails, a retry finds nothing to add and just a to
            // remove.
            loadedMembers_.insert(loadedMembers_.end(), members.added.begin(),
                                  members.added.end());
        }
        if (!members.removed.empty()) {
            co_await gateway_.removeUsersFromGroup(uid, subsOf(members.removed));
            loadedMembers_ = changes::applyOnto(
                loadedMembers_, changes::KeyedChanges<kc::UserReadV3>{{}, members.removed, {}},
                [](const kc::UserReadV3& u) { return u.sub(); });
        }
    }
    co_await addRemoveScopes(uid);
    co_return rest::Unit{};
}

rest::Future<bool> GroupDialogModel::_onSubmitClicked() {
    // A second call during a save gets false at once and starts no second sequence.
    if (submitting_) return rest::Future<bool>::ready(false);
    return runSubmission(
        shared_from_this(), [this] { return runSequence(); },
        QStringLiteral("Error saving group: "));
}

rest::Future<bool> GroupDialogModel::deleteGroup() {
    // The uid must exist, which holds for a group that was passed in; deletion is not offered for
    // a new one.
    const QString uid = *uid_;
    return runDeletion(
        shared_from_this(), [this, uid] { return gateway_.deleteUserGroup(uid); },
        QStringLiteral("Error deleting group: "), false);
}

}  // namespace vardelo
