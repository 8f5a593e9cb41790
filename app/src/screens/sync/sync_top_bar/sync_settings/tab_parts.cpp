/*
 * Supplies the colours and small framed parts the settings tabs have in common. The colour and
 * style functions read the current scheme when called, so a caller has to ask again after a theme
 * change; the info panel instead registers its style and icon to follow the theme by itself.
 */
#include "screens/sync/sync_top_bar/sync_settings/tab_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "widgets/themed_style.h"

namespace vardelo::sync_settings {

// The base green is adjusted against the theme's background, so the result can differ between
// themes.
QColor markGreen() {
    return readableOn(QColor(0x2e, 0x7d, 0x32), currentScheme().background);
}
QColor markRed() {
    return currentScheme().error;
}
// The same in both themes; warningFrameStyle() blends it into the surface colour at 0.15 for the
// background.
QColor warningTone() {
    return QColor(0xff, 0xb3, 0x00);
}

// Both uses of %1 receive the name, so the border applies to the frame with that object name and
// the text colour to the labels inside it.
QString warningFrameStyle(const QString& name) {
    const ColorScheme scheme = currentScheme();
    return QStringLiteral(
               "#%1 { background: %2; border: 1px solid %3; border-radius: 8px; } #%1 QLabel { "
               "color: %4; }")
        .arg(name, blended(warningTone(), 0.15, scheme.surfaceContainerLow).name(),
             warningTone().name(), scheme.onSurface.name());
}

QFrame* makeInfoPanel(const QString& title, const QString& text, QWidget* parent) {
    auto* info = new QFrame(parent);
    info->setObjectName(QStringLiteral("infoPanel"));
    // The selector names the panel because a bare QFrame rule would also frame its labels: QLabel
    // derives from QFrame.
    setThemedStyleSheet(info, [](const ColorScheme& scheme) {
        return QStringLiteral("#infoPanel { border: 1px solid %1; border-radius: 8px; }")
            .arg(scheme.outlineVariant.name());
    });
    auto* infoRow = new QHBoxLayout(info);
    auto* infoIcon = new QLabel(info);
    // A pixmap has its colour baked in, so it is drawn again when the palette changes.
    ui::followPalette(infoIcon, [](QWidget* w) {
        static_cast<QLabel*>(w)->setPixmap(
            ui::materialIcon(QStringLiteral("info"), currentScheme().onSurface).pixmap(22, 22));
    });
    infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
    auto* infoText = new QVBoxLayout;
    auto* infoTitle = ui::plainLabel(title, info);
    QFont semi = infoTitle->font();
    semi.setWeight(QFont::DemiBold);
    infoTitle->setFont(semi);
    infoText->addWidget(infoTitle);
    infoText->addWidget(ui::plainLabel(text, info));
    infoRow->addLayout(infoText, 1);
    return info;
}

}  // namespace vardelo::sync_settings
