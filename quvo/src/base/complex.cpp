/*
 * Turns doubles and complex scalars into text. Complex::toString() joins two formatDouble()
 * results, and the stream operator prints that string.
 */
#include "quvo/complex.h"

#include <charconv>
#include <cmath>

namespace quvo {

std::string formatDouble(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view digits(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string text;
    text.reserve(digits.size() + 2);
    text.append(digits);
    // Text such as "5" becomes "5.0"; "0.25" and "1e+21" already show a point or an exponent, and
    // inf and nan stay bare.
    if (std::isfinite(value) && digits.find_first_of(".e") == std::string_view::npos)
        text.append(".0");
    return text;
}

std::string Complex::toString() const {
    // A negative imaginary part brings its own minus sign.
    std::string text = "(";
    text.append(formatDouble(real));
    if (imaginary >= 0) text.push_back('+');
    text.append(formatDouble(imaginary));
    text.append("i)");
    return text;
}

std::ostream& operator<<(std::ostream& os, const Complex& c) {
    return os << c.toString();
}

}  // namespace quvo
