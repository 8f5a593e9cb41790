// Power and two-argument arc tangent, float64 results.
#include "arith_test_support.hpp"

#include <limits>
#include <numbers>

using namespace quvo_test;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = std::numbers::pi;

// Integers count as double class: an int32 operand paired with a float32 one is expected to
// compute in double precision.
bool single_class(int32_t d) { return d == QUVO_DTYPE_FLOAT32 || d == QUVO_DTYPE_COMPLEX64; }

// Throws on a wrong result type because gtest's ASSERT macros only work in functions returning
// void; the exception fails the test before values_of could read the data as doubles.
std::vector<double> run(BinaryFn fn, quvo_handle_t a, quvo_handle_t b) {
    Handle out = run_binary(fn, a, b);
    if (dtype_of(out.get()) != QUVO_DTYPE_FLOAT64) throw std::runtime_error("result is not float64");
    return values_of<double>(out.get());
}

// The C++ types A and B select the two operand dtypes, so a literal such as 2.0f or int32_t{2}
// decides which precision is tested.
template <class A, class B>
double one(BinaryFn fn, A a, B b) {
    Handle x = make_array<A>({1}, {a});
    Handle y = make_array<B>({1}, {b});
    return run(fn, x.get(), y.get())[0];
}

// Compares through same_double, because == would take -0.0 for 0.0 and would reject NaN against
// NaN. The size assertion leaves only this helper, not the calling test, and keeps want[i] in
// range.
void expect_same(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_double(got[i], want[i])) << what << " [" << i << "]: got " << got[i] << ", want " << want[i];
}

class PowerEveryPair : public ::testing::TestWithParam<DtypePair> {};

}  // namespace

// Every pair: float64 result, broadcast shape, and single precision exactly
// when both operands are float32 or complex64.
TEST_P(PowerEveryPair, ResultTypeAndPrecision) {
    const auto [da, db] = GetParam();
    const bool single = single_class(da) && single_class(db);
    // Column (2, 1) against row (3): a = [3, -2], b = [2, 4, 3].
    const std::vector<double> av = {3, -2}, bv = {2, 4, 3};
    Handle a = make_numbers(da, {2, 1}, av);
    Handle b = make_numbers(db, {3}, bv);
    for (const auto& [name, fn] : {std::pair<const char*, BinaryFn>{"pow", pow_arrays}, std::pair<const char*, BinaryFn>{"atan2", atan2_arrays}}) {
        SCOPED_TRACE(name);
        const LiveSlotCall call(fn, a.get(), b.get());
        // One string operand on either side is enough for a refusal; continue lets the second
        // function be checked as well.
        if (da == QUVO_DTYPE_STRING || db == QUVO_DTYPE_STRING) {
            expect_string_refusal(call);
            continue;
        }
        ASSERT_EQ(call.status, QUVO_OK) << last_error().message;
        Handle r(call.out);
        EXPECT_EQ(get_last_error_code(), QUVO_OK);
        EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_FLOAT64);
        EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{2, 3}));
        std::vector<double> want;
        // The column varies slowest, so this nesting lists the wanted values in row-major order:
        // for pow on real types 9, 81, 27, then 4, 16, -8.
        for (double x : av)
            for (double y : bv) {
                const bool is_pow = fn == pow_arrays;
                // A complex base contributes its magnitude: |-2| = 2, and 2^even = (-2)^even.
                const double base = is_pow && (da == QUVO_DTYPE_COMPLEX64 || da == QUVO_DTYPE_COMPLEX128) ? std::fabs(x) : x;
                // In single precision the operands are narrowed before the call and only the
                // result is widened. atan2 takes x rather than base, so a complex -2 keeps its
                // sign there.
                if (single)
                    want.push_back(static_cast<double>(is_pow ? std::pow(rtf(static_cast<float>(base)), rtf(static_cast<float>(y)))
                                                              : std::atan2(rtf(static_cast<float>(x)), rtf(static_cast<float>(y)))));
                else
                    want.push_back(is_pow ? std::pow(rt(base), rt(y)) : std::atan2(rt(x), rt(y)));
            }
        expect_same(values_of<double>(r.get()), want, name);
    }
    // A non-integer exponent tells single from double precision apart.
    if (db != QUVO_DTYPE_STRING && db != QUVO_DTYPE_INT32 && db != QUVO_DTYPE_INT64 && da != QUVO_DTYPE_STRING) {
        Handle two = make_numbers(da, {}, {2});
        Handle half = make_numbers(db, {}, {0.5});
        const double want = single ? static_cast<double>(std::pow(rtf(2.0f), rtf(0.5f))) : std::pow(rt(2.0), rt(0.5));
        EXPECT_EQ(run(pow_arrays, two.get(), half.get()), (std::vector<double>{want}));
        Handle one = make_numbers(da, {}, {1});
        Handle x_half = make_numbers(db, {}, {0.5});
        const double at = single ? static_cast<double>(std::atan2(rtf(1.0f), rtf(0.5f))) : std::atan2(rt(1.0), rt(0.5));
        EXPECT_EQ(run(atan2_arrays, one.get(), x_half.get()), (std::vector<double>{at}));
    }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, PowerEveryPair,
                         ::testing::Combine(::testing::ValuesIn(kAllDtypes), ::testing::ValuesIn(kAllDtypes)),
                         dtype_pair_name);

TEST(Power, SingleAndDoublePrecisionWorkedValues) {
    // EXPECT_EQ is exact here: the square root of 2 rounded to float and widened differs from the
    // double result at the ninth digit, so computing in the wrong precision fails.
    EXPECT_EQ(one(pow_arrays, 2.0f, 0.5f), 1.4142135381698608);
    // One float64 operand is enough to move the whole calculation to double precision.
    EXPECT_EQ(one(pow_arrays, 2.0, 0.5f), 1.4142135623730951);
    EXPECT_EQ(one(atan2_arrays, 1.0f, 1.0f), 0.7853981852531433);
    EXPECT_EQ(one(atan2_arrays, 1.0, 1.0), 0.7853981633974483);
    // complex64 with float32 stays single.
    EXPECT_EQ(one(pow_arrays, c64(2, 0), 0.5f), 1.4142135381698608);
    // atan2 uses the real part 1 and ignores the 7; the magnitude would give another angle.
    EXPECT_EQ(one(atan2_arrays, c64(1, 7), 1.0f), 0.7853981852531433);
}

TEST(Power, ComplexOperandsReduceToOneRealNumber) {
    // Only the base of pow becomes a magnitude: |3+4i| = 5 and 5^2 = 25.
    EXPECT_EQ(one(pow_arrays, c64(3, 4), int32_t{2}), 25.0);
    EXPECT_EQ(one(pow_arrays, c64(3, 4), c64(2, 7)), 25.0);
    // A complex exponent gives its real part, so this is 2^3 = 8; its magnitude 5 would give 32.
    EXPECT_EQ(one(pow_arrays, 2.0, c128(3, 4)), 8.0);
    EXPECT_EQ(one(pow_arrays, c128(-3, -4), 1.0), 5.0);
    EXPECT_EQ(one(atan2_arrays, c128(0, 1), 1.0), 0.0);
    // Both atan2 operands reduce to real parts: atan2(1, -1) is three quarters of pi.
    EXPECT_EQ(one(atan2_arrays, 1.0, c128(-1, 5)), 2.356194490192345);
    // The complex64 magnitude is the single-precision hypot.
    const c64 z(1.0f, 2.0f);
    EXPECT_EQ(one(pow_arrays, z, 1.0f), static_cast<double>(std::hypot(rtf(1.0f), rtf(2.0f))));
    // The float64 exponent makes the power double, yet the magnitude has already been rounded to
    // single precision.
    EXPECT_EQ(one(pow_arrays, z, 1.0), static_cast<double>(std::hypot(rtf(1.0f), rtf(2.0f))));
    EXPECT_EQ(one(pow_arrays, c64(3e38f, 3e38f), 1.0), kInf);  // overflows in single precision
    // The same magnitude, about 4.2e38, is above the float maximum of about 3.4e38 but fits easily
    // in a double.
    EXPECT_EQ(one(pow_arrays, c128(3e38, 3e38), 1.0), std::hypot(rt(3e38), rt(3e38)));
}

TEST(Power, IntegersAreFloatingPointThroughout) {
    // Integer arithmetic would truncate 2^-1 to 0, and would overflow int32 at 2^40 and int64 at
    // 10^20.
    EXPECT_EQ(one(pow_arrays, int32_t{2}, int32_t{-1}), 0.5);
    EXPECT_EQ(one(pow_arrays, int32_t{2}, int32_t{40}), 1099511627776.0);
    EXPECT_EQ(one(pow_arrays, int32_t{0}, int32_t{-1}), kInf);
    // 2^53 + 1 has no exact double, so the operand rounds to 2^53 before the power is taken.
    EXPECT_EQ(one(pow_arrays, int64_t{(int64_t{1} << 53) + 1}, int32_t{1}), 9007199254740992.0);
    EXPECT_EQ(one(pow_arrays, int64_t{10}, int64_t{20}), 1e20);
    Handle h = make_array<int32_t>({4}, {0, 1, 2, 3});
    // The same handle serves as both operands, and 0^0 gives 1.
    EXPECT_EQ(run(pow_arrays, h.get(), h.get()), (std::vector<double>{1.0, 1.0, 4.0, 27.0}));
}

TEST(Power, SpecialValues) {
    // The exponent is a double close to one third, not an integer, so a negative base gives NaN
    // rather than -2.
    EXPECT_TRUE(std::isnan(one(pow_arrays, int32_t{-8}, 0.3333333333333333)));
    EXPECT_EQ(one(pow_arrays, kNaN, 0.0), 1.0);
    EXPECT_EQ(one(pow_arrays, kNaN, -0.0), 1.0);
    EXPECT_EQ(one(pow_arrays, 1.0, kNaN), 1.0);
    EXPECT_EQ(one(pow_arrays, 0.0, -2.0), kInf);
    // A negative odd exponent keeps the sign of the zero base, while the even exponent above gives
    // plus infinity.
    EXPECT_EQ(one(pow_arrays, -0.0, -3.0), -kInf);
    EXPECT_TRUE(std::isnan(one(pow_arrays, -2.0, 0.5)));
    expect_same({one(atan2_arrays, 0.0, 0.0), one(atan2_arrays, -0.0, 0.0)}, {0.0, -0.0}, "atan2 of zeros, x +0");
    // With two zeros, the sign of x chooses between 0 and pi, and the sign of y becomes the sign
    // of the result.
    EXPECT_EQ(one(atan2_arrays, 0.0, -0.0), 3.141592653589793);
    EXPECT_EQ(one(atan2_arrays, -0.0, -0.0), -3.141592653589793);
    EXPECT_EQ(one(atan2_arrays, int32_t{0}, int32_t{0}), 0.0);
    EXPECT_EQ(one(atan2_arrays, 2.0, 0.0), kPi / 2);
    EXPECT_EQ(one(atan2_arrays, -2.0, -0.0), -kPi / 2);
}

TEST(Power, Shapes) {
    Handle a = make_array<double>({3}, {1, 2, 3});
    // The lower-rank operand is repeated for each row: 1^1, 2^2, 3^3, then 1^0, 2^1, 3^2.
    Handle b = make_array<double>({2, 3}, {1, 2, 3, 0, 1, 2});
    Handle r;
    ASSERT_EQ(pow_arrays(a.get(), b.get(), r.out()), QUVO_OK);
    EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(values_of<double>(r.get()), (std::vector<double>{1, 4, 27, 1, 2, 9}));
    // Extent 1 stretches to 0 as it would to any other extent, so an empty result is a success
    // with shape (0, 3).
    Handle e1 = make_filled<float>({0, 3});
    Handle e2 = make_filled<int32_t>({1, 3});
    ASSERT_EQ(atan2_arrays(e1.get(), e2.get(), r.out()), QUVO_OK);
    EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_FLOAT64);
    EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{0, 3}));
    Handle s1 = make_filled<int64_t>({}, 3);
    Handle s2 = make_filled<c64>({}, c64(2, 9));
    ASSERT_EQ(pow_arrays(s1.get(), s2.get(), r.out()), QUVO_OK);
    EXPECT_EQ(ndim_of(r.get()), 0);
    EXPECT_EQ(values_of<double>(r.get()), (std::vector<double>{9.0}));
    // Extents 3 and 4 differ and neither is 1, so they cannot broadcast; the output handle must
    // stay empty.
    Handle bad = make_filled<double>({4});
    Handle keep;
    EXPECT_EQ(atan2_arrays(a.get(), bad.get(), keep.out()), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Incompatible dimension of arrays, compile in DEBUG for more info");
    EXPECT_FALSE(keep);
}

TEST(Power, NullsAndStrings) {
    Handle a = make_filled<double>({1});
    Handle s = make_filled<std::string>({1});
    for (BinaryFn fn : {pow_arrays, atan2_arrays}) {
        // One output handle is shared by the failing calls, so the last check shows that none of
        // them stored a result.
        Handle out;
        EXPECT_EQ(fn(nullptr, a.get(), out.out()), QUVO_ERR_NULL_POINTER);
        EXPECT_EQ(last_error().message, "Null pointer provided");
        EXPECT_EQ(fn(a.get(), nullptr, out.out()), QUVO_ERR_NULL_POINTER);
        EXPECT_EQ(fn(a.get(), a.get(), nullptr), QUVO_ERR_NULL_POINTER);
        EXPECT_EQ(fn(s.get(), s.get(), out.out()), QUVO_ERR_RUNTIME);
        EXPECT_EQ(last_error().message, "Operation not supported for string arrays");
        EXPECT_FALSE(out);
    }
}
