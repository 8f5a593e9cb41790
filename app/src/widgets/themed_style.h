#pragma once

// Style sheets that follow a theme switch. A style sheet fixes the palette of its widget and
// of everything under it when it is applied, so after a switch those widgets would keep the
// old theme's texts and the sheet's own colours; these set the sheet again, built from the new
// theme's scheme.

#include <QColor>
#include <QString>

#include <functional>

#include "settings/theme_notifier.h"

class QWidget;

namespace vardelo {

// The scheme of the application's palette, the theme's: widgets under a style sheet do not
// follow it themselves.
ColorScheme currentScheme();

// Sets the sheet built from the current scheme, now and after every theme switch.
void setThemedStyleSheet(QWidget* widget, std::function<QString(const ColorScheme&)> build);
// Sets a sheet that names no colours of its own (or only palette roles), again after every switch.
void setThemedStyleSheet(QWidget* widget, const QString& sheet);

// The contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// What the tone at that opacity over the background looks like.
QColor blended(const QColor& tone, double alpha, const QColor& background);
// The tone for a text on the background: itself where it reads (4.5 : 1, with a little to
// spare), else the nearest shade of it towards black or white that does. Small type, whose
// strokes never reach their full colour, asks for more.
QColor readableOn(const QColor& tone, const QColor& background, double wanted = 4.6);

}  // namespace vardelo
