// Material Design Icons by code point, with a Material Icons stand-in for the code points
// that the installed Material Design Icons font (Debian's 1.6) does not have.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace vardelo::axis {

// Whether the installed Material Design Icons font draws the code point.
bool mdiHasGlyph(char32_t codePoint);
// The code point's icon, or the named Material Icons icon when the font lacks it.
QIcon mdiIconOr(char32_t codePoint, const QString& fallbackName, const QColor& color, int size);

}  // namespace vardelo::axis
