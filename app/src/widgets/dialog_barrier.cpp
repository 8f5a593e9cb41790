#include "widgets/dialog_barrier.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace vardelo {

namespace {

class Barrier : public QWidget {
  public:
    Barrier(QWidget* window, QDialog* dialog) : QWidget(window), dialog_(dialog) {
        setObjectName(QStringLiteral("dialogBarrier"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#dialogBarrier { background: rgba(0, 0, 0, 70); }"));
        setGeometry(window->rect());
        window->installEventFilter(this);
        // The keyboard is held like the mouse: keys aimed at the covered window go to the dialog.
        qApp->installEventFilter(this);
        show();
        raise();
    }
    ~Barrier() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || !dialog_ || !isVisible() || !dialog_->isVisible() ||
            target->window() != parentWidget()->window())
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Claimed, so no shortcut of the covered window fires; the key press follows.
            event->accept();
            return true;
        }
        dialog_->activateWindow();
        QWidget* receiver = dialog_->focusWidget() ? dialog_->focusWidget() : dialog_.data();
        const auto* key = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       static_cast<ushort>(key->count()));
        QCoreApplication::sendEvent(receiver, &copy);
        return true;
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (dialog_ && !dialog_->property(kKeepsOpenOnOutsidePress).toBool()) dialog_->reject();
    }

  private:
    QPointer<QDialog> dialog_;
};

}  // namespace

QWidget* installDismissBarrier(QDialog* dialog) {
    QWidget* parent = dialog ? dialog->parentWidget() : nullptr;
    if (!parent) return nullptr;
    dialog->setModal(false);
    auto* barrier = new Barrier(parent->window(), dialog);
    QObject::connect(dialog, &QObject::destroyed, barrier, &QObject::deleteLater);
    QObject::connect(dialog, &QDialog::finished, barrier, &QWidget::hide);
    // The dialog takes the keyboard when it shows, not the window it covers.
    struct Activate : QObject {
        QDialog* dialog;
        explicit Activate(QDialog* d) : QObject(d), dialog(d) { d->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == dialog && event->type() == QEvent::Show) {
                dialog->activateWindow();
                dialog->raise();
            }
            return false;
        }
    };
    new Activate(dialog);
    return barrier;
}

}  // namespace vardelo
