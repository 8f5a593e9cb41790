/*
 * Shows the launch page and turns the result of the start-up chain into what the user sees: a busy
 * bar while it runs, then an error view or a storage error view if it fails. The widgets are built
 * before the chain starts, because startChain switches views at once. Changing the page on success
 * is left to the LaunchRun, while a failure goes to showFailure, which picks the view and hands
 * the keyboard to its retry button. Retry and a confirmed reset go back through run, and current_
 * tells the callback of an older run that its result no longer counts.
 */
#include "screens/launch_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gateway/session_preferences.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "prefs_store/storage_service.h"
#include "rest/request_error.h"
#include "screens/router.h"
#include "session/api_client.h"
#include "session/server_reachability.h"
#include "settings/globals.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/keyboard_return.h"

namespace vardelo {

namespace {

QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The shared question, without a nested event loop: the screen below keeps running, and the
// keyboard starts on "Cancel".
void askToReset(QWidget* parent, std::function<void()> reset) {
    showConfirmationDialog(
        parent, QStringLiteral("Reset local data"),
        QStringLiteral("This clears your local preferences and \"last viewed file\" history so the "
                       "app can start with a fresh local database. Your datasets and files on the "
                       "server are not affected.\n\nContinue?"),
        [reset = std::move(reset)](QDialog* question) {
            // The question closes first, because reset clears the store and starts the chain
            // again.
            question->accept();
            reset();
        },
        QStringLiteral("Reset"));
}

}  // namespace

namespace {

// The session and the preference store of the services; the rest is the application's own.
LaunchDeps launchDepsOf(const PageServices& services) {
    LaunchDeps deps{services.session};
    deps.selection = &services.selection;
    // The function keeps the address of the store, not of `services`, so it still works once the
    // PageServices object is gone; the store itself has to outlive the page.
    prefs::StorageService* storage = &services.storage;
    deps.storage = [storage]() -> prefs::StorageService& { return *storage; };
    return deps;
}

}  // namespace

LaunchScreen::LaunchScreen(Navigator* navigator, const PageServices& services, QWidget* parent)
    : LaunchScreen(navigator, launchDepsOf(services), parent) {
    // Right after the chain started, before it got past its first wait; into the program's
    // store, which outlives the selection (a launch of a test's own deps attaches nothing).
    services.preferences.attachAutoSave(services.session, services.selection, services.storage);
}

LaunchScreen::LaunchScreen(Navigator* navigator, LaunchDeps deps, QWidget* parent)
    : QWidget(parent), navigator_(navigator), deps_(std::move(deps)) {
    buildUi();
    startChain();
}

LaunchScreen::LaunchScreen(Navigator* navigator, LaunchChain chain, const PageServices& services,
                           QWidget* parent)
    : QWidget(parent),
      navigator_(navigator),
      deps_(launchDepsOf(services)),
      chain_(std::move(chain)) {
    buildUi();
    // Left to the event loop, because an injected chain finishes within startChain and replaces
    // the page, which must not happen during construction. With the page as context, the call is
    // dropped if the page is deleted first.
    QTimer::singleShot(0, this, &LaunchScreen::run);
}

LaunchScreen::~LaunchScreen() {
    // The run is shared with its coroutine and can outlive the page; once abandoned, it stops
    // after its current wait instead of changing the route.
    if (current_) current_->abandon();
}

QList<QWidget*> LaunchScreen::titleBarActions() {
    return {logOutButton_};
}

void LaunchScreen::buildUi() {
    // A navigator given in the deps wins over the page's own; with neither, withDefaults falls
    // back to navigatorKey().
    if (navigator_ && !deps_.navigator) {
        Navigator* navigator = navigator_;
        deps_.navigator = [navigator] { return navigator; };
    }
    // withDefaults does not fill this member, and confirmAndResetLocalData calls it without a
    // check.
    if (!deps_.confirmReset) deps_.confirmReset = askToReset;
    setObjectName(QStringLiteral("launch"));
    auto* layout = new QVBoxLayout(this);
    // "Log out" sits in the window's title bar (titleBarActions).
    logOutButton_ = new QToolButton(this);
    logOutButton_->setObjectName(QStringLiteral("logOut"));
    logOutButton_->setToolTip(QStringLiteral("Log out"));
    logOutButton_->setIcon(QIcon::fromTheme(QStringLiteral("system-log-out"),
                                            style()->standardIcon(QStyle::SP_DialogCloseButton)));
    logOutButton_->setAutoRaise(true);
    connect(logOutButton_, &QToolButton::clicked, this, &LaunchScreen::logOut);
    body_ = new QStackedWidget(this);
    progressView_ = buildProgressView();
    errorView_ = buildErrorView();
    // Both views were made without a parent; the stack takes ownership of them here. The storage
    // view joins later, in showFailure.
    body_->addWidget(progressView_);
    body_->addWidget(errorView_);
    layout->addWidget(body_, 1);
}

QWidget* LaunchScreen::buildProgressView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(centredText(QStringLiteral("Initializing Vardelo..."), view));
    auto* indicator = new QProgressBar(view);
    // A range of 0 to 0 makes Qt draw a busy bar without a percentage, as the chain reports no
    // progress.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(240);
    layout->addWidget(indicator, 0, Qt::AlignHCenter);
    layout->addStretch();
    return view;
}

QWidget* LaunchScreen::buildErrorView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(
        centredText(QStringLiteral("Something went wrong while initializing Vardelo."), view));
    // Said only when the server began to answer but sent it too slowly.
    slowNotice_ = centredText(kServerTooSlowText, view);
    slowNotice_->setObjectName(QStringLiteral("serverTooSlow"));
    slowNotice_->setTextFormat(Qt::PlainText);
    slowNotice_->hide();
    layout->addWidget(slowNotice_);
    layout->addWidget(centredText(
        QStringLiteral("Please check your internet connection, network settings (including VPN if "
                       "required), and verify that the target server is accessible and running."),
        view));
    layout->addWidget(centredText(
        QStringLiteral("If the problem persists, please log out and log in again."), view));
    auto* retry = new QPushButton(view);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    retry->setToolTip(QStringLiteral("Retry"));
    retry->setFlat(true);
    connect(retry, &QPushButton::clicked, this, &LaunchScreen::run);
    markFirstControl(retry);
    retryButton_ = retry;
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    return view;
}

// Both buttons lead back to the chain: retry runs it with the store as it is, while the reset asks
// first and clears the store before running it.
QWidget* LaunchScreen::buildStorageErrorScreen() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    auto* heading = centredText(QStringLiteral("The local database could not be opened."), view);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(centredText(
        QStringLiteral(
            "This usually happens after switching between different app versions (the "
            "stored data is from a newer version than this one).\n\n"
            "You can reset the local data to continue. This only clears your local "
            "preferences and \"last viewed file\" history \u2014 it does NOT affect any of "
            "your datasets or files on the server."),
        view));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* reset = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon),
                                  QStringLiteral("Reset local data and continue"), view);
    reset->setObjectName(QStringLiteral("resetLocalData"));
    connect(reset, &QPushButton::clicked, this, &LaunchScreen::confirmAndResetLocalData);
    auto* retry = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                  QStringLiteral("Retry"), view);
    retry->setObjectName(QStringLiteral("storageRetry"));
    connect(retry, &QPushButton::clicked, this, &LaunchScreen::run);
    // Retry, not the reset: a key press at start-up clears nothing.
    markFirstControl(retry);
    storageRetryButton_ = retry;
    buttons->addWidget(reset);
    buttons->addWidget(retry);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    return view;
}

// Read from the stack, so the answer cannot differ from what is on display. The storage view is
// null until a store has failed to open, hence the extra check.
LaunchScreen::View LaunchScreen::view() const {
    if (body_->currentWidget() == errorView_) return View::error;
    if (storageView_ && body_->currentWidget() == storageView_) return View::storageError;
    return View::progress;
}

// Empty until the token check of the present run has answered, and also with an injected chain,
// which makes no LaunchRun.
std::optional<bool> LaunchScreen::signedIn() const {
    return current_ ? current_->signedIn : std::nullopt;
}

// Begins one attempt and wipes what the last one left: its error text, the slow-server flag and
// the error view.
void LaunchScreen::startChain() {
    errorText_.clear();
    serverTooSlow_ = false;
    body_->setCurrentWidget(progressView_);
    // An injected chain is synchronous: it returns a route or throws. The page change that a
    // LaunchRun makes itself is therefore made here.
    if (chain_) {
        QString route;
        try {
            route = chain_();
        } catch (...) {
            showFailure(std::current_exception());
            return;
        }
        Navigator* nav = navigator_ ? navigator_ : navigatorKey();
        if (nav) nav->pushReplacementNamed(route);
        return;
    }
    auto run = std::make_shared<LaunchRun>(deps_);
    // Set before the callback below is attached, because that callback shows a failure only while
    // its own run is the one held here.
    current_ = run;
    launchFuture_ = LaunchRun::start(run);
    QPointer<LaunchScreen> self = this;
    launchFuture_.onFinished([self, run](const rest::Future<rest::Unit>& done) {
        // A page replaced meanwhile, or a chain replaced by a retry, shows nothing.
        if (!self || self->current_ != run) return;
        if (done.hasError()) self->showFailure(done.error());
    });
}

// The retry buttons, an answered reset and the delayed start of an injected chain come through
// here. The old run's sign-in answer is dropped, so signedIn() is empty again until the new check.
void LaunchScreen::run() {
    if (current_) current_->signedIn.reset();
    startChain();
}

void LaunchScreen::showFailure(std::exception_ptr failure) {
    errorText_ = rest::errorText(failure);
    // withDefaults leaves an unset log null, so the fallback of LaunchRun::log() is repeated here.
    applog::AppLogger& log = deps_.log ? *deps_.log : logger();
    log.e(QStringLiteral("Error while initializing Vardelo: ") + errorText_);
    bool storage = false;
    try {
        // Rethrown only to learn its type. LaunchRun::openPreferenceStore turns standard
        // exceptions from opening the store into StorageInitException, so this one type is enough
        // to choose the storage view.
        std::rethrow_exception(failure);
    } catch (const prefs::StorageInitException&) {
        storage = true;
    } catch (...) {
    }
    if (storage && !storageView_) {
        // Made when first needed: most launches never show it.
        storageView_ = buildStorageErrorScreen();
        body_->addWidget(storageView_);
    }
    // The notice belongs to the general error view, so a store failure leaves it off. Setting it
    // on each failure also hides one shown by an earlier attempt.
    serverTooSlow_ = !storage && isServerTooSlow(failure);
    slowNotice_->setVisible(serverTooSlow_);
    body_->setCurrentWidget(storage ? storageView_ : errorView_);
    // Comes after the switch of views, because the button is chosen by what view() then reports.
    giveKeyboardToRetry();
}

// The chain can fail before the page is on screen, when a widget cannot take the keyboard yet. The
// request is then kept in keyboardPending_ and showEvent repeats it.
void LaunchScreen::giveKeyboardToRetry() {
    if (!isVisible()) {
        keyboardPending_ = true;
        return;
    }
    keyboardPending_ = false;
    // After the view's frame is laid out. Without a window manager nobody else gives the
    // window the keyboard, and the hidden progress view took the focus with it.
    QPointer<LaunchScreen> self = this;
    QTimer::singleShot(0, this, [self] {
        // Until the timer fires, the page may have been deleted or a retry may have brought back
        // the progress view, which has no button to focus.
        if (!self || self->view() == View::progress) return;
        // The storage retry button exists only once the storage view was built, which view()
        // guarantees when it answers storageError.
        QWidget* retry = self->view() == View::error
                             ? static_cast<QWidget*>(self->retryButton_)
                             : static_cast<QWidget*>(self->storageRetryButton_);
        returnKeyboardTo(self->window(), retry);
    });
}

void LaunchScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag is cleared once the request goes through, so showing the page again later does not
    // pull the focus back to the button.
    if (keyboardPending_) giveKeyboardToRetry();
}

void LaunchScreen::confirmAndResetLocalData() {
    // The answer may come long after this method returned, when the page may be gone; the pointer
    // is then null and nothing is reset.
    QPointer<LaunchScreen> self = this;
    deps_.confirmReset(this, [self] {
        if (!self) return;
        try {
            self->deps_.storage().resetStore();
        } catch (const std::exception& e) {
            applog::AppLogger& log = self->deps_.log ? *self->deps_.log : logger();
            log.e(QStringLiteral("Failed to reset local data store: ") +
                  QString::fromUtf8(e.what()));
        }
        // Runs after a failed reset too: the chain tries the store again and, if it still cannot
        // be opened, ends at the storage view once more.
        self->run();
    });
}

void LaunchScreen::logOut() {
    deps_.session.logOut();
}

}  // namespace vardelo
