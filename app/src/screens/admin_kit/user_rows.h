#pragma once

// What the member searches of the group and scope dialogs share beneath their own classes:
// a rows model over users it holds, the text match, taking a record out of a chosen list,
// and what a click or a tooltip on a row's remove button does.

#include <QAbstractListModel>
#include <QRect>
#include <QString>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

class QAbstractItemView;
class QPainter;
class QStyleOptionViewItem;
class QEvent;
class QHelpEvent;

namespace vardelo::admin {

// Rows over a list of users the model holds; the display text is the subclass's, the flag
// role answers the given test (no test: false).
template <class User>
class UserRowsBase : public QAbstractListModel {
  public:
    static constexpr int kFlagRole = Qt::UserRole + 1;
    using Flag = std::function<bool(const User&)>;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(users_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const User& u = at(index.row());
        if (role == Qt::DisplayRole) return displayText(u);
        if (role == kFlagRole) return flag_ ? flag_(u) : false;
        return {};
    }

  protected:
    UserRowsBase(Flag flag, QObject* parent) : QAbstractListModel(parent), flag_(std::move(flag)) {}
    virtual QString displayText(const User& user) const = 0;
    void reset(std::vector<User> users) {
        beginResetModel();
        users_ = std::move(users);
        endResetModel();
    }
    const User& at(int row) const { return users_.at(static_cast<std::size_t>(row)); }

  private:
    Flag flag_;
    std::vector<User> users_;
};

// Whether any of the fields holds the (already lower-cased) query, case aside.
bool anyFieldContains(const QString& query, std::initializer_list<QString> fields);

// Takes the first record of the same user (`same`) out of the list; whether there was one.
template <class User, class Same>
bool eraseFirst(std::vector<User>& list, const User& user, Same same) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const User& u) { return same(u, user); });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// What a left-button release on a row hits: its remove button when shown, else the row
// itself when it can be tapped.
enum class RowHit { none, remove, tap };
RowHit rowRelease(QEvent* event, const QModelIndex& index, const QRect& removeButton,
                  bool showsRemove, bool tappable);

// Whether the row is where the keyboard is: the view's current row while the view or the
// search bar that steers it has the focus.
bool isKeyboardRow(const QStyleOptionViewItem& option, const QModelIndex& index);
// The ring around a row that the keyboard is on.
void paintRowFocusRing(QPainter* painter, const QStyleOptionViewItem& option);

// Shows the tip over a shown remove button; whether it did.
bool showRemoveTip(QHelpEvent* event, QAbstractItemView* view, const QRect& removeButton,
                   bool showsRemove, const QString& tip);

}  // namespace vardelo::admin
