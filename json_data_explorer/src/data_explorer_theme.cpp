/*
 * Supplies the look of the explorer: style values become fonts and hash keys, a palette becomes a
 * complete theme, and a text with a search term becomes styled runs. forPalette builds each
 * JsonTextStyle through one local helper, so family, size and underline stay at that type's
 * defaults. The functions keep no state of their own, so a palette change calls for a new theme.
 */
#include "json_data_explorer/data_explorer_theme.h"

#include "json_data_explorer/data_explorer_store.h"

#include <QHashFunctions>

#include "ui_common/contrast.h"

namespace vardelo::json_explorer {

QFont monospaceFont(int pixelSize) {
    QFont font(QStringLiteral("Inconsolata"));
    font.setFamilies({QStringLiteral("Inconsolata"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    return font;
}

QFont JsonTextStyle::font() const {
    QFont f = family == QLatin1String("Inconsolata") ? monospaceFont(pixelSize) : QFont(family);
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setUnderline(underline);
    return f;
}

std::size_t qHash(const JsonTextStyle& style, std::size_t seed) {
    // An invalid colour still reports the rgba of opaque black, so a missing background is hashed
    // as 0 to keep the two apart.
    return qHashMulti(seed, style.color.rgba(), style.background.isValid() ? style.background.rgba() : 0u,
                      style.weight, style.underline, style.family, style.pixelSize);
}

std::size_t qHash(const DataExplorerTheme& t, std::size_t seed) {
    return qHashMulti(seed, t.objectKeyStyle, t.leafKeyStyle, t.valueStyle, t.guideLineColor.rgba(),
                      t.hoverColor.rgba(), t.indentStep, t.leafIndentFactor, t.keyMatchStyle,
                      t.valueMatchStyle, t.focusedKeyMatchStyle, t.focusedValueMatchStyle);
}

DataExplorerTheme DataExplorerTheme::forPalette(const QPalette& palette) {
    const QColor body = palette.color(QPalette::WindowText);
    auto withAlpha = [](QColor c, double opacity) {
        // Scales the alpha already there: 0.7 on an opaque colour gives 0.7, on one at 0.5 it
        // gives 0.35.
        c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
        return c;
    };
    auto style = [](QColor color, int weight, QColor background = {}) {
        JsonTextStyle s;
        s.color = color;
        s.weight = weight;
        s.background = background;
        return s;
    };
    const QColor matchBackground = QColor::fromRgba(0xFFFFEDAD);
    const QColor focusBackground = QColor::fromRgba(0xFFF29D0B);
    DataExplorerTheme theme;
    theme.objectKeyStyle = style(body, 700);
    theme.leafKeyStyle = style(withAlpha(body, 0.7), 700);
    // The orange accent, darkened where it would not read on a light page (the view is drawn
    // over the page's base or its window colour).
    const QColor value = ui::readableOn(
        ui::readableOn(QColor::fromRgba(0xFFFFAB40), palette.color(QPalette::Base)), palette.color(QPalette::Window));
    theme.valueStyle = style(value, 400);
    theme.keyMatchStyle = style(Qt::black, 700, matchBackground);
    theme.valueMatchStyle = style(QColor::fromRgba(0xFFCA442C), 700, matchBackground);
    theme.focusedKeyMatchStyle = style(Qt::black, 700, focusBackground);
    theme.focusedValueMatchStyle = style(Qt::black, 700, focusBackground);
    theme.guideLineColor = withAlpha(body, 0.5);
    theme.indentStep = 8;
    theme.leafIndentFactor = 4;
    const QColor onInverseSurface = palette.color(QPalette::ToolTipText);
    theme.hoverColor = onInverseSurface.isValid() ? onInverseSurface : palette.color(QPalette::Window);
    return theme;
}

// Cuts the text into adjoining runs that cover it from start to end. With "Banana" and "an" the
// hits are 1 and 3, giving base 0-1, hit 1-3, hit 3-5 and base 5-6. focusedOffset picks the one
// hit drawn as focusedHit. The hits have to come in ascending order without overlap, since at
// moves past each one.
std::vector<HighlightRun> highlightedRuns(const QString& text, const QString& term,
                                          const JsonTextStyle& base,
                                          const JsonTextStyle& focusedHit,
                                          const JsonTextStyle& otherHit,
                                          std::optional<int> focusedOffset) {
    std::vector<HighlightRun> runs;
    const QString lowerTerm = term.toLower();
    const std::vector<int> hits = searchTermMatchIndexes(text.toLower(), lowerTerm);
    int at = 0;
    const int length = static_cast<int>(text.size());
    for (int hit : hits) {
        if (hit > at)
            runs.push_back({at, hit - at, base});
        // Offsets come from the lowercased copy, so the length is cut to what the original text
        // has left: a hit at 4 in 5 characters is at most 1 long.
        const int hitLength = std::min(static_cast<int>(lowerTerm.size()), length - hit);
        runs.push_back({hit, hitLength, focusedOffset && *focusedOffset == hit ? focusedHit : otherHit});
        at = hit + hitLength;
    }
    // An empty text still yields one run of length 0, so the result is not empty.
    if (at < length || runs.empty())
        runs.push_back({at, length - at, base});
    return runs;
}

}  // namespace vardelo::json_explorer
