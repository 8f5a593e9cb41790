#pragma once
// How readable drawn text is: the contrast of a grabbed image's pixels to a background.

#include <QColor>
#include <QImage>
#include <QRect>

#include <QHash>

#include <algorithm>
#include <cmath>

#include "ui_common/contrast_probe.h"

namespace vardelo::testing {

inline double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

using ui::probe::bestContrastIn;

// The colour most of the rectangle's pixels have: the background a text is drawn on, whatever
// panel, chip or banner it sits in.
inline QColor dominantColorIn(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    QRgb best = 0;
    int bestCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            const int n = ++counts[pixel];
            if (n > bestCount) {
                bestCount = n;
                best = pixel;
            }
        }
    return QColor::fromRgb(best);
}

}  // namespace vardelo::testing
