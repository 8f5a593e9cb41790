// Addition, subtraction, multiplication and division with broadcasting, and
// the frame the element-wise operations of two arrays share.
#include "arith_test_support.hpp"

#include <bit>
#include <limits>
#include <sstream>

using namespace quvo_test;

namespace {

// Runs add, subtract, multiply and divide of two arrays through one table, kOperations, which
// pairs each library function with its expected result types and a reference in double. The
// parameterised test walks the pairs of element types, and the BinaryFrame tests use the same
// table for null arguments, string refusals and broadcast shapes. The later groups fix single
// values where the type chosen for the working matters: wrapping integers, rounding to float32,
// signed zeros, infinities and NaN. REJ marks a pair the library must refuse. Expected numbers are
// compared as complex doubles, part by part.
constexpr int32_t F32 = QUVO_DTYPE_FLOAT32, F64 = QUVO_DTYPE_FLOAT64, C64 = QUVO_DTYPE_COMPLEX64,
                  C128 = QUVO_DTYPE_COMPLEX128, I32 = QUVO_DTYPE_INT32, I64 = QUVO_DTYPE_INT64, REJ = -1;

// Result dtypes, rows: dtype of a, columns: dtype of b (string last).
constexpr int32_t kAddTable[7][7] = {
    {F32, F64, C64, C128, F32, F32, REJ},       {F64, F64, C64, C128, F64, F64, REJ},
    {C64, C64, C64, C128, C64, C64, REJ},       {C128, C128, C128, C128, C128, C128, REJ},
    {F32, F64, C64, C128, I32, I64, REJ},       {F32, F64, C64, C128, I64, I64, REJ},
    {REJ, REJ, REJ, REJ, REJ, REJ, REJ},
};
// Differs from kAddTable only where both operands are integers: those four pairs give float64, so
// 7 / 2 is 3.5 and nothing is truncated. An integer with float32 still gives float32, even for
// int64.
constexpr int32_t kDivideTable[7][7] = {
    {F32, F64, C64, C128, F32, F32, REJ},       {F64, F64, C64, C128, F64, F64, REJ},
    {C64, C64, C64, C128, C64, C64, REJ},       {C128, C128, C128, C128, C128, C128, REJ},
    {F32, F64, C64, C128, F64, F64, REJ},       {F32, F64, C64, C128, F64, F64, REJ},
    {REJ, REJ, REJ, REJ, REJ, REJ, REJ},
};

// One row of kOperations. The reference works in double whatever the operand types, so it suits
// only values whose results are exact in the narrowest result type, or tests that use float64
// arrays.
struct Operation {
    const char* name;
    BinaryFn fn;
    // Points at rows of seven, so table[da][db] is indexed straight by the dtype codes. The codes
    // must therefore run from 0 to 6 in the order of the table, with string last.
    const int32_t (*table)[7];
    double (*ref)(double, double);
};

// Subtraction and multiplication share the table of addition; division alone needs another. The
// lambdas capture nothing, which lets them convert to the plain function pointers in ref.
const Operation kOperations[] = {
    {"add", add_arrays, kAddTable, [](double x, double y) { return x + y; }},
    {"subtract", subtract_arrays, kAddTable, [](double x, double y) { return x - y; }},
    {"multiply", multiply_arrays, kAddTable, [](double x, double y) { return x * y; }},
    {"divide", divide_arrays, kDivideTable, [](double x, double y) { return x / y; }},
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Stricter and looser than ==: +0 and -0 count as different, while a NaN matches a NaN whatever
// its sign or payload. Tests that care about the bits of a NaN must look at them directly.
bool same(c128 got, c128 want) { return same_double(got.real(), want.real()) && same_double(got.imag(), want.imag()); }

// For failure messages only. The stream prints six significant digits, so two values that differ
// further down look alike in the message although the comparison failed; a negative zero does show
// as -0.
std::string str(c128 v) {
    std::ostringstream os;
    os << '(' << v.real() << ", " << v.imag() << ')';
    return os.str();
}

// Reads the array before returning, so callers may pass get() of a temporary Handle, which lives
// until the end of the full expression. A wrong size ends this helper before the loop can index
// past want, but the calling test goes on.
void expect_values(quvo_handle_t h, const std::vector<c128>& want, const std::string& what) {
    const std::vector<c128> got = as_c128(h);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same(got[i], want[i])) << what << " [" << i << "]: got " << str(got[i]) << ", want " << str(want[i]);
}

// Holds no state; the parameter is the pair of dtype codes, first operand first.
class EveryPair : public ::testing::TestWithParam<DtypePair> {};

}  // namespace

// ---- Result types and values for all 49 pairs -----------------------------------

TEST_P(EveryPair, ResultTypeValuesAndBroadcasting) {
    const auto [da, db] = GetParam();
    // The values also keep integer sums, differences and products small, so neither wrapping nor
    // float32 rounding can blur the comparison with the double reference. The smallest quotient in
    // size, -2 / 8 = -0.25, is exact in float32 too.
    const std::vector<double> av = {3, -2}, bv = {2, 4, 8};  // exact quotients in every type
    struct Shapes {
        std::vector<int64_t> a, b, r;
    };
    // Identical shapes, a column against a row, and a rank-0 operand.
    const Shapes shapes[] = {{{2}, {2}, {2}}, {{2, 1}, {3}, {2, 3}}, {{}, {3}, {3}}, {{1, 2}, {}, {1, 2}}};
    for (const Operation& op : kOperations) {
        // The row is the type of a and the column the type of b, so both orders of a mixed pair
        // are checked in turn.
        const int32_t want_dtype = op.table[da][db];
        for (const Shapes& s : shapes) {
            SCOPED_TRACE(std::string(op.name) + " shape case of rank " + std::to_string(s.r.size()));
            // Takes as many leading values as the shape has elements: {2} uses 3 and -2, rank 0
            // uses 3 alone. A new shape case may need no more than two elements for a and three
            // for b, or the iterators run past the vectors.
            Handle a = make_numbers(da, s.a, std::vector<double>(av.begin(), av.begin() + element_count(s.a)));
            Handle b = make_numbers(db, s.b, std::vector<double>(bv.begin(), bv.begin() + element_count(s.b)));
            const LiveSlotCall call(op.fn, a.get(), b.get());
            // A string on either side ends the case here, since there are no result values to
            // compare.
            if (want_dtype == REJ) {
                expect_string_refusal(call);
                continue;
            }
            ASSERT_EQ(call.status, QUVO_OK) << last_error().message;
            // Takes ownership only after the status is known to be good; the result is freed at
            // the end of this shape case.
            Handle r(call.out);
            EXPECT_EQ(get_last_error_code(), QUVO_OK);
            EXPECT_EQ(dtype_of(r.get()), want_dtype);
            EXPECT_EQ(shape_of(r.get()), s.r);
            // Imaginary parts are zeros here; their signs are checked case by case below.
            const std::vector<c128> got = as_c128(r.get());
            // Gives, for each result element in row-major order, the element of a and of b it
            // comes from. With {2, 1} and {3}, result element 4 is row 1, column 1, so it pairs
            // a[1] = -2 with b[1] = 4: the sum is 2 and the quotient -0.5.
            const auto pairs = reference_pairs(s.a, s.b, s.r);
            ASSERT_EQ(got.size(), pairs.size());
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const double want = op.ref(av[static_cast<std::size_t>(pairs[i].first)],
                                           bv[static_cast<std::size_t>(pairs[i].second)]);
                EXPECT_TRUE(same_double(got[i].real(), want)) << i << ": " << str(got[i]) << " vs " << want;
                EXPECT_EQ(got[i].imag(), 0.0) << i;
            }
        }
    }
}

// Seven types against seven give the 49 pairs. The list includes string, so the refused row and
// column of the tables are run as well.
INSTANTIATE_TEST_SUITE_P(AllPairs, EveryPair,
                         ::testing::Combine(::testing::ValuesIn(kAllDtypes), ::testing::ValuesIn(kAllDtypes)),
                         dtype_pair_name);

// ---- The frame ---------------------------------------------------------------------

TEST(BinaryFrame, NullArguments) {
    Handle a = make_filled<double>({2});
    for (const Operation& op : kOperations) {
        // Fills the out slot with a live handle, so the comparison at the end of the loop shows
        // that a failing call did not write to it. The variable out only borrows the handle; keep
        // still owns and frees it.
        Handle keep = make_filled<double>({1});
        quvo_handle_t out = keep.get();
        EXPECT_EQ(op.fn(nullptr, a.get(), &out), QUVO_ERR_NULL_POINTER) << op.name;
        EXPECT_EQ(last_error().message, "Null pointer provided");
        EXPECT_EQ(op.fn(a.get(), nullptr, &out), QUVO_ERR_NULL_POINTER) << op.name;
        EXPECT_EQ(op.fn(a.get(), a.get(), nullptr), QUVO_ERR_NULL_POINTER) << op.name;
        EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
        EXPECT_EQ(out, keep.get());
    }
}

// The lengths 3 and 4 do not broadcast, so the first three pairs are wrong in two ways. Expecting
// the string message fixes which check comes first; the last pair has matching shapes and is
// refused all the same.
TEST(BinaryFrame, StringsAreRefusedBeforeShapes) {
    Handle s = make_filled<std::string>({3});
    Handle s4 = make_filled<std::string>({4});
    Handle d = make_filled<double>({4});
    for (const Operation& op : kOperations) {
        for (const auto& [x, y] : {std::pair{s.get(), d.get()}, std::pair{d.get(), s.get()}, std::pair{s.get(), s4.get()},
                                   std::pair{s.get(), s.get()}}) {
            // The slot starts as null, so a handle written by a refused call would show in the
            // check below.
            Handle out;
            EXPECT_EQ(op.fn(x, y, out.out()), QUVO_ERR_RUNTIME) << op.name;
            EXPECT_EQ(last_error().message, "Operation not supported for string arrays") << op.name;
            EXPECT_FALSE(out);
        }
    }
}

TEST(BinaryFrame, BroadcastShapes) {
    // The field r is read only when ok is true.
    struct Case {
        std::vector<int64_t> a, b;
        bool ok;
        std::vector<int64_t> r;
    };
    // Shapes line up from the right, a missing leading extent counts as 1, and two extents fit
    // when they are equal or one of them is 1. So {2, 1, 3, 1} with {4, 1, 5} gives {2, 4, 3, 5},
    // while {2, 3} with {2} fails on 3 against 2. An extent of 0 follows the same rule: with 1 it
    // gives 0, with 2 it fails.
    const Case cases[] = {
        {{2, 3}, {3}, true, {2, 3}},
        {{3, 1}, {1, 4}, true, {3, 4}},
        {{4}, {1}, true, {4}},
        {{}, {2, 2}, true, {2, 2}},
        {{0}, {1}, true, {0}},
        {{1}, {0}, true, {0}},
        {{}, {}, true, {}},
        {{2, 1, 3, 1}, {4, 1, 5}, true, {2, 4, 3, 5}},
        {{5, 1, 1}, {1}, true, {5, 1, 1}},
        {{1, 1}, {1, 1, 1}, true, {1, 1, 1}},
        {{3, 0, 1}, {1, 4}, true, {3, 0, 4}},
        {{2, 3, 4}, {2, 3, 4}, true, {2, 3, 4}},
        {{6, 1, 4}, {1, 5, 4}, true, {6, 5, 4}},
        {{3}, {4}, false, {}},
        {{0}, {2}, false, {}},
        {{2, 3}, {2}, false, {}},
        {{2, 1}, {3, 3, 4}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " with " + ::testing::PrintToString(c.b));
        std::vector<double> av(static_cast<std::size_t>(element_count(c.a)));
        std::vector<double> bv(static_cast<std::size_t>(element_count(c.b)));
        // The values make each pairing recognisable: a counts from 0 and b in thousands from 1000.
        // With {3, 1} and {1, 4}, result element 6 is row 1, column 2, and its sum must be 1 +
        // 3000 = 3001. No element of b is zero, so the quotients stay finite.
        for (std::size_t i = 0; i < av.size(); ++i) av[i] = static_cast<double>(i);
        for (std::size_t i = 0; i < bv.size(); ++i) bv[i] = 1000.0 * static_cast<double>(i + 1);
        Handle a = make_array<double>(c.a, av);
        Handle b = make_array<double>(c.b, bv);
        for (const Operation& op : kOperations) {
            Handle out;
            const quvo_status_t st = op.fn(a.get(), b.get(), out.out());
            if (!c.ok) {
                EXPECT_EQ(st, QUVO_ERR_RUNTIME);
                EXPECT_EQ(last_error().message, "Incompatible dimension of arrays, compile in DEBUG for more info");
                EXPECT_FALSE(out);
                continue;
            }
            ASSERT_EQ(st, QUVO_OK) << last_error().message;
            // Checks the reference helper against the shape written in the case first, so the
            // helper and the library cannot agree on a wrong shape unnoticed.
            std::vector<int64_t> ref_shape;
            ASSERT_TRUE(reference_broadcast(c.a, c.b, ref_shape));
            EXPECT_EQ(ref_shape, c.r);
            EXPECT_EQ(shape_of(out.get()), c.r);
            std::vector<c128> want;
            for (const auto& [ia, ib] : reference_pairs(c.a, c.b, c.r))
                want.emplace_back(op.ref(av[static_cast<std::size_t>(ia)], bv[static_cast<std::size_t>(ib)]), 0.0);
            expect_values(out.get(), want, op.name);
        }
    }
}

TEST(BinaryFrame, ResultsHaveStorageOfTheirOwn) {
    Handle a = make_array<double>({3}, {1, 2, 3});
    Handle zero = make_filled<double>({3}, 0.0);
    // Adding zeros gives the values of a, so sharing its storage would pass a check of values
    // alone. The differing pointers and the write to a afterwards rule that out.
    Handle r = run_binary(add_arrays, a.get(), zero.get());
    EXPECT_NE(data_of<double>(r.get()), data_of<double>(a.get()));
    data_of<double>(a.get())[0] = 100;
    EXPECT_EQ(values_of<double>(r.get()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(values_of<double>(zero.get()), (std::vector<double>{0, 0, 0}));
    // The same handle on both sides.
    Handle twice = run_binary(add_arrays, a.get(), a.get());
    // The write above left a as {100, 2, 3}, hence 200 in front.
    EXPECT_EQ(values_of<double>(twice.get()), (std::vector<double>{200, 4, 6}));
    Handle ratio = run_binary(divide_arrays, a.get(), a.get());
    EXPECT_EQ(values_of<double>(ratio.get()), (std::vector<double>{1, 1, 1}));
}

TEST(BinaryFrame, SuccessClearsAnEarlierFailure) {
    Handle s = make_filled<std::string>({1});
    Handle d = make_filled<double>({1});
    Handle out;
    ASSERT_EQ(multiply_arrays(s.get(), d.get(), out.out()), QUVO_ERR_RUNTIME);
    // A refused call leaves out null, so out() has nothing to free here. That matters because
    // free_array clears the error record too; as it stands, the clearing must come from the
    // multiplication.
    ASSERT_EQ(multiply_arrays(d.get(), d.get(), out.out()), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
}

// ---- Addition and subtraction ------------------------------------------------------------

TEST(AddSubtract, IntegerOverflowWraps) {
    Handle max32 = make_array<int32_t>({1}, {std::numeric_limits<int32_t>::max()});
    Handle one32 = make_array<int32_t>({1}, {1});
    Handle max64 = make_array<int64_t>({1}, {std::numeric_limits<int64_t>::max()});
    Handle min64 = make_array<int64_t>({1}, {std::numeric_limits<int64_t>::min()});
    Handle zero64 = make_array<int64_t>({1}, {0});
    Handle minus1 = make_array<int32_t>({1}, {-1});
    // The temporary Handle lives until the end of the full expression, and values_of copies the
    // elements, so indexing the vector is sound after the array is gone.
    EXPECT_EQ(values_of<int32_t>(run_binary(add_arrays, max32.get(), one32.get()).get())[0],
              std::numeric_limits<int32_t>::min());
    // The int32 operand is widened first, so the wrap happens at the limit of int64 and not at
    // that of int32.
    EXPECT_EQ(values_of<int64_t>(run_binary(add_arrays, max64.get(), one32.get()).get())[0],
              std::numeric_limits<int64_t>::min());
    EXPECT_EQ(values_of<int64_t>(run_binary(subtract_arrays, min64.get(), one32.get()).get())[0],
              std::numeric_limits<int64_t>::max());
    // Widening must carry the sign: the int32 -1 has to arrive as -1 in int64, not as 4294967295.
    Handle d = run_binary(subtract_arrays, minus1.get(), zero64.get());
    EXPECT_EQ(dtype_of(d.get()), I64);
    EXPECT_EQ(values_of<int64_t>(d.get())[0], -1);
}

TEST(AddSubtract, IntegersMeetFloat32InSinglePrecision) {
    // 2^24 + 1 = 16777217 is the first positive integer float32 cannot hold. It lies halfway
    // between 16777216 and 16777218 and rounds to the even neighbour, 16777216.
    Handle big = make_array<int64_t>({1}, {(int64_t{1} << 24) + 1});
    Handle zero = make_array<float>({1}, {0.0f});
    Handle r = run_binary(add_arrays, big.get(), zero.get());
    EXPECT_EQ(dtype_of(r.get()), F32);
    EXPECT_EQ(values_of<float>(r.get())[0], 16777216.0f);
    // With float64 the integer keeps its value.
    Handle zero64 = make_array<double>({1}, {0.0});
    EXPECT_EQ(values_of<double>(run_binary(add_arrays, big.get(), zero64.get()).get())[0], 16777217.0);
    // float32 with float32 stays single: 1 + 2^-24 rounds back to 1.
    Handle one = make_array<float>({1}, {1.0f});
    Handle tiny = make_array<float>({1}, {std::ldexp(1.0f, -24)});
    EXPECT_EQ(values_of<float>(run_binary(add_arrays, one.get(), tiny.get()).get())[0], 1.0f);
}

TEST(AddSubtract, ComplexWithRealOperands) {
    // The negative zero is the probe: -0 + 0 gives +0, so the sign survives only if the imaginary
    // part is carried over without an addition.
    Handle z = make_array<c64>({1}, {c64(1.0f, -0.0f)});
    Handle f0 = make_array<float>({1}, {0.0f});
    Handle i0 = make_array<int32_t>({1}, {0});
    Handle d0 = make_array<double>({1}, {0.0});
    Handle one = make_array<c64>({1}, {c64(1.0f, 0.0f)});
    // Own part type keeps the imaginary -0; every other real adds +0 to it.
    expect_values(run_binary(add_arrays, z.get(), f0.get()).get(), {c128(1, -0.0)}, "c64 + f32");
    expect_values(run_binary(add_arrays, f0.get(), z.get()).get(), {c128(1, -0.0)}, "f32 + c64");
    expect_values(run_binary(add_arrays, z.get(), i0.get()).get(), {c128(1, 0.0)}, "c64 + i32");
    expect_values(run_binary(add_arrays, d0.get(), z.get()).get(), {c128(1, 0.0)}, "f64 + c64");
    // x - z negates the imaginary part from 0; z - x keeps it.
    expect_values(run_binary(subtract_arrays, f0.get(), one.get()).get(), {c128(-1, 0.0)}, "f32 - c64");
    // The imaginary part is 0 - (-0) = +0.
    expect_values(run_binary(subtract_arrays, i0.get(), z.get()).get(), {c128(-1, 0.0)}, "i32 - c64(1,-0)");
    // Here it is -0 - 0 = -0, so subtracting a zero imaginary part and leaving the part alone look
    // the same.
    expect_values(run_binary(subtract_arrays, z.get(), i0.get()).get(), {c128(1, -0.0)}, "c64(1,-0) - i32");
    expect_values(run_binary(subtract_arrays, z.get(), d0.get()).get(), {c128(1, -0.0)}, "c64(1,-0) - f64");
    Handle w = make_array<c128>({1}, {c128(2.0, -0.0)});
    // For complex128 the part type is float64, so the roles swap against complex64: float64 keeps
    // the -0 and float32 turns it into +0.
    expect_values(run_binary(add_arrays, w.get(), d0.get()).get(), {c128(2, -0.0)}, "c128 + f64");
    expect_values(run_binary(add_arrays, w.get(), f0.get()).get(), {c128(2, 0.0)}, "c128 + f32");
    // Two complex operands go part by part.
    Handle u = make_array<c128>({1}, {c128(0.5, 4.0)});
    expect_values(run_binary(subtract_arrays, w.get(), u.get()).get(), {c128(1.5, -4.0)}, "c128 - c128");
    expect_values(run_binary(add_arrays, z.get(), u.get()).get(), {c128(1.5, 4.0)}, "c64 + c128");
}

TEST(AddSubtract, Float64WithComplex64IsWorkedInDoubleAndRoundedOnce) {
    // 1 + 2^-24 is a float32 tie that rounds down to 1; with 2^-40 added in
    // double the sum lies above the tie and rounds up. In single precision
    // the sum would stay 1.
    const double x = 1.0 + std::ldexp(1.0, -24);
    Handle d = make_array<double>({1}, {x});
    Handle z = make_array<c64>({1}, {c64(std::ldexp(1.0f, -40), 1.0f)});
    // Both orders must give the same result. The sum needs 41 significant bits and is exact in
    // double, so the conversion to float32 is the only rounding.
    for (const auto& [p, q] : {std::pair{d.get(), z.get()}, std::pair{z.get(), d.get()}}) {
        const std::vector<c64> got = values_of<c64>(run_binary(add_arrays, p, q).get());
        EXPECT_EQ(got[0].real(), 1.0f + std::ldexp(1.0f, -23));
        EXPECT_EQ(got[0].imag(), 1.0f);
    }
    const std::vector<c64> got = values_of<c64>(run_binary(subtract_arrays, d.get(), z.get()).get());
    EXPECT_EQ(got[0].real(), 1.0f);  // 1 + 2^-24 - 2^-40 lies below the tie
    EXPECT_EQ(got[0].imag(), -1.0f);
}

TEST(AddSubtract, SelfSubtractionGivesZeros) {
    // The infinite element keeps the test from accepting a shortcut that fills in zeros when both
    // handles are the same: infinity minus itself is NaN.
    Handle a = make_array<c64>({2, 2}, {c64(1, 2), c64(-3, 4), c64(kInf, 0), c64(5.5f, -1)});
    Handle r = run_binary(subtract_arrays, a.get(), a.get());
    EXPECT_EQ(dtype_of(r.get()), C64);
    EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{2, 2}));
    const std::vector<c64> v = values_of<c64>(r.get());
    EXPECT_EQ(v[0], c64(0, 0));
    EXPECT_EQ(v[1], c64(0, 0));
    EXPECT_TRUE(std::isnan(v[2].real()));
    EXPECT_EQ(v[3], c64(0, 0));
}

TEST(AddSubtract, MixedKindsKeepTheirTypeWhenBroadcast) {
    Handle f = make_array<float>({2, 1}, {1.5f, 2.5f});
    Handle i = make_array<int64_t>({3}, {1, 2, 3});
    // Each row of f meets the whole of i: 1.5 + {1, 2, 3}, then 2.5 + {1, 2, 3}. The result stays
    // float32 although int64 is the wider type.
    Handle r = run_binary(add_arrays, f.get(), i.get());
    EXPECT_EQ(dtype_of(r.get()), F32);
    EXPECT_EQ(values_of<float>(r.get()), (std::vector<float>{2.5f, 3.5f, 4.5f, 3.5f, 4.5f, 5.5f}));
    Handle d = make_array<double>({3}, {1, 2, 3});
    Handle z = make_array<c64>({2, 1}, {c64(0, 1), c64(0, -1)});
    Handle s = run_binary(subtract_arrays, d.get(), z.get());
    EXPECT_EQ(dtype_of(s.get()), C64);
    expect_values(s.get(), {c128(1, -1), c128(2, -1), c128(3, -1), c128(1, 1), c128(2, 1), c128(3, 1)}, "f64 - c64");
}

// ---- Multiplication ----------------------------------------------------------------------

TEST(Multiply, IntegerProductsWrap) {
    Handle max32 = make_array<int32_t>({2}, {std::numeric_limits<int32_t>::max(), 1 << 16});
    Handle b = make_array<int32_t>({2}, {2, 1 << 16});
    // Products are kept modulo 2^32: (2^31 - 1) * 2 = 2^32 - 2 reads as -2, and 2^16 * 2^16 = 2^32
    // leaves 0.
    EXPECT_EQ(values_of<int32_t>(run_binary(multiply_arrays, max32.get(), b.get()).get()), (std::vector<int32_t>{-2, 0}));
    Handle m1 = make_array<int32_t>({1}, {-1});
    Handle big = make_array<int64_t>({1}, {int64_t{1} << 40});
    Handle r = run_binary(multiply_arrays, m1.get(), big.get());
    EXPECT_EQ(dtype_of(r.get()), I64);
    EXPECT_EQ(values_of<int64_t>(r.get())[0], -(int64_t{1} << 40));
    Handle huge = make_array<int64_t>({1}, {std::numeric_limits<int64_t>::min()});
    // The true product is 2^63, one more than int64 can hold, and wraps back to the minimum.
    EXPECT_EQ(values_of<int64_t>(run_binary(multiply_arrays, huge.get(), m1.get()).get())[0],
              std::numeric_limits<int64_t>::min());
}

TEST(Multiply, RealConversions) {
    Handle big = make_array<int64_t>({1}, {(int64_t{1} << 24) + 1});
    Handle one = make_array<float>({1}, {1.0f});
    Handle r = run_binary(multiply_arrays, big.get(), one.get());
    EXPECT_EQ(dtype_of(r.get()), F32);
    EXPECT_EQ(values_of<float>(r.get())[0], 16777216.0f);
}

TEST(Multiply, ComplexWithItsOwnPartTypeScales) {
    // The infinity tells the two ways of working apart. Scaling by 2 gives inf + 2i; the full
    // product with 2 + 0i has the imaginary part inf * 0 + 1 * 2, which is NaN.
    Handle z = make_array<c64>({1}, {c64(std::numeric_limits<float>::infinity(), 1.0f)});
    Handle two_f = make_array<float>({1}, {2.0f});
    Handle two_i = make_array<int32_t>({1}, {2});
    expect_values(run_binary(multiply_arrays, z.get(), two_f.get()).get(), {c128(kInf, 2.0)}, "c64 x f32");
    expect_values(run_binary(multiply_arrays, two_f.get(), z.get()).get(), {c128(kInf, 2.0)}, "f32 x c64");
    // Any other real takes part as x + 0i: infinity times 0 is NaN.
    expect_values(run_binary(multiply_arrays, z.get(), two_i.get()).get(), {c128(kInf, kNaN)}, "c64 x i32");
    Handle w = make_array<c128>({1}, {c128(kInf, 1.0)});
    Handle two_d = make_array<double>({1}, {2.0});
    expect_values(run_binary(multiply_arrays, w.get(), two_d.get()).get(), {c128(kInf, 2.0)}, "c128 x f64");
    expect_values(run_binary(multiply_arrays, w.get(), two_f.get()).get(), {c128(kInf, kNaN)}, "c128 x f32");
    // Scaling carries the sign of the real into a zero imaginary part; the full
    // product adds x * 0 and 0 * u.
    Handle four = make_array<c64>({1}, {c64(4, 0)});
    Handle m2f = make_array<float>({1}, {-2.0f});
    Handle m2i = make_array<int32_t>({1}, {-2});
    // Scaling gives the imaginary part -2 * 0 = -0. In the full product of the next check it is -2
    // * 0 + 0 * 4 = -0 + 0 = +0.
    expect_values(run_binary(multiply_arrays, m2f.get(), four.get()).get(), {c128(-8, -0.0)}, "f32 -2 x c64 4");
    expect_values(run_binary(multiply_arrays, m2i.get(), four.get()).get(), {c128(-8, 0.0)}, "i32 -2 x c64 4");
}

TEST(Multiply, ComplexProductsUseThePlainFormula) {
    Handle a = make_array<c128>({2}, {c128(1, 2), c128(kInf, 0)});
    Handle b = make_array<c128>({2}, {c128(3, 4), c128(0, 1)});
    // (1+2i)(3+4i) = -5 + 10i; (inf + 0i)(0 + 1i) = (inf*0 - 0*1) + (inf*1 + 0*0)i = NaN + inf i.
    expect_values(run_binary(multiply_arrays, a.get(), b.get()).get(), {c128(-5, 10), c128(kNaN, kInf)}, "c128 x c128");
    Handle c = make_array<c64>({2}, {c64(1, 2), c64(0.5f, -1)});
    Handle r = run_binary(multiply_arrays, c.get(), b.get());
    EXPECT_EQ(dtype_of(r.get()), C128);
    // The second element is (0.5 - 1i)(0 + 1i): real part 0.5 * 0 - (-1 * 1) = 1, imaginary part
    // 0.5 * 1 + (-1 * 0) = 0.5.
    expect_values(r.get(), {c128(-5, 10), c128(1, 0.5)}, "c64 x c128");
}

TEST(Multiply, Float64WithComplex64RoundsTheDoubleProductOnce) {
    // Covers equal shapes and a one-element operand on either side; each combination yields three
    // elements, and the rounding must not depend on which one is used.
    for (const auto& [ashape, bshape] :
         {std::pair<std::vector<int64_t>, std::vector<int64_t>>{{3}, {3}}, {{3}, {1}}, {{1}, {3}}}) {
        Handle d = make_array<double>(ashape, std::vector<double>(static_cast<std::size_t>(ashape[0]), 0.3));
        Handle z = make_array<c64>(bshape, std::vector<c64>(static_cast<std::size_t>(bshape[0]), c64(3, 0)));
        for (const auto& [x, y] : {std::pair{d.get(), z.get()}, std::pair{z.get(), d.get()}}) {
            Handle r = run_binary(multiply_arrays, x, y);
            EXPECT_EQ(dtype_of(r.get()), C64);
            for (const c64 v : values_of<c64>(r.get())) {
                EXPECT_EQ(v.real(), static_cast<float>(0.3 * 3.0));
                EXPECT_EQ(v.real(), 0.9f);
                EXPECT_NE(v.real(), 0.3f * 3.0f);  // 0.90000004 in single precision
                EXPECT_EQ(v.imag(), 0.0f);
            }
        }
    }
}

// ---- Division ------------------------------------------------------------------------------

TEST(Divide, IntegersGiveFloat64) {
    struct Case {
        int32_t da, db;
        double a, b, want;
    };
    // An integer divided by zero is no error: the operands become float64 first, so the result is
    // an infinity or NaN, and the loop also checks that the error record stays clear.
    const Case cases[] = {
        {I32, I32, 7, 2, 3.5},   {I32, I32, -1, 0, -kInf}, {I64, I64, 0, 0, kNaN},
        {I32, I64, 1, 0, kInf},  {I64, I32, -9, 4, -2.25},
    };
    for (const Case& c : cases) {
        Handle a = make_numbers(c.da, {1}, {c.a});
        Handle b = make_numbers(c.db, {1}, {c.b});
        Handle out;
        ASSERT_EQ(divide_arrays(a.get(), b.get(), out.out()), QUVO_OK);
        EXPECT_EQ(dtype_of(out.get()), F64);
        EXPECT_TRUE(same_double(values_of<double>(out.get())[0], c.want)) << c.a << " / " << c.b;
        EXPECT_EQ(get_last_error_code(), QUVO_OK);
    }
    Handle big = make_array<int64_t>({1}, {(int64_t{1} << 53) + 1});
    Handle one = make_array<int64_t>({1}, {1});
    // 2^53 + 1 does not fit in a double; it is halfway between two neighbours and rounds to the
    // even one, 2^53.
    EXPECT_EQ(values_of<double>(run_binary(divide_arrays, big.get(), one.get()).get())[0], 9007199254740992.0);
}

TEST(Divide, RealQuotients) {
    Handle three = make_array<float>({1}, {3.0f});
    Handle zero = make_array<int32_t>({1}, {0});
    Handle r = run_binary(divide_arrays, three.get(), zero.get());
    EXPECT_EQ(dtype_of(r.get()), F32);
    EXPECT_EQ(values_of<float>(r.get())[0], std::numeric_limits<float>::infinity());
    // float32 / float32 is a single-precision quotient.
    Handle one = make_array<float>({1}, {1.0f});
    EXPECT_EQ(values_of<float>(run_binary(divide_arrays, one.get(), three.get()).get())[0], 1.0f / rtf(3.0f));
    Handle neg0 = make_array<double>({1}, {-0.0});
    Handle two = make_array<double>({1}, {2.0});
    // The sign of a zero divisor counts: 2 / -0 is negative infinity.
    EXPECT_TRUE(same_double(values_of<double>(run_binary(divide_arrays, two.get(), neg0.get()).get())[0], -kInf));
}

TEST(Divide, ComplexQuotients) {
    struct Case {
        c128 a, b, want;
    };
    // Expected values follow division scaled by the larger part of the divisor. For (1+2i)/(3+4i)
    // the ratio is 3/4 = 0.75 and the denominator 4 + 3 * 0.75 = 6.25, giving 2.75 / 6.25 and 0.5
    // / 6.25. The first row spells this out because the comparison is exact, so a formula that
    // rounds differently would fail. A zero divisor divides each part by zero instead, hence inf +
    // NaN i for 1 + 0i.
    const Case cases[] = {
        {{1, 2}, {3, 4}, {(1 * 0.75 + 2) / 6.25, (2 * 0.75 - 1) / 6.25}},
        {{1, 1}, {0, 0}, {kInf, kInf}},
        {{1, 0}, {0, 0}, {kInf, kNaN}},
        {{0, 0}, {0, 0}, {kNaN, kNaN}},
        {{1, 1}, {kInf, 0}, {0, 0}},
        {{1, 1}, {kInf, kInf}, {kNaN, kNaN}},
        {{1, 1}, {kNaN, 1}, {kNaN, kNaN}},
        {{1, 1}, {1, kNaN}, {kNaN, kNaN}},
        {{4, 2}, {2, 0}, {2, 1}},
        {{4, 2}, {0, 2}, {1, -2}},
        {{-1, 3}, {-2, 1}, {1, -1}},
    };
    for (const Case& c : cases) {
        Handle a = make_array<c128>({1}, {c.a});
        Handle b = make_array<c128>({1}, {c.b});
        expect_values(run_binary(divide_arrays, a.get(), b.get()).get(), {c.want}, str(c.a) + " / " + str(c.b));
    }
    // The worked value within rounding.
    Handle a = make_array<c128>({1}, {c128(1, 2)});
    Handle b = make_array<c128>({1}, {c128(3, 4)});
    const c128 q = values_of<c128>(run_binary(divide_arrays, a.get(), b.get()).get())[0];
    // Doubles near 0.44 are about 5.6e-17 apart, so the tolerance allows one step of rounding and
    // no more.
    EXPECT_NEAR(q.real(), 0.44, 1e-16);
    EXPECT_NEAR(q.imag(), 0.08, 1e-16);
}

TEST(Divide, UndefinedComplexQuotientIsThePositiveQuietNaN) {
    Handle a = make_array<c128>({2}, {c128(0, 0), c128(1, 1)});
    // The NaN in the second divisor has its sign flipped, so a NaN merely passed through from the
    // operand would show in the sign bit. The exact patterns are compared below because
    // same_double accepts any NaN.
    Handle b = make_array<c128>({2}, {c128(0, 0), c128(-kNaN, 0)});
    Handle r = run_binary(divide_arrays, a.get(), b.get());
    const std::vector<c128> v = values_of<c128>(r.get());
    // (0 + 0i) / (0 + 0i) takes the zero-divisor path: the IEEE 0/0 of the platform.
    EXPECT_TRUE(std::isnan(v[0].real()) && std::isnan(v[0].imag()));
    EXPECT_EQ(std::bit_cast<uint64_t>(v[1].real()), 0x7FF8000000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(v[1].imag()), 0x7FF8000000000000ull);
    Handle f = make_array<c64>({1}, {c64(1, 1)});
    Handle inf = make_array<c64>({1}, {c64(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity())});
    // Infinity in both parts of the divisor leaves no defined quotient, so this reaches the NaN
    // result in single precision without a NaN in the operands.
    const c64 w = values_of<c64>(run_binary(divide_arrays, f.get(), inf.get()).get())[0];
    EXPECT_EQ(std::bit_cast<uint32_t>(w.real()), 0x7FC00000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(w.imag()), 0x7FC00000u);
}

TEST(Divide, RealAndComplexOperandsMeetInTheResultType) {
    // A float32 NaN divisor gives NaN + NaN i.
    Handle z = make_array<c64>({1}, {c64(1, 2)});
    Handle nan = make_array<float>({1}, {std::nanf("")});
    expect_values(run_binary(divide_arrays, z.get(), nan.get()).get(), {c128(kNaN, kNaN)}, "c64 / NaN");
    // float64 1e300 becomes +inf + 0i in complex64 before the quotient.
    Handle big = make_array<double>({1}, {1e300});
    Handle one = make_array<c64>({1}, {c64(1, 0)});
    Handle r = run_binary(divide_arrays, big.get(), one.get());
    EXPECT_EQ(dtype_of(r.get()), C64);
    // With the divisor 1 + 0i the ratio is 0 and the denominator 1: the real part is (inf + 0 * 0)
    // / 1 = inf, the imaginary part (0 - inf * 0) / 1 = NaN.
    expect_values(r.get(), {c128(kInf, kNaN)}, "1e300 / c64(1, 0)");
    // A real divisor takes the path of x + 0i.
    Handle w = make_array<c128>({2}, {c128(3, -6), c128(1, 1)});
    Handle two = make_array<int32_t>({2}, {3, 0});
    expect_values(run_binary(divide_arrays, w.get(), two.get()).get(), {c128(1, -2), c128(kInf, kInf)}, "c128 / i32");
    Handle six = make_array<int64_t>({1}, {6});
    Handle d = make_array<c128>({1}, {c128(0, 2)});
    // The divisor 0 + 2i has ratio 0 and denominator 2, so the real part is (6 * 0 + 0) / 2 = 0
    // and the imaginary part (0 * 0 - 6) / 2 = -3.
    expect_values(run_binary(divide_arrays, six.get(), d.get()).get(), {c128(0, -3)}, "i64 / c128");
}

TEST(Divide, ScalingByAOneElementArray) {
    std::vector<double> v(12);
    // Runs from -4 to 7 and so includes 0 at index 4, where both the quotient and the product with
    // -2 must be -0.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) - 4.0;
    Handle a = make_array<double>({3, 4}, v);
    // Three ways to hold a single element. None has a higher rank than a, so the result keeps the
    // shape {3, 4}.
    for (const std::vector<int64_t>& s : {std::vector<int64_t>{}, std::vector<int64_t>{1}, {1, 1}}) {
        Handle k = make_array<double>(s, {-2.0});
        Handle q = run_binary(divide_arrays, a.get(), k.get());
        // The single element stands on the left here and on the right in the division, so both
        // operand positions are covered.
        Handle p = run_binary(multiply_arrays, k.get(), a.get());
        EXPECT_EQ(shape_of(q.get()), (std::vector<int64_t>{3, 4}));
        const std::vector<double> qv = values_of<double>(q.get());
        const std::vector<double> pv = values_of<double>(p.get());
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_TRUE(same_double(qv[i], v[i] / -2.0)) << i;
            EXPECT_TRUE(same_double(pv[i], v[i] * -2.0)) << i;
        }
    }
}
