#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "rest/future.h"
#include "screens/home/title_bar.h"
#include "screens/launch/launch_sequence.h"
#include "services/page_services.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vardelo {

class Navigator;

// The first page of the main window: runs the start-up chain and leaves for "/homepage",
// "/login" or "/server_selection". Shows a progress view while the chain runs, an error
// view with a retry when it failed, and a view that offers to reset the preference store
// when that store cannot be opened.
class LaunchScreen : public QWidget, public TitleBarClient {
    Q_OBJECT
  public:
    // "Log out", shown in the title bar.
    QList<QWidget*> titleBarActions() override;
    // A chain of the caller's own: answers the route to go to, throws when the launch
    // cannot go on.
    using LaunchChain = std::function<QString()>;

    enum class View { progress, error, storageError };

    // Said in the error view when the server began to answer but sent it too slowly.
    static inline const QString kServerTooSlowText = QStringLiteral(
        "The server answers too slowly. Try again when the connection is better.");

    // The application's start-up chain over the services' session; the navigator (else
    // navigatorKey()) gets the route. The search selection is saved into the services'
    // preference store from then on.
    LaunchScreen(Navigator* navigator, const PageServices& services, QWidget* parent = nullptr);
    LaunchScreen(Navigator* navigator, LaunchDeps deps, QWidget* parent = nullptr);
    // "Log out" signs the services' session out.
    LaunchScreen(Navigator* navigator, LaunchChain chain, const PageServices& services,
                 QWidget* parent = nullptr);
    ~LaunchScreen() override;

    View view() const;
    // The failure shown by an error view; empty while none shows.
    QString errorText() const { return errorText_; }
    // The error view says that the server answers too slowly.
    bool saysServerTooSlow() const { return serverTooSlow_; }
    // The answer of the token check of the current chain; none until then.
    std::optional<bool> signedIn() const;
    // The running or finished chain.
    rest::Future<rest::Unit> launchFuture() const { return launchFuture_; }

  public slots:
    // Clears the signed-in flag and starts a new chain.
    void run();
    // Asks, then resets the preference store and starts a new chain.
    void confirmAndResetLocalData();

  private:
    void buildUi();
    void startChain();
    void showFailure(std::exception_ptr failure);
    // The window takes the keyboard at the shown view's retry (now, or once the page shows).
    void giveKeyboardToRetry();
    void showEvent(QShowEvent* event) override;
    QWidget* buildProgressView();
    QWidget* buildErrorView();
    QWidget* buildStorageErrorScreen();
    void logOut();

    Navigator* navigator_;
    LaunchDeps deps_;
    LaunchChain chain_;
    std::shared_ptr<LaunchRun> current_;
    rest::Future<rest::Unit> launchFuture_;
    QString errorText_;

    QStackedWidget* body_ = nullptr;
    QWidget* progressView_ = nullptr;
    QWidget* errorView_ = nullptr;
    QWidget* storageView_ = nullptr;
    QToolButton* logOutButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QPushButton* storageRetryButton_ = nullptr;
    QLabel* slowNotice_ = nullptr;
    bool serverTooSlow_ = false;
    bool keyboardPending_ = false;
};

}  // namespace vardelo
