#pragma once

// Icons drawn from icon fonts: Material Icons by ligature name (Debian's
// fonts-material-design-icons-iconfont), Material Symbols by code point (npm's
// material-symbols, in the project's node_modules) and Material Design Icons by code
// point (Debian's fonts-materialdesignicons-webfont, version 1.6: its code points).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace vardelo::ui {

enum class IconSet { MaterialIcons, MaterialSymbols, MaterialDesignIcons };

// An invalid colour means the application palette's text colour.
QIcon materialIcon(const QString& name, const QColor& color = {}, int size = 24);
QIcon materialSymbol(char32_t codePoint, const QColor& color = {}, int size = 24);
QIcon mdiIcon(char32_t codePoint, const QColor& color = {}, int size = 24);

// The font of the set at the pixel size; the application's default font when the set's
// font file was not found.
QFont iconFont(IconSet set, int pixelSize);
// Whether the set's font file was found and loaded.
bool iconFontAvailable(IconSet set);
// Files tried for the set, in order.
QStringList iconFontCandidates(IconSet set);

}  // namespace vardelo::ui
