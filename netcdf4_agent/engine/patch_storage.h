// Storage for the arrays of a heatmap's vertex patches. A conversion writes hundreds of
// patch arrays, 60 bytes per cell, once each; taken one by one from malloc they cost a page
// fault per 4 KiB. With PatchStorage they share one block that the conversion maps (2 MiB
// aligned, for huge pages), handed out front to back and given back with the last array
// that uses it. Arrays made any other way, and every copy, live on the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace netcdf4_agent {

class PatchStorage {
  public:
    using Release = void (*)(void*, std::size_t) noexcept;

    // Takes over block of bytes bytes; release gives it back when the storage goes.
    PatchStorage(void* block, std::size_t bytes, Release release) noexcept
        : begin_(static_cast<std::byte*>(block)), end_(begin_ + bytes), next_(begin_), release_(release) {}
    ~PatchStorage() { release_(begin_, static_cast<std::size_t>(end_ - begin_)); }
    PatchStorage(const PatchStorage&) = delete;
    PatchStorage& operator=(const PatchStorage&) = delete;

    // The next bytes, aligned to a cache line; null when the block has no room left.
    void* take(std::size_t bytes) noexcept {
        constexpr std::size_t kLine = 64;
        const auto size = static_cast<std::size_t>(end_ - begin_);
        const std::size_t used = (static_cast<std::size_t>(next_ - begin_) + kLine - 1) / kLine * kLine;
        if (used > size || bytes > size - used) return nullptr;
        std::byte* p = begin_ + used;
        next_ = p + bytes;
        return p;
    }
    bool holds(const void* p) const noexcept {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a >= reinterpret_cast<std::uintptr_t>(begin_) && a < reinterpret_cast<std::uintptr_t>(end_);
    }

    // Bytes a block needs for arrays of these byte counts, each started on a cache line.
    static constexpr std::size_t blockBytes(std::size_t arrays, std::size_t bytes) noexcept {
        return bytes + 64 * arrays;
    }

  private:
    std::byte* begin_;
    std::byte* end_;
    std::byte* next_;
    Release release_;
};

// The allocator of the patch arrays. With a storage it takes from it and leaves new elements
// unset when an array grows (the conversion writes every one); without, it is the ordinary
// heap with zeroed new elements. A copy of an array never shares the storage: it is a plain
// heap copy, so results copied between threads share nothing.
template <class T>
class PatchAllocator {
  public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;

    PatchAllocator() noexcept = default;
    explicit PatchAllocator(std::shared_ptr<PatchStorage> storage) noexcept : storage_(std::move(storage)) {}
    template <class U>
    PatchAllocator(const PatchAllocator<U>& other) noexcept : storage_(other.storage()) {}

    PatchAllocator select_on_container_copy_construction() const noexcept { return {}; }

    T* allocate(std::size_t n) {
        if (storage_)
            if (void* p = storage_->take(n * sizeof(T))) return static_cast<T*>(p);
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (storage_ && storage_->holds(p)) return;  // the storage goes as a whole
        std::allocator<T>{}.deallocate(p, n);
    }

    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0 && std::is_trivially_default_constructible_v<U>) {
            if (storage_) {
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
    std::shared_ptr<PatchStorage> storage_;
};

}  // namespace netcdf4_agent
