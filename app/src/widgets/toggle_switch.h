#pragma once

// An on/off switch (a track with a sliding knob), drawn at a scale of its normal size.

#include <QAbstractButton>

namespace vardelo {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kTrackWidth = 52;
    static constexpr int kTrackHeight = 32;

    explicit ToggleSwitch(double scale = 1.0, QWidget* parent = nullptr);

    double scale() const { return scale_; }
    QSize sizeHint() const override;
    // Draws into any painter, in a box of sizeHint().
    void paintSwitch(QPainter& painter) const;
    // The same drawing without a widget (a read-only switch in a list row), at the painter's
    // origin.
    static void paintSwitch(QPainter& painter, const QPalette& palette, bool on, bool enabled,
                            double scale);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double scale_;
};

}  // namespace vardelo
