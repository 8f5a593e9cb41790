/*
 * Maps a thumbnail height to one of the slider's evenly spaced divisions and back, and builds the
 * settings block around that mapping. A user's change runs from a control's signal to the matching
 * callback, with the slider's division turned into a height first. Values from the owner come in
 * through the setters, which block those signals, so writing a stored value back does not report
 * it again.
 */
#include "widgets/thumbnail_tile_settings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

#include "settings/settings_manager.h"
#include "widgets/info_button_with_overlay.h"
#include "widgets/toggle_switch.h"

namespace vardelo {

double ThumbnailHeightScale::minimum() {
    return SettingsManager::kMinTileThumbnailHeight;
}
double ThumbnailHeightScale::maximum() {
    return SettingsManager::kMaxTileThumbnailHeight;
}

int ThumbnailHeightScale::divisionOf(double height) {
    // std::clamp would let a NaN through and casting it to int is undefined, so NaN and both
    // infinities take division 0.
    if (!std::isfinite(height)) return 0;
    // A height 2.6 steps above the minimum rounds to division 3.
    const double division = std::round((height - minimum()) / stepSize());
    // Clamped while still a double: a huge height would not fit an int if it were cast first.
    return static_cast<int>(std::clamp(division, 0.0, static_cast<double>(kDivisions)));
}

double ThumbnailHeightScale::heightOf(int division) {
    return minimum() + stepSize() * std::clamp(division, 0, kDivisions);
}

QString ThumbnailHeightScale::label(double height) {
    // 95.6 gives "96 px"; a non-finite height shows as "0 px", as llround has no defined result
    // for it.
    return QString::number(
               static_cast<long long>(std::llround(std::isfinite(height) ? height : 0))) +
           QStringLiteral(" px");
}

namespace {

QLabel* label(const QString& text, int pixelSize, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    l->setFont(font);
    return l;
}

}  // namespace

ThumbnailTileSettings::ThumbnailTileSettings(double thumbnailHeight, bool crop,
                                             std::function<void(double)> onHeightChanged,
                                             std::function<void(bool)> onCropChanged,
                                             QWidget* parent)
    : QWidget(parent),
      onHeightChanged_(std::move(onHeightChanged)),
      onCropChanged_(std::move(onCropChanged)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    grid->addWidget(label(QStringLiteral("Thumbnail Size:"), 16, this), 0, 0);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("thumbnailSizeSlider"));
    slider_->setRange(0, ThumbnailHeightScale::kDivisions);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(1);
    grid->addWidget(slider_, 0, 1);
    value_ = label(QString(), 14, this);
    value_->setObjectName(QStringLiteral("thumbnailSizeValue"));
    // Wide enough for the longest value ("176 px" and the like) in the label's own font.
    value_->setFixedWidth(
        value_->fontMetrics().horizontalAdvance(
            ThumbnailHeightScale::label(ThumbnailHeightScale::maximum()) + QStringLiteral("0")) +
        4);
    grid->addWidget(value_, 0, 2);
    connect(slider_, &QSlider::valueChanged, this, [this](int division) {
        const double height = ThumbnailHeightScale::heightOf(division);
        const QString text = ThumbnailHeightScale::label(height);
        value_->setText(text);
        slider_->setToolTip(text);
        // What is reported is the height of the division, so a user's change always lands on the
        // slider's grid.
        if (onHeightChanged_) onHeightChanged_(height);
    });

    auto* cropRow = new QHBoxLayout;
    cropRow->setContentsMargins(0, 0, 0, 0);
    cropRow->addWidget(label(QStringLiteral("Crop Thumbnails:"), 16, this));
    info_ = new InfoButtonWithOverlay(kHelpText, this);
    cropRow->addWidget(info_);
    cropRow->addStretch(1);
    // The row spans the first two columns, which leaves the switch in the value's column.
    grid->addLayout(cropRow, 1, 0, 1, 2);
    crop_ = new ToggleSwitch(0.75, this);
    crop_->setObjectName(QStringLiteral("cropThumbnailsSwitch"));
    grid->addWidget(crop_, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    connect(crop_, &ToggleSwitch::toggled, this, [this](bool on) {
        if (onCropChanged_) onCropChanged_(on);
    });
    grid->setColumnStretch(1, 1);

    // The connections already stand here, but the setters block the signals, so construction runs
    // neither callback.
    setThumbnailHeight(thumbnailHeight);
    setCrop(crop);
}

void ThumbnailTileSettings::setThumbnailHeight(double height) {
    // With valueChanged blocked, the handler that writes the text and tooltip does not run either,
    // so both are set below.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(ThumbnailHeightScale::divisionOf(height));
    // The text comes from the height as given, not from its division: between two divisions the
    // knob snaps while the label keeps the real value.
    const QString text = ThumbnailHeightScale::label(height);
    value_->setText(text);
    slider_->setToolTip(text);
}

void ThumbnailTileSettings::setCrop(bool crop) {
    const QSignalBlocker blocker(crop_);
    crop_->setChecked(crop);
    crop_->update();
}

}  // namespace vardelo
