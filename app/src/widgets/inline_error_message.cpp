#include "widgets/inline_error_message.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <algorithm>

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
    // A window does not grow by itself for a line that wraps: once the caller has shown the
    // row, the window takes the height its width needs, within the screen.
    QTimer::singleShot(0, this, [this] {
        QWidget* w = window();
        if (!w || w == this || !isVisible() || !w->isVisible()) return;
        const int needed = w->heightForWidth(w->width());
        const int room = w->screen() ? w->screen()->availableGeometry().height() : needed;
        if (needed > w->height()) w->resize(w->width(), std::min(needed, room));
    });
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
