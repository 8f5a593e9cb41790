#pragma once

// Colours as the console's style sheets write them.

#include <QColor>
#include <QString>

namespace vardelo::sync_style {

// "rgba(r, g, b, a)" with the alpha as a fraction, three decimals.
inline QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

inline QColor alpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

}  // namespace vardelo::sync_style
