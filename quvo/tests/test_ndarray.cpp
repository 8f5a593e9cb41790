// ndarray over the real quvocore: ownership, creation, elements, indexing,
// slicing, assignment, reshape, views, identity.
#include "test_support.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>

using namespace quvo;
using quvo_test::counting;
using quvo_test::errorOf;
using quvo_test::f64;
using quvo_test::QuvoTest;

// Runs ndarray against the real library and pins results, element types and exact error texts.
// Many tests start from counting, which fills a shape with 0, 1, 2 and so on in row-major order,
// so an expected value can be worked out from its flat position, and read the result back as
// doubles through f64. Writes through a data pointer go straight into an array's storage and show
// which arrays share memory. Tests of ownership compare the live handle count with a value taken
// at their start, using inner blocks so that the releases come before the last comparison.
class NdarrayTest : public QuvoTest {};

// ---- Ownership ----------------------------------------------------------------

TEST_F(NdarrayTest, EveryCopySharesOneHandleReleasedWithTheLast) {
    const std::int64_t before = QuvoBindings::liveHandleCount();
    {
        ndarray a = ndarray::fromShape({2, 3});
        EXPECT_EQ(QuvoBindings::liveHandleCount(), before + 1);
        ndarray b = a;
        EXPECT_EQ(b.handle(), a.handle());
        EXPECT_EQ(QuvoBindings::liveHandleCount(), before + 1);
        {
            // b is used again below, so being moved from must leave it with its handle, just as a
            // copy would.
            ndarray c = std::move(b);
            EXPECT_EQ(c.handle(), a.handle());
        }
        // A change made through one reference shows through the other.
        std::get<double*>(b.getDataPointer())[0] = 5.0;
        EXPECT_EQ(f64(a)[0], 5.0);
        // The flat view leads back to the same array and not to a copy, so the count stays at one.
        ndarray view = a.flat.array();
        EXPECT_EQ(view.handle(), a.handle());
        EXPECT_EQ(QuvoBindings::liveHandleCount(), before + 1);
    }
    EXPECT_EQ(QuvoBindings::liveHandleCount(), before);
}

TEST_F(NdarrayTest, SlicesAndFailuresLeaveNoHandleBehind) {
    const std::int64_t before = QuvoBindings::liveHandleCount();
    {
        ndarray a = counting({3, 4});
        // Each row is a temporary with a handle of its own, released at the end of the statement.
        for (int i = 0; i < 3; ++i) (void)a[i];
        // With 3 rows, 7 and 9 both clamp to 3, which is no valid row.
        EXPECT_THROW((void)a[Slice(7, 9)], RangeError);
        EXPECT_THROW(ndarray::fromShape({2, 0}), std::runtime_error);
        // Only a itself is left: neither the dropped rows nor the two failures kept a handle.
        EXPECT_EQ(QuvoBindings::liveHandleCount(), before + 1);
    }
    EXPECT_EQ(QuvoBindings::liveHandleCount(), before);
}

// ---- Creation -------------------------------------------------------------------

TEST_F(NdarrayTest, FromShapeMakesEverySevenTypesWithTheirType) {
    const DType types[] = {DType::float32, DType::float64, DType::complex64, DType::complex128,
                           DType::int32,   DType::int64,   DType::string};
    for (DType t : types) {
        // Names the element type in any failure message from this round of the loop.
        SCOPED_TRACE(toString(t));
        ndarray a = ndarray::fromShape({2, 3}, t);
        EXPECT_EQ(a.dtype(), t);
        EXPECT_EQ(a.shape(), (std::vector<std::int64_t>{2, 3}));
        EXPECT_EQ(a.ndim(), 2);
        EXPECT_EQ(a.size(), 6);
        EXPECT_EQ(a.flat.length(), 6);
        // A slice has no type until the library is asked; it is the same.
        EXPECT_EQ(std::get<ndarray>(a[Slice(0)]).dtype(), t);
    }
}

TEST_F(NdarrayTest, NumericArraysStartAtZero) {
    ndarray f = ndarray::fromShape({2, 3});
    EXPECT_EQ(f64(f), std::vector<double>(6, 0.0));
    ndarray c = ndarray::fromShape({3}, DType::complex64);
    float* cp = std::get<float*>(c.getDataPointer());
    // Three complex elements are six floats, as real and imaginary parts alternate in the storage.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cp[i], 0.0f);
    ndarray i32 = ndarray::fromShape({4}, DType::int32);
    std::int32_t* ip = std::get<std::int32_t*>(i32.getDataPointer());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ip[i], 0);
}

TEST_F(NdarrayTest, FromShapeRefusesEmptyAndNonPositiveShapes) {
    EXPECT_EQ(errorOf([] { ndarray::fromShape({}); }), "Cannot create array with empty shape");
    // The message gives the offending extent and its position: in {2, 0} that is 0 at index 1.
    EXPECT_EQ(errorOf([] {
                  ndarray::fromShape({2, 0});
              }),
              "All dimensions must be positive, got 0 at index 1");
    EXPECT_EQ(errorOf([] { ndarray::fromShape({-3}, DType::int32); }),
              "All dimensions must be positive, got -3 at index 0");
}

TEST_F(NdarrayTest, FromBufferCopiesEveryNumericType) {
    const std::vector<float> f{1.5f, -2.0f, 3.25f, 4.0f};
    ndarray a = ndarray::fromBuffer(std::span<const float>(f), {2, 2});
    EXPECT_EQ(a.dtype(), DType::float32);
    // Compares raw bytes, so the copy has to be bit for bit: 4 floats of 4 bytes make 16.
    EXPECT_EQ(std::memcmp(std::get<float*>(a.getDataPointer()), f.data(), 16), 0);

    // 1LL << 40 does not fit in 32 bits, so a narrowing anywhere on the way would show.
    const std::vector<std::int64_t> i{1, -2, 1LL << 40};
    ndarray b = ndarray::fromBuffer(std::span<const std::int64_t>(i), {3});
    EXPECT_EQ(b.dtype(), DType::int64);
    EXPECT_EQ(std::get<std::int64_t*>(b.getDataPointer())[2], 1LL << 40);

    const std::vector<std::int32_t> i32{7, 8};
    // The temporary array lives until the end of the full expression, which is long enough to read
    // through its pointer.
    EXPECT_EQ(
        std::get<std::int32_t*>(
            ndarray::fromBuffer(std::span<const std::int32_t>(i32), {2, 1}).getDataPointer())[1],
        8);

    const std::vector<std::complex<double>> c{{1, 2}, {3, -4}};
    ndarray d = ndarray::fromBuffer(std::span<const std::complex<double>>(c), {2});
    EXPECT_EQ(d.dtype(), DType::complex128);
    double* dp = std::get<double*>(d.getDataPointer());
    // Two complex numbers read as four doubles, each real part followed by its imaginary part.
    EXPECT_EQ((std::vector<double>(dp, dp + 4)), (std::vector<double>{1, 2, 3, -4}));

    const std::vector<std::complex<float>> cf{{0.5f, -0.5f}};
    ndarray e = ndarray::fromBuffer(std::span<const std::complex<float>>(cf), {1});
    EXPECT_EQ(e.dtype(), DType::complex64);
    // Index 1 is the imaginary part of the only element.
    EXPECT_EQ(std::get<float*>(e.getDataPointer())[1], -0.5f);

    // A buffer that is too long is refused and not cut to fit: 4 elements against 3.
    EXPECT_EQ(errorOf([&] { ndarray::fromBuffer(std::span<const float>(f), {3}); }),
              "Buffer of 4 elements does not fit a shape of 3 elements");
}

TEST_F(NdarrayTest, FromListReadsANestedList) {
    ndarray a = ndarray::fromList({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(a.dtype(), DType::float64);
    EXPECT_EQ(a.shape(), (std::vector<std::int64_t>{2, 3}));
    // Flat position 4 in a 2 x 3 array is row 1, column 1, since 1 * 3 + 1 = 4.
    EXPECT_EQ(std::get<double>(a.flat[4]), 5.0);
    EXPECT_EQ(f64(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The depth of nesting gives the number of axes: two lists of two lists of one number make {2,
    // 2, 1}.
    ndarray b = ndarray::fromList({{{0.5}, {1}}, {{-2}, {3.75}}});
    EXPECT_EQ(b.shape(), (std::vector<std::int64_t>{2, 2, 1}));
    EXPECT_EQ(f64(b), (std::vector<double>{0.5, 1, -2, 3.75}));
}

TEST_F(NdarrayTest, FromListRefusesRaggedAndNonNumericLists) {
    const std::int64_t before = QuvoBindings::liveHandleCount();
    // Returns the text of a RangeError as it is and marks any other exception, so the right text
    // on the wrong type still fails the comparison.
    const auto rangeText = [](const ListNode& l) {
        try {
            ndarray::fromList(l);
        } catch (const RangeError& e) {
            return std::string(e.what());
        } catch (const std::exception& e) {
            return std::string("other error: ") + e.what();
        }
        return std::string("<no error>");
    };
    // The first inner list sets the expected length, 2, and the later {3} breaks it.
    EXPECT_EQ(rangeText({{1, 2}, {3}}),
              "Inconsistent dimension size at depth 1: expected 2, got 1");
    // The first entry is a list, so a bare number after it is an error of nesting. With the number
    // first, as in {1, {2}} below, the list itself is the invalid element.
    EXPECT_EQ(rangeText({{1, 2}, 3}), "Inconsistent nesting depth in list structure");
    EXPECT_EQ(errorOf([] {
                  ndarray::fromList({1, "a"});
              }),
              "Invalid element type String. Only numeric types are supported.");
    EXPECT_EQ(errorOf([] {
                  ndarray::fromList({1, {2}});
              }),
              "Invalid element type List. Only numeric types are supported.");
    // A string in first place gets another message than one after a number, because the first
    // entry decides what the list is taken for.
    EXPECT_EQ(errorOf([] {
                  ndarray::fromList({"a", 1});
              }),
              "Unrecognized type for constructing an array String");
    EXPECT_THROW(ndarray::fromList(ListNode(std::vector<ListNode>{})), RangeError);
    EXPECT_THROW(ndarray::fromList({ListNode(std::vector<ListNode>{})}), RangeError);
    // Nothing was made for a refused list.
    EXPECT_EQ(QuvoBindings::liveHandleCount(), before);
}

// ---- Flat access -------------------------------------------------------------------

TEST_F(NdarrayTest, FlatIndicesCountFromTheEndAndAreChecked) {
    ndarray a = counting({5});
    EXPECT_EQ(errorOf([&] { (void)a.flat[5]; }).rfind("Index out of range", 0), 0u);
    // Five elements allow -5 to 4, so 5 and -6 are the nearest misses on either side.
    EXPECT_THROW((void)a.flat[-6], IndexError);
    try {
        a.flat.set(-7, 1.0);
        FAIL();
    } catch (const IndexError& e) {
        // -7 + 5 = -2: the error carries the index after the length was added, not the one the
        // caller passed.
        EXPECT_EQ(e.index(), -2);  // the adjusted index
    }
    EXPECT_EQ(std::get<double>(a.flat[-1]), 4.0);
    EXPECT_EQ(std::get<double>(a.flat[0]), 0.0);
}

TEST_F(NdarrayTest, FlatWritesRefuseValuesOfTheWrongKind) {
    ndarray f = ndarray::fromShape({2}, DType::float32);
    EXPECT_EQ(errorOf([&] { f.flat.set(0, std::string("x")); }),
              "Cannot assign a String to a float32 array.");
    // A C string is told apart from a std::string and gets a message of its own.
    EXPECT_EQ(errorOf([&] { f.flat.set(0, "x"); }),
              "Cannot assign char* to array. Expected num or Complex.");
    ndarray s = ndarray::fromShape({2}, DType::string);
    EXPECT_EQ(errorOf([&] { s.flat.set(1, 2.5); }),
              "Cannot assign double to a string array. Expected String or char*/uint8_t*.");
    EXPECT_EQ(errorOf([&] { s.flat.set(1, Complex(1, 1)); }),
              "Cannot assign Complex to a string array. Expected String or char*/uint8_t*.");
    // Writing text from a pointer works on string arrays only; a numeric array is refused,
    // whatever the bytes are.
    EXPECT_EQ(errorOf([&] { f.flat.setStringFromPointer(0, "ab", 2); }),
              "setStringFromPointer requires a string array, got float32.");
}

TEST_F(NdarrayTest, FlatWritesConvertByElementType) {
    ndarray i = ndarray::fromShape({3}, DType::int32);
    i.flat.set(0, 2.7);
    // Conversion cuts towards zero: -2.7 becomes -2, where rounding down would give -3.
    i.flat.set(1, -2.7);
    i.flat.set(2, Complex(9.9, 3));  // the library takes the real part, truncated
    const std::int32_t* ip = std::get<std::int32_t*>(i.getDataPointer());
    EXPECT_EQ((std::vector<std::int32_t>(ip, ip + 3)), (std::vector<std::int32_t>{2, -2, 9}));

    ndarray big = ndarray::fromShape({1}, DType::int64);
    // 2^60 + 1 needs more than the 53 bits of a double's significand. A write that went through
    // double would lose the 1.
    big.flat.set(0, (1LL << 60) + 1);  // an int stays exact
    EXPECT_EQ(std::get<std::int64_t*>(big.getDataPointer())[0], (1LL << 60) + 1);

    ndarray c = ndarray::fromShape({2}, DType::complex128);
    c.flat.set(0, Complex(1, 2));
    // A real number written to a complex array gets the imaginary part 0.
    c.flat.set(1, 3.5);
    const double* cp = std::get<double*>(c.getDataPointer());
    EXPECT_EQ((std::vector<double>(cp, cp + 4)), (std::vector<double>{1, 2, 3.5, 0}));

    ndarray f = ndarray::fromShape({2}, DType::float32);
    f.flat.set(-1, 0.1);
    // 0.1 was narrowed to float when stored, so it has to be compared with 0.1f; the double 0.1
    // would differ.
    EXPECT_EQ(std::get<float*>(f.getDataPointer())[1], 0.1f);
}

TEST_F(NdarrayTest, FlatReadsGiveTheTypeOfTheElement) {
    const std::vector<std::int64_t> iv{4, -5};
    EXPECT_EQ(
        std::get<std::int64_t>(ndarray::fromBuffer(std::span<const std::int64_t>(iv), {2}).flat[1]),
        -5);
    // A complex64 element is read as a Complex of doubles. 1.5 and -2 are exact in both widths, so
    // plain equality holds.
    const std::vector<std::complex<float>> cv{{1.5f, -2}};
    EXPECT_EQ(std::get<Complex>(
                  ndarray::fromBuffer(std::span<const std::complex<float>>(cv), {1}).flat[0]),
              Complex(1.5, -2));
    // float32 elements are read as double; 0.25 is a power of two and survives the widening
    // unchanged.
    const std::vector<float> fv{0.25f};
    EXPECT_EQ(std::get<double>(ndarray::fromBuffer(std::span<const float>(fv), {1}).flat[0]), 0.25);
}

TEST_F(NdarrayTest, StringElementsRoundTripAsUtf8) {
    ndarray s = ndarray::fromShape({3}, DType::string);
    s.flat.set(0, std::string("Grüße"));
    s.flat.set(1, "plain");
    // The zero byte in the middle is content here, because setStringFromPointer is given the
    // length 3.
    const char bytes[] = {'a', '\0', 'b'};
    s.flat.setStringFromPointer(2, bytes, 3);
    EXPECT_EQ(std::get<std::string>(s.flat[0]), "Grüße");
    EXPECT_EQ(std::get<std::string>(s.flat[1]), "plain");
    // The explicit count is needed, as a std::string made from the bare literal would end after
    // "a".
    EXPECT_EQ(std::get<std::string>(s.flat[2]), std::string("a\0b", 3));
    // No length goes with this pointer, so the text ends at the zero byte. Without it the write
    // would read past the array.
    const std::uint8_t raw[] = {'x', 'y', 0};
    s.flat.set(1, raw);
    // -2 + 3 = 1, the element just written.
    EXPECT_EQ(std::get<std::string>(s.flat[-2]), "xy");
}

// ---- Indexing and slicing --------------------------------------------------------

TEST_F(NdarrayTest, IntIndexOfAMatrixGivesARow) {
    ndarray a = counting({3, 4});
    ndarray row = std::get<ndarray>(a[1]);
    EXPECT_EQ(row.shape(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(f64(row), (std::vector<double>{4, 5, 6, 7}));
    // -1 + 3 = 2, so this is the last row, whose first value is 2 * 4 = 8.
    EXPECT_EQ(f64(std::get<ndarray>(a[-1])), (std::vector<double>{8, 9, 10, 11}));
    try {
        (void)a[3];
        FAIL();
    } catch (const RangeError& e) {
        EXPECT_EQ(e.name(), "index[0]");
        EXPECT_EQ(e.value(), 3);
        // The range in the text includes both ends: three rows give 0..2.
        EXPECT_STREQ(e.what(), "index[0]: invalid value 3, not in inclusive range 0..2");
    }
    // A slice without a stop runs to the end of its axis, here rows 1 and 2, and unlike an int
    // index it keeps the axis.
    ndarray rows = std::get<ndarray>(a[Slice(1)]);
    EXPECT_EQ(rows.shape(), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(f64(rows)[0], 4.0);
}

TEST_F(NdarrayTest, FullRankIntListReadsOneElement) {
    ndarray a = counting({3, 4});
    // Row 1, column 2 of a 3 x 4 array is 1 * 4 + 2 = 6.
    EXPECT_EQ(std::get<double>(a[{1, 2}]), 6.0);
    const std::vector<std::int64_t> iv{10, 20, 30};
    ndarray ints = ndarray::fromBuffer(std::span<const std::int64_t>(iv), {3});
    EXPECT_EQ(std::get<std::int64_t>(ints[1]), 20);  // int on a 1-D array: flat read
    EXPECT_EQ(std::get<double>(ints[{2}]), 30.0);    // full-rank list: the library's double
    // Outside the shape the library answers QUVO_ERR_OUT_OF_BOUNDS.
    EXPECT_EQ(errorOf([&] { (void)a[{3, 0}]; }), "QUVO Error: QUVO_ERR_OUT_OF_BOUNDS (-5)");
}

TEST_F(NdarrayTest, SlicesResolveNegativesAndClamp) {
    ndarray a = counting({5});
    // -2 + 5 = 3, and without a stop the slice takes elements 3 and 4.
    EXPECT_EQ(f64(std::get<ndarray>(a[Slice(-2)])), (std::vector<double>{3, 4}));
    EXPECT_EQ(f64(std::get<ndarray>(a[Slice(0, 99)])), (std::vector<double>{0, 1, 2, 3, 4}));
    // The stop -1 becomes 4, which is excluded; from 1 in steps of 2 that leaves 1 and 3.
    EXPECT_EQ(f64(std::get<ndarray>(a[Slice(1, -1, 2)])), (std::vector<double>{1, 3}));
    // -99 is still negative after adding 5, so it clamps to 0 instead of failing.
    EXPECT_EQ(f64(std::get<ndarray>(a[Slice(-99, 2)])), (std::vector<double>{0, 1}));
    // start == stop selects that index and drops the axis.
    ndarray single = std::get<ndarray>(a[Slice(2, 2)]);
    // An array with no axes still holds one element.
    EXPECT_EQ(single.ndim(), 0);
    EXPECT_EQ(f64(single), (std::vector<double>{2}));
}

TEST_F(NdarrayTest, ASliceClampedPastTheEndFailsLikeAnOutOfRangeIndex) {
    ndarray a = counting({2, 5});
    try {
        (void)a[{0, Slice(7, 9)}];
        FAIL() << "the clamped (5, 5) triple reached the library";
    } catch (const RangeError& e) {
        // On an axis of 5, Slice(7, 9) clamps to start 5 and stop 5. Equal bounds mean a single
        // index, and 5 is out of range. The error names axis 1 and the clamped value 5, not the 7
        // that was passed.
        EXPECT_EQ(e.name(), "index[1]");
        EXPECT_EQ(e.value(), 5);
    }
    // A write gets the same check as a read: on the first axis, with extent 2, the start 5 clamps
    // to 2, which is past the last row.
    EXPECT_THROW(a.set({Slice(5)}, 1.0), RangeError);
}

TEST_F(NdarrayTest, MixedIndexListsAndSurplusEntries) {
    ndarray a = counting({2, 3, 4});
    // Index 1 drops the first axis and skips 3 * 4 = 12 elements. Slice(0, 2) keeps two rows, and
    // the unlisted last axis is taken whole, which gives 12 to 19.
    ndarray b = std::get<ndarray>(a[{1, Slice(0, 2)}]);
    EXPECT_EQ(b.shape(), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(f64(b), (std::vector<double>{12, 13, 14, 15, 16, 17, 18, 19}));
    // -1 on an axis of 3 is 2, so each block starts at 2 * 4 = 8. Columns 1 and 3 give 9 and 11,
    // and the second block adds 12 to each.
    ndarray c = std::get<ndarray>(a[{Slice(0), -1, Slice(1, 4, 2)}]);
    EXPECT_EQ(c.shape(), (std::vector<std::int64_t>{2, 2}));
    EXPECT_EQ(f64(c), (std::vector<double>{9, 11, 21, 23}));
    // Four entries for three axes are refused, both as plain ints and with a slice among them.
    EXPECT_THROW((void)(a[{0, 0, 0, 0}]), RangeError);
    EXPECT_THROW((void)(a[{0, 0, Slice(0), 0}]), RangeError);
}

TEST_F(NdarrayTest, ASliceIsACopy) {
    ndarray a = counting({2, 3});
    ndarray row = std::get<ndarray>(a[0]);
    // The row has storage of its own, so this write must not reach a.
    std::get<double*>(row.getDataPointer())[0] = 100.0;
    EXPECT_EQ(f64(a)[0], 0.0);
    EXPECT_NE(row.handle(), a.handle());
}

// ---- Assignment ------------------------------------------------------------------------

TEST_F(NdarrayTest, AssigningANumberToASelection) {
    ndarray a = ndarray::fromShape({2, 3});
    // Row 0, columns 0 and 1; the stop 2 is excluded, so the third element keeps its 0.
    a.set({0, Slice(0, 2, 1)}, 7);
    EXPECT_EQ(f64(a), (std::vector<double>{7, 7, 0, 0, 0, 0}));
    a.set(1, 2.5);  // an int on a 2-D array selects the row
    EXPECT_EQ(f64(a), (std::vector<double>{7, 7, 0, 2.5, 2.5, 2.5}));
    a.set(Slice(0, 1), -1);
    EXPECT_EQ(f64(a), (std::vector<double>{-1, -1, -1, 2.5, 2.5, 2.5}));
}

TEST_F(NdarrayTest, AssigningAnArrayToASelection) {
    ndarray a = ndarray::fromShape({2, 3});
    const std::vector<double> row{1, 2, 3};
    // Selecting row 1 drops the first axis, which leaves a target of shape {3} to match the array
    // assigned.
    a.set(1, ndarray::fromBuffer(std::span<const double>(row), {3}));
    EXPECT_EQ(f64(a), (std::vector<double>{0, 0, 0, 1, 2, 3}));
}

TEST_F(NdarrayTest, AssignmentRefusesOtherValues) {
    ndarray a = ndarray::fromShape({2, 3});
    EXPECT_EQ(errorOf([&] { a.set(0, std::string("text")); }),
              "Assignment value must be ndarray or num, got String");
    // A complex number is refused even where the index list names a single element.
    EXPECT_EQ(errorOf([&] {
                  a.set({0, 1}, Complex(1, 0));
              }),
              "Assignment value must be ndarray or num, got Complex");
    // None of the refused assignments may have written anything first.
    EXPECT_EQ(f64(a), std::vector<double>(6, 0.0));
}

TEST_F(NdarrayTest, IntIndexWriteOnAVectorUsesTheFlatRules) {
    ndarray a = ndarray::fromShape({3});
    a.set(-1, 4);
    EXPECT_EQ(f64(a), (std::vector<double>{0, 0, 4}));
    // On a vector an int index goes to the flat write, so the message is that of flat.set and not
    // the "Assignment value" one a matrix gives.
    EXPECT_EQ(errorOf([&] { a.set(0, std::string("x")); }),
              "Cannot assign a String to a float64 array.");
}

// ---- Reshape and views ----------------------------------------------------------------

TEST_F(NdarrayTest, ReshapeKeepsFlatOrderInPlace) {
    ndarray a = counting({2, 3});
    // Shares the handle, so it shows that reshape changes the array itself and does not make a new
    // one.
    ndarray alias = a;
    a.reshape({3, 2});
    EXPECT_EQ(alias.shape(), (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(f64(alias), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    // With rows of 2, row 2 starts at flat position 4.
    EXPECT_EQ(f64(std::get<ndarray>(a[2])), (std::vector<double>{4, 5}));
    // 4 * 2 = 8 elements do not match the 6 that are there. The refusal must leave the shape from
    // the earlier reshape in place.
    EXPECT_EQ(errorOf([&] {
                  a.reshape({4, 2});
              }),
              "New shape must be compatible with the original shape");
    EXPECT_EQ(a.shape(), (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(a.dtype(), DType::float64);
}

TEST_F(NdarrayTest, TypedViewsRefuseStringArrays) {
    ndarray s = ndarray::fromShape({2}, DType::string);
    EXPECT_EQ(errorOf([&] { s.asTypedList(); }),
              "asTypedList() is not supported for string arrays.");
    EXPECT_EQ(errorOf([&] { s.getDataPointer(); }),
              "getDataPointer() is not supported for string arrays: there is no contiguous numeric "
              "buffer to expose.");
    // int32 is numeric but refused as well, and with a TypeMismatch.
    EXPECT_THROW(ndarray::fromShape({2}, DType::int32).asTypedList(), TypeMismatch);
}

TEST_F(NdarrayTest, DataPointersAreTypedByElementType) {
    EXPECT_TRUE(
        std::holds_alternative<float*>(ndarray::fromShape({1}, DType::float32).getDataPointer()));
    EXPECT_TRUE(
        std::holds_alternative<double*>(ndarray::fromShape({1}, DType::float64).getDataPointer()));
    // A complex array gives a pointer to its parts, so complex64 and float32 share one pointer
    // type. A caller needs dtype() to know how many values belong to an element.
    EXPECT_TRUE(
        std::holds_alternative<float*>(ndarray::fromShape({1}, DType::complex64).getDataPointer()));
    EXPECT_TRUE(std::holds_alternative<double*>(
        ndarray::fromShape({1}, DType::complex128).getDataPointer()));
    EXPECT_TRUE(std::holds_alternative<std::int32_t*>(
        ndarray::fromShape({1}, DType::int32).getDataPointer()));
    EXPECT_TRUE(std::holds_alternative<std::int64_t*>(
        ndarray::fromShape({1}, DType::int64).getDataPointer()));
}

TEST_F(NdarrayTest, AsTypedListReadsFloatArrays) {
    const std::vector<float> v{0.5f, 1.5f, -3};
    EXPECT_EQ(ndarray::fromBuffer(std::span<const float>(v), {3}).asTypedList(),
              (std::vector<double>{0.5, 1.5, -3}));
}

// ---- Identity ---------------------------------------------------------------------------

TEST_F(NdarrayTest, EqualityComparesShapeAndElements) {
    ndarray a = counting({2, 3});
    ndarray b = counting({2, 3});
    EXPECT_TRUE(a == b);
    // Two separate handles with equal content must hash alike, or equal arrays would be lost in
    // hashed lookups.
    EXPECT_EQ(a.hashCode(), b.hashCode());
    // The same six numbers in another shape are not equal.
    EXPECT_FALSE(counting({6}) == a);
    std::get<double*>(b.getDataPointer())[5] = 9;
    EXPECT_FALSE(a == b);
    // Numbers compare by value across element types.
    const std::vector<std::int64_t> iv{0, 1, 2, 3, 4, 5};
    // An int64 array equals the float64 one because the numbers match, although the stored bytes
    // differ.
    EXPECT_TRUE(a == ndarray::fromBuffer(std::span<const std::int64_t>(iv), {2, 3}));
    // NaN is never equal, not even to itself.
    std::get<double*>(a.getDataPointer())[0] = std::nan("");
    // Both sides are the same object, so equality must not take a shortcut through the shared
    // handle.
    EXPECT_FALSE(a == a);
}

TEST_F(NdarrayTest, TextIsTheLibrarysOwn) {
    ndarray a = counting({2, 2});
    const std::string text = a.toString();
    // 3 is the last element of the 2 x 2 array, so its digit shows that the elements were printed.
    EXPECT_NE(text.find('3'), std::string::npos) << text;
    // The binding's fallback text begins with "ndarray(shape"; its absence shows that the
    // library's own text was used.
    EXPECT_EQ(text.rfind("ndarray(shape", 0), std::string::npos) << text;
}
