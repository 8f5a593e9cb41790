/*
 * Derives all the application's colours from one dark flag. seedColorScheme fills the colour
 * roles, buildTheme replaces some of them, and VardeloTheme::palette maps the result onto Qt's
 * palette roles. The way back starts at the palette: paletteIsDark recovers the flag from the
 * window colour and schemeFor rebuilds the scheme, which gives code that holds only a palette the
 * roles Qt has no place for. ThemeNotifier owns the flag and announces its changes.
 */
#include "settings/theme_notifier.h"

#include <QGuiApplication>

#include <cstdio>

#include "settings/settings_manager.h"

namespace vardelo {

// Both branches set every colour of ColorScheme. A role added to the struct needs a value in each,
// since a default-constructed QColor is invalid.
ColorScheme seedColorScheme(bool dark) {
    ColorScheme s;
    s.dark = dark;
    auto c = [](const char* hex) { return QColor(QString::fromLatin1(hex)); };
    if (dark) {
        s.primary = c("#D0BCFF");
        s.onPrimary = c("#381E72");
        s.primaryContainer = c("#4F378B");
        s.onPrimaryContainer = c("#EADDFF");
        s.secondary = c("#CCC2DC");
        s.onSecondary = c("#332D41");
        s.secondaryContainer = c("#4A4458");
        s.onSecondaryContainer = c("#E8DEF8");
        s.tertiary = c("#EFB8C8");
        s.onTertiary = c("#492532");
        s.error = c("#F2B8B5");
        s.onError = c("#601410");
        s.errorContainer = c("#8C1D18");
        s.onErrorContainer = c("#F9DEDC");
        s.background = c("#141218");
        s.onBackground = c("#E6E0E9");
        s.surface = c("#141218");
        s.onSurface = c("#E6E0E9");
        s.surfaceVariant = c("#49454F");
        s.onSurfaceVariant = c("#CAC4D0");
        s.surfaceContainer = c("#211F26");
        s.surfaceContainerLow = c("#1D1B20");
        s.surfaceContainerHigh = c("#2B2930");
        s.surfaceContainerHighest = c("#36343B");
        s.outline = c("#938F99");
        s.outlineVariant = c("#49454F");
        s.inverseSurface = c("#E6E0E9");
        s.onInverseSurface = c("#322F35");
        s.inversePrimary = c("#6750A4");
    } else {
        s.primary = c("#6750A4");
        s.onPrimary = c("#FFFFFF");
        s.primaryContainer = c("#EADDFF");
        s.onPrimaryContainer = c("#21005D");
        s.secondary = c("#625B71");
        s.onSecondary = c("#FFFFFF");
        s.secondaryContainer = c("#E8DEF8");
        s.onSecondaryContainer = c("#1D192B");
        s.tertiary = c("#7D5260");
        s.onTertiary = c("#FFFFFF");
        s.error = c("#B3261E");
        s.onError = c("#FFFFFF");
        s.errorContainer = c("#F9DEDC");
        s.onErrorContainer = c("#410E0B");
        s.background = c("#FEF7FF");
        s.onBackground = c("#1D1B20");
        s.surface = c("#FEF7FF");
        s.onSurface = c("#1D1B20");
        s.surfaceVariant = c("#E7E0EC");
        s.onSurfaceVariant = c("#49454F");
        s.surfaceContainer = c("#F3EDF7");
        s.surfaceContainerLow = c("#F7F2FA");
        s.surfaceContainerHigh = c("#ECE6F0");
        s.surfaceContainerHighest = c("#E6E0E9");
        s.outline = c("#79747E");
        s.outlineVariant = c("#CAC4D0");
        s.inverseSurface = c("#322F35");
        s.onInverseSurface = c("#F5EFF7");
        s.inversePrimary = c("#D0BCFF");
    }
    return s;
}

bool paletteIsDark(const QPalette& palette) {
    // Lightness runs from 0 to 255 and is the mean of the largest and smallest colour channel. The
    // window colours of buildTheme lie far from the limit: #31302F gives 48 (dark) and #F3F2F1
    // gives 242 (light). Changing those greys must keep them on their own sides of 128.
    return palette.color(QPalette::Window).lightness() < 128;
}

bool paletteIsDark() {
    // Matches the theme only once its palette has been set on the application, as
    // VardeloApp::applyTheme does.
    return paletteIsDark(QGuiApplication::palette());
}

ColorScheme schemeFor(const QPalette& palette) {
    // Only the window colour of the palette counts; other colours altered in it do not reach the
    // returned scheme.
    return buildTheme(paletteIsDark(palette)).scheme;
}

VardeloTheme buildTheme(bool dark) {
    ColorScheme s = seedColorScheme(dark);
    auto c = [](const char* hex) { return QColor(QString::fromLatin1(hex)); };
    // One grey serves window, buttons and alternate rows, and deep sets the base of text fields
    // and lists apart from it: #181818 on #31302F in the dark theme, #FFFFFF on #F3F2F1 in the
    // light one.
    const QColor grey = c(dark ? "#31302F" : "#F3F2F1");
    const QColor deep = c(dark ? "#181818" : "#FFFFFF");
    s.primary = c(dark ? "#60BAEA" : "#1788C5");
    s.surfaceVariant = grey;
    s.background = grey;
    s.surface = grey;
    s.surfaceContainer = grey;
    // Becomes the tooltip text, which needs contrast with the seed's inverseSurface: #181818 on
    // #E6E0E9 when dark, #FFFFFF on #322F35 when light.
    s.onInverseSurface = deep;
    s.surfaceContainerLow = deep;
    // Read after the replacements, so the app bar gets the grey and not the seed's container
    // colour.
    return VardeloTheme{s, s.surfaceContainer};
}

QPalette VardeloTheme::palette() const {
    const ColorScheme& s = scheme;
    QPalette p;
    p.setColor(QPalette::Window, s.background);
    p.setColor(QPalette::WindowText, s.onBackground);
    p.setColor(QPalette::Base, s.surfaceContainerLow);
    p.setColor(QPalette::AlternateBase, s.surfaceVariant);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Button, s.surfaceContainer);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.secondary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::Light, s.surfaceContainerLow);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // The calls above name no colour group and so fill the active, inactive and disabled groups
    // alike. This loop has to follow them, or its 38 % opaque disabled text would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor disabled = s.onSurface;
        disabled.setAlphaF(0.38f);
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

// Emits nothing, so the creator passes the stored flag and applies the first theme itself.
ThemeNotifier::ThemeNotifier(bool isDarkMode, QObject* parent)
    : QObject(parent), isDarkMode_(isDarkMode) {}

void ThemeNotifier::toggleTheme() {
    // Flipped before the signal, because listeners get no value with changed and call getTheme,
    // which reads this flag.
    isDarkMode_ = !isDarkMode_;
    try {
        SettingsManager::setIsDarkMode(isDarkMode_);
    } catch (const std::exception& e) {
        // Nobody waits for this write; the theme still changes for this run.
        std::fprintf(stderr, "could not store the theme: %s\n", e.what());
    }
    emit changed();
}

}  // namespace vardelo
