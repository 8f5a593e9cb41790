// Fourier transforms over the last one or two axes, with the three norm modes.
#include "quvo_test_support.hpp"

#include <numbers>

using namespace quvo_test;

namespace {

using FftFn = quvo_handle_t (*)(quvo_handle_t, fft_norm_mode);

// Wraps the raw result at once, so it is freed however the test ends. A null result becomes an
// exception carrying the library's message, which keeps the tests from reading through a null
// handle.
Handle run(FftFn fn, const Handle& in, fft_norm_mode norm) {
    Handle r(fn(in.get(), norm));
    if (!r) throw std::runtime_error("transform failed: " + last_error().message);
    return r;
}

// Takes the raw handle so that a call which succeeds against expectation still has its result
// freed. The code and the message are read from the record, because the transforms return only a
// handle.
void expect_failure(quvo_handle_t result, int32_t code, const std::string& message) {
    EXPECT_EQ(result, nullptr);
    if (result != nullptr) free_array(result);
    EXPECT_EQ(last_error().code, code);
    EXPECT_EQ(last_error().message, message);
}

template <class C>
void expect_near(const std::vector<C>& got, const std::vector<C>& want, double tol) {
    // Stops the loop from reading past the shorter vector. The assertion leaves only this helper,
    // so the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    // Both sides are widened to c128 first, so one helper serves both complex types. The tolerance
    // is absolute and applies to the distance in the complex plane.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(std::abs(static_cast<c128>(got[i]) - static_cast<c128>(want[i])), tol)
            << "[" << i << "]: got " << got[i] << ", want " << want[i];
}

using VC = std::vector<c128>;

}  // namespace

TEST(Fft, NormModesOfTheForwardTransform) {
    // A single 1 at position 0 has a spectrum of ones, so the values read back are the scale
    // factor itself.
    Handle a = make_array<double>({4}, {1, 0, 0, 0});
    // With N = 4 the forward mode scales by 1/4, ortho by 1/sqrt(4) = 0.5 and backward not at all.
    // The values 7 and -1 are no named mode and are expected to leave the result unscaled instead
    // of failing.
    const std::pair<fft_norm_mode, double> cases[] = {
        {FFT_NORM_BACKWARD, 1.0}, {FFT_NORM_FORWARD, 0.25}, {FFT_NORM_ORTHO, 0.5}, {7, 1.0}, {-1, 1.0}};
    for (const auto& [norm, value] : cases) {
        Handle r = run(fft_variant_array, a, norm);
        EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_COMPLEX128);
        EXPECT_EQ(values_of<c128>(r.get()), VC(4, c128(value, 0))) << "norm " << norm;
    }
}

TEST(Fft, NormModesOfTheInverseTransform) {
    // Only bin 0 is set, so each output is 4 before scaling: backward divides by 4 and gives 1,
    // ortho divides by 2 and gives 2, forward leaves 4.
    Handle a = make_array<c128>({4}, {c128(4, 0), c128(0, 0), c128(0, 0), c128(0, 0)});
    // The temporary handle lives until the end of the full expression, so its array is still there
    // while values_of reads it.
    EXPECT_EQ(values_of<c128>(run(ifft_variant_array, a, FFT_NORM_BACKWARD).get()), VC(4, c128(1, 0)));
    EXPECT_EQ(values_of<c128>(run(ifft_variant_array, a, FFT_NORM_FORWARD).get()), VC(4, c128(4, 0)));
    EXPECT_EQ(values_of<c128>(run(ifft_variant_array, a, FFT_NORM_ORTHO).get()), VC(4, c128(2, 0)));
    // An unknown mode means no scaling in this direction too. It therefore matches backward in the
    // forward transform but forward in the inverse one.
    EXPECT_EQ(values_of<c128>(run(ifft_variant_array, a, 7).get()), VC(4, c128(4, 0)));
}

TEST(Fft, SignConventionAndRoundTrip) {
    // x[j] = e^(2 pi i j / 8) has its whole forward spectrum at k = 1.
    std::vector<c128> x(8);
    for (int j = 0; j < 8; ++j) x[static_cast<std::size_t>(j)] = std::polar(1.0, 2 * std::numbers::pi * j / 8);
    Handle a = make_array<c128>({8}, x);
    VC want(8, c128(0, 0));
    // Eight terms of magnitude 1 add up to 8 without scaling. With the opposite sign in the
    // exponent the peak would be at k = 7.
    want[1] = c128(8, 0);
    expect_near(values_of<c128>(run(fft_variant_array, a, FFT_NORM_BACKWARD).get()), want, 1e-12);
    // Used in both directions, each mode gives a combined factor of 1/8: once on one side, or
    // 1/sqrt(8) on both.
    for (fft_norm_mode norm : {FFT_NORM_FORWARD, FFT_NORM_BACKWARD, FFT_NORM_ORTHO}) {
        Handle f = run(fft_variant_array, a, norm);
        expect_near(values_of<c128>(run(ifft_variant_array, f, norm).get()), x, 1e-12);
    }
}

TEST(Fft, ComplexResultTypes) {
    // Only complex64 input keeps single precision. Float32 input gives complex128 here, although
    // the real transform below gives complex64 for it.
    const std::pair<Handle, int32_t> cases[] = {
        {make_array<float>({3}, {1, 2, 3}), QUVO_DTYPE_COMPLEX128},
        {make_array<int32_t>({3}, {1, 2, 3}), QUVO_DTYPE_COMPLEX128},
        {make_array<int64_t>({3}, {1, 2, 3}), QUVO_DTYPE_COMPLEX128},
        {make_array<c64>({3}, {c64(1, 0), c64(2, 0), c64(3, 0)}), QUVO_DTYPE_COMPLEX64},
        {make_array<c128>({3}, {c128(1, 0), c128(2, 0), c128(3, 0)}), QUVO_DTYPE_COMPLEX128},
    };
    // Spectrum of 1, 2, 3: 6, -1.5 + 0.866i, -1.5 - 0.866i.
    const double h = std::sqrt(3.0) / 2;
    // With w = e^(-2 pi i / 3), bin 1 is 1 + 2w + 3w^2 = -1.5 + 0.866i, and bin 2 is its conjugate
    // because the input is real.
    const VC want = {c128(6, 0), c128(-1.5, h), c128(-1.5, -h)};
    for (const auto& [in, dtype] : cases) {
        Handle r = run(fft_variant_array, in, FFT_NORM_BACKWARD);
        EXPECT_EQ(dtype_of(r.get()), dtype);
        if (dtype == QUVO_DTYPE_COMPLEX64) expect_near(values_of<c64>(r.get()), {c64(6, 0), c64(-1.5f, h), c64(-1.5f, -h)}, 1e-6);
        else expect_near(values_of<c128>(r.get()), want, 1e-12);
    }
}

TEST(Fft, RealForwardShapesAndTypes) {
    Handle f32 = run(rfft_variant_array, make_array<float>({5}, {1, 2, 3, 4, 5}), FFT_NORM_BACKWARD);
    EXPECT_EQ(dtype_of(f32.get()), QUVO_DTYPE_COMPLEX64);
    // The real transform keeps n / 2 + 1 bins with the division rounded down, so 5 samples give 3.
    EXPECT_EQ(shape_of(f32.get()), std::vector<int64_t>{3});
    EXPECT_NEAR(values_of<c64>(f32.get())[0].real(), 15.0f, 1e-5);

    Handle f64 = run(rfft_variant_array, make_array<double>({4}, {1, 0, -1, 0}), FFT_NORM_BACKWARD);
    EXPECT_EQ(dtype_of(f64.get()), QUVO_DTYPE_COMPLEX128);
    // Bin 1 is 1 - (-1) = 2. Bin 3 would mirror it and is not stored, so 4 samples give 3 values.
    expect_near(values_of<c128>(f64.get()), {c128(0, 0), c128(2, 0), c128(0, 0)}, 1e-15);

    Handle i32 = run(rfft_variant_array, make_array<int32_t>({4}, {1, 0, -1, 0}), FFT_NORM_FORWARD);
    EXPECT_EQ(dtype_of(i32.get()), QUVO_DTYPE_COMPLEX128);
    // N counts the real samples (4), not the stored complex ones (3).
    expect_near(values_of<c128>(i32.get()), {c128(0, 0), c128(0.5, 0), c128(0, 0)}, 1e-15);
    Handle i64 = run(rfft_variant_array, make_array<int64_t>({2, 4}, {1, 1, 1, 1, 0, 0, 0, 0}), FFT_NORM_ORTHO);
    EXPECT_EQ(shape_of(i64.get()), (std::vector<int64_t>{2, 3}));
    // The ortho factor is 1/sqrt(4), taken from the length of the last axis, so the row of ones
    // gives 4 / 2 = 2. The second row stays zero, which shows that rows do not mix.
    expect_near(values_of<c128>(i64.get()), {c128(2, 0), c128(0, 0), c128(0, 0), c128(0, 0), c128(0, 0), c128(0, 0)},
                1e-15);
}

TEST(Fft, InverseRealShapesAndRoundTrip) {
    Handle c = run(irfft_variant_array, make_array<c64>({3}, {c64(4, 0), c64(0, 0), c64(0, 0)}), FFT_NORM_BACKWARD);
    EXPECT_EQ(dtype_of(c.get()), QUVO_DTYPE_FLOAT32);
    // Three bins stand for 2 * (3 - 1) = 4 samples, and bin 0 holds 4, so each sample is 4 / 4 =
    // 1.
    EXPECT_EQ(values_of<float>(c.get()), (std::vector<float>{1, 1, 1, 1}));

    Handle one = run(irfft_variant_array, make_array<c128>({1}, {c128(3, 0)}), FFT_NORM_BACKWARD);
    EXPECT_EQ(dtype_of(one.get()), QUVO_DTYPE_FLOAT64);
    // One bin gives 2 * (1 - 1) = 0 samples. That is an empty result and not an error.
    EXPECT_EQ(shape_of(one.get()), std::vector<int64_t>{0});

    const std::vector<double> even = {0.5, -2, 3.25, 7, 1, -0.75};
    for (fft_norm_mode norm : {FFT_NORM_FORWARD, FFT_NORM_BACKWARD, FFT_NORM_ORTHO}) {
        Handle back = run(irfft_variant_array, run(rfft_variant_array, make_array<double>({6}, even), norm), norm);
        const auto got = values_of<double>(back.get());
        ASSERT_EQ(got.size(), even.size());
        for (std::size_t i = 0; i < even.size(); ++i) EXPECT_NEAR(got[i], even[i], 1e-12) << "norm " << norm;
    }
    // An odd length does not survive: 5 samples give 3 bins, and 3 bins give back 4 samples. Only
    // the shape is checked, as the values cannot match the input.
    Handle odd = run(irfft_variant_array, run(rfft_variant_array, make_array<double>({5}, {1, 2, 3, 4, 5}), 1), 1);
    EXPECT_EQ(shape_of(odd.get()), std::vector<int64_t>{4});
}

TEST(Fft, InverseRealIgnoresImaginaryPartsAtZeroAndNyquist) {
    // For 4 samples, bins 0 and 2 are real in any real signal, so the 9 and the -5 are ignored.
    // What remains is 4 in bin 0, which gives 1 for each sample.
    Handle a = make_array<c128>({3}, {c128(4, 9), c128(0, 0), c128(0, -5)});
    const auto got = values_of<double>(run(irfft_variant_array, a, FFT_NORM_BACKWARD).get());
    for (double v : got) EXPECT_NEAR(v, 1.0, 1e-15);
}

TEST(Fft, TwoDimensional) {
    std::vector<double> x(12);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.7 * static_cast<double>(i)) + 0.1 * static_cast<double>(i);
    Handle a = make_array<double>({3, 4}, x);
    Handle r = run(rfft2_variant_array, a, FFT_NORM_BACKWARD);
    EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_COMPLEX128);
    // Only the last axis is halved, 4 / 2 + 1 = 3, while the first keeps its 3 rows.
    EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{3, 3}));
    // The non-negative half of the full 2-D spectrum.
    Handle full = run(fft2_variant_array, a, FFT_NORM_BACKWARD);
    const auto f = values_of<c128>(full.get());
    const auto h = values_of<c128>(r.get());
    // The two arrays have different row lengths, 3 in the half spectrum and 4 in the full one,
    // hence the two index formulas.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_LE(std::abs(h[static_cast<std::size_t>(row * 3 + col)] - f[static_cast<std::size_t>(row * 4 + col)]),
                      1e-12);
    // Element (0, 0) is the plain sum.
    double sum = 0;
    for (double v : x) sum += v;
    EXPECT_NEAR(h[0].real(), sum, 1e-12);

    // Three columns give back 2 * (3 - 1) = 4, so the original shape returns because its last
    // extent was even.
    Handle back = run(irfft2_variant_array, r, FFT_NORM_BACKWARD);
    EXPECT_EQ(dtype_of(back.get()), QUVO_DTYPE_FLOAT64);
    EXPECT_EQ(shape_of(back.get()), (std::vector<int64_t>{3, 4}));
    const auto y = values_of<double>(back.get());
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-12);
    const auto z = values_of<c128>(run(ifft2_variant_array, full, FFT_NORM_BACKWARD).get());
    // The distance to x[i] with a zero imaginary part covers both: the real values must return and
    // the imaginary parts must vanish.
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_LE(std::abs(z[i] - c128(x[i], 0)), 1e-12);

    Handle f32 = run(rfft2_variant_array, make_array<float>({2, 2}, {1, 2, 3, 4}), FFT_NORM_FORWARD);
    EXPECT_EQ(dtype_of(f32.get()), QUVO_DTYPE_COMPLEX64);
    // The unscaled sums are 10, -2, -4 and 0. They are divided by 4, the number of samples over
    // both axes and not just the last.
    expect_near(values_of<c64>(f32.get()), {c64(2.5f, 0), c64(-0.5f, 0), c64(-1, 0), c64(0, 0)}, 1e-7);
}

TEST(Fft, LeadingAxesAreBatches) {
    // Slice 0 is a delta, slice 1 a constant: each transformed on its own.
    std::vector<c128> x(2 * 2 * 2, c128(0, 0));
    // Elements 0 to 3 are slice 0 and 4 to 7 slice 1. The delta must give four ones, and the
    // constant 2 must give 4 * 2 = 8 in its first bin and zeros after it.
    x[0] = c128(1, 0);
    for (std::size_t i = 4; i < 8; ++i) x[i] = c128(2, 0);
    Handle r = run(fft2_variant_array, make_array<c128>({2, 2, 2}, x), FFT_NORM_BACKWARD);
    EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{2, 2, 2}));
    expect_near(values_of<c128>(r.get()),
                {c128(1, 0), c128(1, 0), c128(1, 0), c128(1, 0), c128(8, 0), c128(0, 0), c128(0, 0), c128(0, 0)}, 1e-15);
    // 1-D transforms run along the last axis of every row.
    Handle rows = run(fft_variant_array, make_array<double>({2, 2}, {1, 1, 1, -1}), FFT_NORM_BACKWARD);
    // The row 1, 1 gives 2, 0 and the row 1, -1 gives 0, 2; a transform down the columns would
    // give different values.
    EXPECT_EQ(values_of<c128>(rows.get()), (VC{c128(2, 0), c128(0, 0), c128(0, 0), c128(2, 0)}));
}

TEST(Fft, EmptyInputs) {
    Handle e = run(fft_variant_array, make_filled<float>({0}), FFT_NORM_BACKWARD);
    EXPECT_EQ(dtype_of(e.get()), QUVO_DTYPE_COMPLEX128);
    EXPECT_EQ(shape_of(e.get()), std::vector<int64_t>{0});
    Handle r = run(rfft_variant_array, make_filled<double>({0}), FFT_NORM_BACKWARD);
    // No samples still give 0 / 2 + 1 = 1 bin, and that bin has to be zero.
    EXPECT_EQ(values_of<c128>(r.get()), VC{c128(0, 0)});
    Handle r2 = run(rfft2_variant_array, make_filled<double>({0, 6}), FFT_NORM_BACKWARD);
    EXPECT_EQ(shape_of(r2.get()), (std::vector<int64_t>{0, 4}));
    Handle r3 = run(rfft2_variant_array, make_filled<float>({2, 0}), FFT_NORM_BACKWARD);
    // Each of the two empty rows gets one zero bin, so the result has elements although the input
    // has none.
    EXPECT_EQ(values_of<c64>(r3.get()), (std::vector<c64>(2, c64(0, 0))));

    // With no bins the length 2 * (0 - 1) is negative, which is reported as a runtime error. An
    // empty leading axis, as in the case after these two, is accepted.
    expect_failure(irfft_variant_array(make_filled<c128>({0}).get(), 1), QUVO_ERR_RUNTIME, "bad array new length");
    expect_failure(irfft2_variant_array(make_filled<c64>({0, 0}).get(), 1), QUVO_ERR_RUNTIME, "bad array new length");
    Handle i2 = run(irfft2_variant_array, make_filled<c128>({0, 3}), FFT_NORM_BACKWARD);
    EXPECT_EQ(shape_of(i2.get()), (std::vector<int64_t>{0, 4}));
}

TEST(Fft, RankRefusals) {
    Handle v = make_filled<double>({4});
    Handle s1 = make_filled<std::string>({4});
    const std::pair<FftFn, const char*> two_d[] = {{fft2_variant_array, "fft2 expects a 2D array or larger"},
                                                   {ifft2_variant_array, "ifft2 expects a 2D array or larger"},
                                                   {rfft2_variant_array, "rfft2 expects a 2D array or larger"},
                                                   {irfft2_variant_array, "irfft2 expects a 2D array or larger"}};
    for (const auto& [fn, msg] : two_d) {
        // Also pins the name in each message, so two functions that swapped their texts would be
        // noticed.
        expect_failure(fn(v.get(), 1), QUVO_ERR_INVALID_ARG, msg);
        expect_failure(fn(s1.get(), 1), QUVO_ERR_INVALID_ARG, msg);  // the rank comes before the type
    }
    // A rank-0 array has no last axis.
    Handle scalar = make_filled<double>({}, 1.0);
    const std::pair<FftFn, const char*> one_d[] = {{fft_variant_array, "fft expects a 1D array or larger"},
                                                   {ifft_variant_array, "ifft expects a 1D array or larger"},
                                                   {rfft_variant_array, "rfft expects a 1D array or larger"},
                                                   {irfft_variant_array, "irfft expects a 1D array or larger"}};
    for (const auto& [fn, msg] : one_d) expect_failure(fn(scalar.get(), 1), QUVO_ERR_INVALID_ARG, msg);
}

TEST(Fft, TypeRefusals) {
    Handle s = make_filled<std::string>({2, 2});
    Handle c = make_filled<c64>({2, 2});
    Handle d = make_filled<double>({2, 2});
    Handle i = make_filled<int32_t>({2, 2});
    const std::string numeric = "FFT requires a numeric input array";
    // The inverse real transform belongs in this list: strings get the general message from it,
    // while real numeric arrays get the one about complex input further down.
    for (FftFn fn : {fft_variant_array, ifft_variant_array, fft2_variant_array, ifft2_variant_array, rfft_variant_array,
                     irfft_variant_array})
        expect_failure(fn(s.get(), 1), QUVO_ERR_TYPE_MISMATCH, numeric);
    expect_failure(rfft_variant_array(c.get(), 1), QUVO_ERR_TYPE_MISMATCH, "Real FFT requires real inputs.");
    expect_failure(rfft2_variant_array(c.get(), 1), QUVO_ERR_TYPE_MISMATCH, "Real FFT requires real inputs.");
    // The two-dimensional real transform words its string refusal differently from the
    // one-dimensional one, so the two texts must not be swapped.
    expect_failure(rfft2_variant_array(s.get(), 1), QUVO_ERR_TYPE_MISMATCH, "Real FFT requires real numeric inputs.");
    for (const Handle* h : {&d, &i})
        expect_failure(irfft_variant_array(h->get(), 1), QUVO_ERR_TYPE_MISMATCH,
                       "Inverse real FFT requires complex input array");
    // Strings are in this list because the two-dimensional inverse asks for complex input at once
    // and has no separate message for them.
    for (const Handle* h : {&d, &i, &s})
        expect_failure(irfft2_variant_array(h->get(), 1), QUVO_ERR_TYPE_MISMATCH,
                       "2D inverse real FFT requires complex input array");
    for (FftFn fn : {fft_variant_array, rfft2_variant_array, irfft2_variant_array}) {
        expect_failure(fn(nullptr, 1), QUVO_ERR_NULL_POINTER, "Null array handle");
    }
}

TEST(Fft, SuccessKeepsTheRecordAndTheInput) {
    Handle s = make_filled<std::string>({2});
    Handle c = make_array<c128>({2}, {c128(1, 2), c128(3, 4)});
    // Leaves a known failure in the record for the checks after the successful transform.
    expect_failure(rfft_variant_array(s.get(), 1), QUVO_ERR_TYPE_MISMATCH, "FFT requires a numeric input array");
    Handle r = run(fft_variant_array, c, FFT_NORM_BACKWARD);
    // A successful transform does not clear the record, unlike the element accessors. Callers have
    // to judge success by the returned handle, since the record may still describe an older
    // failure.
    EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH);
    EXPECT_EQ(last_error().message, "FFT requires a numeric input array");
    // The transform writes to a new array, so the input keeps its values.
    EXPECT_EQ(values_of<c128>(c.get()), (VC{c128(1, 2), c128(3, 4)}));
    // For two elements the bins are the sum, 4 + 6i, and the difference, -2 - 2i.
    EXPECT_EQ(values_of<c128>(r.get()), (VC{c128(4, 6), c128(-2, -2)}));
}
