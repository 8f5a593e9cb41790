/*
 * Hands ui::followPalette a builder that reads the application palette's scheme anew on each run.
 * The fixed-sheet and error-text forms both go through that one builder form.
 */
#include "widgets/themed_style.h"

#include <QApplication>
#include <QWidget>

#include "ui_common/palette_follow.h"

namespace vardelo {

ColorScheme currentScheme() {
    return schemeFor(QApplication::palette());
}

void setThemedStyleSheet(QWidget* widget, std::function<QString(const ColorScheme&)> build) {
    if (!widget || !build) return;
    ui::followPalette(widget, [build = std::move(build)](QWidget* w) {
        w->setStyleSheet(build(currentScheme()));
    });
}

QColor errorTextColor(const ColorScheme& scheme) {
    // The window background is settled first, then that result is adjusted for the surface, which
    // has the last word.
    return readableOn(readableOn(scheme.error, scheme.background), scheme.surface);
}

void styleAsErrorText(QWidget* label, const QString& extra) {
    setThemedStyleSheet(label, [extra](const ColorScheme& c) {
        return QStringLiteral("color: %1; %2").arg(errorTextColor(c).name(), extra);
    });
}

void setThemedStyleSheet(QWidget* widget, const QString& sheet) {
    setThemedStyleSheet(widget, [sheet](const ColorScheme&) { return sheet; });
}

}  // namespace vardelo
