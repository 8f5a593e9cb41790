// Operations over the real quvocore: arithmetic, element-wise functions,
// reductions, histograms, FFTs, axes, generators.
#include "test_support.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>

using namespace quvo;
using quvo_test::counting;
using quvo_test::errorOf;
using quvo_test::f64;
using quvo_test::LogCapture;
using quvo_test::QuvoTest;

namespace {

// The element type T picks the dtype: the typed span handed to fromBuffer carries it, so float
// gives float32 and std::int32_t gives int32. The values are listed in flat row-major order.
template <class T>
ndarray make(const std::vector<T>& values, const std::vector<std::int64_t>& shape) {
    return ndarray::fromBuffer(std::span<const T>(values), shape);
}

// A complex128 array exposes its data as interleaved doubles, while size() counts complex
// elements. Element i therefore sits at p[2 * i] and p[2 * i + 1], and element 1 is read from p[2]
// and p[3]. A complex64 array holds a float pointer instead, so std::get would throw for it.
std::vector<std::complex<double>> c128(const ndarray& a) {
    const double* p = std::get<double*>(a.getDataPointer());
    std::vector<std::complex<double>> out;
    for (std::int64_t i = 0; i < a.size(); ++i) out.emplace_back(p[2 * i], p[2 * i + 1]);
    return out;
}

// Returns the exception by value so that a test can check code and message after the call. Code 0
// marks a call that threw nothing. An exception of another type is not caught here and fails the
// test.
template <class Fn>
QuvoException quvoErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const QuvoException& e) {
        return e;
    }
    return QuvoException(0, "<no QuvoException>");
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The fixture compares live handle counts after the test body has ended, when its local arrays are
// already destroyed. An array kept beyond the body would fail the check even if its values were
// right.
class OperationsTest : public QuvoTest {};

// ---- Operators ------------------------------------------------------------------

TEST_F(OperationsTest, ScalarsAreRefusedBeforeAnythingNative) {
    // The sink must be in place before the first operation, or an early log entry would be missed.
    LogCapture log;
    ndarray a = counting({3});
    // The operations run while this list is being built, so the loop below merely compares stored
    // errors. Complex(kInf, kNaN) has both defects and must report NaN, which fixes the order of
    // the two checks.
    const std::vector<std::pair<QuvoException, std::string>> cases{
        {quvoErrorOf([&] { (void)(a + kNaN); }), "Cannot perform operations with NaN values"},
        {quvoErrorOf([&] { (void)(a * kInf); }), "Cannot perform operations with infinite values"},
        {quvoErrorOf([&] { (void)(a - (-kInf)); }),
         "Cannot perform operations with infinite values"},
        {quvoErrorOf([&] { (void)(a - Complex(0, kInf)); }),
         "Cannot perform operations with infinite values"},
        {quvoErrorOf([&] { (void)(a * Complex(kInf, kNaN)); }),
         "Cannot perform operations with NaN values"},
        {quvoErrorOf([&] { (void)(a * a); }), "Unsupported scalar type: ndarray"},
        {quvoErrorOf([&] { (void)(a * std::string("2")); }), "Unsupported scalar type: String"},
    };
    for (const auto& [e, text] : cases) {
        EXPECT_EQ(e.code(), 1) << text;
        EXPECT_EQ(e.message(), text);
    }
    // These three are compared by text alone, so the exception's type and code are left open.
    EXPECT_EQ(errorOf([&] { (void)(a + std::string("x")); }),
              "Type String is not supported for an addition operation");
    // Both parts are finite, yet addition refuses a Complex, whereas subtraction and
    // multiplication accept one.
    EXPECT_EQ(errorOf([&] { (void)(a + Complex(1, 1)); }),
              "Type Complex is not supported for an addition operation");
    // A string literal is reported as char*, unlike the std::string above, which is reported as
    // String.
    EXPECT_EQ(errorOf([&] { (void)(a - "x"); }),
              "Type char* is not supported for a subtraction operation");
    // Nothing reached the library, so nothing was logged.
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(OperationsTest, NullHandleIsRefusedByTheMathBindingWithoutLogging) {
    LogCapture log;
    ndarray a = counting({2});
    const auto& math = QuvoBindings::instance().math();
    // The binding is called directly with raw handles, below the array operators. Positions count
    // from zero, so a null second operand is position 1.
    const QuvoException e = quvoErrorOf([&] { math.add(a.handle(), nullptr); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), "Null pointer provided to add at position 1");
    // The message says abs although the method is absArray, so the reported name can't be derived
    // from the method's name.
    EXPECT_EQ(quvoErrorOf([&] { math.absArray(nullptr); }).message(),
              "Null pointer provided to abs at position 0");
    EXPECT_EQ(quvoErrorOf([&] { math.transpose(nullptr); }).message(),
              "Null pointer provided to transpose at position 0");
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(OperationsTest, AFailedScalarOperationIsLoggedAndReleasesItsTemporary) {
    LogCapture log;
    // A string array takes part in no arithmetic: the library refuses the call
    // (and a library without arithmetic yet refuses it too).
    ndarray s = ndarray::fromShape({2}, DType::string);
    // Counted after s exists and before the multiplication, so s is in both counts and the
    // comparison isolates what the failed call leaves behind.
    const std::int64_t live = QuvoBindings::liveHandleCount();
    const QuvoException e = quvoErrorOf([&] { (void)(s * 2.0); });
    // A status from the library is negative, in contrast to code 1 for refusals made before the
    // call. The exact status is left open, so the expected message is built from whichever code
    // arrived.
    EXPECT_LT(e.code(), 0);
    EXPECT_EQ(e.message(), "QUVO Error: " + std::string(statusName(statusFromValue(e.code()))));
    EXPECT_EQ(QuvoBindings::liveHandleCount(), live);  // the one-element temporary is gone
    // ASSERT ends the test here when nothing was logged. With EXPECT, the lines below would read
    // the first element of an empty vector.
    ASSERT_EQ(log.entries.size(), 1u);
    // The scalar travels as a one-element array, which is why the log names the array
    // multiplication.
    EXPECT_EQ(log.entries[0].text, "Error during multiply_arrays: " + std::string(e.what()));
    EXPECT_EQ(log.entries[0].name, "quvo");
    EXPECT_EQ(log.entries[0].level, 1000);
}

TEST_F(OperationsTest, ScalarArithmeticKeepsTheArraysType) {
    const std::vector<float> fv{1, 2, 3};
    // The scalar is stored as float32 before the call, so the result is not widened to float64.
    // Halves are exact in binary, which permits comparing with ==.
    ndarray f = make(fv, {3}) * 0.5;
    EXPECT_EQ(f.dtype(), DType::float32);
    const float* fp = std::get<float*>(f.getDataPointer());
    EXPECT_EQ((std::vector<float>(fp, fp + 3)), (std::vector<float>{0.5f, 1, 1.5f}));

    const std::vector<std::int64_t> iv{1, -2, 5};
    // Truncating before multiplying matters: 5 * 2 gives 10, whereas 5 * 2.7 cut off afterwards
    // would give 13.
    ndarray i = make(iv, {3}) * 2.7;  // the temporary holds 2
    EXPECT_EQ(i.dtype(), DType::int64);
    const std::int64_t* ip = std::get<std::int64_t*>(i.getDataPointer());
    EXPECT_EQ((std::vector<std::int64_t>(ip, ip + 3)), (std::vector<std::int64_t>{2, -4, 10}));

    const std::vector<std::int32_t> i32{1, 2};
    // 1.9 is cut to 1, so the second element is 2 + 1 = 3. Rounding the scalar would give 4.
    ndarray j = make(i32, {2}) + 1.9;
    EXPECT_EQ(j.dtype(), DType::int32);
    EXPECT_EQ(std::get<std::int32_t*>(j.getDataPointer())[1], 3);

    ndarray d = counting({2, 2}) - 1;
    EXPECT_EQ(d.dtype(), DType::float64);
    EXPECT_EQ(f64(d), (std::vector<double>{-1, 0, 1, 2}));
}

TEST_F(OperationsTest, ComplexScalarsPromote) {
    // A float64 array can't hold the imaginary part, so the result becomes complex128: 0 - (1+1i)
    // is -1-1i and 1 - (1+1i) is 0-1i.
    ndarray a = counting({2}) - Complex(1, 1);
    EXPECT_EQ(a.dtype(), DType::complex128);
    EXPECT_EQ(c128(a), (std::vector<std::complex<double>>{{-1, -1}, {0, -1}}));

    const std::vector<std::complex<float>> cv{{1, 0}, {0, 1}};
    ndarray b = make(cv, {2}) - Complex(0.5, 0.5);  // a complex64 temporary keeps complex64
    EXPECT_EQ(b.dtype(), DType::complex64);
    // Two complex64 elements are four interleaved floats: (1+0i) - (0.5+0.5i) gives 0.5, -0.5 and
    // (0+1i) - (0.5+0.5i) gives -0.5, 0.5.
    const float* bp = std::get<float*>(b.getDataPointer());
    EXPECT_EQ((std::vector<float>(bp, bp + 4)), (std::vector<float>{0.5f, -0.5f, -0.5f, 0.5f}));

    ndarray c = counting({2}) * Complex(0, 2);
    EXPECT_EQ(c.dtype(), DType::complex128);
    EXPECT_EQ(c128(c), (std::vector<std::complex<double>>{{0, 0}, {0, 2}}));
}

TEST_F(OperationsTest, ArraysAddAndSubtractWithBroadcasting) {
    ndarray a = counting({2, 3});
    // The row is repeated for both rows of a, so its 10 is added to 0 and again to 3.
    ndarray row = make(std::vector<double>{10, 20, 30}, {3});
    EXPECT_EQ(f64(a + row), (std::vector<double>{10, 21, 32, 13, 24, 35}));
    // Both operands are the same handle, which must not disturb the result.
    EXPECT_EQ(f64(a - a), std::vector<double>(6, 0.0));
    const std::vector<std::int32_t> iv{1, 1, 1};
    // The operands differ in width, and the wider integer type wins. Both are temporaries, so
    // their handles must be gone by the end of the statement.
    ndarray mixed = make(iv, {3}) + make(std::vector<std::int64_t>{1, 2, 3}, {3});
    EXPECT_EQ(mixed.dtype(), DType::int64);
}

TEST_F(OperationsTest, FailingArrayAdditionIsLoggedWithTheStatus) {
    LogCapture log;
    ndarray a = counting({2, 3});
    ndarray b = counting({4});  // shapes that do not broadcast
    const QuvoException e = quvoErrorOf([&] { (void)(a + b); });
    // The last axes, 3 and 4, differ and neither is 1. The library reports this as its general
    // runtime status, not as the dimension mismatch status -3.
    EXPECT_EQ(e.code(), -6);
    EXPECT_EQ(e.message(), "QUVO Error: QUVO_ERR_RUNTIME");
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text,
              "Error during add_arrays: QuvoException(-6): QUVO Error: QUVO_ERR_RUNTIME");
}

TEST_F(OperationsTest, TransposeAndSwapaxes) {
    ndarray a = counting({2, 3});
    ndarray t = a.T();
    EXPECT_EQ(t.shape(), (std::vector<std::int64_t>{3, 2}));
    // f64 reads memory straight through, so this order shows that the elements were really
    // rearranged and that the data pointer does not expose the old layout.
    EXPECT_EQ(f64(t), (std::vector<double>{0, 3, 1, 4, 2, 5}));
    ndarray b = counting({2, 1, 3});
    // Element [i, 0, k] of b moves to [k, 0, i]. The middle axis has length 1, so the flat order
    // equals that of a plain 2 by 3 transpose.
    ndarray s = swapaxes(b, 0, 2);
    EXPECT_EQ(s.shape(), (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(f64(s), (std::vector<double>{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(f64(a), (std::vector<double>{0, 1, 2, 3, 4, 5}));  // inputs unchanged
}

TEST_F(OperationsTest, SwapaxesFailureIsTheBindingsOwn) {
    LogCapture log;
    const QuvoException e = quvoErrorOf([&] { (void)swapaxes(counting({2, 3}), 0, 5); });
    // Axis 5 does not exist in a rank 2 array. The library signals this with a null result and no
    // status, so the binding supplies code 999 itself, and this failure is still logged.
    EXPECT_EQ(e.code(), 999);
    EXPECT_EQ(e.message(), "Operation swapAxes returned null pointer");
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(
        log.entries[0].text,
        "Error during swapAxes: QuvoException(999): Operation swapAxes returned null pointer");
}

// ---- Element-wise functions ----------------------------------------------------------

TEST_F(OperationsTest, ElementWiseFunctionsOfComplexData) {
    // The elements have simple magnitudes 5, 1 and 100, and their phases cover an ordinary angle,
    // the negative imaginary axis and the negative real axis.
    const std::vector<std::complex<double>> v{{3, 4}, {0, -1}, {-100, 0}};
    ndarray z = make(v, {3});
    EXPECT_EQ(f64(abs(z)), (std::vector<double>{5, 1, 100}));
    EXPECT_EQ(f64(real(z)), (std::vector<double>{3, 0, -100}));
    EXPECT_EQ(f64(imag(z)), (std::vector<double>{4, -1, 0}));
    const auto phase = f64(angle(z));
    EXPECT_DOUBLE_EQ(phase[0], std::atan2(4.0, 3.0));
    EXPECT_DOUBLE_EQ(phase[1], -std::numbers::pi / 2);
    // The imaginary part is +0, so the phase of -100 is +pi. A negative zero there would turn it
    // into -pi.
    EXPECT_DOUBLE_EQ(phase[2], std::numbers::pi);
    const auto lg = f64(log10(z));  // of the magnitude
    EXPECT_DOUBLE_EQ(lg[0], std::log10(5.0));
    EXPECT_DOUBLE_EQ(lg[2], 2.0);
    // The result is the real part of each element after the turn. A quarter turn maps 3+4i to
    // -4+3i and -1i to 1, giving -4 and 1. The cosine of the rounded pi / 2 is not exactly zero,
    // hence the tolerance below.
    ndarray r = complexRotate(z, std::numbers::pi / 2);
    EXPECT_EQ(r.dtype(), DType::float64);
    const auto rot = f64(r);
    EXPECT_NEAR(rot[0], -4.0, 1e-12);
    EXPECT_NEAR(rot[1], 1.0, 1e-12);
    // Deducing one pointer type requires that the five functions share a signature and that none
    // of them is overloaded.
    for (auto* fn : {&quvo::abs, &quvo::real, &quvo::imag, &quvo::angle, &quvo::log10})
        EXPECT_EQ(fn(z).dtype(), DType::float64);
}

TEST_F(OperationsTest, ElementWiseFailureComesFromTheBinding) {
    LogCapture log;
    const QuvoException e = quvoErrorOf([&] { (void)abs(ndarray::fromShape({2}, DType::string)); });
    EXPECT_LT(e.code(), 0);
    ASSERT_EQ(log.entries.size(), 1u);
    // rfind with start position 0 returns 0 just when the text begins with this prefix. The status
    // number after it is left open.
    EXPECT_EQ(log.entries[0].text.rfind("Error during abs_array: QuvoException(", 0), 0u);
}

// ---- Reductions ---------------------------------------------------------------------

TEST_F(OperationsTest, NanmeanAlongAxes) {
    ndarray a = make(std::vector<double>{1, kNaN, 3, 4, 5, 6}, {2, 3});
    // Duplicates are removed: only axis 1 is reduced.
    ndarray rows = std::get<ndarray>(nanmean(a, std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(rows.shape(), (std::vector<std::int64_t>{2}));
    // NaN is left out of both sum and count: (1 + 3) / 2 = 2 and (4 + 5 + 6) / 3 = 5. An axis
    // remains, so the variant holds an array.
    EXPECT_EQ(f64(rows), (std::vector<double>{2, 5}));
    ndarray cols = std::get<ndarray>(nanmean(a, std::vector<std::int64_t>{0}));
    // The middle column has one usable value, 5, which is then its mean. The others are (1 + 4) /
    // 2 and (3 + 6) / 2.
    EXPECT_EQ(f64(cols), (std::vector<double>{2.5, 5, 4.5}));
}

TEST_F(OperationsTest, FullReductionsGiveOneNumber) {
    ndarray a = make(std::vector<double>{1, kNaN, 3, 4, 5, -6}, {2, 3});
    // With no axis left the variant holds a double, and std::get would throw if it held an array.
    // The mean below is 1 + 3 + 4 + 5 - 6 = 7 over five values, since NaN is not counted.
    EXPECT_EQ(std::get<double>(nanmax(a)), 5.0);
    EXPECT_EQ(std::get<double>(nanmin(a)), -6.0);
    // The axes are sorted first, so [1, 0] reduces both.
    EXPECT_DOUBLE_EQ(std::get<double>(nanmean(a, std::vector<std::int64_t>{1, 0})), 7.0 / 5.0);
    EXPECT_DOUBLE_EQ(std::get<double>(nanmean(a)), 7.0 / 5.0);
}

TEST_F(OperationsTest, ReductionFailureQuotesTheLibrarysLastError) {
    ndarray a = counting({2, 3});
    // The array has axes 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(errorOf([&] { (void)nanmean(a, std::vector<std::int64_t>{2}); }),
              "nanmean failed: Axis 2 out of bounds for reduction.");
    EXPECT_EQ(errorOf([&] { (void)nanmax(ndarray::fromShape({2}, DType::complex64)); }),
              "nanmax failed: nanmax is not implemented for complex types");
}

TEST_F(OperationsTest, MinAndMaxReadTheSingleElementInItsType) {
    EXPECT_EQ(std::get<double>(quvo::min(counting({2, 2}))), 0.0);
    EXPECT_EQ(std::get<double>(quvo::max(counting({2, 2}))), 3.0);
    // An int32 element comes back in the 64-bit alternative of the variant, so callers handle one
    // integer type.
    EXPECT_EQ(std::get<std::int64_t>(quvo::max(make(std::vector<std::int32_t>{4, -9, 2}, {3}))), 4);
    EXPECT_EQ(std::get<std::int64_t>(quvo::min(make(std::vector<std::int32_t>{4, -9, 2}, {3}))),
              -9);
    // The check covers the kind of result and leaves open which complex element counts as largest.
    EXPECT_TRUE(std::holds_alternative<Complex>(
        quvo::max(make(std::vector<std::complex<double>>{{1, 1}, {3, 0}}, {2}))));
    EXPECT_EQ(errorOf([] { (void)quvo::min(ndarray::fromShape({1}, DType::string)); }),
              "min failed: Unsupported type");
}

TEST_F(OperationsTest, NormalizeRescalesToZeroOne) {
    EXPECT_EQ(f64(normalize(make(std::vector<double>{2, 4, 6}, {3}))),
              (std::vector<double>{0, 0.5, 1}));
    // Equal values give a range of zero. The result must be zeros, not the NaN that 0 / 0 would
    // produce.
    EXPECT_EQ(f64(normalize(make(std::vector<double>{3, 3}, {2}))), (std::vector<double>{0, 0}));
    EXPECT_EQ(errorOf([] { (void)normalize(ndarray::fromShape({1}, DType::string)); }),
              "normalize failed: Unsupported type for normalization");
}

// ---- Histogram ------------------------------------------------------------------------

TEST_F(OperationsTest, HistogramWithLinearBinsExchangesReversedLimits) {
    ndarray data = make(std::vector<double>{0, 1, 2.5, 4.9, 7.5, 10, 11, -1, kNaN}, {9});
    // The limits arrive as 10 and 0 and are swapped, so four bins are 2.5 wide. A value on an
    // inner edge belongs to the bin on its right: 0 and 1 fall in the first, 2.5 and 4.9 in the
    // second, 7.5 and 10 in the last.
    auto [counts, edges] = histogramLinBin(data, 4, 10, 0);
    EXPECT_EQ(f64(edges), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
    EXPECT_EQ(counts.dtype(), DType::float64);
    // 10 falls into the last bin; 11, -1 and NaN are skipped.
    EXPECT_EQ(f64(counts), (std::vector<double>{2, 2, 0, 2}));
}

TEST_F(OperationsTest, HistogramRefusalsQuoteTheLibrary) {
    ndarray data = counting({4});
    EXPECT_EQ(errorOf([&] { (void)histogramLinBin(data, 0, 0, 1); }),
              "histogramLinBin failed: nbins must be positive");
    EXPECT_EQ(errorOf([&] { (void)histogramLinBin(data, 2, 0, kInf); }),
              "histogramLinBin failed: min and max must be finite");
}

// ---- FFT ---------------------------------------------------------------------------------

TEST_F(OperationsTest, RfftIsTheUnscaledForwardTransform) {
    // The library's norm mode 1 leaves the forward transform unscaled.
    ndarray impulse = make(std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}, {8});
    ndarray spectrum = rfft(impulse);
    EXPECT_EQ(spectrum.dtype(), DType::complex128);
    // A real transform of n points keeps n / 2 + 1 values, here 8 / 2 + 1 = 5. A leading impulse
    // gives 1 at each frequency, where scaling by 1 / n would give 0.125.
    EXPECT_EQ(spectrum.shape(), (std::vector<std::int64_t>{5}));
    for (const auto& c : c128(spectrum)) EXPECT_EQ(c, std::complex<double>(1, 0));

    ndarray constant = make(std::vector<double>{2, 2, 2, 2}, {4});
    const auto dc = c128(rfft(constant));
    // The zero frequency is the plain sum, 4 * 2 = 8, and a constant signal has nothing at the
    // next frequency.
    EXPECT_NEAR(dc[0].real(), 8.0, 1e-12);
    EXPECT_NEAR(std::abs(dc[1]), 0.0, 1e-12);

    // An odd length uses integer division, so 5 / 2 + 1 = 3, and single precision input stays
    // single precision.
    ndarray f = rfft(make(std::vector<float>{1, 2, 3, 4, 5}, {5}));
    EXPECT_EQ(f.dtype(), DType::complex64);
    EXPECT_EQ(f.shape(), (std::vector<std::int64_t>{3}));
}

TEST_F(OperationsTest, Rfft2OverTheLastTwoAxes) {
    ndarray a = make(std::vector<double>(12, 1.0), {3, 4});
    ndarray s = rfft2(a);
    // Just the last axis is shortened, from 4 to 4 / 2 + 1 = 3, while the first keeps its 3
    // entries.
    EXPECT_EQ(s.shape(), (std::vector<std::int64_t>{3, 3}));
    const auto v = c128(s);
    EXPECT_NEAR(v[0].real(), 12.0, 1e-12);  // unscaled sum
    for (std::size_t i = 1; i < v.size(); ++i) EXPECT_NEAR(std::abs(v[i]), 0.0, 1e-12);
    EXPECT_EQ(errorOf([] {
                  (void)rfft2(make(std::vector<double>{1, 2}, {2}));
              }),
              "rfft2 failed: rfft2 expects a 2D array or larger");
}

TEST_F(OperationsTest, RfftFailureQuotesTheLibrary) {
    EXPECT_EQ(errorOf([] { (void)rfft(ndarray::fromShape({4}, DType::complex64)); }),
              "rfft failed: Real FFT requires real inputs.");
}

TEST_F(OperationsTest, RfftFreqGivesKOverND) {
    // ASSERT_EQ returns from the enclosing function, so the lambda must return void. On a size
    // mismatch it leaves the lambda before the indexing, and the test goes on with the next call.
    const auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
    };
    // The frequencies are k / (n * d) for k from 0 to n / 2. Here the step is 1 / (8 * 0.1) =
    // 1.25, and the next line's odd length ends at 2 / 5 = 0.4.
    near(f64(rFFTfreq(8, 0.1)), {0, 1.25, 2.5, 3.75, 5});
    near(f64(rFFTfreq(5, 1)), {0, 0.2, 0.4});
    near(f64(rFFTfreq(2, 0.5)), {0, 1});
    // One sample has the single frequency 0.
    EXPECT_EQ(f64(rFFTfreq(1, 1)), (std::vector<double>{0}));
}

// ---- Generators ------------------------------------------------------------------------

TEST_F(OperationsTest, LinspaceAndArange) {
    EXPECT_EQ(f64(linspace(0, 1, 5)), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(f64(linspace(2, -2, 3)), (std::vector<double>{2, 0, -2}));
    // A single point leaves no interval to step over, and the expected value is NaN, not the
    // start. NaN never equals itself, so isnan is needed.
    const auto one = f64(linspace(0, 1, 1));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(std::isnan(one[0]));
    // Ends whose difference is no double: the values in between are.
    const auto wide = f64(linspace(-1.7e308, 1.7e308, 5));
    // Stop minus start would be 3.4e308, above the largest double of about 1.8e308. A step taken
    // from that difference would be infinite and spoil the inner points.
    const std::vector<double> halves{-1.7e308, -0.85e308, 0, 0.85e308, 1.7e308};
    ASSERT_EQ(wide.size(), halves.size());
    for (std::size_t k = 0; k < halves.size(); ++k) EXPECT_DOUBLE_EQ(wide[k], halves[k]) << k;
    ndarray r = arange(3);
    EXPECT_EQ(r.dtype(), DType::float64);
    EXPECT_EQ(f64(r), (std::vector<double>{0, 1, 2}));
}

TEST_F(OperationsTest, GeneratorsRefuseEmptyShapes) {
    // The requested count becomes the only dimension of the shape, which is why the error speaks
    // of index 0.
    EXPECT_EQ(errorOf([] { (void)linspace(0, 1, 0); }),
              "All dimensions must be positive, got 0 at index 0");
    EXPECT_EQ(errorOf([] { (void)arange(-1); }),
              "All dimensions must be positive, got -1 at index 0");
    EXPECT_EQ(errorOf([] { (void)zeros({}); }), "Cannot create array with empty shape");
    ndarray z = zeros({2, 2});
    EXPECT_EQ(z.dtype(), DType::float64);
    EXPECT_EQ(f64(z), std::vector<double>(4, 0.0));
    // The test holds empty to the same zero fill as zeros.
    EXPECT_EQ(f64(empty({3})), std::vector<double>(3, 0.0));
}

TEST_F(OperationsTest, AsarrayWrapsNumbersAndPassesArrays) {
    ndarray a = counting({2});
    // An array passes through without a copy, so both objects refer to one native handle.
    EXPECT_EQ(asarray(a).handle(), a.handle());
    EXPECT_EQ(errorOf([] { (void)asarray(std::string("1")); }), "Invalid data type");
    // A Complex is refused even when its imaginary part is zero, and the string above is refused
    // although its text is a number.
    EXPECT_EQ(errorOf([] { (void)asarray(Complex(1, 0)); }), "Invalid data type");
    ndarray two = asarray(2);
    EXPECT_EQ(two.dtype(), DType::float64);
    // A plain number becomes a one-element array of rank 1, not an array without axes.
    EXPECT_EQ(two.shape(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(f64(two), (std::vector<double>{2.0}));
}

// ---- Binding ----------------------------------------------------------------------------

TEST(PlatformSearchTest, APlainNameOnTheSearchPathChecksNoFallback) {
    // This program runs with the library's folder on the system's search path.
    const OpenedLibrary opened = openWithFallbacks(platformLocator());
    // The reported origin is the bare name that was passed to the loader, not a resolved path. An
    // empty probed list shows that no fallback location was tried.
    EXPECT_EQ(opened.openedFrom, "libquvocore.so");
    EXPECT_TRUE(opened.probed.empty());
    EXPECT_EQ(QuvoBindings::instance().openedFrom(), "libquvocore.so");
}
