/*
 * Lays out the sign-in page and runs its two ways in: single sign-on through a provider and a user
 * name with password. Which parts appear depends on the server configuration held by the session.
 * Each provider widget starts fetching its client when it is built and offers its button only
 * after that succeeds; a press then starts the browser flow. Answers arrive asynchronously, so
 * callbacks hold a guarded pointer to their widget and a copy of the sign-in context, which lets
 * them log or navigate after the widget is gone.
 */
#include "screens/sign_in/login_page.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "core/navigator.h"
#include "core/routes.h"
#include "logging/app_logger.h"
#include "rest/request_error.h"
#include "screens/sign_in/sign_in_icons.h"
#include "session/api_client.h"
#include "session/session_end.h"
#include "ui_common/clipboard.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/outside_text.h"
#include "ui_common/palette_follow.h"
#include "widgets/themed_style.h"
#include "widgets/titled_dialog.h"
#include "widgets/notice_style.h"

namespace vardelo {

namespace {

// The most of a server or provider name from the published list that a line lays out.
constexpr int kNameChars = 200;

// Expands sideways at a fixed height, so the two lines of a divider take up the width that its
// label leaves.
QFrame* line(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return frame;
}

// Starts hidden; validate() shows or hides it according to whether its field is empty.
QLabel* fieldError(QWidget* parent) {
    auto* label = new QLabel(QObject::tr("Required field"), parent);
    styleAsErrorText(label);
    label->hide();
    return label;
}

}  // namespace

// ---- divider ----

LabelledDivider::LabelledDivider(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(0);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    // A muted section label that still reads on the page in either theme.
    setThemedStyleSheet(label_, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(readableOn(c.onSurfaceVariant, c.background).name());
    });
    // Equal stretch on both sides keeps the label centred: with 300 pixels left over, each line
    // gets 150.
    row->addWidget(line(this), 1);
    row->addWidget(label_);
    row->addWidget(line(this), 1);
}

// ---- provider button ----

SsoLoginWidget::SsoLoginWidget(OpenIdConfig provider, SignInContext context, QWidget* parent)
    : QWidget(parent), provider_(std::move(provider)), context_(std::move(context)) {
    setObjectName(QStringLiteral("ssoLogin"));
    stack_ = new QStackedLayout(this);
    auto* progressHolder = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progressHolder);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(progressHolder);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage, as the length
    // of the fetch is unknown.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    progressRow->addStretch(1);
    progressRow->addWidget(progress_);
    progressRow->addStretch(1);
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("ssoFailure"));
    failure_->setTextFormat(Qt::PlainText);
    failure_->setWordWrap(true);
    failure_->setAlignment(Qt::AlignCenter);
    button_ = new QPushButton(sign_in_icons::provider(),
                              ui::buttonText(ui::outsideName(provider_.name) + tr(" Login")), this);
    button_->setObjectName(QStringLiteral("ssoButton"));
    button_->setIconSize(QSize(22, 22));
    button_->setMinimumHeight(38);
    // The theme's primary colour, as deep or as light as it must be to read on the page.
    setThemedStyleSheet(button_, [](const ColorScheme& c) {
        const QColor ink = readableOn(c.primary, c.background);
        return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 4px; padding: 6px "
                              "18px; color: %1; background: transparent; } QPushButton:hover { "
                              "background: rgba(%2, %3, %4, 0.08); }")
            .arg(ink.name())
            .arg(ink.red())
            .arg(ink.green())
            .arg(ink.blue());
    });
    // The order fixes the page numbers used elsewhere: 0 is progress, 1 the failure text, 2 the
    // button. showFailure() and showReady() switch by these numbers, so a page inserted in between
    // would shift them.
    stack_->addWidget(progressHolder);
    stack_->addWidget(failure_);
    stack_->addWidget(button_);
    stack_->setCurrentIndex(0);
    connect(button_, &QPushButton::clicked, this, &SsoLoginWidget::press);

    // The provider's answer can come after the page was replaced. The guarded pointer is then null
    // and the callback returns without touching the widget.
    QPointer<SsoLoginWidget> self(this);
    context_.api().getOidcClientWithMetadata(provider_).onFinished(
        [self](const rest::Future<std::shared_ptr<OpenIdClient>>& done) {
            if (!self) return;
            if (done.hasError())
                self->showFailure(done.error());
            else
                self->showReady(done.value());
        });
}

SsoLoginWidget::~SsoLoginWidget() {
    // A page that goes (the home page replaced it) takes the dialog of its sign-in along.
    closeNoBrowser();
}

// Closes the address dialog if there is one. The member is emptied before done(), because done()
// emits signals: a call that comes back here meanwhile finds nothing left to close.
void SsoLoginWidget::closeNoBrowser() {
    if (!noBrowser_) return;
    QDialog* dialog = noBrowser_;
    noBrowser_ = nullptr;
    // Not reject(): nothing to ask, the sign-in it stood for is over.
    dialog->done(QDialog::Rejected);
}

// Stores the client before the button comes into view, since press() does nothing without one.
void SsoLoginWidget::showReady(std::shared_ptr<OpenIdClient> client) {
    client_ = std::move(client);
    state_ = State::ready;
    stack_->setCurrentIndex(2);
}

void SsoLoginWidget::showFailure(std::exception_ptr failure) {
    // The failure goes to two places in two forms: the log gets the log text, while the label gets
    // the error text with addresses redacted and the provider's name in front.
    context_.log().e(QStringLiteral("Error getting client: ") + sign_in::failureLogText(failure));
    // The reason too, as the log has it: a provider refused for its address says so.
    failure_->setText(ui::shownText(tr("Error retrieving info: ") + ui::outsideName(provider_.name) +
                                    QStringLiteral(": ") +
                                    ui::addressesRedactedIn(rest::errorText(failure))));
    // The state must change before fitFailureHeight() runs, as that returns early in any other
    // state.
    state_ = State::failed;
    stack_->setCurrentIndex(1);
    fitFailureHeight();
}

// The failure text wraps, so its height depends on the width. The width counts as at least 200: a
// widget still 100 wide is measured as if it had 200, which avoids a very tall column of short
// lines. A widget 420 wide is measured at 420.
void SsoLoginWidget::fitFailureHeight() {
    if (state_ != State::failed) return;
    failure_->setMinimumHeight(failure_->heightForWidth(std::max(width(), 200)));
}

// A new width wraps the failure text differently, so its height is worked out again after each
// resize.
void SsoLoginWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitFailureHeight();
}

// Starts one sign-in with the client fetched earlier. The dependencies are copied and two of their
// callbacks replaced, so this widget's error display and address dialog apply to this attempt and
// leave the shared context as it was.
void SsoLoginWidget::press() {
    if (!client_) return;
    QPointer<SsoLoginWidget> self(this);
    SsoFlowDeps deps = context_.sso;
    // Captured by value below, so the log and the error display can still be reached when the
    // answer comes after this widget is destroyed.
    const SignInContext context = context_;
    deps.showError = [self, context](std::exception_ptr failure) {
        if (!self) return;
        self->closeNoBrowser();
        context.showAuthenticationError(self, failure);
    };
    deps.browserUnavailable = [self](const QString& address) {
        if (self) self->showNoBrowser(address);
    };
    ApiClient& session = context_.api();
    // Kept in a member as the latest attempt; another press replaces it, while the callback
    // attached below belongs to the attempt it was attached to.
    lastSignIn_ =
        authenticate(session, provider_, client_, provider_.scopes, client_->metadata(), deps);
    // A sign-in that never got as far as the tokens (browser, provider, wrong answer) is
    // logged and shown; the flow itself handles what comes later.
    lastSignIn_->onFinished([self, context](const rest::Future<OpenIdCredential>& done) {
        // However it ended (signed in, refused, broken off), the address is of no more use.
        if (self) self->closeNoBrowser();
        // Success needs no more here than closing the address dialog.
        if (!done.hasError()) return;
        // Logged through the copied context even if the widget is gone; the message to the user
        // needs the widget and is skipped without it.
        context.log().e(QStringLiteral("Single sign-on failed: ") +
                        sign_in::failureLogText(done.error()));
        if (self) context.showAuthenticationError(self, done.error());
    });
}

// Shows the sign-in address for opening by hand. A dialog left from an earlier attempt is closed
// first, so the widget has at most one, and the attempt that ends closes it through noBrowser_.
void SsoLoginWidget::showNoBrowser(const QString& address) {
    // Not the generic error: the user can still sign in by opening the address by hand.
    closeNoBrowser();
    auto* dialog = new TitledDialog(tr("No browser"), TitledDialog::hostFor(this));
    noBrowser_ = dialog;
    dialog->setObjectName(QStringLiteral("noBrowserDialog"));
    auto* body = new QWidget(dialog);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(ui::plainLabel(
        tr("No browser could be opened for the sign-in. Open this address in a browser on this "
           "computer to go on:"),
        body, "noBrowserText"));
    // The label shows the address as prepared for display, while the copy button below puts the
    // unchanged address on the clipboard. It can also be selected with the mouse.
    auto* shown = ui::plainLabel(ui::shownText(address), body, "noBrowserAddress");
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(shown);
    body->setMaximumWidth(520);
    dialog->setBody(body);
    QPushButton* copy = dialog->addAction(tr("Copy address"));
    copy->setObjectName(QStringLiteral("copyAddress"));
    QPushButton* close = dialog->addAction(tr("Close"));
    close->setObjectName(QStringLiteral("close"));
    // Copying keeps the dialog open; the sign-in waits on for the browser's answer.
    connect(copy, &QPushButton::clicked, dialog, [address, copy] {
        ui::clipboard().setText(address);
        copy->setText(tr("Copied to Clipboard"));
    });
    // Closing by hand only removes the dialog; nothing here cancels the sign-in, so an answer from
    // the browser still counts.
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    copy->setFocus();
}

// ---- page ----

LoginPage::LoginPage(SignInContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(kRouteLogin);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* inner = new QWidget;
    scroll->setWidget(inner);
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(24, 24, 24, 24);
    auto* centreRow = new QHBoxLayout;
    auto* content = new QWidget(inner);
    content->setObjectName(QStringLiteral("loginContent"));
    // The content keeps one width and the equal stretches on either side centre it; in a window
    // narrower than this the scroll area takes over.
    content->setFixedWidth(sign_in::kFormWidth);
    centreRow->addStretch(1);
    centreRow->addWidget(content);
    centreRow->addStretch(1);
    // One part of the spare height goes above the content and two below it, so it sits higher than
    // the middle: of 300 spare pixels, 100 are above and 200 below.
    innerColumn->addStretch(1);
    innerColumn->addLayout(centreRow);
    innerColumn->addStretch(2);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    heading_ = new QLabel(tr("Welcome back."), content);
    heading_->setObjectName(QStringLiteral("heading"));
    QFont headingFont = heading_->font();
    // Twice the inherited size, so the heading scales with the application font: 10 points become
    // 20.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 2.0);
    headingFont.setWeight(QFont::DemiBold);
    heading_->setFont(headingFont);
    column->addWidget(heading_);

    // Why the user is here when the session ended on its own; said once.
    if (const std::optional<QString> notice = context_.session.sessionEnd().takeNotice()) {
        sessionNotice_ = new QLabel(*notice, content);
        sessionNotice_->setObjectName(QStringLiteral("sessionEndedNotice"));
        sessionNotice_->setTextFormat(Qt::PlainText);
        sessionNotice_->setWordWrap(true);
        styleAsNotice(sessionNotice_, QStringLiteral("padding: 8px;"));
        column->addWidget(sessionNotice_);
    }
    // And what the user had typed into a form of the page that went with it.
    if (const QStringList unsaved = context_.session.sessionEnd().takeUnsavedWork();
        !unsaved.isEmpty()) {
        // One line for each entry. Plain text matters here, since the entries may hold what a user
        // typed and must not be read as markup.
        unsavedWorkNotice_ = new QLabel(unsaved.join(QLatin1Char('\n')), content);
        unsavedWorkNotice_->setObjectName(QStringLiteral("unsavedWorkNotice"));
        unsavedWorkNotice_->setTextFormat(Qt::PlainText);
        unsavedWorkNotice_->setWordWrap(true);
        styleAsNotice(unsavedWorkNotice_, QStringLiteral("padding: 8px;"));
        column->addWidget(unsavedWorkNotice_);
    }

    serverLine_ = new QLabel(content);
    serverLine_->setObjectName(QStringLiteral("serverLine"));
    // Rich text is needed for the bold name and the link, which is why the name has to be escaped
    // before it is put in.
    serverLine_->setTextFormat(Qt::RichText);
    serverLine_->setWordWrap(true);
    serverLine_->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                         Qt::LinksAccessibleByKeyboard);
    // The server's name comes from the published list: shown as text, never as markup. The
    // link's colour is the theme's, set again after a switch.
    const QString serverName =
        ui::outsideName(context_.serverName().value_or(QString())).toHtmlEscaped();
    ui::followPalette(serverLine_, [serverName](QWidget* w) {
        const ColorScheme c = currentScheme();
        static_cast<QLabel*>(w)->setText(
            tr("You are connecting to the ") + QStringLiteral("<b>") + serverName +
            QStringLiteral("</b>") + tr(" server. ") +
            QStringLiteral("<a href=\"change\" style=\"color:%1; text-decoration:none\">")
                .arg(readableOn(c.primary, c.background).name()) +
            tr("(change)") + QStringLiteral("</a>"));
    });
    // The link's target, "change", is just a marker. External opening is not switched on for the
    // label, so Qt emits linkActivated and the handler ignores the target.
    connect(serverLine_, &QLabel::linkActivated, this, [this](const QString&) { changeServer(); });
    column->addWidget(serverLine_);

    const std::optional<ServerConfig> server = context_.session.server();
    const bool hasProviders = server && server->openIdProviders.has_value();
    if (hasProviders) {
        ssoDivider_ = new LabelledDivider(QStringLiteral("  SSO login  "), content);
        ssoDivider_->setObjectName(QStringLiteral("ssoDivider"));
        column->addWidget(ssoDivider_);
        // Every widget begins its own fetch on construction, so a slow or failing provider does
        // not hold up the others' buttons.
        for (const OpenIdConfig& provider : *server->openIdProviders) {
            auto* button = new SsoLoginWidget(provider, context_, content);
            ssoButtons_.append(button);
            column->addWidget(button, 0, Qt::AlignHCenter);
        }
        // The credential heading separates the form from the providers above it; a form that
        // stands alone gets none.
        if (server->allowPasswordFlow) {
            credentialDivider_ =
                new LabelledDivider(QStringLiteral("  Credential login  "), content);
            credentialDivider_->setObjectName(QStringLiteral("credentialDivider"));
            column->addWidget(credentialDivider_);
        }
    }
    // The form appears unless the server lists providers and disallows the password flow. Without
    // a known server, or with a server that lists no providers, it is there whatever the flag
    // says. When it is left out, its widgets are never created, and the methods that use them test
    // for that first.
    if (!server || !server->openIdProviders || server->allowPasswordFlow)
        buildForm(content, column);
}

// Builds the user name and password form and adds it to the page's column. Enter in either field
// and the button all lead to submit(), so validation is in one place.
void LoginPage::buildForm(QWidget* parent, QVBoxLayout* column) {
    form_ = new QWidget(parent);
    form_->setObjectName(QStringLiteral("passwordForm"));
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* usernameLabel = new QLabel(tr("Username"), form_);
    username_ = new QLineEdit(form_);
    username_->setObjectName(QStringLiteral("usernameField"));
    username_->setPlaceholderText(tr("Username"));
    // These are hints to input methods such as on-screen keyboards. They are no check of the text:
    // validate() looks only at whether it is empty.
    username_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    username_->setMinimumHeight(34);
    usernameLabel->setBuddy(username_);
    usernameError_ = fieldError(form_);

    auto* passwordLabel = new QLabel(tr("Password"), form_);
    password_ = new QLineEdit(form_);
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setPlaceholderText(tr("Password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    password_->setMinimumHeight(34);
    passwordLabel->setBuddy(password_);
    // The first icon and tooltip match the password echo mode set above;
    // togglePasswordVisibility() later changes all three together.
    toggle_ = password_->addAction(sign_in_icons::eye(true), QLineEdit::TrailingPosition);
    toggle_->setObjectName(QStringLiteral("passwordVisibility"));
    toggle_->setToolTip(tr("Show password"));
    connect(toggle_, &QAction::triggered, this, &LoginPage::togglePasswordVisibility);
    passwordError_ = fieldError(form_);

    signIn_ = new QPushButton(tr("Sign In"), form_);
    signIn_->setObjectName(QStringLiteral("signInButton"));
    QFont buttonFont = signIn_->font();
    buttonFont.setPointSize(18);
    buttonFont.setBold(true);
    signIn_->setFont(buttonFont);
    signIn_->setMinimumHeight(46);
    signIn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    layout->addWidget(usernameLabel);
    layout->addWidget(username_);
    layout->addWidget(usernameError_);
    layout->addSpacing(8);
    layout->addWidget(passwordLabel);
    layout->addWidget(password_);
    layout->addWidget(passwordError_);
    layout->addSpacing(16);
    layout->addWidget(signIn_);
    column->addWidget(form_);

    // Enter in the user name field submits, as the field's "next" action leads there anyway.
    connect(username_, &QLineEdit::returnPressed, this, &LoginPage::submit);
    connect(password_, &QLineEdit::returnPressed, this, &LoginPage::submit);
    connect(signIn_, &QPushButton::clicked, this, &LoginPage::submit);
}

// Puts the focus in the user name field on the first show only. When the page is hidden and shown
// again, the focus stays where the user left it. Without a form there is nothing to focus.
void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focusPlaced_ || !username_) return;
    focusPlaced_ = true;
    username_->setFocus(Qt::OtherFocusReason);
}

// Flips the flag first and derives echo mode, icon and tooltip from it, so the three cannot
// disagree. The typed text is kept.
void LoginPage::togglePasswordVisibility() {
    if (!password_) return;
    passwordHidden_ = !passwordHidden_;
    password_->setEchoMode(passwordHidden_ ? QLineEdit::Password : QLineEdit::Normal);
    toggle_->setIcon(sign_in_icons::eye(passwordHidden_));
    toggle_->setToolTip(passwordHidden_ ? tr("Show password") : tr("Hide password"));
}

// Checks both fields before returning, so two empty fields show both messages at once. A user name
// with no password shows just the password's message, and a later call hides messages that no
// longer apply.
bool LoginPage::validate() {
    if (!form_) return false;
    // Only an empty field is missing: blanks are sent as typed.
    const bool usernameOk = !username_->text().isEmpty();
    const bool passwordOk = !password_->text().isEmpty();
    usernameError_->setVisible(!usernameOk);
    passwordError_->setVisible(!passwordOk);
    return usernameOk && passwordOk;
}

void LoginPage::submit() {
    if (!validate()) return;
    QPointer<LoginPage> self(this);
    const SignInContext context = context_;
    // The password comes first and the user name second. Both are strings, so swapping them would
    // still compile.
    lastSignIn_ = context_.api().login(password_->text(), username_->text());
    lastSignIn_->onFinished([self, context](const rest::Future<rest::Unit>& done) {
        if (!done.hasError()) {
            // Replaces the login route instead of pushing on top of it, so going back does not
            // lead to the login page. This does not need the page itself, only a navigator, which
            // may be absent.
            if (Navigator* nav = context.nav()) nav->pushReplacementNamed(kRouteHomepage);
            return;
        }
        context.console(QStringLiteral("login error: ") + sign_in::failureClassName(done.error()) +
                        QStringLiteral(" - ") + rest::errorText(done.error()));
        // The error display is attached to the page, so it is left out when the page has gone; the
        // console line above is written either way.
        if (self) context.showAuthenticationError(self, done.error());
    });
}

// Asks the session to change the server and handles only the failure, by logging it. The callback
// captures a copy of the context and not the page, which may be gone by then.
void LoginPage::changeServer() {
    const SignInContext context = context_;
    context_.api().changeServer().onError([context](std::exception_ptr failure) {
        context.log().e(QStringLiteral("Error changing the server: ") +
                        sign_in::failureLogText(failure));
    });
}

}  // namespace vardelo
