#include "screens/user_and_groups_mgmt/group_dialog_model.h"

#include <QUuid>

#include "api_client/api_client.h"
#include "api_client/session_async.h"
#include "logging/stack_trace.h"
#include "rest/request_error.h"
#include "screens/user_and_groups_mgmt/membership_changes.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

QStringList subsOf(const GroupDialogModel::Members& users) {
    QStringList out;
    for (const auto& u : users) out.append(q(u.sub()));
    return out;
}

}  // namespace

GroupDialogModel::GroupDialogModel(ApiClient& api, std::optional<kc::UserGroupRead> group, std::function<void()> refresh,
                                   UidMaker makeUid)
    : api_(api), group_(std::move(group)), refresh_(std::move(refresh)), makeUid_(std::move(makeUid)) {
    if (!makeUid_) makeUid_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    if (group_) {
        name = q(group_->name());
        description = q(group_->description().value_or(std::string()));
        uid_ = q(group_->uid());
    }
}

bool GroupDialogModel::offersDelete() const {
    if (isNewGroup() || isFederated() || !api_.currentUser) return false;
    const auto signedIn = api_.currentUser->role();
    return signedIn == kc::Role::admin || signedIn == kc::Role::superuser;
}

void GroupDialogModel::startLoads() {
    auto self = shared_from_this();
    // _loadInitialUsers: a failure is not reported; the form shows without members.
    [](std::shared_ptr<GroupDialogModel> m) -> rest::Future<rest::Unit> {
        if (m->group_) {
            try {
                const auto members = co_await m->api_.getUserGroupUsers(q(m->group_->uid()));
                *m->selectedMembers_ = members;
                m->loadedMembers_ = members;
            } catch (...) {
            }
        }
        m->membersLoaded_ = true;
        if (m->open_) emit m->changed();
        co_return rest::Unit{};
    }(self);
    [](std::shared_ptr<GroupDialogModel> m) -> rest::Future<rest::Unit> {
        try {
            m->allScopes_ = co_await m->api_.getScopesV3();
            if (m->group_) {
                const auto mine = co_await m->api_.getUserGroupScopes(q(m->group_->uid()));
                QStringList uids;
                for (const auto& sc : mine) uids.append(q(sc.uid()));
                *m->selectedScopes_ = uids;
                m->loadedScopes_ = uids;
            }
            m->scopePhase_ = LoadPhase::ready;
        } catch (...) {
            m->api_.log().e(QStringLiteral("Error retrieving scopes for this group. ") +
                            exceptionText(std::current_exception()) + QLatin1Char('\n') +
                            applog::StackTrace::current().toString());
            m->scopePhase_ = LoadPhase::failed;
        }
        if (m->open_) emit m->changed();
        co_return rest::Unit{};
    }(self);
}

rest::Future<rest::Unit> GroupDialogModel::addRemoveScopes(QString uid) {
    auto self = shared_from_this();
    std::weak_ptr<GroupDialogModel> weak = self;
    std::vector<rest::Future<rest::Unit>> adds;
    for (const QString& scope : admin::addedIds(loadedScopes_, *selectedScopes_))
        adds.push_back(api_.addScopeToUserGroup(uid, scope).then([weak, scope](const rest::Unit&) {
            if (auto m = weak.lock()) m->loadedScopes_.append(scope);
        }));
    co_await admin::settleAll(adds);
    std::vector<rest::Future<rest::Unit>> removes;
    for (const QString& scope : admin::removedIds(loadedScopes_, *selectedScopes_))
        removes.push_back(api_.removeScopeFromUserGroup(uid, scope).then([weak, scope](const rest::Unit&) {
            if (auto m = weak.lock()) m->loadedScopes_.removeAll(scope);
        }));
    co_await admin::settleAll(removes);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> GroupDialogModel::runSequence() {
    auto self = shared_from_this();
    if (isNewGroup() && !created_) {
        // The identifier is made once: a retry after a later failure edits this group.
        if (!uid_) uid_ = makeUid_();
        kc::UserGroupCreateBuilder b;
        b.uid(s(*uid_)).name(s(name)).description(s(description));
        co_await api_.createUserGroup(b.build());
        created_ = true;
    } else if (!isFederated()) {
        kc::UserGroupUpdateBuilder b;
        b.name(s(name)).description(s(description));
        co_await api_.updateUserGroup(*uid_, b.build());
    }
    const QString uid = *uid_;
    if (!isFederated()) {
        const Members added = admin::missingFrom<kc::UserReadV3>(*selectedMembers_, loadedMembers_);
        const Members removed = admin::missingFrom<kc::UserReadV3>(loadedMembers_, *selectedMembers_);
        if (!added.empty()) {
            co_await api_.addUsersToGroup(uid, subsOf(added));
            loadedMembers_.insert(loadedMembers_.end(), added.begin(), added.end());
        }
        if (!removed.empty()) {
            co_await api_.removeUsersFromGroup(uid, subsOf(removed));
            loadedMembers_ = admin::missingFrom<kc::UserReadV3>(loadedMembers_, removed);
        }
    }
    co_await addRemoveScopes(uid);
    co_return rest::Unit{};
}

rest::Future<bool> GroupDialogModel::_onSubmitClicked() {
    if (submitting_) co_return false;
    auto self = shared_from_this();
    errorText_.clear();
    submitting_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await runSequence();
    } catch (...) {
        failure = std::current_exception();
    }
    submitting_ = false;
    if (failure) {
        api_.log().e(QStringLiteral("Error saving group: ") + exceptionText(failure), std::nullopt,
                     applog::StackTrace::current());
        if (open_) {
            errorText_ = extractApiErrorMessage(failure);
            emit changed();
        }
        co_return false;
    }
    if (refresh_) refresh_();
    if (open_) emit closeRequested();
    co_return true;
}

rest::Future<bool> GroupDialogModel::deleteGroup() {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        co_await api_.getUserGroupsApi().deleteUsergroupApiV3UsergroupsUsergroupUidDelete(*uid_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        api_.log().e(QStringLiteral("Error deleting group: ") + exceptionText(failure) + QLatin1Char('\n') +
                     applog::StackTrace::current().toString());
        if (open_) {
            errorText_ = extractApiErrorMessage(failure);
            emit changed();
        }
        co_return false;
    }
    if (!open_) co_return true;
    emit deleted();
    if (refresh_) refresh_();
    emit closeRequested();
    co_return true;
}

}  // namespace vardelo
