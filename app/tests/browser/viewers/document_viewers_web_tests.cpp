// The HTML view in a real web engine under a virtual X server: the set-up's notices, a
// file before a text, a page above 2 MB, the navigation policy on real clicks, the
// progress bar and the hardened page settings.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QFile>
#include <QDir>
#include <QWebEngineScript>

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "document_viewers_test_support.h"
#include "webview/web_page_loading.h"
#include "webview/web_view_setup.h"
#include "screens/browser/viewers/html_file_web_viewer.h"
#include "screens/browser/viewers/html_navigation_policy.h"
#include "screens/browser/viewers/jupyter_notebook_viewer.h"
#include "test_support.h"
#include "timer_waits.h"
#include "ui_common/snack_bar.h"
#include "ui_common/url_launcher.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;

class HtmlViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        platform::setWebViewSetupPlatformForTesting({});
        ui::setUrlLauncherBackend(&launcher);
    }
    void TearDown() override {
        ui::setUrlLauncherBackend(nullptr);
        ui::setOwnLinkHandler({});
        platform::setWebViewSetupPlatformForTesting({});
    }

    // Shows the viewer and waits for its page; with `refusals`, what its page refuses is
    // recorded there from before its content loads.
    std::unique_ptr<HtmlFileWebViewerWindows> open(HtmlFileWebViewerWindows::Source source,
                                                   bool waitForPage = true,
                                                   QList<QUrl>* refusals = nullptr) {
        auto viewer = std::make_unique<HtmlFileWebViewerWindows>(std::move(source));
        if (refusals) recordRefusals(viewer.get(), *refusals);
        viewer->setWebLinkBaseSource([] { return QUrl(QStringLiteral("https://web.kaplet.example/dataset/")); });
        viewer->resize(800, 600);
        viewer->show();
        loaded_ = false;
        // Kept once true: every navigation the page refuses (a refresh, a form) ends in a
        // finish without success after the page's own, often in the same pass of the loop.
        QObject::connect(viewer.get(), &HtmlFileWebViewerWindows::pageLoadFinished, [this](bool ok) {
            if (ok) loaded_ = true;
        });
        EXPECT_TRUE(waitUntil([&] { return viewer->shown() != HtmlFileWebViewerWindows::Shown::Waiting; }, 60000));
        if (waitForPage) {
            EXPECT_TRUE(waitUntil([&] { return loaded_; }, 60000));
        }
        return viewer;
    }

    // The page's content loads through the event loop, after its page is made.
    static void recordRefusals(HtmlFileWebViewerWindows* viewer, QList<QUrl>& into) {
        auto hook = [viewer, &into] {
            auto* page = viewer->webView() ? qobject_cast<PolicyWebPage*>(viewer->webView()->page()) : nullptr;
            ASSERT_NE(page, nullptr);
            QObject::connect(page, &PolicyWebPage::refused, [&into](const QUrl& url) { into.append(url); });
        };
        if (viewer->webView())
            hook();
        else
            QObject::connect(viewer, &HtmlFileWebViewerWindows::settled, viewer, hook, Qt::SingleShotConnection);
    }

    // A form of the embedder's own, sent to `action`: a navigation the page refuses.
    void sendForm(HtmlFileWebViewerWindows& viewer, const QString& action) {
        evaluate(viewer, QStringLiteral("var s = document.createElement('form'); s.method = 'post'; s.action = '%1';"
                                        " document.body.appendChild(s); s.submit(); 'ok'")
                             .arg(action));
    }

    QString evaluate(HtmlFileWebViewerWindows& viewer, const QString& script) {
        QString answer;
        bool done = false;
        // The page's own scripts are off; the test's run in a world of their own.
        viewer.webView()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            answer = v.toString();
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 10000));
        return answer;
    }

    ViewerFiles files;
    ui::RecordingUrlLauncher launcher;
    bool loaded_ = false;
};

TEST_F(HtmlViewerTest, AMissingRuntimeShowsTheNoticeAndANewViewWorksOnceItIsInstalled) {
    bool installed = false;
    platform::WebViewSetupPlatform seam;
    seam.runtimeVersion = [&installed] { return installed ? std::optional<QString>(QStringLiteral("1.0")) : std::nullopt; };
    platform::setWebViewSetupPlatformForTesting(seam);

    auto missing = open({std::nullopt, QStringLiteral("<p>x</p>")}, false);
    ASSERT_EQ(missing->shown(), HtmlFileWebViewerWindows::Shown::NotInstalled);
    EXPECT_EQ(missing->noticeText(), QStringLiteral("WebView2 Runtime is not installed.\nPlease install it from:\n") +
                                         HtmlFileWebViewerWindows::kRuntimeDownloadPage);
    EXPECT_EQ(missing->webView(), nullptr);

    installed = true;
    auto working = open({std::nullopt, QStringLiteral("<p id=x>now shown</p>")});
    ASSERT_EQ(working->shown(), HtmlFileWebViewerWindows::Shown::WebView);
    EXPECT_EQ(evaluate(*working, QStringLiteral("document.getElementById('x').textContent")), QStringLiteral("now shown"));
}

TEST_F(HtmlViewerTest, AFailingSetUpShowsTheErrorNotice) {
    platform::WebViewSetupPlatform seam;
    seam.runtimeVersion = [] { return std::optional<QString>(QStringLiteral("1.0")); };
    seam.createEnvironment = [](const QString&) -> QWebEngineProfile* { throw std::runtime_error("no profile"); };
    platform::setWebViewSetupPlatformForTesting(seam);
    auto viewer = open({std::nullopt, QStringLiteral("<p>x</p>")}, false);
    EXPECT_EQ(viewer->shown(), HtmlFileWebViewerWindows::Shown::InitError);
    EXPECT_EQ(viewer->noticeText(), HtmlFileWebViewerWindows::kInitError);
}

TEST_F(HtmlViewerTest, AFileIsShownBeforeATextAndATextAlone) {
    const QString file = files.write(QStringLiteral("page.html"), "<html><body><p id=s>from the file \xc3\xa9</p></body></html>");
    auto both = open({file, QStringLiteral("<p id=s>from the text</p>")});
    ASSERT_EQ(both->shown(), HtmlFileWebViewerWindows::Shown::WebView);
    EXPECT_EQ(evaluate(*both, QStringLiteral("document.getElementById('s').textContent")),
              QString::fromUtf8("from the file \xc3\xa9"));
    // No base address: the page is not tied to the file's folder.
    EXPECT_FALSE(evaluate(*both, QStringLiteral("document.baseURI")).contains(files.folder()));

    auto text = open({std::nullopt, QStringLiteral("<p id=s>from the text</p>")});
    EXPECT_EQ(evaluate(*text, QStringLiteral("document.getElementById('s').textContent")), QStringLiteral("from the text"));
}

TEST_F(HtmlViewerTest, APageAboveTwoMegabytesIsShownWhole) {
    QString html = QStringLiteral("<html><body><p id=start>start</p>");
    const QString filler = QStringLiteral("<p>%1</p>").arg(QString(1000, QLatin1Char('w')));
    while (html.size() < 3 * 1024 * 1024) html += filler;
    html += QStringLiteral("<p id=end>end</p></body></html>");
    ASSERT_GT(html.toUtf8().size(), 2 * 1024 * 1024);
    auto viewer = open({std::nullopt, html});
    EXPECT_EQ(evaluate(*viewer, QStringLiteral("document.getElementById('end') ? 'whole' : 'cut'")), QStringLiteral("whole"));
    EXPECT_GT(evaluate(*viewer, QStringLiteral("String(document.body.innerText.length)")).toLongLong(), 3'000'000);

    const QString file = files.write(QStringLiteral("big.html"), html.toUtf8());
    auto fromFile = open({file, std::nullopt});
    EXPECT_EQ(evaluate(*fromFile, QStringLiteral("document.getElementById('end') ? 'whole' : 'cut'")), QStringLiteral("whole"));
}

TEST_F(HtmlViewerTest, ClickedLinksFollowThePolicyAndThePageStays) {
    auto viewer = open({std::nullopt, QStringLiteral(
        "<a id=blank target=_blank href='https://elsewhere.example/new' "
        "style='display:block;width:300px;height:100px'>new window</a>"
        "<a id=ds href='https://web.kaplet.example/dataset/ab12?x=1'>dataset</a>"
        "<a id=web href='https://elsewhere.example/page'>web</a>"
        "<a id=same href='#part'>same page</a><p id=part>part</p>")});
    const QUrl shownUrl = viewer->webView()->url();

    evaluate(*viewer, QStringLiteral("document.getElementById('web').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return launcher.opened.size() == 1; }));
    EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("https://elsewhere.example/page")));

    // A new window needs a real click: a scripted one is a popup, and popups are refused.
    QTest::mouseClick(viewer->webView()->focusProxy(), Qt::LeftButton, {}, QPoint(50, 40));
    ASSERT_TRUE(waitUntil([&] { return launcher.opened.size() == 2; }));
    EXPECT_EQ(launcher.opened[1], QUrl(QStringLiteral("https://elsewhere.example/new")));

    // Own links go through the real launcher to the program's link stream.
    ui::setUrlLauncherBackend(nullptr);
    std::vector<QUrl> stream;
    ui::setOwnLinkHandler([&stream](const QUrl& url) { stream.push_back(url); });
    evaluate(*viewer, QStringLiteral("document.getElementById('ds').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return stream.size() == 1; }));
    EXPECT_EQ(stream[0], QUrl(QStringLiteral("vardelo:/dataset/ab12")));

    // A jump inside the page opens nothing and leaves the page: judged once a later click of
    // the page's has been handled, as the page's navigations are, in order.
    ui::setUrlLauncherBackend(&launcher);
    evaluate(*viewer, QStringLiteral("document.getElementById('same').click(); 'ok'"));
    evaluate(*viewer, QStringLiteral("document.getElementById('web').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return launcher.opened.size() >= 3; }));
    EXPECT_EQ(launcher.opened.size(), 3u);
    EXPECT_EQ(launcher.opened.back(), QUrl(QStringLiteral("https://elsewhere.example/page")));
    EXPECT_TRUE(launcher.delivered.empty());
    EXPECT_EQ(stream.size(), 1u);
    EXPECT_EQ(viewer->webView()->url().adjusted(QUrl::RemoveFragment), shownUrl.adjusted(QUrl::RemoveFragment));
    EXPECT_EQ(evaluate(*viewer, QStringLiteral("document.getElementById('ds').textContent")), QStringLiteral("dataset"));
}

TEST_F(HtmlViewerTest, ALinkNoBrowserTookIsSaidUnderTheView) {
    ui::SnackBarManager::instance().dismissAll();
    launcher.externalResult = false;
    auto viewer = open({std::nullopt, QStringLiteral(
        "<a id=web href='https://elsewhere.example/page' "
        "style='display:block;width:300px;height:100px'>web</a><a id=same href='#part'>same</a><p id=part>p</p>")});
    QStringList said;
    auto connection = QObject::connect(&ui::SnackBarManager::instance(), &ui::SnackBarManager::shown,
                                       [&](const QString& text) { said << text; });
    // A real click on the link.
    QTest::mouseClick(viewer->webView()->focusProxy(), Qt::LeftButton, {}, QPoint(50, 40));
    ASSERT_TRUE(waitUntil([&] { return launcher.opened.size() == 1; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }, 30000));
    EXPECT_EQ(said, QStringList{kLinkNotOpenedText});
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(kLinkNotOpenedText), ui::SnackTone::failure);
    // A jump inside the page opens nothing and says nothing; then a browser that opens the
    // link: nothing said. Judged once that later click has been handled (the page's
    // navigations are, in order) and the calls it queued have run.
    evaluate(*viewer, QStringLiteral("document.getElementById('same').click(); 'ok'"));
    launcher.externalResult = true;
    QTest::mouseClick(viewer->webView()->focusProxy(), Qt::LeftButton, {}, QPoint(50, 40));
    ASSERT_TRUE(waitUntil([&] { return launcher.opened.size() >= 2; }, 60000));
    ASSERT_TRUE(waitPastZeroTimers(2));
    EXPECT_EQ(launcher.opened.size(), 2u);
    EXPECT_EQ(launcher.opened.back(), QUrl(QStringLiteral("https://elsewhere.example/page")));
    EXPECT_EQ(said.size(), 1);
    QObject::disconnect(connection);
    ui::SnackBarManager::instance().dismissAll();
}

TEST_F(HtmlViewerTest, TheProgressBarShowsFromTheStartUntilThePageIsComplete) {
    auto viewer = std::make_unique<HtmlFileWebViewerWindows>(
        HtmlFileWebViewerWindows::Source{std::nullopt, QStringLiteral("<p>x</p>")});
    viewer->show();
    ASSERT_TRUE(waitUntil([&] { return viewer->shown() == HtmlFileWebViewerWindows::Shown::WebView; }, 20000));
    EXPECT_TRUE(viewer->progressBarVisible());
    EXPECT_LT(viewer->progress(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return viewer->progress() >= 1.0; }, 20000));
    EXPECT_FALSE(viewer->progressBarVisible());
}

TEST_F(HtmlViewerTest, PagesAreHardened) {
    auto viewer = open({std::nullopt, QStringLiteral("<p>x</p>")});
    QWebEngineSettings* s = viewer->webView()->page()->settings();
    EXPECT_FALSE(s->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    EXPECT_FALSE(s->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
    EXPECT_FALSE(s->testAttribute(QWebEngineSettings::JavascriptCanAccessClipboard));
    EXPECT_EQ(s->unknownUrlSchemePolicy(), QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    // No bridge to the program is exposed to the page.
    EXPECT_EQ(evaluate(*viewer, QStringLiteral("typeof qt === 'undefined' ? 'none' : 'bridge'")), QStringLiteral("none"));
    // Scripts of the page do not run; a large page comes from the program's own folder.
    EXPECT_FALSE(s->testAttribute(QWebEngineSettings::JavascriptEnabled));
    QString big = QStringLiteral("<p id=r>?</p><script>document.getElementById('r').textContent='ran';</script>");
    big += QString(platform::kLargestInlinePage, QLatin1Char(' '));
    auto large = open({std::nullopt, big});
    EXPECT_EQ(evaluate(*large, QStringLiteral("document.getElementById('r').textContent")), QStringLiteral("?"));
    EXPECT_TRUE(large->webView()->url().toLocalFile().startsWith(platform::webPagesFolder() + QLatin1Char('/')));
    EXPECT_TRUE(large->webView()->page()->profile()->isOffTheRecord());
}


// Counts every connection made to it: a page that reaches out shows up here.
class LoopbackRecorder {
public:
    LoopbackRecorder() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    int connections = 0;

private:
    QTcpServer server_;
};

QString hostilePage(const QString& base) {
    return QStringLiteral(
               "<html><head><meta http-equiv='refresh' content='0; url=%1/refresh'>"
               "<link rel=stylesheet href='%1/style.css'><link rel=icon href='%1/icon.png'>"
               "<style>@import url('%1/imported.css'); body { background: url('%1/back.png'); }</style>"
               "<script src='%1/script.js'></script>"
               "<script>window.open('%1/popup'); var x = new XMLHttpRequest(); x.open('GET', '%1/xhr'); x.send();"
               "fetch('%1/fetch'); new WebSocket('ws://127.0.0.1:%2/ws'); setTimeout(function(){ location = '%1/moved'; }, 10);"
               "</script></head><body>"
               "<a id=link href='https://elsewhere.example/clicked' style='display:block;width:400px;height:120px;"
               "background:#ccc'>the one link</a>"
               "<iframe src='%1/frame'></iframe><iframe src='file:///etc/hostname'></iframe>"
               "<img src='%1/image.png'><video src='%1/video.mp4' autoplay></video>"
               "<form id=f action='%1/form' method=post><input name=a value=b></form>"
               "<a id=file href='file:///etc/hostname'>a file</a>"
               "</body></html>")
        .arg(base, base.section(QLatin1Char(':'), -1));
}

TEST_F(HtmlViewerTest, AHostilePageReachesNothingAndOnlyAClickedLinkOpens) {
    LoopbackRecorder recorder;
    // The notebook's converter hands over the same page as its output.
    const QString bin = files.path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString page = files.write(QStringLiteral("page.html"), hostilePage(recorder.base()).toUtf8());
    {
        QFile script(bin + QStringLiteral("/jupyter"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat '" + page.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString oldPath = qEnvironmentVariable("PATH");
    setEnv("PATH", bin + QLatin1Char(':') + oldPath);
    const QString notebook = files.write(QStringLiteral("hostile.ipynb"), "{}");

    for (const char* kind : {"page from memory", "large page", "notebook output"}) {
        SCOPED_TRACE(kind);
        launcher.opened.clear();
        QList<QUrl> refused;
        auto wasRefused = [&refused](const QString& url) { return refused.contains(QUrl(url)); };
        std::unique_ptr<JupyterNotebookViewer> holder;
        std::unique_ptr<HtmlFileWebViewerWindows> owned;
        HtmlFileWebViewerWindows* viewer = nullptr;
        if (kind == std::string("notebook output")) {
            holder = std::make_unique<JupyterNotebookViewer>(notebook);
            QObject::connect(holder.get(), &JupyterNotebookViewer::converted, [&] {
                if (auto* html = qobject_cast<HtmlFileWebViewerWindows*>(holder->htmlView()))
                    recordRefusals(html, refused);
            });
            holder->resize(800, 600);
            holder->show();
            ASSERT_TRUE(waitUntil([&] { return holder->htmlView() != nullptr; }, 20000));
            viewer = qobject_cast<HtmlFileWebViewerWindows*>(holder->htmlView());
            ASSERT_NE(viewer, nullptr);
            viewer->setWebLinkBaseSource([] { return QUrl(QStringLiteral("https://web.kaplet.example/dataset/")); });
            bool done = false;
            QObject::connect(viewer, &HtmlFileWebViewerWindows::pageLoadFinished, [&done](bool) { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done || (viewer->webView() && !viewer->webView()->url().isEmpty() &&
                                                        viewer->progress() >= 1.0); }, 20000));
        } else {
            QString html = hostilePage(recorder.base());
            if (kind == std::string("large page")) html += QString(platform::kLargestInlinePage, QLatin1Char(' '));
            owned = open({std::nullopt, html}, true, &refused);
            viewer = owned.get();
        }
        ASSERT_NE(viewer->webView(), nullptr);
        const QUrl shown = viewer->webView()->url();
        // The page's own requests were made and refused before it finished loading; its
        // refresh, due once it has, was refused too.
        ASSERT_TRUE(waitUntil([&] { return wasRefused(recorder.base() + QStringLiteral("/refresh")); }, 30000))
            << QUrl::toStringList(refused).join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(waitPastZeroTimers(2));
        EXPECT_EQ(recorder.connections, 0);
        EXPECT_TRUE(launcher.opened.empty());
        EXPECT_EQ(viewer->webView()->url(), shown);

        // A form sent or a file link followed by the embedder stays refused too. A form the
        // embedder sends last comes after both and is refused as well.
        evaluate(*viewer, QStringLiteral("document.getElementById('f').submit(); 'ok'"));
        evaluate(*viewer, QStringLiteral("document.getElementById('file').click(); 'ok'"));
        sendForm(*viewer, recorder.base() + QStringLiteral("/after-form"));
        ASSERT_TRUE(waitUntil([&] { return wasRefused(recorder.base() + QStringLiteral("/after-form")); }, 30000))
            << QUrl::toStringList(refused).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(wasRefused(recorder.base() + QStringLiteral("/form")))
            << QUrl::toStringList(refused).join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(waitPastZeroTimers(2));
        EXPECT_EQ(viewer->webView()->url(), shown);
        EXPECT_TRUE(launcher.opened.empty());

        // One real click on the link: one launch, no request, the page stays.
        QWidget* input = viewer->webView()->focusProxy();
        ASSERT_NE(input, nullptr);
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(60, 60));
        ASSERT_TRUE(waitUntil([&] { return launcher.opened.size() == 1; }));
        EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("https://elsewhere.example/clicked")));
        // A move asked for after the click comes after all the click brought.
        sendForm(*viewer, recorder.base() + QStringLiteral("/after-click"));
        ASSERT_TRUE(waitUntil([&] { return wasRefused(recorder.base() + QStringLiteral("/after-click")); }, 30000))
            << QUrl::toStringList(refused).join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(waitPastZeroTimers(2));
        EXPECT_EQ(launcher.opened.size(), 1u);
        EXPECT_EQ(recorder.connections, 0);
        EXPECT_EQ(viewer->webView()->url(), shown);
    }
    setEnv("PATH", oldPath);
}

}  // namespace
}  // namespace vardelo::testing
