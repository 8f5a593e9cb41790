/*
 * Turns doubles into text in two ways: six decimals with the zeros trimmed, or the shortest digits
 * that read back as the same value. Both name NaN and the infinities first and hand very large
 * magnitudes to one shared exponent form. The other values are formatted in fixed notation and
 * then tidied.
 */
#include "plot_lib/utility/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace vardelo::plot {

QString trimFraction(const QString& fixed) {
    // Without a point the zeros are part of the number: 100 must not become 1.
    if (!fixed.contains(QLatin1Char('.'))) return fixed;
    qsizetype end = fixed.size();
    while (end > 0 && fixed[end - 1] == QLatin1Char('0')) --end;
    if (end > 0 && fixed[end - 1] == QLatin1Char('.')) --end;
    return fixed.left(end);
}

namespace {

QString shortestScientific(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    QString text = QString::fromLatin1(buf, res.ptr - buf);
    // "1e-07" reads "1e-7": the exponent without leading zeros.
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // Skips the "e" and the sign. The loop keeps the last digit, so an exponent of 00 becomes
        // 0 and not nothing.
        qsizetype digits = e + 2;
        while (digits < text.size() - 1 && text[digits] == QLatin1Char('0')) text.remove(digits, 1);
    }
    return text;
}

}  // namespace

QString fixedSixTrimmed(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Exponent texts keep their digits: trimming zeros there would turn 2e+30 into 2e+3.
    if (std::fabs(value) >= 1e21) return shortestScientific(value);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.6f", value);
    QString text = trimFraction(QString::fromLatin1(buf));
    // A small negative such as -0.0000001 prints as "-0.000000" and is trimmed to "-0".
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

QString shortestDecimal(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero needs its own case, since it lies below 1e-6 and would take the exponent form.
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double magnitude = std::fabs(value);
    char buf[64];
    if (magnitude < 1e-6 || magnitude >= 1e21) return shortestScientific(value);
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, res.ptr - buf);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

}  // namespace vardelo::plot
