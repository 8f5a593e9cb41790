// Content hash and text form.
#include "quvo_test_support.hpp"

#include <bit>
#include <fcntl.h>
#include <limits>

using namespace quvo_test;

namespace {

// An array without elements hashes to this value, and combine() starts from it; fnv() starts from
// a different one.
constexpr uint64_t kEmptyHash = 0x14650FB0739D0383ull;
constexpr uint64_t kPrime = 0x100000001B3ull;

uint64_t hash_of(quvo_handle_t h) {
    uint64_t out = 0;
    check_ok(hash_array(h, &out), "hash_array");
    return out;
}

// Copies the text by its returned length, not up to the first zero, so zero bytes inside string
// elements survive.
std::string text_of(quvo_handle_t h) {
    char* text = nullptr;
    int32_t length = -1;
    check_ok(array_to_string(h, &text, &length), "array_to_string");
    std::string s(text, static_cast<std::size_t>(length));
    // The terminator sits one past the counted bytes and has to be read while the buffer is still
    // allocated. The throw waits until after free_string so that this failure does not leak the
    // text.
    const bool terminated = text[length] == '\0';
    free_string(text);
    if (!terminated) throw std::runtime_error("text without terminating zero");
    return s;
}

// FNV-1a of bytes, written out independently of the library.
uint64_t fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * kPrime;
    return h;
}

// Shifting instead of copying memory puts the lowest byte first on any host: the bits of 1.0f,
// 0x3F800000, give 00 00 80 3F. The callers pass unsigned types, so the shift brings in zeros.
template <class U>
std::vector<uint8_t> le_bytes(U bits) {
    std::vector<uint8_t> v;
    for (std::size_t i = 0; i < sizeof(U); ++i) v.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return v;
}

// Same xor-then-multiply step as fnv(), but fed whole 64-bit element hashes. The multiplication
// between elements makes the result depend on their order.
uint64_t combine(const std::vector<uint64_t>& element_hashes) {
    uint64_t h = kEmptyHash;
    for (uint64_t e : element_hashes) h = (h ^ e) * kPrime;
    return h;
}

// Everything written to standard output while f runs.
template <class F>
std::string capture_stdout(F&& f) {
    TempDir dir;
    const std::string path = dir.file("stdout.txt");
    // Text already buffered belongs to the real output; without this flush it would end up in the
    // file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || fd < 0) throw std::runtime_error("cannot redirect standard output");
    // Replacing the descriptor redirects whatever is finally written to it, whichever stream it
    // came through. The file stays open through STDOUT_FILENO after fd is closed.
    dup2(fd, STDOUT_FILENO);
    close(fd);
    f();
    // What f left in the stdio buffer must reach the file before the old descriptor returns,
    // otherwise it would be missing from the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HashEveryType : public ::testing::TestWithParam<int32_t> {};

}  // namespace

// ---- Hash ---------------------------------------------------------------------------

TEST(Hash, WorkedValues) {
    // Literal results, not built with fnv() and combine(), so a mistake shared by those helpers
    // and the library would still show.
    Handle s = make_array<std::string>({1}, {"abc"});
    EXPECT_EQ(hash_of(s.get()), 0x95C9DEF4F8640FD8ull);
    Handle i = make_array<int32_t>({2}, {1, 2});
    EXPECT_EQ(hash_of(i.get()), 0xFFA7E7073A188316ull);
    Handle pz = make_array<double>({1}, {0.0});
    // -0.0 differs from 0.0 in its sign bit, yet both must give the same hash.
    Handle nz = make_array<double>({1}, {-0.0});
    EXPECT_EQ(hash_of(pz.get()), 0x1024D88186C804F2ull);
    EXPECT_EQ(hash_of(nz.get()), 0x1024D88186C804F2ull);
}

TEST_P(HashEveryType, ArraysWithoutElementsHashToTheSeed) {
    for (const std::vector<int64_t>& shape : {std::vector<int64_t>{0}, {3, 0, 2}}) {
        Handle h = make_any(GetParam(), shape);
        EXPECT_EQ(hash_of(h.get()), kEmptyHash);
        EXPECT_EQ(text_of(h.get()), "{}");
    }
}

TEST_P(HashEveryType, ShapeDoesNotEnterTheHash) {
    const int32_t d = GetParam();
    Handle a = make_any(d, {2, 3});
    Handle b = make_any(d, {6});
    Handle c = make_any(d, {3, 1, 2});
    EXPECT_EQ(hash_of(a.get()), hash_of(b.get()));
    EXPECT_EQ(hash_of(a.get()), hash_of(c.get()));
    // Guards the comparisons above: a hash that skipped the elements would make them pass with the
    // bare seed.
    EXPECT_NE(hash_of(a.get()), kEmptyHash);
    const int64_t flat[] = {6};
    const uint64_t before = hash_of(a.get());
    // Reshapes a in place; the slice below relies on the one-dimensional form, as it passes a
    // single start, stop and step.
    ASSERT_EQ(reshape_array(a.get(), flat, 1), QUVO_OK);
    EXPECT_EQ(hash_of(a.get()), before);
    // A copy of all elements through slicing and a transposed one-dimensional copy hash alike.
    const int64_t start[] = {0}, stop[] = {6}, step[] = {1};
    Handle sl(slice_variant_array(a.get(), start, stop, step, 1));
    ASSERT_TRUE(sl);
    EXPECT_EQ(hash_of(sl.get()), before);
    Handle tr(transpose_variant_array(a.get()));
    ASSERT_TRUE(tr);
    EXPECT_EQ(hash_of(tr.get()), before);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, HashEveryType, ::testing::ValuesIn(kAllDtypes), DtypeName());

TEST(Hash, ElementRulesByType) {
    const float f = -1.5f;
    const double g = 3.25;
    Handle f32 = make_array<float>({1}, {f});
    EXPECT_EQ(hash_of(f32.get()), combine({fnv(le_bytes(std::bit_cast<uint32_t>(f)))}));
    Handle i64 = make_array<int64_t>({2}, {-2, std::numeric_limits<int64_t>::max()});
    // -2 is hashed as its two's complement bits, 0xFFFFFFFFFFFFFFFE, over the full eight bytes.
    EXPECT_EQ(hash_of(i64.get()), combine({fnv(le_bytes(uint64_t(-2))), fnv(le_bytes(uint64_t(INT64_MAX)))}));
    // Complex: (E(imag) x P) xor E(real).
    const auto e64 = [](double v) { return fnv(le_bytes(v == 0.0 ? uint64_t{0} : std::bit_cast<uint64_t>(v))); };
    // v == 0.0f holds for -0.0f too, so both zeros hash as all-zero bits. A complex64 part
    // contributes four bytes, a complex128 part eight.
    const auto e32 = [](float v) { return fnv(le_bytes(v == 0.0f ? uint32_t{0} : std::bit_cast<uint32_t>(v))); };
    Handle c128h = make_array<c128>({2}, {c128(g, -0.0), c128(-0.0, g)});
    EXPECT_EQ(hash_of(c128h.get()), combine({(e64(0.0) * kPrime) ^ e64(g), (e64(g) * kPrime) ^ e64(0.0)}));
    Handle c64h = make_array<c64>({1}, {c64(f, 2.0f)});
    EXPECT_EQ(hash_of(c64h.get()), combine({(e32(2.0f) * kPrime) ^ e32(f)}));
    // A string hashes all its stored bytes, zeros included; the empty string by the basis.
    Handle s = make_array<std::string>({2}, {std::string("a\0b", 3), ""});
    EXPECT_EQ(hash_of(s.get()), combine({fnv({'a', 0, 'b'}), 0xCBF29CE484222325ull}));
    // A hash that stopped at the zero byte would see "a" in both arrays and find them equal.
    Handle shorter = make_array<std::string>({2}, {std::string("a"), ""});
    EXPECT_NE(hash_of(s.get()), hash_of(shorter.get()));
}

TEST(Hash, BitPatternsDecide) {
    // The same bits as int32 and float32 hash alike.
    const float f = 1.0f;
    Handle fa = make_array<float>({1}, {f});
    Handle ia = make_array<int32_t>({1}, {std::bit_cast<int32_t>(f)});
    EXPECT_EQ(hash_of(fa.get()), hash_of(ia.get()));
    // Both zeros alike, NaNs by payload.
    Handle z1 = make_array<float>({2}, {0.0f, 1.0f});
    Handle z2 = make_array<float>({2}, {-0.0f, 1.0f});
    EXPECT_EQ(hash_of(z1.get()), hash_of(z2.get()));
    Handle n1 = make_array<double>({1}, {std::bit_cast<double>(0x7FF8000000000000ull)});
    Handle n2 = make_array<double>({1}, {std::bit_cast<double>(0x7FF8000000000001ull)});
    // Unlike zeros, NaNs are not folded together: n2 differs from n1 in the lowest payload bit, n3
    // only in the sign.
    Handle n3 = make_array<double>({1}, {std::bit_cast<double>(0xFFF8000000000000ull)});
    EXPECT_NE(hash_of(n1.get()), hash_of(n2.get()));
    EXPECT_NE(hash_of(n1.get()), hash_of(n3.get()));
    // Order matters.
    Handle ab = make_array<int32_t>({2}, {1, 2});
    Handle ba = make_array<int32_t>({2}, {2, 1});
    EXPECT_NE(hash_of(ab.get()), hash_of(ba.get()));
}

TEST(Hash, NullArgumentsAndClearing) {
    Handle h = make_filled<double>({1});
    uint64_t out = 42;
    EXPECT_EQ(hash_array(nullptr, &out), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null pointer provided");
    EXPECT_EQ(out, 42u);
    EXPECT_EQ(hash_array(h.get(), nullptr), QUVO_ERR_NULL_POINTER);
    // Success resets the record that the null calls left, code and message both.
    EXPECT_EQ(hash_array(h.get(), &out), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
}

// ---- Text form -------------------------------------------------------------------------

TEST(Text, FormsByElementType) {
    // Items share the width of the longest, -2.25, and line up on the decimal point, so 1.5 gets a
    // blank on each side.
    Handle f64 = make_array<double>({2, 3}, {1.5, 1.5, 1.5, 1.5, -2.25, 1.5});
    EXPECT_EQ(text_of(f64.get()), "{{ 1.5 ,  1.5 ,  1.5 },\n { 1.5 , -2.25,  1.5 }}");
    Handle i32 = make_array<int32_t>({2, 3}, {7, -123, 7, 7, 7, 7});
    EXPECT_EQ(text_of(i32.get()), "{{   7, -123,    7},\n {   7,    7,    7}}");
    Handle c = make_array<c128>({2}, {c128(1, -2), c128(1, -2)});
    EXPECT_EQ(text_of(c.get()), "{ 1.-2.i,  1.-2.i}");
    // Strings are padded on the left to the five characters of hello; an empty one becomes five
    // blanks.
    Handle s = make_array<std::string>({2, 2}, {"ab", "", "", "hello"});
    EXPECT_EQ(text_of(s.get()), "{{   ab,      },\n {     , hello}}");
    Handle scalar = make_filled<float>({}, 3.25f);
    EXPECT_EQ(text_of(scalar.get()), " 3.25");
    // Six significant digits, the fresh stream's precision.
    Handle third = make_filled<double>({2}, 1.0 / 3.0);
    EXPECT_EQ(text_of(third.get()), "{ 0.333333,  0.333333}");
}

TEST(Text, SummarisedAbove1000Elements) {
    std::vector<int64_t> v(1000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int64_t>(i);
    Handle full = make_array<int64_t>({1000}, v);
    const std::string t = text_of(full.get());
    EXPECT_EQ(t.find("..."), std::string::npos);
    EXPECT_NE(t.find(" 500,"), std::string::npos);
    EXPECT_EQ(t.substr(0, 10), "{  0,   1,");
    EXPECT_EQ(t.substr(t.size() - 5), " 999}");
    // Long rows wrap at 75 characters (plus the separator's trailing blank).
    EXPECT_EQ(t.substr(0, t.find('\n')),
              "{  0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14, ");
    // Walks the text line by line, dropping the trailing blank that a separator leaves before a
    // line break. A full line is one leading character, 15 items of 3, 14 separators of 2 and a
    // final comma: 1 + 45 + 28 + 1 = 75. 1000 items then make 66 full lines and one of 10.
    std::size_t lines = 0;
    for (std::size_t pos = 0, next; pos < t.size(); pos = next + 1, ++lines) {
        next = t.find('\n', pos);
        if (next == std::string::npos) next = t.size();
        std::size_t end = next;
        while (end > pos && t[end - 1] == ' ') --end;
        EXPECT_LE(end - pos, 75u);
    }
    EXPECT_EQ(lines, 67u);  // 15 items per line

    // One element past the limit switches to three items at each end; 1000 also widens every item
    // to four characters.
    v.push_back(1000);
    Handle summary = make_array<int64_t>({1001}, v);
    EXPECT_EQ(text_of(summary.get()), "{   0,    1,    2, ...,  998,  999, 1000}");
    Handle cube = make_filled<double>({11, 11, 11}, 0.5);
    const std::string c = text_of(cube.get());
    EXPECT_EQ(c.substr(0, 45), "{{{ 0.5,  0.5,  0.5, ...,  0.5,  0.5,  0.5},\n");
    // Three rows, the ellipsis and three rows per plane; three planes at each end.
    std::size_t rows = 0;
    // Each printed row ends in one 0.5}, also where more braces follow, so the matches count rows:
    // 6 rows x 6 planes = 36.
    for (std::size_t p = c.find("0.5}"); p != std::string::npos; p = c.find("0.5}", p + 1)) ++rows;
    EXPECT_EQ(rows, 36u);
}

TEST(Text, StringsWithZeroBytesAndReturnedLength) {
    Handle s = make_array<std::string>({1}, {std::string("x\0y", 3)});
    char* text = nullptr;
    int32_t length = -1;
    ASSERT_EQ(array_to_string(s.get(), &text, &length), QUVO_OK);
    const std::string expected = std::string("{x\0y}", 5);
    // Braces, x, the zero byte and y make five; the terminator is not counted. The comparison
    // below reads six bytes, so a wrong length stops here.
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::string(text, 6), expected + std::string(1, '\0'));
    free_string(text);
}

TEST(Text, PrintWritesTheSameTextAndALineEnd) {
    Handle f64 = make_array<double>({2, 3}, {1.5, 1.5, 1.5, 1.5, -2.25, 1.5});
    Handle s = make_array<std::string>({2}, {"a", "bc"});
    Handle empty = make_filled<int32_t>({0, 4});
    for (quvo_handle_t h : {f64.get(), s.get(), empty.get()}) {
        // Starts as an error so that only print_array can turn it into success.
        quvo_status_t st = QUVO_ERR_RUNTIME;
        const std::string printed = capture_stdout([&] { st = print_array(h); });
        EXPECT_EQ(st, QUVO_OK);
        EXPECT_EQ(printed, text_of(h) + "\n");
    }
}

TEST(Text, NullArgumentsAndClearing) {
    Handle h = make_filled<double>({1});
    char* text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(array_to_string(nullptr, &text, &length), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null pointer provided");
    EXPECT_EQ(array_to_string(h.get(), nullptr, &length), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(array_to_string(h.get(), &text, nullptr), QUVO_ERR_NULL_POINTER);
    // Each failed call leaves the outputs it was given alone, even when only the other one is
    // null.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(print_array(nullptr), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(last_error().message, "Null handle provided");
    ASSERT_EQ(array_to_string(h.get(), &text, &length), QUVO_OK);
    free_string(text);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
}
