#pragma once

// The group dialog's member search: finds the server's users (fetched anew on every opening
// and keystroke, sorted by first name) and keeps the chosen members in the dialog's list,
// edited in place. Rows are member tiles: avatar with initials, bold name over the grey
// detail line, and the remove button.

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

namespace vardelo::groups {

using Members = std::vector<kaplet_client::UserReadV3>;

// Initials of a tile's avatar: the first characters of first and last name, either left
// out when empty.
QString memberInitials(const kaplet_client::UserReadV3& user);
// The grey line: "email  -  sub", or the sub alone without an e-mail.
QString memberDetailLine(const kaplet_client::UserReadV3& user);

struct GroupMember {
    using User = kaplet_client::UserReadV3;
    static constexpr int kInset = 12;
    static constexpr int kRowHeight = 64;
    static std::string key(const User& user) { return user.sub(); }
    // In sub, names or e-mail.
    static bool matches(const QString& lowerQuery, const User& user);
    // By lower-cased first name.
    static void order(Members& users);
    static QString displayText(const User& user);
    static QRect removeButtonRect(const QRect& row);
    // Highlighted when a chosen user's suggestion.
    static void paint(QPainter* painter, const QStyleOptionViewItem& option, const User& user,
                      const admin::RowLook& look);
    // Logged; the suggestions stay as they were.
    static void fetchFailed(applog::AppLogger* log, std::exception_ptr error);
};

using MemberSearchState = admin::MemberSearch<GroupMember>;
// Rows of member tiles.
using MemberTilesModel = admin::MemberRows<GroupMember>;
// Without onSelect the tile is not selectable; without onRemove it has no remove button.
using UserTileV3 = admin::MemberRow<GroupMember>;

class UserSelectionSearchBar : public admin::MemberSearchBar<GroupMember> {
    Q_OBJECT
  public:
    UserSelectionSearchBar(MemberSearchState::Fetch fetch, std::shared_ptr<Members> selected,
                           applog::AppLogger* log = nullptr, QWidget* parent = nullptr)
        : MemberSearchBar(std::move(fetch), std::move(selected), log, parent) {}
};

}  // namespace vardelo::groups
