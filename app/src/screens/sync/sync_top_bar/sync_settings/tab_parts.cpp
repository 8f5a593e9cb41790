#include "screens/sync/sync_top_bar/sync_settings/tab_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "widgets/themed_style.h"

namespace vardelo::sync_settings {

QColor markGreen() { return readableOn(QColor(0x2e, 0x7d, 0x32), currentScheme().background); }
QColor markRed() { return currentScheme().error; }
QColor warningTone() { return QColor(0xff, 0xb3, 0x00); }

QString warningFrameStyle(const QString& name) {
    const ColorScheme scheme = currentScheme();
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; } #%1 QLabel { color: %4; }")
        .arg(name, blended(warningTone(), 0.15, scheme.surfaceContainerLow).name(), warningTone().name(),
             scheme.onSurface.name());
}

QFrame* makeInfoPanel(const QString& title, const QString& text, QWidget* parent) {
    auto* info = new QFrame(parent);
    info->setObjectName(QStringLiteral("infoPanel"));
    setThemedStyleSheet(info, [](const ColorScheme& scheme) {
        return QStringLiteral("#infoPanel { border: 1px solid %1; border-radius: 8px; }").arg(scheme.outlineVariant.name());
    });
    auto* infoRow = new QHBoxLayout(info);
    auto* infoIcon = new QLabel(info);
    ui::followPalette(infoIcon, [](QWidget* w) {
        static_cast<QLabel*>(w)->setPixmap(ui::materialIcon(QStringLiteral("info"), currentScheme().onSurface).pixmap(22, 22));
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

ErrorPage makeErrorPage(int iconSize, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* errorColumn = new QVBoxLayout(page);
    errorColumn->addStretch(1);
    auto* errorIcon = new QLabel(page);
    ui::followPalette(errorIcon, [iconSize](QWidget* w) {
        static_cast<QLabel*>(w)->setPixmap(
            ui::materialIcon(QStringLiteral("error_outline"), markRed(), iconSize).pixmap(iconSize, iconSize));
    });
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    auto* text = ui::plainLabel(QString(), page, "errorText");
    text->setAlignment(Qt::AlignHCenter);
    setThemedStyleSheet(text, [](const ColorScheme& scheme) { return QStringLiteral("color: %1;").arg(scheme.error.name()); });
    errorColumn->addWidget(text);
    auto* retry = new QPushButton(ui::materialIcon(QStringLiteral("refresh")), QStringLiteral("Retry"), page);
    retry->setObjectName(QStringLiteral("retry"));
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    return {page, text, retry};
}

}  // namespace vardelo::sync_settings
