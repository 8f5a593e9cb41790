#include "screens/sync/sync_item/sync_logs_widget.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"

namespace vardelo {

using sync_client::DatasetSyncRecordDataLogsInner;

namespace {

using sync_style::rgba;
using sync_style::alpha;

QLabel* smallText(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = ui::plainLabel(text, parent, name);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    return label;
}

// One list line: icon, title and subtitle, no expansion.
QWidget* lineCard(const QIcon& icon, const QString& title, QLabel* subtitle, QWidget* parent) {
    const ColorScheme scheme = schemeFor(parent->palette());
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("logLineCard"));
    card->setStyleSheet(QStringLiteral("QFrame#logLineCard { background: %1; border: 1px solid %2; border-radius: 4px; }")
                            .arg(rgba(scheme.surface), rgba(alpha(scheme.outlineVariant, 0.6))));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    auto* iconLabel = new QLabel(card);
    iconLabel->setPixmap(icon.pixmap(24, 24));
    row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout();
    col->setSpacing(2);
    col->addWidget(ui::plainLabel(title, card, "logLineTitle"));
    subtitle->setParent(card);
    col->addWidget(subtitle);
    row->addLayout(col, 1);
    return card;
}

QWidget* errorCard(const sync_client::ErrorEntry& error, QWidget* parent) {
    const ColorScheme scheme = schemeFor(parent->palette());
    std::vector<std::pair<QString, QString>> sections{{QStringLiteral("Exception"), QString::fromStdString(error.exception())}};
    if (const auto trace = error.stacktrace()) sections.emplace_back(QStringLiteral("Stack Trace"), QString::fromStdString(*trace));
    auto* card = makeErrorCard(ui::materialIcon(QStringLiteral("error_outline"), scheme.error, 24), QString::fromStdString(error.message()),
                               smallText(utcDateText(error.date()), nullptr, "logDate"), std::move(sections), parent);
    card->setObjectName(QStringLiteral("expandableCard"));
    card->setProperty("logKind", QStringLiteral("error"));
    card->setBorder(2, alpha(scheme.error, 0.3));
    return card;
}

QWidget* taskCard(const sync_client::TaskEntry& task, bool errorsOnly, QWidget* parent) {
    const ColorScheme scheme = schemeFor(parent->palette());
    const bool hasErrors = task.hasErrors().value_or(false);
    LogEntries shown = task.content() ? filterLogs(taskContent(task), errorsOnly) : LogEntries{};

    auto* head = new QWidget();
    auto* col = new QVBoxLayout(head);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* name = ui::plainLabel(QString::fromStdString(task.name()), head, "taskName");
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    if (hasErrors) name->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(scheme.error)));
    titleRow->addWidget(name, 1);
    auto* chip = smallText(QStringLiteral("Iteration %1").arg(task.syncIteration()), head, "iterationChip");
    chip->setWordWrap(false);
    QFont chipFont = chip->font();
    chipFont.setBold(true);
    chip->setFont(chipFont);
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 4px 8px;")
                            .arg(rgba(scheme.secondaryContainer), rgba(scheme.onSecondaryContainer)));
    titleRow->addWidget(chip, 0, Qt::AlignVCenter);
    col->addLayout(titleRow);
    col->addWidget(smallText(utcDateText(task.date()), head, "logDate"));
    if (hasErrors) {
        auto* line = new QHBoxLayout();
        line->setSpacing(4);
        auto* icon = new QLabel(head);
        icon->setPixmap(ui::materialIcon(QStringLiteral("error"), scheme.error, 14).pixmap(14, 14));
        line->addWidget(icon);
        auto* text = smallText(QStringLiteral("Contains errors"), head, "containsErrors");
        QFont f = text->font();
        f.setWeight(QFont::DemiBold);
        text->setFont(f);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(scheme.error)));
        line->addWidget(text, 1);
        col->addLayout(line);
    }

    auto build = [shown, errorsOnly](QWidget* cardParent) -> QWidget* {
        const ColorScheme s = schemeFor(cardParent->palette());
        auto* body = new QWidget(cardParent);
        body->setObjectName(QStringLiteral("taskBody"));
        auto* bodyCol = new QVBoxLayout(body);
        bodyCol->setContentsMargins(16, 16, 16, 16);
        bodyCol->setSpacing(8);
        if (shown.empty()) {
            auto* none = smallText(QStringLiteral("No additional content"), body, "noAdditionalContent");
            QFont f = none->font();
            f.setItalic(true);
            none->setFont(f);
            none->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(alpha(s.onSurface, 0.6))));
            bodyCol->addWidget(none);
            return body;
        }
        auto* heading = ui::plainLabel(QStringLiteral("Task Content:"), body, "taskContentHeading");
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        bodyCol->addWidget(heading);
        for (const auto& child : shown) {
            auto* indent = new QHBoxLayout();
            indent->setContentsMargins(16, 0, 0, 0);
            indent->addWidget(buildLogEntryCard(child, errorsOnly, body));
            bodyCol->addLayout(indent);
        }
        return body;
    };
    const QIcon icon = hasErrors ? ui::materialIcon(QStringLiteral("warning"), scheme.error, 24)
                                 : ui::materialIcon(QStringLiteral("task_alt"), scheme.primary, 24);
    auto* card = new ExpandableCard(icon, 24, head, std::move(build), parent);
    card->setProperty("logKind", QStringLiteral("task"));
    if (hasErrors) card->setBorder(2, alpha(scheme.error, 0.3));
    return card;
}

}  // namespace

QWidget* buildLogEntryCard(const DatasetSyncRecordDataLogsInner& entry, bool errorsOnly, QWidget* parent) {
    const ColorScheme scheme = schemeFor(parent->palette());
    if (const auto error = sync_client::asErrorEntry(entry)) return errorCard(*error, parent);
    if (const auto task = sync_client::asTaskEntry(entry)) return taskCard(*task, errorsOnly, parent);
    if (const auto log = sync_client::asLogEntry(entry)) {
        auto* card = lineCard(ui::materialIcon(QStringLiteral("info_outline"), scheme.primary, 24), QString::fromStdString(log->message()),
                              smallText(utcDateText(log->date()), nullptr, "logDate"), parent);
        card->setProperty("logKind", QStringLiteral("log"));
        return card;
    }
    auto* forms = smallText(QString::fromStdString(entry.toString()), nullptr, "unknownForms");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    forms->setFont(mono);
    forms->setMaximumHeight(3 * QFontMetrics(mono).lineSpacing());
    auto* card = lineCard(ui::materialIcon(QStringLiteral("help_outline"), scheme.secondary, 24), QStringLiteral("Unknown Log Type"), forms, parent);
    card->setProperty("logKind", QStringLiteral("unknown"));
    return card;
}

SyncLogsWidget::SyncLogsWidget(LogEntries logs, bool errorsOnly, QWidget* parent)
    : QScrollArea(parent), shown_(filterLogs(logs, errorsOnly)) {
    setObjectName(QStringLiteral("syncLogsWidget"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* col = new QVBoxLayout(content);
    if (shown_.empty()) {
        const ColorScheme scheme = schemeFor(palette());
        auto* text = ui::plainLabel(errorsOnly ? QStringLiteral("No errors found") : QStringLiteral("No logs available"), content, "logsEmptyText");
        text->setAlignment(Qt::AlignCenter);
        QFont f = text->font();
        f.setPixelSize(16);
        text->setFont(f);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(alpha(scheme.onSurface, 0.6))));
        col->addWidget(text, 1);
    } else {
        col->setContentsMargins(16, 16, 16, 16);
        col->setSpacing(12);
        for (const auto& entry : shown_) {
            QWidget* card = buildLogEntryCard(entry, errorsOnly, content);
            cards_ << card;
            col->addWidget(card);
        }
        col->addStretch(1);
    }
    setWidget(content);
}

}  // namespace vardelo
