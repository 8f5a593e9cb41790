#include "plot_lib/plots/axis/log_toggle_button.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui_common/contrast.h"

namespace vardelo::plot {

LogToggleButton::LogToggleButton(bool isLog, std::function<void(bool)> onToggle, const PlotTheme& theme,
                                 QWidget* parent)
    : QAbstractButton(parent), isLog_(isLog), onToggle_(std::move(onToggle)), theme_(theme) {
    setText(QStringLiteral("log"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle_) onToggle_(!isLog_);
    });
    resize(sizeHint());
}

QFont LogToggleButton::labelFont() const {
    QFont font = theme_.labelSmall.font;
    font.setPixelSize(10);
    font.setWeight(isLog_ ? QFont::Bold : QFont::Normal);
    return font;
}

QSize LogToggleButton::sizeHint() const {
    const double w = QFontMetricsF(labelFont()).horizontalAdvance(text()) + 8;
    return QSize(static_cast<int>(std::ceil(w)), 20);
}

void LogToggleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = isLog_ ? theme_.primary : theme_.onSurface;
    QColor background = base, border = base;
    background.setAlphaF(isLog_ ? 0.15f : 0.06f);
    border.setAlphaF(isLog_ ? 0.4f : 0.2f);
    // The label reads on the tint over either background the button is shown on (the plot
    // view's, the panel's surface); off it is the muted shade of the text that still reads.
    const QColor muted = isLog_ ? base : ui::blended(base, 0.5, theme_.surface);
    const QColor overView = ui::blended(base, background.alphaF(), theme_.viewBackground());
    const QColor overSurface = ui::blended(base, background.alphaF(), theme_.surface);
    // Type of 10 px: at device ratio 1 its strokes never reach their full ink, so the ink asks
    // for more than the 4.5 : 1 the glyphs must reach.
    constexpr double kSmallType = 7.0;
    const QColor label =
        ui::readableOn(ui::readableOn(muted, overView, kSmallType), overSurface, kSmallType);
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(QPen(border, 0.5));
    painter.setBrush(background);
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(labelFont());
    painter.setPen(label);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace vardelo::plot
