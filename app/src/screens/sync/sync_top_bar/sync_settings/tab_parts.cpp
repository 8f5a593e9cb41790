#include "screens/sync/sync_top_bar/sync_settings/tab_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui_common/icons.h"
#include "ui_common/plain_label.h"

namespace vardelo::sync_settings {

QFrame* makeInfoPanel(const QString& title, const QString& text, QWidget* parent) {
    auto* info = new QFrame(parent);
    info->setObjectName(QStringLiteral("infoPanel"));
    info->setStyleSheet(QStringLiteral("#infoPanel { border: 1px solid palette(mid); border-radius: 8px; }"));
    auto* infoRow = new QHBoxLayout(info);
    auto* infoIcon = new QLabel(info);
    infoIcon->setPixmap(ui::materialIcon(QStringLiteral("info")).pixmap(22, 22));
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
    errorIcon->setPixmap(
        ui::materialIcon(QStringLiteral("error_outline"), QColor("#d32f2f"), iconSize).pixmap(iconSize, iconSize));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    auto* text = ui::plainLabel(QString(), page, "errorText");
    text->setAlignment(Qt::AlignHCenter);
    text->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    errorColumn->addWidget(text);
    auto* retry = new QPushButton(ui::materialIcon(QStringLiteral("refresh")), QStringLiteral("Retry"), page);
    retry->setObjectName(QStringLiteral("retry"));
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    return {page, text, retry};
}

}  // namespace vardelo::sync_settings
