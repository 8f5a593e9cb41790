/*
 * Builds the loading bar, alone or centred on a page that owns it through Qt's parent links.
 */
#include "widgets/busy_indicator.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace vardelo {

QProgressBar* busyBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // A minimum and maximum both 0 make QProgressBar show movement instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    return bar;
}

QWidget* busyPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addWidget(busyBar(page), 0, Qt::AlignCenter);
    return page;
}

}  // namespace vardelo
