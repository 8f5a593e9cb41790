// Number texts shared by tick labels, the cursor read-out and the copy actions.
#pragma once

#include <QString>

namespace vardelo::plot {

// Six decimals with trailing zeros and a trailing point removed (1.500000 -> 1.5); magnitudes
// of 1e21 and more in shortest exponent form; a negative zero reads 0.
QString fixedSixTrimmed(double value);

// The shortest text that reads back as the same double; whole numbers keep one decimal
// (2.0), magnitudes below 1e-6 and from 1e21 on use exponent form (1e-7, 1e+21), NaN gives NaN.
QString shortestDecimal(double value);

// Removes trailing zeros and then a trailing point of a fixed-point text ("1.50" -> "1.5").
QString trimFraction(const QString& fixed);

}  // namespace vardelo::plot
