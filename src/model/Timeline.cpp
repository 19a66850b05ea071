// Timeline editing operations. None redraws anything; every loop is bounded by the span and the
// table's end, never by the table's length alone.
#include "model/Timeline.h"

#include "model/Numbers.h"

#include <algorithm>
#include <cassert>

#include <sys/stat.h>
#include <unistd.h>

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
  const TFrameRate r = StrToFrameRate(fpsText);
  const double q = project.Hotkeys[static_cast<size_t>(h)].Length / double{EngineSampleRate};
  // r times q, then divided by Den: for a whole rate the division by 1 leaves the product as it
  // always was. |r * q| stays below 2^31 * 2^31 / 44100, well inside int64; the span is its low
  // 32 bits.
  const double frames = static_cast<double>(r.Num) * q / static_cast<double>(r.Den);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RoundTiesEven(frames))));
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

namespace {
// Writes the placement of hotkey h (span s) at (f, L): the start cell with the hotkey's defaults,
// and the run.
TFrameRange WritePlacement(TProject& project, int32_t f, int32_t L, char ch, int32_t h, int32_t s) {
  const THotkey& hotkey = project.Hotkeys[static_cast<size_t>(h)];
  TCell& start = project.Frames[static_cast<size_t>(f)][L];
  start.Key = ch;
  start.Volume = hotkey.Volume;
  start.Pan = hotkey.Pan;
  start.VolumeOn = hotkey.VolumeOn;
  start.PanOn = hotkey.PanOn;
  start.StartFrame = f;
  if (s < 0) return {f, f};

  const int64_t last = LastOffsetInTable(project, f, s);
  for (int64_t d = 0; d <= last; ++d) {
    TCell& cell = project.Frames[static_cast<size_t>(f + d)][L];
    cell.Busy = 1;
    cell.Hotkey = h;
    cell.StartFrame = f;
  }
  return RowsOfRun(project, f, s);
}
} // namespace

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
  return WritePlacement(project, f, layer, ch, h, s);
}

TFrameRange PlaceHotkeyAtLayer(TProject& project, int32_t f, int32_t L, char ch, std::string_view fpsText) {
  if (ch == 0 || L < 0 || L >= LayerCount) return {};
  const int32_t h = FindHotkey(project, ch);
  if (h == -1 || !IsRow(project, f)) return {};
  return WritePlacement(project, f, L, ch, h, PlacementSpan(project, h, fpsText));
}

bool IsPlacementStart(const TProject& project, TPlacementAt at) {
  if (!IsRow(project, at.Frame) || at.Layer < 0 || at.Layer >= LayerCount) return false;
  return FindHotkey(project, project.Frames[static_cast<size_t>(at.Frame)][at.Layer].Key) >= 0;
}

bool FindPlacementAt(const TProject& project, int32_t f, int32_t L, TPlacementAt& start) {
  if (!IsRow(project, f) || L < 0 || L >= LayerCount) return false;
  const TCell& cell = project.Frames[static_cast<size_t>(f)][L];
  // The start cell's own letter first: a start made with a negative span is not Busy.
  if (IsPlacementStart(project, {f, L})) {
    start = {f, L};
    return true;
  }
  if (!cell.Busy || !IsPlacementStart(project, {cell.StartFrame, L})) return false;
  start = {cell.StartFrame, L};
  return true;
}

bool CanMovePlacements(const TProject& project, const std::vector<TPlacementAt>& moved, int32_t df, int32_t dl,
                       bool copy, std::string_view fpsText) {
  struct TMoved {
    TPlacementAt From;
    int32_t Span = 0;
  };
  std::vector<TMoved> spans;
  spans.reserve(moved.size());
  for (const TPlacementAt& at : moved) {
    if (!IsPlacementStart(project, at)) return false;
    const int32_t h = FindHotkey(project, project.Frames[static_cast<size_t>(at.Frame)][at.Layer].Key);
    spans.push_back({at, PlacementSpan(project, h, fpsText)});
  }
  std::sort(spans.begin(), spans.end(), [](const TMoved& a, const TMoved& b) { return a.From < b.From; });
  // A moved placement's own cells, which its removal frees before the others land.
  auto own = [&](int32_t g, int32_t L, int32_t startFrame) {
    if (copy) return false;
    const auto found = std::lower_bound(spans.begin(), spans.end(), TPlacementAt{startFrame, L},
                                        [](const TMoved& m, const TPlacementAt& a) { return m.From < a; });
    return found != spans.end() && found->From == TPlacementAt{startFrame, L} &&
           static_cast<int64_t>(g) <= static_cast<int64_t>(startFrame) + std::max(found->Span, 0);
  };
  for (const TMoved& m : spans) {
    const int64_t f = static_cast<int64_t>(m.From.Frame) + df;
    const int64_t L = static_cast<int64_t>(m.From.Layer) + dl;
    if (f < 0 || f >= project.FrameCount() || L < 0 || L >= LayerCount) return false;
    const int32_t to = static_cast<int32_t>(f), layer = static_cast<int32_t>(L);
    const TCell& start = project.Frames[static_cast<size_t>(to)][layer];
    if (start.Key != 0 && !own(to, layer, to)) return false;
    const int64_t last = m.Span < 0 ? 0 : LastOffsetInTable(project, to, m.Span);
    for (int64_t d = 0; d <= last; ++d) {
      const TCell& cell = project.Frames[static_cast<size_t>(to + d)][layer];
      if (cell.Busy && !own(static_cast<int32_t>(to + d), layer, cell.StartFrame)) return false;
    }
  }
  // Spans worked out from today's rate may be longer than the placed runs: moved ones may then meet.
  struct TLanded {
    int32_t Layer = 0;
    int64_t First = 0;
    int64_t Last = 0;
    bool operator<(const TLanded& other) const {
      return Layer != other.Layer ? Layer < other.Layer : First < other.First;
    }
  };
  std::vector<TLanded> landed;
  landed.reserve(spans.size());
  for (const TMoved& m : spans) {
    const int64_t first = static_cast<int64_t>(m.From.Frame) + df;
    landed.push_back({m.From.Layer + dl, first, first + std::max(m.Span, 0)});
  }
  std::sort(landed.begin(), landed.end());
  for (size_t i = 1; i < landed.size(); ++i)
    if (landed[i].Layer == landed[i - 1].Layer && landed[i].First <= landed[i - 1].Last) return false;
  return true;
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

namespace {

std::vector<std::string> UnreadableFiles(const std::vector<THotkey>& hotkeys, const std::vector<bool>& played) {
  std::vector<std::string> missing;
  for (size_t h = 0; h < hotkeys.size(); ++h) {
    const std::string& file = hotkeys[h].FileName;
    if (!played[h] || std::find(missing.begin(), missing.end(), file) != missing.end()) continue;
    struct stat info {};
    // Only what is not there: a pipe or a device is there, and loading it says what is wrong with it.
    const bool readable = ::stat(file.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(file.c_str(), R_OK) == 0;
    if (!readable) missing.push_back(file);
  }
  return missing;
}

} // namespace

std::vector<std::string> MissingSoundFiles(const TProject& project, bool playedOnly) {
  std::vector<bool> played(project.Hotkeys.size(), !playedOnly);
  if (playedOnly) {
    const std::array<int32_t, 256> table = HotkeyTable(project.Hotkeys);
    for (const TFrameRow& row : project.Frames)
      for (const TCell& cell : row)
        if (cell.Key != 0)
          if (const int32_t h = table[static_cast<unsigned char>(cell.Key)]; h >= 0) played[static_cast<size_t>(h)] = true;
  }
  return UnreadableFiles(project.Hotkeys, played);
}

std::vector<std::string> MissingSoundFiles(const std::vector<THotkey>& hotkeys, const std::vector<char>& placedKeys) {
  std::vector<bool> played(hotkeys.size(), false);
  const std::array<int32_t, 256> table = HotkeyTable(hotkeys);
  for (const char key : placedKeys)
    if (const int32_t h = table[static_cast<unsigned char>(key)]; h >= 0) played[static_cast<size_t>(h)] = true;
  return UnreadableFiles(hotkeys, played);
}

int64_t UnboundPlacementCount(const TProject& project) {
  const std::array<int32_t, 256> table = HotkeyTable(project.Hotkeys);
  int64_t count = 0;
  for (const TFrameRow& row : project.Frames)
    for (const TCell& cell : row) count += cell.Key != 0 && table[static_cast<unsigned char>(cell.Key)] < 0;
  return count;
}

} // namespace korvane
