// Maximum, minimum and mean along axes, skipping NaN values.
#include "quvo_test_support.hpp"

using namespace quvo_test;

namespace {

using ReduceFn = quvo_handle_t (*)(quvo_handle_t, const int64_t*, int32_t);

// Used both as an input to skip and as an expected result. NaN never equals itself, so vectors
// that may hold it are compared through same_double, not with ==.
const double kNaN = std::nan("");

// An empty list goes in as a null pointer with count 0, which the reductions accept as "no axes".
// A refused call gives an empty Handle and leaves the reason in last_error().
Handle reduce(ReduceFn fn, quvo_handle_t in, const std::vector<int64_t>& axes) {
    return Handle(fn(in, axes.empty() ? nullptr : axes.data(), static_cast<int32_t>(axes.size())));
}

void expect_same(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    // The size check must stop the helper, since the loop indexes want by the length of got. It
    // returns from this helper only, and the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_double(got[i], want[i])) << what << " [" << i << "]: got " << got[i] << ", want " << want[i];
}

// Values are in storage order. An empty shape means rank 0 and still needs one value in each list,
// while a shape of {0} needs none.
struct Expected {
    std::vector<int64_t> axes;
    std::vector<int64_t> shape;
    std::vector<double> max, min, mean;
};

// Runs the three reductions on `in` and compares them with `e`.
void check_all(quvo_handle_t in, const Expected& e, const std::string& what) {
    // The pairs point into e and must stay in the same order as names below, or a failure would be
    // reported under the wrong function.
    const std::pair<ReduceFn, const std::vector<double>*> fns[] = {
        {nanmax_variant_array, &e.max}, {nanmin_variant_array, &e.min}, {nanmean_variant_array, &e.mean}};
    const char* names[] = {"nanmax", "nanmin", "nanmean"};
    for (int i = 0; i < 3; ++i) {
        Handle r = reduce(fns[i].first, in, e.axes);
        ASSERT_TRUE(r) << what << " " << names[i] << ": " << last_error().message;
        EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_FLOAT64) << what << " " << names[i];
        EXPECT_EQ(shape_of(r.get()), e.shape) << what << " " << names[i];
        expect_same(values_of<double>(r.get()), *fns[i].second, what + " " + names[i]);
    }
}

}  // namespace

TEST(NanReduce, Float64AlongEachAxisAndBoth) {
    // The rows are (1, NaN) and (3, 4). A mean divides by the number of values that are not NaN:
    // row 0 gives 1 / 1, and both axes together give (1 + 3 + 4) / 3, not a quarter of the sum.
    Handle a = make_array<double>({2, 2}, {1, kNaN, 3, 4});
    check_all(a.get(), {{1}, {2}, {1, 4}, {1, 3}, {1, 3.5}}, "axis 1");
    check_all(a.get(), {{0}, {2}, {3, 4}, {1, 4}, {2, 4}}, "axis 0");
    check_all(a.get(), {{0, 1}, {}, {4}, {1}, {8.0 / 3.0}}, "both");
    // A negative axis counts from the end, so with rank 2, -1 is axis 1 and -2 is axis 0. The
    // results must match those for the positive numbers.
    check_all(a.get(), {{-1}, {2}, {1, 4}, {1, 3}, {1, 3.5}}, "axis -1");
    check_all(a.get(), {{-2, -1}, {}, {4}, {1}, {8.0 / 3.0}}, "axes -2, -1");
}

TEST(NanReduce, EveryRealTypeGivesFloat64) {
    Handle i32 = make_array<int32_t>({2, 2}, {5, -3, 7, 2});
    check_all(i32.get(), {{1}, {2}, {5, 7}, {-3, 2}, {1, 4.5}}, "int32");
    // Reducing axis 0 pairs 5 with 7 and -3 with 2. The mean -0.5 shows that the division is not
    // done in integers.
    Handle i64 = make_array<int64_t>({2, 2}, {5, -3, 7, 2});
    check_all(i64.get(), {{0}, {2}, {7, 2}, {5, -3}, {6, -0.5}}, "int64");
    // With no axes each element is a slice of its own, so the shape stays. A NaN element is then a
    // slice without values and gives NaN.
    Handle f32 = make_array<float>({2}, {2, kNaN});
    check_all(f32.get(), {{}, {2}, {2, kNaN}, {2, kNaN}, {2, kNaN}}, "float32, no axes");
    // The expected values widen the float constants, because double(0.1f) differs from the double
    // 0.1. The sum is also taken in float64.
    Handle f32b = make_array<float>({3}, {0.1f, kNaN, 0.2f});
    check_all(f32b.get(), {{0}, {}, {double(0.2f)}, {double(0.1f)}, {(double(0.1f) + double(0.2f)) / 2}},
              "float32 widened exactly");
}

TEST(NanReduce, Int64BeyondTwoToTheFiftyThreeRounds) {
    // 2^53 + 1 has no exact float64 form and rounds to the even neighbour 9007199254740992. The
    // maximum and the mean are both expected to start from that rounded value.
    const int64_t big = (int64_t{1} << 53) + 1;
    Handle a = make_array<int64_t>({2}, {big, 1});
    check_all(a.get(), {{0}, {}, {9007199254740992.0}, {1.0}, {(9007199254740992.0 + 1.0) / 2}}, "int64");
}

TEST(NanReduce, AllNaNAndEmptySlicesGiveNaN) {
    Handle a = make_array<double>({2, 2}, {kNaN, kNaN, 1, kNaN});
    check_all(a.get(), {{1}, {2}, {kNaN, 1}, {kNaN, 1}, {kNaN, 1}}, "all-NaN row");
    // Reducing the axis of extent 0 leaves two result elements, each over no input, and each must
    // be NaN.
    Handle empty = make_filled<double>({2, 0}, 0.0);
    check_all(empty.get(), {{1}, {2}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}, "empty slices");
    // Integer slices of extent 0 give NaN as float slices do.
    Handle iempty = make_filled<int32_t>({0, 3}, 0);
    check_all(iempty.get(), {{0}, {3}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}}, "int empty");
    // No result elements at all.
    Handle none = make_filled<double>({3, 0}, 0.0);
    check_all(none.get(), {{0}, {0}, {}, {}, {}}, "empty result");
}

TEST(NanReduce, MaximumAndMinimumOfMixedValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // The infinities count as values, so they are the extremes. The mean is NaN although NaN
    // inputs are skipped, because -inf + inf is itself NaN.
    Handle a = make_array<double>({5}, {kNaN, -inf, 2, kNaN, inf});
    check_all(a.get(), {{0}, {}, {inf}, {-inf}, {kNaN}}, "infinities");
}

TEST(NanReduce, ThreeDimensionsMiddleAxis) {
    std::vector<double> v(24);
    for (int i = 0; i < 24; ++i) v[static_cast<std::size_t>(i)] = i;
    // Position 5 is element (0, 1, 1), as 0*12 + 1*4 + 1 = 5. The slice i = 0, k = 1 then holds 1,
    // NaN and 9, with maximum 9, minimum 1 and mean 5.
    v[5] = kNaN;
    Handle a = make_array<double>({2, 3, 4}, v);
    // Slices along axis 1: (i, :, k) -> i*12 + j*4 + k.
    std::vector<double> mx, mn, me;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) {
            // NaN here means "no value seen yet", so the first real value replaces it whatever its
            // size.
            double hi = kNaN, lo = kNaN, sum = 0;
            int n = 0;
            for (int j = 0; j < 3; ++j) {
                const double x = v[static_cast<std::size_t>(i * 12 + j * 4 + k)];
                if (std::isnan(x)) continue;
                hi = std::isnan(hi) ? x : std::max(hi, x);
                lo = std::isnan(lo) ? x : std::min(lo, x);
                sum += x;
                ++n;
            }
            mx.push_back(hi);
            mn.push_back(lo);
            // n cannot be 0 here: the data hold a single NaN, so a slice of three keeps at least
            // two values.
            me.push_back(sum / n);
        }
    check_all(a.get(), {{1}, {2, 4}, mx, mn, me}, "axis 1 of 3");
    // Reducing the outer axes leaves one result per j, each over eight elements that are not
    // adjacent in storage. Row 1 lacks element 5, so its divisor is 7.
    Handle r = reduce(nanmean_variant_array, a.get(), {0, 2});
    ASSERT_TRUE(r);
    EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{3}));
    // Row j: elements i*12 + j*4 + k; element 5 (j = 1) is NaN.
    expect_same(values_of<double>(r.get()),
                {(0 + 1 + 2 + 3 + 12 + 13 + 14 + 15) / 8.0, (4 + 6 + 7 + 16 + 17 + 18 + 19) / 7.0,
                 (8 + 9 + 10 + 11 + 20 + 21 + 22 + 23) / 8.0},
                "axes 0 and 2");
}

TEST(NanReduce, AxisNumbersUseTheirLow32Bits) {
    Handle a = make_array<double>({2, 2}, {1, 2, 3, 4});
    // The low 32 bits of 2^32 + 1 are 1, so this reduces along the rows and gives 2 and 4.
    Handle r = reduce(nanmax_variant_array, a.get(), {(int64_t{1} << 32) + 1});
    ASSERT_TRUE(r);
    expect_same(values_of<double>(r.get()), {2, 4}, "axis 2^32 + 1");
    // Read as a signed 32-bit number this is -1, the last axis, so the row minima 1 and 3 come
    // back.
    Handle m = reduce(nanmin_variant_array, a.get(), {int64_t{0xFFFFFFFF}});  // low bits are -1
    ASSERT_TRUE(m);
    expect_same(values_of<double>(m.get()), {1, 3}, "axis 0xFFFFFFFF");
}

TEST(NanReduce, AxisChecksInOrder) {
    Handle a = make_filled<double>({2, 2}, 1.0);
    struct Case {
        std::vector<int64_t> axes;
        const char* message;
    };
    // Some cases break two rules at once to fix the order of the checks. {1, 0, 0} is unsorted and
    // has a duplicate, yet the count is reported, since three axes exceed rank 2. {0, -2} counts
    // as a duplicate because -2 becomes 0 first. {-3} becomes -1, which the message prints as an
    // unsigned 64-bit number.
    const Case cases[] = {
        {{1, 0}, "Reducing axes should be sorted."},
        {{0, -2}, "Reducing axes should not contain duplicates."},
        {{1, 1}, "Reducing axes should not contain duplicates."},
        {{2}, "Axis 2 out of bounds for reduction."},
        {{-3}, "Axis 18446744073709551615 out of bounds for reduction."},
        {{0, 1, 2}, "bad array new length"},
        {{1, 0, 0}, "bad array new length"},
    };
    for (ReduceFn fn : {nanmax_variant_array, nanmin_variant_array, nanmean_variant_array}) {
        for (const Case& c : cases) {
            Handle r = reduce(fn, a.get(), c.axes);
            EXPECT_FALSE(r) << c.message;
            EXPECT_EQ(last_error().code, QUVO_ERR_RUNTIME) << c.message;
            EXPECT_EQ(last_error().message, c.message);
        }
    }
    // The complex mean must refuse unsorted axes with the same message as the real reductions.
    Handle c = make_filled<c128>({2, 2}, c128(1, 1));
    Handle r = reduce(nanmean_variant_array, c.get(), {1, 0});
    EXPECT_FALSE(r);
    EXPECT_EQ(last_error().message, "Reducing axes should be sorted.");
}

TEST(NanReduce, ComplexMeanIsThePlainMean) {
    Handle a = make_array<c64>({2}, {{1, 1}, {3, 3}});
    Handle r = reduce(nanmean_variant_array, a.get(), {0});
    ASSERT_TRUE(r);
    EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_COMPLEX64);
    EXPECT_EQ(ndim_of(r.get()), 0);
    EXPECT_EQ(values_of<c64>(r.get()), (std::vector<c64>{{2, 2}}));

    // Complex means do not skip NaN. In complex64 one NaN real part makes both parts of the result
    // NaN.
    Handle b = make_array<c64>({3}, {{1, 1}, {float(kNaN), 0}, {3, 3}});
    Handle rb = reduce(nanmean_variant_array, b.get(), {0});
    ASSERT_TRUE(rb);
    const c64 vb = values_of<c64>(rb.get())[0];
    EXPECT_TRUE(std::isnan(vb.real()));
    EXPECT_TRUE(std::isnan(vb.imag()));

    Handle c = make_array<c128>({3}, {{1, 1}, {kNaN, 0}, {3, 3}});
    Handle rc = reduce(nanmean_variant_array, c.get(), {0});
    ASSERT_TRUE(rc);
    EXPECT_EQ(dtype_of(rc.get()), QUVO_DTYPE_COMPLEX128);
    const c128 vc = values_of<c128>(rc.get())[0];
    EXPECT_TRUE(std::isnan(vc.real()));
    // In complex128 the imaginary part stays a number: (1 + 0 + 3) / 3. The divisor 3 shows that
    // the element with the NaN is counted.
    EXPECT_EQ(vc.imag(), 4.0 / 3.0);
}

TEST(NanReduce, ComplexMeanAlongOneAxisAndEmptySlices) {
    Handle a = make_array<c128>({2, 3}, {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}});
    Handle r = reduce(nanmean_variant_array, a.get(), {1});
    ASSERT_TRUE(r);
    // Row 0 gives (1 + 2 + 3) / 3 = 2 and row 1 gives (4 + 5 + 6) / 3 = 5, with the imaginary
    // parts averaged separately.
    EXPECT_EQ(values_of<c128>(r.get()), (std::vector<c128>{{2, 0}, {5, 1}}));
    Handle r0 = reduce(nanmean_variant_array, a.get(), {0});
    ASSERT_TRUE(r0);
    EXPECT_EQ(values_of<c128>(r0.get()), (std::vector<c128>{{2.5, 0.5}, {3.5, 0.5}, {4.5, 0.5}}));
    // Without axes each element is its own mean, so the input values come back.
    Handle none = reduce(nanmean_variant_array, a.get(), {});
    ASSERT_TRUE(none);
    EXPECT_EQ(values_of<c128>(none.get()), values_of<c128>(a.get()));

    // Two results, each over zero elements, so both parts are NaN. The {2, 0} array further down
    // has no results at all and only its shape can be checked.
    Handle empty = make_filled<c64>({0, 2}, c64(0, 0));
    Handle re = reduce(nanmean_variant_array, empty.get(), {0});
    ASSERT_TRUE(re);
    for (const c64& v : values_of<c64>(re.get())) {
        EXPECT_TRUE(std::isnan(v.real()));
        EXPECT_TRUE(std::isnan(v.imag()));
    }
    Handle no_result = make_filled<c128>({2, 0}, c128(0, 0));
    Handle rn = reduce(nanmean_variant_array, no_result.get(), {0});
    ASSERT_TRUE(rn);
    EXPECT_EQ(shape_of(rn.get()), (std::vector<int64_t>{0}));
}

TEST(NanReduce, TypeRefusalsComeBeforeAxisChecks) {
    Handle c64h = make_filled<c64>({2}, c64(1, 1));
    Handle c128h = make_filled<c128>({2}, c128(1, 1));
    Handle s = make_filled<std::string>({2});
    // These axes are both out of range and unsorted, so a type message can only appear if the type
    // is checked first.
    const std::vector<int64_t> bad = {5, 1};
    struct Case {
        ReduceFn fn;
        quvo_handle_t in;
        const char* message;
    };
    const Case cases[] = {
        {nanmax_variant_array, c64h.get(), "nanmax is not implemented for complex types"},
        {nanmax_variant_array, c128h.get(), "nanmax is not implemented for complex types"},
        {nanmin_variant_array, c64h.get(), "nanmin is not implemented for complex types"},
        {nanmin_variant_array, c128h.get(), "nanmin is not implemented for complex types"},
        {nanmax_variant_array, s.get(), "Unsupported type for nanmax operations"},
        {nanmin_variant_array, s.get(), "Unsupported type for nanmin operations"},
        {nanmean_variant_array, s.get(), "Unsupported type for nanmean operations"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(reduce(c.fn, c.in, bad));
        EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH) << c.message;
        EXPECT_EQ(last_error().message, c.message);
        // The same refusal is expected with a valid axis, so it does not depend on the bad list.
        EXPECT_FALSE(reduce(c.fn, c.in, {0}));
        EXPECT_EQ(last_error().message, c.message);
    }
}

TEST(NanReduce, NullAndMalformedArguments) {
    Handle a = make_filled<double>({2}, 1.0);
    const int64_t axes[] = {0};
    for (ReduceFn fn : {nanmax_variant_array, nanmin_variant_array, nanmean_variant_array}) {
        EXPECT_EQ(fn(nullptr, axes, 1), nullptr);
        EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
        EXPECT_EQ(last_error().message, "Null array handle");
        // A null axis pointer is an error only while the count is above zero. The call with count
        // 0 at the end of the loop succeeds.
        EXPECT_EQ(fn(a.get(), nullptr, 1), nullptr);
        EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
        EXPECT_EQ(last_error().message, "Null pointer provided");
        EXPECT_EQ(fn(a.get(), axes, -1), nullptr);
        EXPECT_EQ(last_error().code, QUVO_ERR_RUNTIME);
        EXPECT_EQ(last_error().message, "Number of axes must not be negative");
        // No axes: the pointer is not read.
        Handle r(fn(a.get(), nullptr, 0));
        EXPECT_TRUE(r);
    }
}

TEST(NanReduce, SuccessKeepsTheRecordAndTheInput) {
    Handle a = make_array<double>({2}, {1, kNaN});
    // Plants a null-handle error. Unlike the metadata queries, a successful reduction leaves the
    // record alone, so a caller must judge success by the returned handle and not by the last
    // error code.
    free_array(nullptr);
    Handle r = reduce(nanmean_variant_array, a.get(), {0});
    ASSERT_TRUE(r);
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null handle provided");
    expect_same(values_of<double>(a.get()), {1, kNaN}, "input unchanged");
}
