#include "quvo/memory_advice.h"

// The native library's rules for large blocks, shared rather than repeated.
#include "quvocore_blocks.h"

namespace quvo {

void adviseHugePages(void* p, std::size_t bytes) noexcept {
    quvocore_blocks::advise_huge_pages(p, bytes);
}

void* mapHugeBlock(std::size_t bytes) {
    return quvocore_blocks::map_huge_block(bytes);
}

void unmapHugeBlock(void* p, std::size_t bytes) noexcept {
    quvocore_blocks::unmap_huge_block(p, bytes);
}

}  // namespace quvo
