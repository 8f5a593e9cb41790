#pragma once

// The group dialog's member search: finds the server's users (fetched anew on every opening
// and keystroke, sorted by first name) and keeps the chosen members in the dialog's list,
// edited in place. Rows are member tiles painted by UserTileV3.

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

namespace vardelo::applog {
class AppLogger;
}
namespace vardelo::admin {
class MemberSearchFrame;
}

namespace vardelo::groups {

using Members = std::vector<kaplet_client::UserReadV3>;

// Initials of a tile's avatar: the first characters of first and last name, either left
// out when empty.
QString memberInitials(const kaplet_client::UserReadV3& user);
// The grey line: "email  -  sub", or the sub alone without an e-mail.
QString memberDetailLine(const kaplet_client::UserReadV3& user);

class MemberSearchState : public admin::MemberSearchBase<kaplet_client::UserReadV3> {
    Q_OBJECT
public:
    MemberSearchState(Fetch fetch, std::shared_ptr<Members> selected, applog::AppLogger* log = nullptr,
                      QObject* parent = nullptr)
        : MemberSearchBase(std::move(fetch), std::move(selected), parent), log_(log) {}

    // The fetched users holding the lower-cased text in sub, names or e-mail, sorted by
    // lower-cased first name; the empty text keeps all.
    Members getSearchResults(const QString& text) const override;

    bool isSelected(const kaplet_client::UserReadV3& user) const;
    // A tap on a tile: adds a user not yet chosen, once.
    void select(const kaplet_client::UserReadV3& user);
    // The remove button: takes that record out of the chosen list.
    void remove(const kaplet_client::UserReadV3& user) { removeChosen(user); }
    // The chosen list, sorted in place by lower-cased first name (as every drawing does).
    const Members& sortedSelection();

protected:
    // Logged; the suggestions stay as they were.
    void fetchFailed(std::exception_ptr error) override;

private:
    applog::AppLogger* log_;
};

// Rows of member tiles over a list that the model does not own.
class MemberTilesModel : public admin::UserRowsBase<kaplet_client::UserReadV3> {
    Q_OBJECT
public:
    enum Role { SelectedRole = kFlagRole };
    MemberTilesModel(std::function<bool(const kaplet_client::UserReadV3&)> isSelected, QObject* parent = nullptr)
        : UserRowsBase(std::move(isSelected), parent) {}
    void setMembers(Members members) { reset(std::move(members)); }
    const kaplet_client::UserReadV3& memberAt(int row) const { return at(row); }

protected:
    QString displayText(const kaplet_client::UserReadV3& user) const override;
};

// Paints one member: avatar with initials, bold name over the grey detail line, and the
// remove button; highlighted when selectable and chosen. Taps go to the callbacks.
class UserTileV3 : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kInset = 12;
    static constexpr int kRowHeight = 64;
    using Callback = std::function<void(const kaplet_client::UserReadV3&)>;

    // Without onSelect the tile is not selectable; without onRemove it has no remove button.
    UserTileV3(const MemberTilesModel& model, Callback onSelect, Callback onRemove, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where the remove button of a row lies.
    static QRect removeButtonRect(const QRect& rowRect);
    bool showsRemoveButton(const QModelIndex& index) const;

private:
    const MemberTilesModel& model_;
    Callback onSelect_;
    Callback onRemove_;
};

class UserSelectionSearchBar : public QWidget {
    Q_OBJECT
public:
    UserSelectionSearchBar(MemberSearchState::Fetch fetch, std::shared_ptr<Members> selected,
                           applog::AppLogger* log = nullptr, QWidget* parent = nullptr);

    MemberSearchState& state() { return *state_; }
    admin::MemberSearchFrame* frame() const { return frame_; }
    MemberTilesModel* suggestionModel() const { return suggestions_; }
    MemberTilesModel* chosenModel() const { return chosen_; }

private:
    void _buidSelectedItems();

    MemberSearchState* state_;
    admin::MemberSearchFrame* frame_;
    MemberTilesModel* suggestions_;
    MemberTilesModel* chosen_;
};

}  // namespace vardelo::groups
