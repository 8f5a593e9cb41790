#pragma once

// The scope dialog's member search: the server's users (the first 500, fetched anew on
// every opening and keystroke, in the server's order) as suggestion rows, and below the
// bar the chosen users of the dialog's list, edited in place.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "kaplet_client/records/users.hpp"
#include "rest/future.h"
#include "screens/user_and_groups_mgmt/member_search.h"
#include "screens/user_and_groups_mgmt/user_rows.h"

namespace vardelo {
class ApiClient;
}
namespace vardelo::admin {
class MemberSearchFrame;
}

namespace vardelo::scopes {

using ScopeUsers = std::vector<kaplet_client::UserRead>;

class ScopeMemberSearchState : public admin::MemberSearchBase<kaplet_client::UserRead> {
    Q_OBJECT
public:
    ScopeMemberSearchState(Fetch fetch, std::shared_ptr<ScopeUsers> selected, QObject* parent = nullptr)
        : MemberSearchBase(std::move(fetch), std::move(selected), parent) {}

    // The users matching the text in their user name, names or e-mail, in the server's order.
    ScopeUsers getSearchResults(const QString& text) const override;
    const ScopeUsers& usersInScope() const { return users(); }

    // Whether a chosen user has this user name.
    bool isChosen(const kaplet_client::UserRead& user) const;
    // Appends, with no duplicate test (a row only calls it for a user not chosen).
    void onUserSelected(const kaplet_client::UserRead& user) { appendChosen(user); }
    // Removes the first record equal in every field.
    void onUserDeselected(const kaplet_client::UserRead& user) { removeChosen(user); }
};

// _getUsers: the server's version-2 user list (offset 0, limit 500); an answer without a
// body gives no users.
ScopeMemberSearchState::Fetch serverUsers(ApiClient& api);

class ScopeUserRowsModel : public admin::UserRowsBase<kaplet_client::UserRead> {
    Q_OBJECT
public:
    enum Role { ChosenRole = kFlagRole };
    ScopeUserRowsModel(std::function<bool(const kaplet_client::UserRead&)> isChosen, QObject* parent = nullptr)
        : UserRowsBase(std::move(isChosen), parent) {}
    void setUsers(ScopeUsers users) { reset(std::move(users)); }
    const kaplet_client::UserRead& userAt(int row) const { return at(row); }

protected:
    QString displayText(const kaplet_client::UserRead& user) const override;
};

// One user as four equal columns (user name, first name, last name, e-mail), each at most
// two lines, and the remove button at the end.
class ScopeUserRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;
    using Callback = std::function<void(const kaplet_client::UserRead&)>;
    ScopeUserRow(const ScopeUserRowsModel& model, Callback onTap, Callback onRemove, bool removeOnlyWhenChosen,
                 QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    static QRect removeButtonRect(const QRect& rowRect);
    bool showsRemoveButton(const QModelIndex& index) const;

private:
    const ScopeUserRowsModel& model_;
    Callback onTap_;
    Callback onRemove_;
    bool removeOnlyWhenChosen_;
};

// A suggestion row: blue with a blue remove button when chosen; a tap chooses a user not
// yet chosen.
class UserTileSearchBar : public ScopeUserRow {
    Q_OBJECT
public:
    UserTileSearchBar(const ScopeUserRowsModel& model, Callback onUserSelected, Callback onUserDeselected,
                      QObject* parent = nullptr)
        : ScopeUserRow(model, std::move(onUserSelected), std::move(onUserDeselected), true, parent) {}
};

// A chosen row: always ends with the remove button.
class UserTileList : public ScopeUserRow {
    Q_OBJECT
public:
    UserTileList(const ScopeUserRowsModel& model, Callback onUserDeselected, QObject* parent = nullptr)
        : ScopeUserRow(model, {}, std::move(onUserDeselected), false, parent) {}
};

class UserSelectionSearchBar : public QWidget {
    Q_OBJECT
public:
    UserSelectionSearchBar(ScopeMemberSearchState::Fetch fetch, std::shared_ptr<ScopeUsers> selected,
                           QWidget* parent = nullptr);
    ScopeMemberSearchState& state() { return *state_; }
    admin::MemberSearchFrame* frame() const { return frame_; }
    ScopeUserRowsModel* suggestionModel() const { return suggestions_; }
    ScopeUserRowsModel* chosenModel() const { return chosen_; }

private:
    void _buidSelectedItems();

    ScopeMemberSearchState* state_;
    admin::MemberSearchFrame* frame_;
    ScopeUserRowsModel* suggestions_;
    ScopeUserRowsModel* chosen_;
};

}  // namespace vardelo::scopes
