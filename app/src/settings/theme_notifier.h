#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>

namespace vardelo {

// The colour roles the application's widgets use, in the style of a Material 3 scheme.
struct ColorScheme {
    bool dark = true;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainer, surfaceContainerLow, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
};

struct VardeloTheme {
    ColorScheme scheme;
    QColor appBarBackground;
    // The scheme as a palette for Qt's widgets.
    QPalette palette() const;
};

// Scheme of the seed colour #6750A4, before the application's own replacements.
ColorScheme seedColorScheme(bool dark);
VardeloTheme buildTheme(bool dark);

// Whether a palette is the dark theme's; without one, the application's current palette.
bool paletteIsDark(const QPalette& palette);
bool paletteIsDark();
// The scheme matching a palette.
ColorScheme schemeFor(const QPalette& palette);

// Holds the dark/light flag and builds the matching theme.
class ThemeNotifier : public QObject {
    Q_OBJECT
  public:
    explicit ThemeNotifier(bool isDarkMode, QObject* parent = nullptr);

    bool isDarkMode() const { return isDarkMode_; }
    VardeloTheme getTheme() const { return buildTheme(isDarkMode_); }
    // Inverts the flag, stores it without waiting and tells the listeners.
    void toggleTheme();

  signals:
    void changed();

  private:
    bool isDarkMode_;
};

}  // namespace vardelo
