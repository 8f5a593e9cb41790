/*
 * Builds a read-only text box in one pass whose order matters: font, wrapping and text come first,
 * then the fixed width, and last the height, read from the laid-out document.
 */
#include "widgets/secret_text.h"

#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace vardelo {

QTextEdit* secretTextField(const QString& text, int width, QWidget* parent,
                           const std::optional<QFont>& font) {
    auto* shown = new QTextEdit(parent);
    // Set before any measuring, since both the layout and the line spacing below depend on it.
    if (font) shown->setFont(*font);
    shown->setAcceptRichText(false);
    shown->setReadOnly(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setFrameShape(QFrame::NoFrame);
    shown->viewport()->setAutoFillBackground(false);
    shown->setLineWrapMode(QTextEdit::WidgetWidth);
    shown->setWordWrapMode(QTextOption::WrapAnywhere);
    shown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shown->setPlainText(text);
    shown->setFixedWidth(width);
    shown->document()->setDocumentMargin(0);
    // Measured at the narrowest width it may get (with a scroll bar), so no line is left out.
    shown->document()->setTextWidth(width - shown->verticalScrollBar()->sizeHint().width());
    const int line = shown->fontMetrics().lineSpacing();
    const int margins = shown->contentsMargins().top() + shown->contentsMargins().bottom();
    // With a line spacing of 20, a document 50 high gives 54, while one 300 high stops at 160 and
    // scrolls; the margins come on top.
    shown->setFixedHeight(std::clamp(static_cast<int>(shown->document()->size().height()) + 4,
                                     line + 4, line * 8) +
                          margins);
    shown->moveCursor(QTextCursor::Start);
    return shown;
}

}  // namespace vardelo
