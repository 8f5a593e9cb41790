// The memory of the transform library's plans and scratch buffers.
//
// pocketfft allocates a plan's twiddle table and a scratch buffer (each about as large as
// the signal) on every call and releases them before the call ends. From glibc's heap, blocks
// of megabytes sit at its top and are trimmed on release: every call of a 10^6-sample rfft
// faulted its 16 MB in again (3,874 faults a call). Here they come from a per-thread keep that
// holds released blocks of that size for the thread's next transform, as numpy's heap keeps
// its pages; larger blocks are mapped on their own, in huge pages.
#pragma once

#include <cstddef>

namespace quvo::fft_scratch {

// A block of at least bytes, 64-byte aligned; throws std::bad_alloc.
void* take(std::size_t bytes);
// Gives back a block of take (null is accepted).
void give(void* block) noexcept;

// What the calling thread keeps now, for tests.
struct Kept {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
Kept kept() noexcept;

// The most a thread keeps, and the block sizes it keeps.
inline constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
inline constexpr std::size_t kKeptBlocks = 4;
inline constexpr std::size_t kSmallestKept = std::size_t{256} << 10;
inline constexpr std::size_t kLargestKept = std::size_t{32} << 20;

}  // namespace quvo::fft_scratch

// pocketfft's buffers call malloc, aligned_alloc and free unqualified from its namespace
// pocketfft::detail: these, declared there before its header is included, are the ones they
// find, so every buffer of the library goes through the keep (and only those buffers). free
// takes the buffer's own pointer type, so that it is a better match than std::free, which
// argument-dependent lookup finds for buffers of std::complex.
namespace pocketfft {
namespace detail {
inline void* malloc(std::size_t bytes) { return quvo::fft_scratch::take(bytes); }
inline void* aligned_alloc(std::size_t, std::size_t bytes) { return quvo::fft_scratch::take(bytes); }
template <class T>
void free(T* block) noexcept {
    quvo::fft_scratch::give(static_cast<void*>(block));
}
}  // namespace detail
}  // namespace pocketfft
