#pragma once

// Pieces the console's card views share: a collapsible card whose body is built on its first
// expansion, and the painted card trees of the error records and the sync log (their fonts,
// bounded first lines, section painting and tree set-up).

#include <QModelIndex>
#include <QStringList>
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

// The lines a text takes in `width` at most `maxLines` of them, the last one cut with an
// ellipsis when the text goes on.
QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines);

// A card with a header row (leading icon, content, chevron) that expands on a click into
// the body its builder makes, once.
class ExpandableCard : public QFrame {
    Q_OBJECT
  public:
    using BodyBuilder = std::function<QWidget*(QWidget* parent)>;

    ExpandableCard(const QIcon& leading, int iconSize, QWidget* headerContent, BodyBuilder body,
                   QWidget* parent = nullptr);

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
QTreeView* makeCardTree(QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                        int fullTextRole, QWidget* parent);

// The lines a section shows in `width` pixels: each line of the text wrapped (anywhere when
// a word is longer than the width), at most kMaxSectionLines, the last ending in "…" when cut.
inline constexpr int kMaxSectionLines = 400;
// At most this much of a section's text goes into the box a double click opens to select it.
inline constexpr int kSectionTextLimit = 200000;
QStringList sectionLines(const QString& text, const QFont& mono, int width);
// The text width of a section row of a card tree, for a delegate's size hint: the column's
// width less the row's indentation and the card's `chrome` pixels.
int sectionTextWidth(const QWidget* view, const QModelIndex& index, int chrome);

// A painted section inside `inner`: the label followed by ":" in bold `labelFont`, under it
// the text's lines in `mono`, wrapped at the width (sectionLines). Colours from the scheme of
// `widget`.
void paintSection(QPainter* painter, const QRect& inner, const QFont& labelFont, const QFont& mono,
                  const QString& label, const QString& text, const QWidget* widget);

}  // namespace vardelo
