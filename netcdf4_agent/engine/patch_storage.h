// Storage for the arrays of a heatmap's vertex patches. A conversion writes hundreds of
// patch arrays, 60 bytes per cell, once each; taken one by one from malloc they cost a page
// fault per 4 KiB. With PatchStorage they share one block that the conversion maps (2 MiB
// aligned, for huge pages), handed out front to back. Each 2 MiB page of it goes back to the
// system as soon as no live array touches it, so a result whose patches are released one by
// one (as the mapper does while it builds the meshes) holds little more than the patches
// still alive; the block itself goes with the last array that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace netcdf4_agent {

class PatchStorage {
  public:
    using Release = void (*)(void*, std::size_t) noexcept;
    // The unit in which memory goes back: one huge page.
    static constexpr std::size_t kPageBytes = std::size_t{2} << 20;

    // Takes over block of bytes bytes; release gives it back when the storage goes. Throws
    // std::bad_alloc, and then the block stays the caller's.
    PatchStorage(void* block, std::size_t bytes, Release release)
        : begin_(static_cast<std::byte*>(block)),
          end_(begin_ + bytes),
          next_(begin_),
          release_(release),
          live_((address(end_) + kPageBytes - 1) / kPageBytes - address(begin_) / kPageBytes) {}
    ~PatchStorage() { release_(begin_, static_cast<std::size_t>(end_ - begin_)); }
    PatchStorage(const PatchStorage&) = delete;
    PatchStorage& operator=(const PatchStorage&) = delete;

    // The next bytes, aligned to a cache line; null when the block has no room left.
    void* take(std::size_t bytes) noexcept {
        constexpr std::size_t kLine = 64;
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto size = static_cast<std::size_t>(end_ - begin_);
        const std::size_t used = (static_cast<std::size_t>(next_ - begin_) + kLine - 1) / kLine * kLine;
        if (used > size || bytes > size - used) return nullptr;
        std::byte* p = begin_ + used;
        next_ = p + bytes;
        count(p, bytes, true);
        return p;
    }
    // Gives back bytes of take; a page no live array touches any more is returned to the
    // system at once. Patches may be released on another thread than the one that took them.
    void give(void* p, std::size_t bytes) noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        count(static_cast<std::byte*>(p), bytes, false);
    }
    bool holds(const void* p) const noexcept {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a >= address(begin_) && a < address(end_);
    }

    const void* data() const noexcept { return begin_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
    // Pages of kPageBytes that live arrays touch.
    std::size_t livePages() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return livePages_;
    }

    // While the conversion sizes its patches, new elements are left unset (it writes every
    // one); after that an array that grows gets zeros like any other. Only the converting
    // thread sees the storage until then, so a plain flag does.
    const bool* sizingFlag() const noexcept { return &sizing_; }
    void endSizing() noexcept { sizing_ = false; }

    // Bytes a block needs for arrays of these byte counts, each started on a cache line.
    static constexpr std::size_t blockBytes(std::size_t arrays, std::size_t bytes) noexcept {
        return bytes + 64 * arrays;
    }

  private:
    static std::uintptr_t address(const void* p) noexcept { return reinterpret_cast<std::uintptr_t>(p); }

    // Adds or removes the bytes at p from the live bytes of each page they lie in.
    void count(std::byte* p, std::size_t bytes, bool add) noexcept {
        if (bytes == 0) return;
        const std::uintptr_t first = address(begin_) / kPageBytes;
        std::uintptr_t from = address(p);
        const std::uintptr_t to = from + bytes;
        while (from < to) {
            const std::uintptr_t page = from / kPageBytes;
            const std::uintptr_t pageEnd = (page + 1) * kPageBytes;
            const std::size_t part = (to < pageEnd ? to : pageEnd) - from;
            std::size_t& live = live_[page - first];
            if (add) {
                if (live == 0) ++livePages_;
                live += part;
            } else {
                live -= part;
                if (live == 0) {
                    --livePages_;
                    returnPage(page);
                }
            }
            from = pageEnd;
        }
    }

    // The whole 4 KiB pages of the block inside the huge page; a page of the block that the
    // next array takes comes back zero-filled on its first write.
    void returnPage(std::uintptr_t page) noexcept {
        constexpr std::uintptr_t kSmall = 4096;
        std::uintptr_t from = page * kPageBytes;
        std::uintptr_t to = from + kPageBytes;
        if (from < address(begin_)) from = (address(begin_) + kSmall - 1) / kSmall * kSmall;
        if (to > address(end_)) to = address(end_) / kSmall * kSmall;
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }

    std::byte* begin_;
    std::byte* end_;
    std::byte* next_;
    Release release_;
    std::vector<std::size_t> live_;  // live bytes per page, from the page begin_ lies in
    std::size_t livePages_ = 0;
    bool sizing_ = true;
    mutable std::mutex mutex_;
};

// The allocator of the patch arrays. With a storage it takes from it and, while the
// conversion sizes the patches, leaves new elements unset; otherwise new elements are zero.
// Without a storage it is the ordinary heap. A copy-constructed array never shares the
// storage: it is a plain heap copy, so results copied between threads share nothing. A
// copy assigned to an array keeps that array's allocator (as for any array), so into an
// array of the block it is written in the block.
template <class T>
class PatchAllocator {
  public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;

    PatchAllocator() noexcept = default;
    explicit PatchAllocator(std::shared_ptr<PatchStorage> storage) noexcept
        : storage_(std::move(storage)), sizing_(storage_ ? storage_->sizingFlag() : &kNotSizing) {}
    // Copies only: a moved-from allocator must stay equal to the one made from it.
    PatchAllocator(const PatchAllocator&) noexcept = default;
    PatchAllocator& operator=(const PatchAllocator&) noexcept = default;
    template <class U>
    PatchAllocator(const PatchAllocator<U>& other) noexcept
        : storage_(other.storage()), sizing_(storage_ ? storage_->sizingFlag() : &kNotSizing) {}

    PatchAllocator select_on_container_copy_construction() const noexcept { return {}; }

    T* allocate(std::size_t n) {
        if (storage_)
            if (void* p = storage_->take(n * sizeof(T))) return static_cast<T*>(p);
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (storage_ && storage_->holds(p)) {
            storage_->give(p, n * sizeof(T));
            return;
        }
        std::allocator<T>{}.deallocate(p, n);
    }

    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0 && std::is_trivially_default_constructible_v<U>) {
            if (*sizing_) {
                ::new (static_cast<void*>(p)) U;
                return;
            }
        }
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    const std::shared_ptr<PatchStorage>& storage() const noexcept { return storage_; }

    friend bool operator==(const PatchAllocator& a, const PatchAllocator& b) noexcept {
        return a.storage_ == b.storage_;
    }

  private:
    static constexpr bool kNotSizing = false;
    std::shared_ptr<PatchStorage> storage_;
    // Never null, so the test of each new element is one load that a loop can keep.
    const bool* sizing_ = &kNotSizing;
};

}  // namespace netcdf4_agent
