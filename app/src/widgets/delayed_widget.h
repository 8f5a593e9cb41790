#pragma once

// Shows its child only once the delay has passed, so that progress indicators and waiting
// messages appear only when loading takes that long. Every rebuild starts the delay again.

#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace vardelo {

class DelayedWidget : public QWidget {
    Q_OBJECT
  public:
    // Takes the child; the delay counts from now.
    DelayedWidget(QWidget* child, int delayMs, QWidget* parent = nullptr);

    // The owner built the view again: the child is hidden and the delay starts over.
    void rebuild();
    // The same with a new child, which replaces (and deletes) the former one.
    void rebuild(QWidget* child, int delayMs);

    QWidget* child() const { return child_; }
    int delayMs() const { return delayMs_; }
    bool isChildShown() const { return shown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void childShown();

  private:
    void reveal();

    QWidget* child_;
    int delayMs_;
    bool shown_ = false;
    QTimer timer_;
    QVBoxLayout* layout_;
};

}  // namespace vardelo
