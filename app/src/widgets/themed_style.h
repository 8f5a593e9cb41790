#pragma once

// Style sheets that follow a theme switch. A style sheet fixes the palette of its widget and
// of everything under it when it is applied, so after a switch those widgets would keep the
// old theme's texts and the sheet's own colours; these set the sheet again, built from the new
// theme's scheme.

#include <QColor>
#include <QString>

#include <functional>

#include "settings/theme_notifier.h"
#include "ui_common/contrast.h"

class QWidget;

namespace vardelo {

// The scheme of the application's palette, the theme's: widgets under a style sheet do not
// follow it themselves.
ColorScheme currentScheme();

// Sets the sheet built from the current scheme, now and after every theme switch.
void setThemedStyleSheet(QWidget* widget, std::function<QString(const ColorScheme&)> build);
// Sets a sheet that names no colours of its own (or only palette roles), again after every switch.
void setThemedStyleSheet(QWidget* widget, const QString& sheet);

// The contrast helpers, by their short names here.
using ui::blended;
using ui::contrastRatio;
using ui::readableOn;
// The ink of a chip or badge drawn in its tone over a tint of it (the tone at tintAlpha over
// `under`): the tone where it reads on that tint, else its nearest readable shade.
inline QColor inkOnTint(const QColor& tone, double tintAlpha, const QColor& under,
                        double wanted = 4.6) {
    return readableOn(tone, blended(tone, tintAlpha, under), wanted);
}

// The theme's error colour where it reads as text on the window and on a surface (4.5 : 1),
// else its nearest readable shade.
QColor errorTextColor(const ColorScheme& scheme);
// An error or warning text in that colour, again after every theme switch; `extra` adds
// declarations ("font-weight: bold;").
void styleAsErrorText(QWidget* label, const QString& extra = {});

}  // namespace vardelo
