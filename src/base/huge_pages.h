// Large arrays are touched page by page when first written; a fault of a small
// page costs far more than copying its bytes, so big arrays ask for huge pages
// before their first touch.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The huge-page advice is an OS call, and OS calls go through the one seam.
#include "base/os_calls.h"

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A block of at least `bytes` (kHugePage or more) that starts on a huge-page
// boundary and is rounded up to whole huge pages, huge pages asked for:
// otherwise its ragged ends are faulted in small page by small page, which
// for a few megabytes costs as much as all the rest. Within a HugePageReuse,
// a block freed before is handed out again where one is large enough.
void* AllocateHugeBlock(std::size_t bytes);
// Frees a block of AllocateHugeBlock(bytes); within a HugePageReuse it is kept
// for the next large block instead.
void FreeHugeBlock(void* block, std::size_t bytes);

// While one lives, freed large blocks are kept and reused, smallest fitting
// block first, instead of going back to the system: a page the system takes
// back comes back as a fresh page, cleared again when next touched, which
// costs far more than reusing it. The kept blocks are freed when it ends. For
// a run whose arrays die and are born in step, as fill's do; a long-lived
// process that holds one only around such work keeps no memory beyond it.
struct HugePageReuse {
  HugePageReuse();
  ~HugePageReuse();
  HugePageReuse(const HugePageReuse&) = delete;
  HugePageReuse& operator=(const HugePageReuse&) = delete;
};

// An allocator whose vectors put a large block on huge pages (below) and leave
// new items of plain types uninitialised when they grow: a large array that is
// about to be filled is then first touched by the code that fills it (possibly
// several threads), not by a zero fill.
template <typename T>
struct HugePageAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = HugePageAllocator<U>;
  };
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  // A large block comes from AllocateHugeBlock.
  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kHugePage) return std::allocator<T>::allocate(n);
    return static_cast<T*>(AllocateHugeBlock(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePage) {
      std::allocator<T>::deallocate(p, n);
    } else {
      FreeHugeBlock(p, n * sizeof(T));
    }
  }
};

// A vector for large arrays that are filled once sized: on huge pages, its new
// items not zeroed.
template <typename T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;

// Sizes `v` to `count` items, advising huge pages for new storage before it
// is touched (a HugePageVector's allocator does that itself).
template <typename T, typename A>
void ResizeOnHugePages(std::vector<T, A>& v, std::size_t count) {
  if constexpr (!std::is_same_v<A, HugePageAllocator<T>>) {
    if (count > v.capacity()) {
      v.reserve(count);
      OsAdviseHugePages(v.data(), count * sizeof(T));
    }
  }
  v.resize(count);
}
