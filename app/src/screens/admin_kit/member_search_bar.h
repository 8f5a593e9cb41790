#pragma once

// The one member search of the group and scope dialogs, over a kind of user: the search
// state, the rows model, the row delegate and the bar. A kind says what is its own: the
// record, its key, the fields a search looks in, the order of the rows, the row's height,
// drawing and remove button, and what a failed fetch does.
//
//   struct Kind {
//       using User = ...;
//       static constexpr int kRowHeight = ...;
//       static std::string key(const User&);             // two records of one user share it
//       static bool matches(const QString& lowerQuery, const User&);
//       static void order(std::vector<User>&);           // the suggestions and the chosen list
//       static QString displayText(const User&);
//       static QRect removeButtonRect(const QRect& row);
//       static void paint(QPainter*, const QStyleOptionViewItem&, const User&, const RowLook&);
//       static void fetchFailed(applog::AppLogger*, std::exception_ptr);
//   };

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/admin_kit/member_search.h"
#include "screens/admin_kit/member_search_frame.h"
#include "screens/admin_kit/user_rows.h"

namespace vardelo::applog {
class AppLogger;
}

namespace vardelo::admin {

template <class Kind>
class MemberSearch : public MemberSearchBase<typename Kind::User> {
  public:
    using User = typename Kind::User;
    using Users = std::vector<User>;
    using Fetch = typename MemberSearchBase<User>::Fetch;
    using PageFetch = typename MemberSearchBase<User>::PageFetch;

    // No chosen list: an empty one of its own.
    MemberSearch(Fetch fetch, std::shared_ptr<Users> selected, applog::AppLogger* log = nullptr,
                 QObject* parent = nullptr)
        : MemberSearch(MemberSearchBase<User>::wholeList(std::move(fetch)), std::move(selected), log,
                       parent) {}
    MemberSearch(PageFetch fetch, std::shared_ptr<Users> selected, applog::AppLogger* log = nullptr,
                 QObject* parent = nullptr)
        : MemberSearchBase<User>(std::move(fetch), std::move(selected), parent), log_(log) {}

    // The fetched users holding the lower-cased text in one of the kind's fields, in the
    // kind's order; the empty text keeps all.
    Users getSearchResults(const QString& text) const override {
        const QString query = text.toLower();
        Users out;
        for (const auto& u : this->users())
            if (Kind::matches(query, u)) out.push_back(u);
        Kind::order(out);
        return out;
    }

    // Whether a chosen user has this user's key.
    bool isChosen(const User& user) const {
        const auto& chosen = *this->selection();
        return std::any_of(chosen.begin(), chosen.end(),
                           [&](const User& u) { return Kind::key(u) == Kind::key(user); });
    }
    // A tap on a suggestion: adds a user not yet chosen, once.
    void onUserSelected(const User& user) {
        if (!isChosen(user)) this->appendChosen(user);
    }
    // A remove button: takes the first chosen user with this user's key out of the chosen list.
    void onUserDeselected(const User& user) {
        this->removeChosen(user, [](const User& u) { return Kind::key(u); });
    }
    // The chosen list, put in the kind's order in place (as every drawing does).
    const Users& shownSelection() {
        Kind::order(*this->selection());
        return *this->selection();
    }

  protected:
    void fetchFailed(std::exception_ptr error) override { Kind::fetchFailed(log_, error); }

  private:
    applog::AppLogger* log_;
};

// Rows over a list of users the model holds; the chosen role answers the given test.
template <class Kind>
class MemberRows : public UserRowsBase<typename Kind::User> {
  public:
    using User = typename Kind::User;
    enum Role { ChosenRole = UserRowsBase<User>::kFlagRole };

    MemberRows(typename UserRowsBase<User>::Flag isChosen, QObject* parent = nullptr)
        : UserRowsBase<User>(std::move(isChosen), parent) {}
    void setUsers(std::vector<User> users) { this->reset(std::move(users)); }
    const User& userAt(int row) const { return this->at(row); }

  protected:
    QString displayText(const User& user) const override { return Kind::displayText(user); }
};

// How a row is to look, apart from its user.
struct RowLook {
    bool tappable;     // a suggestion row: a tap chooses
    bool chosen;       // a suggestion of a chosen user
    bool removeShown;  // the remove button is drawn
};

// One user row: a tap chooses (without onTap the row cannot be tapped) and the remove button
// (shown where onRemove is given and the row's chosen role holds) takes out.
template <class Kind>
class MemberRow : public QStyledItemDelegate {
  public:
    using User = typename Kind::User;
    using Callback = std::function<void(const User&)>;
    static constexpr int kRowHeight = Kind::kRowHeight;

    MemberRow(const MemberRows<Kind>& model, Callback onTap, Callback onRemove,
              QObject* parent = nullptr)
        : QStyledItemDelegate(parent),
          model_(model),
          onTap_(std::move(onTap)),
          onRemove_(std::move(onRemove)) {}

    static QRect removeButtonRect(const QRect& rowRect) { return Kind::removeButtonRect(rowRect); }
    bool showsRemoveButton(const QModelIndex& index) const {
        return onRemove_ && index.data(MemberRows<Kind>::ChosenRole).toBool();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kRowHeight);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const RowLook look{bool(onTap_),
                           onTap_ && index.data(MemberRows<Kind>::ChosenRole).toBool(),
                           showsRemoveButton(index)};
        painter->save();
        Kind::paint(painter, option, model_.userAt(index.row()), look);
        // The divider between consecutive rows.
        if (index.row() + 1 < model_.rowCount()) {
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right(),
                              option.rect.bottom());
        }
        painter->restore();
        if (isKeyboardRow(option, index)) paintRowFocusRing(painter, option);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const RowHit hit =
            rowRelease(event, index, removeButtonRect(option.rect), showsRemoveButton(index),
                       onTap_ && !index.data(MemberRows<Kind>::ChosenRole).toBool());
        if (hit == RowHit::none) return false;
        // A copy: the callback may change the list the row comes from.
        const User user = model_.userAt(index.row());
        (hit == RowHit::remove ? onRemove_ : onTap_)(user);
        return true;
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (showRemoveTip(event, view, removeButtonRect(option.rect), showsRemoveButton(index),
                          QStringLiteral("Remove user")))
            return true;
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

  private:
    const MemberRows<Kind>& model_;
    Callback onTap_;
    Callback onRemove_;
};

// The search bar over the frame: suggestions that choose on a tap and show the remove button
// for a chosen user, and below the bar the chosen list with a remove button on every row.
template <class Kind>
class MemberSearchBar : public QWidget {
  public:
    using User = typename Kind::User;
    using State = MemberSearch<Kind>;
    using Rows = MemberRows<Kind>;

    State& state() { return *state_; }
    MemberSearchFrame* frame() const { return frame_; }
    Rows* suggestionModel() const { return suggestions_; }
    Rows* chosenModel() const { return chosen_; }

  protected:
    MemberSearchBar(typename State::Fetch fetch, std::shared_ptr<std::vector<User>> selected,
                    applog::AppLogger* log, QWidget* parent)
        : MemberSearchBar(State::wholeList(std::move(fetch)), std::move(selected), log, parent) {}
    MemberSearchBar(typename State::PageFetch fetch, std::shared_ptr<std::vector<User>> selected,
                    applog::AppLogger* log, QWidget* parent)
        : QWidget(parent), state_(new State(std::move(fetch), std::move(selected), log, this)) {
        frame_ = new MemberSearchFrame(this);
        suggestions_ = new Rows([this](const User& u) { return state_->isChosen(u); }, this);
        chosen_ = new Rows([](const User&) { return true; }, this);
        auto select = [this](const User& u) { state_->onUserSelected(u); };
        auto deselect = [this](const User& u) { state_->onUserDeselected(u); };
        frame_->setSuggestions(suggestions_,
                               new MemberRow<Kind>(*suggestions_, select, deselect, this));
        frame_->setChosen(chosen_, new MemberRow<Kind>(*chosen_, {}, deselect, this));
        joinMemberSearch(
            this, frame_, state_, [this] { suggestions_->setUsers(state_->suggestions()); },
            [this] { chosen_->setUsers(state_->shownSelection()); });
        connect(frame_, &MemberSearchFrame::chooseRequested, this, [this](int row) {
            if (row >= 0 && row < suggestions_->rowCount())
                state_->onUserSelected(User(suggestions_->userAt(row)));
        });
        connect(frame_, &MemberSearchFrame::removeRequested, this, [this](int row) {
            if (row >= 0 && row < chosen_->rowCount())
                state_->onUserDeselected(User(chosen_->userAt(row)));
        });
    }

  private:
    State* state_;
    MemberSearchFrame* frame_;
    Rows* suggestions_;
    Rows* chosen_;
};

}  // namespace vardelo::admin
