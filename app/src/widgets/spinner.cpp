/*
 * Draws a three-quarter arc, either once into an icon or repeatedly in a widget, whose timer only
 * requests repaints and runs between its show and hide events.
 */
#include "widgets/spinner.h"

#include <QPainter>
#include <QPixmap>
#include <QTime>

#include "widgets/themed_style.h"

namespace vardelo {

int spinnerAngle() {
    return (QTime::currentTime().msecsSinceStartOfDay() * 360 / 1000) % 360;
}

void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal strokeWidth,
                  int angle) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Half the stroke falls outside the path, so the box shrinks to keep it unclipped: a stroke of
    // 2 insets by 1.5.
    const qreal inset = strokeWidth / 2 + 0.5;
    // Qt counts sixteenths of a degree counterclockwise from three o'clock, so the negated angle
    // turns clockwise: 90 starts at six o'clock.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), -angle * 16, 270 * 16);
    painter.restore();
}

QIcon spinnerIcon(const QColor& color, int size, qreal strokeWidth, int angle) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintSpinner(p, QRectF(0, 0, size, size), color, strokeWidth, angle);
    p.end();
    return QIcon(pixmap);
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize Spinner::sizeHint() const {
    return {size_, size_};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The stroke is a tenth of the size but at least 2: size 40 gives 4, size 16 gives 2.
    paintSpinner(p, QRectF(rect()), currentScheme().primary, qMax(2.0, size_ / 10.0));
}

void Spinner::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

}  // namespace vardelo
