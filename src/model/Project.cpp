// Value semantics of envelope point lists and the resizing of the frame table.
#include "model/Project.h"

#include <cassert>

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

void TProject::SetFrameCount(int32_t count) {
  assert(count >= 0);
  Frames.resize(static_cast<size_t>(count));
  // An emptied table gives its memory back (a closed clip should not keep hundreds of MB).
  if (count == 0) Frames.shrink_to_fit();
}

} // namespace korvane
