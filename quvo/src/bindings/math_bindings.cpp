// Element-wise arithmetic and functions, axis swap and transposition of
// quvocore, bound once at construction. Failed native calls are logged.
#include "quvo/bindings.h"

#include "bindings/components/conversions.h"
#include "quvocore.h"

#include <cmath>

namespace quvo {

// Resolves the library's functions once, in the constructor, and gives each bound one a method
// that turns failures into exceptions. A method refuses null handles, then runs the native call
// through one of two guards, which count the new handle as live, check the outcome and log a
// failure before rethrowing it. The returned handle belongs to the caller. The scalar variants
// wrap the number in a one-element array and reuse the array methods, reaching the core bindings
// through the thread's QuvoBindings instance.
struct QuvoMathBindings::Fns {
    decltype(&::add_arrays) add_arrays;
    decltype(&::subtract_arrays) subtract_arrays;
    decltype(&::multiply_arrays) multiply_arrays;
    decltype(&::transpose_variant_array) transpose_variant_array;
    decltype(&::swapaxes_variant_array) swapaxes_variant_array;
    decltype(&::log10_array) log10_array;
    decltype(&::abs_array) abs_array;
    decltype(&::real_array) real_array;
    decltype(&::imag_array) imag_array;
    decltype(&::angle_array) angle_array;
    decltype(&::complex_rotate_array) complex_rotate_array;
};

QuvoMathBindings::QuvoMathBindings(const SharedLibrary& library) : f_(std::make_unique<Fns>()) {
// The stringized name finds the symbol and the member's type, taken from the header, supplies the
// cast, so member and library function must share one spelling.
#define QUVO_BIND(name) f_->name = reinterpret_cast<decltype(f_->name)>(library.symbol(#name))
// Looks the symbol up but drops the address, which is why Fns has no member for these names.
#define QUVO_REQUIRE(name) static_cast<void>(library.symbol(#name))
    QUVO_BIND(add_arrays);
    QUVO_BIND(subtract_arrays);
    QUVO_BIND(multiply_arrays);
    QUVO_REQUIRE(divide_arrays);
    QUVO_BIND(transpose_variant_array);
    QUVO_BIND(swapaxes_variant_array);
    QUVO_REQUIRE(sqrt_array);
    QUVO_REQUIRE(log_array);
    QUVO_BIND(log10_array);
    QUVO_REQUIRE(exp_array);
    QUVO_REQUIRE(sin_array);
    QUVO_REQUIRE(cos_array);
    QUVO_REQUIRE(atan2_arrays);
    QUVO_REQUIRE(pow_arrays);
    QUVO_BIND(abs_array);
    QUVO_BIND(real_array);
    QUVO_BIND(imag_array);
    QUVO_BIND(angle_array);
    QUVO_BIND(complex_rotate_array);
#undef QUVO_BIND
#undef QUVO_REQUIRE
}

// Defined here because the unique_ptr can destroy Fns only where that struct is complete.
QuvoMathBindings::~QuvoMathBindings() = default;

void QuvoMathBindings::_checkStatus(std::int64_t status) {
    const quvo_status_t s = statusFromValue(status);
    if (s == quvo_status_t::QUVO_OK) return;
    // The exception carries the number as the library returned it; the mapped code is used only
    // for the text.
    throw QuvoException(status, "QUVO Error: " + std::string(statusName(s)));
}

// Positions count from 0, so add(a, nullptr) reports position 1.
void QuvoMathBindings::_validatePointers(std::initializer_list<void*> handles,
                                         std::string_view operation) {
    int i = 0;
    for (void* h : handles) {
        if (!h)
            throw QuvoException(1, "Null pointer provided to " + std::string(operation) +
                                       " at position " + std::to_string(i));
        ++i;
    }
}

// Catches a call that signalled no error yet delivered no handle.
void QuvoMathBindings::_validateResult(void* handle, std::string_view operation) {
    if (!handle)
        throw QuvoException(999, "Operation " + std::string(operation) + " returned null pointer");
}

// Fetched at each use rather than stored. It must not run while the QuvoBindings constructor is
// working: the thread's instance is not set until that finishes, so instance() would start
// building another.
const QuvoCoreBindings& QuvoMathBindings::_getCoreBindings() const {
    return QuvoBindings::instance().core();
}

namespace {

// Steps 3 to 5 of a math call with a result buffer: call, check, validate;
// a failure is logged under the library function's name and rethrown.
template <class Call>
void* guardedCall(std::string_view checkName, std::string_view logName, Call&& call) {
    try {
        // Starting at null lets a function that never writes its result be told apart from one
        // that does.
        void* out = nullptr;
        const int32_t status = call(&out);
        // A handle the library handed out is ours even if the status says otherwise.
        if (out) QuvoBindings::noteNewHandle(out);
        // The status is tested before the handle, so a failed call that left out null reports the
        // library's own status and not 999.
        QuvoMathBindings::_checkStatus(status);
        QuvoMathBindings::_validateResult(out, checkName);
        return out;
    } catch (const std::exception& e) {
        logError(logName, e.what());
        throw;
    }
}

// For functions that return the handle directly and give no status: null is the only sign of
// failure here, so it always surfaces as code 999.
template <class Call>
void* guardedHandleCall(std::string_view checkName, std::string_view logName, Call&& call) {
    try {
        void* out = call();
        if (out) QuvoBindings::noteNewHandle(out);
        QuvoMathBindings::_validateResult(out, checkName);
        return out;
    } catch (const std::exception& e) {
        logError(logName, e.what());
        throw;
    }
}

}  // namespace

// The null check stands outside the guard, so a null argument throws without being logged; the
// same holds for the other methods that call _validatePointers.
void* QuvoMathBindings::add(void* a, void* b) const {
    _validatePointers({a, b}, "add");
    return guardedCall("add", "add_arrays", [&](void** out) { return f_->add_arrays(a, b, out); });
}

void* QuvoMathBindings::subtract(void* a, void* b) const {
    _validatePointers({a, b}, "subtract");
    return guardedCall("subtract", "subtract_arrays",
                       [&](void** out) { return f_->subtract_arrays(a, b, out); });
}

void* QuvoMathBindings::multiply(void* a, void* b) const {
    _validatePointers({a, b}, "multiply");
    return guardedCall("multiply", "multiply_arrays",
                       [&](void** out) { return f_->multiply_arrays(a, b, out); });
}

void* QuvoMathBindings::log10Array(void* h) const {
    _validatePointers({h}, "log10");
    return guardedCall("log10", "log10_array", [&](void** out) { return f_->log10_array(h, out); });
}

void* QuvoMathBindings::absArray(void* h) const {
    _validatePointers({h}, "abs");
    return guardedCall("abs", "abs_array", [&](void** out) { return f_->abs_array(h, out); });
}

void* QuvoMathBindings::angleArray(void* h) const {
    _validatePointers({h}, "angle");
    return guardedCall("angle", "angle_array", [&](void** out) { return f_->angle_array(h, out); });
}

void* QuvoMathBindings::realArray(void* h) const {
    _validatePointers({h}, "real");
    return guardedCall("real", "real_array", [&](void** out) { return f_->real_array(h, out); });
}

void* QuvoMathBindings::imagArray(void* h) const {
    _validatePointers({h}, "imag");
    return guardedCall("imag", "imag_array", [&](void** out) { return f_->imag_array(h, out); });
}

void* QuvoMathBindings::complexRotateArray(void* h, double angle) const {
    _validatePointers({h}, "complex_rotate");
    return guardedCall("complex_rotate", "complex_rotate_array",
                       [&](void** out) { return f_->complex_rotate_array(h, angle, out); });
}

// Both axes go to the library unchanged, and a null answer becomes the exception.
void* QuvoMathBindings::swapAxes(void* h, int axis1, int axis2) const {
    _validatePointers({h}, "swapAxes");
    return guardedHandleCall("swapAxes", "swapAxes",
                             [&] { return f_->swapaxes_variant_array(h, axis1, axis2); });
}

void* QuvoMathBindings::transpose(void* h) const {
    _validatePointers({h}, "transpose");
    return guardedHandleCall("transpose", "transpose",
                             [&] { return f_->transpose_variant_array(h); });
}

// The array is the left operand and the temporary the right, so subtraction gives array minus
// scalar. The operation arrives as a member pointer, which lets one body handle creation and
// release of the temporary for all three callers.
void* QuvoMathBindings::_applyScalarOperation(void* handle, const Scalar& value,
                                              void* (QuvoMathBindings::*operation)(void*, void*)
                                                  const) const {
    const QuvoCoreBindings& core = _getCoreBindings();
    const DType type = core.get_array_dtype(handle);
    // The temporary's type follows the array's type and the scalar's kind, so a
    // number keeps the array's type.
    DType tempType = type;
    Fill fill;
    if (const auto* c = std::get_if<Complex>(&value)) {
        // A complex scalar needs a complex temporary of matching precision: a float32 array gets
        // complex64, a float64 or integer array gets complex128.
        tempType = (type == DType::float32 || type == DType::complex64) ? DType::complex64
                                                                        : DType::complex128;
        fill = *c;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        fill = *i;
    } else {
        // Only double may remain at this point; with any other alternative std::get throws
        // std::bad_variant_access.
        fill = std::get<double>(value);
    }
    // From here on the temporary is owned by this method, and both the failing and the normal path
    // have to free it.
    void* temp = core.create_array({1}, fill, tempType);
    void* result = nullptr;
    try {
        result = (this->*operation)(handle, temp);
    } catch (...) {
        core.free_array_handle(temp);
        throw;
    }
    try {
        core.free_array_handle(temp);
    } catch (...) {
        // The caller has not received the result yet and could never free it, so it is released
        // here before the error goes on.
        core.free_array_handle(result);
        throw;
    }
    return result;
}

// Takes a plain double, so the temporary is always filled through the last branch above; integer
// and complex fills come only from the other two.
void* QuvoMathBindings::addScalar(void* handle, double value) const {
    return _applyScalarOperation(handle, value, &QuvoMathBindings::add);
}

void* QuvoMathBindings::subtractScalar(void* handle, const Scalar& value) const {
    return _applyScalarOperation(handle, value, &QuvoMathBindings::subtract);
}

void* QuvoMathBindings::multiplyScalar(void* handle, const Scalar& value) const {
    return _applyScalarOperation(handle, value, &QuvoMathBindings::multiply);
}

}  // namespace quvo
