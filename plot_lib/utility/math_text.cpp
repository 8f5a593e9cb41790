/*
 * Splits a label into plain parts and formulas, turns both into styled runs grouped in lines, and
 * measures, shortens and draws them. The constructor scans the text and hands formulas to a
 * recursive parser, which sends its pieces back through a callback into the same addRun that takes
 * the plain parts. Measuring then sets the run positions, line heights and total size that eliding
 * and painting rely on, so a change to the runs has to be followed by a new measurement. Runs go
 * to the last line, so one line must exist before the first run.
 */
#include "plot_lib/utility/math_text.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include <QFontMetricsF>
#include <QPainter>

namespace vardelo::plot {

namespace {

// Keys are command names without the backslash. The table is built on the first call and shared
// afterwards.
const std::unordered_map<QString, QString>& symbolTable() {
    static const std::unordered_map<QString, QString> table{
        {"alpha", "α"},   {"beta", "β"},     {"gamma", "γ"},   {"delta", "δ"},     {"epsilon", "ε"},
        {"varepsilon", "ε"}, {"zeta", "ζ"},  {"eta", "η"},     {"theta", "θ"},     {"vartheta", "ϑ"},
        {"iota", "ι"},    {"kappa", "κ"},    {"lambda", "λ"},  {"mu", "μ"},        {"nu", "ν"},
        {"xi", "ξ"},      {"pi", "π"},       {"rho", "ρ"},     {"sigma", "σ"},     {"tau", "τ"},
        {"upsilon", "υ"}, {"phi", "φ"},      {"varphi", "φ"},  {"chi", "χ"},       {"psi", "ψ"},
        {"omega", "ω"},   {"Gamma", "Γ"},    {"Delta", "Δ"},   {"Theta", "Θ"},     {"Lambda", "Λ"},
        {"Xi", "Ξ"},      {"Pi", "Π"},       {"Sigma", "Σ"},   {"Phi", "Φ"},       {"Psi", "Ψ"},
        {"Omega", "Ω"},   {"cdot", "·"},     {"times", "×"},   {"pm", "±"},        {"mp", "∓"},
        {"infty", "∞"},   {"circ", "°"},     {"degree", "°"},  {"partial", "∂"},   {"nabla", "∇"},
        {"angle", "∠"},   {"approx", "≈"},   {"sim", "∼"},     {"leq", "≤"},       {"geq", "≥"},
        {"neq", "≠"},     {"propto", "∝"},   {"sqrt", "√"},    {"int", "∫"},       {"sum", "∑"},
        {"AA", "Å"},      {"hbar", "ħ"},     {"ell", "ℓ"},     {"prime", "′"},     {"to", "→"},
        {"rightarrow", "→"}, {"leftarrow", "←"}, {"mathcal{F}", "ℱ"}, {"%", "%"},   {"$", "$"},
        {"{", "{"},       {"}", "}"},        {"_", "_"},       {"#", "#"},         {"&", "&"},
        {";", QString(QChar(0x2005))},  // thick-ish thin space of the formula language
        {",", QString(QChar(0x2009))},       {":", QString(QChar(0x2005))},        {"!", QString()},
        {" ", " "},       {"quad", QString(QChar(0x2003))}, {"qquad", QString(2, QChar(0x2003))},
    };
    return table;
}

// Text styles inside one formula: nested groups inherit; sub- and superscripts shrink.
struct MathState {
    // In pixels and left unrounded, so nested scripts shrink from the exact size; only the font
    // made for a piece is rounded.
    double size;
    double shift;
    int depth = 0;  // groups, scripts and fractions around this atom
};

// Formulas come from file attributes: nesting beyond this is set as plain text, and a script
// moves at most this many base sizes off the baseline.
constexpr int kMaxFormulaDepth = 32;
constexpr double kMaxShiftInSizes = 1.5;

class FormulaParser {
  public:
    // Keeps a reference to the source, which therefore has to outlive the parser. The sink gets
    // the pieces in reading order.
    FormulaParser(const QString& src, std::function<void(const QString&, double size, double shift)> sink)
        : src_(src), emit_(std::move(sink)) {}

    void run(double size) {
        base_ = size;
        while (pos_ < src_.size()) atom({size, 0, 0});
    }

  private:
    // One atom: a group, a command, a script or a character.
    void atom(MathState state) {
        // Reached when an argument is missing at the end, as in "x^"; nothing is emitted then.
        if (pos_ >= src_.size()) return;
        // Bounds the recursion: a formula with thousands of opening braces would otherwise use up
        // the call stack.
        if (state.depth > kMaxFormulaDepth) {  // the rest as it stands
            emit_(src_.mid(pos_), state.size, state.shift);
            pos_ = src_.size();
            return;
        }
        const QChar c = src_[pos_];
        if (c == '{') {
            ++state.depth;
            // The state is a copy, so size and shift go back to the outer values once the group
            // ends. A group without a closing brace runs to the end of the formula.
            ++pos_;
            while (pos_ < src_.size() && src_[pos_] != '}') atom(state);
            if (pos_ < src_.size()) ++pos_;
            return;
        }
        if (c == '}') {  // stray closing brace: shown as it is
            ++pos_;
            emit_(QStringLiteral("}"), state.size, state.shift);
            return;
        }
        if (c == '^' || c == '_') {
            ++pos_;
            // With a base of 17, a superscript gets size 11.9 and shift -6.8, and a superscript on
            // that one gets 8.33 and -11.56. The size stops shrinking at 6, while the shift is
            // held within 25.5 either way.
            const double size = std::max(6.0, state.size * 0.7);
            const double limit = kMaxShiftInSizes * base_;
            const double shift =
                std::clamp(state.shift + (c == '^' ? -state.size * 0.4 : state.size * 0.2), -limit, limit);
            // Exactly one atom takes the script style: "x^10" raises only the 1, "x^{10}" raises
            // both digits.
            atom({size, shift, state.depth + 1});
            return;
        }
        if (c == '\\') {
            command(state);
            return;
        }
        ++pos_;
        emit_(QString(c), state.size, state.shift);
    }

    void command(MathState state) {
        ++pos_;  // the backslash
        if (pos_ >= src_.size()) {
            emit_(QStringLiteral("\\"), state.size, state.shift);
            return;
        }
        // Letters are taken as far as they go, so "\alphax" is the unknown command "alphax" and
        // not alpha followed by x. Any other character is a name by itself, as in "\,".
        QString name;
        if (src_[pos_].isLetter()) {
            while (pos_ < src_.size() && src_[pos_].isLetter()) name += src_[pos_++];
        } else {
            name = src_[pos_++];
        }
        if (name == "mathrm" || name == "text" || name == "mathbf" || name == "mathit" || name == "operatorname" ||
            name == "left" || name == "right" || name == "displaystyle") {
            return;  // the argument (or delimiter) that follows is set as it is
        }
        if (name == "mathcal" && src_.mid(pos_, 3) == "{F}") {
            pos_ += 3;
            emit_(QStringLiteral("ℱ"), state.size, state.shift);
            return;
        }
        // Set on one line with a slash: "\frac{a}{b}" reads a/b. Both atoms are read from the
        // shared position, one after the other.
        if (name == "frac") {
            ++state.depth;
            atom(state);
            emit_(QStringLiteral("/"), state.size, state.shift);
            atom(state);
            return;
        }
        const QString symbol = mathSymbol(name);
        // Null means unknown, while an empty symbol is a known command that shows nothing, such as
        // "\!". Testing isEmpty here would print that one as plain text.
        if (!symbol.isNull()) {
            emit_(symbol, state.size, state.shift);
            // A command name ends at the first non-letter; one space after it is not shown.
            if (name[0].isLetter() && pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
            return;
        }
        emit_(QStringLiteral("\\") + name, state.size, state.shift);  // unknown: plain text
    }

    const QString& src_;
    // Shared by all the recursive calls. Each atom moves it forward by at least one character
    // while text is left, which is what ends the loops.
    qsizetype pos_ = 0;
    double base_ = 0;
    std::function<void(const QString&, double, double)> emit_;
};

}  // namespace

QString mathSymbol(const QString& command) {
    const auto& table = symbolTable();
    const auto it = table.find(command);
    // The table holds a null text for "!"; it is turned into an empty one here so that callers can
    // tell it from a command that was not found.
    return it == table.end() ? QString() : (it->second.isNull() ? QString("") : it->second);
}

MathText::MathText(const QString& text, const QFont& baseFont, const QColor& baseColor, double formulaPixelSize,
                   const QColor& formulaColor)
    : baseFont_(baseFont), baseColor_(baseColor), formulaFont_(baseFont), formulaColor_(formulaColor) {
    // Rounded to the nearest whole pixel and at least 1, because QFont accepts only pixel sizes
    // above zero.
    formulaFont_.setPixelSize(std::max(1, static_cast<int>(formulaPixelSize + 0.5)));
    lines_.emplace_back();
    qsizetype i = 0;
    QString plain;
    while (i < text.size()) {
        // Seen only outside formulas, since a formula is skipped as a whole up to its closing
        // sign. So "\nu" within dollar signs stays the Greek letter, while in plain text it is a
        // line break followed by u.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            addPlain(plain);
            plain.clear();
            newLine();
            i += 2;
            continue;
        }
        // Has to come before the test for a bare dollar sign, so that an escaped one is shown and
        // opens no formula.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '$') {
            plain += '$';
            i += 2;
            continue;
        }
        if (text[i] == '$') {
            const bool display = i + 1 < text.size() && text[i + 1] == '$';
            const QString delimiter = display ? QStringLiteral("$$") : QStringLiteral("$");
            const qsizetype start = i + delimiter.size();
            const qsizetype end = text.indexOf(delimiter, start);
            if (end < 0) {  // no closing sign: the rest is plain text
                plain += text.mid(i);
                break;
            }
            // The plain text collected so far goes in first, otherwise it would end up behind the
            // formula.
            addPlain(plain);
            plain.clear();
            // A display formula gets a line of its own: "a$$x$$b" gives the three lines a, x and
            // b. At the start of an empty line no extra break is added, so "$$x$$" has no blank
            // line above it.
            if (display && !lines_.back().runs.empty()) newLine();
            addFormula(text.mid(start, end - start), display);
            if (display) {
                lines_.back().centred = true;
                newLine();
            }
            i = end + delimiter.size();
            continue;
        }
        plain += text[i++];
    }
    addPlain(plain);
    finish();
}

void MathText::addPlain(const QString& text) {
    if (!text.isEmpty()) addRun(text, baseFont_, baseColor_, 0, false);
}

void MathText::addFormula(const QString& source, bool /*display*/) {
    const double base = formulaFont_.pixelSize();
    // The callback captures this and runs only during parser.run below, so it does not outlive the
    // object.
    FormulaParser parser(source, [this](const QString& piece, double size, double shift) {
        QFont font = formulaFont_;
        font.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
        addRun(piece, font, formulaColor_, shift, true);
    });
    parser.run(base);
}

void MathText::addRun(const QString& input, const QFont& font, const QColor& color, double shift, bool formula) {
    // Laying out text costs per character, on every paint: what could never be read is not set.
    if (cut_) return;
    QString text = input;
    // The count runs over the whole text, not per run. With 9990 characters set, a piece of 20
    // keeps its first 10 plus the ellipsis, and later pieces are dropped by the test on cut_.
    if (shownChars_ + text.size() > kMaxMathTextChars) {
        text = text.left(kMaxMathTextChars - shownChars_) + QChar(0x2026);
        cut_ = true;
    }
    shownChars_ += text.size();
    Line& line = lines_.back();
    // Pieces of the same style join into one run, so text shaping sees whole words.
    if (!line.runs.empty()) {
        Run& last = line.runs.back();
        if (last.font == font && last.color == color && last.shift == shift && last.formula == formula) {
            last.text += text;
            return;
        }
    }
    // The x of 0 is a placeholder until measure sets it.
    line.runs.push_back({text, font, color, 0, shift, formula});
}

void MathText::newLine() { lines_.emplace_back(); }

void MathText::finish() {
    // Measured before the trailing line is dropped; that line has width 0, so only the height
    // needs correcting. An empty text keeps its one line and so has the height of the base font.
    measure();
    // A trailing empty line from a closing display formula takes no room.
    if (lines_.size() > 1 && lines_.back().runs.empty()) {
        size_.setHeight(size_.height() - lines_.back().ascent - lines_.back().descent);
        lines_.pop_back();
    }
}

void MathText::elide(double maxWidth) {
    // Written as a negation so that a NaN maxWidth also leaves the text as it is.
    if (!(size_.width() > maxWidth)) return;
    const QString ellipsis(QChar(0x2026));
    for (Line& line : lines_) {
        if (line.width <= maxWidth) continue;
        for (std::size_t k = 0; k < line.runs.size(); ++k) {
            Run& run = line.runs[k];
            const QFontMetricsF metrics(run.font);
            // With maxWidth 100, a run starting at 60 and an ellipsis 10 wide, 30 remain for the
            // run's own text. The start x comes from the last measurement.
            const double room = maxWidth - run.x - metrics.horizontalAdvance(ellipsis);
            // Goes on to the next run while this one fits together with an ellipsis. The last run
            // is not passed over: the line is known to be too wide, so the cut has to fall there
            // at the latest.
            if (metrics.horizontalAdvance(run.text) <= room && k + 1 < line.runs.size()) continue;
            // The longest start of this run that leaves room for the ellipsis.
            // (A glyph is taken as at least a pixel wide, so a very long run is never measured whole.)
            qsizetype lo = 0, hi = std::min<qsizetype>(run.text.size(), qsizetype(std::max(0.0, room)) + 1);
            while (lo < hi) {
                // Rounded up on purpose: with lo 0 and hi 1 it tries 1, whereas rounding down
                // would try 0 again and never end. The first lo characters are known to fit, or lo
                // is 0.
                const qsizetype mid = (lo + hi + 1) / 2;
                if (metrics.horizontalAdvance(run.text.left(mid)) <= room)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            // With no room at all lo stays 0 and the run becomes the ellipsis alone.
            run.text = run.text.left(lo) + ellipsis;
            line.runs.resize(k + 1);
            break;
        }
    }
    measure();
}

void MathText::elideKeeping(double maxWidth, const MathText& tail) {
    // The constructor leaves at least one line, so an empty list means a text whose contents were
    // moved away.
    if (tail.lines_.empty()) {
        elide(maxWidth);
        return;
    }
    // With maxWidth 200 and a tail 60 wide, the text is cut to 140. The tail itself is not cut, so
    // one wider than maxWidth still makes the result too wide.
    elide(std::max(0.0, maxWidth - tail.size_.width()));
    if (lines_.empty()) lines_.emplace_back();
    for (std::size_t k = 0; k < tail.lines_.size(); ++k) {
        if (k > 0) lines_.emplace_back();
        for (const Run& run : tail.lines_[k].runs) lines_.back().runs.push_back(run);
    }
    // The copied runs still carry the x they had in the tail, and it has to be counted again from
    // the start of the joined line.
    measure();
}

void MathText::measure() {
    double width = 0, height = 0;
    const QFontMetricsF baseMetrics(baseFont_);
    for (Line& line : lines_) {
        double x = 0;
        // Starting from the base font gives a line without runs its normal height.
        line.ascent = baseMetrics.ascent();
        line.descent = baseMetrics.descent();
        for (Run& run : line.runs) {
            const QFontMetricsF metrics(run.font);
            run.x = x;
            x += metrics.horizontalAdvance(run.text);
            // A shift upwards is negative, so subtracting it makes the line taller: ascent 12 with
            // shift -6.8 needs 18.8. A subscript adds to the descent in the same way.
            line.ascent = std::max(line.ascent, metrics.ascent() - run.shift);
            line.descent = std::max(line.descent, metrics.descent() + run.shift);
        }
        line.width = x;
        width = std::max(width, x);
        height += line.ascent + line.descent;
    }
    size_ = QSizeF(width, height);
}

void MathText::paint(QPainter& painter) const {
    // Font and pen are changed for each run; save and restore give the caller its own back.
    painter.save();
    double y = 0;
    for (const Line& line : lines_) {
        const double x0 = line.centred ? (size_.width() - line.width) / 2 : 0;
        const double baseline = y + line.ascent;
        for (const Run& run : line.runs) {
            painter.setFont(run.font);
            painter.setPen(run.color);
            painter.drawText(QPointF(x0 + run.x, baseline + run.shift), run.text);
        }
        y += line.ascent + line.descent;
    }
    painter.restore();
}

// Built from the runs, so it gives the text after cutting and eliding, with symbols in place of
// commands.
QString MathText::shownText() const {
    QStringList out;
    for (const Line& line : lines_) {
        QString text;
        for (const Run& run : line.runs) text += run.text;
        out << text;
    }
    return out.join('\n');
}

}  // namespace vardelo::plot
