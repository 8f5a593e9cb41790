#pragma once

// Why the last session ended when the user did not ask for it (a refresh the issuer
// refused, a server that no longer knows the tokens, another program's sign-out), and the
// dataset tabs that were open then: the login page says so, and the next sign-in of the
// same user reopens the tabs.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

#include "utils/error_texts.h"

namespace vardelo {

inline const QString kServerUnreachableNotice = QStringLiteral(
    "The server cannot be reached. Check your network connection; signing in works once the "
    "server answers again.");

class SessionEnd {
  public:
    struct Tabs {
        QStringList uuids;  // in tab order
        QString current;    // the current tab's UUID, empty when none
    };

    // The session of `sub` ends without the user asking; its tabs are kept when the home page
    // goes (keepTabs).
    void markLost(std::optional<std::string> sub);
    // The start found no stored sign-in and could not reach the server: the login page says
    // so before the user tries.
    void markServerUnreachable();
    // The user signs out or changes the server: nothing is kept.
    void forget();

    // Whether the login page has something to say.
    bool hasNotice() const { return notice_.has_value(); }
    // The notice once; none when there is nothing to say.
    std::optional<QString> takeNotice();

    // A form of the lost session's page held typed work when it went ("the dataset editor"):
    // the login page says so beside the notice. Kept only after markLost, until the notice
    // is taken.
    void noteUnsavedWork(const QString& form);
    // "The changes typed in the dataset editor were not saved.", one line per form, once.
    QStringList takeUnsavedWork();

    // Called by the home page as it goes: kept only after markLost and only once.
    void keepTabs(const QStringList& uuids, const QString& current);
    // The tabs kept for this user, handed out once; none for anyone else (and then dropped).
    std::optional<Tabs> takeTabsFor(const std::optional<std::string>& sub);

  private:
    std::optional<QString> notice_;
    bool lost_ = false;
    QStringList unsaved_;
    bool collecting_ = false;
    std::optional<std::string> sub_;
    std::optional<Tabs> tabs_;
};

}  // namespace vardelo
