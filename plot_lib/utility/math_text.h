// A small formula-aware text: plain parts, inline formulas between "$", display formulas
// between "$$", and the two characters backslash and n as line breaks. Formulas know Greek
// letters, sub- and superscripts, thin spaces and the common symbols; anything else is set
// as plain text. This is the one place that knows the formula language.
#pragma once

#include <vector>

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;

namespace vardelo::plot {

class MathText {
  public:
    // Plain parts in baseFont / baseColor, formulas at formulaPixelSize in formulaColor.
    MathText(const QString& text, const QFont& baseFont, const QColor& baseColor, double formulaPixelSize,
             const QColor& formulaColor);

    QSizeF size() const { return size_; }
    // Cuts every line wider than maxWidth and ends it with "…"; a text that fits is kept.
    void elide(double maxWidth);
    // Cuts this text so that it and tail fit maxWidth, then sets tail whole after it on the
    // last line: a unit such as "(kcounts)" stays readable however long the label is.
    void elideKeeping(double maxWidth, const MathText& tail);
    // Draws with the top left corner at the painter's origin.
    void paint(QPainter& painter) const;
    // The text as shown, without styling (lines joined by "\n"); for tests and accessibility.
    QString shownText() const;

    struct Run {
        QString text;
        QFont font;
        QColor color;
        double x = 0;      // from the line's start
        double shift = 0;  // baseline shift, negative is up
        bool formula = false;
    };
    struct Line {
        std::vector<Run> runs;
        double width = 0, ascent = 0, descent = 0;
        bool centred = false;  // a display formula stands on its own line, centred
    };
    const std::vector<Line>& lines() const { return lines_; }

  private:
    void addPlain(const QString& text);
    void addFormula(const QString& source, bool display);
    void addRun(const QString& text, const QFont& font, const QColor& color, double shift, bool formula);
    void newLine();
    void finish();
    void measure();

    QFont baseFont_;
    QColor baseColor_;
    QFont formulaFont_;
    QColor formulaColor_;
    std::vector<Line> lines_;
    QSizeF size_;
    qsizetype shownChars_ = 0;
    bool cut_ = false;
};

// At most this many characters are set; a longer text (a label from a file, say) ends in "…".
inline constexpr qsizetype kMaxMathTextChars = 10000;

// The symbol a formula command stands for ("alpha" -> "α"), or a null text.
QString mathSymbol(const QString& command);

}  // namespace vardelo::plot
