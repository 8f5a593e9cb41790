// Creation, release, element, metadata, slicing, reshaping, hash, text and
// data-pointer functions of quvocore, bound once at construction.
#include "quvo/bindings.h"

#include "bindings/components/conversions.h"
#include "quvocore.h"

#include <stdexcept>

namespace quvo {

// One pointer for each bound function, typed from the declarations in quvocore.h so that a changed
// signature there shows up as a compile error at the calls. The addresses stay valid only while
// the library is loaded.
struct QuvoCoreBindings::Fns {
    decltype(&::create_float32_array) create_float32_array;
    decltype(&::create_float64_array) create_float64_array;
    decltype(&::create_complex64_array) create_complex64_array;
    decltype(&::create_complex128_array) create_complex128_array;
    decltype(&::create_int32_array) create_int32_array;
    decltype(&::create_int64_array) create_int64_array;
    decltype(&::free_array) free_array;
    decltype(&::get_ndim) get_ndim;
    decltype(&::get_size) get_size;
    decltype(&::get_shape) get_shape;
    decltype(&::get_dtype) get_dtype;
    decltype(&::slice_variant_array) slice_variant_array;
    decltype(&::assign_array_to_slice) assign_array_to_slice;
    decltype(&::assign_scalar_to_slice) assign_scalar_to_slice;
    decltype(&::array_to_string) array_to_string;
    decltype(&::reshape_array) reshape_array;
    decltype(&::set_element_float64) set_element_float64;
    decltype(&::get_element_float64) get_element_float64;
    decltype(&::set_element_int64) set_element_int64;
    decltype(&::get_element_int64) get_element_int64;
    decltype(&::set_element_complex128) set_element_complex128;
    decltype(&::get_element_complex128) get_element_complex128;
    decltype(&::get_element_multidim) get_element_multidim;
    decltype(&::create_string_array) create_string_array;
    decltype(&::set_element_string) set_element_string;
    decltype(&::set_element_string_len) set_element_string_len;
    decltype(&::get_element_string) get_element_string;
    decltype(&::get_element_string_multidim) get_element_string_multidim;
    decltype(&::free_string) free_string;
    decltype(&::hash_array) hash_array;
    decltype(&::get_data_pointer_float32) get_data_pointer_float32;
    decltype(&::get_data_pointer_float64) get_data_pointer_float64;
    decltype(&::get_data_pointer_int32) get_data_pointer_int32;
    decltype(&::get_data_pointer_int64) get_data_pointer_int64;
    decltype(&::get_data_pointer_complex64) get_data_pointer_complex64;
    decltype(&::get_data_pointer_complex128) get_data_pointer_complex128;
};

// symbol throws at the first name that is missing, so a constructed object has every pointer set
// and the methods call them without null tests. The library is not stored here: whoever owns it
// must keep it loaded for as long as these bindings, or a pointer from releaseFunction, are in
// use.
QuvoCoreBindings::QuvoCoreBindings(const SharedLibrary& library) : f_(std::make_unique<Fns>()) {
    // Looked up in this order; the dropped ones must still exist.
#define QUVO_BIND(name) f_->name = reinterpret_cast<decltype(f_->name)>(library.symbol(#name))
// Looks the name up and drops the address; the only effect is the throw when the symbol is
// missing.
#define QUVO_REQUIRE(name) static_cast<void>(library.symbol(#name))
    QUVO_BIND(create_float32_array);
    QUVO_BIND(create_float64_array);
    QUVO_BIND(create_complex64_array);
    QUVO_BIND(create_complex128_array);
    QUVO_BIND(create_int32_array);
    QUVO_BIND(create_int64_array);
    QUVO_BIND(free_array);
    QUVO_BIND(get_ndim);
    QUVO_BIND(get_size);
    QUVO_BIND(get_shape);
    QUVO_BIND(get_dtype);
    QUVO_REQUIRE(transpose_variant_array);  // the math binding keeps its own
    QUVO_BIND(slice_variant_array);
    QUVO_BIND(assign_array_to_slice);
    QUVO_BIND(assign_scalar_to_slice);
    QUVO_BIND(array_to_string);
    QUVO_BIND(reshape_array);
    QUVO_BIND(set_element_float64);
    QUVO_BIND(get_element_float64);
    QUVO_BIND(set_element_int64);
    QUVO_BIND(get_element_int64);
    QUVO_BIND(set_element_complex128);
    QUVO_BIND(get_element_complex128);
    QUVO_REQUIRE(set_element_multidim);
    QUVO_BIND(get_element_multidim);
    QUVO_BIND(create_string_array);
    QUVO_BIND(set_element_string);
    QUVO_BIND(set_element_string_len);
    QUVO_BIND(get_element_string);
    QUVO_REQUIRE(set_element_string_multidim);
    QUVO_BIND(get_element_string_multidim);
    QUVO_BIND(free_string);
    QUVO_BIND(hash_array);
    QUVO_BIND(get_data_pointer_float32);
    QUVO_BIND(get_data_pointer_float64);
    QUVO_BIND(get_data_pointer_int32);
    QUVO_BIND(get_data_pointer_int64);
    QUVO_BIND(get_data_pointer_complex64);
    QUVO_BIND(get_data_pointer_complex128);
#undef QUVO_BIND
#undef QUVO_REQUIRE
}

// Defined here because unique_ptr needs the complete Fns type to destroy it.
QuvoCoreBindings::~QuvoCoreBindings() = default;

// Turns a raw status from the library into an exception. A known failure becomes a runtime_error
// with name and number, while a number missing from the status table leaves statusFromValue as an
// invalid_argument, so callers can meet either type.
void QuvoCoreBindings::_checkStatus(std::int64_t status) {
    const quvo_status_t s = statusFromValue(status);
    if (s == quvo_status_t::QUVO_OK) return;
    throw std::runtime_error("QUVO Error: " + std::string(statusName(s)) + " (" +
                             std::to_string(status) + ")");
}

namespace {

// Integers are widened, which rounds beyond 2^53. A fill that is neither a double nor an integer,
// such as a Complex, gives 0.0; its real part is not used.
double fillAsDouble(const Fill& fill) {
    if (const auto* d = std::get_if<double>(&fill)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&fill)) return static_cast<double>(*i);
    return 0.0;
}

// A double loses its fraction toward zero, so -2.7 gives -2; NaN gives 0 and out-of-range values
// saturate. A fill of another kind gives 0.
std::int64_t fillAsInt(const Fill& fill) {
    if (const auto* d = std::get_if<double>(&fill)) return detail::truncToInt64(*d);
    if (const auto* i = std::get_if<std::int64_t>(&fill)) return *i;
    return 0;
}

// A real fill becomes the real part with a zero imaginary part: 3 gives {3.0, 0.0}.
Complex fillAsComplex(const Fill& fill) {
    if (const auto* c = std::get_if<Complex>(&fill)) return *c;
    if (std::holds_alternative<double>(fill) || std::holds_alternative<std::int64_t>(fill))
        return {fillAsDouble(fill), 0.0};
    return {0.0, 0.0};
}

// The library takes its counts as int32_t. This is the number of entries in the vector, not a
// product of dimensions.
int32_t rank(const std::vector<std::int64_t>& v) {
    return static_cast<int32_t>(v.size());
}

}  // namespace

// Picks the create function by dtype, converting the fill to that element type first. The handle
// is noted as new only when the library reports success and has set it; a failed status throws
// before anything is returned. The caller owns the handle and must release it through
// free_array_handle or releaseWith.
void* QuvoCoreBindings::create_array(const std::vector<std::int64_t>& shape, const Fill& fill,
                                     DType dtype) const {
    void* out = nullptr;
    const int32_t n = rank(shape);
    const int64_t* s = shape.data();
    int32_t status = QUVO_OK;
    switch (dtype) {
        case DType::float32:
            status = f_->create_float32_array(n, s, static_cast<float>(fillAsDouble(fill)), &out);
            break;
        case DType::float64:
            status = f_->create_float64_array(n, s, fillAsDouble(fill), &out);
            break;
        case DType::complex64: {
            const Complex c = fillAsComplex(fill);
            // Both parts are narrowed to float, so a fill such as 0.1 is stored with single
            // precision.
            status = f_->create_complex64_array(n, s, static_cast<float>(c.real),
                                                static_cast<float>(c.imaginary), &out);
            break;
        }
        case DType::complex128: {
            const Complex c = fillAsComplex(fill);
            status = f_->create_complex128_array(n, s, c.real, c.imaginary, &out);
            break;
        }
        case DType::int32:
            // Converts in two steps, first to int64 and then to its low 32 bits, so large values
            // wrap: 3000000000 becomes -1294967296. A double of 1e300 first saturates to the int64
            // maximum, whose low 32 bits are -1.
            status = f_->create_int32_array(n, s, detail::low32(fillAsInt(fill)), &out);
            break;
        case DType::int64:
            status = f_->create_int64_array(n, s, fillAsInt(fill), &out);
            break;
        case DType::string:
            // The fill is ignored for strings, as this create function takes no initial value.
            status = f_->create_string_array(n, s, &out);
            break;
    }
    if (status == QUVO_OK && out) QuvoBindings::noteNewHandle(out);
    _checkStatus(status);
    return out;
}

void QuvoCoreBindings::free_array_handle(void* handle) const {
    releaseWith(f_->free_array, handle);
}

// Hands out the bare pointer so that a handle can be released through the static releaseWith
// without this object. The library must still be loaded at that time.
QuvoCoreBindings::ReleaseFn QuvoCoreBindings::releaseFunction() const {
    return f_->free_array;
}

// The release is noted only after the status check, so a failed release throws and leaves the
// bookkeeping as it was. It pairs with the noteNewHandle calls in create_array and slice_array.
void QuvoCoreBindings::releaseWith(ReleaseFn release, void* handle) {
    _checkStatus(release(handle));
    QuvoBindings::noteReleasedHandle();
}

int QuvoCoreBindings::get_array_ndim(void* handle) const {
    int32_t out = 0;
    _checkStatus(f_->get_ndim(handle, &out));
    return out;
}

int QuvoCoreBindings::get_array_size(void* handle) const {
    int32_t out = 0;
    _checkStatus(f_->get_size(handle, &out));
    return out;
}

std::vector<std::int64_t> QuvoCoreBindings::get_array_shape(void* handle) const {
    // The rank is fetched first because get_shape receives no buffer length: the vector must
    // already have room for one entry per dimension. A negative rank is treated as 0.
    const int ndim = get_array_ndim(handle);
    std::vector<std::int64_t> shape(static_cast<std::size_t>(ndim < 0 ? 0 : ndim));
    // A rank-0 array still gets a valid output location.
    std::int64_t scratch = 0;
    _checkStatus(f_->get_shape(handle, shape.empty() ? &scratch : shape.data()));
    return shape;
}

DType QuvoCoreBindings::get_array_dtype(void* handle) const {
    int32_t out = 0;
    _checkStatus(f_->get_dtype(handle, &out));
    // A type code outside the known range throws invalid_argument here, even though the status was
    // OK.
    return dtypeFromValue(out);
}

namespace {

// The library gets a single count, taken from starts, for all three arrays. A shorter stops or
// steps would be read past its end, so the lengths are compared before each call that passes them.
void checkTriples(const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& stops,
                  const std::vector<std::int64_t>& steps) {
    if (starts.size() != stops.size() || starts.size() != steps.size())
        throw std::invalid_argument("Starts, stops, and steps must have the same length");
}

}  // namespace

void* QuvoCoreBindings::slice_array(void* handle, const std::vector<std::int64_t>& starts,
                                    const std::vector<std::int64_t>& stops,
                                    const std::vector<std::int64_t>& steps) const {
    checkTriples(starts, stops, steps);
    // This function returns the handle itself and no status, so null is the only sign of failure.
    // The message below therefore carries a fixed status, in the same form that _checkStatus uses.
    void* out =
        f_->slice_variant_array(handle, starts.data(), stops.data(), steps.data(), rank(starts));
    if (!out)
        throw std::runtime_error("QUVO Error: QUVO_ERR_NULL_POINTER (-7) - Slice operation failed");
    // The slice has a handle of its own, which the caller must release separately from the
    // source's.
    QuvoBindings::noteNewHandle(out);
    return out;
}

// Writes into the part of target that the triples select. No handle is created, so nothing is
// noted and both arrays remain the caller's.
void QuvoCoreBindings::assign_array_to_slice_op(void* target, void* source,
                                                const std::vector<std::int64_t>& starts,
                                                const std::vector<std::int64_t>& stops,
                                                const std::vector<std::int64_t>& steps) const {
    checkTriples(starts, stops, steps);
    _checkStatus(f_->assign_array_to_slice(target, source, starts.data(), stops.data(),
                                           steps.data(), rank(starts)));
}

// The scalar travels as a double whatever the target's type, so integers beyond 2^53 may already
// be rounded: 9007199254740993 arrives as 9007199254740992.
void QuvoCoreBindings::assign_scalar_to_slice_op(void* target,
                                                 const std::vector<std::int64_t>& starts,
                                                 const std::vector<std::int64_t>& stops,
                                                 const std::vector<std::int64_t>& steps,
                                                 double value) const {
    checkTriples(starts, stops, steps);
    _checkStatus(f_->assign_scalar_to_slice(target, value, starts.data(), stops.data(),
                                            steps.data(), rank(starts)));
}

// Works on the given handle and yields no new one, so there is nothing further to release.
void QuvoCoreBindings::reshape(void* handle, const std::vector<std::int64_t>& shape) const {
    _checkStatus(f_->reshape_array(handle, shape.data(), rank(shape)));
}

std::int64_t QuvoCoreBindings::hash_array_content(void* handle) const {
    uint64_t out = 0;
    _checkStatus(f_->hash_array(handle, &out));
    // The unsigned hash is kept bit for bit, so values from 2^63 up come out negative: one with
    // all 64 bits set gives -1.
    return static_cast<std::int64_t>(out);
}

// Takes over a text allocated by the library: copies it, then gives it back to free_string, as the
// library's memory must be freed by the library. After the call the pointer is dead. The copy goes
// by length, so embedded zero bytes survive. Null gives an empty string with nothing to free, and
// a negative length gives an empty string but still frees the text.
std::string QuvoCoreBindings::_takeCString(char* text, std::int64_t length) const {
    if (!text) return {};
    std::string result(text, static_cast<std::size_t>(length < 0 ? 0 : length));
    f_->free_string(text);
    return result;
}

std::string QuvoCoreBindings::arrayToString(void* handle) const {
    char* text = nullptr;
    int32_t length = 0;
    _checkStatus(f_->array_to_string(handle, &text, &length));
    return _takeCString(text, length);
}

void QuvoCoreBindings::set_array_element(void* handle, std::int64_t index, double value) const {
    _checkStatus(f_->set_element_float64(handle, index, value));
}

// Passes the value as an integer all the way, so numbers beyond 2^53 reach the library unrounded,
// which set_array_element cannot promise.
void QuvoCoreBindings::set_array_element_int64(void* handle, std::int64_t index,
                                               std::int64_t value) const {
    _checkStatus(f_->set_element_int64(handle, index, value));
}

void QuvoCoreBindings::set_array_element_complex128(void* handle, std::int64_t index, double re,
                                                    double im) const {
    _checkStatus(f_->set_element_complex128(handle, index, re, im));
}

// No length is passed, so text must end in a zero byte.
void QuvoCoreBindings::set_array_element_string_ptr(void* handle, std::int64_t index,
                                                    const char* text) const {
    _checkStatus(f_->set_element_string(handle, index, text));
}

void QuvoCoreBindings::set_array_element_string(void* handle, std::int64_t index,
                                                const std::string& text) const {
    // c_str() supplies the terminator, but the string's size is lost: text with a zero byte inside
    // appears to end there. Use set_array_element_string_len when such bytes matter.
    set_array_element_string_ptr(handle, index, text.c_str());
}

// length counts bytes, not characters: "é" in UTF-8 needs 2. It goes to the library unchecked, so
// it must not exceed what bytes holds.
void QuvoCoreBindings::set_array_element_string_len(void* handle, std::int64_t index,
                                                    const char* bytes, std::int64_t length) const {
    _checkStatus(f_->set_element_string_len(handle, index, bytes, length));
}

// The initial 0 never stands in for a failed read, because _checkStatus throws before the return.
// The other numeric getters work the same way.
double QuvoCoreBindings::get_array_element(void* handle, std::int64_t index) const {
    double out = 0;
    _checkStatus(f_->get_element_float64(handle, index, &out));
    return out;
}

// Reads without passing through double, so large integers keep all their digits.
std::int64_t QuvoCoreBindings::get_array_element_int64(void* handle, std::int64_t index) const {
    int64_t out = 0;
    _checkStatus(f_->get_element_int64(handle, index, &out));
    return out;
}

Complex QuvoCoreBindings::get_array_element_complex128(void* handle, std::int64_t index) const {
    double re = 0, im = 0;
    _checkStatus(f_->get_element_complex128(handle, index, &re, &im));
    return {re, im};
}

std::string QuvoCoreBindings::get_array_element_string(void* handle, std::int64_t index) const {
    char* text = nullptr;
    int32_t length = 0;
    // The status is held back and not checked at once, because _checkStatus may throw and the text
    // would then never reach free_string. Both pointers start as null and 0, so a failure that
    // writes nothing yields an empty string and frees nothing.
    const int32_t status = f_->get_element_string(handle, index, &text, &length);
    // A text written before a failure is still the caller's to release.
    std::string value = _takeCString(text, length);
    _checkStatus(status);
    return value;
}

// index holds one position per dimension, and its size is sent as the count. Whether that count
// fits the array is left to the library's status.
double QuvoCoreBindings::get_array_element_multidim(void* handle,
                                                    const std::vector<std::int64_t>& index) const {
    double out = 0;
    _checkStatus(f_->get_element_multidim(handle, rank(index), index.data(), &out));
    return out;
}

std::string QuvoCoreBindings::get_array_element_string_multidim(
    void* handle, const std::vector<std::int64_t>& index) const {
    char* text = nullptr;
    int32_t length = 0;
    // As in get_array_element_string, the text is taken over before the status can throw.
    const int32_t status =
        f_->get_element_string_multidim(handle, rank(index), index.data(), &text, &length);
    std::string value = _takeCString(text, length);
    _checkStatus(status);
    return value;
}

// Returns the raw address that the library reports; nothing is copied and nothing here frees it.
// This and the getters below do not compare the array's dtype with the pointer type, so a mismatch
// shows only if the library returns a failing status.
float* QuvoCoreBindings::get_data_pointer_f32(void* handle) const {
    float* out = nullptr;
    _checkStatus(f_->get_data_pointer_float32(handle, &out));
    return out;
}

double* QuvoCoreBindings::get_data_pointer_f64(void* handle) const {
    double* out = nullptr;
    _checkStatus(f_->get_data_pointer_float64(handle, &out));
    return out;
}

// Complex elements are exposed through a plain float pointer, so an index into it counts floats
// and not whole complex numbers.
float* QuvoCoreBindings::get_data_pointer_c64(void* handle) const {
    float* out = nullptr;
    _checkStatus(f_->get_data_pointer_complex64(handle, &out));
    return out;
}

// The double counterpart of get_data_pointer_c64, with the same rule for indexing.
double* QuvoCoreBindings::get_data_pointer_c128(void* handle) const {
    double* out = nullptr;
    _checkStatus(f_->get_data_pointer_complex128(handle, &out));
    return out;
}

std::int32_t* QuvoCoreBindings::get_data_pointer_i32(void* handle) const {
    int32_t* out = nullptr;
    _checkStatus(f_->get_data_pointer_int32(handle, &out));
    return out;
}

std::int64_t* QuvoCoreBindings::get_data_pointer_i64(void* handle) const {
    int64_t* out = nullptr;
    _checkStatus(f_->get_data_pointer_int64(handle, &out));
    return out;
}

}  // namespace quvo
