// Element-wise functions of one array with float64 results.
#include "quvo_test_support.hpp"

#include <numbers>

using namespace quvo_test;

namespace {

using UnaryFn = quvo_status_t (*)(quvo_handle_t, quvo_handle_t*);

struct Named {
    const char* name;
    UnaryFn fn;
};

// complex_rotate_array with angle 0.3 stands in for the rotation in tables.
quvo_status_t rotate_03(quvo_handle_t in, quvo_handle_t* out) { return complex_rotate_array(in, 0.3, out); }

// Tests that loop over this table check shape, string refusal and null handling for each row, so a
// new export is covered by them once it is added here.
const Named kAll[] = {
    {"abs", abs_array},   {"sqrt", sqrt_array}, {"log", log_array},   {"log10", log10_array},
    {"exp", exp_array},   {"sin", sin_array},   {"cos", cos_array},   {"real", real_array},
    {"imag", imag_array}, {"angle", angle_array}, {"rotate", rotate_03},
};

std::vector<double> run_unary(UnaryFn fn, quvo_handle_t in) {
    Handle out;
    check_ok(fn(in, out.out()), "unary export");
    // The dtype is checked before the elements are read as double. The throw ends the test, since
    // this function has to return a vector and cannot use ASSERT.
    if (dtype_of(out.get()) != QUVO_DTYPE_FLOAT64) throw std::runtime_error("result is not float64");
    return values_of<double>(out.get());
}

// Wraps the values in a rank 1 array and runs the overload above. T is deduced from the vector, so
// callers choose the input dtype by writing out the vector type, as in std::vector<int32_t>{1}.
template <class T>
std::vector<double> run_unary(UnaryFn fn, const std::vector<T>& values) {
    Handle in = make_array<T>({static_cast<int64_t>(values.size())}, values);
    return run_unary(fn, in.get());
}

void expect_same(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    // ASSERT leaves this function when the lengths differ, so the loop below cannot index past the
    // end of the shorter vector.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_double(got[i], want[i])) << what << " [" << i << "]: got " << got[i] << ", want " << want[i];
}

// The parameter is a dtype code. The fixture has no state of its own, and each test builds its
// arrays from GetParam().
class UnaryEveryType : public ::testing::TestWithParam<int32_t> {};

const double kPi = std::numbers::pi;

// Keeps the compiler from folding a library call on a constant at build time,
// which rounds differently from the run-time math library.
double rt(double v) {
    // A volatile read has to take place at run time, so the optimizer cannot treat the returned
    // value as a constant.
    volatile double x = v;
    return x;
}
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST_P(UnaryEveryType, ResultIsFloat64OfTheInputShape) {
    // The three shapes cover an ordinary matrix, a rank 0 array with one element and an array
    // without elements. The result has to keep the shape in each case, empty ones included.
    for (const std::vector<int64_t>& shape : {std::vector<int64_t>{2, 3}, {}, {3, 0}}) {
        Handle in = make_any(GetParam(), shape);
        for (const Named& f : kAll) {
            // A marker that is neither null nor a real handle. It shows whether a refused call
            // wrote to the output at all, which a null start could not tell apart from a call that
            // stored null.
            quvo_handle_t out = reinterpret_cast<quvo_handle_t>(uintptr_t{1});
            const quvo_status_t st = f.fn(in.get(), &out);
            if (GetParam() == QUVO_DTYPE_STRING) {
                EXPECT_EQ(st, QUVO_ERR_RUNTIME) << f.name;
                EXPECT_EQ(last_error().message, "Operation not supported for string arrays") << f.name;
                EXPECT_EQ(out, reinterpret_cast<quvo_handle_t>(uintptr_t{1})) << f.name;
                // On this path out still holds the marker, which must not reach the owning Handle
                // below. The ASSERT that follows guards the other dtypes in the same way.
                continue;
            }
            ASSERT_EQ(st, QUVO_OK) << f.name << ": " << last_error().message;
            Handle result(out);
            EXPECT_EQ(get_last_error_code(), QUVO_OK);
            EXPECT_EQ(dtype_of(result.get()), QUVO_DTYPE_FLOAT64) << f.name;
            EXPECT_EQ(shape_of(result.get()), shape) << f.name;
            // The result is a new array even where the input could serve as the answer, as with
            // the real part of a float64 array.
            EXPECT_NE(result.get(), in.get());
        }
        EXPECT_EQ(dtype_of(in.get()), GetParam());
    }
}

TEST_P(UnaryEveryType, NullArgumentsAreRefused) {
    Handle in = make_any(GetParam(), {1});
    for (const Named& f : kAll) {
        Handle out;
        EXPECT_EQ(f.fn(nullptr, out.out()), QUVO_ERR_NULL_POINTER) << f.name;
        EXPECT_EQ(last_error().message, "Null pointer provided");
        EXPECT_FALSE(out);
        // The suite also runs with string arrays, so this shows that a null output is reported
        // ahead of the unsupported dtype: the code is the null pointer one, not the runtime error
        // that strings otherwise give.
        EXPECT_EQ(f.fn(in.get(), nullptr), QUVO_ERR_NULL_POINTER) << f.name;
        EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, UnaryEveryType, ::testing::ValuesIn(kAllDtypes), DtypeName());

TEST(Unary, RealInputsByFunction) {
    // The values reach the edges of the functions: negatives outside the domain of sqrt and log,
    // both zeros, NaN, and an infinity.
    const std::vector<double> x = {-4.0, -0.0, 0.0, 0.5, 2.0, kNaN, -kInf};
    struct Case {
        UnaryFn fn;
        const char* name;
        double (*ref)(double);
    };
    // The references are lambdas without captures, so they convert to plain function pointers. The
    // angle row fixes two edge cases: -0.0 >= 0 is true and gives 0, while NaN >= 0 is false and
    // gives pi.
    const Case cases[] = {
        {abs_array, "abs", [](double v) { return std::fabs(v); }},
        {sqrt_array, "sqrt", [](double v) { return std::sqrt(v); }},
        {log_array, "log", [](double v) { return std::log(v); }},
        {log10_array, "log10", [](double v) { return std::log10(v); }},
        {exp_array, "exp", [](double v) { return std::exp(v); }},
        {sin_array, "sin", [](double v) { return std::sin(v); }},
        {cos_array, "cos", [](double v) { return std::cos(v); }},
        {real_array, "real", [](double v) { return v; }},
        {imag_array, "imag", [](double) { return 0.0; }},
        {angle_array, "angle", [](double v) { return v >= 0 ? 0.0 : kPi; }},
    };
    for (const Case& c : cases) {
        std::vector<double> want;
        for (double v : x) want.push_back(c.ref(v));
        expect_same(run_unary(c.fn, x), want, std::string(c.name) + " float64");
        // float32: the single-precision function, widened.
        std::vector<float> xf(x.begin(), x.end());
        std::vector<double> want_f;
        for (float v : xf) {
            float r;
            // The argument is a float, so each std call picks the single-precision overload.
            // Calling c.ref would compute in double and differ in the last bits. The real and
            // imaginary parts involve no rounding and can go through c.ref.
            if (c.fn == abs_array) r = std::fabs(v);
            else if (c.fn == sqrt_array) r = std::sqrt(v);
            else if (c.fn == log_array) r = std::log(v);
            else if (c.fn == log10_array) r = std::log10(v);
            else if (c.fn == exp_array) r = std::exp(v);
            else if (c.fn == sin_array) r = std::sin(v);
            else if (c.fn == cos_array) r = std::cos(v);
            else r = static_cast<float>(c.ref(v));
            // The angle of a real float32 element is 0 or pi in full double precision, so its
            // reference is not narrowed to float first.
            want_f.push_back(c.fn == angle_array ? c.ref(v) : static_cast<double>(r));
        }
        expect_same(run_unary(c.fn, xf), want_f, std::string(c.name) + " float32");
    }
}

TEST(Unary, Float32IsComputedInSinglePrecision) {
    // The float root of 2 widens to about 1.41421354, while the double root is about 1.41421356.
    // The pair of checks proves which one was computed.
    const std::vector<double> sq = run_unary(sqrt_array, std::vector<float>{2.0f});
    EXPECT_EQ(sq[0], static_cast<double>(std::sqrt(2.0f)));
    EXPECT_NE(sq[0], std::sqrt(2.0));
    // exp overflows at the single-precision limit.
    EXPECT_EQ(run_unary(exp_array, std::vector<float>{89.0f})[0], kInf);
    // e^89 is about 4.5e38, above the largest float of about 3.4e38 but well within the range of a
    // double.
    EXPECT_TRUE(std::isfinite(run_unary(exp_array, std::vector<double>{89.0})[0]));
}

TEST(Unary, IntegersAreConvertedToFloat64) {
    expect_same(run_unary(sqrt_array, std::vector<int32_t>{-4, 0, 9}), {kNaN, 0.0, 3.0}, "sqrt int32");
    expect_same(run_unary(log_array, std::vector<int64_t>{1, 0}), {0.0, -kInf}, "log int64");
    // Above 2^53 doubles are 2 apart. 2^53 + 1 lies halfway between two of them and rounds to the
    // even one, 2^53, so the conversion loses the last unit.
    const int64_t big = (int64_t{1} << 53) + 1;
    expect_same(run_unary(real_array, std::vector<int64_t>{big}), {9007199254740992.0}, "real int64 2^53+1");
    expect_same(run_unary(imag_array, std::vector<int32_t>{-5, 7}), {0.0, 0.0}, "imag int32");
    expect_same(run_unary(angle_array, std::vector<int32_t>{-1, 0, 3}), {kPi, 0.0, 0.0}, "angle int32");
    expect_same(run_unary(angle_array, std::vector<int64_t>{0, INT64_MIN}), {0.0, kPi}, "angle int64");
    expect_same(run_unary(exp_array, std::vector<int32_t>{1}), {std::exp(rt(1.0))}, "exp int32");
    expect_same(run_unary(cos_array, std::vector<int64_t>{2}), {std::cos(rt(2.0))}, "cos int64");
}

TEST(Unary, AbsOfTheMostNegativeIntegerIsItsMagnitude) {
    // INT32_MIN has no positive counterpart in int32, so the magnitude has to be taken after the
    // conversion to double, where 2^31 is exact.
    expect_same(run_unary(abs_array, std::vector<int32_t>{INT32_MIN, -3, INT32_MAX}),
                {2147483648.0, 3.0, 2147483647.0}, "abs int32");
    // INT64_MAX is 2^63 - 1, which rounds to 2^63 as a double. It therefore gives the same result
    // as INT64_MIN.
    expect_same(run_unary(abs_array, std::vector<int64_t>{INT64_MIN, -3, INT64_MAX}),
                {9223372036854775808.0, 3.0, 9223372036854775808.0}, "abs int64");
}

TEST(Unary, ComplexInputs) {
    // The second and third elements differ just in the sign of the zero imaginary part, which
    // shows up in the imag and angle results below. The last one checks that a NaN real part
    // carries through.
    const std::vector<c128> z = {{3.0, 4.0}, {-1.0, 0.0}, {-1.0, -0.0}, {0.0, kPi}, {kNaN, 1.0}};
    expect_same(run_unary(abs_array, z), {5.0, 1.0, 1.0, kPi, kNaN}, "abs");
    // sqrt and both logarithms work on the magnitude, not on the complex value: -1 has magnitude
    // 1, so its root is 1 and its logarithm 0.
    expect_same(run_unary(sqrt_array, z), {std::sqrt(rt(5.0)), 1.0, 1.0, std::sqrt(rt(kPi)), kNaN}, "sqrt");
    expect_same(run_unary(log10_array, z), {std::log10(rt(5.0)), 0.0, 0.0, std::log10(rt(kPi)), kNaN}, "log10");
    expect_same(run_unary(log_array, z), {std::log(rt(5.0)), 0.0, 0.0, std::log(rt(kPi)), kNaN}, "log");
    // exp, sin and cos take the real part only.
    expect_same(run_unary(exp_array, z), {std::exp(rt(3.0)), std::exp(rt(-1.0)), std::exp(rt(-1.0)), 1.0, kNaN},
                "exp");
    expect_same(run_unary(sin_array, z), {std::sin(rt(3.0)), std::sin(rt(-1.0)), std::sin(rt(-1.0)), 0.0, kNaN},
                "sin");
    expect_same(run_unary(cos_array, z), {std::cos(rt(3.0)), std::cos(rt(-1.0)), std::cos(rt(-1.0)), 1.0, kNaN},
                "cos");
    expect_same(run_unary(real_array, z), {3.0, -1.0, -1.0, 0.0, kNaN}, "real");
    expect_same(run_unary(imag_array, z), {4.0, 0.0, -0.0, kPi, 1.0}, "imag");
    // The angle is atan2(imaginary, real), so the sign of a zero counts: -1+0i gives pi and -1-0i
    // gives -pi.
    expect_same(run_unary(angle_array, z), {std::atan2(rt(4.0), rt(3.0)), kPi, -kPi, kPi / 2, kNaN}, "angle");
}

TEST(Unary, Complex64IsComputedInSinglePrecision) {
    // Each part of the first element fits a float, but the magnitude is about 4.2e38 and overflows
    // to infinity in single precision.
    const std::vector<c64> z = {{3e38f, 3e38f}, {0.0f, 1.0f}, {1.0f, 2.0f}};
    expect_same(run_unary(abs_array, z), {kInf, 1.0, static_cast<double>(std::hypot(1.0f, 2.0f))}, "abs");
    // Unlike the angle of a real float32 element, this one is computed as a float and then
    // widened, so the expected pi / 2 is rounded to float first.
    expect_same(run_unary(angle_array, z),
                {static_cast<double>(std::atan2(3e38f, 3e38f)), static_cast<double>(static_cast<float>(kPi / 2)),
                 static_cast<double>(std::atan2(2.0f, 1.0f))},
                "angle");
    expect_same(run_unary(sqrt_array, std::vector<c64>{{1.0f, 2.0f}}),
                {static_cast<double>(std::sqrt(std::hypot(1.0f, 2.0f)))}, "sqrt");
    // The same parts in double precision give the finite magnitude.
    EXPECT_EQ(run_unary(abs_array, std::vector<c128>{{3e38, 3e38}})[0], std::hypot(rt(3e38), rt(3e38)));
}

TEST(Unary, RotateTakesTheRealPartOfTheRotatedValue) {
    // At angle 0 the cosine is 1 and the sine 0, so x * 1 - y * 0 returns the real part exactly
    // and the imaginary part drops out.
    EXPECT_EQ(run_unary([](quvo_handle_t in, quvo_handle_t* out) { return complex_rotate_array(in, 0.0, out); },
                    std::vector<c128>{{2.5, 7.0}, {-1.0, -3.0}}),
              (std::vector<double>{2.5, -1.0}));
    const auto quarter = [](quvo_handle_t in, quvo_handle_t* out) {
        return complex_rotate_array(in, std::numbers::pi / 2, out);
    };
    const double c = std::cos(rt(std::numbers::pi / 2));
    const double s = std::sin(rt(std::numbers::pi / 2));
    // For 0+1i the real part after a quarter turn is 0 * c - 1 * s, which is -1.
    expect_same(run_unary(quarter, std::vector<c128>{{0.0, 1.0}}), {0.0 * c - 1.0 * s}, "c128 (0+1i)");
    EXPECT_EQ(run_unary(quarter, std::vector<c128>{{0.0, 1.0}})[0], -1.0);
    // A real element is x cos(theta), not 0.
    EXPECT_EQ(run_unary(quarter, std::vector<double>{1.0})[0], c);
    // pi / 2 has no exact double, so its cosine is about 6.1e-17 and not 0. The bound shows that
    // the comparison above was made against a nonzero value.
    EXPECT_GT(c, 6e-17);
    // complex64 parts are widened before the products.
    const c64 z(0.1f, 0.2f);
    EXPECT_EQ(run_unary(rotate_03, std::vector<c64>{z})[0],
              static_cast<double>(z.real()) * std::cos(rt(0.3)) - static_cast<double>(z.imag()) * std::sin(rt(0.3)));
    EXPECT_EQ(run_unary(rotate_03, std::vector<float>{0.1f})[0], static_cast<double>(0.1f) * std::cos(rt(0.3)));
    EXPECT_EQ(run_unary(rotate_03, std::vector<int64_t>{3})[0], 3.0 * std::cos(rt(0.3)));
    // A NaN angle is accepted.
    const auto nan_angle = [](quvo_handle_t in, quvo_handle_t* out) { return complex_rotate_array(in, kNaN, out); };
    EXPECT_TRUE(std::isnan(run_unary(nan_angle, std::vector<double>{1.0})[0]));
}

TEST(Unary, RankZeroAndCopies) {
    Handle in = make_filled<double>({}, -2.0);
    Handle out;
    ASSERT_EQ(abs_array(in.get(), out.out()), QUVO_OK);
    EXPECT_EQ(ndim_of(out.get()), 0);
    EXPECT_EQ(values_of<double>(out.get()), (std::vector<double>{2.0}));
    // real_array of float64 is a copy of its own.
    Handle r;
    ASSERT_EQ(real_array(in.get(), r.out()), QUVO_OK);
    EXPECT_NE(data_of<double>(r.get()), data_of<double>(in.get()));
    // Writing to the input after the call shows that the result has storage of its own: it still
    // holds -2.
    data_of<double>(in.get())[0] = 5.0;
    EXPECT_EQ(values_of<double>(r.get())[0], -2.0);
}

TEST(Unary, FailureLeavesOutUntouchedAndSuccessClears) {
    Handle s = make_filled<std::string>({2});
    Handle kept = make_filled<double>({1}, 1.0);
    // out borrows the handle that kept owns. It is a valid value to compare against after the
    // failure, and it is not released through out.
    quvo_handle_t out = kept.get();
    EXPECT_EQ(log_array(s.get(), &out), QUVO_ERR_RUNTIME);
    EXPECT_EQ(out, kept.get());
    Handle r;
    ASSERT_EQ(log_array(kept.get(), r.out()), QUVO_OK);
    // A success resets the record here, whereas the whole-array statistics leave an earlier
    // failure in place. No other library call stands between the refused string array and this
    // success.
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
}
