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

class MemberSearchState : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<rest::Future<Members>()>;
    MemberSearchState(Fetch fetch, std::shared_ptr<Members> selected, applog::AppLogger* log = nullptr,
                      QObject* parent = nullptr);

    // Fetches all users, then shows the results for the text. A failed fetch leaves the
    // suggestions as they were and is logged.
    void buildSuggestions(const QString& text);
    // The fetched users holding the lower-cased text in sub, names or e-mail, sorted by
    // lower-cased first name; the empty text keeps all.
    Members getSearchResults(const QString& text) const;
    const Members& users() const { return users_; }
    const Members& suggestions() const { return suggestions_; }

    bool isSelected(const kaplet_client::UserReadV3& user) const;
    // A tap on a tile: adds a user not yet chosen, once.
    void select(const kaplet_client::UserReadV3& user);
    // The remove button: takes that record out of the chosen list.
    void remove(const kaplet_client::UserReadV3& user);
    // The chosen list, sorted in place by lower-cased first name (as every drawing does).
    const Members& sortedSelection();
    const std::shared_ptr<Members>& selection() const { return selected_; }

signals:
    void suggestionsChanged();
    void selectionChanged();

private:
    Fetch fetch_;
    std::shared_ptr<Members> selected_;
    applog::AppLogger* log_;
    Members users_;
    Members suggestions_;
    int generation_ = 0;
};

// Rows of member tiles over a list that the model does not own.
class MemberTilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1 };
    MemberTilesModel(std::function<bool(const kaplet_client::UserReadV3&)> isSelected, QObject* parent = nullptr)
        : QAbstractListModel(parent), isSelected_(std::move(isSelected)) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setMembers(Members members);
    const kaplet_client::UserReadV3& memberAt(int row) const { return members_.at(static_cast<std::size_t>(row)); }

private:
    std::function<bool(const kaplet_client::UserReadV3&)> isSelected_;
    Members members_;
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
