// The colours and text styles the plot widgets draw with. The screens hand one in; the
// default is the light theme, so painters and tests work without an application.
#pragma once

#include <optional>

#include <QColor>
#include <QFont>

namespace vardelo::plot {

struct TextStyle {
    QFont font;
    std::optional<QColor> color;  // none: the painter's default for that place
};

struct PlotTheme {
    bool isDark = false;
    QColor surface{0xFF, 0xFB, 0xFE};
    QColor onSurface{0x1C, 0x1B, 0x1F};
    std::optional<QColor> onInverseSurface;  // background of a plot view; surface when none
    std::optional<QColor> bodyMediumColor;   // tick marks, grid and frame; black when none
    QColor primary{0x67, 0x50, 0xA4};
    QColor primaryContainer{0xEA, 0xDD, 0xFF};
    QColor outline{0x79, 0x74, 0x7E};
    QColor error{0xB3, 0x26, 0x1E};
    QColor errorContainer{0xF9, 0xDE, 0xDC};
    QColor onErrorContainer{0x41, 0x0E, 0x0B};
    TextStyle labelSmall;   // tick labels, legend
    TextStyle labelMedium;  // offset texts
    TextStyle labelLarge;   // axis titles

    QColor textColor() const { return bodyMediumColor.value_or(QColor(Qt::black)); }
    QColor viewBackground() const { return onInverseSurface.value_or(surface); }

    // Light theme with the application's sans font (or the given family).
    static PlotTheme light(const QString& family = QString());
    static PlotTheme dark(const QString& family = QString());
};

// A font of the family at a pixel size and weight.
QFont plotFont(const QString& family, int pixelSize, QFont::Weight weight = QFont::Normal);

}  // namespace vardelo::plot
