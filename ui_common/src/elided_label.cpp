/*
 * Shows the first line of a text, cut with an ellipsis to the label's present width. full_ keeps
 * that line as shownText bounded it, and elide derives the label's own text from it after a new
 * text, width or font. sizeHint measures full_ and not the cut text, so a label that was squeezed
 * can widen again.
 */
#include "ui_common/elided_label.h"

#include <QEvent>
#include <QResizeEvent>

#include "ui_common/plain_text.h"

namespace vardelo::ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    const qsizetype end = text.indexOf(u'\n');
    QString line = shownText(end < 0 ? text : text.left(end));
    // An equal line is skipped only while the label shows something; an empty label is worked out
    // again.
    if (line == full_ && !QLabel::text().isEmpty()) return;
    full_ = std::move(line);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2 * margin() + 2;
    return {width, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const int ellipsis = fontMetrics().horizontalAdvance(QChar(0x2026)) * 3;
    // At most three ellipses wide, so that a layout can squeeze a long line; a shorter line asks
    // for less.
    return {std::min(sizeHint().width(), ellipsis), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::elide() {
    const QMargins m = contentsMargins();
    const int room = width() - m.left() - m.right() - 2 * margin();
    QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, room)));
}

}  // namespace vardelo::ui
