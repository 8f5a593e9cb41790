// A complex scalar of two 64-bit parts.
#pragma once

#include <ostream>
#include <string>

namespace quvo {

struct Complex {
    double real = 0.0;
    double imaginary = 0.0;

    // Parts compare as doubles: NaN never equals, 0.0 equals -0.0.
    friend bool operator==(const Complex& a, const Complex& b) {
        return a.real == b.real && a.imaginary == b.imaginary;
    }

    // "(1.0-2.0i)", "(1.0+2.0i)": each part in its shortest exact form with at
    // least one decimal.
    std::string toString() const;
};

std::ostream& operator<<(std::ostream& os, const Complex& c);

// Shortest text that reads back to the same double, with ".0" added to an
// integral value ("1.0", "0.25", "1e+21").
std::string formatDouble(double value);

}  // namespace quvo
