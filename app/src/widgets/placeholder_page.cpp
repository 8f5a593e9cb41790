/*
 * Builds a vertically centred heading and note for a route, which it stores and also takes as its
 * object name.
 */
#include "widgets/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vardelo {

PlaceholderPage::PlaceholderPage(const QString& route, const QString& title, QWidget* parent)
    : QWidget(parent), route_(route) {
    setObjectName(route);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    auto* note = new QLabel(tr("This page is not available in this version yet."), this);
    note->setAlignment(Qt::AlignCenter);
    // This stretch and the one after the note share the spare height equally.
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch();
}

}  // namespace vardelo
