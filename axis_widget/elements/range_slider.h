// A horizontal slider with two thumbs over whole-number stops, for the averaged range.
#pragma once

#include <functional>
#include <utility>

#include <QWidget>

namespace vardelo::axis {

class RangeSlider : public QWidget {
  public:
    RangeSlider(int maximum, std::pair<int, int> values, QWidget* parent = nullptr);
    std::pair<int, int> values() const { return values_; }
    int maximum() const { return maximum_; }
    // Called on every change while dragging.
    void setOnChanged(std::function<void(std::pair<int, int>)> onChanged) { onChanged_ = std::move(onChanged); }
    // As a drag of one thumb (0: start, 1: end) to a stop.
    void dragTo(int thumb, int stop);
    // Moves the thumbs without calling back.
    void setValues(std::pair<int, int> values);
    bool isDragging() const { return active_ >= 0; }
    QSize sizeHint() const override { return {140, 28}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    double xOf(int stop) const;
    int stopAt(double x) const;

    int maximum_;
    std::pair<int, int> values_;
    int active_ = -1;
    std::function<void(std::pair<int, int>)> onChanged_;
};

}  // namespace vardelo::axis
