/*
 * Paints the sign-in pages' two icons in code, each on a fresh transparent square pixmap from
 * canvas(), and wraps the finished pixmap in a QIcon.
 */
#include "screens/sign_in/sign_in_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vardelo::sign_in_icons {

namespace {

// The shapes below use fixed coordinates on this 48 px square, so another size needs them
// rescaled.
constexpr int kSize = 48;

QPixmap canvas() {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QIcon eye(bool crossedOut) {
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x55, 0x5b, 0x66), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath outline;
    outline.moveTo(4, 24);
    // The curve goes only halfway to its control point: from y 24 towards 4 it peaks at y 14.
    outline.quadTo(24, 4, 44, 24);
    outline.quadTo(24, 44, 4, 24);
    p.drawPath(outline);
    p.setBrush(QColor(0x55, 0x5b, 0x66));
    p.drawEllipse(QPointF(24, 24), 6, 6);
    if (crossedOut) p.drawLine(QPointF(8, 40), QPointF(40, 8));
    return QIcon(pixmap);
}

QIcon provider() {
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x1e, 0x5a, 0xa8), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawEllipse(QPointF(15, 24), 9, 9);
    p.drawLine(QPointF(24, 24), QPointF(44, 24));
    p.drawLine(QPointF(37, 24), QPointF(37, 32));
    p.drawLine(QPointF(43, 24), QPointF(43, 31));
    return QIcon(pixmap);
}

}  // namespace vardelo::sign_in_icons
