#pragma once

// The frame of the sync console's larger dialogs: a tinted header band with an icon, the
// title and a close button, over the body. Sized as a share of the window with a cap; a
// click outside it or the close button closes it. Deleted when closed.

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QSize>
#include <QString>

#include <functional>

#include "widgets/dialog_barrier.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vardelo {

class HeaderBandDialog : public QDialog, public TypedWork {
    Q_OBJECT
  public:
    // An invalid band colour means the palette's highlight at 10 % opacity.
    HeaderBandDialog(const QString& title, QWidget* parent, const QIcon& icon = {},
                     const QColor& band = {});

    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    QToolButton* closeButton() const { return close_; }
    QWidget* header() const { return header_; }
    QString title() const;

    // widthShare and heightShare of the parent's window, at most maxSize (logical pixels).
    void fitToWindow(double widthShare, double heightShare, QSize maxSize);
    // The size fitToWindow gives for a window of that size.
    static QSize fittedSize(QSize window, double widthShare, double heightShare, QSize maxSize);

    // The shade over the parent's window that closes the dialog when pressed; none without a
    // parent.
    QWidget* barrier() const { return barrier_; }
    // Whether a press on the barrier closes the dialog (it does unless switched off).
    void setDismissibleOutside(bool dismissible);
    bool dismissibleOutside() const { return dismissibleOutside_; }

    // Whether closing now would lose typed work. When it says so, Escape, a press outside, the
    // close button and reject() ask "Discard changes?" first and close only on "Discard changes".
    void setHasChanges(std::function<bool()> hasChanges) { hasChanges_ = std::move(hasChanges); }
    bool hasChanges() const { return hasChanges_ && hasChanges_(); }
    bool holdsTypedWork() const override { return hasChanges(); }
    QString typedWorkName() const override {
        return QStringLiteral("the \u201C%1\u201D form").arg(windowTitle().left(80));
    }
    void reject() override;

  protected:
    // Opens on the body's first field; without one, on the dialog itself, so neither the close
    // button nor a footer button takes the first Enter or Space.
    void showEvent(QShowEvent* event) override;

  private:
    std::function<bool()> hasChanges_;
    QWidget* barrier_ = nullptr;
    bool dismissibleOutside_ = true;
    QWidget* header_;
    QLabel* title_;
    QToolButton* close_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
};

}  // namespace vardelo
