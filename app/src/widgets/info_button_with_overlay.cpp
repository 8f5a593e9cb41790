/*
 * Shows help text on a card centred over the button's window. A click creates one transparent
 * layer as a child of that window; the layer follows the window's size through an event filter,
 * and a press beside the card runs a callback that makes the button remove it. The button tracks
 * the layer through a guarded pointer, which also becomes null if the window deletes the layer
 * first.
 */
#include "widgets/info_button_with_overlay.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui_common/icons.h"

namespace vardelo {

InfoOverlayLayer::InfoOverlayLayer(QWidget* window, const QString& text,
                                   std::function<void()> onOutsideClick)
    : QWidget(window), onOutsideClick_(std::move(onOutsideClick)) {
    setObjectName(QStringLiteral("infoOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);

    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("infoOverlayCard"));
    card_->setAutoFillBackground(true);
    card_->setBackgroundRole(QPalette::Base);
    card_->setFrameShape(QFrame::NoFrame);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(2 * kElevation);
    shadow->setOffset(0, kElevation / 2);
    shadow->setColor(QColor(0, 0, 0, 110));
    card_->setGraphicsEffect(shadow);

    auto* scroll = new QScrollArea(card_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_ = new QLabel(text);
    text_->setObjectName(QStringLiteral("infoOverlayText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    QFont font = text_->font();
    font.setPixelSize(kTextPixelSize);
    text_->setFont(font);
    scroll->setWidget(text_);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    window->installEventFilter(this);
    // Must follow the setup above: it measures text_ with its final font and margins and positions
    // card_.
    place();
}

// Covers the window and centres the card. In an 800 by 600 window, text 120 high at width 500
// gives a card 500 by 122 at (150, 239). Text that needs more than the height limit scrolls inside
// the card.
void InfoOverlayLayer::place() {
    auto* window = parentWidget();
    setGeometry(window->rect());
    // As small as the text needs, within the card's bounds.
    const int width = std::min(kMaxCardWidth, std::max(0, window->width()));
    // A label that reports no height for a width falls back to its size hint.
    const int textHeight = text_->heightForWidth(width) > 0 ? text_->heightForWidth(width)
                                                            : text_->sizeHint().height();
    const int height = std::min({kMaxCardHeight, textHeight + 2, std::max(0, window->height())});
    card_->setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width,
                       height);
    // Puts the layer back above its sibling widgets, on each resize as well.
    raise();
}

void InfoOverlayLayer::mousePressEvent(QMouseEvent* event) {
    // Accepting before the card test keeps presses on the card, as well as beside it, from passing
    // on to the window below.
    event->accept();
    // Presses on the card that its children let through reach the layer too.
    if (card_->geometry().contains(event->position().toPoint())) return;
    if (onOutsideClick_) onOutsideClick_();
}

// The window already has its new size when this event arrives, so place() reads the right
// rectangle. The event is passed on so the window still handles its own resize.
bool InfoOverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

InfoButtonWithOverlay::InfoButtonWithOverlay(const QString& helpText, QWidget* parent)
    : QToolButton(parent), helpText_(helpText) {
    setObjectName(QStringLiteral("infoButton"));
    setIcon(ui::materialIcon(QStringLiteral("info_outline")));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setToolTip(QString());
    connect(this, &QToolButton::clicked, this, &InfoButtonWithOverlay::_showOverlay);
}

// The layer belongs to the window and its callback holds this button, so it must not outlive the
// button. If it is open, overlayChanged(false) is emitted from here.
InfoButtonWithOverlay::~InfoButtonWithOverlay() {
    _removeOverlay();
}

void InfoButtonWithOverlay::_showOverlay() {
    if (overlay_) return;
    overlay_ = _createOverlayEntry();
    // A child created after its window was shown stays hidden until told to show.
    overlay_->show();
    emit overlayChanged(true);
}

InfoOverlayLayer* InfoButtonWithOverlay::_createOverlayEntry() {
    // The window is looked up at click time, as the button may have been placed in it after
    // construction.
    return new InfoOverlayLayer(window(), helpText_, [this] { _removeOverlay(); });
}

void InfoButtonWithOverlay::_removeOverlay() {
    if (!overlay_) return;
    // Deleted later: the layer may be inside its own press handler.
    overlay_->hide();
    overlay_->deleteLater();
    // Cleared before the signal, so a receiver sees isOverlayOpen() as false and may open a new
    // layer.
    overlay_ = nullptr;
    emit overlayChanged(false);
}

}  // namespace vardelo
