/*
 * Draws a checkable button as a rounded track with a round knob, coloured from the palette by its
 * state. The size hint multiplies the normal track size by the scale, and the drawing scales the
 * painter by the same factor, so both must keep to one scale. The paint event ends in the static
 * form, which works without a widget.
 */
#include "widgets/toggle_switch.h"

#include <QPainter>

#include <cmath>

namespace vardelo {

ToggleSwitch::ToggleSwitch(double scale, QWidget* parent) : QAbstractButton(parent), scale_(scale) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {static_cast<int>(std::lround(kTrackWidth * scale_)),
            static_cast<int>(std::lround(kTrackHeight * scale_))};
}

void ToggleSwitch::paintSwitch(QPainter& painter) const {
    paintSwitch(painter, palette(), isChecked(), isEnabled(), scale_);
}

void ToggleSwitch::paintSwitch(QPainter& painter, const QPalette& p, bool on, bool enabled,
                               double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    // Inset by 1 so that the outline, 2 wide and centred on the edge, stays inside the box: 52 by
    // 32 leaves 50 by 30, radius 15.
    const QRectF track(1, 1, kTrackWidth - 2, kTrackHeight - 2);
    const double radius = track.height() / 2;
    QColor trackColor = on ? p.color(QPalette::Highlight) : p.color(QPalette::Base);
    QColor knobColor = on ? p.color(QPalette::HighlightedText) : p.color(QPalette::Mid);
    if (!enabled) {
        trackColor.setAlphaF(0.38);
        knobColor.setAlphaF(0.38);
    }
    painter.setPen(on ? Qt::NoPen : QPen(p.color(QPalette::Mid), 2));
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = on ? 24 : 16;
    // The knob's centre is one radius from the track's end: 1 + 15 = 16 when off, 51 - 15 = 36
    // when on.
    const double cx = on ? track.right() - radius : track.left() + radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knobColor);
    painter.drawEllipse(QPointF(cx, track.center().y()), knob / 2, knob / 2);
    painter.restore();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSwitch(painter);
}

}  // namespace vardelo
