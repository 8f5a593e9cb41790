#pragma once

// Styles and colours of a JSON tree, the per-value overrides, and the runs that mark search
// hits in a text.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vardelo::json_explorer {

struct JsonTextStyle {
    QColor color;
    QColor background;  // invalid: none
    int weight = 400;
    bool underline = false;
    QString family = QStringLiteral("Inconsolata");
    int pixelSize = 14;

    QFont font() const;
    bool operator==(const JsonTextStyle&) const = default;
};
std::size_t qHash(const JsonTextStyle& style, std::size_t seed = 0);

struct DataExplorerTheme {
    JsonTextStyle objectKeyStyle;
    JsonTextStyle leafKeyStyle;
    JsonTextStyle valueStyle;
    JsonTextStyle keyMatchStyle;
    JsonTextStyle valueMatchStyle;
    JsonTextStyle focusedKeyMatchStyle;
    JsonTextStyle focusedValueMatchStyle;
    QColor guideLineColor;
    double indentStep = 8;
    double leafIndentFactor = 4;
    QColor hoverColor;

    // The values the JSON viewer uses, from the colours of a palette: body text is
    // WindowText, the on-inverse-surface colour ToolTipText (Window where it is unset).
    static DataExplorerTheme forPalette(const QPalette& palette);

    bool operator==(const DataExplorerTheme&) const = default;
};
std::size_t qHash(const DataExplorerTheme& theme, std::size_t seed = 0);

// Per-value style and tap action of a leaf row.
struct PropertyOverrides {
    JsonTextStyle style;
    std::function<void()> onTap;
};

// One stretch of a text in one style.
struct HighlightRun {
    int start = 0;
    int length = 0;
    JsonTextStyle style;
    bool operator==(const HighlightRun&) const = default;
};

// The text cut into runs: occurrences of the term (compared in lower case, without
// overlap) in the focused or the other-hit style, the rest in the base style.
std::vector<HighlightRun> highlightedRuns(const QString& text, const QString& term,
                                          const JsonTextStyle& base,
                                          const JsonTextStyle& focusedHit,
                                          const JsonTextStyle& otherHit,
                                          std::optional<int> focusedOffset);

// Inconsolata where installed, else the system's monospace family.
QFont monospaceFont(int pixelSize);

}  // namespace vardelo::json_explorer
