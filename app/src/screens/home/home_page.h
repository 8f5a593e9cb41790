#pragma once

// The home page after sign-in: the page selector with the pages the signed-in user's role
// allows, refreshed from the server every 15 s, and the "Log out" action.

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kaplet_client/records/users.hpp"
#include "rest/future.h"
#include "utils/poll_failures.h"
#include "screens/home/title_bar.h"
#include "screens/home/vardelo_pages.h"
#include "services/page_services.h"

class QStackedWidget;
class QToolButton;

namespace vardelo {

namespace platform {
class WindowService;
}

// The page list of the home page and its refresh, without widgets.
class HomePageModel : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kRefreshPeriod{15};
    struct Deps {
        std::function<std::optional<kaplet_client::Role>()> heldRole;
        std::function<bool()> hasAccessToken;
        std::function<rest::Future<kaplet_client::UserReadV3>()> fetchUser;
        // The session started without its server and asks it itself until it answers.
        std::function<bool()> serverAway;
        // The notices of this program's uploads that a killed run left unconfirmed on the
        // server; none: nothing is looked up.
        std::function<rest::Future<QStringList>()> unfinishedUploads;
    };
    // Empty members take the session's own.
    explicit HomePageModel(ApiClient& session, Deps deps = {}, QObject* parent = nullptr);

    const std::vector<Page>& pages() const { return pages_; }
    const std::optional<kaplet_client::Role>& role() const { return role_; }
    // Empties the list and fills it for the role.
    void _setPages(const std::optional<kaplet_client::Role>& role);
    // One refresh tick: without a token, or while the session waits for its server, nothing;
    // nothing either while the last tick's read is still out; else the user is fetched and the
    // pages follow its role. A failure leaves the pages as
    // they are and is logged once per run of failures.
    void _updateUserData();
    // Looks up the unfinished uploads once per home page, as soon as the session holds a
    // token and reaches its server.
    void checkUnfinishedUploads();
    // The notice of the unfinished uploads found, until taken; empty when none.
    const QString& notice() const { return notice_; }
    // The answers of the user's fetches handled so far, failed or not.
    int userAnswersHandled() const { return userFailures_.handled(); }
    // A read of the user started by a tick has not ended yet.
    bool userReadOut() const { return userReadOut_; }
    QString takeNotice() { return std::exchange(notice_, QString()); }
    // Every unfinished upload found, one line each, until dismissed.
    const QStringList& unfinishedUploads() const { return unfinished_; }
    void dismissUnfinishedUploads() { unfinished_.clear(); }
    // One line: the upload's own line when there is one, else how many did not finish.
    static QString noticeOf(const QStringList& lines);
    // The heading of the list: how many did not reach the server.
    static QString listHeadingOf(const QStringList& lines);

  signals:
    void pagesChanged();
    void noticeReady();

  private:
    Deps deps_;
    std::optional<kaplet_client::Role> role_;
    std::vector<Page> pages_;
    PollFailures userFailures_{QStringLiteral("failed refreshing the signed-in user: ")};
    bool uploadsChecked_ = false;
    bool userReadOut_ = false;  // a read of the user is under way
    QString notice_;
    QStringList unfinished_;
};

// The title bar with one icon per page and the home page's actions, over a stack that
// keeps every page view alive.
class PageSelectorWidget : public QWidget, public TitleBarClient {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kTourDelay{600};
    static inline const QString kSyncTourKey = QStringLiteral("sync_nav_tour_target");

    // views: builds the page views (none: placeholders). The title bar and the navigation
    // tour work with the services.
    PageSelectorWidget(platform::WindowService& windowService, const PageServices& services,
                       std::vector<Page> pages, QList<QWidget*> extraActions,
                       QWidget* parent = nullptr, PageViews views = {});
    ~PageSelectorWidget() override;

    void setPages(std::vector<Page> pages);
    const std::vector<Page>& pages() const { return pages_; }
    int selectedIndex() const { return selectedIndex_; }
    void selectIndex(int index);
    // The view of a page, built on its first showing in the list.
    QWidget* pageView(PageId id) const;
    QWidget* currentPageView() const;
    QList<QToolButton*> pageButtons() const { return pageButtons_; }
    QWidget* titleBar() const { return bar_; }
    bool drawsOwnTitleBar() const override { return true; }
    // Starts the navigation tour when it is due (shown, the sync page listed, the seen
    // version older than the content's).
    bool tryStartTour();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    // The selected page's view and the mark under its icon, without a new bar.
    void showSelected();
    int syncIndex() const;

    platform::WindowService& windowService_;
    PageServices services_;
    PageViews views_;
    std::vector<Page> pages_;
    QList<QPointer<QWidget>> extraActions_;
    int selectedIndex_ = 0;
    bool firstShowDone_ = false;
    QWidget* bar_ = nullptr;
    QList<QToolButton*> pageButtons_;
    QStackedWidget* stack_;
    std::map<PageId, QWidget*> built_;
};

class HomePageWidget : public QWidget, public TitleBarClient {
    Q_OBJECT
  public:
    // views: builds the page views (none: placeholders). The model's empty members take the
    // services' session.
    explicit HomePageWidget(const PageServices& services, HomePageModel::Deps deps = {},
                            QWidget* parent = nullptr, PageViews views = {});
    ~HomePageWidget() override;

    HomePageModel& model() { return *model_; }
    PageSelectorWidget* pageSelector() const { return selector_; }
    QToolButton* logOutButton() const { return logOut_; }
    QTimer& refreshTimer() { return timer_; }
    bool drawsOwnTitleBar() const override { return true; }
    // The standing notice of unfinished uploads (hidden when there is none) with its
    // "Show list" and "Dismiss" buttons; the list it opens.
    QWidget* unfinishedNotice() const { return unfinishedNotice_; }
    QDialog* unfinishedList() const { return unfinishedList_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showNotice();
    void openUnfinishedList();
    HomePageModel* model_;
    QWidget* unfinishedNotice_ = nullptr;
    QLabel* unfinishedText_ = nullptr;
    QPointer<QDialog> unfinishedList_;
    PageSelectorWidget* selector_;
    QToolButton* logOut_;
    QTimer timer_;
};

// The window service of the main window (or one of its own before there is one).
platform::WindowService& homeWindowService();

// The sync page slot: rebuilds the dashboard under "sync-dashboard-" + the active agent's
// identifier whenever the active agent changes.
class SyncPageSlot : public QWidget {
    Q_OBJECT
  public:
    // None: a placeholder stands for the dashboard.
    using DashboardFactory = std::function<QWidget*(QWidget* parent)>;
    explicit SyncPageSlot(QWidget* parent = nullptr, DashboardFactory dashboard = {});
    QWidget* dashboard() const { return dashboard_; }

  private:
    void rebuild();
    DashboardFactory makeDashboard_;
    QPointer<QWidget> dashboard_;
};

}  // namespace vardelo
