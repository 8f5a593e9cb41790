// Value types that need no native library: Complex, Slice, the enumerations,
// the exceptions, the index iterables and isClose.
#include "quvo/quvo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

// The tests live in a namespace of their own so the directive stays out of the C API's names.
namespace quvo_values_test {

using namespace quvo;

TEST(ComplexTest, TextFormShowsSignAndOneDecimal) {
    // The sign of the imaginary part serves as the separator, so no plus sign is written before a
    // negative value.
    EXPECT_EQ(Complex(1, -2).toString(), "(1.0-2.0i)");
    EXPECT_EQ(Complex(1, 2).toString(), "(1.0+2.0i)");
    // One decimal is the minimum, not a rounding: 0.25 keeps both digits, while 0 is padded to
    // 0.0.
    EXPECT_EQ(Complex(0.25, 0).toString(), "(0.25+0.0i)");
    EXPECT_EQ(Complex(-1.5, -0.1).toString(), "(-1.5-0.1i)");
    // Shortest form that reads back exactly.
    EXPECT_EQ(Complex(0.1 + 0.2, 1e21).toString(), "(0.30000000000000004+1e+21i)");
}

TEST(ComplexTest, EqualityIsThatOfDoubles) {
    EXPECT_EQ(Complex(1, 2), Complex(1, 2));
    EXPECT_FALSE(Complex(1, 2) == Complex(1, 3));
    // The parts are compared as numbers and not as bits, so the two zeros match and NaN below does
    // not even match itself.
    EXPECT_EQ(Complex(0.0, 1), Complex(-0.0, 1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Complex(nan, 0) == Complex(nan, 0));
}

TEST(SliceTest, FormattedAgainstAnAxisWithoutClamping) {
    // A negative start counts from the end, -2 + 5 = 3. The absent stop becomes the axis length
    // and the step defaults to 1.
    EXPECT_EQ(Slice(-2).getFormattedSlice(5), Slice(3, 5, 1));
    EXPECT_EQ(Slice(1, -1, 2).getFormattedSlice(5), Slice(1, 4, 2));
    // A stop beyond the axis is kept as it is, so a caller can't assume that the result lies
    // within the axis.
    EXPECT_EQ(Slice(0, 99).getFormattedSlice(5), Slice(0, 99, 1));
    // The length is added once: -9 + 5 = -4 remains negative.
    EXPECT_EQ(Slice(-9, 2).getFormattedSlice(5), Slice(-4, 2, 1));
}

TEST(SliceTest, ValueEqualityHashAndText) {
    EXPECT_EQ(Slice(1, 3, 2), Slice(1, 3, 2));
    EXPECT_FALSE(Slice(1) == Slice(1, 5));  // absent stop equals only an absent stop
    EXPECT_FALSE(Slice(1, 3, 1) == Slice(1, 3, 2));
    // Equal slices must hash alike, or the hash set below could store duplicates.
    EXPECT_EQ(Slice(1, 3, 2).hashCode(), Slice(1, 3, 2).hashCode());
    // The three differ in stop or step, so leaving either out of the equality would merge two of
    // them.
    std::unordered_set<Slice> set{Slice(1), Slice(1, 5), Slice(1, 5, 2)};
    EXPECT_EQ(set.size(), 3u);
    // An absent stop is printed as null, even though formatting against an axis would give it a
    // number.
    EXPECT_EQ(Slice(1).toString(), "Slice of array, start : 1 | stop : null");
    EXPECT_EQ(Slice(0, 4).toString(), "Slice of array, start : 0 | stop : 4");
}

TEST(EnumTest, StatusValuesNamesAndUnknownValue) {
    const std::vector<std::pair<int, const char*>> table{{0, "QUVO_OK"},
                                                         {-1, "QUVO_ERR_INVALID_ARG"},
                                                         {-2, "QUVO_ERR_MEMORY_ALLOCATION"},
                                                         {-3, "QUVO_ERR_DIMENSION_MISMATCH"},
                                                         {-4, "QUVO_ERR_TYPE_MISMATCH"},
                                                         {-5, "QUVO_ERR_OUT_OF_BOUNDS"},
                                                         {-6, "QUVO_ERR_RUNTIME"},
                                                         {-7, "QUVO_ERR_NULL_POINTER"}};
    for (const auto& [value, name] : table) {
        const quvo::quvo_status_t s = statusFromValue(value);
        EXPECT_EQ(static_cast<int>(s), value);
        EXPECT_EQ(statusName(s), name);
        EXPECT_EQ(toString(s), std::string("quvo_status_t.") + name);
    }
    try {
        // -8 is the first value below the table. FAIL marks the case where the call returns
        // normally, since a missing exception would otherwise pass unnoticed.
        statusFromValue(-8);
        FAIL() << "no error for -8";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown value for quvo_status_t: -8");
    }
}

TEST(EnumTest, DTypeCodesInDeclarationOrder) {
    const char* names[] = {"float32", "float64", "complex64", "complex128",
                           "int32",   "int64",   "string"};
    // The position in the name list is the expected numeric code, so inserting or reordering an
    // enumerator breaks this check.
    for (int code = 0; code < 7; ++code) {
        const DType t = dtypeFromValue(code);
        EXPECT_EQ(static_cast<int>(t), code);
        EXPECT_EQ(dtypeName(t), names[code]);
        EXPECT_EQ(toString(t), std::string("DType.") + names[code]);
    }
    try {
        dtypeFromValue(7);
        FAIL() << "no error for 7";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown DType value: 7");
    }
}

TEST(EnumTest, QuvoExceptionTextForm) {
    const QuvoException e(-4, "QUVO Error: QUVO_ERR_TYPE_MISMATCH");
    EXPECT_EQ(e.code(), -4);
    EXPECT_EQ(e.message(), "QUVO Error: QUVO_ERR_TYPE_MISMATCH");
    // The text joins code and message, and failed operations carry the same form into the
    // developer log.
    EXPECT_STREQ(e.what(), "QuvoException(-4): QUVO Error: QUVO_ERR_TYPE_MISMATCH");
}

TEST(IteratorTest, RangeYieldsZeroToNMinusOne) {
    std::vector<std::int64_t> got;
    for (auto i : Range(4)) got.push_back(i);
    EXPECT_EQ(got, (std::vector<std::int64_t>{0, 1, 2, 3}));
    got.clear();
    // A count of zero must end the loop before its first pass.
    for (auto i : Range(0)) got.push_back(i);
    EXPECT_TRUE(got.empty());
}

TEST(IteratorTest, ShapeIteratorIsRowMajor) {
    std::vector<std::vector<std::int64_t>> got;
    // The last axis moves fastest. push_back copies each index, so the collected values do not
    // depend on the iterator's own storage.
    for (const auto& index : ShapeIterator({2, 3})) got.push_back(index);
    const std::vector<std::vector<std::int64_t>> expected{{0, 0}, {0, 1}, {0, 2},
                                                          {1, 0}, {1, 1}, {1, 2}};
    EXPECT_EQ(got, expected);

    got.clear();
    // An axis of length 1 stays at 0 and adds no steps, leaving 2 * 1 * 2 = 4 indices.
    for (const auto& index : ShapeIterator({2, 1, 2})) got.push_back(index);
    EXPECT_EQ(got,
              (std::vector<std::vector<std::int64_t>>{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}}));

    got.clear();
    // One zero length makes the whole shape empty, so not even {0, 0} may be produced although the
    // first axis has 3 entries.
    for (const auto& index : ShapeIterator({3, 0})) got.push_back(index);
    EXPECT_TRUE(got.empty());
}

TEST(IsCloseTest, RelativeTestOnly) {
    EXPECT_TRUE(isClose(1, 1 + 1e-12));
    EXPECT_FALSE(isClose(1, 1.001));
    // There is no absolute tolerance. At zero the relative allowance is zero too, and a difference
    // of 0 is not smaller than that, so even equal zeros are not close.
    EXPECT_FALSE(isClose(0, 0));
    EXPECT_FALSE(isClose(0, 1e-300));
    // The difference of 1 is large in itself but just 2e-11 of the magnitude, which is accepted.
    // The 1e-3 above is not.
    EXPECT_TRUE(isClose(-5e10, -5e10 - 1));
    // A comparison with NaN is false, so NaN is close to nothing, itself included.
    EXPECT_FALSE(isClose(std::nan(""), std::nan("")));
    EXPECT_FALSE(isClose(1, std::nan("")));
}

}  // namespace quvo_values_test
