// Inside the library: the per-thread keep of the transform library's buffers. Blocks come
// back to the thread's next transform, within the keep's bounds, and transforms that reuse
// them compute what fresh buffers compute, on any thread.
#include "fft_scratch.hpp"
#include "quvocore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace scratch = quvo::fft_scratch;

namespace {

std::vector<std::complex<double>> rfftOf(const std::vector<double>& signal) {
    const std::int64_t shape[1] = {static_cast<std::int64_t>(signal.size())};
    quvo_handle_t in = nullptr;
    EXPECT_EQ(create_float64_array(1, shape, 0.0, &in), QUVO_OK);
    double* p = nullptr;
    EXPECT_EQ(get_data_pointer_float64(in, &p), QUVO_OK);
    std::memcpy(p, signal.data(), signal.size() * sizeof(double));
    quvo_handle_t out = rfft_variant_array(in, FFT_NORM_BACKWARD);
    EXPECT_NE(out, nullptr);
    double* q = nullptr;
    EXPECT_EQ(get_data_pointer_complex128(out, &q), QUVO_OK);
    const auto* data = reinterpret_cast<const std::complex<double>*>(q);
    std::vector<std::complex<double>> spectrum(data, data + signal.size() / 2 + 1);
    free_array(out);
    free_array(in);
    return spectrum;
}

std::vector<double> signalOf(std::size_t n, double seed) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(seed * static_cast<double>(i)) + 0.25 * static_cast<double>(i % 7);
    return v;
}

}  // namespace

TEST(FftScratch, BlocksAreAlignedWritableAndComeBackToTheNextTake) {
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{1000}, scratch::kSmallestKept, std::size_t{8} << 20,
                                    scratch::kLargestKept, scratch::kLargestKept + 1}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(scratch::take(bytes));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
        p[0] = 1;
        p[bytes - 1] = 2;
        scratch::give(p);
        void* again = scratch::take(bytes);
        // Kept sizes come back as they were; the smallest and the largest are not kept.
        const bool keptSize = bytes + 64 >= scratch::kSmallestKept && bytes + 64 <= scratch::kLargestKept;
        if (keptSize) {
            EXPECT_EQ(again, p);
        }
        scratch::give(again);
    }
    scratch::give(nullptr);
}

TEST(FftScratch, TheKeepStaysWithinItsBoundsAndTakesOnlyFittingBlocks) {
    std::vector<void*> taken;
    for (int i = 0; i < 8; ++i) taken.push_back(scratch::take(std::size_t{20} << 20));
    for (void* p : taken) scratch::give(p);
    const scratch::Kept k = scratch::kept();
    EXPECT_LE(k.blocks, scratch::kKeptBlocks);
    EXPECT_LE(k.bytes, scratch::kKeptBytes);
    EXPECT_GE(k.blocks, 1u);
    // A block more than twice the size asked for stays kept; a new one serves.
    const scratch::Kept before = scratch::kept();
    void* small = scratch::take(std::size_t{1} << 20);
    EXPECT_EQ(scratch::kept().blocks, before.blocks);
    scratch::give(small);
}

TEST(FftScratch, TransformsTakeTheirBuffersFromTheKeepAndComputeWhatFreshOnesDo) {
    const std::vector<double> a = signalOf(1000000, 0.001), b = signalOf(999999, 0.37);
    // On a thread of its own, whose keep starts empty.
    std::thread([&] {
        EXPECT_EQ(scratch::kept().blocks, 0u);
        rfftOf(a);
        EXPECT_GE(scratch::kept().blocks, 1u) << "pocketfft's plan and scratch went through the keep";
    }).join();
    const auto firstA = rfftOf(a);
    const auto firstB = rfftOf(b);
    // Sizes in turn, reusing what the other left: the same spectra, bit for bit.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(rfftOf(a), firstA);
        EXPECT_EQ(rfftOf(b), firstB);
    }
    // Other threads, each with a keep of its own, at the same time.
    std::vector<std::vector<std::complex<double>>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = rfftOf(t % 2 ? b : a); });
    for (auto& t : threads) t.join();
    for (std::size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], t % 2 ? firstB : firstA) << t;
}
