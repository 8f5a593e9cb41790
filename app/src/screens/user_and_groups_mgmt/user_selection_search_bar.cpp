/*
 * Supplies what the member search of the group dialog needs to know about a user: how to match,
 * sort, name and draw one, and what to do when fetching fails. The generic search and its rows are
 * built on these static functions, which keep no state of their own. Painting and hit testing
 * share removeButtonRect, so the button is drawn where it is clicked.
 */
#include "screens/user_and_groups_mgmt/user_selection_search_bar.h"

#include <QPainter>
#include <QStyleOptionViewItem>

#include <algorithm>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "settings/theme_notifier.h"
#include "ui_common/contrast.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"

namespace vardelo::groups {

namespace kc = kaplet_client;

namespace {

bool byFirstName(const kc::UserReadV3& a, const kc::UserReadV3& b) {
    return q(a.firstname()).toLower() < q(b.firstname()).toLower();
}

}  // namespace

QString memberInitials(const kc::UserReadV3& user) {
    QString out;
    // The checks come first because at(0) needs a character; a user without names gets an avatar
    // with no letters.
    if (!user.firstname().empty()) out += q(user.firstname()).at(0);
    if (!user.lastname().empty()) out += q(user.lastname()).at(0);
    return out;
}

QString memberDetailLine(const kc::UserReadV3& user) {
    const QString email = q(user.email().value_or(std::string()));
    // A missing e-mail and an empty one are treated alike.
    return email.isEmpty() ? q(user.sub()) : email + QStringLiteral("  -  ") + q(user.sub());
}

void GroupMember::fetchFailed(applog::AppLogger* log, std::exception_ptr error) {
    (log ? *log : logger())
        .e(QStringLiteral("Error fetching users: ") + exceptionText(error));
}

bool GroupMember::matches(const QString& lowerQuery, const User& u) {
    return admin::anyFieldContains(lowerQuery, {q(u.sub()), q(u.firstname()), q(u.lastname()),
                                                q(u.email().value_or(std::string()))});
}

void GroupMember::order(Members& users) {
    // Stable, so users whose first names differ only in case or not at all keep the order they
    // came in.
    std::stable_sort(users.begin(), users.end(), byFirstName);
}

QString GroupMember::displayText(const kc::UserReadV3& user) {
    return q(user.firstname()) + QLatin1Char(' ') + q(user.lastname());
}

QRect GroupMember::removeButtonRect(const QRect& rowRect) {
    // Centred in height, kInset from the right edge. A row 400 wide and 64 high at the origin has
    // right() 399 and a centre y of 31, so the button starts at (355, 15).
    return QRect(rowRect.right() - kInset - 32, rowRect.center().y() - 16, 32, 32);
}

void GroupMember::paint(QPainter* painter, const QStyleOptionViewItem& option, const User& user,
                        const admin::RowLook& look) {
    const QRect row = option.rect;
    painter->setRenderHint(QPainter::Antialiasing);
    // A chosen user's suggestion in the highlight colour, light enough to read the text on: the
    // scheme's inverse-surface ink is nearly the surface itself in both themes.
    QColor under = option.palette.color(QPalette::Base);
    if (look.chosen) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlpha(64);
        painter->fillRect(row, highlight);
        // The highlight was painted at about a quarter opacity (64 of 255). This is the solid
        // colour that results, needed below to pick a readable ink for the detail line.
        under = ui::blended(highlight, highlight.alphaF(), under);
    } else if (option.state.testFlag(QStyle::State_MouseOver) && look.tappable) {
        under = option.palette.color(QPalette::Midlight);
        painter->fillRect(row, under);
    }

    const QRect avatar(row.left() + kInset, row.center().y() - 20, 40, 40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xBB, 0xDE, 0xFB));
    painter->drawEllipse(avatar);
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(QColor(0x0D, 0x47, 0xA1));
    painter->drawText(avatar, Qt::AlignCenter, memberInitials(user));

    // The text stops 8 short of the button, or at the inset when there is none.
    const int right = look.removeShown ? removeButtonRect(row).left() - 8 : row.right() - kInset;
    // In a 400 by 64 row with the button, the avatar ends at 51, so the text starts at 65 and is
    // 347 - 51 - 14 = 282 wide. The height of 44 is halved between name and detail line. A row too
    // narrow gets width 0, not a negative one.
    const QRect text(avatar.right() + 14, row.top() + kInset - 2,
                     std::max(0, right - avatar.right() - 14), row.height() - 2 * kInset + 4);
    const QFontMetrics bold(font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString name = q(user.firstname()) + QLatin1Char(' ') + q(user.lastname());
    painter->drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      ui::elidedLine(bold, name, Qt::ElideRight, text.width()));
    font.setBold(false);
    painter->setFont(font);
    // Muted, but read on the row as it is drawn in either theme.
    painter->setPen(ui::readableOn(option.palette.color(QPalette::PlaceholderText), under));
    painter->drawText(
        QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
        Qt::AlignLeft | Qt::AlignVCenter,
        ui::elidedLine(QFontMetrics(font), memberDetailLine(user), Qt::ElideRight, text.width()));
    if (look.removeShown)
        ui::materialIcon(QStringLiteral("delete"), option.palette.color(QPalette::Text), 22)
            .paint(painter, removeButtonRect(row).adjusted(5, 5, -5, -5));
}

}  // namespace vardelo::groups
