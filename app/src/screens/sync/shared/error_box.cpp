/*
 * Shows an error text in a framed box that sizes itself to the wrapped text and hides when there
 * is none. setError() fills the view, shows the box, fits the view's height and then announces the
 * change, which re-runs the layouts up to the window and emits refit(). A later resize also goes
 * through fitHeight() but announces only when the height really changed, which keeps layout and
 * resize from driving each other without end.
 */
#include "screens/sync/shared/error_box.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>

#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_text.h"
#include "widgets/themed_style.h"

namespace vardelo {

ErrorBox::ErrorBox(QWidget* parent, bool closable, bool monospace) : QFrame(parent) {
    setObjectName(QStringLiteral("errorBox"));
    const ColorScheme scheme = currentScheme();
    setThemedStyleSheet(this, [](const ColorScheme& c) {
        return QStringLiteral(
                   "QFrame#errorBox { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(sync_style::rgba(c.errorContainer), sync_style::rgba(c.error));
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    ui::followPalette(icon, [](QWidget* w) {
        static_cast<QLabel*>(w)->setPixmap(
            ui::materialIcon(QStringLiteral("error"), currentScheme().error, 20).pixmap(20, 20));
    });
    row->addWidget(icon, 0, Qt::AlignTop);
    view_ = new QTextEdit(this);
    view_->setObjectName(QStringLiteral("errorText"));
    view_->setReadOnly(true);
    view_->setAcceptRichText(false);
    // setReadOnly() resets these flags, so the selection by keyboard has to be added after it.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setFocusPolicy(Qt::ClickFocus);
    if (monospace) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        view_->setFont(mono);
    }
    // The box's own colours; the scroll bar keeps the style's look.
    QPalette p = view_->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    view_->setPalette(p);
    view_->viewport()->setAutoFillBackground(false);
    setThemedStyleSheet(view_, [](const ColorScheme& c) {
        return QStringLiteral("QTextEdit { background: transparent; border: none; color: %1; }")
            .arg(c.onErrorContainer.name());
    });
    row->addWidget(view_, 1);
    if (closable) {
        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("closeError"));
        close_->setIcon(ui::materialIcon(QStringLiteral("close"), scheme.onErrorContainer, 18));
        close_->setIconSize(QSize(18, 18));
        close_->setAutoRaise(true);
        close_->setToolTip(QStringLiteral("Close"));
        connect(close_, &QToolButton::clicked, this, &ErrorBox::clear);
        row->addWidget(close_, 0, Qt::AlignTop);
    }
    hide();
}

QString ErrorBox::text() const {
    // isHidden() tells whether the box itself was hidden, so the text can be read before the
    // dialog is on screen; isVisible() would still be false there.
    return isHidden() ? QString() : view_->toPlainText();
}

void ErrorBox::setError(const std::optional<QString>& text) {
    const bool wasShown = !isHidden();
    if (!text) {
        view_->clear();
        hide();
        if (wasShown) announce();
        return;
    }
    const QString shown = ui::shownText(*text, kTextLimit);
    // The same text again keeps the reader's scroll position and selection, and causes no refit.
    if (wasShown && view_->toPlainText() == shown) return;
    view_->setPlainText(shown);
    view_->verticalScrollBar()->setValue(0);
    show();
    fitHeight();
    announce();
}

void ErrorBox::announce() {
    // The box's own layout and those above learn the new size now, so the dialog re-fits to
    // it at once (the box's layout kept the text view's first, default height otherwise).
    for (QWidget* w = this; w; w = w->parentWidget()) {
        if (QLayout* layout = w->layout()) {
            layout->invalidate();
            layout->activate();
        }
        if (w->isWindow()) break;
    }
    emit refit();
}

bool ErrorBox::fitHeight() {
    // Before the first layout the view has no width of its own: the box's or a typical one.
    int width = view_->viewport()->width();
    // A box 640 px wide gives 640 - 70 = 570, one of 100 px or less gives 460 - 70 = 390, and 200
    // is the least.
    if (width < 100) width = std::max(200, (this->width() > 100 ? this->width() : 460) - 70);
    QTextDocument* doc = view_->document();
    doc->setTextWidth(width);
    // The document's height is rounded up so that the last line is not clipped: 33.4 becomes 34,
    // and with no frame the view wants 36. A wanted height of 500 is held at 240 and the view
    // scrolls.
    const int wanted =
        static_cast<int>(std::ceil(doc->size().height())) + 2 * view_->frameWidth() + 2;
    const int height = std::min(kMaxHeight, std::max(wanted, 20));
    // Both heights are compared because setFixedHeight() sets the minimum too: a view that merely
    // happens to have the right height is not fixed yet.
    if (view_->height() == height && view_->minimumHeight() == height) return false;
    view_->setFixedHeight(height);
    return true;
}

void ErrorBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Another width wraps the text to another height.
    if (!isHidden() && fitHeight()) announce();
}

}  // namespace vardelo
