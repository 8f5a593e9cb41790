// Creation of arrays of every element type from a shape and a fill value, and
// release of arrays and texts.
#include "quvo_test_support.hpp"

#include <bit>
#include <fstream>

using namespace quvo_test;

namespace {

// Calls the creation export of a dtype with a fill of 1 (strings: none).
quvo_status_t create_dtype(int32_t dtype, int32_t ndim, const int64_t* shape, quvo_handle_t* out) {
    // The string export takes no fill and sits under default, so a tag without a case of its own
    // also ends up there.
    switch (dtype) {
        case QUVO_DTYPE_FLOAT32: return create_float32_array(ndim, shape, 1.0f, out);
        case QUVO_DTYPE_FLOAT64: return create_float64_array(ndim, shape, 1.0, out);
        case QUVO_DTYPE_COMPLEX64: return create_complex64_array(ndim, shape, 1.0f, 0.0f, out);
        case QUVO_DTYPE_COMPLEX128: return create_complex128_array(ndim, shape, 1.0, 0.0, out);
        case QUVO_DTYPE_INT32: return create_int32_array(ndim, shape, 1, out);
        case QUVO_DTYPE_INT64: return create_int64_array(ndim, shape, 1, out);
        default: return create_string_array(ndim, shape, out);
    }
}

// A non-null address that is never followed. Put in the out variable before a call that must fail,
// it tells "left alone" apart from "set to null". It is kept in raw variables, as nothing may free
// it.
quvo_handle_t const kSentinel = reinterpret_cast<quvo_handle_t>(static_cast<uintptr_t>(0x1234));

// The parameter is the dtype tag; each TEST_P below runs once for each entry of kAllDtypes.
class CreateEveryType : public ::testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(CreateEveryType, HasTheTagShapeAndSizeAsked) {
    const int64_t shape[] = {2, 3, 4};
    Handle h;
    ASSERT_EQ(create_dtype(GetParam(), 3, shape, h.out()), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_EQ(dtype_of(h.get()), GetParam());
    EXPECT_EQ(shape_of(h.get()), (std::vector<int64_t>{2, 3, 4}));
    // 2*3*4 = 24 elements.
    EXPECT_EQ(size_of(h.get()), 24);
}

TEST_P(CreateEveryType, RankZeroHasOneElementAndNoExtents) {
    // A real pointer is still needed, because a null shape is refused even for rank 0.
    const int64_t shape[] = {99};  // not read for rank 0
    Handle h;
    ASSERT_EQ(create_dtype(GetParam(), 0, shape, h.out()), QUVO_OK);
    EXPECT_EQ(ndim_of(h.get()), 0);
    // The product over no extents is 1, so a scalar has one element and not zero.
    EXPECT_EQ(size_of(h.get()), 1);
    // With no extents to report, get_shape must write nothing, so the -42 has to survive.
    int64_t untouched = -42;
    ASSERT_EQ(get_shape(h.get(), &untouched), QUVO_OK);
    EXPECT_EQ(untouched, -42);
}

TEST_P(CreateEveryType, ZeroExtentGivesAnEmptyArrayWithTheShapeAsPassed) {
    const int64_t shape[] = {3, 0};
    Handle h;
    ASSERT_EQ(create_dtype(GetParam(), 2, shape, h.out()), QUVO_OK);
    EXPECT_EQ(size_of(h.get()), 0);
    EXPECT_EQ(shape_of(h.get()), (std::vector<int64_t>{3, 0}));
    // Freed by hand so that the status of releasing an array without elements can be checked.
    EXPECT_EQ(free_array(h.release()), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
}

TEST_P(CreateEveryType, NullShapeOrOutIsRefusedAndOutUntouched) {
    const int64_t shape[] = {2};
    quvo_handle_t out = kSentinel;
    // Rank 0 would need no extent, yet the null shape is refused all the same.
    EXPECT_EQ(create_dtype(GetParam(), 0, nullptr, &out), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null pointer provided");
    EXPECT_EQ(out, kSentinel);
    EXPECT_EQ(create_dtype(GetParam(), 1, shape, nullptr), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
}

TEST_P(CreateEveryType, ImpossibleShapesFailWithoutTouchingOut) {
    struct Case {
        int32_t ndim;
        std::vector<int64_t> shape;
        const char* message;
    };
    // 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits and would pass for an empty array if
    // unchecked. 2^62 elements take 2^64 bytes at 4 bytes each, so even the smallest element type
    // overflows. In {-3, 0} the negative extent is refused although the 0 would make the product
    // 0.
    const Case cases[] = {
        {-1, {2}, "vector too long"},
        {-5, {2}, "vector too long"},
        // A negative extent would be a huge unsigned count.
        {1, {-1}, "bad array new length"},
        {2, {-3, 0}, "bad array new length"},
        // The element count overflows 64 bits.
        {2, {int64_t{1} << 32, int64_t{1} << 32}, "bad array new length"},
        // The count fits but its bytes do not.
        {1, {int64_t{1} << 62}, "bad array new length"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so that a write by one call cannot hide behind another.
        quvo_handle_t out = kSentinel;
        EXPECT_EQ(create_dtype(GetParam(), c.ndim, c.shape.data(), &out), QUVO_ERR_RUNTIME) << c.message;
        EXPECT_EQ(last_error().code, QUVO_ERR_RUNTIME);
        EXPECT_EQ(last_error().message, c.message);
        EXPECT_EQ(out, kSentinel);
    }
}

// The two outer extents alone multiply to 2^80, far beyond 64 bits, but the 0 between them makes
// the count 0. Unlike a negative extent, a large one is accepted here.
TEST_P(CreateEveryType, OverflowingCountWithAZeroExtentIsStillEmpty) {
    // Only the product matters once an extent is 0.
    const int64_t shape[] = {int64_t{1} << 40, 0, int64_t{1} << 40};
    Handle h;
    ASSERT_EQ(create_dtype(GetParam(), 3, shape, h.out()), QUVO_OK);
    EXPECT_EQ(size_of(h.get()), 0);
}

TEST_P(CreateEveryType, ExhaustedMemoryReportsBadAllocation) {
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    // If the file cannot be opened, the read leaves mode at 0 and the test goes ahead.
    int mode = 0;
    policy >> mode;
    // Mode 1 makes Linux grant requests regardless of memory; filling such a block would then
    // exhaust the machine instead of reporting an error.
    if (mode == 1) GTEST_SKIP() << "the kernel grants every allocation; it would be filled";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator aborts on such requests";
#endif
    // At 4 bytes per element this is 64 TiB. The byte count still fits 64 bits, so the request
    // passes the length check and fails in the allocator, hence "bad allocation" and not "bad
    // array new length".
    const int64_t shape[] = {int64_t{1} << 44};  // 16 Ti elements
    quvo_handle_t out = kSentinel;
    EXPECT_EQ(create_dtype(GetParam(), 1, shape, &out), QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "bad allocation");
    EXPECT_EQ(out, kSentinel);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, CreateEveryType, ::testing::ValuesIn(kAllDtypes), DtypeName());

TEST(Create, Float64FillsEveryElementInRowMajorOrder) {
    Handle h = make_filled<double>({2, 3}, 1.5);
    EXPECT_EQ(values_of<double>(h.get()), std::vector<double>(6, 1.5));
}

TEST(Create, FillValuesAreStoredWithoutConversion) {
    Handle f32 = make_filled<float>({2}, 0.1f);
    // Compares bit patterns, so a change in the last place or in the sign of a zero would count.
    EXPECT_EQ(std::bit_cast<uint32_t>(values_of<float>(f32.get())[0]), std::bit_cast<uint32_t>(0.1f));
    Handle c64h = make_filled<c64>({3}, c64(1.0f, -2.0f));
    for (const c64& v : values_of<c64>(c64h.get())) {
        EXPECT_EQ(v.real(), 1.0f);
        EXPECT_EQ(v.imag(), -2.0f);
    }
    // 0.1 differs between float and double, so a detour through float would show. The imaginary
    // part needs signbit because -0.0 == 0.0 holds.
    Handle c128h = make_filled<c128>({1}, c128(0.1, -0.0));
    EXPECT_EQ(values_of<c128>(c128h.get())[0].real(), 0.1);
    EXPECT_TRUE(std::signbit(values_of<c128>(c128h.get())[0].imag()));
    Handle i32 = make_filled<int32_t>({2}, INT32_MIN);
    EXPECT_EQ(values_of<int32_t>(i32.get()), (std::vector<int32_t>{INT32_MIN, INT32_MIN}));
    // INT64_MAX has no exact double; converted on the way it would become 2^63.
    Handle i64 = make_filled<int64_t>({2}, INT64_MAX);
    EXPECT_EQ(values_of<int64_t>(i64.get()), (std::vector<int64_t>{INT64_MAX, INT64_MAX}));
    Handle nan = make_filled<double>({1}, std::nan(""));
    // NaN is unequal to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(values_of<double>(nan.get())[0]));
}

// Blocks of a mapping of their own (32 MiB and more) are not filled when the fill is zero: they
// must still read as zeros, also where an earlier large array was written and released.
TEST(Create, LargeArraysHoldTheirFillEverywhere) {
    // 40*2^20 / 8 = 5242880 elements, which puts the array above the 32 MiB mark.
    const int64_t n = (int64_t{40} << 20) / 8;  // 40 MiB of float64
    for (int round = 0; round < 2; ++round) {
        Handle d = make_filled<double>({n}, 0.0);
        double* p = data_of<double>(d.get());
        // A stride of 4093 doubles, just under 32 KiB, samples the block without reading all of
        // it. Comparing bits also rejects a -0.0.
        for (int64_t i = 0; i < n; i += 4093) ASSERT_EQ(std::bit_cast<uint64_t>(p[i]), 0u) << round << " " << i;
        // Checked separately because the stride does not land on the last element.
        ASSERT_EQ(std::bit_cast<uint64_t>(p[n - 1]), 0u);
        // Every element becomes non-zero, so if round 1 is given the same memory again without
        // clearing, its zero checks find 7.5.
        for (int64_t i = 0; i < n; ++i) p[i] = 7.5;  // written before the next round's array
    }
    // -0.0 equals 0.0 in a comparison but has its sign bit set, so it must not be treated as a
    // fill that can be skipped.
    Handle negative = make_filled<double>({n}, -0.0);
    EXPECT_TRUE(std::signbit(data_of<double>(negative.get())[n / 2]));
    // Floats are half the size of doubles, so 2*n of them again make 40 MiB.
    Handle f32 = make_filled<float>({2 * n}, 0.0f);
    EXPECT_EQ(data_of<float>(f32.get())[2 * n - 1], 0.0f);
    Handle ones = make_filled<float>({2 * n}, 1.0f);
    EXPECT_EQ(data_of<float>(ones.get())[n], 1.0f);
    Handle i64 = make_filled<int64_t>({n}, 0);
    EXPECT_EQ(data_of<int64_t>(i64.get())[n - 3], 0);
}

TEST(Create, RankZeroHoldsTheFill) {
    Handle h = make_filled<int64_t>({}, -7);
    EXPECT_EQ(values_of<int64_t>(h.get()), (std::vector<int64_t>{-7}));
}

TEST(Create, TheCallersShapeIsCopied) {
    int64_t shape[] = {2, 2};
    Handle h;
    ASSERT_EQ(create_int32_array(2, shape, 3, h.out()), QUVO_OK);
    // Changed after the call: the array must go on reporting the extents it was created with.
    shape[0] = 100;
    EXPECT_EQ(shape_of(h.get()), (std::vector<int64_t>{2, 2}));
}

TEST(Release, FreeArrayOfNullIsRefused) {
    EXPECT_EQ(free_array(nullptr), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null handle provided");
}

TEST(Release, FreeArrayOfALiveHandleClearsTheRecord) {
    const int64_t shape[] = {4};
    // Held raw because free_array's own status is under test.
    quvo_handle_t h = nullptr;
    ASSERT_EQ(create_string_array(1, shape, &h), QUVO_OK);
    // Records a failure first, so that the clear record afterwards can only come from the
    // successful release.
    free_array(nullptr);
    EXPECT_EQ(free_array(h), QUVO_OK);
    EXPECT_EQ(last_error().code, QUVO_OK);
    EXPECT_EQ(last_error().message, "");
}

TEST(Release, FreeStringAcceptsNullAndHeapTexts) {
    // Plants an error that both free_string calls must leave standing, as the last check confirms.
    free_array(nullptr);
    free_string(nullptr);
    // Plain malloc memory, so free_string has to release texts in a way that matches malloc.
    char* text = static_cast<char*>(std::malloc(4));
    ASSERT_NE(text, nullptr);
    free_string(text);
    // Neither call touches the record.
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
}
