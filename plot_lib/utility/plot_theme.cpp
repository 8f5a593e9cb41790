/*
 * Builds the light and dark sets of colours and label fonts for the plots. The dark theme starts
 * as a copy of the light one and replaces its colours, so both share the same font sizes and
 * weights. A colour set only in the light theme would show up unchanged in the dark one.
 */
#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

QFont plotFont(const QString& family, int pixelSize, QFont::Weight weight) {
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

PlotTheme PlotTheme::light(const QString& family) {
    PlotTheme theme;
    theme.bodyMediumColor = QColor(0x1C, 0x1B, 0x1F);
    theme.onInverseSurface = QColor(0xF4, 0xEF, 0xF4);
    theme.labelSmall = {plotFont(family, 11, QFont::Medium), QColor(0x1C, 0x1B, 0x1F)};
    theme.labelMedium = {plotFont(family, 12, QFont::Medium), QColor(0x1C, 0x1B, 0x1F)};
    theme.labelLarge = {plotFont(family, 14, QFont::Medium), QColor(0x1C, 0x1B, 0x1F)};
    return theme;
}

PlotTheme PlotTheme::dark(const QString& family) {
    PlotTheme theme = light(family);
    theme.isDark = true;
    theme.surface = QColor(0x1C, 0x1B, 0x1F);
    theme.onSurface = QColor(0xE6, 0xE1, 0xE5);
    theme.onInverseSurface = QColor(0x31, 0x30, 0x33);
    theme.bodyMediumColor = QColor(0xE6, 0xE1, 0xE5);
    theme.primary = QColor(0xD0, 0xBC, 0xFF);
    theme.primaryContainer = QColor(0x4F, 0x37, 0x8B);
    theme.outline = QColor(0x93, 0x8F, 0x99);
    theme.error = QColor(0xF2, 0xB8, 0xB5);
    theme.errorContainer = QColor(0x8C, 0x1D, 0x18);
    theme.onErrorContainer = QColor(0xF9, 0xDE, 0xDC);
    // The copied label styles still have the light theme's text colour, which equals the dark
    // surface. Must run after onSurface is set.
    for (TextStyle* style : {&theme.labelSmall, &theme.labelMedium, &theme.labelLarge}) style->color = theme.onSurface;
    return theme;
}

}  // namespace vardelo::plot
