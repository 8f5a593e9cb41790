#include "plot_lib/plots/cbar/cbar_text.h"
#include "plot_lib/utility/label_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "netcdf4_agent/utility/span_fraction.h"
#include "netcdf4_agent/utility/units.h"
#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/utility/number_text.h"

namespace vardelo::plot {

namespace {

const QString kNoValue = QStringLiteral("---");

double readBack(const QString& text) { return text.toDouble(); }

}  // namespace

QString fixedHalfAwayFromZero(double x, int decimals) {
    if (!std::isfinite(x)) return kNoValue;
    decimals = std::clamp(decimals, 0, 30);
    // Every double is exact within 1100 decimals, so the digit that decides the rounding is
    // the true one and not already rounded by the formatting.
    std::vector<char> buffer(1500);
    std::snprintf(buffer.data(), buffer.size(), "%.1100f", std::fabs(x));
    const std::string full(buffer.data());
    const std::size_t point = full.find('.');
    std::string digits = full.substr(0, point) + full.substr(point + 1, static_cast<std::size_t>(decimals));
    const char next = full[point + 1 + static_cast<std::size_t>(decimals)];
    if (next >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        for (; i >= 0; --i) {
            if (digits[static_cast<std::size_t>(i)] == '9') {
                digits[static_cast<std::size_t>(i)] = '0';
            } else {
                ++digits[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) digits.insert(digits.begin(), '1');
    }
    if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    if (x < 0 && !zero) digits.insert(digits.begin(), '-');
    return QString::fromStdString(digits);
}

CBarTicks getTicksCBar(const QString& unit, double a, double b) {
    using netcdf4_agent::getOrderOfMagnitude;
    const std::string u = unit.toStdString();
    CBarTicks result;
    const int c = getOrderOfMagnitude(b - a);
    if (getOrderOfMagnitude(a) - c >= 3) {
        const double offset = std::trunc(a * std::pow(10.0, -c)) * std::pow(10.0, c);
        const netcdf4_agent::ScaledNumber scaled = netcdf4_agent::formatNumber(u, offset);
        if (scaled.value != 0) {
            result.offsetText = QStringLiteral("Offset : ") + fixedSixTrimmed(scaled.value) + QLatin1Char(' ') +
                                fileLabelText(scaled.unit);
        }
        a -= offset;
        b -= offset;
    }
    const netcdf4_agent::ScaledNumbers values = netcdf4_agent::formatNumbers({a, b}, u);
    result.scaledMax = values.values[1];
    result.scaledMin = values.values[0];
    result.unit = fileLabelText(values.unit);
    return result;
}

int _significantDigits(double a, double b) {
    // The middle over the span, both from halves: near the largest doubles neither the sum nor
    // the difference of the ends needs to be a double.
    const double halfSpan = std::fabs(netcdf4_agent::halfSpan(a, b));
    const double m = netcdf4_agent::midpoint(std::fabs(a), std::fabs(b));
    if (halfSpan == 0 || m == 0 || !std::isfinite(halfSpan) || !std::isfinite(m)) return 3;
    return std::clamp(static_cast<int>(std::ceil(std::log10(m / 2 / halfSpan))), 2, 10);
}

namespace {

// Values with more digits than this before or after the point do not fit the 70-pixel place
// of an end label: they take the exponent form, as log values do ("1.8e284").
constexpr int kLongestPlainEndLabel = 8;

// v as a mantissa of `digits` significant digits and a power of ten: "3.16e2", "-1.8e284".
QString exponentText(int digits, double v) {
    if (!std::isfinite(v) || v == 0) return kNoValue;
    const QString sign = v < 0 ? QStringLiteral("-") : QString();
    int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // Divided in two steps: 10^e alone overflows near the largest doubles' reciprocals.
    double m = std::fabs(v) / std::pow(10.0, e / 2) / std::pow(10.0, e - e / 2);
    if (m >= 10) {
        m /= 10;
        ++e;
    } else if (m < 1) {
        m *= 10;
        --e;
    }
    const int decimals = std::clamp(digits - 1, 0, 10);
    double r = readBack(fixedHalfAwayFromZero(m, decimals));
    if (r >= 10) {
        r /= 10;
        ++e;
    }
    const QString mantissa = trimFraction(fixedHalfAwayFromZero(r, decimals));
    return sign + mantissa + QLatin1Char('e') + QString::number(e);
}

}  // namespace

QString _renderLinearValue(int digits, double x) {
    if (!std::isfinite(x)) return kNoValue;
    if (x == 0) return QStringLiteral("0");
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    // Beyond a few digits before or after the point the plain form cannot fit: no need to
    // write out the hundreds of digits of a value near the largest doubles.
    if (e >= kLongestPlainEndLabel || e < -kLongestPlainEndLabel) return exponentText(std::min(digits, 3), x);
    int decimals = std::clamp(digits - e - 1, 0, 10);
    QString s = fixedHalfAwayFromZero(x, decimals);
    const double back = readBack(s);
    if (back != 0) {
        const int g = static_cast<int>(std::floor(std::log10(std::fabs(back))));
        if (g > e) {  // the rounding carried into the next power of ten
            decimals = std::clamp(digits - g - 1, 0, 10);
            s = fixedHalfAwayFromZero(x, decimals);
        }
    }
    if (decimals == 0) return s;
    return trimFraction(s);
}

QString _renderLogValue(int digits, double x) {
    if (!std::isfinite(x)) return kNoValue;
    return exponentText(digits, std::pow(10.0, x));
}

CBarValueTexts colorBarValueTexts(const CBarData& data) {
    const double lo = data.zMin();
    const double hi = data.zMax();
    const QString unit = fileLabelText(data.zInfo().unit);
    if (data.scaleMode() == AxisScaleMode::log10) {
        const int digits = _significantDigits(std::pow(10.0, lo), std::pow(10.0, hi));
        return {_renderLogValue(digits, hi), _renderLogValue(digits, lo), unit};
    }
    const netcdf4_agent::ScaledNumbers scaled = netcdf4_agent::formatNumbers({lo, hi}, data.zInfo().unit);
    const int digits = _significantDigits(lo, hi);
    return {_renderLinearValue(digits, scaled.values[1]), _renderLinearValue(digits, scaled.values[0]),
            fileLabelText(scaled.unit)};
}

QString colorBarTitle(const CBarData& data) {
    return colorBarTitleLabel(data) + colorBarTitleUnit(data);
}

QString colorBarTitleLabel(const CBarData& data) {
    QString title = fileLabelText(data.zInfo().label);
    if (data.scaleMode() == AxisScaleMode::log10) title += QStringLiteral(" [log]");
    if (data.onlyNaN) title += QStringLiteral(" (only NaN values)");
    return title;
}

QString colorBarTitleUnit(const CBarData& data) {
    return QStringLiteral(" (") + colorBarValueTexts(data).unit + QLatin1Char(')');
}

}  // namespace vardelo::plot
