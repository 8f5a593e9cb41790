#pragma once

// The icons of the title bar and the browser page, through the shared UI library's icon
// fonts when it is built, else drawn from the system's Material Icons font.

#include <QColor>
#include <QIcon>
#include <QString>

namespace vardelo {

QIcon homeMaterialIcon(const QString& name, const QColor& color = {}, int size = 24);
QIcon homeMaterialSymbol(char32_t codePoint, const QColor& color = {}, int size = 24);

}  // namespace vardelo
