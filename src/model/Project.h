// The records of a project (hotkeys, layer cells, frame rows, envelope point lists) and the project state.
#pragma once

#include "model/ZeroedAllocator.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvane {

// One envelope point: X is the position along the sound (0 start, 1 end), Y the factor there.
struct TEnvelopePoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TEnvelopePoint&) const = default;
};

// An envelope: an ordered list of points with value semantics (a copy is the receiver's own).
// An empty list holds no allocation at all, one pointer wide, so that the millions of cells of a
// long clip cost little; the vector is allocated only when a point is added.
class TEnvelope {
public:
  TEnvelope() = default;
  TEnvelope(std::initializer_list<TEnvelopePoint> points);
  TEnvelope(const TEnvelope& other);
  TEnvelope(TEnvelope&& other) noexcept : Points(other.Points) { other.Points = nullptr; }
  TEnvelope& operator=(const TEnvelope& other);
  TEnvelope& operator=(TEnvelope&& other) noexcept;
  ~TEnvelope() { delete Points; }

  size_t size() const { return Points ? Points->size() : 0; }
  bool empty() const { return size() == 0; }
  const TEnvelopePoint& operator[](size_t i) const { return (*Points)[i]; }
  TEnvelopePoint& operator[](size_t i) { return (*Points)[i]; }
  const TEnvelopePoint* begin() const { return Points ? Points->data() : nullptr; }
  const TEnvelopePoint* end() const { return Points ? Points->data() + Points->size() : nullptr; }
  TEnvelopePoint* begin() { return Points ? Points->data() : nullptr; }
  TEnvelopePoint* end() { return Points ? Points->data() + Points->size() : nullptr; }

  void push_back(const TEnvelopePoint& point);
  void insert(size_t index, const TEnvelopePoint& point);
  void erase(size_t index);
  void clear();
  void reserve(size_t count);

  bool operator==(const TEnvelope& other) const;

private:
  // Owned; null for an empty list. A raw pointer because destroying an empty list must not write
  // to it (see TZeroedAllocator: untouched rows stay unmapped zero pages).
  std::vector<TEnvelopePoint>* Points = nullptr;
};

// One hotkey: a letter bound to a WAV file, with its default envelopes.
struct THotkey {
  char Key = 0;
  std::string Name;
  std::string FileName;
  int32_t HotSpot = 0;
  int32_t Length = 0;
  TEnvelope Volume;
  TEnvelope Pan;
  uint8_t VolumeOn = 0;
  uint8_t PanOn = 0;
  bool operator==(const THotkey&) const = default;
};

// One layer of one frame. The start cell of a placement holds its letter and envelopes; every cell
// of its run holds Busy, Hotkey and StartFrame. The fields are ordered for size, not as stored.
struct TCell {
  int32_t Hotkey = 0;
  int32_t StartFrame = 0;
  char Key = 0;
  uint8_t Busy = 0;
  uint8_t VolumeOn = 0;
  uint8_t PanOn = 0;
  TEnvelope Volume;
  TEnvelope Pan;
  bool operator==(const TCell&) const = default;
};

// A two-hour clip holds 1.8 million cells; keep each one small.
static_assert(sizeof(TCell) <= 32);

constexpr int LayerCount = 10;

// The ten layers of one video frame.
using TFrameRow = std::array<TCell, LayerCount>;

// The frame table's rows come from zeroed memory: a row of all-zero bytes is an empty row (every
// field 0, both point lists without storage), so sizing the table writes no cell.
using TFrameTable = std::vector<TFrameRow, TZeroedAllocator<TFrameRow>>;

// A named point of the timeline, for spotting: where something happens in the picture. The name
// is the user's own text (UTF-8), any characters.
struct TMarker {
  int32_t Frame = 0;
  std::string Name;
  bool operator==(const TMarker&) const = default;
};

// The project state the main window owns for the life of the process: the hotkey table and the
// dense frame table (one row per frame of the clip), and the markers in frame order (those at one
// frame in the order they were added). Used on the user-interface thread only.
struct TProject {
  std::vector<THotkey> Hotkeys;
  TFrameTable Frames;
  std::vector<TMarker> Markers;

  int32_t FrameCount() const { return static_cast<int32_t>(Frames.size()); }

  // Keeps the rows below the new length, drops the rest and adds empty rows: a run that crossed
  // the new end is cut there. The hotkey table and the markers are not touched.
  void SetFrameCount(int32_t count);
};

} // namespace korvane
