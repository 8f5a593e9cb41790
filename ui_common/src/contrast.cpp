/*
 * Measures the contrast of two colours and shades a tone until it reads on its background.
 * readableOn moves the tone towards black or white with blended and tests each step with
 * contrastRatio.
 */
#include "ui_common/contrast.h"

#include <algorithm>
#include <cmath>

namespace vardelo::ui {

namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The order of the colours does not matter. Equal ones give 1, black on white (1 + 0.05) / (0
    // + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blended(const QColor& tone, double alpha, const QColor& background) {
    auto mix = [alpha](double t, double b) { return t * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(tone.redF(), background.redF())),
                            float(mix(tone.greenF(), background.greenF())),
                            float(mix(tone.blueF(), background.blueF())));
}

QColor readableOn(const QColor& tone, const QColor& background, double wanted) {
    QColor opaque = tone;
    opaque.setAlpha(255);
    if (contrastRatio(opaque, background) >= wanted) return opaque;
    // At 0.18 both ends contrast about alike: black 0.23 / 0.05 = 4.6, white 1.05 / 0.23 = 4.57.
    const QColor end = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // The least step towards the end that reads.
    for (int step = 1; step <= 20; ++step) {
        const QColor shade = blended(end, step / 20.0, opaque);
        if (contrastRatio(shade, background) >= wanted) return shade;
    }
    // Step 20 already was this end: it comes back even when it misses wanted.
    return end;
}

}  // namespace vardelo::ui
