// Timeline editing operations. None redraws anything; every loop is bounded by the span and the
// table's end, never by the table's length alone.
#include "model/Timeline.h"

#include "model/Numbers.h"

#include <algorithm>
#include <cassert>

namespace korvane {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The last frame offset d (0..s) whose row f+d exists, or -1 when none does.
int64_t LastOffsetInTable(const TProject& project, int32_t f, int32_t s) {
  return std::min<int64_t>(s, static_cast<int64_t>(project.Frames.size()) - 1 - f);
}

bool IsRow(const TProject& project, int32_t f) { return f >= 0 && f < project.FrameCount(); }

} // namespace

int32_t FindHotkey(const std::vector<THotkey>& hotkeys, char ch) {
  int32_t result = -1;
  const char wanted = UpperAscii(ch);
  for (size_t i = 0; i < hotkeys.size(); ++i)
    if (UpperAscii(hotkeys[i].Key) == wanted) result = static_cast<int32_t>(i);
  return result;
}

int32_t FindHotkey(const TProject& project, char ch) { return FindHotkey(project.Hotkeys, ch); }

std::array<int32_t, 256> HotkeyTable(const std::vector<THotkey>& hotkeys) {
  std::array<int32_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = FindHotkey(hotkeys, static_cast<char>(c));
  return table;
}

int32_t PlacementSpan(const TProject& project, int32_t h, std::string_view fpsText) {
  const int32_t r = StrToInt(fpsText);
  const double q = project.Hotkeys[static_cast<size_t>(h)].Length / double{EngineSampleRate};
  // |r * q| stays below 2^31 * 2^31 / 44100, well inside int64; the span is its low 32 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RoundTiesEven(r * q))));
}

bool IsLayerBusy(const TProject& project, int32_t f, int32_t s, int32_t L) {
  if (s < 0) return false;
  const int64_t last = LastOffsetInTable(project, f, s);
  for (int64_t d = std::max<int64_t>(0, -static_cast<int64_t>(f)); d <= last; ++d)
    if (project.Frames[static_cast<size_t>(f + d)][L].Busy) return true;
  return false;
}

namespace {
TFrameRange RowsOfRun(const TProject& project, int32_t f, int32_t s) {
  return {f, static_cast<int32_t>(f + std::max<int64_t>(0, LastOffsetInTable(project, f, s)))};
}
} // namespace

TFrameRange PlaceHotkeyRows(const TProject& project, int32_t f, char ch, std::string_view fpsText) {
  if (ch == 0) return {};
  const int32_t h = FindHotkey(project, ch);
  if (h == -1 || !IsRow(project, f)) return {};
  return RowsOfRun(project, f, PlacementSpan(project, h, fpsText));
}

TFrameRange PlaceHotkey(TProject& project, int32_t f, char ch, std::string_view fpsText) {
  if (ch == 0) return {};
  const int32_t h = FindHotkey(project, ch);
  if (h == -1 || !IsRow(project, f)) return {};
  const int32_t s = PlacementSpan(project, h, fpsText);

  int32_t layer = -1;
  for (int32_t L = 0; L < LayerCount && layer < 0; ++L) {
    const TCell& cell = project.Frames[static_cast<size_t>(f)][L];
    if (cell.Key == 0 && cell.Busy == 0 && !IsLayerBusy(project, f, s, L)) layer = L;
  }
  if (layer < 0) return {};

  const THotkey& hotkey = project.Hotkeys[static_cast<size_t>(h)];
  TCell& start = project.Frames[static_cast<size_t>(f)][layer];
  start.Key = ch;
  start.Volume = hotkey.Volume;
  start.Pan = hotkey.Pan;
  start.VolumeOn = hotkey.VolumeOn;
  start.PanOn = hotkey.PanOn;
  start.StartFrame = f;
  if (s < 0) return {f, f};

  const int64_t last = LastOffsetInTable(project, f, s);
  for (int64_t d = 0; d <= last; ++d) {
    TCell& cell = project.Frames[static_cast<size_t>(f + d)][layer];
    cell.Busy = 1;
    cell.Hotkey = h;
    cell.StartFrame = f;
  }
  return RowsOfRun(project, f, s);
}

TFrameRange RemovePlacementRows(const TProject& project, int32_t f, int32_t L, std::string_view fpsText) {
  if (!IsRow(project, f)) return {};
  const int32_t h = FindHotkey(project, project.Frames[static_cast<size_t>(f)][L].Key);
  if (h == -1) return {};
  const int32_t s = PlacementSpan(project, h, fpsText);
  if (s < 0) return {};
  return RowsOfRun(project, f, s);
}

TFrameRange RemovePlacement(TProject& project, int32_t f, int32_t L, std::string_view fpsText) {
  if (!IsRow(project, f)) return {};
  assert(L >= 0 && L < LayerCount);
  const int32_t h = FindHotkey(project, project.Frames[static_cast<size_t>(f)][L].Key);
  if (h == -1) return {};
  const int32_t s = PlacementSpan(project, h, fpsText);
  if (s < 0) return {};

  // A start cell made with a negative span is not Busy, so a later placement's run may cover it:
  // then only this placement's own fields go, and the other run stays whole.
  TCell& start = project.Frames[static_cast<size_t>(f)][L];
  if (start.Busy && start.StartFrame != f) {
    start.Key = 0;
    start.Volume.clear();
    start.Pan.clear();
    start.VolumeOn = 0;
    start.PanOn = 0;
    return {f, f};
  }
  // The run recomputed from today's rate and length may be longer than the placed one: it ends at
  // the first cell this placement does not cover.
  const int64_t last = LastOffsetInTable(project, f, s);
  int64_t d = 0;
  for (; d <= last; ++d) {
    TCell& cell = project.Frames[static_cast<size_t>(f + d)][L];
    if (d > 0 && !(cell.Busy && cell.StartFrame == f)) break;
    cell = TCell{};
    cell.Hotkey = h;
  }
  return {f, static_cast<int32_t>(f + d - 1)};
}

int32_t PlacementStart(const TProject& project, int32_t f, int32_t L) {
  return project.Frames[static_cast<size_t>(f)][L].StartFrame;
}

} // namespace korvane
