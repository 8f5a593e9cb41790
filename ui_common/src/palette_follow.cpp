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
        if (QWidget* parent = widget->parentWidget()) parent->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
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
    QPointer<QWidget> widget_;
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
