// Normalisation: real arrays to [0, 1], complex arrays to a largest magnitude of 1.
#include "quvo_test_support.hpp"

#include <limits>

using namespace quvo_test;

namespace {

// Also used as an expected value, which is why the float64 vectors go through same_double.
const double kNaN = std::nan("");

// Throws on a refusal, so the tests can use the result without a null check and a failure carries
// the library's message. Tests that expect a refusal call the export directly.
Handle normalize(const Handle& in) {
    Handle r(normalize_variant_array(in.get()));
    if (!r) throw std::runtime_error("normalize failed: " + last_error().message);
    return r;
}

void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_double(got[i], want[i])) << "[" << i << "]: got " << got[i] << ", want " << want[i];
}

}  // namespace

TEST(Normalize, RealTypesAndResultTypes) {
    struct Case {
        Handle in;
        int32_t dtype;
    };
    // With lo = 2 and hi = 6, the middle value gives (4 - 2) / 4 = 0.5. Integers and float64 give
    // float64, while float32 below keeps its own type.
    Case cases[] = {{make_array<double>({3}, {2, 4, 6}), QUVO_DTYPE_FLOAT64},
                    {make_array<int32_t>({3}, {2, 4, 6}), QUVO_DTYPE_FLOAT64},
                    {make_array<int64_t>({3}, {2, 4, 6}), QUVO_DTYPE_FLOAT64}};
    for (const Case& c : cases) {
        Handle r = normalize(c.in);
        EXPECT_EQ(dtype_of(r.get()), c.dtype);
        expect_same(values_of<double>(r.get()), {0, 0.5, 1});
    }
    Handle f = normalize(make_array<float>({3}, {2, 4, 6}));
    EXPECT_EQ(dtype_of(f.get()), QUVO_DTYPE_FLOAT32);
    EXPECT_EQ(values_of<float>(f.get()), (std::vector<float>{0, 0.5f, 1}));
}

TEST(Normalize, Float32StaysInSinglePrecision) {
    // (0.1f - 0) / 0.3f rounded once in single precision, not via float64.
    Handle r = normalize(make_array<float>({3}, {0.0f, 0.1f, 0.3f}));
    // Here lo is 0 and hi is 0.3f, so the quotient of the two floats must match exactly, with no
    // tolerance.
    const float want = 0.1f / 0.3f;
    EXPECT_EQ(values_of<float>(r.get())[1], want);
    Handle d = normalize(make_array<double>({3}, {-1.0, 0.25, 3.0}));
    EXPECT_EQ(values_of<double>(d.get())[1], (0.25 - -1.0) / 4.0);
}

TEST(Normalize, ShapesRangeZeroAndEmpty) {
    // With all values equal the range is 0, and a plain division would be 0 / 0, or NaN. The
    // result is zeros instead, and the same holds for the single value of rank 0 below.
    Handle same = normalize(make_array<float>({3}, {5, 5, 5}));
    EXPECT_EQ(dtype_of(same.get()), QUVO_DTYPE_FLOAT32);
    EXPECT_EQ(values_of<float>(same.get()), (std::vector<float>{0, 0, 0}));

    Handle scalar = normalize(make_filled<double>({}, 42.0));
    EXPECT_EQ(shape_of(scalar.get()), std::vector<int64_t>{});
    expect_same(values_of<double>(scalar.get()), {0});

    // An empty array is no error: the shape is kept and the result type still follows the element
    // type, so int32 gives float64.
    Handle empty = normalize(make_filled<int32_t>({2, 0}));
    EXPECT_EQ(dtype_of(empty.get()), QUVO_DTYPE_FLOAT64);
    EXPECT_EQ(shape_of(empty.get()), (std::vector<int64_t>{2, 0}));
    Handle empty_c = normalize(make_filled<c64>({0}));
    EXPECT_EQ(dtype_of(empty_c.get()), QUVO_DTYPE_COMPLEX64);
    EXPECT_EQ(size_of(empty_c.get()), 0);

    // The extremes are taken over the whole array, not per row: 30 becomes 30 / 50 = 0.6, although
    // it is the smallest of its row.
    Handle grid = normalize(make_array<int64_t>({2, 3}, {0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(shape_of(grid.get()), (std::vector<int64_t>{2, 3}));
    expect_same(values_of<double>(grid.get()), {0, 0.2, 0.4, 0.6, 0.8, 1});
}

TEST(Normalize, NaNIsSkippedWhereverItStands) {
    // The extremes ignore NaN: each NaN stays NaN and the rest scale to [0, 1].
    expect_same(values_of<double>(normalize(make_array<double>({3}, {kNaN, 1, 3})).get()), {kNaN, 0, 1});
    // NaN is tried in first, middle and last place because a scan seeded with the first element
    // would fail only when NaN comes first: comparisons with NaN are false, so the seed would
    // never be replaced.
    expect_same(values_of<double>(normalize(make_array<double>({3}, {1, kNaN, 3})).get()), {0, kNaN, 1});
    expect_same(values_of<double>(normalize(make_array<double>({3}, {1, 3, kNaN})).get()), {0, 1, kNaN});
    // Without any value there are no extremes, and the result is NaN throughout, not the zeros of
    // a zero range.
    expect_same(values_of<double>(normalize(make_array<double>({3}, {kNaN, kNaN, kNaN})).get()), {kNaN, kNaN, kNaN});
    // One distinct value besides NaN: range 0, zeros where there is a value.
    expect_same(values_of<double>(normalize(make_array<double>({3}, {4, kNaN, 4})).get()), {0, kNaN, 0});
    Handle f = normalize(make_array<float>({4}, {std::nanf(""), 2, 6, 4}));
    const auto v = values_of<float>(f.get());
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 1.0f);
    EXPECT_EQ(v[3], 0.5f);
}

TEST(Normalize, ExtremeMagnitudes) {
    // The full float64 range: hi - lo overflows, the values still scale to [0, 1].
    const double big = std::numeric_limits<double>::max();
    // Taken literally, hi - lo is infinite here, so 0 would map to 0 and big to inf / inf, which
    // is NaN. The expected 0.5 and 1 rule out that plain formula.
    expect_same(values_of<double>(normalize(make_array<double>({3}, {-big, 0, big})).get()), {0, 0.5, 1});
    const float bigf = std::numeric_limits<float>::max();
    EXPECT_EQ(values_of<float>(normalize(make_array<float>({3}, {bigf, -bigf, 0})).get()),
              (std::vector<float>{1, 0, 0.5f}));
    // Infinities: inf - inf is NaN, so the element at the top is NaN as well.
    const double inf = std::numeric_limits<double>::infinity();
    // With lo = 0 and hi = inf, both 0 / inf and 1 / inf are 0, and inf / inf is NaN. An infinite
    // range from real infinities is thus not rescaled as an overflowing one is.
    expect_same(values_of<double>(normalize(make_array<double>({3}, {0, 1, inf})).get()), {0, 0, kNaN});
}

TEST(Normalize, ComplexKeepsPhase) {
    // The largest magnitude is |3 + 4i| = 5. Dividing both parts of each element by that one real
    // number keeps the phase, so 1 becomes 0.2.
    Handle r = normalize(make_array<c64>({2}, {c64(3, 4), c64(1, 0)}));
    EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_COMPLEX64);
    const auto v = values_of<c64>(r.get());
    EXPECT_EQ(v[0], c64(3.0f / 5.0f, 4.0f / 5.0f));
    EXPECT_EQ(v[1], c64(0.2f, 0.0f));

    // A largest magnitude of 0 gives zeros, not 0 / 0.
    Handle zeros = normalize(make_array<c128>({2}, {c128(0, 0), c128(0, 0)}));
    EXPECT_EQ(dtype_of(zeros.get()), QUVO_DTYPE_COMPLEX128);
    EXPECT_EQ(values_of<c128>(zeros.get()), (std::vector<c128>{c128(0, 0), c128(0, 0)}));

    // The largest magnitude is 2, from -2i. Unlike real arrays no minimum is subtracted, so 0.5
    // becomes 0.25.
    Handle d = normalize(make_array<c128>({2, 2}, {c128(0, -2), c128(-1, 1), c128(0.5, 0), c128(0, 0)}));
    EXPECT_EQ(shape_of(d.get()), (std::vector<int64_t>{2, 2}));
    const auto w = values_of<c128>(d.get());
    EXPECT_EQ(w[0], c128(0, -1));
    EXPECT_EQ(w[1], c128(-0.5, 0.5));
    EXPECT_EQ(w[2], c128(0.25, 0));
}

TEST(Normalize, ComplexNaNMagnitudeIsSkipped) {
    // The first element has no usable magnitude, so 2i sets the scale and becomes i.
    Handle r = normalize(make_array<c128>({3}, {c128(kNaN, 0), c128(0, 2), c128(1, 0)}));
    const auto v = values_of<c128>(r.get());
    EXPECT_TRUE(std::isnan(v[0].real()));
    EXPECT_EQ(v[1], c128(0, 1));
    EXPECT_EQ(v[2], c128(0.5, 0));
    // One NaN part is enough to spoil a magnitude. Neither element has a usable one, so even the
    // parts that held 1 come back as NaN.
    Handle all = normalize(make_array<c64>({2}, {c64(std::nanf(""), 1), c64(1, std::nanf(""))}));
    for (const c64& z : values_of<c64>(all.get())) EXPECT_TRUE(std::isnan(z.real()) && std::isnan(z.imag()));
}

TEST(Normalize, RefusalsAndTheRecord) {
    EXPECT_EQ(normalize_variant_array(nullptr), nullptr);
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null array handle");
    Handle s = make_filled<std::string>({2});
    Handle a = make_array<double>({3}, {3, 1, 2});
    EXPECT_EQ(normalize_variant_array(s.get()), nullptr);
    EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH);
    EXPECT_EQ(last_error().message, "Unsupported type for normalization");

    // The string refusal above left a type mismatch in the record. This success must not clear it,
    // so the null check on the handle is what tells success.
    Handle r(normalize_variant_array(a.get()));
    EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH);  // left as it was
    ASSERT_TRUE(r);
    EXPECT_EQ(values_of<double>(a.get()), (std::vector<double>{3, 1, 2}));
    // The result has its own buffer, which is why the input values above are still intact.
    EXPECT_NE(data_of<double>(r.get()), data_of<double>(a.get()));
}

namespace {

// What a single pass in storage order gives, in the element's precision.
template <class R>
std::vector<R> plain_normalize(const std::vector<R>& x) {
    // Each bound starts at the far end of the finite range, so the first value replaces both. NaN
    // fails both comparisons and is skipped. The strict comparisons keep the first of two equal
    // zeros, which fixes the sign of a zero bound. The input needs two distinct values and a range
    // that does not overflow, as neither case is handled here.
    R lo = std::numeric_limits<R>::max();
    R hi = std::numeric_limits<R>::lowest();
    for (R v : x) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    std::vector<R> y;
    for (R v : x) y.push_back((v - lo) / (hi - lo));
    return y;
}

// Expects the same value for each element, with no tolerance, so a faster kernel must subtract and
// divide exactly as the plain pass does.
template <class R>
void expect_plain_pass(const std::vector<R>& x) {
    Handle r = normalize(make_array<R>({static_cast<int64_t>(x.size())}, x));
    const auto got = values_of<R>(r.get());
    const auto want = plain_normalize(x);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_double(got[i], want[i])) << "[" << i << "]: got " << got[i] << ", want " << want[i];
}

}  // namespace

TEST(Normalize, LongArraysMatchAPlainPass) {
    // Long enough for the wide kernels, with NaN and the extremes at varied places.
    for (std::size_t n : {9u, 16u, 17u, 33u, 101u, 1000u}) {
        std::vector<double> d(n);
        std::vector<float> f(n);
        for (std::size_t i = 0; i < n; ++i) {
            d[i] = std::sin(static_cast<double>(i) * 1.7) * 100.0 + static_cast<double>(i % 5);
            // Puts a NaN at index 3 and at every seventh place after it, so its position shifts
            // against any block size that is a power of two.
            if (i % 7 == 3) d[i] = kNaN;
            f[i] = static_cast<float>(d[i]);
        }
        // Set after the loop so that it replaces a NaN if one is there: for n = 1000, index 500
        // has 500 % 7 = 3. It lies below all other values and is the minimum.
        d[n / 2] = -1000.0;
        // Puts the maximum in the very last element, which a pass working in blocks may have to
        // treat apart from the rest.
        f[n - 1] = 5000.0f;
        expect_plain_pass(d);
        expect_plain_pass(f);
    }
}

TEST(Normalize, ZeroExtremeTakesTheSignOfTheFirstZero) {
    std::vector<double> x(37, 2.0);
    x[30] = 3.0;
    x[5] = 0.0;
    x[20] = -0.0;  // lo is +0, so -0 - lo stays -0
    auto v = values_of<double>(normalize(make_array<double>({37}, x)).get());
    // -0.0 == 0.0 is true, so only signbit can tell which zero came back.
    EXPECT_TRUE(std::signbit(v[20]));
    EXPECT_FALSE(std::signbit(v[5]));
    x[5] = -0.0;
    x[20] = 0.0;  // lo is -0: -0 - lo is +0
    v = values_of<double>(normalize(make_array<double>({37}, x)).get());
    EXPECT_FALSE(std::signbit(v[5]));
    EXPECT_FALSE(std::signbit(v[20]));
    std::vector<float> y(40, -2.0f);
    y[1] = -3.0f;
    y[9] = -0.0f;
    // The minimum is -3, so both zeros give 3 / 3 = 1 whatever the sign of hi.
    y[33] = 0.0f;  // hi is -0
    const auto w = values_of<float>(normalize(make_array<float>({40}, y)).get());
    EXPECT_EQ(w[9], 1.0f);
    EXPECT_EQ(w[33], 1.0f);
}
