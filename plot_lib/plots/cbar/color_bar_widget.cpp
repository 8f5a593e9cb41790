/*
 * Lays out and paints a colour bar around a gesture area and a turned log switch, all over one
 * shared CBarData. Changes arrive through rebuild, which also sets the switch, or through the
 * callback handed to the gesture area; both lead to callUpdate, which caches the texts that
 * paintEvent draws. The title is cut to the current height on each call of shownTitle, so painting
 * and titleRect agree on the same text.
 */
#include "plot_lib/plots/cbar/color_bar_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include "plot_lib/plots/axis/log_toggle_button.h"
#include "plot_lib/plots/cbar/cbar_gestures.h"
#include "plot_lib/plots/cbar/cbar_text.h"
#include "plot_lib/utility/latex_text.h"

namespace vardelo::plot {

RotatedLogToggle::RotatedLogToggle(bool isLog, std::function<void(bool)> onToggle, const PlotTheme& theme,
                                   QWidget* parent)
    : QWidget(parent), button_(new LogToggleButton(isLog, std::move(onToggle), theme, this)) {
    // The button only paints and reports; this widget takes the pointer.
    button_->hide();
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
}

QSize RotatedLogToggle::sizeHint() const { return button_->sizeHint().transposed(); }

void RotatedLogToggle::click() { button_->click(); }

// Renders the hidden button to an image and draws that turned: a button point (x, y) lands at (y,
// width - x), so its text reads upwards.
void RotatedLogToggle::paintEvent(QPaintEvent*) {
    const QSize s = button_->sizeHint();
    button_->resize(s);
    // Sized in device pixels and tagged with the ratio, the image stays sharp on scaled screens.
    QImage image(s * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    button_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(0, s.width());
    painter.rotate(-90);
    painter.drawImage(QPointF(0, 0), image);
}

void RotatedLogToggle::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

ColorBarWidget::ColorBarWidget(CBarData& data, bool isLog, std::function<void(bool)> onLogToggle, PlotTheme theme,
                               QWidget* parent)
    : QWidget(parent), data_(data), isLog_(isLog), onLogToggle_(std::move(onLogToggle)), theme_(std::move(theme)) {
    // Must exist before rebuild runs, which repaints and places it.
    gestures_ = new CBarGesturesDetector(data_, theme_, [this] { callUpdate(); }, this);
    rebuild(isLog);
}

void ColorBarWidget::rebuild(bool isLog) {
    isLog_ = isLog;
    // The switch is replaced only when its state differs from the flag; the first call finds none
    // and creates it.
    if (!logToggle_ || logToggle_->button()->isLog() != isLog_) {
        delete logToggle_;
        logToggle_ = new RotatedLogToggle(isLog_, onLogToggle_, theme_, this);
        logToggle_->show();
    }
    callUpdate();
    gestures_->update();
    layoutParts();
}

void ColorBarWidget::callUpdate() {
    const CBarValueTexts texts = colorBarValueTexts(data_);
    maxText_ = texts.maxText;
    minText_ = texts.minText;
    title_ = colorBarTitle(data_);
    titleLabel_ = colorBarTitleLabel(data_);
    titleUnit_ = colorBarTitleUnit(data_);
    // Infinite values are left out of the bar's range; the title says they are there.
    if (data_.zInfo().infiniteValues) titleUnit_ += QStringLiteral(" \u00b7 infinite values present");
    update();
}

void ColorBarWidget::layoutParts() {
    // 12 px stay free above and below for the limit texts: a height of 300 leaves 276.
    gestures_->setGeometry(0, 12, width(), std::max(0, height() - 24));
    if (logToggle_) {
        const QSize s = logToggle_->sizeHint();
        logToggle_->setGeometry(width() - s.width(), 0, s.width(), s.height());
        logToggle_->raise();
    }
}

void ColorBarWidget::resizeEvent(QResizeEvent*) { layoutParts(); }

void ColorBarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = theme_.labelSmall.font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(theme_.textColor());
    painter.drawText(QRectF(0, 0, kWidth, 12), Qt::AlignCenter, maxText_);
    painter.drawText(QRectF(0, height() - 12, kWidth, 12), Qt::AlignCenter, minText_);

    // The title reads upwards, centred on the height, 10 px from the right edge.
    const MathText title = shownTitle();
    const QRectF r = titleRect();
    painter.save();
    // The origin goes to the bottom-left corner first, because after the turn the text runs up
    // from there.
    painter.translate(r.left(), r.bottom());
    painter.rotate(-90);
    title.paint(painter);
    painter.restore();
}

MathText ColorBarWidget::shownTitle() const {
    MathText title = latexText(titleLabel_, theme_, 17);
    // Centred, it keeps clear of the switch in the top corner, and of the same length at the foot.
    // The label is cut, the unit with its prefix is kept whole.
    const double reserve = logToggle_ ? logToggle_->sizeHint().height() + 4 : 0;
    // With a reserve of 30 px, a height of 300 leaves 240 for the title; the lower bound of 0
    // covers a widget shorter than both reserves.
    title.elideKeeping(std::max(0.0, height() - 2 * reserve), latexText(titleUnit_, theme_, 17));
    return title;
}

QRectF ColorBarWidget::titleRect() const {
    const QSizeF t = shownTitle().size();
    // The text's height becomes the width here: a title 100 long and 14 high in a 70 by 300 widget
    // has its left edge at 46 and runs from y 100 to 200.
    return QRectF(width() - 10 - t.height(), (height() - t.width()) / 2, t.height(), t.width());
}

}  // namespace vardelo::plot
