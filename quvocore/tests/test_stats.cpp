// Whole-array minimum, maximum, mean, variance and standard deviation.
#include "quvo_test_support.hpp"

#include <limits>

using namespace quvo_test;

namespace {

using StatFn = quvo_handle_t (*)(quvo_handle_t);

const double kNaN = std::nan("");

// The single element of a shape {1} result of the given dtype, as T.
template <class T>
T only_value(const Handle& r, int32_t dtype) {
    // A null result means the export refused the array. Throwing here ends the test with the
    // recorded message before the null handle reaches the queries below.
    if (!r) throw std::runtime_error("null result: " + last_error().message);
    // These are EXPECT checks because the ASSERT macros return without a value and so cannot be
    // used in a function that returns T.
    EXPECT_EQ(dtype_of(r.get()), dtype);
    EXPECT_EQ(shape_of(r.get()), std::vector<int64_t>{1});
    // at() throws if the result has no elements, so a wrong shape is reported as a failure instead
    // of reading past the end of the vector.
    return values_of<T>(r.get()).at(0);
}

// Pairs an export with a label, so that a failure inside a loop names the function that caused it.
struct Fn {
    const char* name;
    StatFn fn;
};
// The exports are split into two tables because the groups behave differently: they refuse string
// arrays with different messages, and an empty complex array is an error for min and max but gives
// NaN for the statistics.
const Fn kMinMax[] = {{"min", min_variant_array}, {"max", max_variant_array}};
const Fn kStats[] = {{"mean", mean_variant_array}, {"variance", variance_variant_array}, {"std", std_variant_array}};

}  // namespace

TEST(Stats, Float64TwoByTwo) {
    // The mean is 2.5 and the squared deviations 2.25, 0.25, 0.25 and 2.25 add up to 5. The
    // variance divides by the count, 5 / 4 = 1.25, not by the count less one, and the standard
    // deviation is the root of 1.25.
    Handle a = make_array<double>({2, 2}, {1, 2, 3, 4});
    EXPECT_EQ(only_value<double>(Handle(max_variant_array(a.get())), QUVO_DTYPE_FLOAT64), 4.0);
    EXPECT_EQ(only_value<double>(Handle(min_variant_array(a.get())), QUVO_DTYPE_FLOAT64), 1.0);
    EXPECT_EQ(only_value<double>(Handle(mean_variant_array(a.get())), QUVO_DTYPE_FLOAT64), 2.5);
    EXPECT_EQ(only_value<double>(Handle(variance_variant_array(a.get())), QUVO_DTYPE_FLOAT64), 1.25);
    EXPECT_EQ(only_value<double>(Handle(std_variant_array(a.get())), QUVO_DTYPE_FLOAT64), 1.118033988749895);
}

TEST(Stats, RankZeroAndThreeGiveShapeOne) {
    // A rank 0 array holds one element. Its variance is 0 / 1 = 0; dividing by the count less one
    // would give 0 / 0 instead.
    Handle scalar = make_filled<double>({}, 7.5);
    EXPECT_EQ(only_value<double>(Handle(max_variant_array(scalar.get())), QUVO_DTYPE_FLOAT64), 7.5);
    EXPECT_EQ(only_value<double>(Handle(variance_variant_array(scalar.get())), QUVO_DTYPE_FLOAT64), 0.0);
    Handle cube = make_array<int64_t>({2, 1, 2}, {4, -9, 12, 1});
    EXPECT_EQ(only_value<int64_t>(Handle(min_variant_array(cube.get())), QUVO_DTYPE_INT64), -9);
    EXPECT_EQ(only_value<int64_t>(Handle(max_variant_array(cube.get())), QUVO_DTYPE_INT64), 12);
    EXPECT_EQ(only_value<int64_t>(Handle(mean_variant_array(cube.get())), QUVO_DTYPE_INT64), 2);  // 8 / 4
}

TEST(Stats, Float32NaNAndEmpty) {
    // The NaN sits between two ordinary numbers. Comparisons with NaN are false, so a plain
    // "greater than" scan would skip it and return 3; the real minimum and maximum have to pass it
    // on.
    Handle a = make_array<float>({3}, {1.0f, std::nanf(""), 3.0f});
    for (const Fn& f : {Fn{"min", min_variant_array}, Fn{"max", max_variant_array}, Fn{"mean", mean_variant_array}}) {
        const float v = only_value<float>(Handle(f.fn(a.get())), QUVO_DTYPE_FLOAT32);
        EXPECT_TRUE(std::isnan(v)) << f.name;
    }
    // The real maximum and minimum write the plain quiet NaN.
    Handle mx(max_variant_array(a.get()));
    // A NaN is unequal to itself, so the value cannot be checked with EXPECT_EQ. Its bytes are
    // copied into an integer and the bit pattern is compared.
    uint32_t bits = 0;
    const float v = values_of<float>(mx.get())[0];
    std::memcpy(&bits, &v, 4);
    EXPECT_EQ(bits, 0x7FC00000u);

    // With no elements, min and max return their starting values, which are the finite float
    // limits and not infinities. The mean, variance and standard deviation have nothing to divide
    // by and give NaN.
    Handle empty = make_filled<float>({0});
    EXPECT_EQ(only_value<float>(Handle(max_variant_array(empty.get())), QUVO_DTYPE_FLOAT32),
              -3.4028234663852886e38f);
    EXPECT_EQ(only_value<float>(Handle(min_variant_array(empty.get())), QUVO_DTYPE_FLOAT32), 3.4028234663852886e38f);
    for (const Fn& f : kStats) EXPECT_TRUE(std::isnan(only_value<float>(Handle(f.fn(empty.get())), QUVO_DTYPE_FLOAT32))) << f.name;
}

TEST(Stats, Float64EmptyGivesTheStartingValues) {
    // One zero dimension is enough to make the array empty: 3 times 0 elements, although the rank
    // is 2.
    Handle empty = make_filled<double>({3, 0});
    EXPECT_EQ(only_value<double>(Handle(max_variant_array(empty.get())), QUVO_DTYPE_FLOAT64),
              -std::numeric_limits<double>::max());
    EXPECT_EQ(only_value<double>(Handle(min_variant_array(empty.get())), QUVO_DTYPE_FLOAT64),
              std::numeric_limits<double>::max());
}

TEST(Stats, IntegerResultsTruncate) {
    // For integers the starting values are the limits of the type, so the maximum of nothing is
    // the smallest int32 and the minimum of nothing the largest.
    Handle empty = make_filled<int32_t>({0});
    EXPECT_EQ(only_value<int32_t>(Handle(max_variant_array(empty.get())), QUVO_DTYPE_INT32), INT32_MIN);
    EXPECT_EQ(only_value<int32_t>(Handle(min_variant_array(empty.get())), QUVO_DTYPE_INT32), INT32_MAX);

    // The exact values are mean 1.5, variance 0.25 and standard deviation 0.5. Storing them in
    // int32 drops the fraction, giving 1, 0 and 0.
    Handle a = make_array<int32_t>({2}, {1, 2});
    EXPECT_EQ(only_value<int32_t>(Handle(mean_variant_array(a.get())), QUVO_DTYPE_INT32), 1);
    EXPECT_EQ(only_value<int32_t>(Handle(variance_variant_array(a.get())), QUVO_DTYPE_INT32), 0);
    EXPECT_EQ(only_value<int32_t>(Handle(std_variant_array(a.get())), QUVO_DTYPE_INT32), 0);
    // The mean is -1.5. Truncation goes toward zero and gives -1, where rounding down would give
    // -2.
    Handle neg = make_array<int32_t>({2}, {-1, -2});
    EXPECT_EQ(only_value<int32_t>(Handle(mean_variant_array(neg.get())), QUVO_DTYPE_INT32), -1);

    // The standard deviation is the truncated root of the exact variance: variance 8, root 2.83.
    Handle b = make_array<int32_t>({2}, {0, 0});
    // The mean is 4 and every element lies 4 away from it, so the variance is 16 and its root is
    // 4, both without a fraction to drop.
    Handle c = make_array<int64_t>({4}, {0, 0, 8, 8});
    EXPECT_EQ(only_value<int64_t>(Handle(variance_variant_array(c.get())), QUVO_DTYPE_INT64), 16);
    EXPECT_EQ(only_value<int64_t>(Handle(std_variant_array(c.get())), QUVO_DTYPE_INT64), 4);
    Handle d = make_array<int64_t>({2}, {0, 5});  // variance 6.25, std 2.5
    EXPECT_EQ(only_value<int64_t>(Handle(variance_variant_array(d.get())), QUVO_DTYPE_INT64), 6);
    EXPECT_EQ(only_value<int64_t>(Handle(std_variant_array(d.get())), QUVO_DTYPE_INT64), 2);
    EXPECT_EQ(only_value<int32_t>(Handle(std_variant_array(b.get())), QUVO_DTYPE_INT32), 0);
}

TEST(Stats, WideSumsDoNotWrapOrStall) {
    // The int32 sum is held in 64 bits: no wrap to -2147483648.
    Handle a = make_array<int32_t>({2}, {2147483647, 1});
    // The sum is 2^31, one more than int32 can hold, and half of it is 2^30. A wrapped sum would
    // give -2^30.
    EXPECT_EQ(only_value<int32_t>(Handle(mean_variant_array(a.get())), QUVO_DTYPE_INT32), 1073741824);
    // int64 sums beyond the 64-bit range stay exact: four times 2^62 would wrap to 0.
    const int64_t big = int64_t{1} << 62;
    Handle b = make_array<int64_t>({4}, {big, big, big, big});
    EXPECT_EQ(only_value<int64_t>(Handle(mean_variant_array(b.get())), QUVO_DTYPE_INT64), big);
    // The zero depends on an exact mean: with a sum wrapped to 0 the mean would be 0 and each
    // deviation 2^62.
    EXPECT_EQ(only_value<int64_t>(Handle(variance_variant_array(b.get())), QUVO_DTYPE_INT64), 0);
    // A float32 sum would stop growing at 2^24; ones beyond that still average to 1.
    Handle ones = make_filled<float>({20'000'000}, 1.0f);
    // 2^24 is 16777216, so a stalled sum divided by 20000000 would give about 0.84 instead of 1.
    EXPECT_EQ(only_value<float>(Handle(mean_variant_array(ones.get())), QUVO_DTYPE_FLOAT32), 1.0f);
    // The sum is 51 million. Above 2^24 neighbouring floats are at least 2 apart, so adding 3 in
    // single precision would round, move the mean off 3 and make the variance nonzero.
    Handle shifted = make_filled<float>({17'000'000}, 3.0f);
    EXPECT_EQ(only_value<float>(Handle(variance_variant_array(shifted.get())), QUVO_DTYPE_FLOAT32), 0.0f);
}

TEST(Stats, IntegerStatisticOutOfRangeGivesTheMostNegativeValue) {
    // The variance of {-2^31, 2^31 - 1} is about 4.6e18, beyond int32.
    Handle a = make_array<int32_t>({2}, {INT32_MIN, INT32_MAX});
    EXPECT_EQ(only_value<int32_t>(Handle(variance_variant_array(a.get())), QUVO_DTYPE_INT32), INT32_MIN);
    // Both elements lie 2147483647.5 from the mean of -0.5, so the truncated standard deviation
    // still fits int32. It has to come from the unclamped variance, because the stored INT32_MIN
    // has no real root.
    EXPECT_EQ(only_value<int32_t>(Handle(std_variant_array(a.get())), QUVO_DTYPE_INT32), 2147483647);
    // Empty integer statistics are NaN, stored as the most negative value.
    Handle empty = make_filled<int64_t>({0});
    EXPECT_EQ(only_value<int64_t>(Handle(mean_variant_array(empty.get())), QUVO_DTYPE_INT64), INT64_MIN);
}

TEST(Stats, ComplexMinMaxAndMagnitudeStatistics) {
    // The statistics work on the magnitudes 5 and 0: mean 2.5, variance 6.25, standard deviation
    // 2.5. They come back as float32, the type of one part, while min and max keep complex64.
    Handle a = make_array<c64>({2}, {c64(3, 4), c64(0, 0)});
    EXPECT_EQ(only_value<float>(Handle(mean_variant_array(a.get())), QUVO_DTYPE_FLOAT32), 2.5f);
    EXPECT_EQ(only_value<float>(Handle(variance_variant_array(a.get())), QUVO_DTYPE_FLOAT32), 6.25f);
    EXPECT_EQ(only_value<float>(Handle(std_variant_array(a.get())), QUVO_DTYPE_FLOAT32), 2.5f);
    EXPECT_EQ(only_value<c64>(Handle(max_variant_array(a.get())), QUVO_DTYPE_COMPLEX64), c64(3, 4));
    EXPECT_EQ(only_value<c64>(Handle(min_variant_array(a.get())), QUVO_DTYPE_COMPLEX64), c64(0, 0));

    // The order goes by real part, then by imaginary part. 1+5i beats 1+2i on the tie, and 0+9i is
    // the minimum although its magnitude is the largest of the three.
    Handle b = make_array<c64>({3}, {c64(1, 5), c64(1, 2), c64(0, 9)});
    EXPECT_EQ(only_value<c64>(Handle(max_variant_array(b.get())), QUVO_DTYPE_COMPLEX64), c64(1, 5));
    EXPECT_EQ(only_value<c64>(Handle(min_variant_array(b.get())), QUVO_DTYPE_COMPLEX64), c64(0, 9));

    // Equal largest values: the first stays (told apart by the sign of a zero part).
    Handle c = make_array<c128>({3}, {c128(2, 0.0), c128(2, -0.0), c128(1, 7)});
    const c128 mx = only_value<c128>(Handle(max_variant_array(c.get())), QUVO_DTYPE_COMPLEX128);
    EXPECT_FALSE(std::signbit(mx.imag()));
    EXPECT_EQ(only_value<double>(Handle(mean_variant_array(c.get())), QUVO_DTYPE_FLOAT64),
              (2.0 + 2.0 + std::hypot(1.0, 7.0)) / 3.0);
}

TEST(Stats, ComplexNaNOrdering) {
    // A NaN real part never replaces the best; as the first element it remains.
    Handle a = make_array<c128>({3}, {c128(1, 0), c128(kNaN, 0), c128(0, 0)});
    EXPECT_EQ(only_value<c128>(Handle(max_variant_array(a.get())), QUVO_DTYPE_COMPLEX128), c128(1, 0));
    // The minimum stands after the NaN element, so the scan has to continue past it.
    EXPECT_EQ(only_value<c128>(Handle(min_variant_array(a.get())), QUVO_DTYPE_COMPLEX128), c128(0, 0));
    Handle b = make_array<c128>({2}, {c128(kNaN, 1), c128(5, 0)});
    // With the NaN first, 5 cannot replace it, since every comparison against NaN is false.
    EXPECT_TRUE(std::isnan(only_value<c128>(Handle(max_variant_array(b.get())), QUVO_DTYPE_COMPLEX128).real()));
    EXPECT_TRUE(std::isnan(only_value<double>(Handle(mean_variant_array(b.get())), QUVO_DTYPE_FLOAT64)));
}

TEST(Stats, EmptyComplexMinMaxIsRefused) {
    Handle empty = make_filled<c128>({0, 4});
    for (const Fn& f : kMinMax) {
        // Both exports leave the same code and text, so the record is cleared first. Otherwise the
        // second pass could succeed on what the first one left behind.
        clear_last_error();
        EXPECT_EQ(f.fn(empty.get()), nullptr) << f.name;
        EXPECT_EQ(last_error().code, QUVO_ERR_RUNTIME) << f.name;
        EXPECT_NE(last_error().message.find("empty complex array"), std::string::npos) << last_error().message;
    }
    // Its statistics are those of no magnitudes: NaN.
    EXPECT_TRUE(std::isnan(only_value<double>(Handle(mean_variant_array(empty.get())), QUVO_DTYPE_FLOAT64)));
}

TEST(Stats, RefusalsAndTheRecord) {
    Handle s = make_filled<std::string>({2});
    for (const Fn& f : kMinMax) {
        EXPECT_EQ(f.fn(s.get()), nullptr);
        EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH) << f.name;
        EXPECT_EQ(last_error().message, "Unsupported type") << f.name;
        EXPECT_EQ(f.fn(nullptr), nullptr);
        EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER) << f.name;
        EXPECT_EQ(last_error().message, "Null array handle") << f.name;
    }
    // These exports refuse strings with a longer message than min and max, so they need a loop of
    // their own.
    for (const Fn& f : kStats) {
        EXPECT_EQ(f.fn(s.get()), nullptr);
        EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH) << f.name;
        EXPECT_EQ(last_error().message, "Unsupported type for this operation") << f.name;
    }
    // A success leaves the earlier failure in the record, and the input unchanged.
    // (Read the record before any other call: creation, queries and release clear it.)
    Handle a = make_array<double>({3}, {3, 1, 2});
    // This failure puts a known error into the record; the successful calls that follow must leave
    // it there.
    EXPECT_EQ(mean_variant_array(nullptr), nullptr);
    // The handles are kept in a vector because releasing one clears the record, which is read only
    // after all five calls.
    std::vector<Handle> results;
    for (const Fn& f : kMinMax) results.emplace_back(f.fn(a.get()));
    for (const Fn& f : kStats) results.emplace_back(f.fn(a.get()));
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null array handle");
    for (const Handle& r : results) EXPECT_TRUE(r);
    EXPECT_EQ(values_of<double>(a.get()), (std::vector<double>{3, 1, 2}));
}
