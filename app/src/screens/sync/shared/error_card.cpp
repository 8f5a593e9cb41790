#include "screens/sync/shared/error_card.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "widgets/themed_style.h"

namespace vardelo {

namespace {

using sync_style::rgba;
using sync_style::alpha;

constexpr int kLongSectionHeight = 240;
// What a long section holds at most, with a note that the rest was left out: the view lays
// out one line at a time, and a line of this length still lays out quickly.
constexpr qsizetype kLongSectionLimit = 64 * 1024;

QString longSectionText(const QString& text) {
    if (text.size() <= kLongSectionLimit) return text;
    return text.left(kLongSectionLimit) + QStringLiteral("\n… (%1 more characters)").arg(text.size() - kLongSectionLimit);
}

}  // namespace

QWidget* buildInfoSection(const QString& label, const QString& text, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("infoSection"));
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* heading = ui::plainLabel(label + QLatin1Char(':'), section, "infoSectionLabel");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    setThemedStyleSheet(heading, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(rgba(scheme.onSurface));
    });
    col->addWidget(heading);
    auto* box = new QFrame(section);
    box->setObjectName(QStringLiteral("infoSectionBox"));
    setThemedStyleSheet(box, [](const ColorScheme& scheme) {
        return QStringLiteral("QFrame#infoSectionBox { background: %1; border: 1px solid %2; border-radius: 4px; }")
            .arg(rgba(alpha(scheme.surfaceVariant, 0.3)), rgba(alpha(scheme.outline, 0.2)));
    });
    auto* boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(12, 12, 12, 12);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    if (text.size() <= ui::kShownTextLimit) {
        auto* body = ui::plainLabel(text, box, "infoSectionText");
        body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        body->setFont(mono);
        setThemedStyleSheet(body, QStringLiteral("background: transparent; border: none;"));
        boxCol->addWidget(body);
    } else {
        // A word-wrapped label lays out all of a long text on every resize; the view lays out
        // what shows, and lines too long to wrap cheaply scroll sideways.
        auto* view = new QPlainTextEdit(box);
        view->setObjectName(QStringLiteral("infoSectionText"));
        view->setReadOnly(true);
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view->setFont(mono);
        view->setFrameShape(QFrame::NoFrame);
        setThemedStyleSheet(view, QStringLiteral("background: transparent; border: none;"));
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setMaximumHeight(kLongSectionHeight);
        view->setMinimumHeight(kLongSectionHeight);
        view->setPlainText(longSectionText(text));
        boxCol->addWidget(view);
    }
    col->addWidget(box);
    return section;
}

QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (width <= 0 || maxLines <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line takes all the rest, cut to the width.
            const QString rest = text.mid(line.textStart()).simplified();
            lines << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(ui::shownText(text)), maxLines_(maxLines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    color_ = palette().color(QPalette::WindowText);
}

const QStringList& ClampedLabel::linesFor(int width) const {
    if (width != cachedWidth_ || font() != cachedFont_) {
        cachedLines_ = clampedLines(text_, font(), width, maxLines_);
        cachedWidth_ = width;
        cachedFont_ = font();
    }
    return cachedLines_;
}

QStringList ClampedLabel::shownLines() const { return linesFor(width()); }

void ClampedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize ClampedLabel::sizeHint() const { return {200, heightForWidth(width() > 0 ? width() : 200)}; }

QSize ClampedLabel::minimumSizeHint() const { return {40, fontMetrics().lineSpacing()}; }

int ClampedLabel::heightForWidth(int width) const {
    const auto lines = linesFor(width).size();
    return static_cast<int>(std::max<qsizetype>(1, lines)) * fontMetrics().lineSpacing();
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    p.setFont(font());
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString& line : shownLines()) {
        p.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

ExpandableCard::ExpandableCard(const QIcon& leading, int iconSize, QWidget* headerContent, BodyBuilder body, QWidget* parent)
    : QFrame(parent), builder_(std::move(body)) {
    setObjectName(QStringLiteral("expandableCard"));
    const ColorScheme scheme = currentScheme();
    setThemedStyleSheet(this, [](const ColorScheme& c) {
        return QStringLiteral("QFrame#expandableCard { background: %1; border: 1px solid %2; border-radius: 4px; }")
            .arg(rgba(c.surface), rgba(alpha(c.outlineVariant, 0.6)));
    });
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("cardHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    auto* icon = new QLabel(header_);
    icon->setPixmap(leading.pixmap(iconSize, iconSize));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    headerContent->setParent(header_);
    row->addWidget(headerContent, 1);
    chevron_ = new QLabel(header_);
    chevron_->setPixmap(ui::materialIcon(QStringLiteral("expand_more"), scheme.onSurfaceVariant, 24).pixmap(24, 24));
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    header_->installEventFilter(this);
    layout_->addWidget(header_);
}

void ExpandableCard::setBorder(int width, const QColor& color) {
    setThemedStyleSheet(this, [width, color](const ColorScheme& scheme) {
        return QStringLiteral("QFrame#expandableCard { background: %1; border: %2px solid %3; border-radius: 4px; }")
            .arg(rgba(scheme.surface))
            .arg(width)
            .arg(rgba(color));
    });
}

void ExpandableCard::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    if (expanded && !body_ && builder_) {
        body_ = builder_(this);
        layout_->addWidget(body_);
    }
    if (body_) body_->setVisible(expanded);
    chevron_->setPixmap(ui::materialIcon(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                         schemeFor(palette()).onSurfaceVariant, 24)
                            .pixmap(24, 24));
}

bool ExpandableCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        setExpanded(!expanded_);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

ExpandableCard* makeErrorCard(const QIcon& leading, const QString& title, QWidget* subtitle,
                              std::vector<std::pair<QString, QString>> sections, QWidget* parent) {
    const ColorScheme scheme = schemeFor(parent ? parent->palette() : QPalette());
    auto* head = new QWidget();
    auto* col = new QVBoxLayout(head);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* titleLabel = new ClampedLabel(title, 2, head);
    titleLabel->setObjectName(QStringLiteral("errorCardTitle"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setColor(scheme.error);
    col->addWidget(titleLabel);
    if (subtitle) col->addWidget(subtitle);
    auto build = [sections = std::move(sections)](QWidget* cardParent) {
        auto* body = new QWidget(cardParent);
        body->setObjectName(QStringLiteral("errorCardBody"));
        auto* bodyCol = new QVBoxLayout(body);
        bodyCol->setContentsMargins(16, 0, 16, 16);
        bodyCol->setSpacing(16);
        for (const auto& [label, text] : sections) bodyCol->addWidget(buildInfoSection(label, text, body));
        return body;
    };
    return new ExpandableCard(leading, 24, head, std::move(build), parent);
}

}  // namespace vardelo
