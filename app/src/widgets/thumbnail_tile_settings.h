#pragma once

// The thumbnail block of the settings dialog: the tile thumbnail height on a slider and
// the crop switch. It holds no settings itself; it reports through its callbacks.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace vardelo {

class InfoButtonWithOverlay;
class ToggleSwitch;

// The slider's rules over the settings' bounds.
struct ThumbnailHeightScale {
    static constexpr int kDivisions = 18;
    static double minimum();
    static double maximum();
    static double stepSize() { return (maximum() - minimum()) / kDivisions; }
    // The division nearest to a height; heights beyond the bounds take the end.
    static int divisionOf(double height);
    static double heightOf(int division);
    // "96 px": the height rounded to a whole number.
    static QString label(double height);
};

class ThumbnailTileSettings : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kHelpText = QStringLiteral(
        "Controls how a thumbnail fills its box in the dataset list.\n\n"
        "On (default): the image is scaled up to fill the whole box, cropping whatever does not "
        "fit. "
        "This keeps the list tidy, but the edges of the image are not visible.\n\n"
        "Off: the entire image is shown inside the box, so nothing is cropped. Images whose shape "
        "differs from the box will have empty space around them.\n");

    ThumbnailTileSettings(double thumbnailHeight, bool crop,
                          std::function<void(double)> onHeightChanged,
                          std::function<void(bool)> onCropChanged, QWidget* parent = nullptr);

    // The owner's values after it stored what the callbacks reported; no callback runs.
    void setThumbnailHeight(double height);
    void setCrop(bool crop);

    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return value_; }
    ToggleSwitch* cropSwitch() const { return crop_; }
    InfoButtonWithOverlay* infoButton() const { return info_; }

  private:
    std::function<void(double)> onHeightChanged_;
    std::function<void(bool)> onCropChanged_;
    QSlider* slider_;
    QLabel* value_;
    ToggleSwitch* crop_;
    InfoButtonWithOverlay* info_;
};

}  // namespace vardelo
