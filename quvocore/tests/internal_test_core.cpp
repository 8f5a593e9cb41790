// Inside the library: string arrays through slicing, slice assignment and
// reshaping checked on the array objects, and the shared internal helpers.
#include "internal.hpp"
#include "quvo_test_support.hpp"

using quvo_test::Handle;
using quvo_test::last_error;

namespace {

using Strings = quvo::Array<std::string>;

// Builds a string array and hands the ownership given up by release() to the returned Handle.
// Values are copied in storage order with no size check, so there must be no more of them than the
// shape has elements.
Handle strings(const std::vector<std::size_t>& shape, const std::vector<std::string>& values) {
    Strings a = Strings::from_shape(quvo::Shape(shape.begin(), shape.end()));
    std::copy(values.begin(), values.end(), a.begin());
    return Handle(quvo::make_object(std::move(a)).release());
}

// The reference points into the object behind h, so it is valid only while that handle lives.
// std::get throws if the array holds another element type.
const Strings& contents(quvo_handle_t h) { return std::get<Strings>(quvo::object(h).data); }

// Returns copies of the strings, so a result can still be compared after the array changes.
std::vector<std::string> flat(quvo_handle_t h) {
    const Strings& a = contents(h);
    return std::vector<std::string>(a.begin(), a.end());
}

// The explicit length 3 matters: built from the literal alone, the string would end at the zero
// byte and be just "a".
const std::string kZeroBytes("a\0b", 3);

}  // namespace

// The source rows are {"a", "bb", kZeroBytes} and {"", "eeee", "f"}.
TEST(StringArrays, SliceCopiesTheSelectedStrings) {
    Handle h = strings({2, 3}, {"a", "bb", kZeroBytes, "", "eeee", "f"});
    // Walking backwards from 1 towards 2 selects nothing on axis 0.
    const int64_t starts[] = {1, 2}, stops[] = {2, 0}, steps[] = {-1, -2};
    // Axis 0 takes row 1 and stops before row 0; axis 1 takes column 2 and stops before column 0.
    // The single element left is "f".
    const int64_t starts2[] = {1, 2}, stops2[] = {0, 0}, steps2[] = {-1, -2};
    // An empty selection is not an error: the call returns a usable handle to an array of size 0.
    Handle none(slice_variant_array(h.get(), starts, stops, steps, 2));
    ASSERT_TRUE(none);
    EXPECT_EQ(flat(none.get()).size(), 0u);
    Handle s(slice_variant_array(h.get(), starts2, stops2, steps2, 2));
    ASSERT_TRUE(s);
    EXPECT_EQ(quvo::object(s.get()).dtype(), QUVO_DTYPE_STRING);
    EXPECT_EQ(flat(s.get()), (std::vector<std::string>{"f"}));
    // One range for a two-dimensional array: the axis without a range is taken whole, so rows 0
    // and 1 give all six strings.
    const int64_t all_s[] = {0}, all_e[] = {2}, all_t[] = {1};
    Handle copy(slice_variant_array(h.get(), all_s, all_e, all_t, 1));
    ASSERT_TRUE(copy);
    EXPECT_EQ(flat(copy.get()), flat(h.get()));
    EXPECT_EQ(flat(copy.get())[2].size(), 3u) << "zero bytes are kept";
    // The copy owns its strings.
    std::get<Strings>(quvo::object(h.get()).data)(0, 0) = "changed";
    EXPECT_EQ(flat(copy.get())[0], "a");
}

TEST(StringArrays, AssignFromAStringArray) {
    Handle dst = strings({3}, {"x", "y", "z"});
    Handle src = strings({2}, {kZeroBytes, "long enough to leave the small buffer"});
    // On 3 elements the stop -4 becomes -4 + 3 = -1, just before index 0, so the walk visits 2 and
    // then 0. src[0] lands in dst[2], src[1] in dst[0], and "y" stays.
    const int64_t starts[] = {2}, stops[] = {-4}, steps[] = {-2};
    ASSERT_EQ(assign_array_to_slice(dst.get(), src.get(), starts, stops, steps, 1), QUVO_OK);
    EXPECT_EQ(flat(dst.get()), (std::vector<std::string>{"long enough to leave the small buffer", "y", kZeroBytes}));
    // The source must keep its strings, which shows they were copied rather than moved out.
    EXPECT_EQ(flat(src.get())[0], kZeroBytes);

    // The extents fit the slices in both directions below, leaving the element type as the sole
    // reason for refusal.
    Handle nums = quvo_test::make_filled<double>({2}, 0.0);
    EXPECT_EQ(assign_array_to_slice(dst.get(), nums.get(), starts, stops, steps, 1), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Cannot assign: array types must match");
    const int64_t whole_s[] = {0}, whole_e[] = {2}, whole_t[] = {1};
    EXPECT_EQ(assign_array_to_slice(nums.get(), src.get(), whole_s, whole_e, whole_t, 1), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Cannot assign: array types must match");
}

// Reshaping works in place: the same handle afterwards reports one axis, with the strings in
// unchanged order.
TEST(StringArrays, ReshapeKeepsTheStrings) {
    Handle h = strings({2, 2}, {"p", "q", "r", "s"});
    const int64_t shape[] = {4};
    ASSERT_EQ(reshape_array(h.get(), shape, 1), QUVO_OK);
    EXPECT_EQ(contents(h.get()).dimension(), 1u);
    EXPECT_EQ(flat(h.get()), (std::vector<std::string>{"p", "q", "r", "s"}));
}

// Conversion to an integer truncates toward zero, so -2.9 gives -2. NaN and values outside the
// range give the type's minimum, where a plain C++ cast would be undefined: 3e9 exceeds
// 2147483647, and -9.3e18 lies below the int64 minimum of about -9.22e18.
TEST(Internals, FromDoubleFollowsTheConversionRule) {
    EXPECT_EQ(quvo::from_double<int32_t>(-2.9), -2);
    EXPECT_EQ(quvo::from_double<int32_t>(std::nan("")), INT32_MIN);
    EXPECT_EQ(quvo::from_double<int32_t>(3e9), INT32_MIN);
    EXPECT_EQ(quvo::from_double<int64_t>(-9.3e18), INT64_MIN);
    EXPECT_EQ(quvo::from_double<int64_t>(123456789012.7), 123456789012);
    EXPECT_EQ(quvo::from_double<float>(0.1), 0.1f);
    EXPECT_EQ(quvo::from_double<quvo::c64>(2.5), quvo::c64(2.5f, 0.0f));
}

// The last error is read straight after the call it belongs to, because the next guarded call
// replaces it.
TEST(Internals, GuardMapsFailuresToStatusAndMessage) {
    EXPECT_EQ(quvo::guard_status([] { throw std::bad_alloc(); }), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "bad allocation");
    EXPECT_EQ(quvo::guard_status([] { throw std::bad_array_new_length(); }), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "bad array new length");
    EXPECT_EQ(quvo::guard_status([] { throw quvo::Error(QUVO_ERR_TYPE_MISMATCH, "no"); }), QUVO_ERR_TYPE_MISMATCH);
    EXPECT_EQ(last_error().message, "no");
    // The flag changes the status of an IndexError; under the default policy the same exception is
    // reported as a runtime error with the same message.
    quvo::CatchPolicy oob;
    oob.index_out_of_bounds = true;
    EXPECT_EQ(quvo::guard_status([] { throw quvo::IndexError("Index out of bounds"); }, oob), QUVO_ERR_OUT_OF_BOUNDS);
    EXPECT_EQ(quvo::guard_status([] { throw quvo::IndexError("Index out of bounds"); }), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Index out of bounds");
    quvo::CatchPolicy prefixed;
    prefixed.code = QUVO_ERR_INVALID_ARG;
    prefixed.prefix = "Op failed: ";
    prefixed.unknown = "Unknown op failure";
    EXPECT_EQ(quvo::guard_status([] { throw std::runtime_error("x"); }, prefixed), QUVO_ERR_INVALID_ARG);
    EXPECT_EQ(last_error().message, "Op failed: x");
    // A thrown int is no std::exception and carries no text, so the policy's unknown message is
    // used, without the prefix.
    EXPECT_EQ(quvo::guard_status([] { throw 42; }, prefixed), QUVO_ERR_INVALID_ARG);
    EXPECT_EQ(last_error().message, "Unknown op failure");
    // quvo::Error is never prefixed.
    EXPECT_EQ(quvo::guard_status([] { throw quvo::Error(QUVO_ERR_INVALID_ARG, "plain"); }, prefixed),
              QUVO_ERR_INVALID_ARG);
    EXPECT_EQ(last_error().message, "plain");
    // A successful call resets the record, replacing the "plain" error left by the previous one.
    EXPECT_EQ(quvo::guard_status([] {}), QUVO_OK);
    EXPECT_EQ(last_error().code, QUVO_OK);
}

TEST(Internals, GuardHandleReleasesOrKeeps) {
    // Freeing null leaves a null-pointer error in the record. The successful keep_record call
    // below must not erase it, which the check of the code confirms.
    free_array(nullptr);
    quvo_handle_t h = quvo::guard_handle(quvo::OnSuccess::keep_record,
                                         [] { return quvo::make_object(quvo::Array<double>({2}, 1.0)); });
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
    Handle owned(h);
    // On failure the handle is null and the new message replaces the older record.
    EXPECT_EQ(quvo::guard_handle(quvo::OnSuccess::clear_record,
                                 []() -> quvo::ObjectPtr { throw std::runtime_error("nope"); }),
              nullptr);
    EXPECT_EQ(last_error().message, "nope");
}

TEST(Internals, SizeBeyondInt32IsRefusedNotTruncated) {
    // Storage of 2^31 float32 elements is reserved but never touched.
    quvo::ObjectPtr big;
    // 2^31 elements of 4 bytes need 8 GiB of address space, which a machine may refuse; the test
    // is then skipped rather than failed.
    try {
        big = quvo::make_object(quvo::Array<float>::from_shape(quvo::Shape{std::size_t{1} << 31}));
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "8 GiB of address space not granted here";
    }
    Handle h(big.release());
    // 2^31 is one more than the int32 maximum of 2147483647. The -1 is a marker: the refused call
    // must leave it in place.
    int32_t n = -1;
    EXPECT_EQ(get_size(h.get(), &n), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Array size exceeds the range of a 32-bit count");
    EXPECT_EQ(n, -1);
    // Extents are reported as int64, so the same array's shape can still be read. One variable is
    // enough for its single axis.
    int64_t extent = 0;
    ASSERT_EQ(get_shape(h.get(), &extent), QUVO_OK);
    EXPECT_EQ(extent, int64_t{1} << 31);
}
