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

void setThemedStyleSheet(QWidget* widget, const QString& sheet) {
    setThemedStyleSheet(widget, [sheet](const ColorScheme&) { return sheet; });
}

}  // namespace vardelo
