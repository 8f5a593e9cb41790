#pragma once

// The scope dialog's member search: the server's users (the first 500, fetched anew on
// every opening and keystroke, in the server's order) as suggestion rows, and below the
// bar the chosen users of the dialog's list, edited in place.

#include <QRect>
#include <QString>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kaplet_client/records/users.hpp"
#include "screens/admin_kit/member_search_bar.h"

class QPainter;
class QStyleOptionViewItem;

namespace vardelo {
class ServerGateway;
}

namespace vardelo::scopes {

using ScopeUsers = std::vector<kaplet_client::UserRead>;

// One user as four equal columns (user name, first name, last name, e-mail), each at most
// two lines, and the remove button at the end; a chosen user's suggestion in the theme's highlight.
struct ScopeMember {
    using User = kaplet_client::UserRead;
    static constexpr int kRowHeight = 52;
    static std::string key(const User& user) { return user.username(); }
    // In user name, names or e-mail.
    static bool matches(const QString& lowerQuery, const User& user);
    // The server's order stays.
    static void order(ScopeUsers&) {}
    static QString displayText(const User& user);
    static QRect removeButtonRect(const QRect& row);
    static void paint(QPainter* painter, const QStyleOptionViewItem& option, const User& user,
                      const admin::RowLook& look);
    // Said under the bar (the search's note); the suggestions stay as they were.
    static void fetchFailed(applog::AppLogger*, std::exception_ptr) {}
};

using ScopeMemberSearchState = admin::MemberSearch<ScopeMember>;
using ScopeUserRowsModel = admin::MemberRows<ScopeMember>;
using ScopeUserRow = admin::MemberRow<ScopeMember>;

// _getUsers: the server's version-2 user list (offset 0, limit 500), record by record; an
// answer without a body gives no users.
ScopeMemberSearchState::PageFetch serverUsers(ServerGateway& gateway);

class UserSelectionSearchBar : public admin::MemberSearchBar<ScopeMember> {
    Q_OBJECT
  public:
    UserSelectionSearchBar(ScopeMemberSearchState::PageFetch fetch,
                           std::shared_ptr<ScopeUsers> selected, QWidget* parent = nullptr)
        : MemberSearchBar(std::move(fetch), std::move(selected), nullptr, parent) {}
    // A fetch of a whole list, every record read.
    UserSelectionSearchBar(ScopeMemberSearchState::Fetch fetch,
                           std::shared_ptr<ScopeUsers> selected, QWidget* parent = nullptr)
        : MemberSearchBar(std::move(fetch), std::move(selected), nullptr, parent) {}
};

}  // namespace vardelo::scopes
