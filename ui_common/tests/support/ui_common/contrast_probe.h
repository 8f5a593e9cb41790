#pragma once

// How readable drawn text is, read from a grabbed image: for the tests of every screen folder.

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>

#include "ui_common/contrast.h"

namespace vardelo::ui::probe {

// The highest contrast ratio to the background among the rectangle's pixels (1 when none):
// what the glyphs drawn there reach.
inline double bestContrastIn(const QImage& image, const QRect& rect, const QColor& background) {
    double best = 1;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

}  // namespace vardelo::ui::probe
