/*
 * Shows read-only plain text with line numbers painted beside it. The numbers are drawn in a child
 * widget covering the strip that the viewport's left margin leaves free; its paint event calls
 * back into the view, which knows where each block stands. Scrolling and repaints of the text
 * reach that strip through updateRequest. A document comes from buildPlainTextDocument, is moved
 * to the view's thread by its maker, and is then handed to adoptDocument, which takes ownership.
 * The gutter is 0 pixels wide until setGutter gives it room.
 */
#include "screens/browser/viewers/numbered_text_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace vardelo::viewers {

namespace {

constexpr int kFontPixels = 14;

class Gutter : public QWidget {
  public:
    explicit Gutter(NumberedTextView* view) : QWidget(view), view_(view) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        view_->paintGutter(painter, event->rect());
    }

  private:
    NumberedTextView* view_;
};

}  // namespace

QFont NumberedTextView::textFont() {
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(kFontPixels);
    return f;
}

QTextDocument* buildPlainTextDocument(const QString& text) {
    auto* document = new QTextDocument;
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->setDefaultFont(NumberedTextView::textFont());
    document->setPlainText(text);
    // Set after the text: the plain layout then only marks the blocks as not laid out.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    return document;
}

NumberedTextView::NumberedTextView(QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    setFont(textFont());
    // A non-zero dy means the text scrolled, so the gutter's pixels shift by the same amount and
    // stay level with their lines; otherwise just the changed rows are repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
}

// Negative values count as 0. With 55 and 15 the text starts 55 pixels in and the numbers end at
// pixel 40.
void NumberedTextView::setGutter(int width, int rightMargin) {
    gutterWidth_ = std::max(0, width);
    gutterMargin_ = std::max(0, rightMargin);
    setViewportMargins(gutterWidth_, 0, 0, 0);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), gutterWidth_, r.height()));
    gutter_->update();
}

void NumberedTextView::setGutterColors(const QColor& text, const QColor& background) {
    gutterColor_ = text;
    gutterBackground_ = background;
    gutter_->update();
}

QColor NumberedTextView::gutterTextColor() const {
    if (gutterColor_.isValid()) return gutterColor_;
    QColor faded = palette().color(QPalette::Text);
    faded.setAlphaF(0.45f);
    return faded;
}

QColor NumberedTextView::gutterBackgroundColor() const {
    return gutterBackground_.isValid() ? gutterBackground_ : palette().color(QPalette::Base);
}

void NumberedTextView::adoptDocument(QTextDocument* built) {
    // A child of the view: the view deletes it with itself or when it is replaced.
    built->setParent(this);
    setDocument(built);
    // The gutter paints with the view's font, so the document takes it too and the line heights
    // agree.
    document()->setDefaultFont(font());
}

void NumberedTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), gutterWidth_, r.height()));
}

// Walks down from the first visible block, whose top may be negative when it is partly scrolled
// off. With blocks 17 high from -4 and an area of rows 20 to 29, the block at -4 ends at 13 and is
// skipped, the one at 13 is drawn, and the one at 30 ends the loop.
void NumberedTextView::paintGutter(QPainter& painter, const QRect& area) {
    painter.fillRect(area, gutterBackgroundColor());
    painter.setFont(font());
    painter.setPen(gutterTextColor());
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= area.bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= area.top())
            painter.drawText(0, top, gutterWidth_ - gutterMargin_, lineHeight,
                             Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        top += height;
        block = block.next();
    }
}

// A block's length includes its separator, so a laid out "abc" counts as 4.
qsizetype NumberedTextView::laidOutCharacters() const {
    qsizetype count = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        if (block.layout() && block.layout()->lineCount() > 0) count += block.length();
    return count;
}

}  // namespace vardelo::viewers
