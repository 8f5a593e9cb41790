// The per-thread keep of the transform library's buffers (fft_scratch.hpp).
#include "fft_scratch.hpp"
#include "quvocore_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace quvo::fft_scratch {

namespace {

// Each block starts with a header of one cache line that says how large it is and where it
// came from; the caller gets the memory after it.
constexpr std::size_t kHeader = 64;
// From here a block is a mapping of its own, in huge pages (4 faults for 8 MB instead of
// 2,048); below, the heap serves it.
constexpr std::size_t kMappedFrom = quvocore_blocks::kAdvisedBlock;

struct Header {
    std::size_t bytes;  // the whole block, header included
    bool mapped;
};

void* allocate(std::size_t bytes) {
    if (bytes >= kMappedFrom) return quvocore_blocks::map_huge_block(bytes);
    void* p = std::aligned_alloc(kHeader, (bytes + kHeader - 1) / kHeader * kHeader);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void release(Header* h) noexcept {
    if (h->mapped) {
        quvocore_blocks::unmap_huge_block(h, h->bytes);
    } else {
        std::free(h);
    }
}

bool keepable(std::size_t bytes) { return bytes >= kSmallestKept && bytes <= kLargestKept; }

// The blocks a thread released last, given back when the thread ends.
struct Keep {
    std::vector<Header*> blocks;
    std::size_t bytes = 0;
    ~Keep() {
        for (Header* h : blocks) release(h);
    }
};

Keep& keep() {
    thread_local Keep k;
    return k;
}

}  // namespace

void* take(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - 2 * kHeader) throw std::bad_alloc();
    const std::size_t whole = bytes + kHeader;
    Keep& k = keep();
    // The smallest kept block that holds it and is not more than twice as large.
    auto best = k.blocks.end();
    for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it) {
        const std::size_t size = (*it)->bytes;
        if (size >= whole && size / 2 <= whole && (best == k.blocks.end() || size < (*best)->bytes)) best = it;
    }
    Header* h = nullptr;
    if (best != k.blocks.end()) {
        h = *best;
        k.bytes -= h->bytes;
        k.blocks.erase(best);
    } else {
        h = static_cast<Header*>(allocate(whole));
        h->bytes = whole;
        h->mapped = whole >= kMappedFrom;
    }
    return reinterpret_cast<unsigned char*>(h) + kHeader;
}

void give(void* block) noexcept {
    if (block == nullptr) return;
    auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(block) - kHeader);
    Keep& k = keep();
    if (!keepable(h->bytes)) {
        release(h);
        return;
    }
    // Room for it: the oldest kept blocks go first.
    while (!k.blocks.empty() && (k.blocks.size() >= kKeptBlocks || k.bytes + h->bytes > kKeptBytes)) {
        k.bytes -= k.blocks.front()->bytes;
        release(k.blocks.front());
        k.blocks.erase(k.blocks.begin());
    }
    try {
        k.blocks.push_back(h);
        k.bytes += h->bytes;
    } catch (...) {
        release(h);
    }
}

Kept kept() noexcept {
    const Keep& k = keep();
    return {k.blocks.size(), k.bytes};
}

}  // namespace quvo::fft_scratch
