// Value semantics of envelope point lists and the resizing of the frame table.
#include "model/Project.h"

#include <cassert>

namespace korvane {

// Gives TEnvelope deep copies and storage that appears with the first point and goes with the
// last. A null Points stands for the empty list, so methods that add must allocate first and those
// that remove must restore null. SetFrameCount resizes the frame table that holds such lists in
// its cells.
TEnvelope::TEnvelope(std::initializer_list<TEnvelopePoint> points) {
  if (points.size() > 0) Points = new std::vector<TEnvelopePoint>(points);
}

TEnvelope::TEnvelope(const TEnvelope& other) {
  if (!other.empty()) Points = new std::vector<TEnvelopePoint>(*other.Points);
}

TEnvelope& TEnvelope::operator=(const TEnvelope& other) {
  // The copy is made before the old points are released, so a failed allocation leaves this list
  // unchanged.
  if (this != &other) *this = TEnvelope(other);
  return *this;
}

TEnvelope& TEnvelope::operator=(TEnvelope&& other) noexcept {
  if (this != &other) {
    delete Points;
    Points = other.Points;
    other.Points = nullptr;
  }
  return *this;
}

void TEnvelope::clear() {
  delete Points;
  Points = nullptr;
}

void TEnvelope::push_back(const TEnvelopePoint& point) {
  if (!Points) Points = new std::vector<TEnvelopePoint>();
  Points->push_back(point);
}

void TEnvelope::insert(size_t index, const TEnvelopePoint& point) {
  assert(index <= size());
  if (!Points) Points = new std::vector<TEnvelopePoint>();
  Points->insert(Points->begin() + static_cast<std::ptrdiff_t>(index), point);
}

void TEnvelope::erase(size_t index) {
  assert(index < size());
  Points->erase(Points->begin() + static_cast<std::ptrdiff_t>(index));
  // Returns the list to null instead of keeping an empty vector.
  if (Points->empty()) clear();
}

void TEnvelope::reserve(size_t count) {
  if (count == 0) return;
  if (!Points) Points = new std::vector<TEnvelopePoint>();
  Points->reserve(count);
}

bool TEnvelope::operator==(const TEnvelope& other) const {
  // Goes through size(), so a list that was only reserved equals a null one.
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
