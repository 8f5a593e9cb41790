#pragma once
// How readable drawn text is: the contrast of a grabbed image's pixels to a background.

#include <QColor>
#include <QImage>
#include <QRect>

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vardelo::testing {

inline double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The highest contrast ratio to the background among the rectangle's pixels (1 when none).
inline double bestContrastIn(const QImage& image, const QRect& rect, const QColor& background) {
    const double lb = relativeLuminance(background);
    double best = 1;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double l = relativeLuminance(image.pixelColor(x, y));
            best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
        }
    return best;
}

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
