/*
 * Picks the font, colour and formula size for a label from the theme, builds a MathText from them,
 * and offers a widget that paints it. The text measures itself when built, and the widget takes
 * its fixed size from that measurement. Painting starts at the widget's top left corner.
 */
#include "plot_lib/utility/latex_text.h"

#include <cmath>

#include <QPainter>

namespace vardelo::plot {

MathTextLabel::MathTextLabel(MathText text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());
}

QSize MathTextLabel::sizeHint() const {
    const QSizeF s = text_.size();
    // Rounded up, so a text 40.2 wide gets 41 pixels and is not clipped.
    return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

void MathTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    text_.paint(painter);
}

MathText latexText(const QString& text, const PlotTheme& theme, double size) {
    // NaN is tested by itself because NaN > 15 is false.
    const TextStyle& style = (std::isnan(size) || size > 15) ? theme.labelLarge : theme.labelMedium;
    const QColor color = style.color.value_or(QColor(Qt::black));
    return MathText(text, style.font, color, std::isnan(size) ? 17.0 : size, color);
}

MathTextLabel* renderLatexText(const QString& text, const PlotTheme& theme, double size, QWidget* parent) {
    return new MathTextLabel(latexText(text, theme, size), parent);
}

MathText return_formatted_text(const QString& text, const PlotTheme& theme) {
    const QColor color = theme.labelSmall.color.value_or(QColor(Qt::black));
    return MathText(text, theme.labelSmall.font, color, 14, color);
}

}  // namespace vardelo::plot
