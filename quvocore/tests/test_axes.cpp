// Axis swap and transposition.
#include "quvo_test_support.hpp"

using namespace quvo_test;

namespace {

// Element i of every type is built from i, so results can be compared as numbers.
template <class T>
T value(int64_t i) {
    // insert(0, 1, 's') puts one 's' in front of the number, so i = 7 gives "s7". Complex types
    // hold i and -i, 7 giving 7-7i, so exchanged or conjugated parts show up for every i except 0.
    if constexpr (std::is_same_v<T, std::string>) return std::to_string(i).insert(0, 1, 's');
    else if constexpr (std::is_same_v<T, c64> || std::is_same_v<T, c128>)
        return T(static_cast<typename T::value_type>(i), static_cast<typename T::value_type>(-i));
    else return static_cast<T>(i);
}

template <class T>
Handle iota_array(const std::vector<int64_t>& shape) {
    // The product starts at 1, so an empty shape yields one element, value(0), and a shape with a
    // 0 extent yields none.
    int64_t n = 1;
    for (int64_t e : shape) n *= e;
    std::vector<T> v;
    for (int64_t i = 0; i < n; ++i) v.push_back(value<T>(i));
    return make_array<T>(shape, v);
}

// Reads the whole array in flat order. Strings go through the element getter one at a time; the
// numeric types go through values_of.
template <class T>
std::vector<T> elements(quvo_handle_t h) {
    if constexpr (std::is_same_v<T, std::string>) {
        std::vector<std::string> v;
        for (int32_t i = 0; i < size_of(h); ++i) {
            char* text = nullptr;
            int32_t length = 0;
            check_ok(get_element_string(h, i, &text, &length), "get_element_string");
            // Built from pointer and length instead of relying on a terminator, and copied before
            // free_string below releases the buffer.
            v.emplace_back(text, static_cast<std::size_t>(length));
            free_string(text);
        }
        return v;
    } else {
        return values_of<T>(h);
    }
}

// Row-major flat index of idx in shape.
int64_t flat(const std::vector<int64_t>& shape, const std::vector<int64_t>& idx) {
    // Each step multiplies by the next extent and adds the next index: {1, 2, 3} in {2, 3, 4}
    // gives 1, then 1*3+2 = 5, then 5*4+3 = 23. An empty shape gives 0, the position of the single
    // rank 0 element.
    int64_t p = 0;
    for (std::size_t k = 0; k < shape.size(); ++k) p = p * shape[k] + idx[k];
    return p;
}

// Every multi-index of shape in row-major order.
std::vector<std::vector<int64_t>> all_indices(const std::vector<int64_t>& shape) {
    std::vector<std::vector<int64_t>> out;
    int64_t n = 1;
    for (int64_t e : shape) n *= e;
    // With a 0 extent n is 0 and the body is skipped, so the remainder below never divides by
    // zero. Rank 0 gives n = 1 and therefore one empty index.
    for (int64_t i = 0; i < n; ++i) {
        std::vector<int64_t> idx(shape.size());
        int64_t rest = i;
        // Undoes flat by peeling off the last axis first: 23 in {2, 3, 4} gives 23%4 = 3, then 5%3
        // = 2, then 1%2 = 1, so {1, 2, 3}. The decrement sits in the condition because k is
        // unsigned and could never drop below 0.
        for (std::size_t k = shape.size(); k-- > 0;) {
            idx[k] = rest % shape[k];
            rest /= shape[k];
        }
        out.push_back(idx);
    }
    return out;
}

template <class T>
class AxesEveryType : public ::testing::Test {};
using AllTypes = ::testing::Types<float, double, c64, c128, int32_t, int64_t, std::string>;
// A type added to AllTypes runs through each typed test below; value must be able to build it from
// an integer.
TYPED_TEST_SUITE(AxesEveryType, AllTypes);

}  // namespace

TYPED_TEST(AxesEveryType, SwapMovesElementsAndKeepsTheType) {
    using T = TypeParam;
    // Three different extents, so an exchange of the wrong pair of axes already shows in the
    // shape.
    const std::vector<int64_t> shape = {2, 3, 4};
    Handle src = iota_array<T>(shape);
    const std::vector<T> source = elements<T>(src.get());
    struct Case {
        int32_t a1, a2;
        std::size_t k1, k2;  // the axes after making them non-negative
    };
    // Negative axes count from the end: -1 is axis 2 and -3 is axis 0. The pairs {1, 1} and {-1,
    // 2} name one axis twice, for which a plain copy is expected.
    for (const Case& c : {Case{0, 1, 0, 1}, Case{0, 2, 0, 2}, Case{2, 1, 2, 1}, Case{-1, 0, 2, 0},
                          Case{-3, -2, 0, 1}, Case{1, 1, 1, 1}, Case{-1, 2, 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.a1) + ", " + std::to_string(c.a2));
        free_array(nullptr);  // the success must clear this record
        Handle r(swapaxes_variant_array(src.get(), c.a1, c.a2));
        ASSERT_TRUE(r) << last_error().message;
        EXPECT_EQ(get_last_error_code(), QUVO_OK);
        EXPECT_EQ(dtype_of(r.get()), dtype_code<T>::value);
        std::vector<int64_t> rshape = shape;
        std::swap(rshape[c.k1], rshape[c.k2]);
        // Fatal on purpose: the loop below computes positions from rshape, which would be
        // meaningless for a result of another shape.
        ASSERT_EQ(shape_of(r.get()), rshape);
        const std::vector<T> got = elements<T>(r.get());
        for (const auto& j : all_indices(rshape)) {
            // Exchanging the same two entries again leads from a result index back to its source
            // index. For axes 0 and 2, j = {3, 2, 0} has position 22 in {4, 3, 2}; i = {0, 2, 3}
            // has position 11 in {2, 3, 4}, so got[22] must equal source[11].
            std::vector<int64_t> i = j;
            std::swap(i[c.k1], i[c.k2]);
            ASSERT_EQ(got[static_cast<std::size_t>(flat(rshape, j))], source[static_cast<std::size_t>(flat(shape, i))]);
        }
    }
    EXPECT_EQ(elements<T>(src.get()), source);
}

TYPED_TEST(AxesEveryType, TransposeReversesTheAxes) {
    using T = TypeParam;
    const std::vector<int64_t> shape = {2, 3, 4};
    Handle src = iota_array<T>(shape);
    const std::vector<T> source = elements<T>(src.get());
    Handle r(transpose_variant_array(src.get()));
    ASSERT_TRUE(r) << last_error().message;
    EXPECT_EQ(dtype_of(r.get()), dtype_code<T>::value);
    ASSERT_EQ(shape_of(r.get()), (std::vector<int64_t>{4, 3, 2}));
    // For example j = {1, 0, 0} is position 6 of the result and must hold source element {0, 0,
    // 1}, which is position 1.
    const std::vector<T> got = elements<T>(r.get());
    for (const auto& j : all_indices({4, 3, 2}))  // result(k, j, i) = source(i, j, k)
        ASSERT_EQ(got[static_cast<std::size_t>(flat({4, 3, 2}, j))],
                  source[static_cast<std::size_t>(flat(shape, {j[2], j[1], j[0]}))]);
    // Rank 0 and rank 1 give equal copies.
    for (const std::vector<int64_t>& s : {std::vector<int64_t>{}, std::vector<int64_t>{5}}) {
        Handle a = iota_array<T>(s);
        Handle t(transpose_variant_array(a.get()));
        ASSERT_TRUE(t) << last_error().message;
        EXPECT_EQ(shape_of(t.get()), s);
        EXPECT_EQ(elements<T>(t.get()), elements<T>(a.get()));
    }
}

TYPED_TEST(AxesEveryType, ResultsAreCopies) {
    using T = TypeParam;
    Handle src = iota_array<T>({2, 2});
    // Swapping an axis with itself changes nothing, which makes it the case where returning the
    // source's own storage would be tempting.
    Handle sw(swapaxes_variant_array(src.get(), 0, 0));
    Handle tr(transpose_variant_array(src.get()));
    ASSERT_TRUE(sw);
    ASSERT_TRUE(tr);
    EXPECT_EQ(elements<T>(sw.get()), elements<T>(src.get()));
    if constexpr (std::is_same_v<T, std::string>) {
        ASSERT_EQ(set_element_string(src.get(), 0, "changed"), QUVO_OK);
    } else {
        // The source is altered only after both results exist. Element 0 stays at position 0 under
        // either operation, so both results must still show value(0) there.
        data_of<T>(src.get())[0] = value<T>(99);
        EXPECT_NE(data_of<T>(sw.get()), data_of<T>(src.get()));
    }
    EXPECT_EQ(elements<T>(sw.get())[0], value<T>(0));
    EXPECT_EQ(elements<T>(tr.get())[0], value<T>(0));
}

TEST(Axes, SwapOfAxes0And1EqualsTransposeIn2D) {
    Handle src = iota_array<double>({2, 3});
    Handle sw(swapaxes_variant_array(src.get(), 0, 1));
    Handle tr(transpose_variant_array(src.get()));
    ASSERT_TRUE(sw);
    ASSERT_TRUE(tr);
    EXPECT_EQ(shape_of(sw.get()), (std::vector<int64_t>{3, 2}));
    // The source rows are 0 1 2 and 3 4 5; reading them column by column gives this order.
    EXPECT_EQ(values_of<double>(sw.get()), (std::vector<double>{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(values_of<double>(sw.get()), values_of<double>(tr.get()));
}

TEST(Axes, ExtentsOfZeroAndOne) {
    // No element has to move here, yet the extents must still trade places.
    Handle empty = make_filled<double>({2, 0, 3});
    Handle r(swapaxes_variant_array(empty.get(), 0, 2));
    ASSERT_TRUE(r);
    EXPECT_EQ(shape_of(r.get()), (std::vector<int64_t>{3, 0, 2}));
    Handle thin = iota_array<int32_t>({1, 3, 1});
    Handle t(transpose_variant_array(thin.get()));
    ASSERT_TRUE(t);
    // The shape reads the same in both directions, and only one axis is longer than 1, so the
    // element order stays as it was.
    EXPECT_EQ(shape_of(t.get()), (std::vector<int64_t>{1, 3, 1}));
    EXPECT_EQ(values_of<int32_t>(t.get()), (std::vector<int32_t>{0, 1, 2}));
}

TEST(Axes, RefusedAxesNameTheParameter) {
    Handle r2 = make_filled<double>({2, 3});
    Handle r0 = make_filled<double>({}, 1.0);
    struct Case {
        // Borrowed from r2 and r0, which stay the owners and must outlive the table.
        quvo_handle_t h;
        int32_t a1, a2;
        const char* message;
    };
    // Rank 2 accepts -2 to 1, so 2 and -3 are the nearest refused values. The message quotes the
    // axis as passed, and {9, 9} shows that axis1 is reported first when both are bad. Rank 0 has
    // no axis at all, so even 0 and -1 are refused. The lowest int32 is written as a subtraction
    // because 2147483648 does not fit an int.
    const Case cases[] = {
        {r2.get(), 3, 0, "Parameter axis1 (3) is not within the number of dimensions (2)"},
        {r2.get(), 2, 0, "Parameter axis1 (2) is not within the number of dimensions (2)"},
        {r2.get(), -3, 0, "Parameter axis1 (-3) is not within the number of dimensions (2)"},
        {r2.get(), 9, 9, "Parameter axis1 (9) is not within the number of dimensions (2)"},
        {r2.get(), 0, 2, "Parameter axis2 (2) is not within the number of dimensions (2)"},
        {r2.get(), -2, -2147483647 - 1,
         "Parameter axis2 (-2147483648) is not within the number of dimensions (2)"},
        {r0.get(), 0, 0, "Parameter axis1 (0) is not within the number of dimensions (0)"},
        {r0.get(), -1, 0, "Parameter axis1 (-1) is not within the number of dimensions (0)"},
    };
    for (const Case& c : cases) {
        Handle r(swapaxes_variant_array(c.h, c.a1, c.a2));
        EXPECT_FALSE(r) << c.message;
        EXPECT_EQ(last_error().code, QUVO_ERR_INVALID_ARG);
        EXPECT_EQ(last_error().message, c.message);
    }
    // -2 means axis 0.
    Handle ok(swapaxes_variant_array(r2.get(), -2, 1));
    ASSERT_TRUE(ok);
    EXPECT_EQ(shape_of(ok.get()), (std::vector<int64_t>{3, 2}));
}

TEST(Axes, NullHandleIsAnInvalidArgument) {
    EXPECT_EQ(swapaxes_variant_array(nullptr, 0, 1), nullptr);
    EXPECT_EQ(last_error().code, QUVO_ERR_INVALID_ARG);
    EXPECT_EQ(last_error().message, "Null handle provided");
    // Both calls fail with the same code and text, so without this the checks below could pass on
    // the record left by the first call.
    clear_last_error();
    EXPECT_EQ(transpose_variant_array(nullptr), nullptr);
    EXPECT_EQ(last_error().code, QUVO_ERR_INVALID_ARG);
    EXPECT_EQ(last_error().message, "Null handle provided");
}
