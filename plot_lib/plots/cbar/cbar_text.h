// The texts of the colour bar: the limit values above and below the bar, its offset text and
// the unit shown in its title.
#pragma once

#include <QString>

#include "netcdf4_agent/engine/plot_data.h"

namespace vardelo::plot {

class CBarData;

struct CBarTicks {
    double scaledMax = 0;
    double scaledMin = 0;
    QString offsetText;  // "Offset : 1 kV", or empty
    QString unit;        // with its prefix
};
CBarTicks getTicksCBar(const QString& unit, double a, double b);

// Significant digits that tell two values apart: 2 to 10, 3 when that cannot be judged.
int _significantDigits(double a, double b);
// x with about that many significant digits; "---" when it cannot be shown.
QString _renderLinearValue(int digits, double x);
// 10 to the power x in mantissa-exponent form ("3.16e2"); "---" when it cannot be shown.
QString _renderLogValue(int digits, double x);

// x with a fixed number of decimals, ties rounded away from zero.
QString fixedHalfAwayFromZero(double x, int decimals);

struct CBarValueTexts {
    QString maxText;
    QString minText;
    QString unit;
};
// The texts of zMax and zMin and the unit of the title, after the scale mode.
CBarValueTexts colorBarValueTexts(const CBarData& data);
// The title: label, " [log]" on a log scale, and the unit in brackets.
QString colorBarTitle(const CBarData& data);
// Its two parts: the label (with " [log]"), and " (" prefix and unit ")", which is kept whole
// when the title is cut.
QString colorBarTitleLabel(const CBarData& data);
QString colorBarTitleUnit(const CBarData& data);

}  // namespace vardelo::plot
