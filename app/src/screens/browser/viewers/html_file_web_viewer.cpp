/*
 * Shows an HTML file or text in a web view that cannot wander off. HtmlFileWebViewerWindows waits
 * for the shared web view set-up, then followSetup shows either a notice or the view and loads the
 * content. The view's PolicyWebPage judges navigations, while its PageRequestGuard judges the
 * requests; both recognise the page's own content through the same page properties. Clicked links
 * are handed to the system after the navigation has been refused, and links to new windows take
 * the same path through a short-lived PopupPage.
 */
#include "screens/browser/viewers/html_file_web_viewer.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cstdio>

#include "logging/app_logger.h"
#include "screens/browser/viewers/html_navigation_policy.h"
#include "screens/browser/viewers/text_reading.h"
#include "session/session_settings.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "webview/web_page_hardening.h"
#include "webview/web_page_loading.h"
#include "webview/web_view_setup.h"

namespace vardelo::viewers {

namespace {

void printLine(const QString& text) {
    QTextStream out(stdout);
    out << text << Qt::endl;
}

QUrl defaultWebLinkBase() {
    return QUrl(SessionSettings::datasetWebLinkBase());
}

}  // namespace

namespace {

// Refuses every request of the page but its own content: a data address, or the page's
// own file when it is large. Runs on the UI thread.
class PageRequestGuard : public QWebEngineUrlRequestInterceptor {
  public:
    // The page is also the parent, so page_ stays valid for as long as the guard exists.
    explicit PageRequestGuard(PolicyWebPage* page)
        : QWebEngineUrlRequestInterceptor(page), page_(page) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("data")) return;
        const QUrl own = page_->property(platform::kOwnPageProperty).toUrl();
        // The own file passes only as the main frame's document: the same address asked for by a
        // subframe or an image is blocked. The fragment is dropped from the request before
        // comparing, so file.html#part still matches file.html.
        if (!own.isEmpty() &&
            info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
            url.adjusted(QUrl::RemoveFragment) == own)
            return;
        info.block(true);
        emit page_->refused(url);
    }

  private:
    PolicyWebPage* page_;
};

}  // namespace

PolicyWebPage::PolicyWebPage(QWebEngineProfile* profile, std::function<QUrl()> webLinkBase,
                             QObject* parent)
    : QWebEnginePage(profile, parent), webLinkBase_(std::move(webLinkBase)) {
    platform::hardenWebPage(this);
    // Set after hardenWebPage, so these values hold whatever that call chose for the same
    // attributes.
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    setUrlRequestInterceptor(new PageRequestGuard(this));
}

bool PolicyWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                            bool isMainFrame) {
    const bool accepted = decideNavigationRequest(url, type, isMainFrame);
    if (!accepted) emit refused(url);
    return accepted;
}

// Subframes are refused first. Whatever is not a clicked link passes only as the program's own
// load. A clicked link stays in the page if it is a jump to a fragment; otherwise the policy
// decides and the answer is false, even when the link is then opened outside.
bool PolicyWebPage::decideNavigationRequest(const QUrl& url, NavigationType type,
                                            bool isMainFrame) {
    if (!isMainFrame) return false;
    if (type != NavigationTypeLinkClicked) {
        // Only the content this program set; redirects, refreshes, forms, history: refused.
        if (!property(platform::kOwnLoadProperty).toBool()) return false;
        const QUrl own = property(platform::kOwnPageProperty).toUrl();
        const bool ownContent = own.isEmpty() ? url.scheme() == QLatin1String("data")
                                              : url.adjusted(QUrl::RemoveFragment) == own;
        // The permission is used up by the first matching navigation. A refresh to another data
        // address later finds the property false and is refused, although its scheme would match.
        if (ownContent) setProperty(platform::kOwnLoadProperty, false);
        return ownContent;
    }
    // A jump inside the page stays in the page.
    if (url.hasFragment() &&
        url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment))
        return true;
    const NavigationDecision decision =
        decideNavigation(url.toString(QUrl::FullyEncoded), webLinkBase_ ? webLinkBase_() : QUrl());
    if (decision.parseError) {
        logger().e(QStringLiteral("Error parsing navigation URL: ") + *decision.parseError);
        return false;
    }
    // Any other address would leave the view on a page it cannot come back from.
    if (decision.action == NavigationAction::Navigate) return false;
    // Opened after the answer, so the page is never held up by the system. A web address
    // that no browser took is said under the view (a popup's view is its opener's).
    QPointer<QWidget> view = QWebEngineView::forPage(this);
    // A popup page has no view of its own; createWindow made the opener its parent, so the
    // opener's view is found there.
    if (!view) {
        if (auto* opener = qobject_cast<QWebEnginePage*>(parent()))
            view = QWebEngineView::forPage(opener);
    }
    // No context object is given, so the call still runs when this page is a popup that has
    // deleted itself by then. It captures copies and a guarded view, not the page. carryOut comes
    // first in the condition, so it runs for every action; the message appears only for a failed
    // web address.
    QTimer::singleShot(0, [decision, view] {
        if (!carryOut(decision) && decision.action == NavigationAction::OpenInBrowser && view)
            ui::showSnackBar(view, kLinkNotOpenedText, ui::SnackTone::failure);
    });
    return false;
}

namespace {

// Takes the first navigation of a would-be new window through the policy, then goes.
class PopupPage : public PolicyWebPage {
  public:
    using PolicyWebPage::PolicyWebPage;

  protected:
    // The base call is made for its effects, opening the link and emitting refused; its answer is
    // ignored because a popup never shows a page. deleteLater is used since the engine is still
    // inside this call.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        PolicyWebPage::acceptNavigationRequest(url, type, isMainFrame);
        deleteLater();
        return false;
    }
};

}  // namespace

QWebEnginePage* PolicyWebPage::createWindow(WebWindowType) {
    // The parent matters beyond ownership: decideNavigationRequest looks there for the view that
    // shows a failure message.
    auto* popup = new PopupPage(profile(), webLinkBase_, this);
    connect(popup, &PolicyWebPage::refused, this, &PolicyWebPage::refused);
    return popup;
}

HtmlFileWebViewerWindows::HtmlFileWebViewerWindows(const QString& path, QWidget* parent)
    : HtmlFileWebViewerWindows(Source{path, std::nullopt}, parent) {}

HtmlFileWebViewerWindows* HtmlFileWebViewerWindows::fromText(const QString& html, QWidget* parent) {
    return new HtmlFileWebViewerWindows(Source{std::nullopt, html}, parent);
}

HtmlFileWebViewerWindows::HtmlFileWebViewerWindows(Source source, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      webLinkBase_(defaultWebLinkBase),
      stack_(new QStackedLayout(this)) {
    // A busy indicator, shown only once the set-up has taken half a second.
    waiting_ = new QWidget(this);
    auto* waitingLayout = new QVBoxLayout(waiting_);
    busy_ = new QProgressBar(waiting_);
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(160, 6);
    busy_->hide();
    waitingLayout->addWidget(busy_, 0, Qt::AlignCenter);
    stack_->addWidget(waiting_);
    busyDelay_ = new QTimer(this);
    busyDelay_->setSingleShot(true);
    busyDelay_->setInterval(500);
    connect(busyDelay_, &QTimer::timeout, busy_, &QWidget::show);
    busyDelay_->start();

    initFuture_ = platform::initWebviewWindowsIfNeeded();
    QPointer<HtmlFileWebViewerWindows> self(this);
    // The set-up is shared by the process and can outlast this widget, hence the guarded pointer.
    initFuture_.onFinished([self](const rest::Future<rest::Unit>&) {
        if (self) self->followSetup();
    });
}

void HtmlFileWebViewerWindows::followSetup() {
    // Stopped before any outcome is shown, so a set-up done within half a second never brings up
    // the busy bar.
    busyDelay_->stop();
    if (initFuture_.hasError()) {
        logger().e(QStringLiteral("An error occurred while initializing WebView Runtime. \n") +
                   exceptionText(initFuture_.error()));
        showNotice(kInitError, Shown::InitError);
    } else if (!platform::webViewRuntimeVersion() || !platform::webViewEnvironment()) {
        showNotice(QStringLiteral("WebView2 Runtime is not installed.\nPlease install it from:\n") +
                       kRuntimeDownloadPage,
                   Shown::NotInstalled);
    } else {
        showWebView();
    }
    // Sent for all three outcomes. With the web view it means that loading was begun, not that it
    // ended; pageLoadFinished tells that.
    emit settled();
}

void HtmlFileWebViewerWindows::showNotice(const QString& text, Shown shown) {
    notice_ = new QLabel(this);
    ui::setPlainText(notice_, text);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setMargin(16);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack_->addWidget(notice_);
    stack_->setCurrentWidget(notice_);
    shown_ = shown;
}

void HtmlFileWebViewerWindows::showWebView() {
    webPane_ = new QWidget(this);
    auto* grid = new QGridLayout(webPane_);
    grid->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(webPane_);
    // The page gets its own copy of webLinkBase_, so setWebLinkBaseSource has no effect on it
    // after this point.
    view_->setPage(new PolicyWebPage(platform::webViewEnvironment(), webLinkBase_, view_));
    progressBar_ = new QProgressBar(webPane_);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(4);
    grid->addWidget(view_, 0, 0);
    // Placed in the same grid cell as the view, so the bar lies over its top edge and the page
    // does not shift when the bar hides.
    grid->addWidget(progressBar_, 0, 0, Qt::AlignTop);
    stack_->addWidget(webPane_);
    stack_->setCurrentWidget(webPane_);
    shown_ = Shown::WebView;

    connect(view_, &QWebEngineView::loadProgress, this, [this](int value) {
        // A value of 40 gives 0.4 and keeps the bar shown; 100 gives 1.0 and hides it.
        progress_ = std::clamp(value, 0, 100) / 100.0;
        progressBar_->setValue(std::clamp(value, 0, 100));
        progressBar_->setVisible(progress_ < 1.0);
    });
    connect(view_, &QWebEngineView::loadFinished, this,
            &HtmlFileWebViewerWindows::pageLoadFinished);
    // Comes last, so the progress and finish signals of this load find their connections in place.
    loadContent();
}

void HtmlFileWebViewerWindows::loadContent() {
    if (source_.file) {
        QString html;
        try {
            html = readWholeUtf8File(*source_.file);
        } catch (const std::exception& e) {
            // The web view stays shown without content; no load is started, and the cause goes to
            // standard output only.
            printLine(QStringLiteral("Error reading HTML file: ") + QString::fromUtf8(e.what()));
            return;
        }
        try {
            platform::setHtmlContent(view_->page(), html);
        } catch (const std::exception& e) {
            printLine(QStringLiteral("Error reading HTML file: ") + QString::fromUtf8(e.what()));
        }
    } else if (source_.text) {
        try {
            platform::setHtmlContent(view_->page(), *source_.text);
        } catch (const std::exception& e) {
            printLine(QStringLiteral("Error loading HTML content: ") + QString::fromUtf8(e.what()));
        }
    }
}

bool HtmlFileWebViewerWindows::progressBarVisible() const {
    // Asks for the bar's own hidden flag rather than isVisible, which would also be false while
    // the window itself is not shown.
    return progressBar_ && !progressBar_->isHidden();
}
bool HtmlFileWebViewerWindows::busyIndicatorVisible() const {
    // The bar is not hidden again after the set-up; only its page is switched away. shown_
    // therefore has to be checked as well.
    return !busy_->isHidden() && shown_ == Shown::Waiting;
}
QString HtmlFileWebViewerWindows::noticeText() const {
    return ui::displayedText(notice_);
}

}  // namespace vardelo::viewers
