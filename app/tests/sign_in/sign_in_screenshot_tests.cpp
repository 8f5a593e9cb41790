// The server selection and login pages in the real main window under a virtual X server:
// every visible part has a size, lies inside its page, does not overlap its neighbours and
// has room for its text. A screenshot of each page goes to the build folder.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "platform/window_service.h"
#include "screens/main_window.h"
#include "screens/sign_in/login_page.h"
#include "screens/sign_in/server_selection_page.h"
#include "screenshot_support.h"
#include "sign_in_test_support.h"

namespace vardelo::testing {
namespace {

// Maps the corner into the page's coordinates, so parts with different parents can be compared.
// The widget must be the page itself or lie somewhere below it, as mapTo requires.
QRect rectIn(const QWidget* widget, const QWidget* page) {
    return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
}

// The widgets a user sees and reads on the page.
std::vector<QWidget*> visibleParts(QWidget* page) {
    std::vector<QWidget*> parts;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // A widget inside a hidden parent, or in a window not yet shown, counts as not visible.
        // The page must therefore be on screen before this is called, and hidden error labels are
        // skipped.
        if (!w->isVisible()) continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QListWidget*>(w))
            parts.push_back(w);
    }
    return parts;
}

// Names a part in failure messages by class, object name and the first 40 characters of its text.
// Line edits and lists get empty quotes.
QString describe(const QWidget* w) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName() + " \"" + text.left(40) + "\"";
}

// The text's width where the widget draws it on one line.
int neededWidth(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // Zero makes no demand, since the caller checks that the needed width is at most the real
        // one. Wrapped labels are checked by height instead.
        if (l->wordWrap() || l->text().isEmpty()) return 0;
        QString text = l->text();
        // Measuring the raw string would count the tags as text, so a throwaway label with the
        // same font lays it out.
        if (l->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) {
            QLabel probe;
            probe.setText(text);
            probe.setFont(l->font());
            return probe.sizeHint().width() - 2 * probe.margin();
        }
        return l->fontMetrics().horizontalAdvance(text);
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        int width = b->fontMetrics().horizontalAdvance(b->text());
        // A text of 120 pixels with a 16-pixel icon needs 120 + 16 + 4, and with the 8 spare
        // pixels below 148 in all.
        if (!b->icon().isNull()) width += b->iconSize().width() + 4;
        return width + 8;
    }
    return 0;
}

// Checks the page as it stands now, so each new state of a page needs its own call. The fatal
// check inside ends only this function, and the calling test goes on.
void expectLaidOut(QWidget* page) {
    SCOPED_TRACE(page->objectName().toStdString());
    const std::vector<QWidget*> parts = visibleParts(page);
    // Without a minimum, a page showing nothing would pass, because both loops below would have
    // nothing to check.
    ASSERT_GE(parts.size(), 4u);
    const QRect pageRect = page->rect();
    for (QWidget* w : parts) {
        SCOPED_TRACE(describe(w).toStdString());
        EXPECT_GT(w->width(), 0);
        EXPECT_GT(w->height(), 0);
        EXPECT_TRUE(pageRect.contains(rectIn(w, page))) << "outside the page";
        EXPECT_LE(neededWidth(w), w->contentsRect().width()) << "text clipped";
        // Asks how tall the wrapped text would be at the label's present width. A narrower label
        // needs more lines, so width alone proves nothing here.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << "wrapped text clipped";
        }
        EXPECT_GE(w->height(), w->fontMetrics().height()) << "text taller than its widget";
    }
    // Parts that are not inside one another do not overlap.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Starting at i + 1 takes each pair once and never compares a part with itself.
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (parts[i]->isAncestorOf(parts[j]) || parts[j]->isAncestorOf(parts[i])) continue;
            // Touching edges are allowed: 10-pixel-wide parts at x 0 and x 10 cover pixels 0 to 9
            // and 10 to 19, and share none.
            EXPECT_FALSE(rectIn(parts[i], page).intersects(rectIn(parts[j], page)))
                << describe(parts[i]).toStdString() << " overlaps " << describe(parts[j]).toStdString();
        }
    }
}

// The window as the X server shows it, or as it paints itself where the server gives nothing.
QImage windowShot(QWidget* window) {
    QPixmap shot;
    if (QScreen* screen = window->screen()) shot = screen->grabWindow(window->winId());
    // A black pixel at (10, 10) is taken as a sign that the server gave no picture. The null test
    // comes first, so the pixel is read only from a real image.
    if (shot.isNull() || shot.toImage().pixelColor(10, 10) == QColor(Qt::black)) shot = window->grab();
    return shot.toImage();
}

class SignInScreens : public SignInTest {};

// One window is taken through four states, each starting from what the last one left, so the order
// of the steps matters.
TEST_F(SignInScreens, ServerSelectionAndLoginAreLaidOutAndReadable) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    // Declared before the window, so it is destroyed after it.
    platform::WindowService windowService;
    windowService.initialize();
    const auto routed = routedWindow(
        windowService, [](const SignInContext& signIn) { return new ServerSelectionWidget(signIn); });
    MainWindow& window = *routed;
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* selection = routePage<ServerSelectionWidget>(window.currentPage());
    ASSERT_NE(selection, nullptr);
    // The server list arrives asynchronously, and typing before it is there would find no
    // suggestions.
    ASSERT_TRUE(waitUntil([&] { return selection->state() == ServerSelectionWidget::State::ready; }));
    QTest::keyClicks(selection->nameField(), "Tes");
    ASSERT_EQ(selection->suggestions(), QStringList({"Tessmoor"}));
    spin(150);
    expectLaidOut(selection);
    saveScreenshot(windowShot(&window), "sign_in_server_selection.png");

    // A name of no server, by Enter: the page says so under the field.
    QTest::keyClicks(selection->nameField(), "xx");
    QTest::keyClick(selection->nameField(), Qt::Key_Return);
    spin(150);
    ASSERT_TRUE(selection->noServerLabel()->isVisible());
    EXPECT_EQ(routePage<ServerSelectionWidget>(window.currentPage()), selection);
    expectLaidOut(selection);
    saveScreenshot(windowShot(&window), "sign_in_server_selection_no_server.png");
    // Turns "Tesxx" back into "Tes", which brings back the suggestion row clicked next.
    for (int i = 0; i < 2; ++i) QTest::keyClick(selection->nameField(), Qt::Key_Backspace);
    ASSERT_EQ(selection->suggestions(), QStringList({"Tessmoor"}));

    // The row's rectangle is in viewport coordinates, so the click goes to the viewport and not to
    // the list widget.
    const QRect row = selection->suggestionList()->visualItemRect(selection->suggestionList()->item(0));
    QTest::mouseClick(selection->suggestionList()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitUntil([&] { return selection->chosenServer().has_value(); }));
    QTest::mouseClick(selection->connectButton(), Qt::LeftButton);
    ASSERT_EQ(window.currentRoute(), "/login");
    // Exactly one name also shows that the failed Enter above stored nothing.
    EXPECT_EQ(storedServerNames_, QStringList({"Tessmoor"}));

    auto* login = routePage<LoginPage>(window.currentPage());
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(login->ssoButtons().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return login->ssoButtons()[0]->state() == SsoLoginWidget::State::ready; }));
    // Only the user name is typed; the empty password is what brings up the error.
    QTest::keyClicks(login->usernameField(), "alice");
    login->signInButton()->click();  // shows "Required field" under the password
    spin(150);
    // If the error were hidden, visibleParts would skip it and the layout check would say nothing
    // about it.
    EXPECT_TRUE(login->passwordError()->isVisible());
    expectLaidOut(login);
    saveScreenshot(windowShot(&window), "sign_in_login.png");
}

// Takes the connection away and gives it back by hand: replace the query, wait for the check to
// end, then tick the wrapper so it acts on the result.
TEST_F(SignInScreens, ConnectionNoticeOverTheLoginPage) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    platform::WindowService windowService;
    windowService.initialize();
    chooseTessmoor();
    const auto routed = routedWindow(
        windowService, [](const SignInContext& signIn) { return new ServerSelectionWidget(signIn); });
    MainWindow& window = *routed;
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.pushReplacementNamed("/login");
    // The current page is a wrapper that holds the login page, and the notice belongs to the
    // wrapper.
    auto* wrapper = qobject_cast<ConnectionAwareWidget*>(window.currentPage());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_NE(routePage<LoginPage>(wrapper), nullptr);

    connCheck().setQuery([] { return QStringList{QStringLiteral("none")}; });
    connCheck().checkConnectionPlus().get(2000);
    wrapper->tick();
    ASSERT_NE(wrapper->notice(), nullptr);
    // The notice is a window of its own, so the main window being exposed does not mean the notice
    // is on screen yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wrapper->notice()));
    spin(300);
    // The whole screen around the window, so the notice's own window is in the picture.
    QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    // The frame geometry is in global coordinates, so it fits the shot as long as the screen
    // starts at (0, 0) with a pixel ratio of 1.
    const QPixmap shot = screen->grabWindow(0).copy(window.frameGeometry());
    saveScreenshot(shot.toImage(), "connection_notice_login.png");

    connCheck().setQuery([] { return QStringList{QStringLiteral("ethernet")}; });
    connCheck().checkConnectionPlus().get(2000);
    // The same order as before, now with a connection, must leave no notice behind.
    wrapper->tick();
    EXPECT_EQ(wrapper->notice(), nullptr);
}

}  // namespace
}  // namespace vardelo::testing
