/*
 * Keeps a user's form values beside the values they started from, so that an edit sends only the
 * differences. startLoads reads the record, the scopes and the groups independently of one
 * another. _onSubmitClicked checks the rules, then runSequence writes the user first, the group
 * memberships next and the scopes last. A created user and each finished group request are
 * recorded at once, so a Submit after a failure goes on from there instead of repeating them.
 */
#include "screens/user_and_groups_mgmt/user_dialog_model.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "core/form_changes.h"
#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/stack_trace.h"
#include "rest/request_error.h"
#include "screens/admin_kit/membership_changes.h"
#include "session/api_client.h"
#include "utils/error_texts.h"
#include "utils/password_rules.h"
#include "utils/qt_text.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

QStringList uidsOf(const auto& records) {
    QStringList out;
    for (const auto& r : records) out.append(q(r.uid()));
    return out;
}

}  // namespace

// An empty user means a new one: original_ and target_ stay empty and the record counts as ready.
// Otherwise the given row fills the form for the time being, and the loading phase is set here so
// that the dialog does not offer that row before startLoads has read the user afresh.
UserDialogModel::UserDialogModel(ServerGateway& gateway, std::optional<kc::UserReadV3> user,
                                 std::function<void()> refresh)
    : AdminDialogState(gateway, std::move(refresh)), original_(std::move(user)) {
    if (original_) {
        username = q(original_->sub());
        firstname = q(original_->firstname());
        lastname = q(original_->lastname());
        email = q(original_->email().value_or(std::string()));
        role = original_->role();
        isEnabled = original_->isEnabled();
        target_ = original_;
        recordPhase_ = LoadPhase::loading;
    }
    // Taken after the fields are filled, so an untouched form compares equal. For a new user this
    // means empty texts, no role and enabled.
    opened_ = {username, firstname, lastname, email, password};
    openedRole_ = role;
    openedEnabled_ = isEnabled;
}

// Role and switch are compared from the model, which receives them at once; only the texts come
// from the caller.
bool UserDialogModel::hasChanges(const Typed& typed) const {
    if (typed.username != opened_.username || typed.firstname != opened_.firstname ||
        typed.lastname != opened_.lastname || typed.email != opened_.email ||
        typed.password != opened_.password || role != openedRole_ || isEnabled != openedEnabled_)
        return true;
    // The loaded lists are the yardstick for selections. With A and B loaded and B and C selected,
    // C is added and A removed, so there are changes.
    return !admin::addedIds(loadedScopes(), *selectedScopes()).isEmpty() ||
           !admin::removedIds(loadedScopes(), *selectedScopes()).isEmpty() ||
           !admin::addedIds(loadedGroups_, *selectedGroups_).isEmpty() ||
           !admin::removedIds(loadedGroups_, *selectedGroups_).isEmpty();
}

void UserDialogModel::setRole(std::optional<kc::Role> value) {
    role = value;
    emit changed();
}

// Looks at the role chosen in the form, not at that of the signed-in user. No role gives false.
bool UserDialogModel::_isAdminOrSuperuser() const {
    return role == kc::Role::admin || role == kc::Role::superuser;
}

// Here it is the signed-in user's role that counts; without a signed-in user nothing is offered.
bool UserDialogModel::offersDelete() const {
    if (isNewUser() || !session_.currentUser()) return false;
    const auto signedIn = session_.currentUser()->role();
    return signedIn == kc::Role::admin || signedIn == kc::Role::superuser;
}

// The first broken rule is the one reported: an empty text is "required", "abc" is too short, and
// "abcd" passes.
std::optional<QString> UserDialogModel::usernameRule(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Username is required");
    if (text.size() < 4) return QStringLiteral("Username must be at least 4 characters");
    return std::nullopt;
}

std::optional<QString> UserDialogModel::emailRule(const QString& text) const {
    // Compiled once and shared by later calls. The anchors make the whole text count: the part
    // after the @ needs a dot followed by at least two letters at the end.
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    if (text.isEmpty()) {
        // The creation record cannot go without an address: say so here rather than fail later.
        if (isNewUser()) return QStringLiteral("Email is required");
        return std::nullopt;
    }
    if (!pattern.match(text).hasMatch())
        return QStringLiteral("Please enter a valid email address");
    return std::nullopt;
}

// Username and password are checked only for a new user, since an edit has no username or password
// field. For an edit, ok() therefore depends on the email alone.
UserFieldErrors UserDialogModel::validate() const {
    UserFieldErrors out;
    if (isNewUser()) out.username = usernameRule(username);
    out.email = emailRule(email);
    if (isNewUser()) out.password = validatePassword(password);
    return out;
}

kc::UserCreateV3 UserDialogModel::buildUserCreate() const {
    kc::UserCreateV3Builder b;
    b.sub(s(username)).firstname(s(firstname)).lastname(s(lastname)).password(s(password));
    b.email(email.isEmpty() ? std::nullopt : std::optional<std::string>(s(email)));
    b.role(role);
    return b.build();
}

kc::UserUpdateV3 UserDialogModel::buildUserUpdate() const {
    return buildUserUpdate(nullptr);
}

kc::UserUpdateV3 UserDialogModel::buildUserUpdate(bool* anyField) const {
    // Needs an existing user: before a new one has been created both records are empty and must
    // not be dereferenced.
    const kc::UserReadV3& was = target_ ? *target_ : *original_;
    // Only what the user changed: a role or an enabled flag that another administrator set
    // since the list was read must not be put back.
    kc::UserUpdateV3Builder b;
    // If the record says Ann Bell and the form says Anna Bell, only the first name is sent.
    const auto newFirstname = changes::changed(was.firstname(), s(firstname));
    const auto newLastname = changes::changed(was.lastname(), s(lastname));
    // An emptied address is not sent: the stored one stays.
    const auto newEmail = email.isEmpty() ? std::nullopt
                                          : changes::changed(was.email(), std::optional(s(email)));
    const auto newRole = role ? changes::changed(was.role(), role) : std::nullopt;
    const auto newEnabled = changes::changed(was.isEnabled(), isEnabled);
    if (newFirstname) b.firstname(*newFirstname);
    if (newLastname) b.lastname(*newLastname);
    // The outer optional tells whether the value changed, the inner one is the value itself, hence
    // two dereferences. The inner one is set, because an empty email was ruled out above; the role
    // works the same way.
    if (newEmail) b.email(**newEmail);
    // There is no stored password to compare with, so any text counts as a change.
    if (!password.isEmpty()) b.password(s(password));
    if (newRole) b.role(**newRole);
    if (newEnabled) b.isEnabled(*newEnabled);
    const bool any = newFirstname || newLastname || newEmail || !password.isEmpty() || newRole ||
                     newEnabled;
    if (anyField) *anyField = any;
    return b.build();
}

QString UserDialogModel::memberName() const {
    return target_ ? q(target_->sub()) : username;
}

// The coroutine is a lambda without captures that takes the model as a parameter. Parameters are
// copied into the coroutine's frame and keep the model alive, whereas captures would vanish with
// the temporary lambda at the first suspension.
void UserDialogModel::loadRecord() {
    recordPhase_ = LoadPhase::loading;
    recordError_.reset();
    // The server offers no read of one user: the list is read afresh and the row taken.
    [](std::shared_ptr<UserDialogModel> m) -> rest::Future<rest::Unit> {
        const std::string sub = m->original_->sub();
        std::optional<kc::UserReadV3> fresh;
        std::optional<QString> failure;
        try {
            for (const auto& u : co_await m->gateway_.getUsersV3())
                if (u.sub() == sub) fresh = u;
            // A list that arrives without this user counts as a failure too, so the form is not
            // shown for a user who is gone.
            if (!fresh) failure = QStringLiteral("The server no longer knows this user");
        } catch (...) {
            failure = extractApiErrorMessage(std::current_exception());
            m->session_.log().e(QStringLiteral("Error reading the user: ") +
                                exceptionText(std::current_exception()));
        }
        if (fresh) {
            // Only what the user has not touched yet takes the server's value.
            auto take = [](QString& value, QString& opened, const QString& now) {
                // The comparison must come before opened is replaced. If the form opened with Ann
                // and the server now has Anne, an untouched field becomes Anne, while a typed Anna
                // stays; either way Anne is what later changes are measured against.
                if (value == opened) value = now;
                opened = now;
            };
            take(m->firstname, m->opened_.firstname, q(fresh->firstname()));
            take(m->lastname, m->opened_.lastname, q(fresh->lastname()));
            take(m->email, m->opened_.email, q(fresh->email().value_or(std::string())));
            if (m->role == m->openedRole_) m->role = fresh->role();
            m->openedRole_ = fresh->role();
            if (m->isEnabled == m->openedEnabled_) m->isEnabled = fresh->isEnabled();
            m->openedEnabled_ = fresh->isEnabled();
            m->original_ = fresh;
            // buildUserUpdate compares with target_, so it has to be refreshed along with
            // original_.
            if (m->target_ && m->target_->sub() == sub) m->target_ = fresh;
        }
        m->recordError_ = failure;
        m->recordPhase_ = failure ? LoadPhase::failed : LoadPhase::ready;
        // Once the dialog has closed there is nothing left to show, so the signal is dropped.
        if (m->open_) emit m->changed();
        co_return rest::Unit{};
    }(std::static_pointer_cast<UserDialogModel>(shared_from_this()));
}

void UserDialogModel::retryRecord() {
    // Acting only after a failure keeps a second read from starting while one is running.
    if (recordPhase_ != LoadPhase::failed) return;
    loadRecord();
    if (open_) emit changed();
}

void UserDialogModel::startLoads() {
    // shared_from_this throws if the model is not owned by a shared pointer, so it cannot live on
    // the stack.
    auto self = std::static_pointer_cast<UserDialogModel>(shared_from_this());
    if (original_) loadRecord();
    // All scopes, then the user's own.
    ScopesRequest own;
    // For a new user the request stays empty, as there are no scopes of their own to ask for. The
    // lambda holds a bare this, so self is handed to loadScopes with it.
    if (original_) own = [this, sub = q(original_->sub())] { return gateway_.getUserScopes(sub); };
    loadScopes(self, std::move(own), QStringLiteral("Error retrieving scopes for this user. "));
    loadGroups();
}

void UserDialogModel::loadGroups() {
    groupPhase_ = LoadPhase::loading;
    groupError_.reset();
    // The user's groups, then all groups. A failure says so with Retry: no section at all
    // would read as a server without groups.
    [](std::shared_ptr<UserDialogModel> m) -> rest::Future<rest::Unit> {
        try {
            if (m->original_) {
                // Both lists get the same UIDs, so nothing counts as changed yet. The selection is
                // assigned through the pointer, because replacing the pointer would cut off
                // whoever shares the list. The dialog builds its group control only after this
                // load, so a retry overwrites no choice.
                const auto mine = co_await m->gateway_.getGroupsOfUser(q(m->original_->sub()));
                *m->selectedGroups_ = uidsOf(mine);
                m->loadedGroups_ = uidsOf(mine);
            }
            m->allGroups_ = co_await m->gateway_.getUserGroups();
            m->groupPhase_ = LoadPhase::ready;
        } catch (...) {
            m->session_.log().e(QStringLiteral("Error loading groups: ") +
                                exceptionText(std::current_exception()));
            m->groupError_ = extractApiErrorMessage(std::current_exception());
            m->groupPhase_ = LoadPhase::failed;
        }
        if (m->open_) emit m->changed();
        co_return rest::Unit{};
    }(std::static_pointer_cast<UserDialogModel>(shared_from_this()));
}

void UserDialogModel::retryGroups() {
    if (groupPhase_ != LoadPhase::failed) return;
    loadGroups();
    if (open_) emit changed();
}

rest::Future<rest::Unit> UserDialogModel::_updateGroupsForUser(QString member) {
    // Keeps the model alive across the awaits below. The member name is taken by value for the
    // same reason: a reference could dangle once the coroutine suspends.
    auto self = shared_from_this();
    const QStringList members{member};
    const QStringList added = admin::addedIds(loadedGroups_, *selectedGroups_);
    for (const QString& uid : added) {
        co_await gateway_.addUsersToGroup(uid, members);
        // Recorded after each request, not at the end. With A and B loaded and B and C selected, C
        // is added first and the list becomes A, B, C. If removing A then fails, the next Submit
        // has only A left to remove.
        loadedGroups_.append(uid);
    }
    const QStringList removed = admin::removedIds(loadedGroups_, *selectedGroups_);
    for (const QString& uid : removed) {
        co_await gateway_.removeUsersFromGroup(uid, members);
        loadedGroups_.removeAll(uid);
    }
    co_return rest::Unit{};
}

// The callbacks capture a bare this, so the model's shared pointer goes along with them.
rest::Future<rest::Unit> UserDialogModel::addRemoveScopes(QString member) {
    return saveScopes(
        shared_from_this(),
        [this, member](const QString& uid) { return gateway_.assignUserToScope(uid, member); },
        [this, member](const QString& uid) { return gateway_.removeUserFromScope(uid, member); });
}

// The user is written first because memberships refer to it by name. A request that fails throws
// out of the sequence, and the later steps do not run.
rest::Future<rest::Unit> UserDialogModel::runSequence() {
    auto self = shared_from_this();
    if (!target_) {
        const kc::UserCreateV3 body = buildUserCreate();
        // If this throws, target_ stays empty and the next Submit tries to create the user again.
        co_await gateway_.createUser(body);
        // From here on a further Submit edits the created user instead of creating it again;
        // the answer's body is not read (any 2xx is a success), the record is the one sent.
        target_ = kc::UserReadV3::make([&](kc::UserReadV3Builder& b) {
            b.sub(body.sub())
                .firstname(body.firstname())
                .lastname(body.lastname())
                .email(body.email())
                .role(body.role())
                .isEnabled(true)
                .created(wire::DateTime::nowUtc())
                .modified(wire::DateTime::nowUtc());
        });
    } else {
        bool anyField = false;
        const kc::UserUpdateV3 body = buildUserUpdate(&anyField);
        // Nothing changed in the form: nothing to write.
        if (anyField) co_await gateway_.updateUser(q(target_->sub()), body);
    }
    const QString member = memberName();
    co_await _updateGroupsForUser(member);
    // Admins and superusers have access to every scope, so for them a scope selection is not sent.
    // The role chosen in the form decides.
    if (!_isAdminOrSuperuser()) co_await addRemoveScopes(member);
    co_return rest::Unit{};
}

rest::Future<bool> UserDialogModel::_onSubmitClicked() {
    // A second click during a running submission completes with false and changes nothing.
    if (submitting_) return rest::Future<bool>::ready(false);
    // Replaces the earlier result as a whole, so errors that have been corrected disappear. If a
    // rule is broken, changed brings the messages to the form and no request is sent.
    fieldErrors_ = validate();
    if (!fieldErrors_.ok()) {
        emit changed();
        return rest::Future<bool>::ready(false);
    }
    return runSubmission(
        shared_from_this(), [this] { return runSequence(); },
        QStringLiteral("Error saving user: "));
}

rest::Future<bool> UserDialogModel::deleteUser() {
    // Needs an edited user. One created in this dialog fills target_ but not original_, so the
    // dialog still counts as new and deletion is not offered.
    const QString sub = q(original_->sub());
    return runDeletion(
        shared_from_this(), [this, sub] { return gateway_.deleteUser(sub); },
        QStringLiteral("Error deleting user: "), true);
}

}  // namespace vardelo
