/*
 * Builds the home page: a title bar with an icon for each page of the user's role, a stack of page
 * views, and a notice about unfinished uploads. HomePageWidget's timer drives
 * HomePageModel::_updateUserData; the role it reads goes through _setPages and pagesChanged to
 * PageSelectorWidget::setPages, which rebuilds the bar only when the list differs. In the
 * selector, pages_, selectedIndex_, built_ and pageButtons_ have to stay in step. Beside this, the
 * model looks up the uploads once and holds the notice until the page is visible. SyncPageSlot
 * swaps its dashboard when the active agent changes.
 */
#include "screens/home/home_page.h"

#include "screens/user_me/user_account_page.h"
#include "widgets/dialog_barrier.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gateway/server_gateway.h"
#include "gateway/unfinished_uploads.h"
#include "models/session_data.h"
#include "screens/home/sign_out_guard.h"
#include "logging/uncaught_errors.h"
#include "platform/window_service.h"
#include "services/frame_services.h"
#include "services/key_intents.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "session/api_client.h"
#include "settings/settings_manager.h"
#include "sync/active_sync_agent_notifier.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "widgets/home_icons.h"
#include "widgets/keyboard_return.h"
#include "widgets/placeholder_page.h"

namespace vardelo {

namespace {
// A page icon with the short bar under it while its page is selected.
class PageIconButton : public QToolButton {
  public:
    using QToolButton::QToolButton;
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    bool selected() const { return selected_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QToolButton::paintEvent(event);
        if (!selected_) return;
        QPainter p(this);
        // A centred bar, 22 wide and 2 high: on a button 36 wide it starts at x = 7, and one row
        // of pixels stays free below it. It is painted after the button itself, which could
        // otherwise cover it.
        p.fillRect(QRect((width() - 22) / 2, height() - 3, 22, 2),
                   palette().color(QPalette::ButtonText));
    }

  private:
    bool selected_ = false;
};
}  // namespace

// ---- model ----

HomePageModel::HomePageModel(ApiClient& session, Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
    // Slots left empty in deps get defaults that ask the session, so a caller can replace just one
    // of them. The defaults hold a plain pointer, so the session has to outlive the model.
    // unfinishedUploads gets no default here; while it is empty the look-up is skipped.
    ApiClient* own = &session;
    if (!deps_.heldRole) {
        deps_.heldRole = [own]() -> std::optional<kaplet_client::Role> {
            const auto& user = own->currentUser();
            if (!user) return std::nullopt;
            return user->role();
        };
    }
    if (!deps_.hasAccessToken) deps_.hasAccessToken = [own] { return accessTokenHeld(*own); };
    if (!deps_.fetchUser) deps_.fetchUser = [own] { return own->getUserMe(); };
    if (!deps_.serverAway) deps_.serverAway = [own] { return own->runningWithoutServer(); };
    // This emits pagesChanged before a listener can be connected, so HomePageWidget reads pages()
    // itself when it builds the selector.
    _setPages(deps_.heldRole());
}

// Emits also when role and list are the same as before. PageSelectorWidget::setPages drops such
// repeats, while the account pages follow the session's user on each signal.
void HomePageModel::_setPages(const std::optional<kaplet_client::Role>& role) {
    role_ = role;
    pages_.clear();
    pages_ = pagesForRole(role);
    emit pagesChanged();
}

// Runs on each tick of HomePageWidget's timer. Besides reading the user it calls
// checkUnfinishedUploads again, which matters when the try at construction came without a token or
// without the server.
void HomePageModel::_updateUserData() {
    // Without the server the session's own requests find out when it is back; a failure
    // logged every period would fill the log.
    if (!deps_.hasAccessToken() || deps_.serverAway()) return;
    // On a slow link one read may outlast the period: the next tick waits for it rather than
    // piling reads of the same record onto the link.
    if (userReadOut_) return;
    // Set before the read starts, so that a read finishing at once still leaves the flag cleared.
    // Set afterwards, it would stay true and hold back the later reads.
    userReadOut_ = true;
    QPointer<HomePageModel> self = this;
    deps_.fetchUser().onFinished([self](const rest::Future<kaplet_client::UserReadV3>& f) {
        if (!self) return;  // the home page closed meanwhile
        self->userReadOut_ = false;
        // A failed read leaves role and pages as they were, so a broken connection does not take
        // pages away from the user.
        if (f.hasError()) {
            self->userFailures_.failed(f.error());
            return;
        }
        self->userFailures_.succeeded();
        std::optional<kaplet_client::Role> role = f.value().role();
        self->_setPages(role);
    });
    checkUnfinishedUploads();
}

// Starts the look-up at most once per model. The flag is set only after the checks, so a call
// without a token or without the server uses nothing up and a later tick tries again. Once
// started, the look-up is not repeated by this model, even if it fails.
void HomePageModel::checkUnfinishedUploads() {
    if (uploadsChecked_ || !deps_.unfinishedUploads || !deps_.hasAccessToken() ||
        deps_.serverAway())
        return;
    uploadsChecked_ = true;
    QPointer<HomePageModel> self = this;
    deps_.unfinishedUploads().onFinished([self](const rest::Future<QStringList>& f) {
        // A failed look-up keeps its entries for a later start (logged there).
        if (!self || f.hasError() || f.value().isEmpty()) return;
        self->unfinished_ = f.value();
        self->notice_ = noticeOf(f.value());
        emit self->noticeReady();
    });
}

// Expects at least one line, which checkUnfinishedUploads has made sure of. A single line is the
// notice as it stands; three lines give a text that starts with "3 files did not reach the
// server".
QString HomePageModel::noticeOf(const QStringList& lines) {
    // Every line is in the log and in the list the notice opens.
    if (lines.size() == 1) return lines.front();
    return QStringLiteral("%1 files did not reach the server: their uploads did not finish")
        .arg(lines.size());
}

QString HomePageModel::listHeadingOf(const QStringList& lines) {
    if (lines.size() == 1) return QStringLiteral("1 file did not reach the server");
    return QStringLiteral("%1 files did not reach the server").arg(lines.size());
}

// ---- page selector ----

platform::WindowService& homeWindowService() {
    if (auto* service = frameServices().windowService) return *service;
    // Without a service from the frame, one is made at the first such call, shared by later ones
    // and never deleted, so a reference to it stays valid until the process ends.
    static auto* own = new platform::WindowService;
    return *own;
}

PageSelectorWidget::PageSelectorWidget(platform::WindowService& windowService,
                                       const PageServices& services, std::vector<Page> pages,
                                       QList<QWidget*> extraActions, QWidget* parent,
                                       PageViews views)
    : QWidget(parent),
      windowService_(windowService),
      services_(services),
      views_(std::move(views)),
      pages_(std::move(pages)) {
    setObjectName(QStringLiteral("pageSelector"));
    for (QWidget* action : extraActions) extraActions_.append(action);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("pageStack"));
    layout->addWidget(stack_, 1);

    // Serves as both callbacks of the tour. It stores the content version that tryStartTour
    // compares with, so a tour the user has been through is not offered again for the same
    // content.
    auto store = [] {
        SettingsManager::setSyncPageDiscoverySeenVersion(onboarding::SyncTour::navContentVersion());
    };
    services_.tour.registerTour(onboarding::SyncTour::navTourName, store, store);
    onboarding::SyncTourKeyboard::ensureInstalled(services_.tour, services_.keys);
    rebuild();
}

PageSelectorWidget::~PageSelectorWidget() {
    services_.tour.unregisterTour(onboarding::SyncTour::navTourName);
}

// Finds the sync page by its label; -1 means the role's list lacks it. As no page has the index
// -1, the comparisons in selectIndex and rebuild then match nothing and the tour parts are left
// out.
int PageSelectorWidget::syncIndex() const {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].label == VardeloPages::syncAgent().label) return static_cast<int>(i);
    }
    return -1;
}

void PageSelectorWidget::setPages(std::vector<Page> pages) {
    // The 15 s user refresh brings the same list again and again: the bar, and a menu open
    // in it, stay as they are.
    const bool same =
        std::equal(pages.begin(), pages.end(), pages_.begin(), pages_.end(),
                   [](const Page& a, const Page& b) { return a.id == b.id && a.label == b.label; });
    if (same) return;
    // The id is remembered before pages_ is replaced, because an index into the old list says
    // nothing about the new one. With pages A, B, C and C shown, a new list A, C gives
    // selectedIndex_ 1 and the user stays on C; a new list A, B gives 0, and left becomes true.
    std::optional<PageId> shown;
    if (selectedIndex_ >= 0 && selectedIndex_ < static_cast<int>(pages_.size()))
        shown = pages_[static_cast<std::size_t>(selectedIndex_)].id;
    pages_ = std::move(pages);
    // The page the user is on stays when the new role may open it (at its new place in the
    // list), else the first page, the home page.
    selectedIndex_ = 0;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (shown && pages_[i].id == *shown) selectedIndex_ = static_cast<int>(i);
    rebuild();
    for (int i = 0; i < pageButtons_.size(); ++i)
        static_cast<PageIconButton*>(pageButtons_[i])->setSelected(i == selectedIndex_);
    const bool left = shown && (pages_.empty() || pages_[static_cast<std::size_t>(selectedIndex_)].id != *shown);
    // The page the role took away goes with what it opened (an "Edit User" window, say).
    if (left) endPageForms(window());
    // Only a visible selector moves the keyboard, so a role change while it is hidden does not
    // pull the focus from where the user is working.
    if (left && isVisible())
        if (QWidget* view = currentPageView()) giveKeyboardToPage(view);
}

void PageSelectorWidget::selectIndex(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    selectedIndex_ = index;
    showSelected();
    if (index == syncIndex()) {
        // Put off until control is back in the event loop, after the click that chose the page has
        // been handled. With the selector as context, the call is dropped if the selector is gone
        // by then.
        QTimer::singleShot(0, this, [this] { onboarding::SyncPageTourLauncher::notifyOpened(services_.tour); });
    }
}

// Null until the page's view has been built. A view stays in built_ even after the role has lost
// its page, and is used again if the page comes back.
QWidget* PageSelectorWidget::pageView(PageId id) const {
    auto it = built_.find(id);
    return it == built_.end() ? nullptr : it->second;
}

QWidget* PageSelectorWidget::currentPageView() const {
    return stack_->currentWidget();
}

void PageSelectorWidget::showSelected() {
    // Page views are built once and kept while hidden.
    if (!pages_.empty()) {
        const PageId id = pages_[static_cast<std::size_t>(selectedIndex_)].id;
        if (!built_.count(id)) {
            QWidget* view = buildPageView(id, stack_, views_);
            built_[id] = view;
            stack_->addWidget(view);
        }
        // The view has to be the current one before it gets the keyboard, as a widget on a hidden
        // page of the stack cannot hold the focus.
        stack_->setCurrentWidget(built_[id]);
        // Chosen by its icon (by click or by key): the keyboard goes into the page, not onto
        // the icon or the first button Qt finds in it.
        giveKeyboardToPage(built_[id]);
    }
    for (int i = 0; i < pageButtons_.size(); ++i)
        static_cast<PageIconButton*>(pageButtons_[i])->setSelected(i == selectedIndex_);
}

// Brings the stack and the title bar in line with pages_ and selectedIndex_, so both have to be
// final before the call. Missing views are built and existing ones kept, but the bar is replaced
// as a whole. Views of pages no longer listed stay in the stack without a button.
void PageSelectorWidget::rebuild() {
    // Page views are built once and kept while hidden.
    for (const auto& page : pages_) {
        if (built_.count(page.id)) continue;
        QWidget* view = buildPageView(page.id, stack_, views_);
        built_[page.id] = view;
        stack_->addWidget(view);
    }
    if (!pages_.empty())
        stack_->setCurrentWidget(built_[pages_[static_cast<std::size_t>(selectedIndex_)].id]);

    QList<QWidget*> actions;
    // Emptied so that position i holds the new button of pages_[i]; setPages and showSelected
    // match button and page by that position alone.
    pageButtons_.clear();
    int sync = syncIndex();
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        auto* button = new PageIconButton;
        int index = static_cast<int>(i);
        button->setObjectName(QStringLiteral("page-") + pages_[i].label);
        button->setAutoRaise(true);
        button->setIcon(pages_[i].icon());
        button->setIconSize(QSize(18, 18));
        button->setFixedSize(36, WindowTopBar::kHeight);
        button->setToolTip(pages_[i].label);
        button->setSelected(index == selectedIndex_);
        connect(button, &QToolButton::clicked, this, [this, index] { selectIndex(index); });
        if (index == sync) {
            // The tour's callback may come when the selector is already gone. The click connection
            // above ends with the selector, but this plain function does not, hence the guarded
            // pointer.
            QPointer<PageSelectorWidget> self = this;
            onboarding::buildTourShowcase(
                services_.tour, button, this,
                QStringLiteral(
                    "Automatically synchronize data from local folders, databases, and network "
                    "drives. Click here to take a look. This replaces the Python Fenlow sync GUI."),
                kSyncTourKey, onboarding::SyncTour::navTourName, QStringLiteral("New: Sync Agent"),
                [self, index] {
                    if (self) self->selectIndex(index);
                });
        }
        pageButtons_.append(button);
        actions.append(button);
    }
    for (const auto& extra : extraActions_) {
        if (extra) actions.append(extra);
    }
    QWidget* old = bar_;
    if (old) {
        // The extra actions move on to the new bar.
        for (const auto& extra : extraActions_) {
            // A child widget is destroyed with its parent, so without this step an extra action
            // such as the log out button would go with the old bar.
            if (extra) extra->setParent(nullptr);
        }
    }
    bar_ = buildWindowTitleBar(this, windowService_, services_, actions);
    // Index 0 puts the new bar above the stack, also while the old bar is still in the layout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar_);
    if (old) {
        bool tourShown = services_.tour.isStepShown(onboarding::SyncTour::navTourName);
        // deleteLater destroys the bar only once control is back in the event loop, so it is
        // hidden now and does not stand beside the new one until then.
        old->hide();
        old->deleteLater();
        // A shown step follows its target into the new bar.
        if (tourShown)
            services_.tour.start(onboarding::SyncTour::navTourName, {kSyncTourKey});
    }
}

// Starts the sync tour if the selector is visible, the role has the sync page and the tour's
// content is newer than the version last stored, and answers whether it did. Unlike the restart in
// rebuild, where the step was already on screen, this start passes kTourDelay.
bool PageSelectorWidget::tryStartTour() {
    if (!isVisible() || syncIndex() < 0) return false;
    if (!onboarding::SyncTour::_isNewer(onboarding::SyncTour::navContentVersion(),
                                        SettingsManager::getSyncPageDiscoverySeenVersion()))
        return false;
    services_.tour.start(onboarding::SyncTour::navTourName, {kSyncTourKey}, kTourDelay);
    return true;
}

void PageSelectorWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the page comes back; the flag limits the keyboard move and
    // the tour to the first one.
    if (firstShowDone_) return;
    firstShowDone_ = true;
    // After the first frame. The window takes the keyboard (nobody else gives it without a
    // window manager) at the page's first control; a tour due takes it from there.
    QTimer::singleShot(0, this, [this] {
        returnKeyboardTo(window());
        tryStartTour();
    });
}

// ---- home page ----

HomePageWidget::HomePageWidget(const PageServices& services, HomePageModel::Deps deps,
                               QWidget* parent, PageViews views)
    : QWidget(parent) {
    setObjectName(QStringLiteral("homePage"));
    installHomeKeyTable(this, services.keys);
    if (!deps.unfinishedUploads) {
        ServerGateway* gateway = &services.gateway;
        deps.unfinishedUploads = [gateway] { return findUnfinishedUploads(*gateway); };
    }
    model_ = new HomePageModel(services.session, std::move(deps), this);
    // Made without a parent, because the selector hands it to each title bar it builds.
    logOut_ = new QToolButton;
    logOut_->setObjectName(QStringLiteral("logOut"));
    logOut_->setAutoRaise(true);
    logOut_->setToolTip(QStringLiteral("Log out"));
    logOut_->setIcon(homeMaterialIcon(QStringLiteral("logout"), {}, 18));
    logOut_->setIconSize(QSize(18, 18));
    logOut_->setFixedSize(36, WindowTopBar::kHeight);
    ApiClient* session = &services.session;
    UploadsInFlight* uploads = &services.gateway.data().uploadsInFlight;
    connect(logOut_, &QToolButton::clicked, this, [this, session, uploads] {
        signOutKeepingUploads(this, *uploads, [session] {
            session->logOut().onError([](std::exception_ptr error) {
                reportUncaughtError(UncaughtSource::runtime, exceptionText(error));
            });
        });
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    selector_ = new PageSelectorWidget(homeWindowService(), services, model_->pages(), {logOut_},
                                       this, std::move(views));
    // Stands until dismissed: a list of hundreds of files is read at the user's pace.
    unfinishedNotice_ = new QFrame(this);
    unfinishedNotice_->setObjectName(QStringLiteral("unfinishedUploadsNotice"));
    auto* noticeRow = new QHBoxLayout(unfinishedNotice_);
    noticeRow->setContentsMargins(12, 6, 12, 6);
    unfinishedText_ = new QLabel(unfinishedNotice_);
    unfinishedText_->setTextFormat(Qt::PlainText);
    unfinishedText_->setWordWrap(true);
    noticeRow->addWidget(unfinishedText_, 1);
    auto* showList = new QPushButton(QStringLiteral("Show list"), unfinishedNotice_);
    showList->setObjectName(QStringLiteral("showUnfinishedUploads"));
    showList->setAutoDefault(false);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), unfinishedNotice_);
    dismiss->setObjectName(QStringLiteral("dismissUnfinishedUploads"));
    dismiss->setAutoDefault(false);
    noticeRow->addWidget(showList);
    noticeRow->addWidget(dismiss);
    // The look of the tab's kept-locally notice: amber, the same in both themes.
    unfinishedNotice_->setStyleSheet(
        QStringLiteral("QFrame#unfinishedUploadsNotice { background: #fff4e5; color: #663c00; "
                       "border-top: 1px solid #ffb74d; } "
                       "QFrame#unfinishedUploadsNotice QLabel { color: #663c00; }"));
    unfinishedNotice_->setAttribute(Qt::WA_StyledBackground);
    unfinishedNotice_->hide();
    connect(showList, &QPushButton::clicked, this, &HomePageWidget::openUnfinishedList);
    connect(dismiss, &QPushButton::clicked, this, [this] {
        model_->dismissUnfinishedUploads();
        unfinishedNotice_->hide();
        if (unfinishedList_) unfinishedList_->close();
    });
    layout->addWidget(selector_, 1);
    // Along the bottom of the window, under every page.
    layout->addWidget(unfinishedNotice_);
    connect(model_, &HomePageModel::pagesChanged, this, [this] {
        selector_->setPages(model_->pages());
        // The account page shows the role the poll brought.
        for (UserAccountPage* account : findChildren<UserAccountPage*>()) account->model().followSessionUser();
    });
    timer_.setInterval(HomePageModel::kRefreshPeriod);
    connect(&timer_, &QTimer::timeout, model_, &HomePageModel::_updateUserData);
    // The timer is not tied to visibility: a change of role is followed also while the page is
    // hidden.
    timer_.start();
    connect(model_, &HomePageModel::noticeReady, this, [this] {
        if (isVisible()) showNotice();
    });
    // Comes after noticeReady is connected, so that a look-up finishing at once already finds its
    // listener.
    model_->checkUnfinishedUploads();
}

void HomePageWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!model_->notice().isEmpty()) showNotice();
}

void HomePageWidget::showNotice() {
    unfinishedText_->setText(ui::shownText(model_->takeNotice(), 2000));
    unfinishedNotice_->show();
}

void HomePageWidget::openUnfinishedList() {
    // One list at a time: a second press brings the open window forward instead of building
    // another.
    if (unfinishedList_) {
        unfinishedList_->raise();
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("unfinishedUploadsList"));
    dialog->setWindowTitle(QStringLiteral("Files that did not reach the server"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(HomePageModel::listHeadingOf(model_->unfinishedUploads()), dialog);
    heading->setObjectName(QStringLiteral("unfinishedUploadsHeading"));
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto* text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("unfinishedUploadsText"));
    text->setReadOnly(true);
    // Wrapped anywhere: a long source path is read whole, not clipped at the edge.
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString& line : model_->unfinishedUploads()) lines << ui::shownText(line, 2000);
    text->setPlainText(lines.join(QLatin1Char('\n')));
    column->addWidget(text, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeUnfinishedUploads"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    column->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(760, 420);
    unfinishedList_ = dialog;
    dialog->show();
}

HomePageWidget::~HomePageWidget() {
    timer_.stop();
}

// ---- sync page slot ----

SyncPageSlot::SyncPageSlot(QWidget* parent, DashboardFactory dashboard)
    : QWidget(parent), makeDashboard_(std::move(dashboard)) {
    setObjectName(QStringLiteral("syncPageSlot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (auto* agents = frameServices().activeSyncAgent)
        connect(agents, &ActiveSyncAgentNotifier::changed, this, &SyncPageSlot::rebuild);
    rebuild();
}

// The object name of the dashboard also records which agent it was built for, such as
// "sync-dashboard-local" for the id local. A change signal that leaves the id as it was finds the
// same name and keeps the view with its state; another id replaces the view.
void SyncPageSlot::rebuild() {
    QString id = frameServices().activeSyncAgent ? frameServices().activeSyncAgent->activeAgentId()
                                                 : QStringLiteral("local");
    QString name = QStringLiteral("sync-dashboard-") + id;
    if (dashboard_ && dashboard_->objectName() == name) return;
    if (dashboard_) dashboard_->deleteLater();
    QWidget* view = makeDashboard_
                        ? makeDashboard_(this)
                        : new PlaceholderPage(QString(), VardeloPages::syncAgent().label, this);
    // Set here, over a name the factory may have given, since the comparison above relies on it at
    // the next change.
    view->setObjectName(name);
    layout()->addWidget(view);
    dashboard_ = view;
}

}  // namespace vardelo
