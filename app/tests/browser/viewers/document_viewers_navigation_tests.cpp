// The HTML view's navigation policy: dataset pages of the web application become own
// links on the program's link stream, other web addresses go to the browser, the rest
// navigates inside the view.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "document_viewers_test_support.h"
#include "screens/browser/viewers/html_navigation_policy.h"
#include "test_support.h"
#include "ui_common/url_launcher.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;

// Checks how an address met in the HTML view is sorted into one of three actions, and what
// carrying out that action does. The decision is a plain value with an action, a target and
// perhaps a parse error, so most cases look at it without opening anything. Only the launcher test
// goes on to carry decisions out, with a recorder that keeps links delivered inside the program
// apart from addresses opened outside. The base address here plays the web application that the
// others are compared with.
const QUrl kBase(QStringLiteral("https://web.kaplet.example/dataset/"));

struct PolicyCase {
    const char* address;
    NavigationAction action;
    const char* target;  // own link or web address, "" for none
};

TEST(HtmlNavigationPolicy, DecidesByHostFirstSegmentAndScheme) {
    // The first path segment must equal "dataset" as a whole: "/datasets/ab12" and
    // "/projects/dataset" go to the browser although the host matches. The host is compared
    // without regard to case, and http is taken as well as the https of the base. The own link
    // loses the query and the fragment but keeps an escape such as %20.
    const std::vector<PolicyCase> cases = {
        {"https://web.kaplet.example/dataset/ab12", NavigationAction::OpenOwnLink, "vardelo:/dataset/ab12"},
        {"https://web.kaplet.example/dataset/ab12/files?x=1#top", NavigationAction::OpenOwnLink,
         "vardelo:/dataset/ab12/files"},
        {"http://WEB.kaplet.example/dataset", NavigationAction::OpenOwnLink, "vardelo:/dataset"},
        {"https://web.kaplet.example/dataset/a%20b", NavigationAction::OpenOwnLink, "vardelo:/dataset/a%20b"},
        {"https://web.kaplet.example/datasets/ab12", NavigationAction::OpenInBrowser,
         "https://web.kaplet.example/datasets/ab12"},
        {"https://web.kaplet.example/projects/dataset", NavigationAction::OpenInBrowser,
         "https://web.kaplet.example/projects/dataset"},
        {"https://web.kaplet.example/", NavigationAction::OpenInBrowser, "https://web.kaplet.example/"},
        {"https://other.example/dataset/ab12", NavigationAction::OpenInBrowser, "https://other.example/dataset/ab12"},
        {"HTTP://other.example/x", NavigationAction::OpenInBrowser, "http://other.example/x"},
        {"mailto:someone@example.org", NavigationAction::Navigate, ""},
        {"about:blank", NavigationAction::Navigate, ""},
        {"data:text/html;charset=UTF-8;base64,PGgxPng8L2gxPg==", NavigationAction::Navigate, ""},
        {"file:///tmp/page.html", NavigationAction::Navigate, ""},
        {"", NavigationAction::Navigate, ""},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.address);
        const NavigationDecision d = decideNavigation(QString::fromUtf8(c.address), kBase);
        EXPECT_EQ(d.action, c.action);
        EXPECT_FALSE(d.parseError.has_value());
        // An empty target marks the cases that navigate inside the view; for them only the action
        // and the missing parse error are checked.
        if (*c.target) {
            // Fully encoded, because the default form would turn %20 into a blank and hide whether
            // the escape was kept.
            EXPECT_EQ(d.target.toString(QUrl::FullyEncoded), QString::fromUtf8(c.target));
        }
    }
    // Without a known web application every web address goes to the browser.
    EXPECT_EQ(decideNavigation(QStringLiteral("https://web.kaplet.example/dataset/ab12"), QUrl()).action,
              NavigationAction::OpenInBrowser);
}

TEST(HtmlNavigationPolicy, AnUnparseableAddressNavigatesWithTheParseError) {
    // A blank is not allowed in a host name, so QUrl rejects the address. It is still left to the
    // view, with the reason alongside.
    const NavigationDecision d = decideNavigation(QStringLiteral("http://exa mple.org/"), kBase);
    EXPECT_EQ(d.action, NavigationAction::Navigate);
    ASSERT_TRUE(d.parseError.has_value());
    EXPECT_FALSE(d.parseError->isEmpty());
    // Qt's reason quotes the whole address: what goes to the log keeps no query of it.
    for (const char* address : {"https://exa mple.org/a?X-Signature=s3cr3t", "https://example.org:99999/a?token=s3cr3t#s3cr3t"}) {
        // The first address fails by its host, the second by a port above 65535. The reason must
        // still name the host, so that the log entry is of use.
        const NavigationDecision bad = decideNavigation(QString::fromLatin1(address), kBase);
        ASSERT_TRUE(bad.parseError.has_value()) << address;
        EXPECT_TRUE(bad.parseError->contains(QStringLiteral("example.org")) ||
                    bad.parseError->contains(QStringLiteral("exa mple.org")))
            << bad.parseError->toStdString();
        EXPECT_FALSE(bad.parseError->contains(QStringLiteral("s3cr3t"))) << bad.parseError->toStdString();
    }
}

TEST(HtmlNavigationPolicy, OpeningsGoThroughTheLauncherOwnLinksToTheLinkStream) {
    ensureApp();
    ui::RecordingUrlLauncher launcher;
    ui::setUrlLauncherBackend(&launcher);
    carryOut(decideNavigation(QStringLiteral("https://web.kaplet.example/dataset/ab12?tab=2"), kBase));
    carryOut(decideNavigation(QStringLiteral("https://elsewhere.example/page"), kBase));
    // This decision is to navigate, which gives the launcher nothing to do; the counts of one
    // below would be two otherwise.
    carryOut(decideNavigation(QStringLiteral("mailto:a@example.org"), kBase));
    // Reset before the assertions: a failed ASSERT returns at once, and the global backend would
    // then point to a launcher that no longer exists.
    ui::setUrlLauncherBackend(nullptr);
    ASSERT_EQ(launcher.delivered.size(), 1u);
    EXPECT_EQ(launcher.delivered[0], QUrl(QStringLiteral("vardelo:/dataset/ab12")));
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("https://elsewhere.example/page")));
}

TEST(HtmlNavigationPolicy, OwnLinkKeepsThePathAndDropsQueryAndFragment) {
    EXPECT_EQ(ownLinkFor(QUrl(QStringLiteral("https://h/dataset/ab12?q=1#f"))), QUrl(QStringLiteral("vardelo:/dataset/ab12")));
    // A slash at the end belongs to the path and is kept.
    EXPECT_EQ(ownLinkFor(QUrl(QStringLiteral("https://h/dataset/ab12/"))).toString(),
              QStringLiteral("vardelo:/dataset/ab12/"));
}

}  // namespace
}  // namespace vardelo::testing
