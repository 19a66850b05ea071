// TDisplayOrder: a small buffer of held pictures, the smallest key released first.
#include "film/PictureOrder.h"

#include <algorithm>
#include <utility>

namespace korvane {

// A negative depth counts as 0, so each picture then leaves within the Add that brought it.
TDisplayOrder::TDisplayOrder(int depth, TReleased released) : HeldBack(std::max(depth, 0)), Out(std::move(released)) {}

// With depth 1, keys 0, 3, 1, 2 release 0, 1, 2 here and leave 3 for Finish.
void TDisplayOrder::Add(int64_t id, int64_t key) {
  Held.push_back({key, id, Arrivals++});
  while (Held.size() > static_cast<size_t>(HeldBack)) ReleaseSmallest();
}

void TDisplayOrder::Finish() {
  while (!Held.empty()) ReleaseSmallest();
}

void TDisplayOrder::ReleaseSmallest() {
  const auto smallest = std::min_element(Held.begin(), Held.end(), [](const THeld& a, const THeld& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.Serial < b.Serial;
  });
  // Copied first, since the erase invalidates the iterator.
  const THeld picture = *smallest;
  Held.erase(smallest);
  // NextRank has already grown when Out runs, so Released() called from it counts this picture.
  Out(picture.Id, picture.Key, NextRank++);
}

} // namespace korvane
