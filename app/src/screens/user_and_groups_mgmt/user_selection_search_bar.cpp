#include "screens/user_and_groups_mgmt/user_selection_search_bar.h"

#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "screens/user_and_groups_mgmt/member_search_frame.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"

namespace vardelo::groups {

namespace kc = kaplet_client;

namespace {

bool byFirstName(const kc::UserReadV3& a, const kc::UserReadV3& b) {
    return q(a.firstname()).toLower() < q(b.firstname()).toLower();
}

const QString kRemoveTip = QStringLiteral("Remove user");

}  // namespace

QString memberInitials(const kc::UserReadV3& user) {
    QString out;
    if (!user.firstname().empty()) out += q(user.firstname()).at(0);
    if (!user.lastname().empty()) out += q(user.lastname()).at(0);
    return out;
}

QString memberDetailLine(const kc::UserReadV3& user) {
    const QString email = q(user.email().value_or(std::string()));
    return email.isEmpty() ? q(user.sub()) : email + QStringLiteral("  -  ") + q(user.sub());
}

// ---- state ----

void MemberSearchState::fetchFailed(std::exception_ptr error) {
    (log_ ? *log_ : logger())
        .e(QStringLiteral("Error fetching users: ") + exceptionText(error) + QLatin1Char('\n') +
           applog::StackTrace::current().toString());
}

Members MemberSearchState::getSearchResults(const QString& text) const {
    const QString query = text.toLower();
    Members out;
    for (const auto& u : users()) {
        if (admin::anyFieldContains(query, {q(u.sub()), q(u.firstname()), q(u.lastname()),
                                            q(u.email().value_or(std::string()))}))
            out.push_back(u);
    }
    std::stable_sort(out.begin(), out.end(), byFirstName);
    return out;
}

bool MemberSearchState::isSelected(const kc::UserReadV3& user) const {
    return std::any_of(selection()->begin(), selection()->end(), [&](const kc::UserReadV3& u) { return u.sub() == user.sub(); });
}

void MemberSearchState::select(const kc::UserReadV3& user) {
    if (!isSelected(user)) appendChosen(user);
}

const Members& MemberSearchState::sortedSelection() {
    std::stable_sort(selection()->begin(), selection()->end(), byFirstName);
    return *selection();
}

// ---- rows ----

QString MemberTilesModel::displayText(const kc::UserReadV3& user) const {
    return q(user.firstname()) + QLatin1Char(' ') + q(user.lastname());
}

UserTileV3::UserTileV3(const MemberTilesModel& model, Callback onSelect, Callback onRemove, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onSelect_(std::move(onSelect)), onRemove_(std::move(onRemove)) {}

QSize UserTileV3::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

QRect UserTileV3::removeButtonRect(const QRect& rowRect) {
    return QRect(rowRect.right() - kInset - 32, rowRect.center().y() - 16, 32, 32);
}

bool UserTileV3::showsRemoveButton(const QModelIndex& index) const {
    return onRemove_ && index.data(MemberTilesModel::SelectedRole).toBool();
}

void UserTileV3::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& user = model_.memberAt(index.row());
    const bool selected = index.data(MemberTilesModel::SelectedRole).toBool();
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A chosen user's suggestion in the highlight colour, light enough to read the text on: the
    // scheme's inverse-surface ink is nearly the surface itself in both themes.
    if (onSelect_ && selected) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlpha(64);
        painter->fillRect(row, highlight);
    }
    else if (option.state.testFlag(QStyle::State_MouseOver) && onSelect_)
        painter->fillRect(row, option.palette.color(QPalette::Midlight));

    const QRect avatar(row.left() + kInset, row.center().y() - 20, 40, 40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xBB, 0xDE, 0xFB));
    painter->drawEllipse(avatar);
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(QColor(0x0D, 0x47, 0xA1));
    painter->drawText(avatar, Qt::AlignCenter, memberInitials(user));

    const int right = showsRemoveButton(index) ? removeButtonRect(row).left() - 8 : row.right() - kInset;
    const QRect text(avatar.right() + 14, row.top() + kInset - 2, std::max(0, right - avatar.right() - 14),
                     row.height() - 2 * kInset + 4);
    const QFontMetrics bold(font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString name = q(user.firstname()) + QLatin1Char(' ') + q(user.lastname());
    painter->drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                      bold.elidedText(name, Qt::ElideRight, text.width()));
    font.setBold(false);
    painter->setFont(font);
    painter->setPen(QColor(0x75, 0x75, 0x75));
    painter->drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(memberDetailLine(user), Qt::ElideRight, text.width()));
    if (showsRemoveButton(index))
        ui::materialIcon(QStringLiteral("delete"), option.palette.color(QPalette::Text), 22)
            .paint(painter, removeButtonRect(row).adjusted(5, 5, -5, -5));
    // The 1-unit divider between consecutive tiles.
    if (index.row() + 1 < model_.rowCount()) {
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }
    painter->restore();
    if (admin::isKeyboardRow(option, index)) admin::paintRowFocusRing(painter, option);
}

bool UserTileV3::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    const admin::RowHit hit = admin::rowRelease(event, index, removeButtonRect(option.rect), showsRemoveButton(index),
                                                onSelect_ && !index.data(MemberTilesModel::SelectedRole).toBool());
    if (hit == admin::RowHit::none) return false;
    // A copy: the callback may change the list the row comes from.
    const kc::UserReadV3 user = model_.memberAt(index.row());
    (hit == admin::RowHit::remove ? onRemove_ : onSelect_)(user);
    return true;
}

bool UserTileV3::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                           const QModelIndex& index) {
    if (admin::showRemoveTip(event, view, removeButtonRect(option.rect), showsRemoveButton(index), kRemoveTip)) return true;
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- widget ----

UserSelectionSearchBar::UserSelectionSearchBar(MemberSearchState::Fetch fetch, std::shared_ptr<Members> selected,
                                               applog::AppLogger* log, QWidget* parent)
    : QWidget(parent), state_(new MemberSearchState(std::move(fetch), std::move(selected), log, this)) {
    frame_ = new admin::MemberSearchFrame(this);
    auto selectedTest = [this](const kc::UserReadV3& u) { return state_->isSelected(u); };
    suggestions_ = new MemberTilesModel(selectedTest, this);
    auto select = [this](const kc::UserReadV3& u) { state_->select(u); };
    auto remove = [this](const kc::UserReadV3& u) { state_->remove(u); };
    frame_->setSuggestions(suggestions_, new UserTileV3(*suggestions_, select, remove, this));
    // The chosen rows always carry the remove button.
    chosen_ = new MemberTilesModel([](const kc::UserReadV3&) { return true; }, this);
    frame_->setChosen(chosen_, new UserTileV3(*chosen_, {}, remove, this));
    frame_->suggestionView()->setSpacing(0);
    admin::joinMemberSearch(this, frame_, state_, [this] { suggestions_->setMembers(state_->suggestions()); },
                            [this] { _buidSelectedItems(); });
    connect(frame_, &admin::MemberSearchFrame::chooseRequested, this, [this](int row) {
        if (row >= 0 && row < suggestions_->rowCount()) state_->select(kc::UserReadV3(suggestions_->memberAt(row)));
    });
    connect(frame_, &admin::MemberSearchFrame::removeRequested, this, [this](int row) {
        if (row >= 0 && row < chosen_->rowCount()) state_->remove(kc::UserReadV3(chosen_->memberAt(row)));
    });
}

void UserSelectionSearchBar::_buidSelectedItems() { chosen_->setMembers(state_->sortedSelection()); }

}  // namespace vardelo::groups
