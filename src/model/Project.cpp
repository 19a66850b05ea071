// Value semantics of envelope point lists and the resizing of the frame table.
#include "model/Project.h"

#include <sys/mman.h>

#include <cassert>
#include <cstdlib>

namespace korvane {

tpontok::tpontok(std::initializer_list<tpont> points) {
  if (points.size() > 0) Points = new std::vector<tpont>(points);
}

tpontok::tpontok(const tpontok& other) {
  if (!other.empty()) Points = new std::vector<tpont>(*other.Points);
}

tpontok& tpontok::operator=(const tpontok& other) {
  if (this != &other) *this = tpontok(other);
  return *this;
}

tpontok& tpontok::operator=(tpontok&& other) noexcept {
  if (this != &other) {
    delete Points;
    Points = other.Points;
    other.Points = nullptr;
  }
  return *this;
}

void tpontok::clear() {
  delete Points;
  Points = nullptr;
}

void tpontok::push_back(const tpont& point) {
  if (!Points) Points = new std::vector<tpont>();
  Points->push_back(point);
}

void tpontok::insert(size_t index, const tpont& point) {
  assert(index <= size());
  if (!Points) Points = new std::vector<tpont>();
  Points->insert(Points->begin() + static_cast<std::ptrdiff_t>(index), point);
}

void tpontok::erase(size_t index) {
  assert(index < size());
  Points->erase(Points->begin() + static_cast<std::ptrdiff_t>(index));
  if (Points->empty()) clear();
}

void tpontok::reserve(size_t count) {
  if (count == 0) return;
  if (!Points) Points = new std::vector<tpont>();
  Points->reserve(count);
}

bool tpontok::operator==(const tpontok& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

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

void TProject::SetFrameCount(int32_t count) {
  assert(count >= 0);
  Frames.resize(static_cast<size_t>(count));
  // An emptied table gives its memory back (a closed clip should not keep hundreds of MB).
  if (count == 0) Frames.shrink_to_fit();
}

} // namespace korvane
