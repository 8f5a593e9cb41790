// Inside the library: the element blocks behind every array, at the sizes where
// their source changes (malloc, advised malloc, a mapping of their own).
#include "internal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Element counts of float64/complex128 blocks on both sides of 4 MiB and 32 MiB.
const std::vector<std::size_t> kCounts = {1, 1000, (std::size_t{4} << 20) / 16 + 3, (std::size_t{32} << 20) / 8 + 5,
                                          (std::size_t{40} << 20) / 8};

// Compares raw bytes rather than element values, because -0.0 equals 0.0 under == but has its sign
// bit set and must count as non-zero here.
template <class T>
bool all_zero_bytes(const quvo::Array<T>& a) {
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    for (std::size_t i = 0; i < a.size() * sizeof(T); ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

// With n = 262147 the complex128 block takes 4 MiB + 48 bytes while the complex64 block takes half
// that, so one count exercises two block sizes.
TEST(ElementBlocks, ComplexArraysStartAsZerosAtEverySize) {
    for (std::size_t n : kCounts) {
        for (int round = 0; round < 2; ++round) {
            // The second round gets blocks the first one released, dirtied before release.
            quvo::Array<quvo::c128> a = quvo::Array<quvo::c128>::from_shape({n});
            quvo::Array<quvo::c64> b = quvo::Array<quvo::c64>::from_shape({n});
            EXPECT_TRUE(all_zero_bytes(a)) << n;
            EXPECT_TRUE(all_zero_bytes(b)) << n;
            std::fill(a.begin(), a.end(), quvo::c128(-1.5, 2.0));
            std::fill(b.begin(), b.end(), quvo::c64(3.0f, -0.0f));
        }
    }
}

// The last element is the one inspected, since it lies just past a size boundary for the larger
// counts.
TEST(ElementBlocks, FillValuesAndCopiesKeepEveryElement) {
    for (std::size_t n : kCounts) {
        const quvo::Shape shape(1, n);
        const quvo::Array<quvo::c128> z(shape, quvo::c128(0.0, -0.0));
        ASSERT_EQ(z.size(), n);
        EXPECT_TRUE(std::signbit(z.data()[n - 1].imag())) << n;  // negative zero is not a zero-bit value
        const quvo::Array<quvo::c128> copy = z;
        // memcmp is needed because == would accept a copy that turned -0.0 into 0.0.
        EXPECT_EQ(std::memcmp(copy.data(), z.data(), n * sizeof(quvo::c128)), 0) << n;

        quvo::Array<double> d(shape, 7.25);
        // One element is made to differ from the fill value, so a copy that merely repeated the
        // fill would be noticed.
        d.data()[n - 1] = -1.0;
        const quvo::Array<double> dcopy = d;
        EXPECT_EQ(dcopy.data()[n - 1], -1.0) << n;
        // With n = 1 the first and last element are the same and n - 2 would wrap around, so these
        // checks need at least two elements.
        if (n > 1) {
            EXPECT_EQ(dcopy.data()[0], 7.25) << n;
            EXPECT_EQ(dcopy.data()[n - 2], 7.25) << n;
        }
    }
}

TEST(ElementBlocks, LargeBlocksAreWritableToTheLastByteAndReleased) {
    // Exactly 32 MiB, one byte more, and a size 8 bytes short of 65 MiB, which is no whole number
    // of 2 MiB units.
    for (std::size_t bytes : {std::size_t{32} << 20, (std::size_t{32} << 20) + 1, (std::size_t{65} << 20) - 8}) {
        for (bool zeroed : {false, true}) {
            auto* p = static_cast<unsigned char*>(quvo::allocate_block(bytes, zeroed));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t{2} << 20), 0u) << bytes;
            // Without zeroed the contents are unspecified, so the last byte is read before writing
            // just in the zeroed case.
            if (zeroed) {
                EXPECT_EQ(p[bytes - 1], 0);
            }
            p[0] = 1;
            p[bytes - 1] = 2;
            EXPECT_EQ(p[bytes - 1], 2);
            // The release is given the same byte count as the allocation.
            quvo::release_block(p, bytes);
        }
    }
}

// Strings need real construction, not just zeroed memory: the elements must read as empty and
// accept assignment. The 100-character value is too long for the usual in-object buffer, so
// copying and destroying it involves heap storage.
TEST(ElementBlocks, StringArraysConstructAndDestroyTheirElements) {
    const std::vector<std::size_t> extents = {3};
    quvo::Array<std::string> s = quvo::Array<std::string>::from_shape(quvo::Shape(extents.begin(), extents.end()));
    for (const std::string& e : s) EXPECT_TRUE(e.empty());
    s.data()[2] = std::string(100, 'x');
    const quvo::Array<std::string> copy = s;
    EXPECT_EQ(copy.data()[2], std::string(100, 'x'));
    EXPECT_TRUE(copy.data()[0].empty());
}
