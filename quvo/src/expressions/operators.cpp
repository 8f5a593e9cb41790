// The arithmetic operators of ndarray and its transposition.
#include "base/array_state.h"

#include <cmath>

namespace quvo {

using detail::math;

namespace {

// NaN and infinite scalars are refused before anything native happens.
void validateScalarValue(const Value& v) {
    const auto check = [](double x, bool nanOnly) {
        if (std::isnan(x)) throw QuvoException(1, "Cannot perform operations with NaN values");
        if (!nanOnly && std::isinf(x))
            throw QuvoException(1, "Cannot perform operations with infinite values");
    };
    // Integers cannot be NaN or infinite, and other kinds pass through untested, so callers still
    // have to check the kind themselves.
    if (v.kind() == Value::Kind::number) {
        check(v.toDouble(), false);
    } else if (v.kind() == Value::Kind::complex) {
        const Complex& c = v.asComplex();
        // Both parts are tested for NaN before either is tested for infinity, so a value with an
        // infinite real and a NaN imaginary part reports NaN.
        check(c.real, true);
        check(c.imaginary, true);
        check(c.real, false);
        check(c.imaginary, false);
    }
}

// Integers stay integers instead of passing through double, which keeps values beyond 2^53 exact
// up to the binding.
Scalar toScalar(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::integer:
            return v.toInt();
        case Value::Kind::complex:
            return v.asComplex();
        default:
            return v.toDouble();
    }
}

}  // namespace

// Accepts arrays and real numbers; a complex value falls through to the final throw.
ndarray ndarray::operator+(const Value& other) const {
    if (other.kind() == Value::Kind::array)
        return fromHandle(math().add(handle(), other.asArray().handle()));
    if (other.isNumber()) {
        validateScalarValue(other);
        // An integer is converted to double here, so 2^53 + 1 is added as 2^53.
        return fromHandle(math().addScalar(handle(), other.toDouble()));
    }
    throw std::runtime_error(std::string("Type ") + other.typeName() +
                             " is not supported for an addition operation");
}

ndarray ndarray::operator-(const Value& other) const {
    if (other.kind() == Value::Kind::array)
        return fromHandle(math().subtract(handle(), other.asArray().handle()));
    if (other.isNumber() || other.kind() == Value::Kind::complex) {
        validateScalarValue(other);
        // Unlike addition, this keeps the scalar's kind, so the binding can choose a complex
        // temporary.
        return fromHandle(math().subtractScalar(handle(), toScalar(other)));
    }
    throw std::runtime_error(std::string("Type ") + other.typeName() +
                             " is not supported for a subtraction operation");
}

ndarray ndarray::operator*(const Value& other) const {
    // An array operand passes this check untouched and is refused by the throw at the end, since
    // only scalars are multiplied here.
    validateScalarValue(other);
    if (other.isNumber() || other.kind() == Value::Kind::complex)
        return fromHandle(math().multiplyScalar(handle(), toScalar(other)));
    throw QuvoException(1, std::string("Unsupported scalar type: ") + other.typeName());
}

ndarray ndarray::T() const {
    return fromHandle(math().transpose(handle()));
}

}  // namespace quvo
