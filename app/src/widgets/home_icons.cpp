/*
 * Passes icon requests, by name or by code point, to the shared icon helpers with the arguments
 * unchanged.
 */
#include "widgets/home_icons.h"

#include "ui_common/icons.h"

namespace vardelo {

QIcon homeMaterialIcon(const QString& name, const QColor& color, int size) {
    return ui::materialIcon(name, color, size);
}

QIcon homeMaterialSymbol(char32_t codePoint, const QColor& color, int size) {
    return ui::materialSymbol(codePoint, color, size);
}

}  // namespace vardelo
