// Reshape in place, strided slicing and slice assignment.
#include "quvo_test_support.hpp"

#include <numeric>

using namespace quvo_test;

namespace {

// An array holding 0, 1, 2, ... in row-major order.
template <class T>
Handle iota_array(const std::vector<int64_t>& shape) {
    // Starting from 1 gives an empty shape one element, as rank 0 needs, while a zero extent gives
    // none.
    int64_t n = 1;
    for (int64_t e : shape) n *= e;
    std::vector<T> v;
    for (int64_t i = 0; i < n; ++i) {
        // Complex elements hold i in the real part and -i in the imaginary part, so a lost or
        // swapped component shows up in comparisons.
        if constexpr (std::is_same_v<T, c64> || std::is_same_v<T, c128>)
            v.emplace_back(static_cast<typename T::value_type>(i), static_cast<typename T::value_type>(-i));
        else
            v.push_back(static_cast<T>(i));
    }
    return make_array<T>(shape, v);
}

// Uses the same mapping as iota_array, so expected results can be written as plain integers for
// every numeric type: 5 becomes 5-5i for the complex ones.
template <class T>
std::vector<T> as(const std::vector<int64_t>& ints) {
    std::vector<T> v;
    for (int64_t i : ints) {
        if constexpr (std::is_same_v<T, c64> || std::is_same_v<T, c128>)
            v.emplace_back(static_cast<typename T::value_type>(i), static_cast<typename T::value_type>(-i));
        else
            v.push_back(static_cast<T>(i));
    }
    return v;
}

// Three parallel lists, with entry k describing axis k. The count comes from starts alone, so all
// three must have the same length.
struct Triples {
    std::vector<int64_t> starts, stops, steps;
    int32_t n() const { return static_cast<int32_t>(starts.size()); }
};

Handle slice(quvo_handle_t h, const Triples& t) {
    // data() of an empty vector may be null, and slice_variant_array refuses null parameter
    // pointers. The placeholder keeps the pointers valid when there are no triples.
    static const int64_t none = 0;
    const auto p = [](const std::vector<int64_t>& v) { return v.empty() ? &none : v.data(); };
    return Handle(slice_variant_array(h, p(t.starts), p(t.stops), p(t.steps), t.n()));
}

// Passes the vectors' own pointers with no placeholder for empty lists, so callers give at least
// one triple. The same holds for assign_scalar.
quvo_status_t assign_array(quvo_handle_t dst, quvo_handle_t src, const Triples& t) {
    return assign_array_to_slice(dst, src, t.starts.data(), t.stops.data(), t.steps.data(), t.n());
}

quvo_status_t assign_scalar(quvo_handle_t dst, double v, const Triples& t) {
    return assign_scalar_to_slice(dst, v, t.starts.data(), t.stops.data(), t.steps.data(), t.n());
}

template <class T>
class SliceNumeric : public ::testing::Test {};
using NumericTypes = ::testing::Types<float, double, c64, c128, int32_t, int64_t>;
TYPED_TEST_SUITE(SliceNumeric, NumericTypes);

class SliceEveryType : public ::testing::TestWithParam<int32_t> {};

}  // namespace

// ---- reshape_array ----------------------------------------------------------------

TYPED_TEST(SliceNumeric, ReshapeKeepsFlatOrderAndStorage) {
    Handle h = iota_array<TypeParam>({2, 3});
    TypeParam* before = data_of<TypeParam>(h.get());
    const int64_t shape[] = {3, 2};
    free_array(nullptr);
    ASSERT_EQ(reshape_array(h.get(), shape, 2), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_EQ(shape_of(h.get()), (std::vector<int64_t>{3, 2}));
    EXPECT_EQ(dtype_of(h.get()), dtype_code<TypeParam>::value);
    EXPECT_EQ(values_of<TypeParam>(h.get()), as<TypeParam>({0, 1, 2, 3, 4, 5}));
    // An unchanged data pointer shows that only the shape was replaced and no elements were
    // copied.
    EXPECT_EQ(data_of<TypeParam>(h.get()), before);
    // The new strides are row-major: element (2, 1) is position 5.
    const int64_t starts[] = {2, 1}, stops[] = {2, 1}, steps[] = {1, 1};
    // Row stride 2 gives 2*2 + 1 = 5. The old row stride of 3 would give 2*3 + 1 = 7, past the six
    // elements.
    Handle e(slice_variant_array(h.get(), starts, stops, steps, 2));
    EXPECT_EQ(values_of<TypeParam>(e.get()), as<TypeParam>({5}));
}

TEST_P(SliceEveryType, ReshapeWorksForEveryType) {
    Handle h = make_any(GetParam(), {2, 3});
    const int64_t shape[] = {6, 1, 1};
    ASSERT_EQ(reshape_array(h.get(), shape, 3), QUVO_OK);
    EXPECT_EQ(shape_of(h.get()), (std::vector<int64_t>{6, 1, 1}));
    EXPECT_EQ(dtype_of(h.get()), GetParam());
}

TEST(Reshape, RankZeroOnlyForOneElement) {
    Handle one = make_filled<double>({1, 1}, 4.0);
    // The shape pointer must be non-null even when the rank is 0 and there is no extent to read.
    const int64_t unused = 0;
    // The product of no extents is 1, so rank 0 fits exactly one element; the two-element array
    // below is refused and keeps its shape.
    ASSERT_EQ(reshape_array(one.get(), &unused, 0), QUVO_OK);
    EXPECT_EQ(ndim_of(one.get()), 0);
    EXPECT_EQ(values_of<double>(one.get()), (std::vector<double>{4.0}));

    Handle two = make_filled<double>({2}, 4.0);
    EXPECT_EQ(reshape_array(two.get(), &unused, 0), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Cannot reshape with incorrect number of elements. Do you mean to resize?");
    EXPECT_EQ(shape_of(two.get()), (std::vector<int64_t>{2}));
}

TEST(Reshape, ZeroExtentOnlyForAnEmptyArray) {
    Handle empty = make_filled<int32_t>({2, 0}, 1);
    // A single zero makes the product 0 whatever the other extents are, which matches the 2 x 0
    // source but not the two-element array below.
    const int64_t to[] = {0, 5, 7};
    ASSERT_EQ(reshape_array(empty.get(), to, 3), QUVO_OK);
    EXPECT_EQ(shape_of(empty.get()), (std::vector<int64_t>{0, 5, 7}));

    Handle full = make_filled<int32_t>({2}, 1);
    EXPECT_EQ(reshape_array(full.get(), to, 3), QUVO_ERR_RUNTIME);
}

TEST(Reshape, RefusalsLeaveTheArrayAsItWas) {
    Handle h = iota_array<double>({2, 3});
    // The rank is stored apart from the shape so that a case can pass one that does not match the
    // list, such as -1.
    struct Case {
        std::vector<int64_t> shape;
        int32_t ndim;
        quvo_status_t code;
        const char* message;
    };
    // The array has 6 elements. In the first case {6} would fit, so only the rank -1 can be the
    // cause; {4} and {2, 2, 2} give 4 and 8 elements.
    const Case cases[] = {
        {{6}, -1, QUVO_ERR_RUNTIME, "vector too long"},
        {{4}, 1, QUVO_ERR_RUNTIME, "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
        {{2, 2, 2}, 3, QUVO_ERR_RUNTIME,
         "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
        // Read as unsigned, -1 x -6 multiplies out to 6.
        {{-1, -6}, 2, QUVO_ERR_RUNTIME, "Cannot reshape to a negative extent"},
        // 2^32 x 2^32 x 6 wraps to 6 in 64 bits.
        {{int64_t{1} << 32, int64_t{1} << 32, 6}, 3, QUVO_ERR_RUNTIME,
         "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
    };
    // The cases share one array, so a refusal that altered the shape would be caught at once; the
    // values are compared after the last case.
    for (const Case& c : cases) {
        EXPECT_EQ(reshape_array(h.get(), c.shape.data(), c.ndim), c.code) << c.message;
        EXPECT_EQ(last_error().message, c.message);
        EXPECT_EQ(shape_of(h.get()), (std::vector<int64_t>{2, 3}));
    }
    EXPECT_EQ(values_of<double>(h.get()), as<double>({0, 1, 2, 3, 4, 5}));
}

TEST(Reshape, NullArguments) {
    Handle h = make_filled<double>({2}, 0.0);
    const int64_t shape[] = {2};
    EXPECT_EQ(reshape_array(nullptr, shape, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null pointer provided");
    EXPECT_EQ(reshape_array(h.get(), nullptr, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null pointer provided");
}

// ---- slice_variant_array ------------------------------------------------------------

TYPED_TEST(SliceNumeric, SelectionsFollowTheTriples) {
    // Both shape and values are needed: {} is a rank 0 result holding one element, while {0} is a
    // rank 1 result holding none.
    struct Case {
        std::vector<int64_t> shape;
        Triples t;
        std::vector<int64_t> result_shape;
        std::vector<int64_t> result;
    };
    // Each source value equals its flat position, so the expected lists can be checked by hand.
    // The stop is exclusive in both directions: in the first case row 1 with columns 0 and 2 of a
    // 4 x 4 array gives 4 and 6. A start of 10 with step -2 on four elements begins at 3, then
    // takes 1, and ends before 0.
    const Case cases[] = {
        // Index form on axis 0, a stepped range on axis 1.
        {{4, 4}, {{1, 0}, {1, 3}, {1, 2}}, {2}, {4, 6}},
        // Index form everywhere: rank 0.
        {{4, 4}, {{2, 3}, {2, 3}, {1, 1}}, {}, {11}},
        // Stop beyond the axis is clamped; a negative step walks backwards.
        {{4}, {{1}, {10}, {1}}, {3}, {1, 2, 3}},
        {{4}, {{3}, {0}, {-1}}, {3}, {3, 2, 1}},
        {{4}, {{10}, {0}, {-2}}, {2}, {3, 1}},
        // start == stop is the index form, whatever the step.
        {{4}, {{2}, {2}, {5}}, {}, {2}},
        // A run pointing away from its stop selects nothing.
        {{10}, {{5}, {2}, {1}}, {0}, {}},
        {{10}, {{2}, {5}, {-1}}, {0}, {}},
        // A step longer than the axis selects the start only.
        {{10}, {{0}, {10}, {7}}, {2}, {0, 7}},
        // Axes after the last triple stay whole.
        {{2, 3, 2}, {{1}, {2}, {1}}, {1, 3, 2}, {6, 7, 8, 9, 10, 11}},
        {{2, 3, 2}, {{0, 2}, {2, 2}, {1, 1}}, {2, 2}, {4, 5, 10, 11}},
        // Start at the end of the axis: empty.
        {{3}, {{3}, {5}, {1}}, {0}, {}},
    };
    for (const Case& c : cases) {
        Handle h = iota_array<TypeParam>(c.shape);
        Handle s = slice(h.get(), c.t);
        // Has to be an assertion, since the checks below read from the handle.
        ASSERT_TRUE(s) << last_error().message;
        EXPECT_EQ(dtype_of(s.get()), dtype_code<TypeParam>::value);
        EXPECT_EQ(shape_of(s.get()), c.result_shape);
        EXPECT_EQ(values_of<TypeParam>(s.get()), as<TypeParam>(c.result));
    }
}

TYPED_TEST(SliceNumeric, EmptyTripleListCopiesTheWholeArray) {
    Handle h = iota_array<TypeParam>({2, 2});
    // A negative count is treated like zero: there are no triples to apply, so the whole array is
    // selected.
    for (int32_t n : {0, -3}) {
        const int64_t unused = 0;
        Handle s(slice_variant_array(h.get(), &unused, &unused, &unused, n));
        ASSERT_TRUE(s);
        EXPECT_EQ(shape_of(s.get()), (std::vector<int64_t>{2, 2}));
        EXPECT_EQ(values_of<TypeParam>(s.get()), as<TypeParam>({0, 1, 2, 3}));
        // The copy owns its storage.
        EXPECT_NE(data_of<TypeParam>(s.get()), data_of<TypeParam>(h.get()));
        // Writes to the source and then reads the copy, which shows independence more directly
        // than comparing pointers.
        data_of<TypeParam>(h.get())[0] = as<TypeParam>({9})[0];
        EXPECT_EQ(values_of<TypeParam>(s.get())[0], as<TypeParam>({0})[0]);
        // Puts the first element back because the next pass slices the same array and expects 0
        // there.
        data_of<TypeParam>(h.get())[0] = as<TypeParam>({0})[0];
    }
}

TEST_P(SliceEveryType, SliceKeepsTheElementType) {
    Handle h = make_any(GetParam(), {3, 4});
    // Rows 0 and 1 with columns 1 and 3 give a 2 x 2 result.
    Handle s = slice(h.get(), {{0, 1}, {2, 4}, {1, 2}});
    ASSERT_TRUE(s);
    EXPECT_EQ(dtype_of(s.get()), GetParam());
    EXPECT_EQ(shape_of(s.get()), (std::vector<int64_t>{2, 2}));
}

TEST(Slice, RefusedArguments) {
    Handle h = iota_array<double>({4, 4});
    struct Case {
        Triples t;
        const char* message;
    };
    // Zero steps and negative bounds are reported with plain messages, checked axis by axis. The
    // cases with too many triples or an index off the axis carry the "Slice operation failed:"
    // prefix, though the error code is the same. On an axis of size 4 the valid indices are 0 to
    // 3, so 4 in index form is refused.
    const Case cases[] = {
        {{{0}, {4}, {0}}, "Slice step cannot be zero"},
        {{{-1}, {4}, {1}}, "Negative indices should be resolved before calling C++"},
        {{{0}, {-1}, {1}}, "Negative indices should be resolved before calling C++"},
        // The first violation in axis order decides.
        {{{-1, 0}, {2, 2}, {1, 0}}, "Negative indices should be resolved before calling C++"},
        {{{0, -1}, {2, 2}, {0, 1}}, "Slice step cannot be zero"},
        {{{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}, "Slice operation failed: Too many slices for view."},
        // An index outside the axis is refused instead of read.
        {{{4}, {4}, {1}}, "Slice operation failed: Index 4 is out of bounds for axis 0 with size 4"},
        {{{0, 9}, {2, 9}, {1, 1}}, "Slice operation failed: Index 9 is out of bounds for axis 1 with size 4"},
    };
    for (const Case& c : cases) {
        // Clearing first means that the code and message checked below come from this call and not
        // from the previous case.
        clear_last_error();
        Handle s = slice(h.get(), c.t);
        EXPECT_FALSE(s) << c.message;
        EXPECT_EQ(last_error().code, QUVO_ERR_INVALID_ARG) << c.message;
        EXPECT_EQ(last_error().message, c.message);
    }
}

TEST(Slice, NullArgumentsAreInvalidArguments) {
    Handle h = iota_array<double>({4});
    const int64_t v[] = {0};
    // The first three rows each make one parameter pointer null; the fourth has valid pointers and
    // is paired with a null source handle.
    const int64_t* args[4][3] = {{nullptr, v, v}, {v, nullptr, v}, {v, v, nullptr}, {v, v, v}};
    for (int i = 0; i < 4; ++i) {
        quvo_handle_t src = i == 3 ? nullptr : h.get();
        EXPECT_EQ(slice_variant_array(src, args[i][0], args[i][1], args[i][2], 1), nullptr);
        EXPECT_EQ(last_error().code, QUVO_ERR_INVALID_ARG);
        EXPECT_EQ(last_error().message, "Null handle or slice parameters provided");
    }
}

TEST(Slice, EmptySourceAxis) {
    Handle h = make_filled<double>({0, 3}, 1.0);
    // The range 0 to 5 is clamped to the empty axis and selects nothing, which is a valid result.
    // Columns 1 and 2 survive, so the shape is (0, 2).
    Handle s = slice(h.get(), {{0, 1}, {5, 3}, {1, 1}});
    ASSERT_TRUE(s);
    EXPECT_EQ(shape_of(s.get()), (std::vector<int64_t>{0, 2}));
    // Equal bounds ask for one particular element, and an empty axis has none, so this fails where
    // the range above succeeds.
    EXPECT_FALSE(slice(h.get(), {{0}, {0}, {1}})) << "index 0 on an empty axis";
}

// ---- assign_array_to_slice --------------------------------------------------------------

TYPED_TEST(SliceNumeric, AssignArrayWritesTheSelectionInRowMajorOrder) {
    Handle dst = make_filled<TypeParam>({4, 4});
    Handle src = make_array<TypeParam>({2, 2}, as<TypeParam>({1, 2, 3, 4}));
    free_array(nullptr);
    // Rows 1 and 2 with columns 0 and 2 are flat positions 4, 6, 8 and 10, which receive 1, 2, 3
    // and 4 in that order.
    ASSERT_EQ(assign_array(dst.get(), src.get(), {{1, 0}, {3, 4}, {1, 2}}), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_EQ(values_of<TypeParam>(dst.get()), as<TypeParam>({0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(shape_of(dst.get()), (std::vector<int64_t>{4, 4}));
}

TEST(AssignArray, NegativeBoundsCountFromTheEnd) {
    Handle dst = make_filled<double>({5}, 0.0);
    Handle src = make_array<double>({2}, {7, 8});
    // Unlike slice_variant_array, assignment resolves negative range bounds itself: on 5 elements
    // -3 and -1 become 2 and 4, so positions 2 and 3 are written.
    ASSERT_EQ(assign_array(dst.get(), src.get(), {{-3}, {-1}, {1}}), QUVO_OK);
    EXPECT_EQ(values_of<double>(dst.get()), (std::vector<double>{0, 0, 7, 8, 0}));
    // Backwards from the last element.
    Handle src3 = make_array<double>({3}, {1, 2, 3});
    // The bounds resolve to 4 and 1, so positions 4, 3 and 2 receive 1, 2 and 3. The source is
    // read forwards while the target is walked backwards.
    ASSERT_EQ(assign_array(dst.get(), src3.get(), {{-1}, {-4}, {-1}}), QUVO_OK);
    EXPECT_EQ(values_of<double>(dst.get()), (std::vector<double>{0, 0, 3, 2, 1}));
}

TEST(AssignArray, IndexFormDropsTheAxis) {
    Handle dst = make_filled<int64_t>({3, 2}, 0);
    Handle row = make_array<int64_t>({2}, {5, 6});
    // Equal bounds pick row 1 and remove axis 0, so the selection has shape (2) and matches the
    // source; the range 1 to 2 would have shape (1, 2).
    ASSERT_EQ(assign_array(dst.get(), row.get(), {{1}, {1}, {1}}), QUVO_OK);
    EXPECT_EQ(values_of<int64_t>(dst.get()), (std::vector<int64_t>{0, 0, 5, 6, 0, 0}));
}

TEST(AssignArray, SelfAssignmentInReverseOrder) {
    Handle h = iota_array<int32_t>({4});
    // Stop -5 on 4 elements resolves to -1, one place before the start, so element 0 is included.
    // The source values must be taken before they are overwritten: copying one element at a time
    // in place would leave 0, 1, 1, 0 instead of 3, 2, 1, 0.
    ASSERT_EQ(assign_array(h.get(), h.get(), {{3}, {-5}, {-1}}), QUVO_OK);
    EXPECT_EQ(values_of<int32_t>(h.get()), (std::vector<int32_t>{3, 2, 1, 0}));
}

TEST(AssignArray, RefusalsLeaveTheTargetUnchanged) {
    Handle dst = iota_array<double>({3, 3});
    Handle i32 = make_filled<int32_t>({3}, 1);
    Handle f64_3 = make_filled<double>({3}, 1.0);
    Handle f64_13 = make_filled<double>({1, 3}, 1.0);
    Handle f64_2 = make_filled<double>({2}, 1.0);
    struct Case {
        quvo_handle_t src;
        Triples t;
        quvo_status_t code;
        const char* message;
    };
    const char* shape_msg = "Shape mismatch: source array shape does not match target slice shape";
    // The first two cases fix the order of checks. An int32 source of the right shape fails on
    // type, but when the shape is wrong too, the shape message wins. A zero step is the one case
    // reported as an invalid argument. The last case shows that negatives count from the end only
    // in ranges: with equal bounds, -1 is taken as an index and refused.
    const Case cases[] = {
        {i32.get(), {{0}, {0}, {1}}, QUVO_ERR_RUNTIME, "Cannot assign: array types must match"},
        {i32.get(), {{0}, {2}, {1}}, QUVO_ERR_RUNTIME, shape_msg},
        // No broadcasting: (3) does not fill a (1, 3) selection, nor (1, 3) a (3) one.
        {f64_3.get(), {{0}, {1}, {1}}, QUVO_ERR_RUNTIME, shape_msg},
        {f64_13.get(), {{0}, {0}, {1}}, QUVO_ERR_RUNTIME, shape_msg},
        {f64_2.get(), {{0}, {0}, {1}}, QUVO_ERR_RUNTIME, shape_msg},
        {f64_3.get(), {{0}, {3}, {0}}, QUVO_ERR_INVALID_ARG, "Slice step cannot be zero"},
        {f64_3.get(), {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}, QUVO_ERR_RUNTIME, "Too many slices for view."},
        {f64_3.get(), {{3}, {3}, {1}}, QUVO_ERR_RUNTIME, "Index 3 is out of bounds for axis 0 with size 3"},
        {f64_3.get(), {{-1}, {-1}, {1}}, QUVO_ERR_RUNTIME, "Index -1 is out of bounds for axis 0 with size 3"},
    };
    // The cases share one target whose values are compared after the loop, so a partial write by
    // any refused call would show.
    for (const Case& c : cases) {
        EXPECT_EQ(assign_array(dst.get(), c.src, c.t), c.code) << c.message;
        EXPECT_EQ(last_error().code, c.code);
        EXPECT_EQ(last_error().message, c.message);
    }
    EXPECT_EQ(values_of<double>(dst.get()), as<double>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(AssignArray, NullArguments) {
    Handle h = make_filled<double>({2}, 0.0);
    const int64_t v[] = {0};
    // A null pointer has its own status here, whereas slice_variant_array reports the same message
    // as an invalid argument.
    EXPECT_EQ(assign_array_to_slice(nullptr, h.get(), v, v, v, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null handle or slice parameters provided");
    EXPECT_EQ(assign_array_to_slice(h.get(), nullptr, v, v, v, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(assign_array_to_slice(h.get(), h.get(), nullptr, v, v, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(assign_array_to_slice(h.get(), h.get(), v, nullptr, v, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(assign_array_to_slice(h.get(), h.get(), v, v, nullptr, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null handle or slice parameters provided");
}

// ---- assign_scalar_to_slice ---------------------------------------------------------------

TEST(AssignScalar, ConvertsToTheTargetType) {
    const double nan = std::nan("");
    // A range, not an index, that covers the only element of the one-element targets below.
    const Triples all = {{0}, {1}, {1}};
    struct IntCase {
        double value;
        int32_t i32;
        int64_t i64;
    };
    // Fractions are dropped towards zero, and NaN or a value that does not fit becomes the minimum
    // of the target type. Truncation comes before the range check: -2147483648.9 and 2147483647.9
    // still fit int32, but 2147483648.0 does not. The int64 limit is tested the same way:
    // 9223372036854774784 is the largest double below 2^63 and is kept, while 9.3e18 is too large.
    const IntCase ints[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {nan, INT32_MIN, INT64_MIN},
        {1e10, INT32_MIN, 10000000000},
        {-2147483648.9, INT32_MIN, -2147483648},
        {2147483647.9, INT32_MAX, 2147483647},
        {2147483648.0, INT32_MIN, 2147483648},
        {9.3e18, INT32_MIN, INT64_MIN},
        {-9223372036854775808.0, INT32_MIN, INT64_MIN},
        {9223372036854774784.0, INT32_MIN, 9223372036854774784},
        {std::numeric_limits<double>::infinity(), INT32_MIN, INT64_MIN},
    };
    for (const IntCase& c : ints) {
        // No case expects 5, so an assignment that returned success without writing would be
        // noticed.
        Handle a = make_filled<int32_t>({1}, 5);
        Handle b = make_filled<int64_t>({1}, 5);
        ASSERT_EQ(assign_scalar(a.get(), c.value, all), QUVO_OK);
        ASSERT_EQ(assign_scalar(b.get(), c.value, all), QUVO_OK);
        EXPECT_EQ(values_of<int32_t>(a.get())[0], c.i32) << c.value;
        EXPECT_EQ(values_of<int64_t>(b.get())[0], c.i64) << c.value;
    }
    Handle f32 = make_filled<float>({1}, 0.0f);
    // 1e40 is beyond the float range and becomes infinity, not a minimum value as with integers.
    ASSERT_EQ(assign_scalar(f32.get(), 1e40, all), QUVO_OK);
    EXPECT_EQ(values_of<float>(f32.get())[0], std::numeric_limits<float>::infinity());
    ASSERT_EQ(assign_scalar(f32.get(), 0.1, all), QUVO_OK);
    EXPECT_EQ(values_of<float>(f32.get())[0], 0.1f);
    Handle f64 = make_filled<double>({1}, 0.0);
    ASSERT_EQ(assign_scalar(f64.get(), -0.0, all), QUVO_OK);
    // == would accept 0.0 here, so same_double is used to check that the sign of zero is kept.
    EXPECT_TRUE(same_double(values_of<double>(f64.get())[0], -0.0));
    // The imaginary part starts at 1 so that the check can tell whether the assignment resets it
    // to zero.
    Handle z64 = make_filled<c64>({1}, c64(1.0f, 1.0f));
    ASSERT_EQ(assign_scalar(z64.get(), 2.9, all), QUVO_OK);
    EXPECT_EQ(values_of<c64>(z64.get())[0], c64(2.9f, 0.0f));
    Handle z128 = make_filled<c128>({1}, c128(1.0, 1.0));
    ASSERT_EQ(assign_scalar(z128.get(), 2.9, all), QUVO_OK);
    EXPECT_EQ(values_of<c128>(z128.get())[0], c128(2.9, 0.0));
}

TYPED_TEST(SliceNumeric, AssignScalarFillsOnlyTheSelection) {
    Handle h = make_filled<TypeParam>({5});
    // Stop -1 resolves to 4 and is exclusive, so positions 0 to 3 are filled and the last element
    // stays 0.
    ASSERT_EQ(assign_scalar(h.get(), 3.0, {{0}, {-1}, {1}}), QUVO_OK);
    EXPECT_EQ(values_of<TypeParam>(h.get()), (std::vector<TypeParam>{TypeParam(3), TypeParam(3), TypeParam(3),
                                                                     TypeParam(3), TypeParam(0)}));
    // Walks back from 4 in steps of 2 and stops before 0, so only positions 4 and 2 change.
    ASSERT_EQ(assign_scalar(h.get(), 1.0, {{4}, {0}, {-2}}), QUVO_OK);
    EXPECT_EQ(values_of<TypeParam>(h.get()), (std::vector<TypeParam>{TypeParam(3), TypeParam(3), TypeParam(1),
                                                                     TypeParam(3), TypeParam(1)}));
    // An empty selection writes nothing.
    ASSERT_EQ(assign_scalar(h.get(), 8.0, {{3}, {1}, {1}}), QUVO_OK);
    EXPECT_EQ(values_of<TypeParam>(h.get())[3], TypeParam(3));
}

TEST(AssignScalar, MultiAxisSelection) {
    Handle h = make_filled<double>({3, 4}, 0.0);
    // Rows 0 and 2 combine with columns 1 and 3, giving flat positions 1, 3, 9 and 11.
    ASSERT_EQ(assign_scalar(h.get(), 1.0, {{0, 1}, {3, 4}, {2, 2}}), QUVO_OK);
    EXPECT_EQ(values_of<double>(h.get()), (std::vector<double>{0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}));
}

TEST(AssignScalar, StringTargetsAreRefused) {
    Handle h = make_filled<std::string>({3});
    // The three calls in this test fix the order of checks: zero step first, then the string type,
    // then whether the triples fit the array.
    EXPECT_EQ(assign_scalar(h.get(), 1.0, {{0}, {3}, {1}}), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Operation not supported for string arrays");
    // Also with triples that would fail to build a selection.
    EXPECT_EQ(assign_scalar(h.get(), 1.0, {{0, 0}, {1, 1}, {1, 1}}), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Operation not supported for string arrays");
    // The zero-step check comes first.
    EXPECT_EQ(assign_scalar(h.get(), 1.0, {{0}, {3}, {0}}), QUVO_ERR_INVALID_ARG);
    EXPECT_EQ(last_error().message, "Slice step cannot be zero");
}

TEST(AssignScalar, RefusalsAndNullArguments) {
    Handle h = iota_array<double>({3});
    EXPECT_EQ(assign_scalar(h.get(), 1.0, {{0, 0}, {1, 1}, {1, 1}}), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Too many slices for view.");
    // Index 5 is off the 3-element axis. The values are compared afterwards to show that neither
    // refused call wrote anything.
    EXPECT_EQ(assign_scalar(h.get(), 1.0, {{5}, {5}, {1}}), QUVO_ERR_RUNTIME);
    EXPECT_EQ(values_of<double>(h.get()), as<double>({0, 1, 2}));
    const int64_t v[] = {0};
    EXPECT_EQ(assign_scalar_to_slice(nullptr, 1.0, v, v, v, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null handle or slice parameters provided");
    EXPECT_EQ(assign_scalar_to_slice(h.get(), 1.0, nullptr, v, v, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(assign_scalar_to_slice(h.get(), 1.0, v, nullptr, v, 1), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(assign_scalar_to_slice(h.get(), 1.0, v, v, nullptr, 1), QUVO_ERR_NULL_POINTER);
}

// Runs each TEST_P of this suite once for every dtype code in kAllDtypes, so a dtype added to that
// list is covered here without further changes.
INSTANTIATE_TEST_SUITE_P(AllTypes, SliceEveryType, ::testing::ValuesIn(kAllDtypes), DtypeName());
