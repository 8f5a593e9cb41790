#include "screens/scope_mgmt/user_selection_search_bar.h"

#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

#include "api_client/api_client.h"
#include "screens/user_and_groups_mgmt/member_search_frame.h"
#include "ui_common/icons.h"
#include "utils/qt_text.h"

namespace vardelo::scopes {

namespace kc = kaplet_client;

namespace {

const QColor kBlue(0x19, 0x76, 0xD2);

// At most two lines in the box; the second ends with an ellipsis when the text goes on.
void drawTwoLines(QPainter& painter, const QRect& box, const QString& text) {
    const QFontMetrics metrics(painter.font());
    QTextLayout layout(text, painter.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    while (starts.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    const int h = metrics.lineSpacing();
    const int top = box.top() + (box.height() - static_cast<int>(starts.size()) * h) / 2;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts[i + 1] : static_cast<int>(text.size());
        QString part = text.mid(starts[i], end - starts[i]);
        if (i + 1 == starts.size()) part = metrics.elidedText(text.mid(starts[i]), Qt::ElideRight, box.width());
        painter.drawText(QRect(box.left(), top + static_cast<int>(i) * h, box.width(), h),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.trimmed());
    }
}

}  // namespace

ScopeUsers ScopeMemberSearchState::getSearchResults(const QString& text) const {
    const QString query = text.toLower();
    ScopeUsers out;
    for (const auto& u : users()) {
        if (admin::anyFieldContains(query, {q(u.username()), q(u.firstname()), q(u.lastname()),
                                            q(u.email().value_or(std::string()))}))
            out.push_back(u);
    }
    return out;
}

bool ScopeMemberSearchState::isChosen(const kc::UserRead& user) const {
    return std::any_of(selection()->begin(), selection()->end(),
                       [&](const kc::UserRead& u) { return u.username() == user.username(); });
}

ScopeMemberSearchState::Fetch serverUsers(ApiClient& api) {
    return [&api] {
        return api.getUserApi().getUsersApiV2UsersGet().then([](const rest::TypedResponse<wire::ListOf<kc::UserRead>>& answer) {
            return answer.data ? answer.data->toVector() : ScopeUsers{};
        });
    };
}

QString ScopeUserRowsModel::displayText(const kc::UserRead& user) const { return q(user.username()); }

ScopeUserRow::ScopeUserRow(const ScopeUserRowsModel& model, Callback onTap, Callback onRemove,
                           bool removeOnlyWhenChosen, QObject* parent)
    : QStyledItemDelegate(parent),
      model_(model),
      onTap_(std::move(onTap)),
      onRemove_(std::move(onRemove)),
      removeOnlyWhenChosen_(removeOnlyWhenChosen) {}

QSize ScopeUserRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

QRect ScopeUserRow::removeButtonRect(const QRect& rowRect) {
    return QRect(rowRect.right() - 40, rowRect.center().y() - 16, 32, 32);
}

bool ScopeUserRow::showsRemoveButton(const QModelIndex& index) const {
    return onRemove_ && (!removeOnlyWhenChosen_ || index.data(ScopeUserRowsModel::ChosenRole).toBool());
}

void ScopeUserRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& u = model_.userAt(index.row());
    const bool chosen = removeOnlyWhenChosen_ && index.data(ScopeUserRowsModel::ChosenRole).toBool();
    const QRect row = option.rect;
    painter->save();
    if (onTap_ && option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(row, option.palette.color(QPalette::Midlight));
    painter->setPen(chosen ? kBlue : option.palette.color(QPalette::Text));
    // The button's room is kept also when it is not shown.
    const int width = std::max(0, removeButtonRect(row).left() - 8 - row.left() - 8);
    const QStringList cells{q(u.username()), q(u.firstname()), q(u.lastname()), q(u.email().value_or(std::string()))};
    for (int i = 0; i < 4; ++i) {
        const QRect cell(row.left() + 8 + i * width / 4, row.top() + 4, width / 4 - 6, row.height() - 8);
        drawTwoLines(*painter, cell, cells[i]);
    }
    if (showsRemoveButton(index))
        ui::materialIcon(QStringLiteral("delete"), chosen ? kBlue : option.palette.color(QPalette::Text), 22)
            .paint(painter, removeButtonRect(row).adjusted(5, 5, -5, -5));
    if (index.row() + 1 < model_.rowCount()) {
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }
    painter->restore();
    if (admin::isKeyboardRow(option, index)) admin::paintRowFocusRing(painter, option);
}

bool ScopeUserRow::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    // The flag flips; only a flip to chosen does anything, and the next drawing reads the list again.
    const admin::RowHit hit = admin::rowRelease(event, index, removeButtonRect(option.rect), showsRemoveButton(index),
                                                onTap_ && !index.data(ScopeUserRowsModel::ChosenRole).toBool());
    if (hit == admin::RowHit::none) return false;
    const kc::UserRead user = model_.userAt(index.row());
    (hit == admin::RowHit::remove ? onRemove_ : onTap_)(user);
    return true;
}

bool ScopeUserRow::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    if (admin::showRemoveTip(event, view, removeButtonRect(option.rect), showsRemoveButton(index),
                             QStringLiteral("Remove user")))
        return true;
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

UserSelectionSearchBar::UserSelectionSearchBar(ScopeMemberSearchState::Fetch fetch, std::shared_ptr<ScopeUsers> selected,
                                               QWidget* parent)
    : QWidget(parent), state_(new ScopeMemberSearchState(std::move(fetch), std::move(selected), this)) {
    frame_ = new admin::MemberSearchFrame(this);
    suggestions_ = new ScopeUserRowsModel([this](const kc::UserRead& u) { return state_->isChosen(u); }, this);
    chosen_ = new ScopeUserRowsModel({}, this);
    auto select = [this](const kc::UserRead& u) { state_->onUserSelected(u); };
    auto deselect = [this](const kc::UserRead& u) { state_->onUserDeselected(u); };
    frame_->setSuggestions(suggestions_, new UserTileSearchBar(*suggestions_, select, deselect, this));
    frame_->setChosen(chosen_, new UserTileList(*chosen_, deselect, this));
    admin::joinMemberSearch(this, frame_, state_, [this] { suggestions_->setUsers(state_->suggestions()); },
                            [this] { _buidSelectedItems(); });
    connect(frame_, &admin::MemberSearchFrame::chooseRequested, this, [this](int row) {
        if (row < 0 || row >= suggestions_->rowCount()) return;
        const kc::UserRead user = suggestions_->userAt(row);
        if (!state_->isChosen(user)) state_->onUserSelected(user);
    });
    connect(frame_, &admin::MemberSearchFrame::removeRequested, this, [this](int row) {
        if (row >= 0 && row < chosen_->rowCount()) state_->onUserDeselected(kc::UserRead(chosen_->userAt(row)));
    });
}

void UserSelectionSearchBar::_buidSelectedItems() { chosen_->setUsers(*state_->selection()); }

}  // namespace vardelo::scopes
