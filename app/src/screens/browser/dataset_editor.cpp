/*
 * The form for a dataset's name, description, tags and attributes, and the dialog that holds it.
 * The model owns the state: typing writes straight into it, while adding or removing a row or
 * copying another dataset changes the model first and then calls redraw() to bring the widgets in
 * line. A save runs asynchronously and ends by emitting saved() and accepting the holding dialog.
 * The dialog itself sizes to the room it has, takes Ctrl+Enter from its fields and routes closing
 * through a question about unsaved changes. The free functions at the end look up the list model
 * and open the dialog.
 */
#include "screens/browser/dataset_editor.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/query_selection.h"
#include "models/ds_list_notifier.h"
#include "screens/browser/copy_from.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "ui_common/elided_label.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "screens/browser/schema_compliance.h"
#include "widgets/dialog_barrier.h"
#include "widgets/themed_style.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/discard_question.h"
#include "widgets/dialog_keys.h"
#include "widgets/busy_button.h"

namespace vardelo {

namespace {

// The dialog that holds the editor: its window, or a dialog shown inside a window.
QDialog* holdingDialog(QWidget* w) {
    // The walk starts at the widget itself and also crosses window borders, as a window's
    // parentWidget() is its owner. A null widget gives null, which _saveChanges() relies on after
    // its signal.
    for (; w; w = w->parentWidget())
        if (auto* dialog = qobject_cast<QDialog*>(w)) return dialog;
    return nullptr;
}

// Also the width left blank in the rows of required keys, which have no delete button.
constexpr int kDeleteButtonWidth = 32;

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.1);
    label->setFont(f);
    return label;
}

QLineEdit* denseField(const QString& hint, const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(hint);
    field->setContentsMargins(0, 0, 0, 0);
    return field;
}

QToolButton* deleteButton(const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(ui::materialIcon(QStringLiteral("delete"), {}, 20));
    b->setToolTip(tip);
    b->setFixedWidth(kDeleteButtonWidth);
    return b;
}

// The red bold "*" of a required key.
QLabel* requiredMark(QWidget* parent) {
    auto* mark = new QLabel(QStringLiteral("*"), parent);
    mark->setTextFormat(Qt::PlainText);
    mark->setObjectName(QStringLiteral("requiredMark"));
    styleAsErrorText(mark, QStringLiteral("font-weight: bold;"));
    return mark;
}

QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    // Otherwise a button in a dialog can become the default one and answer an Enter typed in a
    // field.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// A given dataset brings the schema rules of its own scope; without one, those of the selected
// scope apply. The name and description are filled before their signals are connected, and
// buildRows() comes last because it needs rows_ and rowsLayout_.
DatasetEditorWidget::DatasetEditorWidget(const PageServices& services, DatasetDBPtr dataset,
                                         std::function<void()> onSaved,
                                         DsListNotifier* dsListNotifier, bool createMode,
                                         QWidget* parent, QObject* listHolder)
    : QWidget(parent),
      services_(services),
      // The rules of the dataset's own scope, also for one of another scope.
      model_(DatasetRefresh(services.gateway, services.localDb), dataset, createMode,
             dataset ? scopeRecordOf(services.gateway, *dataset)
                     : services.gateway.selection().scopeRecord()),
      onSaved_(std::move(onSaved)),
      list_(dsListNotifier),
      listHolder_(listHolder),
      guarded_(listHolder != nullptr) {
    setObjectName(QStringLiteral("datasetEditor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    name_ = denseField(QStringLiteral("Name"), QString(), content);
    name_->setObjectName(QStringLiteral("nameField"));
    setNameField(model_.name());
    // The filter is what notices the focus entering the field, when a shortened name is replaced
    // by the whole one.
    name_->installEventFilter(this);
    name_->setStyleSheet(QStringLiteral(
        "QLineEdit[text=\"\"] { font-style: italic; font-weight: 300; color: grey; }"));
    // textEdited fires for typing only, not for setText(), so putting a shortened name into the
    // field never writes it to the model.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setName(t); });
    connect(name_, &QLineEdit::returnPressed, this, &DatasetEditorWidget::_saveChanges);
    column->addWidget(name_);

    auto* descriptionLabel = new QLabel(QStringLiteral("Description"), content);
    descriptionLabel->setTextFormat(Qt::PlainText);
    column->addWidget(descriptionLabel);
    description_ = new QPlainTextEdit(content);
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setTabChangesFocus(true);
    const int lineHeight = description_->fontMetrics().lineSpacing();
    // Room for three lines plus 16 pixels: with a line spacing of 17 the field is 67 pixels high.
    description_->setFixedHeight(3 * lineHeight + 16);
    setDescriptionField(model_.description());
    description_->installEventFilter(this);
    // textChanged fires for setPlainText() too, unlike textEdited. The flag, with the signal
    // blockers around the setters, keeps a shortened text from overwriting the full description in
    // the model.
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        if (!descriptionDeferred_) model_.setDescription(description_->toPlainText());
    });
    column->addWidget(description_);

    // buildRows() empties and refills this container only; the name and description fields live
    // outside it and survive a redraw.
    rows_ = new QWidget(content);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    column->addWidget(rows_);

    auto* copyRow = new QHBoxLayout;
    copyRow->addStretch(1);
    auto* copyLast = plainButton(QStringLiteral("Copy from last dataset"), content);
    copyLast->setObjectName(QStringLiteral("copyFromLast"));
    auto* copyPick = plainButton(QStringLiteral("Copy from dataset\u2026"), content);
    copyPick->setObjectName(QStringLiteral("copyFromDataset"));
    connect(copyLast, &QPushButton::clicked, this, &DatasetEditorWidget::copyFromLastDataset);
    connect(copyPick, &QPushButton::clicked, this, &DatasetEditorWidget::copyFromDataset);
    copyRow->addWidget(copyLast);
    copyRow->addWidget(copyPick);
    copyRow->addStretch(1);
    column->addLayout(copyRow);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 12);
    buttons->addStretch(1);
    auto* cancel = plainButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = plainButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save_ = save;
    save->setDefault(false);
    QFont bold = save->font();
    bold.setBold(true);
    save->setFont(bold);
    // reject() is virtual, so in a DatasetEditorDialog Cancel passes through the question about
    // unsaved changes.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto* dialog = holdingDialog(this)) dialog->reject();
    });
    connect(save, &QPushButton::clicked, this, &DatasetEditorWidget::_saveChanges);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);

    buildRows();
    if (model_.createMode()) name_->setFocus(Qt::OtherFocusReason);
}

DatasetEditorWidget::~DatasetEditorWidget() = default;

// Makes the tag rows, attribute rows, legend and schema summary anew from the model. Each row's
// handlers hold the index the row was built with, so any change to the number or order of rows in
// the model must be followed by a redraw before those handlers run again.
void DatasetEditorWidget::buildRows() {
    // The old rows leave at once but are deleted later: a click of one of them may be
    // what redraws.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the item to the caller. Deleting it does not delete the widget it held,
        // which is why the widget is dealt with separately; spacing items have no widget.
        delete item;
    }
    QWidget* parent = rows_;

    rowsLayout_->addWidget(heading(QStringLiteral("Tags"), parent));
    for (int i = 0; i < model_.tags().size(); ++i) {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("tagRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // The hint counts from one, so index 0 reads "Tag 1".
        auto* field = denseField(QStringLiteral("Tag %1").arg(i + 1), model_.tags()[i], row);
        field->setObjectName(QStringLiteral("tagField"));
        // Typing updates the model without a redraw, since a rebuild would replace the field under
        // the cursor.
        connect(field, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { model_.setTag(i, t); });
        h->addWidget(field, 1);
        auto* remove = deleteButton(QStringLiteral("Remove Keyword"), row);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            model_._removeKeyword(i);
            redraw();
        });
        h->addWidget(remove);
        rowsLayout_->addWidget(row);
    }
    auto* addTag = plainButton(QStringLiteral("Add Tag"), parent);
    addTag->setObjectName(QStringLiteral("addTag"));
    connect(addTag, &QPushButton::clicked, this, [this] {
        model_._addKeyword();
        redraw();
    });
    rowsLayout_->addWidget(addTag, 0, Qt::AlignLeft);

    rowsLayout_->addSpacing(6);
    rowsLayout_->addWidget(heading(QStringLiteral("Attributes"), parent));
    const auto& rows = model_.attributes();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        // This reference is good for the build only. The handlers below capture the index instead,
        // because changes to the model's rows could leave a reference dangling.
        const AttributeRow& a = rows[static_cast<std::size_t>(i)];
        // Decided from the key the row has when it is built. A required key can be neither renamed
        // nor removed here, while its value stays editable.
        const bool required = model_.isRequiredKey(a.key);
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("attributeRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* key = denseField(QStringLiteral("Key"), a.key, row);
        key->setObjectName(QStringLiteral("keyField"));
        key->setReadOnly(required);
        if (required) {
            // The mark sits at the field's end, inside it.
            auto* keyLayout = new QHBoxLayout(key);
            keyLayout->setContentsMargins(0, 0, 6, 0);
            keyLayout->addStretch(1);
            keyLayout->addWidget(requiredMark(key));
            // Keeps a long key from running underneath the mark.
            key->setTextMargins(0, 0, 14, 0);
        }
        connect(key, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { model_.setAttributeKey(i, t); });
        auto* value = denseField(QStringLiteral("Value"), a.value, row);
        value->setObjectName(QStringLiteral("valueField"));
        connect(value, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { model_.setAttributeValue(i, t); });
        h->addWidget(key, 1);
        h->addWidget(value, 1);
        if (required) {
            // Stands in for the missing button so that the value fields line up: with a spacing of
            // 6 it takes 38 pixels, the same as the gap and the 32 pixel button of the other rows.
            h->addSpacing(kDeleteButtonWidth + h->spacing());
        } else {
            auto* remove = deleteButton(QStringLiteral("Remove Attribute"), row);
            connect(remove, &QToolButton::clicked, this, [this, i] {
                model_._removeAttribute(i);
                redraw();
            });
            h->addWidget(remove);
        }
        rowsLayout_->addWidget(row);
    }
    auto* addAttribute = plainButton(QStringLiteral("Add Attribute"), parent);
    addAttribute->setObjectName(QStringLiteral("addAttribute"));
    connect(addAttribute, &QPushButton::clicked, this, [this] {
        model_._addAttribute();
        redraw();
    });
    rowsLayout_->addWidget(addAttribute, 0, Qt::AlignLeft);

    // The legend explains the mark, so it appears only when the scope has required keys, whether
    // or not a row shows one.
    if (!model_.requiredKeys().isEmpty()) {
        auto* legend = new QWidget(parent);
        legend->setObjectName(QStringLiteral("requiredLegend"));
        auto* h = new QHBoxLayout(legend);
        h->setContentsMargins(0, 4, 0, 0);
        h->setSpacing(4);
        h->addWidget(requiredMark(legend));
        auto* text = new QLabel(QStringLiteral("Required by the scope schema"), legend);
        text->setTextFormat(Qt::PlainText);
        QFont small = text->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        text->setFont(small);
        h->addWidget(text);
        h->addStretch(1);
        rowsLayout_->addWidget(legend);
    }

    const auto summary = model_.schemaSummary();
    if (!summary.empty()) {
        // Built run by run from plain text, never read as markup.
        auto* view = new QTextBrowser(parent);
        view->setObjectName(QStringLiteral("schemaSummary"));
        view->setOpenLinks(false);
        view->setFrameShape(QFrame::NoFrame);
        view->viewport()->setAutoFillBackground(false);
        view->setStyleSheet(QStringLiteral("background: transparent;"));
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QTextCursor cursor(view->document());
        for (const auto& run : summary) {
            // A fresh format for each run, so the size or weight of a heading does not carry over
            // to the text after it. A run that is both heading and bold is styled as a heading.
            QTextCharFormat format;
            if (run.heading) {
                format.setFontPointSize(view->font().pointSizeF() * 1.4);
                format.setFontWeight(QFont::DemiBold);
            } else if (run.bold) {
                format.setFontWeight(QFont::Bold);
            }
            cursor.insertText(run.text, format);
        }
        view->document()->adjustSize();
        // The fixed height comes from the laid out document, cut to whole pixels, plus 8: a
        // document of 120.6 gives 128.
        view->setFixedHeight(static_cast<int>(view->document()->size().height()) + 8);
        rowsLayout_->addWidget(view);
    }
}

// Puts a text into the field without telling the model. A text longer than kLazyDescription is
// shown through ui::shownText() and read-only until the field gets the focus; one of exactly that
// length is shown whole. The model keeps the full text either way, so nothing may read the
// description back from the field while descriptionDeferred_ is set.
void DatasetEditorWidget::setDescriptionField(const QString& text) {
    const QSignalBlocker quiet(description_);
    descriptionDeferred_ = text.size() > kLazyDescription;
    description_->setReadOnly(descriptionDeferred_);
    // Long unbroken runs wrap anywhere: a word-boundary search over them is what is slow.
    description_->setWordWrapMode(descriptionDeferred_ ? QTextOption::WrapAnywhere
                                                       : QTextOption::WrapAtWordBoundaryOrAnywhere);
    description_->setPlainText(descriptionDeferred_ ? ui::shownText(text) : text);
}

// Shortens under the same limit as the description. No signal blocker is needed, because only
// textEdited and returnPressed are connected and setText() emits neither.
void DatasetEditorWidget::setNameField(const QString& text) {
    nameDeferred_ = text.size() > kLazyDescription;
    name_->setReadOnly(nameDeferred_);
    name_->setText(nameDeferred_ ? ui::shownText(text) : text);
}

// Swaps the shortened text for the model's full one and opens the field for editing. The wrap mode
// chosen for long text stays, so laying out the whole text is spared the word search too. Later
// calls return at once, which keeps what has been typed since.
void DatasetEditorWidget::loadWholeDescription() {
    if (!descriptionDeferred_) return;
    const QSignalBlocker quiet(description_);
    descriptionDeferred_ = false;
    description_->setPlainText(model_.description());
    description_->setReadOnly(false);
}

bool DatasetEditorWidget::eventFilter(QObject* watched, QEvent* event) {
    // Going into the field to edit lays out the whole description, once.
    if (watched == description_ && event->type() == QEvent::FocusIn) loadWholeDescription();
    // The flag limits this to the first focus after a shortened name was set; without it every
    // return to the field would reset the text and the cursor.
    if (watched == name_ && event->type() == QEvent::FocusIn && nameDeferred_) {
        nameDeferred_ = false;
        name_->setText(model_.name());
        name_->setReadOnly(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the widgets in line with the model after a change made in code. The name and description
// are set only when they differ from what the field should show, because setting a text resets its
// cursor and undo history. In the deferred state the comparison is between shortened texts, as the
// full one would always seem different.
void DatasetEditorWidget::redraw() {
    if (nameDeferred_ ? ui::shownText(model_.name()) != name_->text()
                      : name_->text() != model_.name())
        setNameField(model_.name());
    if (descriptionDeferred_ ? ui::shownText(model_.description()) != description_->toPlainText()
                             : description_->toPlainText() != model_.description())
        setDescriptionField(model_.description());
    buildRows();
}

void DatasetEditorWidget::copyFromLastDataset() {
    DsListNotifier* listed = list();
    // A missing list and a list without another dataset end the same way: a notice is shown and
    // the form stays as it is.
    DatasetDBPtr source = listed ? listed->getMostRecentOtherDataset(*model_.dataset()) : nullptr;
    if (!source) {
        ui::showSnackBar(this, QStringLiteral("No other dataset to copy from."),
                         std::chrono::seconds(4));
        return;
    }
    _applyCopyFrom(source);
}

void DatasetEditorWidget::copyFromDataset() {
    // The picker answers later, when the editor may have been deleted or hidden, so both are
    // checked then. An empty pick means the picker was cancelled.
    QPointer<DatasetEditorWidget> self = this;
    showCopyFromDatasetDialog(services_, this).onValue([self](const DatasetDBPtr& picked) {
        if (self && picked && self->isVisible()) self->_applyCopyFrom(picked);
    });
}

// Copies at once when the model sees nothing that needs asking about, and otherwise only after the
// user agrees. Both ways end in redraw(), since the copy changes the model and not the widgets.
void DatasetEditorWidget::_applyCopyFrom(const DatasetDBPtr& source) {
    if (!source) return;
    if (!model_.copyNeedsConfirmation()) {
        model_.applyCopy(*source);
        redraw();
        return;
    }
    // Only "Continue" copies; "Cancel" (where the keyboard starts) and Escape keep the form.
    QPointer<DatasetEditorWidget> self = this;
    showConfirmationDialog(
        this, QString(), QStringLiteral("This action will override the current attributes."),
        [self, source](QDialog* question) {
            // The question is closed before the editor is checked, so it goes away even if the
            // editor is gone. The source was captured by value because the reference parameter may
            // not outlive this call.
            question->accept();
            if (!self) return;
            self->model_.applyCopy(*source);
            self->redraw();
        },
        QStringLiteral("Continue"));
}

// Only the visible side of a running save. The flag saving_ is what stops a second one, as
// Ctrl+Enter and Enter in the name field do not go through the button.
void DatasetEditorWidget::showSaving(bool saving) {
    if (save_) {
        save_->setText(saving ? kSavingText : QStringLiteral("Save"));
        setButtonEnabled(save_, !saving);
    }
}

// Starts a save and returns; the rest happens when the future finishes. By then the editor may be
// deleted, so the handler holds the callback by copy and the widgets through QPointer.
void DatasetEditorWidget::_saveChanges() {
    if (saving_) return;
    saving_ = true;
    showSaving(true);
    QPointer<DatasetEditorWidget> self = this;
    auto onSaved = onSaved_;
    // The notice goes to the window under the dialog: the dialog closes after the save.
    QDialog* holder = holdingDialog(this);
    // Three cases: a dialog that is its own window gives its parent, a dialog shown inside a
    // window gives that window, and without a dialog or parent the notice falls back to the editor
    // itself.
    QWidget* below = holder ? (holder->isWindow() ? holder->parentWidget() : holder->window()) : nullptr;
    QPointer<QWidget> under = below ? below : this;
    model_._saveChanges().onFinished(
        [self, onSaved, under](const rest::Future<DatasetEditorModel::SaveOutcome>& done) {
            // Runs whatever the outcome and even when the editor is gone, which is why it comes
            // before the check of self.
            if (onSaved) onSaved();
            // A future that finished without a value has no notice, so nothing is shown for it
            // here.
            const QString notice = done.hasValue() ? done.value().notice() : QString();
            if (!notice.isEmpty() && under)
                ui::showSnackBar(under, notice, ui::SnackTone::warning, std::chrono::seconds(6));
            if (!self) return;
            // Cleared before saved() is emitted, so a handler of that signal finds the editor
            // ready to save again.
            self->saving_ = false;
            self->showSaving(false);
            emit self->saved();
            // Looked up only now, as a handler of saved() may have closed or deleted things. A
            // dialog that was closed during the save is not accepted again, and accept() does not
            // pass through the discard question in reject().
            if (auto* dialog = holdingDialog(self);
                dialog && dialog->isVisible())
                dialog->accept();
        });
}

DatasetEditorDialog::DatasetEditorDialog(const PageServices& services, DatasetDBPtr dataset,
                                         std::function<void()> onSaved,
                                         DsListNotifier* dsListNotifier, bool createMode,
                                         QWidget* parent, QObject* listHolder)
    : QDialog(parent) {
    setObjectName(QStringLiteral("datasetEditorDialog"));
    pressFocusedButtonOnEnter(this);
    // Made before the titles, which are read from its model.
    editor_ = new DatasetEditorWidget(services, std::move(dataset), std::move(onSaved),
                                      dsListNotifier, createMode, this, listHolder);
    setWindowTitle(editor_->model().title());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // One line, elided at the dialog's width.
    auto* title = new ui::ElidedLabel(editor_->model().title(), this);
    title->setObjectName(QStringLiteral("editorTitle"));
    title->setMinimumWidth(0);
    // With the width ignored, a long title is elided instead of widening the dialog.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setContentsMargins(16, 14, 16, 0);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(editor_, 1);
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);
    // No taller than the room over the window it opens over, below that window's title bar and
    // on its screen: on a small screen Save and Cancel stay in reach; the fields scroll instead.
    int height = 700;
    const QRect room = dialogRoomOver(parent);
    const QMargins frame = windowFrameMargins(parent);
    // A room 600 high with a frame of 30 above and 5 below gives 565. An invalid room leaves 700,
    // and the resize below never asks for less than 200.
    if (room.isValid()) height = std::min(height, room.height() - frame.top() - frame.bottom());
    resize(560, std::max(height, 200));
    showInRoomOver(this, parent);
    // Key events go to the focused field and not to the dialog, so the filter sits on the
    // application. Qt drops it when the dialog is destroyed.
    qApp->installEventFilter(this);
}

// Sees the events of the whole application, so it must let everything through except the save keys
// pressed in this dialog. The cheap test of the event type comes first for that reason.
bool DatasetEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // isAncestorOf() stops at window borders, so keys pressed in a separate window opened over the
    // editor do not save it.
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    // An editor nobody sees (under a page put over it) saves nothing.
    if (!isSeen(widget)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Ctrl+Enter and Meta+Enter save from every field, the description's too.
    if (!enter || !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override tells Qt to deliver the key as an ordinary press instead of
        // running a shortcut. The save happens on that following press, so once and not twice.
        event->accept();
        return true;
    }
    editor_->_saveChanges();
    // Consumed, so the description field does not also act on the Enter.
    return true;
}

bool DatasetEditorDialog::holdsTypedWork() const {
    return editor_->model().hasChanges();
}

// Escape, the Cancel button and closing the window all come through here. The callback names
// QDialog::reject() explicitly, because a plain reject() would come back here and ask again.
void DatasetEditorDialog::reject() {
    closeOrAskDiscard(this, editor_->model().hasChanges(), [this] { QDialog::reject(); },
                      tr("The changes typed in this dataset have not been saved."));
}

void DatasetEditorDialog::keyPressEvent(QKeyEvent* event) {
    // Plain Enter belongs to the fields (the name field saves on its own), never to a button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    // The remaining keys keep their usual meaning, Escape among them, which leads to reject().
    QDialog::keyPressEvent(event);
}

// Searches from the context outwards. A panel without a list does not end the search, so one
// further out can still supply it; null means none was found, and the editor accepts that.
DsListNotifier* findDsListNotifier(QWidget* context) {
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* panel = qobject_cast<OpenedDatasetsPanel*>(w)) {
            if (DsListNotifier* list = panel->dsListNotifier()) return list;
        }
    }
    return nullptr;
}

DatasetEditorDialog* showEditDsDialog(const PageServices& services, QWidget* context,
                                      DatasetDBPtr dataset, std::function<void()> onSaved,
                                      bool createMode) {
    return showDatasetEditor(services, context, findDsListNotifier(context), std::move(dataset),
                             std::move(onSaved), createMode);
}

// The context serves twice: its window becomes the dialog's parent, and the context itself is
// passed on as the holder of the list.
DatasetEditorDialog* showDatasetEditor(const PageServices& services, QWidget* context,
                                       DsListNotifier* list, DatasetDBPtr dataset,
                                       std::function<void()> onSaved, bool createMode) {
    auto* dialog = new DatasetEditorDialog(services, std::move(dataset), std::move(onSaved), list,
                                           createMode, context ? context->window() : nullptr,
                                           context);
    // The dialog deletes itself on closing, so the returned pointer is good only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A name is typed right after the click that opens it: shown inside the window, the
    // keyboard is its own at once, with no window of its own to be mapped first.
    if (!showInsideWindow(dialog)) dialog->open();
    return dialog;
}

}  // namespace vardelo
