// The edit history: keeping rows, recording an edit, applying a step either way, the bounded list of steps.
#include "document/History.h"

#include <algorithm>
#include <cassert>

namespace korvane {

namespace {

// Records edits as steps and replays them in either direction. A TEditRecorder is built before the
// edit, is told through Touch which rows are about to be written, and Finish then compares the
// project with what was kept and hands over a TEditStep. ApplyStep clears the cells of one side of
// a step and restores those of the other, so both sides must list cells in the same frame and
// layer order. THistory holds the steps, with Applied separating those to undo from those to redo,
// and drops the oldest ones when its limits are passed.
bool IsEmptyCell(const TCell& cell) { return cell == TCell{}; }

// Adds rows to a sorted list of disjoint ranges; returns the parts that were not in it yet.
std::vector<TFrameRange> AddRows(std::vector<TFrameRange>& list, TFrameRange rows) {
  std::vector<TFrameRange> fresh;
  // next is the first row not yet accounted for. With {2,4} and {8,9} in the list and rows {3,10},
  // it moves from 3 to 5, {5,7} is fresh, it moves to 10, and {10,10} is added after the loop.
  int32_t next = rows.First;
  for (const TFrameRange& have : list) {
    if (have.Last < next) continue;
    if (have.First > rows.Last) break;
    if (have.First > next) fresh.push_back({next, have.First - 1});
    next = std::max(next, have.Last + 1);
    if (next > rows.Last) break;
  }
  if (next <= rows.Last) fresh.push_back({next, rows.Last});
  if (fresh.empty()) return fresh;
  list.insert(list.end(), fresh.begin(), fresh.end());
  std::sort(list.begin(), list.end(), [](const TFrameRange& a, const TFrameRange& b) { return a.First < b.First; });
  // Merge ranges that touch, so that the list stays short.
  std::vector<TFrameRange> merged;
  for (const TFrameRange& r : list) {
    // The + 1 joins neighbours as well as overlaps: {2,4} and {5,7} become {2,7}.
    if (!merged.empty() && merged.back().Last + 1 >= r.First)
      merged.back().Last = std::max(merged.back().Last, r.Last);
    else
      merged.push_back(r);
  }
  list = std::move(merged);
  return fresh;
}

size_t HotkeyBytes(const std::optional<std::vector<THotkey>>& hotkeys) {
  if (!hotkeys) return 0;
  size_t bytes = 0;
  for (const THotkey& h : *hotkeys)
    bytes += sizeof(THotkey) + h.Name.size() + h.FileName.size() +
             (h.Volume.size() + h.Pan.size()) * sizeof(TEnvelopePoint);
  return bytes;
}

size_t MarkerBytes(const std::optional<std::vector<TMarker>>& markers) {
  if (!markers) return 0;
  size_t bytes = 0;
  for (const TMarker& m : *markers) bytes += sizeof(TMarker) + m.Name.size();
  return bytes;
}

} // namespace

// Appends without looking for duplicates, so a row must be passed once only; Touch ensures this by
// passing just the fresh parts from AddRows.
void TKeptRows::Keep(const TFrameTable& frames, TFrameRange rows) {
  for (int32_t f = rows.First; f <= rows.Last; ++f) {
    const TFrameRow& row = frames[static_cast<size_t>(f)];
    for (int32_t L = 0; L < LayerCount; ++L) {
      const TCell& cell = row[static_cast<size_t>(L)];
      if (IsEmptyCell(cell)) continue;
      const bool envelopes = !cell.Volume.empty() || !cell.Pan.empty();
      Cells.push_back({f, cell.Hotkey, cell.StartFrame, cell.Key, cell.Busy, cell.VolumeOn, cell.PanOn,
                       static_cast<uint8_t>(L), static_cast<uint8_t>(envelopes)});
      // The index is that of the cell pushed just above, so Envelopes grows in ascending Cell
      // order, which Restore depends on.
      if (envelopes) Envelopes.push_back({Cells.size() - 1, cell.Volume, cell.Pan});
    }
  }
}

// Walks Cells and Envelopes side by side in one pass, which works only while Envelopes is sorted
// by Cell. A kept cell without envelopes leaves Volume and Pan in the table as they are, hence the
// need for empty cells beforehand.
void TKeptRows::Restore(TFrameTable& frames) const {
  size_t envelope = 0;
  for (size_t i = 0; i < Cells.size(); ++i) {
    const TFlatCell& kept = Cells[i];
    // The envelopes of a skipped cell need no handling here: the while loop below passes over them
    // when a later cell looks for its own.
    if (kept.Frame >= static_cast<int64_t>(frames.size())) continue;
    TCell& cell = frames[static_cast<size_t>(kept.Frame)][kept.Layer];
    cell.Hotkey = kept.Hotkey;
    cell.StartFrame = kept.StartFrame;
    cell.Key = kept.Key;
    cell.Busy = kept.Busy;
    cell.VolumeOn = kept.VolumeOn;
    cell.PanOn = kept.PanOn;
    if (kept.HasEnvelopes) {
      while (Envelopes[envelope].Cell != i) ++envelope;
      cell.Volume = Envelopes[envelope].Volume;
      cell.Pan = Envelopes[envelope].Pan;
    }
  }
}

void TKeptRows::Clear(TFrameTable& frames) const {
  for (const TFlatCell& kept : Cells)
    if (kept.Frame < static_cast<int64_t>(frames.size())) frames[static_cast<size_t>(kept.Frame)][kept.Layer] = TCell{};
}

// Finish gathers After in row order, while Before follows the order of the touches. Touching
// 10..12 and then 2..3 would leave the two sides in different orders, and ChangesNothing would see
// a difference where there is none.
void TKeptRows::SortByFrame() {
  const auto before = [](const TFlatCell& a, const TFlatCell& b) {
    return a.Frame != b.Frame ? a.Frame < b.Frame : a.Layer < b.Layer;
  };
  if (std::is_sorted(Cells.begin(), Cells.end(), before)) return;
  // Rows kept by several touches arrive out of order; the envelopes follow their cells.
  std::vector<size_t> order(Cells.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(Cells[a], Cells[b]); });
  std::vector<size_t> newIndex(Cells.size());
  std::vector<TFlatCell> sorted;
  sorted.reserve(Cells.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // order maps new to old, newIndex old to new: for order {2,0,1}, newIndex is {1,2,0}, so
    // envelopes of old cell 2 now point to cell 0.
    newIndex[order[i]] = i;
    sorted.push_back(Cells[order[i]]);
  }
  for (TEnvelopes& e : Envelopes) e.Cell = newIndex[e.Cell];
  std::sort(Envelopes.begin(), Envelopes.end(), [](const TEnvelopes& a, const TEnvelopes& b) { return a.Cell < b.Cell; });
  Cells = std::move(sorted);
}

// THistory adds this figure when a step is pushed and subtracts it when the step is dropped, so a
// stored step must not be altered in between.
size_t TKeptRows::Bytes() const {
  size_t bytes = Cells.capacity() * sizeof(TFlatCell) + Envelopes.capacity() * sizeof(TEnvelopes);
  for (const TEnvelopes& e : Envelopes) bytes += (e.Volume.size() + e.Pan.size()) * sizeof(TEnvelopePoint);
  return bytes;
}

size_t TEditStep::Bytes() const {
  return sizeof(TEditStep) + Name.size() + Rows.size() * sizeof(TFrameRange) + Before.Bytes() + After.Bytes() +
         HotkeyBytes(HotkeysBefore) + HotkeyBytes(HotkeysAfter) + MarkerBytes(MarkersBefore) +
         MarkerBytes(MarkersAfter) + (ClipPathBefore ? ClipPathBefore->size() : 0) +
         (ClipPathAfter ? ClipPathAfter->size() : 0);
}

// Covers the gaps too: rows {2,4} and {8,9} give {2,9}.
TFrameRange TEditStep::Span() const {
  if (Rows.empty()) return {};
  return {Rows.front().First, Rows.back().Last};
}

// Meaningful only after Finish, which fills the after side and resets the optionals that did not
// change. Rows is left out on purpose of the result: touched rows whose cells ended up equal count
// as no change.
bool TEditStep::ChangesNothing() const {
  return CountBefore == CountAfter && Before == After && HotkeysBefore == HotkeysAfter &&
         MarkersBefore == MarkersAfter && ClipPathBefore == ClipPathAfter;
}

// Must run before the edit changes anything, since the hotkeys, markers and count are taken here.
// The project is held by reference and has to outlive the recorder.
TEditRecorder::TEditRecorder(const TProject& project, const std::string& clipPath, std::string name)
    : Project(project) {
  Step.Name = std::move(name);
  Step.CountBefore = project.FrameCount();
  Step.HotkeysBefore = project.Hotkeys;
  Step.MarkersBefore = project.Markers;
  Step.ClipPathBefore = clipPath;
}

// Only rows not touched before are kept, so a second Touch after a write cannot replace the
// original cells. Rows are clamped to the table's present size; rows added by a resize can
// therefore be touched only once the table has grown.
void TEditRecorder::Touch(TFrameRange rows) {
  rows.First = std::max(rows.First, 0);
  rows.Last = std::min(rows.Last, Project.FrameCount() - 1);
  if (rows.Empty()) return;
  for (const TFrameRange& fresh : AddRows(Step.Rows, rows)) Step.Before.Keep(Project.Frames, fresh);
}

void TEditRecorder::ResizeTo(int32_t count) {
  // Going from 100 frames to 80 keeps rows 80..99; growing loses nothing and keeps nothing.
  if (count < Project.FrameCount()) Touch({count, Project.FrameCount() - 1});
}

TEditStep TEditRecorder::Finish(const TProject& project, const std::string& clipPath) {
  Step.CountAfter = project.FrameCount();
  Step.Before.SortByFrame();
  for (const TFrameRange& rows : Step.Rows) {
    // Rows the edit cut off have no cells afterwards: touched rows 70..99 with a new count of 80
    // give 70..79.
    const TFrameRange within{rows.First, std::min(rows.Last, project.FrameCount() - 1)};
    if (!within.Empty()) Step.After.Keep(project.Frames, within);
  }
  // The hotkeys, the markers and the path are kept only where they changed: most edits touch cells alone.
  if (Step.HotkeysBefore == project.Hotkeys) {
    Step.HotkeysBefore.reset();
  } else {
    Step.HotkeysAfter = project.Hotkeys;
  }
  if (Step.MarkersBefore == project.Markers) {
    Step.MarkersBefore.reset();
  } else {
    Step.MarkersAfter = project.Markers;
  }
  if (Step.ClipPathBefore == clipPath) {
    Step.ClipPathBefore.reset();
  } else {
    Step.ClipPathAfter = clipPath;
  }
  // Step is a member, so it needs the explicit move. The recorder is spent after this and Finish
  // cannot be called again.
  return std::move(Step);
}

// Expects the project to be exactly on the step's other side. Undoing a cut from 100 to 80 frames
// clears the After cells, grows the table to 100, then writes the Before cells, rows 80..99 among
// them.
void ApplyStep(const TEditStep& step, bool backwards, TProject& project, std::string& clipPath) {
  const TKeptRows& now = backwards ? step.After : step.Before;
  const TKeptRows& wanted = backwards ? step.Before : step.After;
  const int32_t count = backwards ? step.CountBefore : step.CountAfter;
  // Emptied first, so that a grown table's cut rows are written into empty cells.
  now.Clear(project.Frames);
  // Has to come before Restore, which skips cells past the end of the table.
  if (count != project.FrameCount()) project.SetFrameCount(count);
  wanted.Restore(project.Frames);
  const auto& hotkeys = backwards ? step.HotkeysBefore : step.HotkeysAfter;
  // An empty optional means the edit left the hotkeys alone, so the project's own stay.
  if (hotkeys) project.Hotkeys = *hotkeys;
  const auto& markers = backwards ? step.MarkersBefore : step.MarkersAfter;
  if (markers) project.Markers = *markers;
  const auto& path = backwards ? step.ClipPathBefore : step.ClipPathAfter;
  if (path) clipPath = *path;
}

void THistory::Push(TEditStep step) {
  // The saved state lies among the steps about to be discarded. Saved at 5, undone to 3: without
  // this, two new edits would reach 5 again and Modified() would wrongly be false.
  if (SavedPosition != SIZE_MAX && SavedPosition > Dropped + Applied) SavedPosition = SIZE_MAX;
  while (Steps.size() > Applied) {
    TotalBytes -= Steps.back().Bytes();
    Steps.pop_back();
  }
  TotalBytes += step.Bytes();
  Steps.push_back(std::move(step));
  ++Applied;
  size_t drop = 0;
  size_t bytes = TotalBytes;
  // The newest step always stays, however large.
  while (Steps.size() - drop > 1 && (Steps.size() - drop > MaxSteps || bytes > MaxBytes)) {
    bytes -= Steps[drop].Bytes();
    ++drop;
  }
  if (drop == 0) return;
  Steps.erase(Steps.begin(), Steps.begin() + static_cast<std::ptrdiff_t>(drop));
  TotalBytes = bytes;
  // Dropped + Applied stays the same: with 1001 steps and a limit of 1000, 0 + 1001 becomes 1 +
  // 1000. No underflow is possible, because Applied equals the step count here and at least one
  // step remains.
  Applied -= drop;
  Dropped += drop;
}

void THistory::Clear() {
  Steps.clear();
  Applied = 0;
  Dropped = 0;
  // Equals Dropped + Applied, so a cleared history counts as saved; ForgetSaved has to be called
  // after Clear, not before.
  SavedPosition = 0;
  TotalBytes = 0;
}

} // namespace korvane
