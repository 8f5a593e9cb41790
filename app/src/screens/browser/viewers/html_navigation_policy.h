#pragma once

// Where a link inside a shown page goes: dataset pages of the web application become
// links of the program's own scheme, other web addresses open in the browser, both
// without leaving the page; anything else navigates inside the view.

#include <QString>
#include <QUrl>
#include <optional>

namespace vardelo::viewers {

enum class NavigationAction { Navigate, OpenOwnLink, OpenInBrowser };

struct NavigationDecision {
    NavigationAction action = NavigationAction::Navigate;
    QUrl target;                        // the own link or the web address to open
    std::optional<QString> parseError;  // the address could not be parsed (then Navigate)
};

// `webLinkBase` is the web application's dataset page base (only its host is compared).
NavigationDecision decideNavigation(const QString& address, const QUrl& webLinkBase);

// "vardelo:/" followed by the address's path without its leading "/"; query and
// fragment dropped.
QUrl ownLinkFor(const QUrl& webAddress);

// Carries out an opening decision through the one URL launcher, logging what could not be
// opened; false when the system could not open it. Navigate does nothing (true).
bool carryOut(const NavigationDecision& decision);

// What a viewer says when a web address of a clicked link could not be opened.
inline const QString kLinkNotOpenedText =
    QStringLiteral("Could not open the link: no browser or mail program could be started");

}  // namespace vardelo::viewers
