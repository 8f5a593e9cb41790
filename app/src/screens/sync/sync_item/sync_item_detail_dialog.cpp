/*
 * Builds the dialog that shows one sync item in four tabs: its details, its logs, the errors among
 * them and a form to report a problem. The constructor fills the tabs once from the item it is
 * given; nothing here reads the item again later. Rows in the details tab are made by RowCard,
 * which marks the label and the value with the same rowLabel property. detailValue() and
 * hasDetailRow() find rows again by that property and by object name, so names and labels set
 * while building are part of how the lookups work.
 */
#include "screens/sync/sync_item/sync_item_detail_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "screens/sync/shared/bounded_text.h"
#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/style_colors.h"
#include "screens/sync/sync_item/sync_logs_widget.h"
#include "settings/theme_notifier.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"

namespace vardelo {

using sync_client::SyncItemStatus;

namespace {

using sync_style::rgba;

const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// The colour is given as a function of the scheme and not as a finished string, so it can be
// worked out for whichever scheme applies.
QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = ui::plainLabel(text, parent, "detailSection");
    QFont f = label->font();
    f.setPixelSize(16);
    f.setBold(true);
    label->setFont(f);
    setThemedStyleSheet(label, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(rgba(scheme.primary));
    });
    return label;
}

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("detailCard"));
    // The rule lists both names because the files card is made here and renamed afterwards. With
    // detailCard alone the renamed frame would match no rule and lose its background and border.
    setThemedStyleSheet(frame, [](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QFrame#detailCard, QFrame#filesCard { background: %1; border: 1px solid %2; "
                   "border-radius: 8px; }")
            .arg(rgba(scheme.surfaceContainerLow), rgba(scheme.outlineVariant));
    });
    return frame;
}

// Rows of label and selectable value in a card.
class RowCard {
  public:
    // The frame and grid belong to the Qt parent, not to this object, so a RowCard can be a local
    // variable whose card stays in the dialog.
    explicit RowCard(QWidget* parent) : card_(card(parent)), grid_(new QGridLayout(card_)) {
        grid_->setContentsMargins(16, 8, 16, 8);
        grid_->setHorizontalSpacing(0);
        grid_->setVerticalSpacing(0);
        grid_->setColumnMinimumWidth(0, 180);
        grid_->setColumnStretch(1, 1);
    }
    // An invalid colour, the default, leaves the value in the normal text colour. The returned
    // label is owned by the card.
    QLabel* add(const QString& label, const QString& value, const QColor& color = {}) {
        // A bounded prefix: laying out a megabyte froze the dialog.
        auto* value_ = ui::plainLabel(ui::shownText(value), card_, "detailValue");
        value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (color.isValid())
            setThemedStyleSheet(value_, [color](const ColorScheme& scheme) {
                // Worked out against surfaceContainerLow because that is the background card()
                // paints; a change there must be made here too.
                return QStringLiteral("color: %1; border: none;")
                    .arg(rgba(readableOn(color, scheme.surfaceContainerLow)));
            });
        addWidget(label, value_);
        return value_;
    }
    void addWidget(const QString& label, QWidget* value) {
        // Callers may pass the label with or without a colon: "Status" and "Has Priority:" both
        // end in exactly one.
        auto* name =
            ui::plainLabel(label.endsWith(QLatin1Char(':')) ? label : label + QLatin1Char(':'),
                           card_, "detailLabel");
        name->setFixedWidth(180);
        QFont f = name->font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        name->setFont(f);
        setThemedStyleSheet(name, QStringLiteral("border: none;"));
        // Stored without the colon, so lookups ask for "Has Priority" even though the row was
        // added as "Has Priority:". The value gets the same key below.
        name->setProperty("rowLabel", label.endsWith(QLatin1Char(':')) ? label.chopped(1) : label);
        value->setProperty("rowLabel", name->property("rowLabel"));
        QFont vf = value->font();
        vf.setPixelSize(14);
        value->setFont(vf);
        // An empty QGridLayout already counts one row, so the first entry lands in row 1 and the
        // second in row 2. Row 0 stays empty and takes no height, as the vertical spacing is zero.
        const int row = grid_->rowCount();
        grid_->addWidget(name, row, 0, Qt::AlignTop);
        grid_->addWidget(value, row, 1, Qt::AlignTop);
        // The margins of 8 above and below, set next, leave 20 of these 36 pixels for the text; a
        // taller value stretches the row.
        grid_->setRowMinimumHeight(row, 36);
        name->setContentsMargins(0, 8, 0, 8);
        value->setContentsMargins(0, 8, 0, 8);
    }
    QFrame* widget() const { return card_; }

  private:
    // Must stay declared before grid_: members are initialised in declaration order, and the
    // layout is constructed on this frame.
    QFrame* card_;
    QGridLayout* grid_;
};

}  // namespace

QString syncItemStatusText(SyncItemStatus status) {
    // There is no default label, so a compiler that checks enum switches can point out a status
    // added later. A value outside the enum gives an empty string.
    switch (status) {
        case SyncItemStatus::synchronized:
            return QStringLiteral("Synced");
        case SyncItemStatus::error:
            return QStringLiteral("Error");
        case SyncItemStatus::noMapping:
            return QStringLiteral("No Mapping");
        case SyncItemStatus::noCredentials:
            return QStringLiteral("No Credentials");
        case SyncItemStatus::pending:
            return QStringLiteral("Pending");
    }
    return {};
}

QColor syncItemStatusColor(SyncItemStatus status) {
    switch (status) {
        case SyncItemStatus::synchronized:
            return {0x4C, 0xAF, 0x50};
        case SyncItemStatus::error:
            return {0xF4, 0x43, 0x36};
        case SyncItemStatus::noMapping:
        case SyncItemStatus::noCredentials:
            return kGrey;
        case SyncItemStatus::pending:
            return {0xFF, 0x98, 0x00};
    }
    // A value outside the enum gets the same grey as the two statuses for a missing mapping or
    // missing credentials.
    return kGrey;
}

// Only the item's id goes into the report operations; the form keeps no reference to the item
// itself.
ReportErrorWidget::ReportErrorWidget(const sync_client::SyncItemReadV1& item,
                                     sync_client::SyncMgr& mgr, QWidget* parent)
    : ReportErrorForm(QStringLiteral("Sync Item"), syncItemReportOperations(mgr, item.id()),
                      parent) {}

SyncItemDetailDialog::SyncItemDetailDialog(const sync_client::SyncItemReadV1& item,
                                           const PageServices& services, QWidget* parent)
    : HeaderBandDialog(
          QStringLiteral("Sync Item Details - ") + QString::fromStdString(item.dataIdentifier()),
          parent, {}, schemeFor(parent ? parent->palette() : QPalette()).primaryContainer) {
    setObjectName(QStringLiteral("syncItemDetailDialog"));
    useConsoleDialogKeys(this);
    // The title carries the data identifier, so making it selectable lets the user copy it.
    if (auto* title = header()->findChild<QLabel*>(QStringLiteral("dialogHeaderTitle")))
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("detailTabs"));
    // Read here only for the counts in the tab titles; buildLogsTab() takes its own copy. A
    // missing record or missing logs leave the list empty.
    LogEntries logs;
    if (const auto record = item.syncRecord())
        if (const auto l = record->logs()) logs = l->toVector();
    // Must remain the first tab: detailValue() and hasDetailRow() search the widget at index 0.
    tabs_->addTab(buildDetails(item), QStringLiteral("Details"));
    tabs_->addTab(buildLogsTab(item, false), QStringLiteral("Logs (%1)").arg(countLogs(logs)));
    tabs_->addTab(buildLogsTab(item, true), QStringLiteral("Errors (%1)").arg(countErrors(logs)));
    // Made without a parent; addTab() then places it under the tab widget, which takes over its
    // deletion.
    report_ = new ReportErrorWidget(item, services.sync);
    tabs_->addTab(report_, QStringLiteral("Report Error"));
    setBody(tabs_);
    // A typed report is not lost unasked: Escape and Close ask first.
    setHasChanges([this] { return ReportErrorForm::hasUnsentReport(report_); });
}

SyncItemDetailDialog* SyncItemDetailDialog::show(QWidget* context, const PageServices& services,
                                                 const sync_client::SyncItemReadV1& item) {
    // The parent is the top-level window around the context widget, so the dialog belongs to the
    // whole window and not to a small part of it. A null context gives no parent.
    auto* dialog = new SyncItemDetailDialog(item, services, context ? context->window() : nullptr);
    dialog->fitToWindow(0.8, 0.8, QSize(100000, 100000));
    // The qualified name is needed because the static show() of this class hides the inherited
    // one. The call does not wait for the dialog to close, so the caller gets the pointer while it
    // is open.
    dialog->QDialog::show();
    return dialog;
}

// Looks for a plain value first and then for the priority row, whose text sits in a label inside a
// container. The label is given without its colon. An absent row and an empty value both give an
// empty string; hasDetailRow() tells them apart.
QString SyncItemDetailDialog::detailValue(const QString& label) const {
    for (auto* l : tabs_->widget(0)->findChildren<QLabel*>(QStringLiteral("detailValue")))
        if (l->property("rowLabel").toString() == label) return ui::displayedText(l);
    for (auto* w : tabs_->widget(0)->findChildren<QWidget*>(QStringLiteral("priorityValue")))
        if (w->property("rowLabel").toString() == label)
            return ui::displayedText(w->findChild<QLabel*>(QStringLiteral("priorityText")));
    return {};
}

bool SyncItemDetailDialog::hasDetailRow(const QString& label) const {
    // The priority row also has an ordinary name label, so one search covers both kinds of row.
    for (auto* l : tabs_->widget(0)->findChildren<QLabel*>(QStringLiteral("detailLabel")))
        if (l->property("rowLabel").toString() == label) return true;
    return false;
}

QWidget* SyncItemDetailDialog::buildDetails(const sync_client::SyncItemReadV1& item) {
    auto* scroll = new QScrollArea();
    scroll->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    // Lets the content follow the width of the tab; otherwise it would keep its own preferred size
    // whatever the size of the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);

    col->addWidget(sectionHeader(QStringLiteral("General Information"), content));
    col->addSpacing(8);
    RowCard general(content);
    general.add(QStringLiteral("ID"), QString::number(item.id()));
    general.add(QStringLiteral("Data Identifier"), QString::fromStdString(item.dataIdentifier()));
    general.add(QStringLiteral("Dataset UUID"), QString::fromStdString(item.datasetUuid()));
    // Optional fields get a row only when they have a value, so hasDetailRow("Owner") is false for
    // an item without an owner.
    if (const auto owner = item.owner())
        general.add(QStringLiteral("Owner"), QString::fromStdString(*owner));
    {
        const bool prioritized = item.hasPriority();
        const QColor color = prioritized ? kBlue : kGrey;
        // Built by hand because the value is an icon beside a text, which RowCard::add() cannot
        // make. The names priorityValue and priorityText are what detailValue() searches for.
        auto* value = new QWidget(general.widget());
        value->setObjectName(QStringLiteral("priorityValue"));
        auto* row = new QHBoxLayout(value);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* icon = new QLabel(value);
        icon->setPixmap(
            ui::materialIcon(prioritized ? QStringLiteral("flag") : QStringLiteral("outlined_flag"),
                             color, 18)
                .pixmap(18, 18));
        setThemedStyleSheet(icon, QStringLiteral("border: none;"));
        row->addWidget(icon);
        auto* text = ui::plainLabel(prioritized ? QStringLiteral("Yes") : QStringLiteral("No"),
                                    value, "priorityText");
        setThemedStyleSheet(text, [color](const ColorScheme& scheme) {
            return QStringLiteral("color: %1; border: none;")
                .arg(rgba(readableOn(color, scheme.surfaceContainerLow)));
        });
        QFont tf = text->font();
        tf.setPixelSize(14);
        text->setFont(tf);
        // The stretch gives the text all the spare width, which keeps the icon next to it at the
        // left edge.
        row->addWidget(text, 1);
        general.addWidget(QStringLiteral("Has Priority:"), value);
    }
    general.add(QStringLiteral("Attempts"), QString::number(item.attempts()));
    general.add(QStringLiteral("Status"), syncItemStatusText(item.status()),
                syncItemStatusColor(item.status()));
    general.add(QStringLiteral("Last Update"), localDateText(item.lastUpdate()));
    col->addWidget(general.widget());
    col->addSpacing(24);

    col->addWidget(sectionHeader(QStringLiteral("Sync Record"), content));
    col->addSpacing(8);
    const auto record = item.syncRecord();
    // The placeholder is a bare card without rows, so lookups for "Version" or "Sync Time" find
    // nothing in this case.
    if (!record) {
        auto* none = card(content);
        auto* noneCol = new QVBoxLayout(none);
        noneCol->setContentsMargins(16, 16, 16, 16);
        auto* text =
            ui::plainLabel(QStringLiteral("No sync record available"), none, "noSyncRecord");
        QFont f = text->font();
        f.setItalic(true);
        text->setFont(f);
        setThemedStyleSheet(text, [](const ColorScheme& scheme) {
            return QStringLiteral("color: %1; border: none;").arg(rgba(scheme.onSurfaceVariant));
        });
        noneCol->addWidget(text);
        col->addWidget(none);
    } else {
        RowCard rec(content);
        if (const auto version = record->version())
            rec.add(QStringLiteral("Version"), QString::number(*version));
        if (const auto path = record->datasetSyncPath())
            rec.add(QStringLiteral("Dataset Sync Path"), QString::fromStdString(*path));
        rec.add(QStringLiteral("Sync Time"), localDateText(record->syncTime()));
        col->addWidget(rec.widget());
        col->addSpacing(16);
        const auto files = record->files();
        // Missing and empty file maps are treated alike: the header is left out together with the
        // card.
        if (files && !files->empty()) {
            col->addWidget(sectionHeader(QStringLiteral("Files"), content));
            col->addSpacing(8);
            auto* filesCard = card(content);
            filesCard->setObjectName(QStringLiteral("filesCard"));
            auto* filesCol = new QVBoxLayout(filesCard);
            filesCol->setContentsMargins(16, 16, 16, 16);
            filesCol->setSpacing(8);
            for (const auto& [group, value] : files->raw().entries()) {
                // The raw map holds untyped values, so each is read as a list of file records and
                // copied into a vector that serves both the count and the body.
                const auto list =
                    wire::ListOf<sync_client::FileUploadInfo>(value.asList()).toVector();
                auto* head = new QWidget();
                auto* headCol = new QVBoxLayout(head);
                headCol->setContentsMargins(0, 0, 0, 0);
                auto* name = ui::plainLabel(sync_text::shown(group), head, "fileGroupName");
                name->setTextInteractionFlags(Qt::TextSelectableByMouse);
                headCol->addWidget(name);
                headCol->addWidget(ui::plainLabel(QStringLiteral("%1 file(s)").arg(list.size()),
                                                  head, "fileGroupCount"));
                // The list is captured by value, so the records are still there whenever the card
                // calls this, even after the loop has moved on.
                auto build = [list](QWidget* parent) -> QWidget* {
                    auto* body = new QWidget(parent);
                    auto* bodyCol = new QVBoxLayout(body);
                    bodyCol->setContentsMargins(16, 0, 16, 8);
                    bodyCol->setSpacing(4);
                    for (const auto& file : list) {
                        auto* line = ui::plainLabel(sync_text::shown(file.toString()), body,
                                                    "fileRecordText");
                        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
                        bodyCol->addWidget(line);
                    }
                    return body;
                };
                auto* entry = new ExpandableCard(
                    ui::materialIcon(QStringLiteral("folder"), schemeFor(palette()).primary, 24),
                    24, head, std::move(build), filesCard);
                entry->setProperty("fileGroup", true);
                filesCol->addWidget(entry);
            }
            col->addWidget(filesCard);
            col->addSpacing(16);
        }
    }
    // Takes up the spare height, so the cards stay together at the top of a tall dialog.
    col->addStretch(1);
    // The content must already have its layout at this point, or it would not become visible. The
    // scroll area owns it from here on.
    scroll->setWidget(content);
    return scroll;
}

QWidget* SyncItemDetailDialog::buildLogsTab(const sync_client::SyncItemReadV1& item,
                                            bool errorsOnly) {
    LogEntries logs;
    if (const auto record = item.syncRecord())
        if (const auto l = record->logs()) logs = l->toVector();
    // Judged on all entries, even for the errors tab: five logs without an error give the log
    // widget under "Errors (0)", not this text.
    if (logs.empty()) {
        auto* text = ui::plainLabel(QStringLiteral("No logs available"), nullptr, "logsEmptyText");
        text->setAlignment(Qt::AlignCenter);
        QFont f = text->font();
        f.setPixelSize(16);
        text->setFont(f);
        setThemedStyleSheet(text, [](const ColorScheme& scheme) {
            return QStringLiteral("color: %1;").arg(rgba(scheme.onSurfaceVariant));
        });
        return text;
    }
    return new SyncLogsWidget(std::move(logs), errorsOnly);
}

}  // namespace vardelo
