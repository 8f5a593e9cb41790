/*
 * Turns an axis's data range and zoom limits into tick positions, label texts and readout values.
 * The visible range comes from min() and max(), which prefer a limit set by the user and otherwise
 * pad the data range; ticks, labels and the view transform are worked out from it. generateTicks
 * also stores the unit and offset texts that belong to its labels, so it has to run again after
 * the limits change. updateImageTransform and updateLimits convert between limits and transform in
 * opposite directions. On a log axis limits and data range are exponents of ten, while labels and
 * readouts take plain values.
 */
#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/utility/label_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "netcdf4_agent/utility/units.h"
#include "plot_lib/utility/number_text.h"
#include "netcdf4_agent/utility/span_fraction.h"

namespace vardelo::plot {

namespace {

bool finite(double v) { return std::isfinite(v); }

// An integer from a double that may be anything: NaN and infinities never reach the cast.
long long safeInt(double v, long long fallback = 0) {
    if (!finite(v)) return fallback;
    // Just below 2^63 (about 9.22e18), so the clamped value always fits a long long; casting a
    // double outside that range is undefined.
    constexpr double kLimit = 9.0e18;
    return static_cast<long long>(std::clamp(v, -kLimit, kLimit));
}

double roundHalfAway(double v) { return std::round(v); }

// A log axis narrower than half its middle value: its ticks are the linear ones.
bool narrowLogRange(double low, double high) {
    // This holds while high is less than 5/3 of low: 100 to 150 is narrow (50 < 62.5), 100 to 200
    // is not (100 > 75).
    return high - low < netcdf4_agent::midpoint(low, high) / 2;
}

// The digits a log label needs to tell values a step apart around the middle: 2 to 10.
int logLabelDigits(double middle, double step) {
    // Written as negated comparisons so that NaN also ends here. For a middle of 1000 and a step
    // of 5, log10(200) is 2.3, which gives 3 digits.
    if (!(step > 0) || !(middle > 0)) return 2;
    const double wanted = std::ceil(std::log10(middle) - std::log10(step));
    return finite(wanted) ? static_cast<int>(std::clamp(wanted, 2.0, 10.0)) : 2;
}

}  // namespace

void TickMap::insert(double position, const QString& label) {
    // Positions are compared exactly, so two ticks a rounding error apart stay separate entries.
    // The linear search keeps the order of insertion, which a sorted map would lose.
    for (auto& entry : entries_) {
        if (entry.first == position) {
            entry.second = label;
            return;
        }
    }
    entries_.emplace_back(position, label);
}

// The rough step (hi - lo) / n is rounded to 1, 2.5, 5 or 10 times a power of ten, and its
// multiples inside the range become the ticks. For n = 5 over 0 to 10 the rough step 2 becomes
// 2.5, giving 0, 2.5, 5, 7.5 and 10. Equal or non-finite limits give no ticks, and lo may be above
// hi.
TickValues getTicks(int n, bool allowOffset, double lo, double hi) {
    if (!finite(lo) || !finite(hi) || lo == hi) return {};
    // A short axis still asks for one tick; zero would divide by zero below.
    const int count = std::max(n, 1);
    // Parts first: the span of values near the largest doubles is itself no double; on an axis
    // of one tick neither is its part, and then its half is taken.
    const double raw = hi / count - lo / count;
    const double rawHalf = finite(raw) ? raw / 2 : netcdf4_agent::halfSpan(lo / count, hi / count);
    if (!finite(rawHalf) || rawHalf == 0) return {};
    // When the rough step overflows, its logarithm is taken as that of its half plus log10(2), so
    // the full step is never formed.
    double r = finite(raw) ? std::log10(std::fabs(raw)) : std::log10(std::fabs(rawHalf)) + std::log10(2.0);
    // Makes the truncation below round downwards for steps under 1: 0.2 has r = -0.7, then -1.7,
    // and t = -1. An exact 0.1 lands one decade too low, at t = -2, but then f is 10 and the
    // multiple 10 restores the step 0.1.
    if (r < 0) r -= 1;
    const long long t = safeInt(std::trunc(r));
    const double p = std::pow(10.0, static_cast<double>(t));
    const double f = roundHalfAway(finite(raw) ? std::fabs(raw) / p : std::fabs(rawHalf) / (p / 2));
    double multiple = 1;
    // f is already a whole number here, so 2 and 3 take 2.5, 4 to 7 take 5, and 8 or more take 10.
    if (f > 1.5 && f < 3.5) {
        multiple = 2.5;
    } else if (f >= 3.5 && f < 7.5) {
        multiple = 5;
    } else if (f >= 7.5) {
        multiple = 10;
    }
    // Steps are kept as their halves: over +-1.7e308 the step 2.5e308 is no double, its half is.
    // A step whose half is no double either (5e308) holds one tick at most: the smaller round
    // steps below are tried then.
    const double halfStep = multiple * (p / 2);
    // For a tiny range the power of ten can underflow to zero, and a zero step would be divided by
    // below.
    if (!(halfStep > 0)) return {};

    TickValues result;
    const double span = hi - lo;
    const double mid = netcdf4_agent::midpoint(lo, hi);
    // When the middle is at least three orders of magnitude above the span, the shared leading
    // part moves into the offset and the ticks become small differences from it. For 100000 to
    // 100001 with R = 0, the offset is 100000 and the ticks run from 0 to 1. Callers must add the
    // offset back before placing a tick.
    if (allowOffset && finite(span) &&
        netcdf4_agent::getOrderOfMagnitude(mid) - netcdf4_agent::getOrderOfMagnitude(span) >= 3) {
        const int R = netcdf4_agent::getOrderOfMagnitude(span);
        result.offset = std::trunc(mid * std::pow(10.0, -R)) * std::pow(10.0, R);
    }
    const double a = std::min(lo, hi);
    const double b = std::max(lo, hi);
    // The multiples of a step (given by its half) in [a, b], relative to the offset; false when
    // there are too many.
    auto ticksFor = [&](double half, std::vector<double>& out) {
        out.clear();
        const double s = 2 * half;
        // The 1e-9 slack keeps a tick that lies exactly on a limit: 0.3 / 0.1 comes out as
        // 2.9999999999999996, and a bare floor would drop the third step. Both numerator and step
        // are halves, so the quotient is that of the full values.
        const double first = std::ceil(netcdf4_agent::halfSpan(result.offset, a) / half - 1e-9);
        const double last = std::floor(netcdf4_agent::halfSpan(result.offset, b) / half + 1e-9);
        // Caps the loop below, and catches infinite or NaN quotients before they become loop
        // bounds. The output list is already cleared, so a refused step leaves it empty.
        if (!finite(first) || !finite(last) || last - first > 100000) return false;
        const double decades = finite(s) ? std::log10(s) : std::log10(half) + std::log10(2.0);
        // Scales a tick so that rounding keeps ten decimals below the step's leading digit. With a
        // step of 0.1, g is 1e11 and 3 * 0.1 = 0.30000000000000004 becomes 0.3.
        const double g = std::pow(10.0, 10 - std::floor(decades));
        for (long long i = safeInt(first); i <= safeInt(last); ++i) {
            double v = finite(s) ? static_cast<double>(i) * s : static_cast<double>(i) * half * 2;
            if (finite(g) && g > 0 && finite(v * g)) v = std::round(v * g) / g;
            // Anything smaller than 1e-10 of a step is rounding residue around zero and would
            // otherwise be labelled as a tiny number.
            if (std::fabs(v) / 2 < 1e-10 * half) v = 0;
            out.push_back(v);
        }
        return true;
    };
    if (finite(halfStep) && !ticksFor(halfStep, result.ticks)) return result;
    // One label cannot be read as a scale: the largest round step (1, 2, 2.5 or 5 times a
    // power of ten) below the chosen one that gives two. A step of half the range always does.
    if (result.ticks.size() < 2) {
        // With multiple 10 the step belongs to the next decade up, so the search starts there.
        // Over 1 to 9 with n = 1 the step is 10 and has no multiple inside; 5 gives only one tick,
        // then 2.5 gives 2.5, 5 and 7.5 and is taken. If eight decades bring no pair, the first
        // result stays.
        const double decade = std::pow(10.0, static_cast<double>(multiple == 10 ? t + 1 : t));  // the step's decade
        std::vector<double> candidate;
        for (int k = 0; k < 8 && finite(decade) && decade > 0; ++k) {
            const double power = decade / std::pow(10.0, k);
            bool found = false;
            for (double m : {5.0, 2.5, 2.0, 1.0}) {
                const double half = m * (power / 2);
                // Only steps finer than the chosen one are tried; when the chosen half step is
                // infinite, every finite candidate passes.
                if (half >= halfStep) continue;
                if (!ticksFor(half, candidate)) break;
                if (candidate.size() >= 2) {
                    result.ticks = candidate;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    return result;
}

QString formatLogLabel(int digits, double x) {
    if (x == 0 || !finite(x) || !finite(std::log10(std::fabs(x)))) return QStringLiteral("0");
    const QString sign = x < 0 ? QStringLiteral("-") : QString();
    const double a = std::fabs(x);
    long long k = safeInt(std::floor(std::log10(a)));
    double m = a / std::pow(10.0, static_cast<double>(k));
    // The logarithm can round across a power of ten, leaving the mantissa just outside 1 to 10;
    // shifting it by one decade together with k keeps the value the same.
    if (m >= 10) {
        k += 1;
        m /= 10;
    } else if (m < 1) {
        k -= 1;
        m *= 10;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(digits, 0, 20), m);
    const QString s = trimFraction(QString::fromLatin1(buf));
    if (s == QLatin1String("1")) return sign + QStringLiteral("1e") + QString::number(k);
    return sign + s + QStringLiteral("e") + QString::number(k);
}

LogTickValues logTickValues(int n, double low, double high) {
    LogTickValues out;
    if (!(low > 0) || !(high > 0) || low >= high || !finite(low) || !finite(high)) return out;
    // Few or no round decade values fall into a narrow range, so evenly spaced values are used.
    // The offset is turned off because these ticks are returned as the actual values.
    if (narrowLogRange(low, high)) {
        const TickValues linear = getTicks(n, false, low, high);
        for (double v : linear.ticks) {
            if (v >= 0.999 * low && v <= 1.001 * high) out.majors.push_back(v);
        }
        return out;
    }
    const long long e = safeInt(std::floor(std::log10(low)));
    const long long f = safeInt(std::ceil(std::log10(high)));
    // Over more than two decades only powers of ten are major ticks; otherwise 1, 2 and 5 are.
    // From 20 to 500 the decades 1 to 3 give the majors 20, 50, 100, 200 and 500.
    std::vector<int> majorMantissas = f - e > 2 ? std::vector<int>{1} : std::vector<int>{1, 2, 5};
    std::vector<int> minorMantissas;
    for (int m = 1; m <= 9; ++m) {
        if (std::find(majorMantissas.begin(), majorMantissas.end(), m) == majorMantissas.end()) {
            minorMantissas.push_back(m);
        }
    }
    // Thins the decades on wide ranges: up to 8 decades show each one, while 20 decades give
    // ceil(2.5) = 3, so every third.
    const long long h = f - e <= 8 ? 1 : static_cast<long long>(std::ceil(static_cast<double>(f - e) / 8.0));
    // The 0.1 % margin keeps a decade at the very edge, since the callers' limits come from pow
    // and may be off by a rounding error.
    const double lower = 0.999 * low;
    const double upper = 1.001 * high;
    // Aligned to a multiple of h, so panning does not change which decades are labelled. With e =
    // -7 and h = 3 the loop starts at -9, and values below the range are filtered out inside it.
    const long long startDecade = static_cast<long long>(std::floor(static_cast<double>(e) / h)) * h;
    for (long long k = startDecade; k <= f; k += h) {
        const double decade = std::pow(10.0, static_cast<double>(k));
        for (int m : majorMantissas) {
            const double v = m * decade;
            if (v >= lower && v <= upper) out.majors.push_back(v);
        }
        // With decades skipped, minor ticks would appear around only some of them, so they are
        // left out.
        if (h == 1) {
            for (int m : minorMantissas) {
                const double v = m * decade;
                if (v >= lower && v <= upper) out.minors.push_back(v);
            }
        }
    }
    return out;
}

int categoryStride(double pixelsPerCategory, bool isX) {
    if (!(pixelsPerCategory > 0) || !finite(pixelsPerCategory)) return 1;
    const double wanted = isX ? 20.0 : 16.0;
    // At 5 pixels per category the x axis labels every fourth one (20 / 5); the result is never
    // below 1, so callers can divide by it.
    return static_cast<int>(std::max(1.0, std::ceil(wanted / pixelsPerCategory)));
}

// Keeps a pointer to the limits, so the record must outlive the axis and all copies of it. The
// scale mode is read from the member axisInfo_, which is declared earlier and so already
// initialised; the parameter has been moved from by then.
AxisData::AxisData(LimitSelection& limits, AxisInfo axisInfo, bool isX, double padding)
    : limits_(&limits),
      axisInfo_(std::move(axisInfo)),
      isX_(isX),
      padding_(padding),
      scaleMode_(axisInfo_.scaleMode) {}

AxisData AxisData::withOwnLimits(LimitSelection limits, AxisInfo axisInfo, bool isX, double padding) {
    // The limits live on the heap and are shared by copies of the axis, so limits_ stays valid
    // when the axis is copied or moved, and zooming one copy zooms them all.
    auto own = std::make_shared<LimitSelection>(limits);
    AxisData data(*own, std::move(axisInfo), isX, padding);
    data.own_ = std::move(own);
    return data;
}

namespace {

double clampFinite(double v) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // Infinities become the largest finite double, but NaN passes through so that later finiteness
    // checks still catch it.
    return std::isnan(v) ? v : std::clamp(v, -kMax, kMax);
}

}  // namespace

double AxisData::min() const {
    // NaN means that no limit is set. A set limit is used as it is, without padding; otherwise
    // data from 0 to 10 with padding 0.05 starts at -0.5.
    if (!std::isnan(limits_->min)) return limits_->min;
    // The padding stays within the finite doubles even for values near their limits.
    return clampFinite(axisInfo_.minVal - netcdf4_agent::spanScaled(axisInfo_.minVal, axisInfo_.maxVal, padding_));
}

double AxisData::max() const {
    if (!std::isnan(limits_->max)) return limits_->max;
    return clampFinite(axisInfo_.maxVal + netcdf4_agent::spanScaled(axisInfo_.minVal, axisInfo_.maxVal, padding_));
}

QString AxisData::label() const {
    QString text = fileLabelText(axisInfo_.label);
    if (scaleMode_ == AxisScaleMode::log10) text += QStringLiteral(" [log]");
    return text;
}

QString AxisData::shownUnit() const {
    return unitLabel_ ? *unitLabel_ : fileLabelText(axisInfo_.unit);
}

double AxisData::position(double fraction, double axisLength) const {
    // Pixels on a vertical axis count from the top, so the fraction is turned over: 0.25 of a 200
    // pixel axis lies at 150.
    return isX_ ? axisLength * fraction : axisLength * (1 - fraction);
}

TickMap AxisData::generateTicks(double axisLength) {
    // At least one tick, also on a short axis (or one of no finite length).
    nTicks_ = static_cast<int>(std::max<long long>(1, safeInt(std::trunc(axisLength / 120.0), 1)));
    if (isCategorical()) {
        // Set to an empty text rather than left unset; otherwise shownUnit would fall back to the
        // result's unit.
        unitLabel_ = QString();
        offsetLabel_ = QString();
        return categoricalTicks(axisLength);
    }
    const double lo = min();
    const double hi = max();
    const TickValues values = getTicks(nTicks_, true, lo, hi);
    offsetLabel_ = QString();
    unitLabel_ = fileLabelText(axisInfo_.unit);
    if (scaleMode_ == AxisScaleMode::log10) return logTicks(axisLength, lo, hi);

    TickMap ticks;
    if (values.offset != 0) {
        offsetLabel_ = QStringLiteral("Offset: ") + (values.offset > 0 ? QStringLiteral("+") : QString()) +
                       valueToLabel(values.offset);
    }
    const auto scaled = netcdf4_agent::formatNumbers(values.ticks, axisInfo_.unit);
    unitLabel_ = fileLabelText(scaled.unit);
    std::vector<QString> texts;
    for (std::size_t i = 0; i < values.ticks.size(); ++i)
        texts.push_back(fixedSixTrimmed(i < scaled.values.size() ? scaled.values[i] : values.ticks[i]));
    // Units without a prefix (arbitrary units) can have steps below six decimals, where
    // neighbouring labels would read the same: those axes take the short form.
    for (std::size_t i = 1; i < texts.size(); ++i) {
        // One equal pair of neighbours switches all labels to the short form, so that the axis
        // does not mix two styles.
        if (texts[i] != texts[i - 1]) continue;
        for (std::size_t k = 0; k < texts.size(); ++k)
            texts[k] = QString::number(k < scaled.values.size() ? scaled.values[k] : values.ticks[k], 'g', 6);
        break;
    }
    for (std::size_t i = 0; i < values.ticks.size(); ++i) {
        // Placed by the unscaled value with the offset added back; the scaled numbers serve only
        // as label text.
        const double fraction = netcdf4_agent::spanFraction(values.ticks[i] + values.offset, lo, hi);
        const double pos = position(fraction, axisLength);
        if (!finite(pos)) continue;
        ticks.insert(pos, texts[i]);
    }
    return ticks;
}

TickMap AxisData::logTicks(double axisLength, double lo, double hi) const {
    TickMap ticks;
    // lo and hi are exponents. Very large or very small ones overflow to infinity or underflow to
    // zero, and the check below then returns no ticks.
    const double low = std::pow(10.0, lo);
    const double high = std::pow(10.0, hi);
    const double span = hi - lo;
    if (span == 0 || !finite(span) || !(low > 0) || !(high > 0) || !finite(low) || !finite(high)) return ticks;
    const LogTickValues values = logTickValues(nTicks_, low, high);
    // Linear ticks on a narrow range lie close together and need more decimals: around 1005 with a
    // spacing of 2.5, log10(402) is 2.6, so 3 digits are used.
    int digits = 2;
    if (narrowLogRange(low, high) && values.majors.size() >= 2)
        digits = logLabelDigits(netcdf4_agent::midpoint(low, high), values.majors[1] - values.majors[0]);
    auto add = [&](double v, const QString& text) {
        // The fraction is linear in the exponent: on an axis from 10 to 1000 (lo = 1, hi = 3) the
        // value 100 lies halfway.
        const double pos = position((std::log10(v) - lo) / span, axisLength);
        if (finite(pos)) ticks.insert(pos, text);
    };
    for (double v : values.majors) add(v, formatLogLabel(digits, v));
    for (double v : values.minors) add(v, QString());
    return ticks;
}

TickMap AxisData::categoricalTicks(double axisLength) const {
    TickMap ticks;
    const auto& categories = *axisInfo_.categories;
    const long long c = static_cast<long long>(categories.size());
    const double span = dx();
    if (c == 0 || !(span > 0) || !finite(span)) return ticks;
    const double lo = min();
    // Category i sits at the value i, so only whole numbers inside the visible range count. A view
    // from 2.2 to 2.8 gives first = 3 and last = 2, and so no tick.
    const long long first = std::clamp<long long>(safeInt(std::ceil(lo)), 0, c - 1);
    const long long last = std::clamp<long long>(safeInt(std::floor(max())), 0, c - 1);
    if (last < first) return ticks;
    const long long stride = categoryStride(axisLength / span, isX_);
    // Rounded up to a multiple of the stride, so the same categories keep their labels while
    // panning: first = 5 with stride 4 starts at 8.
    const long long start = (first + stride - 1) / stride * stride;
    for (long long i = start; i <= last; i += stride) {
        const double pos = position((static_cast<double>(i) - lo) / span, axisLength);
        if (finite(pos)) ticks.insert(pos, fileLabelText(categories[static_cast<std::size_t>(i)]));
    }
    return ticks;
}

QString AxisData::valueToLabel(double x) const {
    if (isCategorical()) {
        const auto& categories = *axisInfo_.categories;
        if (categories.empty() || !finite(x)) return QString();
        // Snaps to the nearest category, and values past either end take the first or last one.
        const long long index =
            std::clamp<long long>(safeInt(std::round(x)), 0, static_cast<long long>(categories.size()) - 1);
        return fileLabelText(categories[static_cast<std::size_t>(index)]);
    }
    const QString unit = fileLabelText(axisInfo_.unit);
    if (scaleMode_ == AxisScaleMode::log10) {
        // x is the plain value here, not its exponent, while min() and max() are exponents. The
        // digits grow as the view narrows: a middle of 1000.5 over a span of 1 gives 4.
        const double low = std::pow(10.0, min());
        const double high = std::pow(10.0, max());
        int digits = 2;
        if (low > 0 && high > 0 && finite(low) && finite(high))
            digits = logLabelDigits(netcdf4_agent::midpoint(low, high), std::fabs(high - low));
        return formatLogLabel(digits, x) + QStringLiteral(" ") + unit;
    }
    const auto [divisor, unitText] = prefixedUnit();
    const double span = dx();
    double value = x;
    if (finite(span) && span != 0 && finite(x)) {
        // Drops digits finer than about a thousandth of the visible span, which the view cannot
        // resolve; with k = -2, 3.14159 becomes 3.14. If the powers of ten overflow, x is kept
        // unrounded.
        const int k = netcdf4_agent::getOrderOfMagnitude(span / 1000);
        const double rounded = std::round(x * std::pow(10.0, -k)) * std::pow(10.0, k);
        if (finite(rounded)) value = rounded;
    }
    return fixedSixTrimmed(value / divisor) + QStringLiteral(" ") + unitText;
}

std::pair<double, QString> AxisData::prefixedUnit() const {
    const double lo = min();
    const double hi = max();
    const auto scaled = netcdf4_agent::formatNumbers({lo, hi}, axisInfo_.unit);
    // The divisor is recovered by comparing a limit with its scaled form: 5000 shown as 5 gives
    // 1000. A zero limit carries no ratio, so the other one is tried, and 1 is used if neither
    // works.
    double divisor = 1;
    if (lo != 0 && scaled.values[0] != 0) {
        divisor = lo / scaled.values[0];
    } else if (hi != 0 && scaled.values[1] != 0) {
        divisor = hi / scaled.values[1];
    }
    if (!finite(divisor) || divisor == 0) divisor = 1;
    return {divisor, fileLabelText(scaled.unit)};
}

QString AxisData::valueToReadout(double x) const {
    if (isCategorical() || scaleMode_ == AxisScaleMode::log10 || !finite(x)) return valueToLabel(x);
    const auto [divisor, unitText] = prefixedUnit();
    // Rounded to the tick labels' step, 2876000000 would read as an exact 2880000000.
    QString text = QString::number(x / divisor, 'g', 7);
    // "2.876e+09" is written "2.876e9", as the axis writes its exponents.
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (exponent.startsWith(QLatin1Char('+')) || negative) exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0'))) exponent.remove(0, 1);
        text = text.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    if (text == QStringLiteral("-0")) text = QStringLiteral("0");
    return text + QStringLiteral(" ") + unitText;
}

double AxisData::getCurrentVal(const ViewTransform& transform, double fraction) const {
    // Elements 0 and 12 hold the scale and shift for x, 5 and 13 those for y, both as fractions of
    // the unpadded data range. For data from 0 to 10, scale 0.5 and shift 0.25, the middle of the
    // view is 0.25 + 0.5 * 0.5 = 0.5, so the value 5.
    const double scale = isX_ ? transform[0] : transform[5];
    const double shift = isX_ ? transform[12] : transform[13];
    const double w = isX_ ? fraction : 1 - fraction;
    const double v = netcdf4_agent::spanPoint(axisInfo_.minVal, axisInfo_.maxVal, shift + scale * w);
    return scaleMode_ == AxisScaleMode::log10 ? std::pow(10.0, v) : v;
}

void AxisData::updateImageTransform(ViewTransform& transform) const {
    const double lo = min();
    const double hi = max();
    const double r = range();
    // Non-finite limits or an empty data range leave this axis' part unchanged.
    if (!finite(lo) || !finite(hi) || r == 0 || std::isnan(r)) return;
    double scale = 0, shift = 0;
    if (finite(r)) {
        const double loPrime = !std::isnan(limits_->min) ? limits_->min : axisInfo_.minVal - padding_ * r;
        // Data from 0 to 10 seen from 2 to 7 gives scale 0.5 and shift 0.2; updateLimits turns
        // these back into 2 and 7.
        scale = (hi - lo) / r;
        shift = (loPrime - axisInfo_.minVal) / r;
    } else {
        // A data range wider than the largest double: in halves (lo is the padded minimum).
        scale = netcdf4_agent::halfSpan(lo, hi) / netcdf4_agent::halfSpan(axisInfo_.minVal, axisInfo_.maxVal);
        shift = netcdf4_agent::spanFraction(lo, axisInfo_.minVal, axisInfo_.maxVal);
    }
    // Both numbers are checked before either is written, so the transform never holds a new scale
    // with an old shift. Only this axis's two elements are touched, which lets x and y share one
    // transform.
    if (!finite(scale) || !finite(shift)) return;
    if (isX_) {
        transform[0] = scale;
        transform[12] = shift;
    } else {
        transform[5] = scale;
        transform[13] = shift;
    }
}

void AxisData::updateLimits(const ViewTransform& transform) const {
    const double scale = isX_ ? transform[0] : transform[5];
    const double shift = isX_ ? transform[12] : transform[13];
    const double r = range();
    if (finite(r)) {
        // Writes through the pointer, so a const axis still changes the record it was built over.
        // Limits that were automatic become explicit, and min() and max() then stop adding
        // padding. The maximum builds on the minimum just stored, so the order matters.
        limits_->min = axisInfo_.minVal + shift * r;
        limits_->max = limits_->min + scale * r;
        return;
    }
    // In halves, as above; limits beyond the doubles stop at them.
    constexpr double kMax = std::numeric_limits<double>::max();
    limits_->min = std::clamp(netcdf4_agent::spanPoint(axisInfo_.minVal, axisInfo_.maxVal, shift), -kMax, kMax);
    limits_->max = std::clamp(netcdf4_agent::spanPoint(axisInfo_.minVal, axisInfo_.maxVal, shift + scale), -kMax, kMax);
}

void AxisData::resetZoom() const {
    // Brings back the padded data range through min() and max(). The transform is not changed
    // here, so updateImageTransform has to run afterwards for it to follow.
    limits_->min = netcdf4_agent::kAutomaticLimit;
    limits_->max = netcdf4_agent::kAutomaticLimit;
}

}  // namespace vardelo::plot
