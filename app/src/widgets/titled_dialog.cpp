#include "widgets/titled_dialog.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui_common/elided_label.h"
#include "ui_common/plain_text.h"
#include "widgets/dialog_barrier.h"
#include "widgets/dialog_keys.h"
#include "widgets/keyboard_return.h"

namespace vardelo {

namespace {

// A title can hold a name from a server: the window title gets a bounded start of it, with the
// characters that could reorder or hide it shown as their codes.
QString windowTitleFor(const QString& title) {
    constexpr int kWindowTitleLimit = 200;
    return ui::shownText(title.trimmed(), kWindowTitleLimit);
}

}  // namespace

TitledDialog::TitledDialog(const QString& title, QWidget* parent, const QIcon& icon)
    : QDialog(parent), title_(title) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(windowTitleFor(title));
    setModal(true);
    // Its actions take no default: Enter presses the focused one, as Space does.
    pressFocusedButtonOnEnter(this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 20, 24, 16);
    layout_->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("dialogTitleIcon"));
        iconLabel->setPixmap(icon.pixmap(24, 24));
        titleRow->addWidget(iconLabel);
    }
    // A title from a server can be any length: it ends in "…" at the dialog's width (the body
    // and the actions decide that width) and shows whole in its tooltip.
    auto* titleLabel = new ui::ElidedLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLabel->installEventFilter(this);
    QFont f = titleLabel->font();
    f.setPixelSize(22);
    titleLabel->setFont(f);
    // A usual title stands whole; a long one asks for no more than this.
    titleLabel->setMinimumWidth(
        std::min(QFontMetrics(f).horizontalAdvance(titleLabel->fullText()) + 4, 480));
    // A question without a title shows its text alone.
    titleLabel->setVisible(!title.isEmpty() || !icon.isNull());
    // The label takes the row's width (its text stays at the left), so it elides only there.
    titleRow->addWidget(titleLabel, 1);
    layout_->addLayout(titleRow);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    actions_->addStretch(1);
    layout_->addLayout(actions_);
    // Set apart from what lies below also where no window manager draws a frame.
    setStyleSheet(
        QStringLiteral("vardelo--TitledDialog { background: palette(window); border: 1px solid "
                       "palette(mid); border-radius: 6px; }"));
}

bool TitledDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("dialogTitle")) {
        // Decided on the new width: the label elides only after this filter.
        auto* label = static_cast<ui::ElidedLabel*>(watched);
        const bool cut = label->fontMetrics().horizontalAdvance(label->fullText()) >
                         label->contentsRect().width();
        ui::setPlainToolTip(label, cut ? title_ : QString());
    }
    return QDialog::eventFilter(watched, event);
}

void TitledDialog::setTitle(const QString& title, const QIcon& icon) {
    title_ = title;
    setWindowTitle(windowTitleFor(title));
    if (auto* label = findChild<ui::ElidedLabel*>(QStringLiteral("dialogTitle"),
                                                  Qt::FindDirectChildrenOnly)) {
        label->setFullText(title);
        const bool hasIcon = findChild<QLabel*>(QStringLiteral("dialogTitleIcon"),
                                                Qt::FindDirectChildrenOnly) != nullptr;
        label->setVisible(!title.isEmpty() || hasIcon || !icon.isNull());
        // The label's own text is capped: a title of a megabyte is not shaped whole.
        label->setMinimumWidth(
            std::min(QFontMetrics(label->font()).horizontalAdvance(label->fullText()) + 4, 480));
    }
    if (icon.isNull()) return;
    if (auto* iconLabel =
            findChild<QLabel*>(QStringLiteral("dialogTitleIcon"), Qt::FindDirectChildrenOnly))
        iconLabel->setPixmap(icon.pixmap(24, 24));
}

void TitledDialog::setBody(QWidget* body) {
    if (body_) {
        layout_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = body;
    body->setParent(this);
    layout_->insertWidget(1, body, 1);
}

QPushButton* TitledDialog::addAction(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    actions_->addWidget(button);
    return button;
}

QPushButton* TitledDialog::action(const QString& text) const {
    for (auto* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (button->text() == text) return button;
    return nullptr;
}

void TitledDialog::setClosesOnOutsidePress() {
    if (!barrier_) barrier_ = installDismissBarrier(this);
}

void TitledDialog::open() {
    if (insideWindow_ && !barrier_ && showInsideWindow(this)) return;
    if (barrier_)
        QDialog::show();
    else
        QDialog::open();
}

void TitledDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (focusWidget()) return;
    if (QWidget* field = body_ ? firstFieldOf(body_) : nullptr) field->setFocus(Qt::OtherFocusReason);
}

void TitledDialog::reject() {
    if (beforeReject_)
        beforeReject_([this] { QDialog::reject(); });
    else
        QDialog::reject();
}

QString TitledDialog::typedWorkName() const {
    if (!typedWorkName_.isEmpty()) return typedWorkName_;
    constexpr int kNameLimit = 80;
    return QStringLiteral("the \u201C%1\u201D form").arg(ui::shownText(title_.trimmed(), kNameLimit));
}

QWidget* TitledDialog::hostFor(QWidget* from) {
    // A button inside a dialog has that dialog as its window.
    return from ? from->window() : nullptr;
}

}  // namespace vardelo
