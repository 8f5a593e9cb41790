/*
 * Builds the dialog frame: a tinted header row over a replaceable body, with the title cut to fit.
 * The constructor lays out the header alone; setBody adds the content, and showEvent picks where
 * the keyboard starts once both are visible. Clicking the close button ends in reject(), which
 * consults hasChanges() before the dialog goes away. Since closing deletes the dialog, callers
 * must not keep using a plain pointer to it afterwards.
 */
#include "widgets/header_band_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_text.h"
#include "widgets/dialog_barrier.h"
#include "widgets/discard_question.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"
#include "widgets/keyboard_return.h"

namespace vardelo {

namespace {

// The title on one line, cut with an ellipsis to the width it gets: a long title from outside
// neither widens the dialog nor pushes the close button away.
class ElidedTitle : public QLabel {
  public:
    ElidedTitle(const QString& text, QWidget* parent) : QLabel(parent), full_(ui::shownText(text)) {
        setTextFormat(Qt::PlainText);
        // With the width ignored, the row may squeeze the label below its text width; refresh()
        // then cuts the text to what is left.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        refresh();
    }
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override {
        // Measured from the full text, not the shown one, so a title that is already cut does not
        // shrink its own hint. The width stops at 480 pixels.
        return {std::min(fontMetrics().horizontalAdvance(full_), 480), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refresh();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) refresh();
    }

  private:
    // Cuts from full_ each time, so the title grows back when the label widens. Setting the text
    // only when it differs spares a needless layout pass on each resize.
    void refresh() {
        const QString shown =
            ui::elidedLine(fontMetrics(), full_, Qt::ElideRight, std::max(0, width()));
        if (shown != text()) setText(shown);
    }
    QString full_;
};

}  // namespace

HeaderBandDialog::HeaderBandDialog(const QString& title, QWidget* parent, const QIcon& icon,
                                   const QColor& band)
    : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("headerBandDialog"));
    setWindowTitle(ui::shownText(title));
    // Not modal: the barrier keeps the window below from input and closes the dialog on a press.
    barrier_ = installDismissBarrier(this);
    pressFocusedButtonOnEnter(this);
    layout_ = new QVBoxLayout(this);
    // One pixel on each side keeps the header and body off the border that the style sheet at the
    // end draws.
    layout_->setContentsMargins(1, 1, 1, 1);
    layout_->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("dialogHeader"));
    header_->setAttribute(Qt::WA_StyledBackground);
    // Works from the scheme passed in and captures only the band, so no scheme colour is fixed
    // here. Without a valid band the primary colour is used at alpha 0.10, written as 0.100. The
    // object name in the selector keeps the background off the header's children.
    setThemedStyleSheet(header_, [band](const ColorScheme& scheme) {
        QColor tint = band;
        if (!tint.isValid()) {
            tint = scheme.primary;
            tint.setAlphaF(0.10);
        }
        return QStringLiteral("QWidget#dialogHeader { background: rgba(%1, %2, %3, %4); }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alphaF(), 0, 'f', 3);
    });
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(20, 12, 12, 12);
    row->setSpacing(12);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(header_);
        iconLabel->setObjectName(QStringLiteral("dialogHeaderIcon"));
        iconLabel->setPixmap(icon.pixmap(24, 24));
        row->addWidget(iconLabel);
    }
    // title() casts title_ back to ElidedTitle without a check, so this must stay an ElidedTitle.
    // The cast is needed because the label's own text may be the cut form.
    title_ = new ElidedTitle(title, header_);
    title_->setObjectName(QStringLiteral("dialogHeaderTitle"));
    QFont f = title_->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    // Changing the font reaches changeEvent, which cuts the title again with the new metrics.
    title_->setFont(f);
    row->addWidget(title_, 1);
    close_ = new QToolButton(header_);
    close_->setObjectName(QStringLiteral("dialogClose"));
    ui::followPalette(close_, [](QWidget* w) {
        static_cast<QToolButton*>(w)->setIcon(ui::materialIcon(QStringLiteral("close")));
    });
    close_->setIconSize(QSize(22, 22));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAutoRaise(true);
    row->addWidget(close_);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    layout_->addWidget(header_);

    // Set apart from what lies below also where no window manager draws a frame.
    setThemedStyleSheet(this, QStringLiteral("vardelo--HeaderBandDialog { background: "
                                             "palette(window); border: 1px solid palette(mid); }"));
}

// Runs the choice at show time because firstFieldOf accepts only visible, enabled widgets; before
// showing it would find none. Focus on the close button counts as no choice. A body set after the
// dialog is shown does not get the focus from here.
void HeaderBandDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QWidget* focused = focusWidget();
    if (focused && focused != close_) return;  // chosen by the dialog's owner
    if (QWidget* field = body_ ? firstFieldOf(body_) : nullptr)
        field->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void HeaderBandDialog::reject() {
    // The callback names the base class version; calling the override from it would ask the
    // question again instead of closing.
    closeOrAskDiscard(this, hasChanges(), [this] { QDialog::reject(); });
}

void HeaderBandDialog::setDismissibleOutside(bool dismissible) {
    // The property is the inverse of the flag: passing false sets it to true. Change both
    // together, since dismissibleOutside() reads only the flag.
    dismissibleOutside_ = dismissible;
    setProperty(kKeepsOpenOnOutsidePress, !dismissible);
}

QString HeaderBandDialog::title() const {
    return static_cast<ElidedTitle*>(title_)->fullText();
}

// Takes a non-null widget and makes it a child of the dialog. An earlier body leaves the layout at
// once but is deleted only when control returns to the event loop, so a body may be replaced from
// one of its own signal handlers. The stretch gives the body the height the header leaves.
void HeaderBandDialog::setBody(QWidget* body) {
    if (body_) {
        layout_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = body;
    body->setParent(this);
    layout_->addWidget(body, 1);
}

// Caps each side on its own, so proportions may change. A 1280 by 800 window with shares 0.5 and
// 0.75 gives 640 by 600; a maximum of 700 by 500 cuts that to 640 by 500. Fractions are dropped.
QSize HeaderBandDialog::fittedSize(QSize window, double widthShare, double heightShare,
                                   QSize maxSize) {
    return {std::min(maxSize.width(), int(window.width() * widthShare)),
            std::min(maxSize.height(), int(window.height() * heightShare))};
}

void HeaderBandDialog::fitToWindow(double widthShare, double heightShare, QSize maxSize) {
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    // Opened from another dialog: the share is of the main window, not of that dialog.
    while (host && qobject_cast<QDialog*>(host) && host->parentWidget())
        host = host->parentWidget()->window();
    // Without a parent, a 1280 by 800 window is assumed for the size and the position is left
    // alone.
    const QSize window = host ? host->size() : QSize(1280, 800);
    resize(fittedSize(window, widthShare, heightShare, maxSize));
    // Comes after the resize because centring uses the dialog's new size: 640 wide over a 1280
    // wide host starts 320 in from the host's left edge. The point is mapped because a top-level
    // window moves in screen coordinates.
    if (host)
        move(host->mapToGlobal(
            QPoint((host->width() - width()) / 2, (host->height() - height()) / 2)));
}

}  // namespace vardelo
