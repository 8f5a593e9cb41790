#include "widgets/dialog_barrier.h"

#include <QDialog>
#include <QEvent>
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
        show();
        raise();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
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
    return barrier;
}

}  // namespace vardelo
