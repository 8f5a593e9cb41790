/*
 * Wraps a screen and shows a notice over its window while the connection is down. A timer that
 * runs while the wrapper is visible asks for the status, ConnectionNoticeState decides whether to
 * open, close or do nothing, and the widget carries that out. The dialog pointer and the state's
 * open flag describe the same notice and have to change together.
 */
#include "widgets/connection_aware_widget.h"
#include "widgets/dialog_keys.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vardelo {

// Decides from the status and the open flag without changing either; the caller reports back
// through noticeOpened and noticeClosed. No status yet means no action, so a notice neither
// appears nor goes on a guess. Disconnected with a notice already open also gives None, so
// repeated ticks do not stack dialogs.
ConnectionNoticeState::Action ConnectionNoticeState::tick(
    std::optional<ConnectionStatus> status) const {
    if (!status) return Action::None;
    if (*status == ConnectionStatus::connected && open_) return Action::Close;
    if (*status == ConnectionStatus::disconnected && !open_) return Action::Open;
    return Action::None;
}

ConnectionAwareWidget::ConnectionAwareWidget(
    QWidget* child, std::function<std::optional<ConnectionStatus>()> status, QWidget* parent)
    : QWidget(parent), child_(child), status_(std::move(status)), timer_(new QTimer(this)) {
    // Filled in here so that tick can call status_ without checking it.
    if (!status_) status_ = [] { return connCheck().status(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_) layout->addWidget(child_);
    timer_->setInterval(kCheckIntervalMs);
    connect(timer_, &QTimer::timeout, this, &ConnectionAwareWidget::tick);
}

// An open notice stays; the next screen's wrapper takes over from its own tick.
ConnectionAwareWidget::~ConnectionAwareWidget() = default;

void ConnectionAwareWidget::setCheckInterval(int ms) {
    timer_->setInterval(ms);
}

void ConnectionAwareWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first check comes one interval after showing. A running timer is left alone, since
    // starting it again would begin its interval anew.
    if (!timer_->isActive()) timer_->start();
}

void ConnectionAwareWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // While hidden, this wrapper neither opens nor closes a notice.
    timer_->stop();
}

void ConnectionAwareWidget::tick() {
    // Done before the decision, so that the same tick can open a new notice if the connection is
    // still down.
    if (!notice_ && state_.isNoticeOpen()) state_.noticeClosed();  // gone some other way
    switch (state_.tick(status_())) {
        case ConnectionNoticeState::Action::Open:
            openNotice();
            break;
        case ConnectionNoticeState::Action::Close:
            closeNotice();
            break;
        case ConnectionNoticeState::Action::None:
            break;
    }
}

void ConnectionAwareWidget::openNotice() {
    // The parent is the window and not the wrapper, so the notice can outlive a wrapper that sits
    // inside that window.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("connectionNotice"));
    pressFocusedButtonOnEnter(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(kTitle);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(kTitle, dialog);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(22);
    title->setFont(f);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* message = new QLabel(kMessage);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    scroll->setWidget(message);
    layout->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->setMinimumWidth(380);
    // Set apart from the page also where no window manager draws a frame.
    dialog->setStyleSheet(
        QStringLiteral("QDialog#connectionNotice { background: palette(base); border: 1px solid "
                       "palette(mid); border-radius: 6px; }"));
    // Runs however the dialog finishes, by OK, Escape or closeNotice. If the user dismisses it
    // while still disconnected, the flag is cleared and the next tick opens a new one. The
    // comparison keeps an older dialog from clearing the record of a newer one, and the context
    // object ends the connection with the wrapper.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (notice_ == dialog) {
            notice_ = nullptr;
            state_.noticeClosed();
            emit noticeChanged(false);
        }
    });
    notice_ = dialog;
    state_.noticeOpened();
    // open() returns at once, so the timer keeps ticking and can close the notice when the
    // connection is back.
    dialog->open();
    emit noticeChanged(true);
}

void ConnectionAwareWidget::closeNotice() {
    // Only the notice this wrapper opened, never whatever else lies on top.
    if (QDialog* dialog = notice_) dialog->done(QDialog::Rejected);
    // done() emits finished directly, so the handler set in openNotice has by then cleared the
    // record and emitted noticeChanged(false); that is why no signal is sent here.
    notice_ = nullptr;
    state_.noticeClosed();
}

}  // namespace vardelo
