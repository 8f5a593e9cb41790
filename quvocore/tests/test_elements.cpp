// Element access by flat index and by index vector, numbers and strings.
#include "quvo_test_support.hpp"

#include <functional>
#include <limits>

using namespace quvo_test;

namespace {

// expect_error compares these messages whole, so a change of a single character in the wording
// fails the tests that use them.
const char* const kNotFloat =
    "get_element_float64: array is not a float type. Use get_element_int64 or get_element_complex128 instead.";
const char* const kNotInt =
    "get_element_int64: array is not an integer type. Use get_element_float64 or get_element_complex128 instead.";
const char* const kNotComplex =
    "get_element_complex128: array is not a complex type. Use get_element_float64 or get_element_int64 instead.";
const char* const kSetNotFloat =
    "set_element_float64: array is not a float type. Use set_element_int64 or set_element_complex128 instead.";
const char* const kSetNotInt =
    "set_element_int64: array is not an integer type. Use set_element_float64 or set_element_complex128 instead.";
// The complex setter also takes float and integer arrays, so its refusal speaks of a numeric type
// and points to the string setters.
const char* const kSetComplexOnString =
    "set_element_complex128: array is not a numeric type. Use set_element_string or set_element_string_len instead.";

// For QUVO_DTYPE_STRING all three predicates are false; the tests rely on that to treat strings as
// the remaining case.
bool is_float(int32_t d) { return d == QUVO_DTYPE_FLOAT32 || d == QUVO_DTYPE_FLOAT64; }
bool is_int(int32_t d) { return d == QUVO_DTYPE_INT32 || d == QUVO_DTYPE_INT64; }
bool is_complex(int32_t d) { return d == QUVO_DTYPE_COMPLEX64 || d == QUVO_DTYPE_COMPLEX128; }

// A string element read back through get_element_string, freed here.
std::string read_string(quvo_handle_t h, int64_t index) {
    char* text = nullptr;
    int32_t length = -1;
    check_ok(get_element_string(h, index, &text, &length), "get_element_string");
    // The copy goes by the reported length and not up to the first zero byte, so text with
    // embedded zeros comes back whole.
    std::string s(text, static_cast<std::size_t>(length));
    // The terminator sits at text[length], one byte past the counted text. It is read before the
    // buffer is freed, and the throw waits until after the free, so a missing terminator does not
    // leak the buffer.
    const bool terminated = text[length] == '\0';
    free_string(text);
    if (!terminated) throw std::runtime_error("text without terminating zero");
    return s;
}

// Checks the returned status against the error record as well as against the expected code. The
// record holds the latest failure, so this must run before another call can change it; passing the
// call itself as the first argument works because arguments are evaluated before the body. The
// text in what only labels the failure output.
void expect_error(quvo_status_t st, quvo_status_t code, const std::string& message, const std::string& what = {}) {
    EXPECT_EQ(st, code) << what;
    EXPECT_EQ(last_error().code, code) << what;
    EXPECT_EQ(last_error().message, message) << what;
}

// Says something only if the record held a failure before the call under test, which is why
// several tests run dirty_record first.
void expect_cleared() {
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
}

// Puts a failure into the record so that a later success must clear it.
void dirty_record() { free_array(nullptr); }

// The parameter is the dtype code. The fixture holds no state, so a test builds its own array and
// writes cannot carry over to the next dtype.
class ElementsEveryType : public ::testing::TestWithParam<int32_t> {};

}  // namespace

// ---- Numbers by flat index ------------------------------------------------------

TEST_P(ElementsEveryType, FlatReadersAcceptOnlyTheirKind) {
    const int32_t d = GetParam();
    // The expected values here rely on make_any filling numeric arrays with 1. Flat index 3 is the
    // last of the 2 x 2 elements and valid for every dtype, so a refusal can only come from the
    // type.
    Handle h = make_any(d, {2, 2});
    // The outputs start at -7, which differs from the fill value, so a refused call that still
    // wrote something would be noticed.
    double f = -7.0;
    int64_t i = -7;
    double re = -7.0, im = -7.0;

    // Without this failure expect_cleared would pass even if the getter left the record alone.
    dirty_record();
    const quvo_status_t sf = get_element_float64(h.get(), 3, &f);
    if (is_float(d)) {
        EXPECT_EQ(sf, QUVO_OK);
        EXPECT_EQ(f, 1.0);
        expect_cleared();
    } else {
        expect_error(sf, QUVO_ERR_RUNTIME, kNotFloat, dtype_name(d));
        EXPECT_EQ(f, -7.0);
    }

    dirty_record();
    const quvo_status_t si = get_element_int64(h.get(), 3, &i);
    if (is_int(d)) {
        EXPECT_EQ(si, QUVO_OK);
        EXPECT_EQ(i, 1);
        expect_cleared();
    } else {
        expect_error(si, QUVO_ERR_RUNTIME, kNotInt, dtype_name(d));
        EXPECT_EQ(i, -7);
    }

    dirty_record();
    // Real arrays are not widened to complex here: a float64 array is refused just like an integer
    // or string one, and both outputs must stay untouched.
    const quvo_status_t sc = get_element_complex128(h.get(), 3, &re, &im);
    if (is_complex(d)) {
        EXPECT_EQ(sc, QUVO_OK);
        EXPECT_EQ(re, 1.0);
        EXPECT_EQ(im, 0.0);
        expect_cleared();
    } else {
        expect_error(sc, QUVO_ERR_RUNTIME, kNotComplex, dtype_name(d));
        EXPECT_EQ(re, -7.0);
        EXPECT_EQ(im, -7.0);
    }
}

TEST_P(ElementsEveryType, FlatWritersAcceptOnlyTheirKind) {
    const int32_t d = GetParam();
    Handle h = make_any(d, {3});
    // 2.5 has an exact float32 form, so the value read back can be compared without a tolerance.
    const quvo_status_t sf = set_element_float64(h.get(), 1, 2.5);
    if (is_float(d)) {
        EXPECT_EQ(sf, QUVO_OK);
        double v = 0;
        check_ok(get_element_float64(h.get(), 1, &v), "get");
        EXPECT_EQ(v, 2.5);
    } else {
        expect_error(sf, QUVO_ERR_RUNTIME, kSetNotFloat, dtype_name(d));
    }
    // Writes slot 2 and not slot 1, so that slot 1 has been the target of the float setter alone
    // when the last block reads it. The negative value also has to survive the way through int32
    // storage.
    const quvo_status_t si = set_element_int64(h.get(), 2, -9);
    if (is_int(d)) {
        EXPECT_EQ(si, QUVO_OK);
        int64_t v = 0;
        check_ok(get_element_int64(h.get(), 2, &v), "get");
        EXPECT_EQ(v, -9);
    } else {
        expect_error(si, QUVO_ERR_RUNTIME, kSetNotInt, dtype_name(d));
    }
    // A refused call leaves the array as it was.
    if (!is_float(d) && !is_int(d) && d != QUVO_DTYPE_STRING) {
        // Only the two complex dtypes get past the condition. Both setters refused them, so
        // element 1 must still hold the fill value 1.
        double re = 0, im = 0;
        check_ok(get_element_complex128(h.get(), 1, &re, &im), "get");
        EXPECT_EQ(re, 1.0);
    }
}

TEST_P(ElementsEveryType, SetComplex128ConvertsOrRefusesStrings) {
    const int32_t d = GetParam();
    Handle h = make_any(d, {2});
    // One call serves all dtypes: complex arrays keep both parts, real arrays take the real part
    // and drop 5.0 without an error, and integer arrays cut 2.9 down to 2.
    const quvo_status_t st = set_element_complex128(h.get(), 0, 2.9, 5.0);
    switch (d) {
        // The stored value is 2.9 rounded to float, so it is compared with 2.9f; the double 2.9
        // would not be equal.
        case QUVO_DTYPE_FLOAT32: EXPECT_EQ(values_of<float>(h.get())[0], 2.9f); break;
        case QUVO_DTYPE_FLOAT64: EXPECT_EQ(values_of<double>(h.get())[0], 2.9); break;
        case QUVO_DTYPE_COMPLEX64: EXPECT_EQ(values_of<c64>(h.get())[0], c64(2.9f, 5.0f)); break;
        case QUVO_DTYPE_COMPLEX128: EXPECT_EQ(values_of<c128>(h.get())[0], c128(2.9, 5.0)); break;
        case QUVO_DTYPE_INT32: EXPECT_EQ(values_of<int32_t>(h.get())[0], 2); break;
        case QUVO_DTYPE_INT64: EXPECT_EQ(values_of<int64_t>(h.get())[0], 2); break;
        default:
            // Refused like the other numeric setters rather than reported as done.
            expect_error(st, QUVO_ERR_RUNTIME, kSetComplexOnString);
            // The refused write must leave the element empty. The return then skips the success
            // checks below, which hold for the numeric dtypes only.
            EXPECT_EQ(read_string(h.get(), 0), "");
            return;
    }
    EXPECT_EQ(st, QUVO_OK);
    expect_cleared();
}

TEST_P(ElementsEveryType, FlatIndexOutsideTheStorageIsRefused) {
    const int32_t d = GetParam();
    Handle h = make_any(d, {2, 3});
    // The shape gives 6 elements, so 6 is the first index past the end and -1 the first below the
    // start. The largest int64 would overflow if it were multiplied by an element size before
    // being compared with the bound.
    for (const int64_t bad : {int64_t{6}, int64_t{-1}, std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(std::to_string(bad));
        double f = 0;
        int64_t i = 0;
        double re = 0, im = 0;
        char* text = nullptr;
        int32_t len = -1;
        quvo_status_t st;
        // The getter is picked to match the dtype; otherwise the type refusal could hide the index
        // error this test is after.
        if (is_float(d)) st = get_element_float64(h.get(), bad, &f);
        else if (is_int(d)) st = get_element_int64(h.get(), bad, &i);
        else if (is_complex(d)) st = get_element_complex128(h.get(), bad, &re, &im);
        else st = get_element_string(h.get(), bad, &text, &len);
        // The flat accessors report a bad index as QUVO_ERR_RUNTIME, while the index-vector
        // functions use QUVO_ERR_OUT_OF_BOUNDS with the same text.
        expect_error(st, QUVO_ERR_RUNTIME, "Index out of bounds");
        // text and len are handed over only on the string branch, so for numeric dtypes these two
        // checks hold by themselves.
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(len, -1);
        // The setter has to fit the dtype as well. Strings need their own branch before the last
        // one, because the complex setter would refuse them for their type.
        if (is_float(d)) st = set_element_float64(h.get(), bad, 1.0);
        else if (is_int(d)) st = set_element_int64(h.get(), bad, 1);
        else if (d == QUVO_DTYPE_STRING) st = set_element_string(h.get(), bad, "x");
        else st = set_element_complex128(h.get(), bad, 1.0, 1.0);
        expect_error(st, QUVO_ERR_RUNTIME, "Index out of bounds");
    }
    // The last element is still reachable.
    if (d == QUVO_DTYPE_STRING) EXPECT_EQ(set_element_string_len(h.get(), 5, "z", 1), QUVO_OK);
    else EXPECT_EQ(set_element_complex128(h.get(), 5, 1.0, 0.0), QUVO_OK);
}

// GoogleTest expands parameterised suites at start-up, so the TEST_P cases further down in this
// suite also run for each dtype listed here.
INSTANTIATE_TEST_SUITE_P(AllTypes, ElementsEveryType, ::testing::ValuesIn(kAllDtypes), DtypeName());

TEST(Elements, ConversionsOfTheFlatAccessors) {
    Handle f32 = make_filled<float>({3});
    ASSERT_EQ(set_element_float64(f32.get(), 0, 0.1), QUVO_OK);
    double v = 0;
    // 0.1 is rounded to the nearest float when stored and widened again when read. The long
    // literal below is the exact value of that float, so the check is exact.
    ASSERT_EQ(get_element_float64(f32.get(), 0, &v), QUVO_OK);
    EXPECT_EQ(v, static_cast<double>(0.1f));
    EXPECT_EQ(v, 0.100000001490116119384765625);
    // 1e40 lies beyond the float range of about 3.4e38. The setter still reports success and the
    // element becomes infinity.
    ASSERT_EQ(set_element_float64(f32.get(), 1, 1e40), QUVO_OK);
    EXPECT_EQ(values_of<float>(f32.get())[1], std::numeric_limits<float>::infinity());
    // The imaginary part 1.0 is dropped without an error, because the target array is real.
    ASSERT_EQ(set_element_complex128(f32.get(), 2, -2.9, 1.0), QUVO_OK);
    EXPECT_EQ(values_of<float>(f32.get())[2], -2.9f);

    Handle i32 = make_filled<int32_t>({3});
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1. The int32 setter is expected to keep those
    // bits and report success, not to refuse a value that does not fit.
    ASSERT_EQ(set_element_int64(i32.get(), 0, 4294967297), QUVO_OK);
    ASSERT_EQ(set_element_int64(i32.get(), 1, -1), QUVO_OK);
    // Truncation goes toward zero: -2.9 becomes -2, where rounding down would give -3.
    ASSERT_EQ(set_element_complex128(i32.get(), 2, -2.9, 5.0), QUVO_OK);
    EXPECT_EQ(values_of<int32_t>(i32.get()), (std::vector<int32_t>{1, -1, -2}));
    int64_t i = 0;
    ASSERT_EQ(get_element_int64(i32.get(), 1, &i), QUVO_OK);
    EXPECT_EQ(i, -1);  // sign-extended

    Handle i64 = make_filled<int64_t>({1});
    // The lowest int64 value must come back unchanged through the setter and getter pair.
    ASSERT_EQ(set_element_int64(i64.get(), 0, std::numeric_limits<int64_t>::min()), QUVO_OK);
    ASSERT_EQ(get_element_int64(i64.get(), 0, &i), QUVO_OK);
    EXPECT_EQ(i, std::numeric_limits<int64_t>::min());

    Handle c = make_filled<c64>({1});
    // Each part is narrowed to float on its own, so the values read back are the widened floats
    // and not 0.1 and -0.2 as doubles.
    ASSERT_EQ(set_element_complex128(c.get(), 0, 0.1, -0.2), QUVO_OK);
    double re = 0, im = 0;
    ASSERT_EQ(get_element_complex128(c.get(), 0, &re, &im), QUVO_OK);
    EXPECT_EQ(re, static_cast<double>(0.1f));
    EXPECT_EQ(im, static_cast<double>(-0.2f));
}

// ---- Numbers by index vector ---------------------------------------------------

TEST_P(ElementsEveryType, IndexVectorReadAndWrite) {
    const int32_t d = GetParam();
    Handle h = make_any(d, {2, 3, 4});
    // In a 2 x 3 x 4 array this is flat position 1 * 12 + 2 * 4 + 3 = 23, the last of 24 elements.
    const int64_t idx[] = {1, 2, 3};
    double out = -7;
    // Unlike the flat readers, this one converts: float, integer and complex arrays all give a
    // double, here 1.0 from the fill value, and strings alone are refused.
    const quvo_status_t sg = get_element_multidim(h.get(), 3, idx, &out);
    if (d == QUVO_DTYPE_STRING) {
        expect_error(sg, QUVO_ERR_RUNTIME, "Unsupported array type");
        EXPECT_EQ(out, -7);
    } else {
        EXPECT_EQ(sg, QUVO_OK);
        EXPECT_EQ(out, 1.0);
    }
    const quvo_status_t ss = set_element_multidim(h.get(), 3, idx, -3.75);
    // Writing accepts fewer types than reading. A complex array can be read as a double but
    // refuses a double, so for it, as for strings, there is nothing to read back.
    if (d == QUVO_DTYPE_STRING || is_complex(d)) {
        expect_error(ss, QUVO_ERR_RUNTIME, "Cannot assign a real double value to this array type");
        return;
    }
    ASSERT_EQ(ss, QUVO_OK);
    expect_cleared();
    // Element (1, 2, 3) is the last of the storage; integers truncate toward zero.
    double back = 0;
    ASSERT_EQ(get_element_multidim(h.get(), 3, idx, &back), QUVO_OK);
    // -3.75 is exact in float32 too, so both float dtypes return it unchanged, while the integer
    // dtypes return -3.
    EXPECT_EQ(back, is_int(d) ? -3.0 : -3.75);
    // The first element must still hold 1, which shows that the write did not land at the start of
    // the storage.
    const int64_t first[] = {0, 0, 0};
    ASSERT_EQ(get_element_multidim(h.get(), 3, first, &back), QUVO_OK);
    EXPECT_EQ(back, 1.0);
}

TEST_P(ElementsEveryType, IndexCheckComesBeforeTheTypeRefusal) {
    const int32_t d = GetParam();
    // The three extents differ, so a check against the wrong axis shows: index 2 fits the second
    // and third axis but not the first.
    Handle h = make_any(d, {2, 3, 5});
    struct Case {
        std::vector<int64_t> idx;
        // The count is kept apart from the vector so that -1 can be passed along with a real
        // pointer.
        int32_t n;
        quvo_status_t code;
        const char* message;
    };
    // A wrong count is QUVO_ERR_RUNTIME, a wrong index with the right count
    // QUVO_ERR_OUT_OF_BOUNDS. {0, 0, 5} would be flat position 5, well inside the 30 elements, so
    // the bounds have to be checked axis by axis and not on the flat position.
    const Case cases[] = {
        {{0, 0}, 2, QUVO_ERR_RUNTIME, "Number of indices does not match array dimensions"},
        {{0, 0, 0, 0}, 4, QUVO_ERR_RUNTIME, "Number of indices does not match array dimensions"},
        {{0, 0, 0}, -1, QUVO_ERR_RUNTIME, "Number of indices does not match array dimensions"},
        {{0, 0, 5}, 3, QUVO_ERR_OUT_OF_BOUNDS, "Index out of bounds"},
        {{0, 0, -1}, 3, QUVO_ERR_OUT_OF_BOUNDS, "Index out of bounds"},
        {{2, 0, 0}, 3, QUVO_ERR_OUT_OF_BOUNDS, "Index out of bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " indices, last " + std::to_string(c.idx.back()));
        double out = -7;
        // The same code and message are expected for every dtype, even where the function would
        // refuse the type. That is what shows the order of the checks, here and for the three
        // calls below.
        expect_error(get_element_multidim(h.get(), c.n, c.idx.data(), &out), c.code, c.message);
        EXPECT_EQ(out, -7);
        expect_error(set_element_multidim(h.get(), c.n, c.idx.data(), 2.0), c.code, c.message);
        char* text = nullptr;
        int32_t len = -1;
        expect_error(get_element_string_multidim(h.get(), c.n, c.idx.data(), &text, &len), c.code, c.message);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(len, -1);
        expect_error(set_element_string_multidim(h.get(), c.n, c.idx.data(), "x"), c.code, c.message);
    }
    // With a valid vector the string functions report the type.
    if (d != QUVO_DTYPE_STRING) {
        const int64_t ok[] = {1, 2, 4};
        char* text = nullptr;
        int32_t len = -1;
        // The index (1, 2, 4) is the last valid one, so only the type is left to refuse. The
        // string functions report that as QUVO_ERR_TYPE_MISMATCH, while the numeric accessors use
        // QUVO_ERR_RUNTIME for a wrong type.
        expect_error(get_element_string_multidim(h.get(), 3, ok, &text, &len), QUVO_ERR_TYPE_MISMATCH,
                     "get_element_string_multidim: array is not a string type");
        expect_error(set_element_string_multidim(h.get(), 3, ok, "x"), QUVO_ERR_TYPE_MISMATCH,
                     "set_element_string_multidim: array is not a string type");
    }
}

TEST(Elements, IndexVectorPositionsAreRowMajor) {
    // Each element holds its own flat position, so a value read by index vector tells which
    // position was reached.
    std::vector<double> values(24);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    Handle h = make_array<double>({2, 3, 4}, values);
    for (int64_t i = 0; i < 2; ++i)
        for (int64_t j = 0; j < 3; ++j)
            for (int64_t k = 0; k < 4; ++k) {
                const int64_t idx[] = {i, j, k};
                double out = -1;
                ASSERT_EQ(get_element_multidim(h.get(), 3, idx, &out), QUVO_OK);
                // The steps are 12 = 3 * 4 for the first axis, 4 for the second and 1 for the
                // last; (1, 0, 2) must give 14.
                EXPECT_EQ(out, static_cast<double>(i * 12 + j * 4 + k));
            }
    // Axes of extent 1 take index 0 only.
    Handle thin = make_filled<int32_t>({1, 3, 1}, 4);
    const int64_t ok[] = {0, 2, 0};
    const int64_t bad[] = {0, 2, 1};
    double out = 0;
    EXPECT_EQ(get_element_multidim(thin.get(), 3, ok, &out), QUVO_OK);
    EXPECT_EQ(out, 4.0);
    EXPECT_EQ(get_element_multidim(thin.get(), 3, bad, &out), QUVO_ERR_OUT_OF_BOUNDS);
}

TEST(Elements, IndexVectorConversions) {
    // Reading a complex element as a double keeps the real part 3.0 and drops the imaginary 4.0
    // without an error.
    Handle z = make_filled<c128>({2}, c128(3.0, 4.0));
    Handle z64 = make_filled<c64>({1}, c64(0.1f, 9.0f));
    // 2^53 + 1 is the first positive integer a double cannot hold. The read rounds it to
    // 9007199254740992 and still reports success, so large int64 values need get_element_int64 to
    // come back exactly.
    Handle big = make_filled<int64_t>({1}, (int64_t{1} << 53) + 1);
    Handle f32 = make_filled<float>({1});
    Handle i32 = make_filled<int32_t>({1});
    const int64_t i0[] = {0};
    double out = 0;
    ASSERT_EQ(get_element_multidim(z.get(), 1, i0, &out), QUVO_OK);
    EXPECT_EQ(out, 3.0);
    ASSERT_EQ(get_element_multidim(z64.get(), 1, i0, &out), QUVO_OK);
    EXPECT_EQ(out, static_cast<double>(0.1f));
    ASSERT_EQ(get_element_multidim(big.get(), 1, i0, &out), QUVO_OK);
    EXPECT_EQ(out, 9007199254740992.0);
    ASSERT_EQ(set_element_multidim(f32.get(), 1, i0, 0.1), QUVO_OK);
    EXPECT_EQ(values_of<float>(f32.get())[0], 0.1f);
    // 7.99 gives 7 and -7.99 gives -7. The pair is needed because rounding to nearest would give
    // 8, and rounding down would be right for the first but give -8 for the second.
    ASSERT_EQ(set_element_multidim(i32.get(), 1, i0, 7.99), QUVO_OK);
    EXPECT_EQ(values_of<int32_t>(i32.get())[0], 7);
    ASSERT_EQ(set_element_multidim(i32.get(), 1, i0, -7.99), QUVO_OK);
    EXPECT_EQ(values_of<int32_t>(i32.get())[0], -7);
}

TEST(Elements, RankZeroArrays) {
    // An empty shape still means one element, reached by a vector of zero indices or by flat index
    // 0.
    Handle d = make_filled<double>({}, 2.5);
    // With a count of 0 this serves only as a non-null pointer; its single entry matters in the
    // call that passes a count of 1.
    const int64_t none[] = {0};
    double out = 0;
    ASSERT_EQ(get_element_multidim(d.get(), 0, none, &out), QUVO_OK);
    EXPECT_EQ(out, 2.5);
    ASSERT_EQ(set_element_multidim(d.get(), 0, none, -1.0), QUVO_OK);
    ASSERT_EQ(get_element_float64(d.get(), 0, &out), QUVO_OK);
    EXPECT_EQ(out, -1.0);
    // The index value 0 does not help: one index for a rank of zero is a wrong count.
    EXPECT_EQ(get_element_multidim(d.get(), 1, none, &out), QUVO_ERR_RUNTIME);
    // indices must be non-null even for an empty vector.
    EXPECT_EQ(get_element_multidim(d.get(), 0, nullptr, &out), QUVO_ERR_NULL_POINTER);

    Handle s = make_filled<std::string>({});
    ASSERT_EQ(set_element_string_multidim(s.get(), 0, none, "scalar"), QUVO_OK);
    char* text = nullptr;
    int32_t len = 0;
    ASSERT_EQ(get_element_string_multidim(s.get(), 0, none, &text, &len), QUVO_OK);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(len)), "scalar");
    free_string(text);
}

// ---- Strings ----------------------------------------------------------------------

TEST(Elements, StringsKeepEmbeddedZeros) {
    Handle h = make_filled<std::string>({2, 2});
    // The array has no zero at its end. It can go to the zero-terminated setter below only because
    // of the zero in the middle, and the other setter gets the length 3.
    const char bytes[] = {'a', '\0', 'b'};
    ASSERT_EQ(set_element_string_len(h.get(), 0, bytes, 3), QUVO_OK);
    expect_cleared();
    char* text = nullptr;
    int32_t len = -1;
    ASSERT_EQ(get_element_string(h.get(), 0, &text, &len), QUVO_OK);
    ASSERT_EQ(len, 3);
    // Compares four bytes: the three counted ones and the terminator, which the length leaves out.
    EXPECT_EQ(std::memcmp(text, "a\0b\0", 4), 0);
    free_string(text);
    // The zero-terminated setter stops at the first zero byte.
    ASSERT_EQ(set_element_string(h.get(), 1, bytes), QUVO_OK);
    EXPECT_EQ(read_string(h.get(), 1), "a");
    // An empty element gives a one-byte buffer holding the terminator.
    ASSERT_EQ(get_element_string(h.get(), 2, &text, &len), QUVO_OK);
    // Even an empty element yields a real buffer, so the caller has to free it like any other.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(text[0], '\0');
    free_string(text);
    // Length 0 empties an element; a second write replaces the first.
    ASSERT_EQ(set_element_string_len(h.get(), 0, "xyz", 0), QUVO_OK);
    EXPECT_EQ(read_string(h.get(), 0), "");
    ASSERT_EQ(set_element_string(h.get(), 0, "a much longer text than before"), QUVO_OK);
    // The shorter text follows the longer one so that a tail left over from the first write would
    // show.
    ASSERT_EQ(set_element_string(h.get(), 0, "short"), QUVO_OK);
    EXPECT_EQ(read_string(h.get(), 0), "short");
    // By index vector: (1, 1) is flat position 3.
    const int64_t idx[] = {1, 1};
    ASSERT_EQ(set_element_string_multidim(h.get(), 2, idx, "corner"), QUVO_OK);
    // Written by index vector and read by flat index, so the two ways of addressing have to agree
    // on the position.
    EXPECT_EQ(read_string(h.get(), 3), "corner");
    ASSERT_EQ(get_element_string_multidim(h.get(), 2, idx, &text, &len), QUVO_OK);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(len)), "corner");
    free_string(text);
}

TEST(Elements, StringTextIsCopied) {
    Handle h = make_filled<std::string>({1});
    std::string caller = "original";
    ASSERT_EQ(set_element_string(h.get(), 0, caller.c_str()), QUVO_OK);
    // Changes the caller's buffer after the call. If the array had kept the pointer, the read
    // below would give "Xriginal".
    caller[0] = 'X';
    EXPECT_EQ(read_string(h.get(), 0), "original");
    char* first = nullptr;
    char* second = nullptr;
    int32_t len = 0;
    ASSERT_EQ(get_element_string(h.get(), 0, &first, &len), QUVO_OK);
    ASSERT_EQ(get_element_string(h.get(), 0, &second, &len), QUVO_OK);
    // Each read hands out a buffer of its own: changing one must not show in the other, and both
    // have to be freed.
    EXPECT_NE(first, second);
    first[0] = 'Y';
    EXPECT_EQ(std::string(second), "original");
    free_string(first);
    free_string(second);
}

// A separate suite over the numeric dtypes only, since a string array would accept most of the
// calls that must fail here.
class ElementsNumericType : public ::testing::TestWithParam<int32_t> {};

TEST_P(ElementsNumericType, StringFunctionsRefuseOtherTypes) {
    const int32_t d = GetParam();
    Handle h = make_any(d, {2});
    char* text = nullptr;
    int32_t len = -1;
    expect_error(get_element_string(h.get(), 0, &text, &len), QUVO_ERR_TYPE_MISMATCH,
                 "get_element_string: array is not a string type");
    // A refused read leaves both outputs as they were, so there is no buffer to free.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(len, -1);
    expect_error(set_element_string(h.get(), 0, "x"), QUVO_ERR_TYPE_MISMATCH,
                 "set_element_string: array is not a string type");
    expect_error(set_element_string_len(h.get(), 0, "x", 1), QUVO_ERR_TYPE_MISMATCH,
                 "set_element_string_len: array is not a string type");
    // The negative length is reported before the type.
    expect_error(set_element_string_len(h.get(), 0, "x", -1), QUVO_ERR_RUNTIME, "Negative string length");
}

INSTANTIATE_TEST_SUITE_P(NumericTypes, ElementsNumericType, ::testing::ValuesIn(kNumericDtypes), DtypeName());

TEST(Elements, NegativeLengthOnAStringArray) {
    Handle h = make_filled<std::string>({1});
    ASSERT_EQ(set_element_string(h.get(), 0, "kept"), QUVO_OK);
    // The type is right here, so the length alone is the reason for the refusal, and the old text
    // must survive it.
    expect_error(set_element_string_len(h.get(), 0, "x", -1), QUVO_ERR_RUNTIME, "Negative string length");
    EXPECT_EQ(read_string(h.get(), 0), "kept");
}

// ---- Null checks --------------------------------------------------------------------

TEST(Elements, NullArgumentsAreRefusedFirst) {
    Handle h = make_filled<double>({2});
    Handle s = make_filled<std::string>({2});
    // The outputs start at values the checks after the loop look for, so a call that wrote before
    // refusing would be caught.
    double d = -7;
    int64_t i = -7;
    const int64_t idx[] = {0};
    char* text = nullptr;
    int32_t len = -7;
    // Four wordings are in use, depending on the function. The table ties each function to its
    // own, so they cannot be merged without changing the expectations.
    const char* const out_msg = "Null handle or output pointer provided";
    const char* const null_msg = "Null pointer provided";
    const char* const handle_msg = "Null handle provided";
    const char* const indices_msg = "Null handle or indices pointer provided";
    struct Case {
        const char* what;
        // The lambdas capture by reference and run only in the loop below, so the variables they
        // name must stay alive until then, and the checks after the loop see whatever the calls
        // wrote.
        std::function<quvo_status_t()> call;
        const char* message;
    };
    // The int64 and complex128 rows with a null output use h, a float64 array those getters would
    // refuse for its type. They therefore also show that null pointers are checked before the
    // type.
    const Case cases[] = {
        {"get_element_float64 handle", [&] { return get_element_float64(nullptr, 0, &d); }, out_msg},
        {"get_element_float64 out", [&] { return get_element_float64(h.get(), 0, nullptr); }, out_msg},
        {"get_element_int64 handle", [&] { return get_element_int64(nullptr, 0, &i); }, out_msg},
        {"get_element_int64 out", [&] { return get_element_int64(h.get(), 0, nullptr); }, out_msg},
        {"get_element_complex128 handle", [&] { return get_element_complex128(nullptr, 0, &d, &d); }, out_msg},
        {"get_element_complex128 real", [&] { return get_element_complex128(h.get(), 0, nullptr, &d); }, out_msg},
        {"get_element_complex128 imag", [&] { return get_element_complex128(h.get(), 0, &d, nullptr); }, out_msg},
        {"set_element_float64", [&] { return set_element_float64(nullptr, 0, 1.0); }, handle_msg},
        {"set_element_int64", [&] { return set_element_int64(nullptr, 0, 1); }, handle_msg},
        {"set_element_complex128", [&] { return set_element_complex128(nullptr, 0, 1.0, 1.0); }, handle_msg},
        {"get_element_multidim handle", [&] { return get_element_multidim(nullptr, 1, idx, &d); }, null_msg},
        {"get_element_multidim indices", [&] { return get_element_multidim(h.get(), 1, nullptr, &d); }, null_msg},
        {"get_element_multidim out", [&] { return get_element_multidim(h.get(), 1, idx, nullptr); }, null_msg},
        {"set_element_multidim handle", [&] { return set_element_multidim(nullptr, 1, idx, 1.0); }, indices_msg},
        {"set_element_multidim indices", [&] { return set_element_multidim(h.get(), 1, nullptr, 1.0); }, indices_msg},
        {"get_element_string handle", [&] { return get_element_string(nullptr, 0, &text, &len); }, null_msg},
        {"get_element_string text", [&] { return get_element_string(s.get(), 0, nullptr, &len); }, null_msg},
        {"get_element_string length", [&] { return get_element_string(s.get(), 0, &text, nullptr); }, null_msg},
        {"get_element_string_multidim handle",
         [&] { return get_element_string_multidim(nullptr, 1, idx, &text, &len); }, null_msg},
        {"get_element_string_multidim indices",
         [&] { return get_element_string_multidim(s.get(), 1, nullptr, &text, &len); }, null_msg},
        {"get_element_string_multidim text",
         [&] { return get_element_string_multidim(s.get(), 1, idx, nullptr, &len); }, null_msg},
        {"get_element_string_multidim length",
         [&] { return get_element_string_multidim(s.get(), 1, idx, &text, nullptr); }, null_msg},
        {"set_element_string handle", [&] { return set_element_string(nullptr, 0, "x"); }, null_msg},
        {"set_element_string text", [&] { return set_element_string(s.get(), 0, nullptr); }, null_msg},
        // The null text comes before the negative length.
        {"set_element_string_len text", [&] { return set_element_string_len(s.get(), 0, nullptr, -1); }, null_msg},
        {"set_element_string_len handle", [&] { return set_element_string_len(nullptr, 0, "x", 1); }, null_msg},
        {"set_element_string_multidim handle", [&] { return set_element_string_multidim(nullptr, 1, idx, "x"); },
         null_msg},
        {"set_element_string_multidim indices",
         [&] { return set_element_string_multidim(s.get(), 1, nullptr, "x"); }, null_msg},
        {"set_element_string_multidim text", [&] { return set_element_string_multidim(s.get(), 1, idx, nullptr); },
         null_msg},
    };
    for (const Case& c : cases) expect_error(c.call(), QUVO_ERR_NULL_POINTER, c.message, c.what);
    // Nothing was written anywhere.
    EXPECT_EQ(d, -7);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(len, -7);
    // The setter given a real handle but null indices must not have touched the array, which still
    // holds its zero fill.
    EXPECT_EQ(values_of<double>(h.get()), (std::vector<double>{0.0, 0.0}));
}
