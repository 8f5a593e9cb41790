#pragma once

// A read-only plain text view with a gutter of line numbers, shared by the text and the code
// viewers. It lays out only the lines it shows (a QPlainTextEdit lays out by block), so a
// long or wide text costs what is on the screen, not what is in the file.

#include <QColor>
#include <QPlainTextEdit>

class QTextBlock;
class QTextDocument;

namespace vardelo::viewers {

class NumberedTextView : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit NumberedTextView(QWidget* parent = nullptr);

    // The numbers stand right-aligned in a column `width` pixels wide, `rightMargin` pixels
    // before the text.
    void setGutter(int width, int rightMargin);
    int gutterWidth() const { return gutterWidth_; }
    // Fixed gutter colours (a code theme's); invalid ones take the palette's text at 45 %
    // over its base, read at paint time so that a theme switch reaches them.
    void setGutterColors(const QColor& text, const QColor& background);
    QColor gutterTextColor() const;
    QColor gutterBackgroundColor() const;
    // Shows a document built elsewhere (on a worker, then moved to this thread); it must
    // have a QPlainTextDocumentLayout. The view takes it over.
    void adoptDocument(QTextDocument* document);
    // Draws the gutter's numbers of the visible lines into any painter.
    void paintGutter(QPainter& painter, const QRect& area);
    // Where a line stands in the viewport.
    QRectF lineGeometry(const QTextBlock& block) const {
        return blockBoundingGeometry(block).translated(contentOffset());
    }
    // Tests: how many characters are laid out (the lines that have been shown).
    qsizetype laidOutCharacters() const;

    static QFont textFont();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* gutter_;
    int gutterWidth_ = 0;
    int gutterMargin_ = 0;
    QColor gutterColor_;
    QColor gutterBackground_;
};

// A plain text document for a NumberedTextView, made on the calling thread; the caller
// moves it to the thread that shows it.
QTextDocument* buildPlainTextDocument(const QString& text);

}  // namespace vardelo::viewers
