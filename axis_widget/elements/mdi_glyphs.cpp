/*
 * Picks an icon by code point when the font is available and has the glyph, and falls back to a
 * named icon otherwise.
 */
#include "axis_widget/elements/mdi_glyphs.h"

#include <QFontMetrics>

#include "ui_common/icons.h"

namespace vardelo::axis {

bool mdiHasGlyph(char32_t codePoint) {
    if (!ui::iconFontAvailable(ui::IconSet::MaterialDesignIcons)) return false;
    // The 24 serves only this lookup; the icon is drawn at the caller's size.
    const QFontMetrics metrics(ui::iconFont(ui::IconSet::MaterialDesignIcons, 24));
    return metrics.inFontUcs4(uint(codePoint));
}

QIcon mdiIconOr(char32_t codePoint, const QString& fallbackName, const QColor& color, int size) {
    if (mdiHasGlyph(codePoint)) return ui::mdiIcon(codePoint, color, size);
    return ui::materialIcon(fallbackName, color, size);
}

}  // namespace vardelo::axis
