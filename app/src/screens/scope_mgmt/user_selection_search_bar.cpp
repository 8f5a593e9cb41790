#include "screens/scope_mgmt/user_selection_search_bar.h"

#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <algorithm>

#include "gateway/server_gateway.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "utils/qt_text.h"

namespace vardelo::scopes {

namespace kc = kaplet_client;

namespace {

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
        if (i + 1 == starts.size())
            part = ui::elidedLine(metrics, text.mid(starts[i]), Qt::ElideRight, box.width());
        painter.drawText(QRect(box.left(), top + static_cast<int>(i) * h, box.width(), h),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.trimmed());
    }
}

}  // namespace

bool ScopeMember::matches(const QString& lowerQuery, const User& u) {
    return admin::anyFieldContains(lowerQuery, {q(u.username()), q(u.firstname()), q(u.lastname()),
                                                q(u.email().value_or(std::string()))});
}

ScopeMemberSearchState::PageFetch serverUsers(ServerGateway& gateway) {
    return [&gateway] {
        // Read record by record: one user the client cannot read (a role of none, say) is
        // left out and counted instead of emptying the whole search.
        return gateway.getReadableUsers().then(
            [](const std::optional<kc::PartialList<kc::UserRead>>& answer) {
                admin::MemberPage<kc::UserRead> page;
                page.pageLimit = kc::UserApi::kUsersPageLimit;
                if (answer) {
                    page.users = answer->items;
                    page.unreadable = answer->unreadable;
                }
                return page;
            });
    };
}

QString ScopeMember::displayText(const kc::UserRead& user) {
    return q(user.username());
}

QRect ScopeMember::removeButtonRect(const QRect& rowRect) {
    return QRect(rowRect.right() - 40, rowRect.center().y() - 16, 32, 32);
}

void ScopeMember::paint(QPainter* painter, const QStyleOptionViewItem& option, const User& u,
                        const admin::RowLook& look) {
    const QRect row = option.rect;
    if (look.tappable && option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(row, option.palette.color(QPalette::Midlight));
    // The chosen colour is the theme's blue, read at every drawing so that a new palette shows at
    // once: a fixed blue is lost on the dark surface.
    const QColor ink = option.palette.color(look.chosen ? QPalette::Highlight : QPalette::Text);
    painter->setPen(ink);
    // The button's room is kept also when it is not shown.
    const int width = std::max(0, removeButtonRect(row).left() - 8 - row.left() - 8);
    const QStringList cells{q(u.username()), q(u.firstname()), q(u.lastname()),
                            q(u.email().value_or(std::string()))};
    for (int i = 0; i < 4; ++i) {
        const QRect cell(row.left() + 8 + i * width / 4, row.top() + 4, width / 4 - 6,
                         row.height() - 8);
        drawTwoLines(*painter, cell, cells[i]);
    }
    if (look.removeShown)
        ui::materialIcon(QStringLiteral("delete"), ink, 22)
            .paint(painter, removeButtonRect(row).adjusted(5, 5, -5, -5));
}

}  // namespace vardelo::scopes
