/*
 * Swaps a label and a line edit in one stacked layout, driven by a model holding the text, the
 * field's text and the editing flag. Each handler changes the model first, and showMode then
 * copies it into both widgets. Enter passes the field's text to the callback but leaves the
 * model's own text alone, so the owner has to call setText for the label to show the new value.
 */
#include "widgets/editable_text_widget.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionFrame>

#include "ui_common/elided_label.h"
#include "ui_common/plain_text.h"

namespace vardelo {

QString firstLine(const QString& text) {
    const auto end = text.indexOf(QLatin1Char('\n'));
    // For "ab\ncd" the break is at index 2, which gives "ab"; without a break indexOf returns -1
    // and the whole text is used.
    return end < 0 ? text : text.left(end);
}

void EditableTextModel::setText(const QString& text) {
    text_ = text;
    // During an edit only the control's text changes, so typing is not overwritten; a later cancel
    // falls back to this newer text.
    if (!editing_) fieldText_ = text;
}

void EditableTextModel::cancel() {
    editing_ = false;
    fieldText_ = text_;
}

QString EditableTextModel::complete() {
    editing_ = false;
    return fieldText_;
}

EditableTextWidget::EditableTextWidget(const QString& text,
                                       std::function<void(const QString&)> onChanged,
                                       const QFont& style, QWidget* parent)
    : QWidget(parent), model_(text), onChanged_(std::move(onChanged)) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    // A long text ends in "…" at the label's width; the editor still gets all of it.
    label_ = new ui::ElidedLabel(QString(), this);
    label_->setObjectName(QStringLiteral("editableTextLabel"));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFont(style);
    // The label would take the double-click for word selection; the control wants it.
    label_->installEventFilter(this);
    stack_->addWidget(label_);

    editor_ = new QLineEdit(this);
    editor_->setObjectName(QStringLiteral("editableTextEditor"));
    editor_->setFont(style);
    editor_->setFrame(true);
    editor_->setTextMargins(0, 0, 0, 0);
    editor_->setMinimumWidth(kMinEditorWidth);
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::returnPressed, this, &EditableTextWidget::_onEditComplete);
    // textEdited fires for user input only, so the setText call in showMode does not come back
    // through here.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& value) {
        model_.setFieldText(value);
        fitEditor();
    });
    stack_->addWidget(editor_);
    showMode();
}

void EditableTextWidget::setText(const QString& text) {
    model_.setText(text);
    showMode();
}

void EditableTextWidget::_onDoubleTap() {
    if (model_.isEditing()) return;
    model_.startEditing();
    showMode();
    // The editor must be the visible page before it can take the keyboard, hence after showMode.
    editor_->setFocus(Qt::OtherFocusReason);
}

bool EditableTextWidget::_handleKeyPress(QKeyEvent* event) {
    if (!model_.isEditing() || event->type() != QEvent::KeyPress || event->key() != Qt::Key_Escape)
        return false;
    model_.cancel();
    showMode();
    return true;
}

void EditableTextWidget::_onEditComplete() {
    if (!model_.isEditing()) return;
    // Editing has ended before the callback runs, so a setText call made from it updates the field
    // as well as the label.
    const QString value = model_.complete();
    showMode();
    if (onChanged_) onChanged_(value);
}

void EditableTextWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    _onDoubleTap();
    event->accept();
}

bool EditableTextWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::MouseButtonDblClick) {
        _onDoubleTap();
        return true;
    }
    if (watched == editor_ && event->type() == QEvent::KeyPress)
        return _handleKeyPress(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void EditableTextWidget::showMode() {
    label_->setFullText(model_.displayText());
    // Setting an equal text would still move the cursor to the end, so it is skipped while the
    // user's typing matches the model.
    if (editor_->text() != model_.fieldText()) editor_->setText(model_.fieldText());
    stack_->setCurrentWidget(model_.isEditing() ? static_cast<QWidget*>(editor_) : label_);
    fitEditor();
}

void EditableTextWidget::fitEditor() {
    // As wide as the content needs, at least the minimum.
    QStyleOptionFrame option;
    option.initFrom(editor_);
    const int content =
        editor_->fontMetrics().horizontalAdvance(ui::shownText(editor_->text(), 500)) + 8;
    const QSize needed = editor_->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option, QSize(content, editor_->fontMetrics().height()), editor_);
    // A needed width of 60 gives 100, the minimum, while 140 stays 140.
    editor_->setFixedWidth(std::max(kMinEditorWidth, needed.width()));
}

}  // namespace vardelo
