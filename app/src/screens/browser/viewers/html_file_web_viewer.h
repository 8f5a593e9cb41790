#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <optional>

#include "rest/future.h"

class QLabel;
class QProgressBar;
class QStackedLayout;
class QTimer;
class QWebEngineView;

namespace vardelo::viewers {

// A page from a dataset acts only on a click: a link clicked in the main frame goes
// through the navigation policy (and never navigates the view); every other navigation,
// every subframe and every request that leaves the page (http, https, ws, files) is
// refused. Scripts do not run.
class PolicyWebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    PolicyWebPage(QWebEngineProfile* profile, std::function<QUrl()> webLinkBase,
                  QObject* parent = nullptr);

  signals:
    // A navigation or a request of the page was refused (a clicked link carried out by the
    // system too): the page stays as it was.
    void refused(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    bool decideNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame);

    std::function<QUrl()> webLinkBase_;
};

// An HTML page in the embedded web view: a local file (from the file viewer) or an HTML
// text (from the notebook viewer); the file wins when both are given. Waits for the one
// web view set-up of the process before it shows anything.
class HtmlFileWebViewerWindows : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kInitError =
        QStringLiteral("An error occurred while initializing WebView Runtime.");
    static inline const QString kRuntimeDownloadPage =
        QStringLiteral("https://packages.debian.org/bookworm/libqt6webenginecore6");

    struct Source {
        std::optional<QString> file;
        std::optional<QString> text;
    };

    explicit HtmlFileWebViewerWindows(const QString& path, QWidget* parent = nullptr);
    explicit HtmlFileWebViewerWindows(Source source, QWidget* parent = nullptr);
    static HtmlFileWebViewerWindows* fromText(const QString& html, QWidget* parent = nullptr);

    // The web application's dataset page base whose host marks dataset links.
    void setWebLinkBaseSource(std::function<QUrl()> source) { webLinkBase_ = std::move(source); }

    enum class Shown { Waiting, InitError, NotInstalled, WebView };
    Shown shown() const { return shown_; }
    double progress() const { return progress_; }
    bool progressBarVisible() const;
    bool busyIndicatorVisible() const;
    QWebEngineView* webView() const { return view_; }
    QString noticeText() const;

  signals:
    // The set-up has been followed: one of the notices or the web view is shown.
    void settled();
    void pageLoadFinished(bool ok);

  private:
    void followSetup();
    void showNotice(const QString& text, Shown shown);
    void showWebView();
    void loadContent();

    Source source_;
    std::function<QUrl()> webLinkBase_;
    QStackedLayout* stack_;
    QWidget* waiting_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QTimer* busyDelay_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* webPane_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    double progress_ = 0;
    Shown shown_ = Shown::Waiting;
    rest::Future<rest::Unit> initFuture_;
};

}  // namespace vardelo::viewers
