#pragma once

// How well a text or an icon stands out from what it is drawn on: the contrast ratio of two
// colours and the nearest readable shade of a tone.

#include <QColor>

namespace vardelo::ui {

// The contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// What the tone at that opacity over the background looks like.
QColor blended(const QColor& tone, double alpha, const QColor& background);
// The tone for a text on the background: itself where it reads (4.5 : 1, with a little to
// spare), else the nearest shade of it towards black or white that does. Small type, whose
// strokes never reach their full colour, asks for more; an icon needs 3 : 1.
QColor readableOn(const QColor& tone, const QColor& background, double wanted = 4.6);

}  // namespace vardelo::ui
