#include "widgets/inline_error_message.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"

namespace vardelo {

InlineErrorMessage::InlineErrorMessage(const QString& message, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kTopGap, 0, 0);
    row->setSpacing(kGap);
    row->setAlignment(Qt::AlignTop);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("inlineErrorIcon"));
    icon_->setFixedSize(kIconSize, kIconSize);
    row->addWidget(icon_, 0, Qt::AlignTop);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("inlineErrorText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setWordWrap(true);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text_, 1, Qt::AlignTop);
    setMessage(message);
    applyColors();
}

void InlineErrorMessage::setMessage(const QString& message) {
    message_ = message;
    // A longer text shows its start; the tooltip holds more of it.
    ui::setPlainText(text_, ui::shownText(message, kShownChars));
    ui::setPlainToolTip(text_, message.size() > kShownChars ? message : QString());
}

QString InlineErrorMessage::message() const {
    return message_;
}

// The application palette carries the scheme's error colour as its bright text.
QColor InlineErrorMessage::errorColor() const {
    return palette().color(QPalette::BrightText);
}

void InlineErrorMessage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

void InlineErrorMessage::applyColors() {
    const QColor color = errorColor();
    icon_->setPixmap(ui::materialIcon(QStringLiteral("error_outline"), color, kIconSize)
                         .pixmap(kIconSize, kIconSize));
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    text_->setPalette(p);
}

}  // namespace vardelo
