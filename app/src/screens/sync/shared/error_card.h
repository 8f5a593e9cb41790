#pragma once

// Pieces the console's error views share: the framed, selectable monospace info section, a
// collapsible card whose body is built on its first expansion, and the error card made of
// both (an error icon, a bold title cut after two lines, a subtitle, and its sections).

#include <QFrame>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QAbstractItemDelegate;
class QPainter;
class QAbstractItemModel;
class QLabel;
class QTreeView;
class QVBoxLayout;

namespace vardelo {

// The label followed by ":" over the text in a framed box as wide as its parent, as
// selectable plain monospace text of 11 points; a long text in a read-only text view of a
// bounded height that scrolls.
QWidget* buildInfoSection(const QString& label, const QString& text, QWidget* parent);

// The lines a text takes in `width` at most `maxLines` of them, the last one cut with an
// ellipsis when the text goes on.
QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines);

// Plain text drawn on at most a given number of lines, the rest cut with an ellipsis. Only a
// bounded prefix of the text is laid out, once per width.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QStringList shownLines() const;
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QStringList& linesFor(int width) const;

    QString text_;
    int maxLines_;
    QColor color_;
    mutable int cachedWidth_ = -1;
    mutable QFont cachedFont_;
    mutable QStringList cachedLines_;
};

// A card with a header row (leading icon, content, chevron) that expands on a click into
// the body its builder makes, once.
class ExpandableCard : public QFrame {
    Q_OBJECT
public:
    using BodyBuilder = std::function<QWidget*(QWidget* parent)>;

    ExpandableCard(const QIcon& leading, int iconSize, QWidget* headerContent, BodyBuilder body, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QWidget* headerRow() const { return header_; }
    // Null until first expanded.
    QWidget* body() const { return body_; }
    // A frame of the given width in the colour, rounded by 4; no width: none.
    void setBorder(int width, const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* header_;
    QLabel* chevron_;
    BodyBuilder builder_;
    QWidget* body_ = nullptr;
    QVBoxLayout* layout_;
    bool expanded_ = false;
};

// The font at a pixel size, bold or not; the fixed-width system font at a pixel size.
QFont pixelFont(QFont font, int px, bool bold = false);
QFont monoPixelFont(int px);

// The first lines of a long text, each a bounded prefix; "…" at the end when cut.
QString firstLines(const QString& text, int lines);

// A tree of painted cards over the model: no header or frame, scrolled by pixels, a click on
// a row with children opens or closes it, Ctrl+C copies the current row's text of
// `fullTextRole` (the rows paint bounded prefixes).
QTreeView* makeCardTree(QAbstractItemModel* model, QAbstractItemDelegate* delegate, int fullTextRole, QWidget* parent);

// A painted section inside `inner`: the label followed by ":" in bold `labelFont`, under it
// the text's lines in `mono`, each cut to the width. Colours from the scheme of `widget`.
void paintSection(QPainter* painter, const QRect& inner, const QFont& labelFont, const QFont& mono, const QString& label,
                  const QString& text, const QWidget* widget);

// An error card: the error icon, the title in bold in the error colour on at most two lines,
// the subtitle under it; expanded, one info section per (label, text), 16 apart.
ExpandableCard* makeErrorCard(const QIcon& leading, const QString& title, QWidget* subtitle,
                              std::vector<std::pair<QString, QString>> sections, QWidget* parent);

}  // namespace vardelo
