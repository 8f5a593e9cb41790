#pragma once

// The program's one turning busy mark: a 270° arc with round ends, one turn a second, as a
// painted shape (table rows), an icon (busy buttons) or a widget (loading pages).

#include <QIcon>
#include <QTimer>
#include <QWidget>

class QPainter;
class QRectF;

namespace vardelo {

// Where the arc starts now, in degrees, from the clock: every spinner turns in step.
int spinnerAngle();
// The arc inside the box, its stroke inside too.
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal strokeWidth,
                  int angle = spinnerAngle());
// The arc on a transparent square of that size.
QIcon spinnerIcon(const QColor& color, int size, qreal strokeWidth, int angle = spinnerAngle());

// The arc as a widget, in the theme's accent colour, turning while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
  public:
    explicit Spinner(int size = 32, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isTurning() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int size_;
    QTimer timer_;
};

}  // namespace vardelo
