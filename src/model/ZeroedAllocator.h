// Zero-filled memory for large tables, and TZeroedAllocator, the allocator of the frame table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace korvane {

// Zero-filled memory of at least `bytes`; large blocks are mapped with transparent huge pages,
// since on 4 KiB pages the page faults of a long clip's table cost more than all else.
void* AllocateZeroed(size_t bytes);
void FreeZeroed(void* p, size_t bytes);

// Allocator for vectors of elements whose all-zero bytes are a valid empty element (the frame
// table's rows). New elements come from zeroed memory and are not written one by one: sizing the
// table for a two-hour clip then costs no more than mapping the memory, and pages are touched
// only where the program reads them. Elements given back are zeroed again (unless they already
// are), so that spare capacity always holds empty elements. Stateless: any thread may use it.
template <class T>
struct TZeroedAllocator {
  using value_type = T;
  TZeroedAllocator() = default;
  template <class U>
  TZeroedAllocator(const TZeroedAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateZeroed(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { FreeZeroed(p, n * sizeof(T)); }

  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  void construct(U*) {}  // the memory already holds an empty element

  template <class U>
  void destroy(U* p) {
    static_assert(sizeof(U) % sizeof(uint64_t) == 0);
    p->~U();
    // Only elements that held something are written, so dropping unused ones touches no new page.
    auto* bytes = reinterpret_cast<unsigned char*>(p);
    uint64_t any = 0;
    for (size_t i = 0; i < sizeof(U); i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      any |= word;
    }
    if (any != 0) std::memset(bytes, 0, sizeof(U));
  }

  bool operator==(const TZeroedAllocator&) const { return true; }
};

} // namespace korvane
