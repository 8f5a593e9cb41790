#include "ui_common/palette_follow.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vardelo::ui {

namespace {

class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget* widget, std::function<void(QWidget*)> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply)) {
        // The widget's own palette no longer follows the application's; its parent does, and
        // hears of every change.
        widget->installEventFilter(this);
        watchParent();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A widget made without a parent and placed later hears of a switch through its new one.
        if (watched == widget_ && event->type() == QEvent::ParentChange) watchParent();
        const bool changed = (watched == widget_ && event->type() == QEvent::ApplicationPaletteChange) ||
                             (widget_ && watched == widget_->parentWidget() && event->type() == QEvent::PaletteChange);
        if (changed && !due_) {
            due_ = true;
            // Every widget receives the change in no set order: later, the parent has it.
            QTimer::singleShot(0, this, [this] {
                due_ = false;
                if (widget_) apply_(widget_);
            });
        }
        return false;
    }

private:
    void watchParent() {
        QWidget* parent = widget_ ? widget_->parentWidget() : nullptr;
        if (parent == parent_) return;
        if (parent_) parent_->removeEventFilter(this);
        parent_ = parent;
        if (parent_) parent_->installEventFilter(this);
    }

    QPointer<QWidget> widget_;
    QPointer<QWidget> parent_;
    std::function<void(QWidget*)> apply_;
    bool due_ = false;
};

}  // namespace

void followPalette(QWidget* widget, std::function<void(QWidget*)> apply) {
    if (!widget || !apply) return;
    apply(widget);
    new PaletteFollower(widget, std::move(apply));
}

}  // namespace vardelo::ui
