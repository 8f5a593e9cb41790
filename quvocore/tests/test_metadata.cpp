// Element type, rank, size and shape queries, and typed data pointers.
#include "quvo_test_support.hpp"

using namespace quvo_test;

namespace {

// The parameter is a dtype code. The instantiation below feeds in kAllDtypes, strings included, so
// a TEST_P body must hold for string arrays too or leave early for them.
class MetadataEveryType : public ::testing::TestWithParam<int32_t> {};

// Calls the data-pointer export for `which` (a dtype code) on h.
quvo_status_t data_pointer(int32_t which, quvo_handle_t h, void** out) {
    // One void* slot serves all the exports, so the tests can loop over dtype codes. A code
    // without a case of its own falls to the int64 export, so callers must keep the string code
    // out.
    switch (which) {
        case QUVO_DTYPE_FLOAT32: return get_data_pointer_float32(h, reinterpret_cast<float**>(out));
        case QUVO_DTYPE_FLOAT64: return get_data_pointer_float64(h, reinterpret_cast<double**>(out));
        case QUVO_DTYPE_COMPLEX64: return get_data_pointer_complex64(h, reinterpret_cast<float**>(out));
        case QUVO_DTYPE_COMPLEX128: return get_data_pointer_complex128(h, reinterpret_cast<double**>(out));
        case QUVO_DTYPE_INT32: return get_data_pointer_int32(h, reinterpret_cast<int32_t**>(out));
        default: return get_data_pointer_int64(h, reinterpret_cast<int64_t**>(out));
    }
}

// The message names the type that was asked for, not the type the array holds.
std::string refusal(int32_t which) { return std::string("Array is not ") + dtype_name(which) + " type"; }

// An address that is neither null nor a real buffer, and is only compared, never dereferenced. It
// tells "slot left alone" apart from "null was written".
void* const kSentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5678));

}  // namespace

TEST_P(MetadataEveryType, QueriesReportTheArray) {
    Handle h = make_any(GetParam(), {4, 1, 5});
    // Freeing null puts an error in the record, so the QUVO_OK read after get_dtype shows that the
    // successful query reset it.
    free_array(nullptr);  // success must clear this
    int32_t v = -1;
    ASSERT_EQ(get_dtype(h.get(), &v), QUVO_OK);
    EXPECT_EQ(v, GetParam());
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    ASSERT_EQ(get_ndim(h.get(), &v), QUVO_OK);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(get_size(h.get(), &v), QUVO_OK);
    EXPECT_EQ(v, 20);
    // The fourth slot lies one past the rank of 3, so a write of one extent too many shows up as a
    // changed -1.
    int64_t shape[4] = {-1, -1, -1, -1};
    ASSERT_EQ(get_shape(h.get(), shape), QUVO_OK);
    EXPECT_EQ(shape[0], 4);
    EXPECT_EQ(shape[1], 1);
    EXPECT_EQ(shape[2], 5);
    EXPECT_EQ(shape[3], -1) << "exactly rank extents are written";
}

TEST_P(MetadataEveryType, NullArgumentsAreRefusedAndNothingIsWritten) {
    Handle h = make_any(GetParam(), {2});
    int32_t i = -9;
    int64_t e = -9;
    // The message is read straight after the call under test. Another library call in between
    // could replace the record.
    const auto check = [&](quvo_status_t st) {
        EXPECT_EQ(st, QUVO_ERR_NULL_POINTER);
        EXPECT_EQ(last_error().message, "Null pointer provided");
    };
    check(get_dtype(nullptr, &i));
    check(get_ndim(nullptr, &i));
    check(get_size(nullptr, &i));
    check(get_shape(nullptr, &e));
    check(get_dtype(h.get(), nullptr));
    check(get_ndim(h.get(), nullptr));
    check(get_size(h.get(), nullptr));
    check(get_shape(h.get(), nullptr));
    EXPECT_EQ(i, -9);
    EXPECT_EQ(e, -9);
    for (int32_t which : kNumericDtypes) {
        // Here e only lends a non-null address, so the null handle is the one bad argument. The
        // next call turns that round.
        check(data_pointer(which, nullptr, reinterpret_cast<void**>(&e)));
        check(data_pointer(which, h.get(), nullptr));
    }
}

TEST_P(MetadataEveryType, OnlyTheMatchingDataPointerIsHandedOut) {
    Handle h = make_any(GetParam(), {2, 3});
    for (int32_t which : kNumericDtypes) {
        // Reset on each pass, so a pointer handed out for the matching type cannot hide a write
        // made by a later refusal.
        void* p = kSentinel;
        const quvo_status_t st = data_pointer(which, h.get(), &p);
        // For a string array no numeric code matches, so each pass takes the refusal branch.
        if (which == GetParam()) {
            EXPECT_EQ(st, QUVO_OK);
            EXPECT_NE(p, nullptr);
            EXPECT_NE(p, kSentinel);
            EXPECT_EQ(get_last_error_code(), QUVO_OK);
        } else {
            EXPECT_EQ(st, QUVO_ERR_TYPE_MISMATCH) << dtype_name(which);
            EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH);
            EXPECT_EQ(last_error().message, refusal(which));
            EXPECT_EQ(p, kSentinel);
        }
    }
}

TEST_P(MetadataEveryType, RankZeroHasSizeOneAndNoExtents) {
    Handle h = make_any(GetParam(), {});
    EXPECT_EQ(ndim_of(h.get()), 0);
    EXPECT_EQ(size_of(h.get()), 1);
    // The product over no extents is 1, hence size 1. The shape slot must still be a real address,
    // because a null one is refused even when nothing would be written.
    int64_t untouched = 77;
    ASSERT_EQ(get_shape(h.get(), &untouched), QUVO_OK);
    EXPECT_EQ(untouched, 77);
}

TEST_P(MetadataEveryType, EmptyArrayHasANullDataPointer) {
    Handle h = make_any(GetParam(), {3, 0});
    EXPECT_EQ(size_of(h.get()), 0);
    EXPECT_EQ(shape_of(h.get()), (std::vector<int64_t>{3, 0}));
    // Without this return, data_pointer would send the string code to the int64 export and the
    // assertion below would fail.
    if (GetParam() == QUVO_DTYPE_STRING) return;  // no data pointer for strings
    // Starting from the sentinel shows that the null is written by a successful call and is not
    // left over from before.
    void* p = kSentinel;
    ASSERT_EQ(data_pointer(GetParam(), h.get(), &p), QUVO_OK);
    EXPECT_EQ(p, nullptr);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, MetadataEveryType, ::testing::ValuesIn(kAllDtypes), DtypeName());

TEST(DataPointer, WritesThroughThePointerAreWhatOperationsRead) {
    Handle h = make_filled<double>({2, 3}, 0.0);
    double* p = data_of<double>(h.get());
    p[4] = 7.0;
    // Index form on both axes selects element (1, 1), storage position 4.
    const int64_t starts[] = {1, 1}, stops[] = {1, 1}, steps[] = {1, 1};
    Handle e(slice_variant_array(h.get(), starts, stops, steps, 2));
    ASSERT_TRUE(e);
    EXPECT_EQ(values_of<double>(e.get()), (std::vector<double>{7.0}));
}

TEST(DataPointer, ComplexStorageIsRealThenImaginary) {
    Handle h = make_filled<c128>({2}, c128(1.0, 2.0));
    double* p = nullptr;
    ASSERT_EQ(get_data_pointer_complex128(h.get(), &p), QUVO_OK);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 2.0);
    // Parts are interleaved, so element k has its imaginary part at 2k + 1. Index 3 is that of
    // element 1, which imag_array then reports as -5.
    p[3] = -5.0;
    Handle im;
    ASSERT_EQ(imag_array(h.get(), im.out()), QUVO_OK);
    EXPECT_EQ(values_of<double>(im.get()), (std::vector<double>{2.0, -5.0}));

    Handle f = make_filled<c64>({1}, c64(3.0f, -4.0f));
    float* q = nullptr;
    ASSERT_EQ(get_data_pointer_complex64(f.get(), &q), QUVO_OK);
    EXPECT_EQ(q[0], 3.0f);
    EXPECT_EQ(q[1], -4.0f);
}

TEST(DataPointer, StaysValidAcrossReshapeAndSliceAssignment) {
    Handle h = make_filled<int32_t>({2, 3}, 0);
    int32_t* before = data_of<int32_t>(h.get());
    const int64_t shape[] = {3, 2};
    ASSERT_EQ(reshape_array(h.get(), shape, 2), QUVO_OK);
    // One axis is given for a rank-2 array: rows 0 to 2 with the stop excluded, each taken whole.
    // All six elements become 9, so before[5] is the last one written.
    const int64_t starts[] = {0}, stops[] = {3}, steps[] = {1};
    ASSERT_EQ(assign_scalar_to_slice(h.get(), 9.0, starts, stops, steps, 1), QUVO_OK);
    EXPECT_EQ(data_of<int32_t>(h.get()), before);
    EXPECT_EQ(before[5], 9);
}

TEST(DataPointer, StringArraysAreRefusedByAllSix) {
    Handle h = make_filled<std::string>({2});
    for (int32_t which : kNumericDtypes) {
        // The sentinel must survive the refusal, as it does for numeric arrays of the wrong type.
        void* p = kSentinel;
        EXPECT_EQ(data_pointer(which, h.get(), &p), QUVO_ERR_TYPE_MISMATCH);
        EXPECT_EQ(last_error().message, refusal(which));
        EXPECT_EQ(p, kSentinel);
    }
}
