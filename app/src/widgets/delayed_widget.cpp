/*
 * Hides a child until a single-shot timer fires, with shown_ switching the size hints between zero
 * and the layout's own.
 */
#include "widgets/delayed_widget.h"

#include <QVBoxLayout>

namespace vardelo {

DelayedWidget::DelayedWidget(QWidget* child, int delayMs, QWidget* parent)
    : QWidget(parent), child_(child), delayMs_(delayMs) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &DelayedWidget::reveal);
    if (child_) layout_->addWidget(child_);
    rebuild();
}

void DelayedWidget::rebuild() {
    shown_ = false;
    if (child_) child_->hide();
    // The hints depend on shown_, so it changes before the parent layout is told to ask again.
    updateGeometry();
    // Starting a running timer drops its earlier countdown; a delay of -5 becomes 0, which still
    // reveals from the event loop, not inside this call.
    timer_.start(std::max(0, delayMs_));
}

void DelayedWidget::rebuild(QWidget* child, int delayMs) {
    if (child != child_) {
        delete child_;
        child_ = child;
        if (child_) layout_->addWidget(child_);
    }
    delayMs_ = delayMs;
    rebuild();
}

QSize DelayedWidget::sizeHint() const {
    return shown_ ? QWidget::sizeHint() : QSize(0, 0);
}

QSize DelayedWidget::minimumSizeHint() const {
    return shown_ ? QWidget::minimumSizeHint() : QSize(0, 0);
}

void DelayedWidget::reveal() {
    shown_ = true;
    if (child_) child_->show();
    updateGeometry();
    // Emitted even when there is no child.
    emit childShown();
}

}  // namespace vardelo
