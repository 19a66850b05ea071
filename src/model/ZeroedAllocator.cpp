// Zero-filled blocks: calloc for small ones, huge-page-aligned anonymous mappings for large ones.
#include "model/ZeroedAllocator.h"

#include <sys/mman.h>

#include <cstdlib>

namespace korvane {

namespace {

constexpr size_t HugePage = size_t{2} << 20;

// Blocks this large are worth their own mapping.
bool IsLargeBlock(size_t bytes) { return bytes >= 2 * HugePage; }

size_t RoundUpToHugePage(size_t bytes) { return (bytes + HugePage - 1) & ~(HugePage - 1); }

} // namespace

void* AllocateZeroed(size_t bytes) {
  if (!IsLargeBlock(bytes)) {
    void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Map one huge page more than needed, then trim, so that the block starts on a huge-page boundary.
  const size_t length = RoundUpToHugePage(bytes);
  void* raw = mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + HugePage - 1) & ~(uintptr_t{HugePage} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = start + length + HugePage - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeZeroed(void* p, size_t bytes) {
  if (!p) return;
  if (IsLargeBlock(bytes))
    munmap(p, RoundUpToHugePage(bytes));
  else
    std::free(p);
}

} // namespace korvane
