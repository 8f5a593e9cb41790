/*
 * Holds the logic of the own account page, apart from its widgets: loading the signed-in user,
 * changing the e-mail and changing the password. The page model asks the session for the user and
 * falls back on the record the session already has. The other two send their request through the
 * gateway and report the outcome by signals. Answers arrive later, when a model may be gone, so
 * the callbacks hold a QPointer and check it before touching the model.
 */
#include "screens/user_me/account_model.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include "gateway/server_gateway.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "logging/uncaught_errors.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "utils/error_texts.h"
#include "utils/password_rules.h"

namespace vardelo {

namespace kc = kaplet_client;

QString loginTypeText(const std::optional<TokenType>& type,
                      const std::optional<ServerConfig>& server) {
    // An unset type also differs from oidcToken, so it gives the user name text.
    if (type != TokenType::oidcToken) return QStringLiteral("username & password");
    const QString provider =
        server && server->selectedOpenIdConfig ? server->selectedOpenIdConfig->name : QString();
    return QStringLiteral("SSO: ") +
           (provider.isEmpty() ? QStringLiteral("unknown provider") : provider);
}

std::vector<AccountRow> accountRows(const kc::UserReadV3& user) {
    return {
        {QStringLiteral("Name"), QString::fromStdString(user.firstname()) + QLatin1Char(' ') +
                                     QString::fromStdString(user.lastname())},
        {QStringLiteral("User ID"), QString::fromStdString(user.sub())},
        {QStringLiteral("User Type"), roleName(user.role())},
        {QStringLiteral("Account is enabled"),
         user.isEnabled() ? QStringLiteral("Yes") : QStringLiteral("No")},
    };
}

AccountAbilities accountAbilities(const std::optional<TokenType>& type) {
    AccountAbilities a;
    // The two tests treat an unset type differently: it counts as not single sign-on, so the
    // e-mail stays editable, but it is not a kapletToken either, so the password cannot be
    // changed.
    a.emailEditable = type != TokenType::oidcToken;
    a.passwordChange = type == TokenType::kapletToken;
    return a;
}

// ---- the page ----

UserAccountPageModel::UserAccountPageModel(ApiClient& session, QObject* parent)
    : QObject(parent), session_(session) {
    // Nobody can be connected to changed() yet, so a view must read state() after construction; it
    // is loading unless the answer has already come.
    start(true);
}

void UserAccountPageModel::updateUserInfo() {
    start(true);
}

void UserAccountPageModel::refreshUserInfo() {
    start(false);
}

void UserAccountPageModel::start(bool showLoading) {
    // Numbers the requests so that only the newest may change the page. If request 3 is still open
    // when request 4 starts, the answer to 3 is dropped whenever it comes, even if it comes after
    // that of 4.
    const int generation = ++generation_;
    if (showLoading) {
        state_ = State::loading;
        emit changed();
    }
    QPointer<UserAccountPageModel> self = this;
    session().getUserMe().onFinished(
        [self, generation, showLoading](const rest::Future<kc::UserReadV3>& f) {
            if (!self || generation != self->generation_) return;
            if (f.hasError() && !showLoading) {
                // The page keeps what it shows; the session's record is the fallback next time.
                reportUncaughtError(UncaughtSource::runtime, exceptionText(f.error()));
                // The model is updated without changed(), so a view sees the fallback only when it
                // next reads the model.
                self->user_ = self->session().currentUser();
                self->state_ = self->user_ ? State::shown : State::unavailable;
                return;
            }
            // Reached by every success, and by a failure of a request that showed loading.
            self->applyOutcome(f);
        });
}

// Does something only if a user is shown, the session knows the same one by sub, and the roles
// differ. Other differences, such as a new e-mail, do not count by themselves, but once the role
// differs the whole record is taken over.
void UserAccountPageModel::followSessionUser() {
    const std::optional<kc::UserReadV3>& known = session().currentUser();
    if (state_ != State::shown || !known || !user_ || known->sub() != user_->sub() ||
        known->role() == user_->role())
        return;
    user_ = known;
    ++viewGeneration_;
    emit changed();
}

// A failed request still shows the session's user if there is one; the page is unavailable only
// when neither source has a user. The view generation rises in either case.
void UserAccountPageModel::applyOutcome(const rest::Future<kc::UserReadV3>& outcome) {
    if (outcome.hasValue())
        user_ = outcome.value();
    else
        user_ = session().currentUser();
    state_ = user_ ? State::shown : State::unavailable;
    ++viewGeneration_;
    emit changed();
}

// ---- the e-mail ----

EmailChangeModel::EmailChangeModel(ServerGateway& gateway, kc::UserReadV3 user, QObject* parent)
    : QObject(parent),
      gateway_(gateway),
      user_(std::move(user)),
      text_(QString::fromStdString(user_.email().value_or(std::string()))) {}

void EmailChangeModel::setText(const QString& text) {
    text_ = text;
    noteFieldChange();
}

// The flag goes one way: the first change sets it and signals, later ones do nothing, and typing
// the old text back does not clear it.
void EmailChangeModel::noteFieldChange() {
    if (changed_) return;
    changed_ = true;
    emit changedFlagSet();
}

void EmailChangeModel::submit() {
    const kc::UserUpdateMe body =
        kc::UserUpdateMe::make([&](kc::UserUpdateMeBuilder& b) { b.email(text_.toStdString()); });
    QPointer<EmailChangeModel> self = this;
    gateway_.updateMe(QString::fromStdString(user_.sub()), body)
        .onFinished([self](const rest::Future<rest::Unit>& f) {
            if (f.hasError()) {
                // Reported before self is checked, so a failure is not lost when the model was
                // deleted in the meantime.
                reportUncaughtError(UncaughtSource::runtime, exceptionText(f.error()));
                if (self) emit self->failed(extractApiErrorMessage(f.error()));
                return;
            }
            if (self) emit self->updated();
        });
}

// ---- the password ----

ChangePasswordModel::ChangePasswordModel(ServerGateway& gateway, kc::UserReadV3 user,
                                         applog::AppLogger* log, QObject* parent)
    : QObject(parent), gateway_(gateway), user_(std::move(user)), log_(log) {}

// Checks all three fields independently, so several errors can show at once. The confirmation is
// compared with the new password as typed, without trimming or ignoring case; two empty fields
// agree here, and the new password's own rule has to judge them.
ChangePasswordModel::FieldErrors ChangePasswordModel::validate(const QString& previous,
                                                               const QString& next,
                                                               const QString& confirmation) {
    FieldErrors e;
    // Only an empty field is missing: a password of blanks is still a password.
    if (previous.isEmpty()) e.previous = QStringLiteral("This field is required");
    e.next = validatePassword(next);
    if (confirmation != next) e.confirmation = QStringLiteral("Passwords do not match");
    return e;
}

void ChangePasswordModel::submit(const QString& previous, const QString& next,
                                 const QString& confirmation) {
    // The last server error goes before anything is checked, so it cannot stand beside the result
    // of a new attempt.
    errorText_.reset();
    emit errorTextChanged();
    errors_ = validate(previous, next, confirmation);
    // Sent even when all fields pass, as that is how the marks of an earlier attempt disappear.
    emit fieldErrorsChanged();
    if (!errors_.ok()) return;
    QPointer<ChangePasswordModel> self = this;
    // The new password comes first here and the previous one second, the reverse of this method's
    // own parameters.
    gateway_.updatePassword(next, previous, QString::fromStdString(user_.sub()))
        .onFinished([self](const rest::Future<rest::Unit>& f) {
            // Unlike the e-mail change, a failure after the model is gone is neither logged nor
            // shown.
            if (!self) return;
            if (f.hasError()) {
                applog::AppLogger& log = self->log_ ? *self->log_ : logger();
                log.e(exceptionText(f.error()));
                self->errorText_ = extractApiErrorMessage(f.error());
                emit self->errorTextChanged();
                // The session passes a 401 here on untouched (it may be the server's word on
                // the previous password); whether the sign-in itself still holds is asked
                // through the session, whose own 401 handling ends a lost session the usual
                // way, login page notice included.
                if (const auto error = rest::asRequestError(f.error());
                    error && error->hasResponse() && error->statusCode() == 401) {
                    self->gateway_.session().getUserMe().onFinished(
                        [](const rest::Future<kc::UserReadV3>&) {});
                }
                return;
            }
            emit self->succeeded();
        });
}

}  // namespace vardelo
