#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace torvik {

// An allocator for the large buffers the engine fills once at load (weights, search indexes). It
// asks the kernel for transparent huge pages for them, so that filling a buffer of many megabytes
// takes a few page faults instead of one every 4 KiB: on a virtual machine each fault costs
// microseconds, which made touching fresh memory the larger part of the engine's load. Buffers
// below kLargeBytes are allocated as usual. Where the kernel gives no huge pages, only the
// alignment differs.
template <class T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr size_t kLargeBytes = size_t{1} << 20;
  static constexpr size_t kHugePage = size_t{2} << 20;

  LargePageAllocator() = default;
  template <class U>
  constexpr LargePageAllocator(const LargePageAllocator<U>& /*other*/) noexcept {}

  [[nodiscard]] T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) return static_cast<T*>(::operator new(bytes));
    // Aligned so that every whole 2 MiB of the buffer can be a huge page; the size is not rounded
    // up, so a tail of ordinary pages wastes nothing.
    void* p = nullptr;
    if (::posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
    // Advice only: a refusal leaves ordinary pages, with the same contents.
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kLargeBytes) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }

  template <class U>
  friend bool operator==(const LargePageAllocator&, const LargePageAllocator<U>&) {
    return true;
  }
};

}  // namespace torvik
