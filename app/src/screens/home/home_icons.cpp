/*
 * Makes QIcons from Material icon names and symbol code points, through ui_common where it is
 * built in and otherwise by painting the glyph with glyphIcon.
 */
#include "screens/home/home_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#ifdef VARDELO_HAVE_UI_COMMON
#include "ui_common/icons.h"
#endif

namespace vardelo {

namespace {
QIcon glyphIcon(const QString& family, const QString& text, QColor color, int size) {
    if (!color.isValid()) color = QApplication::palette().color(QPalette::WindowText);
    // Twice the pixels at ratio 2: size 18 gives a 36 by 36 pixmap that is still painted in 18 by
    // 18 units. The ratio has to be set before the painter starts.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font(family);
    font.setPixelSize(size);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
    return QIcon(pixmap);
}
}  // namespace

QIcon homeMaterialIcon(const QString& name, const QColor& color, int size) {
#ifdef VARDELO_HAVE_UI_COMMON
    return ui::materialIcon(name, color, size);
#else
    // The name is drawn as text, and the font's ligatures turn it into the icon.
    return glyphIcon(QStringLiteral("Material Icons"), name, color, size);
#endif
}

QIcon homeMaterialSymbol(char32_t codePoint, const QColor& color, int size) {
#ifdef VARDELO_HAVE_UI_COMMON
    return ui::materialSymbol(codePoint, color, size);
#else
    return glyphIcon(QStringLiteral("Material Symbols Outlined"), QString::fromUcs4(&codePoint, 1), color, size);
#endif
}

}  // namespace vardelo
