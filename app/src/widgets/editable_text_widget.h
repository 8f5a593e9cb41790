#pragma once

// A one-line text that turns into an editor on double-click; Enter reports the field's
// text, Escape gives up the edit.

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

#include "ui_common/elided_label.h"

class QLabel;

class QLineEdit;
class QStackedLayout;

namespace vardelo {

// The text up to the first line break.
QString firstLine(const QString& text);

// The editor's rules without widgets: the control's text, the editing flag and the
// field's text (the text controller's).
class EditableTextModel {
  public:
    explicit EditableTextModel(QString text) : text_(text), fieldText_(std::move(text)) {}

    const QString& text() const { return text_; }
    // A new text from the owner. While not editing the field follows it, so the next edit
    // starts from what is shown.
    void setText(const QString& text);
    QString displayText() const { return firstLine(text_); }
    bool isEditing() const { return editing_; }
    const QString& fieldText() const { return fieldText_; }
    void setFieldText(const QString& text) { fieldText_ = text; }

    void startEditing() { editing_ = true; }
    // Escape: leaves editing with the field set back to the control's text.
    void cancel();
    // Enter: leaves editing; the field's text, changed or not, goes to the callback.
    QString complete();

  private:
    QString text_;
    QString fieldText_;
    bool editing_ = false;
};

class EditableTextWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMinEditorWidth = 100;

    EditableTextWidget(const QString& text, std::function<void(const QString&)> onChanged,
                       const QFont& style = QFont(), QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return model_.text(); }
    bool isEditing() const { return model_.isEditing(); }
    const EditableTextModel& model() const { return model_; }
    QLabel* label() const { return label_; }
    QLineEdit* editor() const { return editor_; }

    void _onDoubleTap();
    // Answers whether the key was taken (Escape pressed while editing).
    bool _handleKeyPress(QKeyEvent* event);
    void _onEditComplete();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showMode();
    void fitEditor();

    EditableTextModel model_;
    std::function<void(const QString&)> onChanged_;
    QStackedLayout* stack_;
    ui::ElidedLabel* label_;
    QLineEdit* editor_;
};

}  // namespace vardelo
