#pragma once

// What the member searches of the group and scope dialogs share above their rows: every
// opening and keystroke fetches the users anew, each answer is kept, and only the answer to
// the newest request replaces the suggestions; the chosen list is shared with the dialog.
// And how a search bar joins its state to the frame.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "rest/future.h"
#include "screens/admin_kit/user_rows.h"

class QWidget;

namespace vardelo::admin {

class MemberSearchFrame;

// One fetch of the users to search: those read, how many records could not be read, and
// the page size the server was asked for (0: no page).
template <class User>
struct MemberPage {
    std::vector<User> users;
    std::size_t unreadable = 0;
    std::size_t pageLimit = 0;
};

// The line under the search bar after a fetch: a failed fetch, the records left out, a full
// page; empty when there is nothing to say.
QString memberSearchNote(bool failed, std::size_t read, std::size_t unreadable,
                         std::size_t pageLimit);

// The signals of a member search, apart from its kind of user.
class MemberSearchSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Fetches the users, then shows the results for the text.
    virtual void buildSuggestions(const QString& text) = 0;
    // What the newest fetch has to say (memberSearchNote).
    const QString& note() const { return note_; }

  signals:
    void suggestionsChanged();
    void selectionChanged();
    void noteChanged();

  protected:
    void setNote(const QString& note) {
        if (note == note_) return;
        note_ = note;
        emit noteChanged();
    }

  private:
    QString note_;
};

template <class User>
class MemberSearchBase : public MemberSearchSignals {
  public:
    using Users = std::vector<User>;
    using Fetch = std::function<rest::Future<Users>()>;
    using PageFetch = std::function<rest::Future<MemberPage<User>>()>;

    void buildSuggestions(const QString& text) override {
        const int mine = ++generation_;
        QPointer<MemberSearchSignals> alive(this);
        fetch_().onFinished([this, alive, mine, text](const rest::Future<MemberPage<User>>& f) {
            if (!alive) return;
            // A failed fetch leaves the suggestions as they were, and the newest says so.
            if (f.hasError()) {
                if (mine == generation_) setNote(memberSearchNote(true, 0, 0, 0));
                return fetchFailed(f.error());
            }
            const MemberPage<User>& page = f.value();
            users_ = page.users;
            // An older answer never replaces the suggestions of a newer keystroke.
            if (mine != generation_) return;
            setNote(memberSearchNote(false, page.users.size(), page.unreadable, page.pageLimit));
            suggestions_ = getSearchResults(text);
            emit suggestionsChanged();
        });
    }
    // The fetched users that match the text, in the order the rows show them.
    virtual Users getSearchResults(const QString& text) const = 0;

    const Users& users() const { return users_; }
    const Users& suggestions() const { return suggestions_; }
    const std::shared_ptr<Users>& selection() const { return selected_; }

  protected:
    // No chosen list: an empty one of its own.
    MemberSearchBase(PageFetch fetch, std::shared_ptr<Users> selected, QObject* parent)
        : MemberSearchSignals(parent),
          fetch_(std::move(fetch)),
          selected_(selected ? std::move(selected) : std::make_shared<Users>()) {}

  public:
    // A fetch of a whole list, every record read.
    static PageFetch wholeList(Fetch fetch) {
        return [fetch = std::move(fetch)] {
            return fetch().then([](const Users& users) { return MemberPage<User>{users, 0, 0}; });
        };
    }

  protected:
    virtual void fetchFailed(std::exception_ptr) {}
    void appendChosen(const User& user) {
        selected_->push_back(user);
        emit selectionChanged();
    }
    // By the user's key, not the whole record: a row the server has since renamed (a newer
    // record of the same user) still takes that user out.
    template <class Key>
    void removeChosen(const User& user, Key key) {
        if (eraseFirst(*selected_, user, [&](const User& a, const User& b) { return key(a) == key(b); }))
            emit selectionChanged();
    }

  private:
    PageFetch fetch_;
    std::shared_ptr<Users> selected_;
    Users users_;
    Users suggestions_;
    int generation_ = 0;
};

// Puts the frame into the bar alone, builds the suggestions the frame asks for and redraws:
// `showSuggestions` after new suggestions, the suggestion rows and `showChosen` after every
// change of the chosen list, and `showChosen` once now.
void joinMemberSearch(QWidget* bar, MemberSearchFrame* frame, MemberSearchSignals* state,
                      std::function<void()> showSuggestions, std::function<void()> showChosen);

}  // namespace vardelo::admin
